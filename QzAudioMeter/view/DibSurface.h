// CDibSurface: a top-down 32-bit DIB section kept selected into its own
// memory DC, for the meter's kept layer and the frame composed from it.
// ReadHostDcState: the cheap queries that tell whether a host DC can take a
// copy of that layer.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "../base/UniqueHandle.h"
#include "LayerPixels.h"

namespace qz {

class CDibSurface {
public:
    CDibSurface() noexcept = default;
    CDibSurface(const CDibSurface&) = delete;
    CDibSurface& operator=(const CDibSurface&) = delete;
    ~CDibSurface() { Reset(); }

    // Makes a cx x cy surface, freeing the one held before. False, with
    // nothing held, for a size below 1 or when the platform refuses.
    bool Create(int32_t cx, int32_t cy) noexcept;
    // Deselects and frees the bitmap and the DC.
    void Reset() noexcept;

    HDC DC() const noexcept { return m_dc.get(); }
    // The pixels, row 0 at the top; pending GDI work must be flushed
    // (GdiFlush) before they are read or written directly.
    uint32_t* Bits() const noexcept { return m_pBits; }
    int32_t Width() const noexcept { return m_nWidth; }
    int32_t Height() const noexcept { return m_nHeight; }

private:
    UniqueMemDC m_dc;
    UniqueBitmap m_bitmap;
    HGDIOBJ m_hPrevious = nullptr;
    uint32_t* m_pBits = nullptr;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
};

// A top-down 32-bit frame in plain memory and the header that hands it to
// SetDIBitsToDevice. GDI keeps no hold on it: SetDIBitsToDevice returns a
// count, not a BOOL, so GDI does not batch it and has read the pixels when
// it returns; the next frame may write them at once, on any thread.
class CFramePixels {
public:
    CFramePixels() noexcept = default;
    CFramePixels(const CFramePixels&) = delete;
    CFramePixels& operator=(const CFramePixels&) = delete;

    // Makes a cx x cy frame, freeing the one held before. False, with
    // nothing held, for a size below 1 or when memory runs out.
    bool Create(int32_t cx, int32_t cy) noexcept;
    void Reset() noexcept;

    uint32_t* Bits() const noexcept { return m_pBits.get(); }
    int32_t Width() const noexcept { return m_nWidth; }
    int32_t Height() const noexcept { return m_nHeight; }
    // The frame as rows to write into (row 0 at the top).
    PixelRows Rows() const noexcept
    {
        return PixelRows{reinterpret_cast<uint8_t*>(m_pBits.get()), static_cast<std::ptrdiff_t>(m_nWidth) * 4,
                         4, m_nWidth, m_nHeight};
    }
    // Copies the whole frame into the DC, its top-left corner at logical
    // (nX, nY); for DCs with unit logical coordinates and no transform.
    void CopyTo(HDC hdc, int32_t nX, int32_t nY) const noexcept;

private:
    std::unique_ptr<uint32_t[]> m_pBits;
    BITMAPINFO m_bmi = {};
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
};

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
