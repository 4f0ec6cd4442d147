#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace quarventa::controls {

// Names travel as bytes. Shown as UTF-8 where they are valid UTF-8, else byte for byte as Latin-1.
QString DecodeWireText(std::string_view bytes);

// The bytes to store for a name the operator may have edited: the original bytes untouched when
// the shown text is what they decode to, else the text as UTF-8.
std::string EncodeWireText(const QString& shown, std::string_view original);

}  // namespace quarventa::controls
