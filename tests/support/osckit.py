"""OSC messages as the Python tests and benchmarks write and read them (int32, float32 and string
arguments only: all that the server's OSC speaks)."""

import struct


def osc_string(text):
    data = text.encode() + b"\0"
    return data + b"\0" * (-len(data) % 4)


def osc_message(address, types, *values):
    data = osc_string(address) + osc_string("," + types)
    for kind, value in zip(types, values):
        data += {"i": lambda v: struct.pack(">i", v), "f": lambda v: struct.pack(">f", v),
                 "s": osc_string}[kind](value)
    return data


def read_osc(data):
    """(address, [values]) of a message of i, f and s arguments."""
    def string(at):
        end = data.index(b"\0", at)
        return data[at:end].decode(), (end + 4) & ~3
    address, at = string(0)
    types, at = string(at)
    values = []
    for kind in types[1:]:
        if kind == "s":
            value, at = string(at)
        else:
            value = struct.unpack(">i" if kind == "i" else ">f", data[at:at + 4])[0]
            at += 4
        values.append(value)
    return address, values
