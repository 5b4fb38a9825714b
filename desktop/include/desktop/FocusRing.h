#pragma once
// A focus indication that shows on any window colour.

class QWidget;

namespace vindral {

// Draws a two-tone ring (white outside, black inside) just outside whichever
// control of window has the keyboard focus: the style's own focus line is a
// hairline in the highlight colour, which a coloured window swallows. The
// controls themselves are drawn as before.
void showFocusRing(QWidget& window);

}  // namespace vindral
