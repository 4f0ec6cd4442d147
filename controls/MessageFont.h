#pragma once

#include <QFont>

namespace quarventa::controls {

// The system's message font (Qt's general system font); callers adjust their own copy.
QFont MessageFont();

}  // namespace quarventa::controls
