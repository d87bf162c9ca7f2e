// CBitmapDrawer: the off-screen memory DC, bitmap and scratch rows that
// DrawInBitmap paints through.
#pragma once

#include <windows.h>

namespace qz {

class CBitmapDrawer {
public:
    CBitmapDrawer() noexcept = default;
    CBitmapDrawer(const CBitmapDrawer&) = delete;
    CBitmapDrawer& operator=(const CBitmapDrawer&) = delete;
};

}  // namespace qz
