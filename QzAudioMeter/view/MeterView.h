// CMeterView: all drawing state of one meter (colours, limits, geometry along
// and across the bars, peak-hold state, font, text label) and its painting.
// Embedded by value in the meter object. The view lock guards all of it:
// every configuration, measuring and colour or label operation holds it for
// its whole run, and the drawing pass for its whole frame, so a setter on one
// thread and a pass on another never mix their writes of the derived layout
// (label box, bar start, zone bounds). LevelToPixel, UpdateZonePositions and
// the public fields are used under the same lock (ViewLock()), which the
// meter object also holds around its own settings and around sequences of
// view operations that must be seen whole. The lock is re-entrant. The
// channel count alone may also be read without it (it is atomic), by the
// level setters, which never take the view lock.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "../base/UniqueHandle.h"
#include "../base/Lock.h"
#include "DibSurface.h"
#include "LayerPixels.h"
#include "MeterDefaults.h"
#include "SolidPainter.h"
#include "ViewGeometry.h"

namespace qz {

class CMeterView {
public:
    CMeterView() noexcept;
    CMeterView(const CMeterView&) = delete;
    CMeterView& operator=(const CMeterView&) = delete;
    ~CMeterView();

    // False when the view lock could not be created; the meter is then not made.
    bool IsValid() const noexcept { return m_csColors.IsValid(); }

    CriticalSection& ViewLock() const noexcept { return m_csColors; }

    void SetEnableLabels(int32_t bEnable) noexcept
    {
        AutoLock lock(m_csColors);
        m_bEnableLabels = bEnable;
        InvalidateLayer();
    }
    void SetEnable(int32_t bEnable) noexcept
    {
        AutoLock lock(m_csColors);
        m_bEnable = bEnable;
        InvalidateLayer();
    }
    void GetLimits(LONG* pdB, int32_t nCount) const noexcept;
    void SetLimits(const LONG* pdB, int32_t nCount) noexcept;
    void SetMinLimit(int32_t dB) noexcept;
    void SetLayout(int32_t nChannels, const LONG* pdB, int32_t nCount) noexcept;
    // The orientation (stored as passed, nonzero meaning vertical) and the
    // view rectangle that goes with it, together. A new rectangle resets the
    // peak-hold state; the derived layout is laid out afresh either way.
    void SetOrientation(int32_t bVertical, RECT rcView) noexcept;
    void SetColor(int32_t nType, COLORREF cr) noexcept;
    void GetColor(int32_t nType, COLORREF* pcr) noexcept;

    // Text label: the host's short text painted before the bar start.
    // SetTextLabel throws std::bad_alloc only while taking the copy, before
    // anything changes.
    void SetTextLabel(std::wstring text);
    int32_t GetTextLabelWidth(HDC hdc, int32_t bOneLine) noexcept;
    int32_t GetLabelThickness(HDC hdc) noexcept;

    // One frame with the top-left corner at the DC's origin. Where the DC's
    // state lets a copy paint the same pixels, the frame is the kept layer
    // (the meter with every bar unlit, repainted only after a setter changed
    // something) with the lit spans and peak markers written over it in
    // memory (only where they changed since the last frame), and one
    // SetDIBitsToDevice; otherwise the from-scratch pass below. Every
    // object, colour, mode and the current position changed in the DC are
    // given back.
    void Draw(HDC hdc, int32_t nLeft_dB, int32_t nRight_dB) noexcept;
    // The same frame as Draw with the DC's viewport origin moved to (nX, nY)
    // for it. A copy moves its destination instead of the origin, sparing the two
    // origin changes (and their transform updates) per frame.
    void DrawAtViewportOrg(HDC hdc, int32_t nX, int32_t nY, int32_t nLeft_dB, int32_t nRight_dB) noexcept;
    // The whole frame painted through GDI into the DC: the reference the
    // cached frame matches, and the fallback for DCs it cannot serve.
    void DrawFromScratch(HDC hdc, int32_t nLeft_dB, int32_t nRight_dB) noexcept;
    // One frame written straight into a host's 24- or 32-bit rows, the size
    // of the view: the frame composed in memory as for Draw, its rows
    // converted; no GDI call unless the layer must be repainted. False, with
    // nothing written and the peak-hold state as it was, when the layer
    // cannot be made or the rows are not the view's size.
    bool DrawIntoRows(const PixelRows& rows, int32_t nLeft_dB, int32_t nRight_dB) noexcept;
    // Whether the last frame was composed from the kept layer.
    bool LastFrameFromLayer() const noexcept { return m_bLastFromLayer; }

