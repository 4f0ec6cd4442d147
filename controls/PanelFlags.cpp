/*
 * Keeps a borrowed pointer, read afresh by each query, so the byte must outlive its binding.
 */
#include "PanelFlags.h"

namespace quarventa::controls {

namespace {
const uint8_t* g_boundFlags = nullptr;
}  // namespace

void BindPanelFlags(const uint8_t* flags) {
    g_boundFlags = flags;
}

bool RepaintAllowed() {
    return g_boundFlags == nullptr || (*g_boundFlags & kClosingFlag) == 0;
}

}  // namespace quarventa::controls
