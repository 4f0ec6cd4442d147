#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quarventa::engine {

// Names are the units' bytes; the operator reads and types them as text, which here is UTF-8.
// Only the panel turns one into the other, so a name nobody edited goes back byte for byte.

// The text a name's bytes show as: the bytes themselves when they are UTF-8, else each byte as
// the Latin-1 character of its value.
std::string NameText(std::string_view bytes);

// The bytes to store for a text the operator may have edited: the original bytes, untouched,
// when the text is what they show as; else the text as it stands.
std::string NameBytes(std::string_view text, std::string_view original);

// What a stored name leaves behind its terminator.
enum class AfterName { Kept, Zeroed };

// The one place a name goes into a field: cut so that it never ends inside a UTF-8 character
// and leaves room for the terminator, then the zero byte. field must not overlap bytes.
void StoreName(std::span<uint8_t> field, std::string_view bytes, AfterName after);

}  // namespace quarventa::engine
