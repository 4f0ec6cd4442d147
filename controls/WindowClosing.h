#pragma once

namespace quarventa::controls {

// The repaint rule of the owner-drawn controls: while their window closes, a state change is
// stored but repaints nothing. Each control is handed its own window's closing state when the
// window builds it; a control without one (a dialog's) never counts as closing.
inline bool RepaintAllowed(const bool* windowClosing) {
    return windowClosing == nullptr || !*windowClosing;
}

}  // namespace quarventa::controls
