#!/usr/bin/env python3
"""What the controller sent, as the simulator's wire log saw it, from a line of the log on.

  sim_frames.py LOG FROM count LETTER     frames of that command letter
  sim_frames.py LOG FROM discoveries      discovery broadcasts
  sim_frames.py LOG FROM switches         "channel:on" of each switch frame, one a line
  sim_frames.py LOG FROM interval LETTER  the mean time between those frames, in ms
"""
import json
import sys

DISCOVERY = b"GetKorvaneDevInfo"


def received(path, start):
    with open(path, encoding="utf-8") as log:
        for number, line in enumerate(log):
            if number < start:
                continue
            try:
                record = json.loads(line)
            except ValueError:
                continue  # a line still being written
            if isinstance(record, dict) and record.get("direction") == "in":
                yield record.get("time", 0.0), bytes.fromhex(record.get("bytes", ""))


def frames(path, start, letter):
    for time, data in received(path, start):
        if len(data) >= 13 and data[0] == 0x5A and data[1] == 0x5A and data[2] == ord(letter):
            yield time, data


def main(path, start, what, letter=None):
    start = int(start)
    if what == "count":
        print(sum(1 for _ in frames(path, start, letter)))
    elif what == "discoveries":
        print(sum(1 for _, data in received(path, start) if data == DISCOVERY))
    elif what == "switches":
        for _, data in frames(path, start, "E"):
            print(f"{data[3]}:{'on' if data[5] == 1 else 'off'}")
    elif what == "interval":
        times = [time for time, _ in frames(path, start, letter)]
        gaps = [b - a for a, b in zip(times, times[1:])]
        print(round(1000 * sum(gaps) / len(gaps)) if gaps else 0)
    else:
        sys.exit(f"unknown question {what}")


if __name__ == "__main__":
    main(*sys.argv[1:])
