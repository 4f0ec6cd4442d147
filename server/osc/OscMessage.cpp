#include "OscMessage.h"

#include <lo/lo.h>

#include <cstring>
#include <memory>

namespace quarventa::server::osc {

namespace {

constexpr char kBundleTag[] = "#bundle";  // with its NUL, 8 bytes
constexpr size_t kBundleHead = 16;        // the tag and the time tag

uint32_t BigEndian32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

struct MessageFree {
    void operator()(lo_message message) const { lo_message_free(message); }
};
using OwnedMessage = std::unique_ptr<std::remove_pointer_t<lo_message>, MessageFree>;

bool IsBundle(std::span<const uint8_t> bytes) {
    return bytes.size() >= sizeof kBundleTag &&
           std::memcmp(bytes.data(), kBundleTag, sizeof kBundleTag) == 0;
}

bool DecodeMessage(std::span<const uint8_t> bytes, std::vector<OscMessage>& out) {
    // liblo reads from a buffer it may not change, but its signature takes it writable.
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    int result = 0;
    OwnedMessage message(lo_message_deserialise(copy.data(), copy.size(), &result));
    if (!message || result != 0) return false;
    // Deserialising checked that the address is a terminated string inside the datagram.
    const char* path = reinterpret_cast<const char*>(copy.data());
    const size_t length = strnlen(path, copy.size());
    if (length == 0 || length > OscLimits::kAddress || path[0] != '/') return false;
    OscMessage decoded;
    decoded.address.assign(path, length);
    const char* types = lo_message_get_types(message.get());
    lo_arg** values = lo_message_get_argv(message.get());
    const int count = lo_message_get_argc(message.get());
    for (int i = 0; i < count; ++i) {
        OscArgument argument;
        argument.type = types[i];
        const lo_arg& value = *values[i];
        switch (types[i]) {
            case LO_INT32:
                argument.number = value.i;
                break;
            case LO_INT64:
                argument.number = static_cast<double>(value.h);
                break;
            case LO_FLOAT:
                argument.number = value.f;
                break;
            case LO_DOUBLE:
                argument.number = value.d;
                break;
            case LO_TRUE:
                argument.number = 1;
                break;
            case LO_FALSE:
                argument.number = 0;
                break;
            case LO_STRING:
            case LO_SYMBOL:
                argument.text = &value.s;
                break;
            default:
                break;
        }
        decoded.arguments.push_back(std::move(argument));
    }
    out.push_back(std::move(decoded));
    return out.size() <= OscLimits::kMessages;
}

bool DecodeInto(std::span<const uint8_t> bytes, int depth, std::vector<OscMessage>& out) {
    if (!IsBundle(bytes)) return DecodeMessage(bytes, out);
    if (depth >= OscLimits::kBundleDepth || bytes.size() < kBundleHead) return false;
    size_t at = kBundleHead;
    while (at < bytes.size()) {
        if (bytes.size() - at < 4) return false;
        const uint32_t size = BigEndian32(bytes.data() + at);
        at += 4;
        if (size == 0 || size % 4 != 0 || size > bytes.size() - at) return false;
        if (!DecodeInto(bytes.subspan(at, size), depth + 1, out)) return false;
        at += size;
    }
    return true;
}

}  // namespace

std::string OscMessage::Types() const {
    std::string types;
    for (const OscArgument& argument : arguments) types += argument.type;
    return types;
}

std::vector<OscMessage> DecodeOsc(std::span<const uint8_t> datagram) {
    std::vector<OscMessage> messages;
    if (!DecodeInto(datagram, 0, messages)) messages.clear();
    return messages;
}

std::vector<uint8_t> EncodeOsc(const OscMessage& message) {
    OwnedMessage built(lo_message_new());
    for (const OscArgument& argument : message.arguments) {
        switch (argument.type) {
            case 'i':
                lo_message_add_int32(built.get(), static_cast<int32_t>(argument.number));
                break;
            case 'f':
                lo_message_add_float(built.get(), static_cast<float>(argument.number));
                break;
            case 'T':
                lo_message_add_true(built.get());
                break;
            case 'F':
                lo_message_add_false(built.get());
                break;
            default:
                lo_message_add_string(built.get(), argument.text.c_str());
                break;
        }
    }
    size_t size = 0;
    void* bytes = lo_message_serialise(built.get(), message.address.c_str(), nullptr, &size);
    std::vector<uint8_t> datagram(static_cast<uint8_t*>(bytes),
                                  static_cast<uint8_t*>(bytes) + size);
    std::free(bytes);
    return datagram;
}

}  // namespace quarventa::server::osc
