// CMeterFont: the font a meter measures and paints its texts in, for the
// DPI in effect. At kDefaultDpi the stock ANSI_VAR_FONT, exactly today's
// pixels; at any other DPI the system's message font for that DPI, made
// once per change of the DPI and owned here.
#pragma once

#include <windows.h>

#include <cstdint>

#include "../base/UniqueHandle.h"

namespace qz {

class CMeterFont {
public:
    // The stock font at kDefaultDpi.
    CMeterFont() noexcept;
    CMeterFont(const CMeterFont&) = delete;
    CMeterFont& operator=(const CMeterFont&) = delete;
    // The font a move leaves behind is the stock one; the one replaced by
    // a move is freed. Neither may be selected into a DC then.
    CMeterFont(CMeterFont&& other) noexcept;
    CMeterFont& operator=(CMeterFont&& other) noexcept;

    HFONT Get() const noexcept { return m_owned ? m_owned.get() : m_hStock; }
    // The DPI the font is for (kMinDpi to kMaxDpi).
    int32_t Dpi() const noexcept { return m_nDpi; }

    // The font for nDpi, kept within kMinDpi to kMaxDpi. E_OUTOFMEMORY when
    // the platform cannot create it, or the error of the metrics query;
    // *pFont is left as it was on failure.
    static HRESULT Create(int32_t nDpi, CMeterFont* pFont) noexcept;

private:
    HFONT m_hStock;  // stock object, never deleted
    UniqueFont m_owned;
    int32_t m_nDpi;
};

}  // namespace qz