    // The stored flags and values, read under the view lock by the meter's
    // getters (the channel count also without it: it is atomic).
    int32_t Vertical() const noexcept { return m_bVertical; }
    int32_t Enabled() const noexcept { return m_bEnable; }
    int32_t LabelsEnabled() const noexcept { return m_bEnableLabels; }
    int32_t MinLimit() const noexcept { return m_nMinLimit; }
    int32_t Channels() const noexcept { return m_channels.value.load(std::memory_order_relaxed); }

private:
    void SetViewRect(RECT rc) noexcept;
    int32_t LevelToPixel(int32_t nLevel_dB) const noexcept;
    void UpdateZonePositions() noexcept;

    // The layer's pixels are out of date: every setter calls it.
    void InvalidateLayer() noexcept { m_bLayerValid = false; }
    // Paints the layer afresh (and makes its surfaces for a new size).
    bool RebuildLayer() noexcept;
    // The frame's top-left corner goes to logical (nX, nY).
    bool DrawFromLayer(HDC hdc, int32_t nX, int32_t nY, int32_t nLeft_dB, int32_t nRight_dB) noexcept;
    // Brings the frame in memory up to these levels: the layer with the lit
    // spans and peak markers over it (repainting the layer first if stale).
    bool ComposeFrame(int32_t nLeft_dB, int32_t nRight_dB) noexcept;
    // The lit spans and peak markers of one frame over a copy of the layer.
    void ComposeLevels(const PixelRows& rows, int32_t nLeft_dB, int32_t nRight_dB) noexcept;
    // Everything but the lit bars and peak markers, into hdc.
    void DrawStatic(HDC hdc) noexcept;

    // Steps of the drawing pass, in the order it runs them.
    void UpdateTextLabel(HDC hdc, const std::wstring& composed, bool bOneLine) noexcept;
    void DrawFrame(HDC hdc) noexcept;
    void DrawScale(HDC hdc, int32_t nLabelAlong) noexcept;
    void DrawScaleLabel(HDC hdc, int64_t nValue, int32_t nAlong) noexcept;
    void DrawScaleText(HDC hdc, int32_t nAlong, int32_t nAcross, const wchar_t* pszText, int nLen) noexcept;
    // Measures the label's box or, unless bMeasureOnly, paints the label in
    // the box that this pass's UpdateTextLabel measured (the same label, DC
    // and font give the same box, so it is not measured twice).
    RECT LayoutTextLabel(HDC hdc, bool bMeasureOnly, const std::wstring& composed, bool bOneLine) noexcept;
    void DrawLevels(HDC hdc, int32_t nLeft, int32_t nRight) noexcept;

    // Painting primitives.
    void DrawZoned(HDC hdc, const BarSpan& span, const COLORREF (&acr)[kNumZones]) noexcept;
    void DrawSegment(HDC hdc, const BarSpan& span, COLORREF cr) noexcept;
    void FillSpan(HDC hdc, const BarSpan& span, COLORREF cr) noexcept;
    // A device rectangle of the frame being composed, clipped to its rows.
    void FillFrame(const RECT& rc, COLORREF cr) noexcept;

    // The label composed for one line or several; empty when memory runs out.
    std::wstring ComposedLabel(const std::shared_ptr<const std::wstring>& label,
                               bool bOneLine) const noexcept;
    // The label's box, text measured in m_hFont; an empty text measures as an
    // empty box without asking DrawTextW, which would report a line's height.
    RECT MeasureTextLabel(HDC hdc, const std::wstring& composed, bool bOneLine) noexcept;
    int32_t Length() const noexcept;
    int32_t Thickness() const noexcept;

