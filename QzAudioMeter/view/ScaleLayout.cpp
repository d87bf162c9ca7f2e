#include "ScaleLayout.h"

#include <initializer_list>

namespace qz {

namespace {

// Level indices from the low bound up to 0 dB, relative to the "0" level;
// both quotients drop their fraction toward zero, which keeps the first at or
// above the low bound.
void StepRange(int32_t nMinLimit, int32_t nZeroLabel, int32_t nStep, int64_t* pnFirst, int64_t* pnLast)
{
    *pnFirst = (static_cast<int64_t>(nMinLimit) - nZeroLabel) / nStep;
    *pnLast = -(static_cast<int64_t>(nZeroLabel) / nStep);
}

}  // namespace

int32_t ChooseLabelStep(int64_t nPixelsPerDb, int32_t nLabelAlong) noexcept
{
    for (int32_t step : {1, 2, 3, 6, 12}) {
        if (step * nPixelsPerDb > 2 * static_cast<int64_t>(nLabelAlong))
            return step;
    }
    return 24;
}

int32_t ChooseTickStep(int32_t nLabelStep) noexcept
{
    return nLabelStep >= 6 ? nLabelStep / 2 : 1;
}

ScaleLayout LayOutScale(int32_t nSpan, int32_t nMinLimit, int32_t nZeroLabel, int32_t nLabelAlong) noexcept
{
    ScaleLayout s = {};
    if (nMinLimit == 0)
        return s;
    const int64_t range = -static_cast<int64_t>(nMinLimit);
    // span / range rounded up for a negative low bound.
    const int64_t pixelsPerDb = (nSpan + range - 1) / range;
    s.nPixelsPerDb = static_cast<int32_t>(pixelsPerDb);
    s.nLabelStep = ChooseLabelStep(pixelsPerDb, nLabelAlong);
    s.nTickStep = ChooseTickStep(s.nLabelStep);
    StepRange(nMinLimit, nZeroLabel, s.nLabelStep, &s.nFirstLabel, &s.nLastLabel);
    StepRange(nMinLimit, nZeroLabel, s.nTickStep, &s.nFirstTick, &s.nLastTick);
    s.bShow = s.nLastTick - s.nFirstTick < kMaxScaleTicks;
    return s;
}

int FormatScaleLabel(int64_t nValue, wchar_t (&szText)[kScaleLabelChars]) noexcept
{
    wchar_t digits[kScaleLabelChars];
    int n = 0;
    uint64_t magnitude = nValue < 0 ? 0 - static_cast<uint64_t>(nValue) : static_cast<uint64_t>(nValue);
    do {
        digits[n++] = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int len = 0;
    if (nValue < 0)
        szText[len++] = L'-';
    else if (nValue > 0)
        szText[len++] = L'+';
    while (n > 0)
        szText[len++] = digits[--n];
    szText[len] = L'\0';
    return len;
}

int32_t PlaceHorizontalLabel(int32_t nAlong, int32_t cx, int32_t nBarStart, int32_t nBarEnd) noexcept
{
    const int32_t x = nAlong - cx / 2;
    if (x < nBarStart)
        return nBarStart;
    if (x > nBarEnd - cx)
        return nBarEnd - cx;
    return x;
}

int32_t PlaceVerticalLabel(int32_t nAlong, int32_t cy, int32_t nHeight) noexcept
{
    int32_t a = nAlong + cy / 2;
    if (a < cy)
        a = cy;
    if (a > nHeight)
        a = nHeight;
    return a;
}

}  // namespace qz
