#include "WireText.h"

#include <cstring>

namespace quarventa::protocol {

namespace {

// Length of the UTF-8 sequence a lead byte starts, 0 when it is no lead byte.
size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

}  // namespace

size_t CutLength(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text.size();
    }
    // Walk back over at most three continuation bytes to the lead byte of the character that
    // straddles the cut; drop it only when it really is a sequence the cut would split.
    size_t lead = maxBytes;
    while (lead > 0 && maxBytes - lead < 3 &&
           IsContinuation(static_cast<unsigned char>(text[lead]))) {
        --lead;
    }
    if (lead == maxBytes) {
        return maxBytes;  // the cut falls between characters
    }
    const size_t length = SequenceLength(static_cast<unsigned char>(text[lead]));
    if (length == 0 || lead + length <= maxBytes) {
        return maxBytes;  // not UTF-8 here: keep the bytes as they are
    }
    for (size_t i = lead + 1; i < lead + length && i < text.size(); ++i) {
        if (!IsContinuation(static_cast<unsigned char>(text[i]))) {
            return maxBytes;
        }
    }
    return lead;
}

std::string_view FieldText(const unsigned char* field, size_t fieldSize) {
    const void* zero = std::memchr(field, 0, fieldSize);
    const size_t length =
        zero ? static_cast<size_t>(static_cast<const unsigned char*>(zero) - field) : fieldSize;
    return {reinterpret_cast<const char*>(field), length};
}

}  // namespace quarventa::protocol
