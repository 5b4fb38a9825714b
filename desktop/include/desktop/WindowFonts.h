#pragma once
// The fonts of windows laid out for Windows' fonts.

class QFont;

namespace vindral {

// Makes the Windows font families that the windows ask for resolve to
// metric-compatible faces where those are installed, rather than to
// whatever the font configuration picks, and gives the application font
// (message boxes, dialogs) the same sans face. Call with the application
// object in place; safe to call more than once.
void useMetricCompatibleFonts();

// A window's font as a Windows form gives it: family, size in pixels, bold,
// italic. The family resolves as useMetricCompatibleFonts arranges.
QFont windowsFont(const char* family, int pixelSize, bool bold = false, bool italic = false);

}  // namespace vindral