    int32_t m_bEnableLabels = kDefaultEnableLabels;
    int32_t m_nMinLimit = kDefaultLimits[4];
    // Read by the level setters on the audio thread, so it sits apart from
    // the fields every frame writes: their stores would evict its line.
    struct ChannelsLine {
        char before[128];
        std::atomic<int32_t> value{kDefaultChannels};
        char after[128 - sizeof(std::atomic<int32_t>)];
    };
    ChannelsLine m_channels;
    int32_t m_bEnable = kDefaultEnable;
    int32_t m_bVertical = kDefaultVertical;
    COLORREF m_acrUnlit[kNumZones] = {};
    COLORREF m_acrZone[kNumZones] = {kZoneColors[0], kZoneColors[1], kZoneColors[2], kZoneColors[3],
                                     kZoneColors[4]};
    COLORREF m_crBackground;
    COLORREF m_crText;
    int32_t m_anLimits[4] = {kDefaultLimits[0], kDefaultLimits[1], kDefaultLimits[2], kDefaultLimits[3]};
    int32_t m_nBarStart = 4;
    int32_t m_anLitEnd[2] = {4, 4};
    int32_t m_nBarEnd = 4;
    int32_t m_nBar1From = 2;
    int32_t m_nBar1To = 2;
    int32_t m_nBar2From = 2;
    int32_t m_nBarsTo = 2;
    int32_t m_anPeak[2] = {0, 0};
    double m_adPeakFall[2] = {0.0, 0.0};
    int32_t m_nZeroLabel = kDefaultLimits[5];
    int32_t m_anZonePos[kNumZones] = {4, 4, 4, 4, 4};
    RECT m_rcView = {0, 0, 0, 0};
    double m_dPeakFallFactor = 1.05;
    HFONT m_hFont;                       // stock object, never deleted
    mutable CriticalSection m_csColors;  // the view lock
    std::shared_ptr<const std::wstring> m_strTextLabel;
    RECT m_rcTextLabel = {0, 0, 0, 0};

    CSolidPainter m_painter;
    // The kept layer (a DIB section the pass paints) and the frame composed
    // over its copy (plain memory); while a frame is composed, m_pTarget
    // points at its rows and the bar primitives write there, not through GDI.
    CDibSurface m_layer;
    CFramePixels m_frame;
    const PixelRows* m_pTarget = nullptr;

    // A frame's writes into m_frame are recorded first, then applied as the
    // difference to the last frame: every write of a channel covers the
    // channel's whole across extent, so per along position the frame holds
    // either the layer's pixels or one colour across that extent.
    struct FrameWrite {
        RECT rc;
        uint32_t px;
        int32_t nChannel;
    };
    // DrawLevels writes at most three zoned spans per channel.
    static constexpr int kMaxFrameWrites = 2 * 3 * kNumZones;
    void RecordWrite(const RECT& rc, uint32_t px) noexcept;
    // Applies the recorded writes as the difference to the last frame; false,
    // with the frame unchanged, when the writes do not fit that model.
    bool ApplyWritesAsLines() noexcept;
    // The frame made the layer's copy with the recorded writes over it.
    void ComposeWholeFrame() noexcept;
    void CopyLayerIntoFrame() noexcept;
    void ApplyRun(int32_t nChannel, int32_t nFrom, int32_t nTo, uint32_t px) noexcept;

    FrameWrite m_aWrites[kMaxFrameWrites] = {};
    int m_nWrites = 0;
    bool m_bRecordWrites = false;
    int32_t m_nComposeChannel = 0;
    // Per channel what the frame holds along the bar across the channel's
    // extent, and the extent; plus the lines of the frame being composed.
    // Per channel two lines: the frame's (index m_anFrameLine) and the next.
    CPixelLine m_aLines[2][2];
    uint8_t m_anFrameLine[2] = {0, 0};
    CPixelLine& FrameLine(int k) noexcept { return m_aLines[k][m_anFrameLine[k]]; }
    CPixelLine& NextLine(int k) noexcept { return m_aLines[k][m_anFrameLine[k] ^ 1]; }
    int32_t m_anLineAcrossFrom[2] = {0, 0};
    int32_t m_anLineAcrossTo[2] = {0, 0};
    bool m_abLineUsed[2] = {false, false};
    // The frame's pixels are not described by the lines: the next frame
    // starts from a whole copy of the layer.
    bool m_bFrameStale = true;
    bool m_bLayerValid = false;
    bool m_bLastFromLayer = false;
    // The colours of the pass in progress, read once at its start.
    COLORREF m_crPassText = 0;
    COLORREF m_crPassBackground = 0;
};

}  // namespace qz
