#include "MessageText.h"

namespace quarventa::unitsim {

namespace {

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string CutForMessage(std::string_view text, size_t most) {
    size_t length = text.size();
    if (length > most) {
        length = most;
        while (length > 0 && IsContinuationByte(text[length])) --length;
    }
    std::string shown(text.substr(0, length));
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = '?';
    }
    if (length < text.size()) shown += "…";
    return shown;
}

}  // namespace quarventa::unitsim
