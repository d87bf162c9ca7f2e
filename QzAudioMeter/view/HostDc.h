// The cheap queries that tell whether a host DC can take a copy of the
// meter's kept layer, and the display's format, asked once per process.
#pragma once

#include <windows.h>

#include "HostDcState.h"

namespace qz {

// The state of a host DC that decides whether a copy of the layer paints the
// pixels the from-scratch pass would: the DC's kind and surface format, and
// the mode, layout and text settings the pass leaves as the host set them.
// Cheap calls only (no GetDeviceCaps per frame: the display's depth is asked
// once per process).
HostDcState ReadHostDcState(HDC hdc) noexcept;

// The display has 24 or 32 bits per pixel and no palette, asked once per
// process: its compatible bitmaps then hold exactly what a 32-bit DIB holds.
bool DisplayIsTrueColour() noexcept;

}  // namespace qz
