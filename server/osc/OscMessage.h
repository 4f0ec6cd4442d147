#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quarventa::server::osc {

// One argument as the front end uses it: its OSC type letter and its value. i, h, f and d are
// numbers; T and F are 1 and 0 with no data of their own; s and S are text. Other types are
// kept by their letter only, so a message that carries them is refused by what it asks for.
struct OscArgument {
    char type = 'i';
    double number = 0;
    std::string text;

    static OscArgument Int(int32_t value) { return {'i', static_cast<double>(value), {}}; }
    static OscArgument Float(float value) { return {'f', value, {}}; }
    static OscArgument String(std::string value) { return {'s', 0, std::move(value)}; }
    static OscArgument Bool(bool value) { return {value ? 'T' : 'F', value ? 1.0 : 0.0, {}}; }
    bool IsNumber() const { return type == 'i' || type == 'h' || type == 'f' || type == 'd'; }
    bool IsText() const { return type == 's' || type == 'S'; }
};

struct OscMessage {
    std::string address;
    std::vector<OscArgument> arguments;

    // The type tags without the comma: "sii".
    std::string Types() const;
};

// What one datagram may hold: longer addresses, deeper bundles or more messages are refused.
struct OscLimits {
    static constexpr size_t kAddress = 512;
    static constexpr int kBundleDepth = 4;
    static constexpr size_t kMessages = 64;
};

// The messages of one datagram, in order: a message, or a bundle's messages (its time tag is
// not waited for: a cue fires when it arrives). Nothing when any part is not well formed, so a
// datagram is carried out whole or not at all.
std::vector<OscMessage> DecodeOsc(std::span<const uint8_t> datagram);

// The datagram of one message.
std::vector<uint8_t> EncodeOsc(const OscMessage& message);

}  // namespace quarventa::server::osc
