/*
 * Shows a unit's name bytes as UTF-8 text, turns edited text back into bytes, and writes names
 * into fixed-size fields. Bytes that pass the UTF-8 check are shown as they are; others are read
 * as Latin-1. NameBytes runs the original through that same conversion to find out whether the
 * text was edited, so a change to NameText also changes what gets stored.
 */
#include "NameText.h"

#include <algorithm>
#include <cstring>

#include "protocol/WireText.h"

namespace quarventa::engine {

namespace {

unsigned char At(std::string_view text, size_t i) {
    return static_cast<unsigned char>(text[i]);
}

// Length of the well-formed UTF-8 sequence text starts with, 0 when it starts with none: no
// overlong forms, no surrogates, nothing above U+10FFFF.
size_t SequenceLength(std::string_view text) {
    const unsigned char lead = At(text, 0);
    if (lead < 0x80) {
        return 1;
    }
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Some leads narrow the second byte's range: 0xE0 0x80 would start an overlong form, and
        // 0xED 0xA0 a surrogate.
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        return 0;
    }
    if (text.size() < length || At(text, 1) < low || At(text, 1) > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if ((At(text, i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

bool IsUtf8(std::string_view text) {
    while (!text.empty()) {
        const size_t length = SequenceLength(text);
        if (length == 0) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto value = static_cast<unsigned char>(c);
        if (value < 0x80) {
            text += c;
        } else {
            // The top two bits go into the lead byte and the low six into the next: 0xE9 becomes
            // 0xC3 0xA9.
            text += static_cast<char>(0xC0 | (value >> 6));
            text += static_cast<char>(0x80 | (value & 0x3F));
        }
    }
    return text;
}

}  // namespace

std::string NameText(std::string_view bytes) {
    return IsUtf8(bytes) ? std::string(bytes) : Latin1ToUtf8(bytes);
}

std::string NameBytes(std::string_view text, std::string_view original) {
    return std::string(text == NameText(original) ? original : text);
}

void StoreName(std::span<uint8_t> field, std::string_view bytes, AfterName after) {
    // An empty field cannot hold even the terminator, and size() - 1 below would wrap round.
    if (field.empty()) {
        return;
    }
    const size_t length = protocol::CutLength(bytes, field.size() - 1);
    std::memcpy(field.data(), bytes.data(), length);
    field[length] = 0;
    if (after == AfterName::Zeroed) {
        std::fill(field.begin() + static_cast<std::ptrdiff_t>(length), field.end(), uint8_t{0});
    }
}

}  // namespace quarventa::engine
