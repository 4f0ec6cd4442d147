#pragma once

#include <cstddef>
#include <string_view>

namespace quarventa::protocol {

// Names are bytes on the wire. When a name has to be cut to fit its field, cut it so that it
// never ends inside a UTF-8 character: a multibyte sequence that the cut would split is dropped
// whole. Bytes that are not UTF-8 (a Latin-1 name, say) are cut at maxBytes as they stand.
size_t CutLength(std::string_view text, size_t maxBytes);

// The text of a zero-terminated field of fieldSize bytes (all of it when no zero is found).
std::string_view FieldText(const unsigned char* field, size_t fieldSize);

}  // namespace quarventa::protocol
