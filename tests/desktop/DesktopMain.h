#pragma once

#include "XDesktop.h"

namespace quarventa::testing {

// The desktop this test process runs on; the process's own Qt runs on it too (xcb).
XDesktop& TheDesktop();

}  // namespace quarventa::testing
