#include "QzAudioMeter.h"

#include <new>

#include "../base/HResult.h"
#include "LevelConversion.h"
#include "../settings/Texts.h"

namespace qz {

namespace {

constexpr UINT kTimerPeriodMs = 50;

}  // namespace

// The module's one creatable class.
const ClassEntry kModuleClass = {&CLSID_QzAudioMeter, &CQzAudioMeter::CreateInstance};

CQzAudioMeter::CQzAudioMeter() noexcept = default;

HRESULT CQzAudioMeter::CreateInstance(REFIID riid, void** ppv) noexcept
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    auto* pMeter = new (std::nothrow) CQzAudioMeter();
    if (!pMeter)
        return E_OUTOFMEMORY;
    if (!pMeter->IsConstructed()) {
        delete pMeter;
        return E_OUTOFMEMORY;
    }
    // Count 1 for the final construction, so a reference taken and dropped
    // inside it cannot destroy the object.
    pMeter->SetRefCount(1);
    HRESULT hr = pMeter->FinalConstruct();
    if (FAILED(hr)) {
        pMeter->SetRefCount(-(LONG_MAX / 2));
        pMeter->FinalRelease();
        delete pMeter;
        return hr;
    }
    hr = pMeter->QueryInterface(riid, ppv);
    pMeter->Release();  // a failed query destroys the object here
    return hr;
}

HRESULT CQzAudioMeter::FinalConstruct() noexcept
{
    ApplyDefaults();
    QZ_RETURN_IF_FAILED(CatchAll([&] {
        RebuildMenuTexts(m_nLocale);
        return S_OK;
    }));
    const HRESULT hr =
        ::CoCreateFreeThreadedMarshaler(static_cast<IQzAudioMeter*>(this), m_pFreeThreadedMarshaler.put());
    return FAILED(hr) ? hr : S_OK;
}

void CQzAudioMeter::FinalRelease() noexcept
{
    StopMeterTimer();
    m_popupMenu.Destroy();
    m_pFreeThreadedMarshaler.reset();
}

HRESULT CQzAudioMeter::QueryOther(REFIID riid, void** ppv) noexcept
{
    *ppv = nullptr;
    if (riid == IID_IMarshal && m_pFreeThreadedMarshaler)
        return m_pFreeThreadedMarshaler->QueryInterface(riid, ppv);
    return E_NOINTERFACE;
}

void CQzAudioMeter::ApplyDefaults() noexcept
{
    AutoLock lock(m_view.ViewLock());
    m_nY = 0;
    m_nX = 0;
    m_nPlacement = DefaultPlacement();
    m_view.SetEnableLabels(kDefaultEnableLabels);
    SetVertical(kDefaultVertical);
    m_view.SetLayout(kDefaultChannels, kDefaultLimits, kNumLimits);
}

void CQzAudioMeter::RebuildMenuTexts(LONG nLocale)
{
    // Built before the lock is taken; the locale and its texts change together.
    std::vector<std::wstring> texts = BuildMenuTexts(CQzAudioMeterModule::Instance().Handle(), nLocale);
    AutoLock lock(m_view.ViewLock());
    m_nLocale = nLocale;
    m_aMenuTexts.swap(texts);
}

void CQzAudioMeter::ReadLevels(int32_t* pnLeft, int32_t* pnRight) noexcept
{
    m_levels.Load(pnLeft, pnRight);
}

PlacementInput CQzAudioMeter::PlacementState() const noexcept
{
    PlacementInput in;
    in.nLength = m_nLength;
    in.nThickness = m_nThickness;
    in.bVertical = m_view.Vertical();
    in.nX = m_nX;
    in.nY = m_nY;
    in.nPlacement = m_nPlacement;
    in.nOffset = m_nOffset;
    in.nOffsetBefore = m_nOffsetBefore;
    in.nOffsetAfter = m_nOffsetAfter;
    in.nParentWidth = m_nParentWidth;
    in.nParentHeight = m_nParentHeight;
    return in;
}

RECT CQzAudioMeter::WndRect() const noexcept
{
    return ComputeWndRect(PlacementState());
}

// --- locale and texts -------------------------------------------------------

STDMETHODIMP CQzAudioMeter::SetLocale(LONG nLocale)
{
    try {
        RebuildMenuTexts(nLocale);
    } catch (const std::bad_alloc&) {
        // The menu then shows empty captions; the array keeps its two slots.
        AutoLock lock(m_view.ViewLock());
        m_nLocale = nLocale;
        for (std::wstring& text : m_aMenuTexts)
            text.clear();
    }
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::GetLocale(LONG* pnLocale)
{
    if (!pnLocale)
        return E_POINTER;
    AutoLock lock(m_view.ViewLock());
    *pnLocale = m_nLocale;
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::SetRegPath(BSTR bstrKey)
{
    std::wstring path;
    QZ_RETURN_IF_FAILED(CatchAll([&] {
        path = bstrKey ? std::wstring(bstrKey) : std::wstring();
        return S_OK;
    }));
    AutoLock lock(m_view.ViewLock());
    m_strRegPath.swap(path);
    return S_OK;
}

// --- host window, geometry and placement --------------------------------------

STDMETHODIMP CQzAudioMeter::SetParentHwnd(LONG hWnd)
{
    AutoLock lock(m_view.ViewLock());
    m_hParentWnd = HandleFromArg<HWND>(hWnd);
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::SetVertical(LONG bVertical)
{
    AutoLock lock(m_view.ViewLock());
    const SIZE extent = MeterExtent(m_nLength, m_nThickness, bVertical);
    m_view.SetOrientation(bVertical, RECT{0, 0, extent.cx, extent.cy});
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::GetVertical(LONG* pbVertical)
{
    if (!pbVertical)
        return E_POINTER;
    AutoLock lock(m_view.ViewLock());
    *pbVertical = m_view.Vertical();
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::SetSize(LONG nLength, LONG nThickness)
{
    if (nLength < 0 || nThickness < 0)
        return E_INVALIDARG;
    AutoLock lock(m_view.ViewLock());
    m_nLength = nLength;
    m_nThickness = nThickness;
    return SetVertical(m_view.Vertical());
}

STDMETHODIMP CQzAudioMeter::GetSize(LONG* pnLength, LONG* pnThickness)
{
    if (!pnLength || !pnThickness)
        return E_POINTER;
    AutoLock lock(m_view.ViewLock());
    *pnLength = m_nLength;
    *pnThickness = m_nThickness;
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::SetPosition(LONG nX, LONG nY)
{
    AutoLock lock(m_view.ViewLock());
    m_nX = nX;
    m_nY = nY;
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::GetPosition(LONG* pnX, LONG* pnY)
{
    if (!pnX || !pnY)
        return E_POINTER;
    AutoLock lock(m_view.ViewLock());
    *pnX = m_nX;
    *pnY = m_nY;
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::SetPlacement(LONG nType)
{
    if (nType < eQzAMeterPlaceXY || nType > eQzAMeterBottomRight)
        return E_INVALIDARG;
    AutoLock lock(m_view.ViewLock());
    m_nPlacement = nType;
    if (nType == eQzAMeterPlaceXY)
        m_bChangePlacement = 0;
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::GetPlacement(LONG* pnType)
{
    if (!pnType)
        return E_POINTER;
    AutoLock lock(m_view.ViewLock());
    *pnType = m_nPlacement;
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::SetOffsets(LONG nOffset, LONG nOffsetBefore, LONG nOffsetAfter)
{
    if (nOffset < 0 || nOffsetBefore < 0 || nOffsetAfter < 0)
        return E_INVALIDARG;
    AutoLock lock(m_view.ViewLock());
    m_nOffset = nOffset;
    m_nOffsetBefore = nOffsetBefore;
    m_nOffsetAfter = nOffsetAfter;
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::GetOffsets(LONG* pnOffset, LONG* pnOffsetBefore, LONG* pnOffsetAfter)
{
    if (!pnOffset && !pnOffsetBefore && !pnOffsetAfter)
        return E_POINTER;
    AutoLock lock(m_view.ViewLock());
    if (pnOffset)
        *pnOffset = m_nOffset;
    if (pnOffsetBefore)
        *pnOffsetBefore = m_nOffsetBefore;
    if (pnOffsetAfter)
        *pnOffsetAfter = m_nOffsetAfter;
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::GetWndRect(LONG* pnLeft, LONG* pnTop, LONG* pnRight, LONG* pnBottom)
{
    if (!pnLeft || !pnTop || !pnRight || !pnBottom)
        return E_POINTER;
    AutoLock lock(m_view.ViewLock());
    const RECT rc = WndRect();
    *pnLeft = rc.left;
    *pnTop = rc.top;
    *pnRight = rc.right;
    *pnBottom = rc.bottom;
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::SetParentSize(LONG nWidth, LONG nHeight)
{
    if (nWidth < 1 || nHeight < 1)
        return E_INVALIDARG;
    AutoLock lock(m_view.ViewLock());
    m_nParentWidth = nWidth;
    m_nParentHeight = nHeight;
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::SetChangeVertical(LONG bEnable)
{
    AutoLock lock(m_view.ViewLock());
    m_bChangeVertical = bEnable;
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::GetChangeVertical(LONG* pbEnable)
{
    if (!pbEnable)
        return E_POINTER;
    AutoLock lock(m_view.ViewLock());
    *pbEnable = m_bChangeVertical;
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::SetChangePlacement(LONG bEnable)
{
    AutoLock lock(m_view.ViewLock());
    m_bChangePlacement = bEnable;
    if (bEnable && m_nPlacement == eQzAMeterPlaceXY)
        m_nPlacement = eQzAMeterTopLeft;
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::GetChangePlacement(LONG* pbEnable)
{
    if (!pbEnable)
        return E_POINTER;
    AutoLock lock(m_view.ViewLock());
    *pbEnable = m_bChangePlacement;
    return S_OK;
}

// --- view flags and limits ----------------------------------------------------

STDMETHODIMP CQzAudioMeter::SetEnable(LONG bEnable)
{
    m_view.SetEnable(bEnable);
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::GetEnable(LONG* pbEnable)
{
    if (!pbEnable)
        return E_POINTER;
    AutoLock lock(m_view.ViewLock());
    *pbEnable = m_view.Enabled();
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::SetStereo(LONG bStereo)
{
    AutoLock lock(m_view.ViewLock());
    LONG limits[kNumLimits];
    m_view.GetLimits(limits, kNumLimits);
    m_view.SetLayout(bStereo ? 2 : 1, limits, kNumLimits);
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::GetStereo(LONG* pbStereo)
{
    if (!pbStereo)
        return E_POINTER;
    AutoLock lock(m_view.ViewLock());
    *pbStereo = m_view.Channels() == 2 ? 1 : 0;
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::SetMinLimit_dB(LONG dB)
{
    if (dB >= 0)
        return E_INVALIDARG;
    m_view.SetMinLimit(dB);
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::GetMinLimit_dB(LONG* pdB)
{
    if (!pdB)
        return E_POINTER;
    AutoLock lock(m_view.ViewLock());
    *pdB = m_view.MinLimit();
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::GetNumLimits(LONG* pnLimits)
{
    if (!pnLimits)
        return E_POINTER;
    *pnLimits = kNumLimits;
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::SetLimits_dB(LONG nLimits, LONG* pdB)
{
    if (nLimits != kNumLimits)
        return E_INVALIDARG;
    if (!pdB)
        return E_POINTER;
    m_view.SetLimits(pdB, nLimits);
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::GetLimits_dB(LONG nLimits, LONG* pdB)
{
    if (nLimits != kNumLimits)
        return E_INVALIDARG;
    if (!pdB)
        return E_POINTER;
    m_view.GetLimits(pdB, nLimits);
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::SetEnableLabels(LONG bEnable)
{
    m_view.SetEnableLabels(bEnable);
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::GetEnableLabels(LONG* pbEnable)
{
    if (!pbEnable)
        return E_POINTER;
    AutoLock lock(m_view.ViewLock());
    *pbEnable = m_view.LabelsEnabled();
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::SetDefaults()
{
    ApplyDefaults();
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::OnMinLimit(LONG nItem)
{
    if (nItem < 0 || nItem >= kNumMinLimitChoices)
        return E_INVALIDARG;
    return SetMinLimit_dB(kMinLimitChoices[nItem]);
}

STDMETHODIMP CQzAudioMeter::SetColor(LONG nType, ULONG nColor)
{
    if (nType < eQzAMeterBgColor || nType > eQzAMeterTxtColor)
        return E_INVALIDARG;
    m_view.SetColor(nType, nColor);
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::GetColor(LONG nType, ULONG* pnColor)
{
    if (nType < eQzAMeterBgColor || nType > eQzAMeterTxtColor)
        return E_INVALIDARG;
    if (!pnColor)
        return E_POINTER;
    COLORREF cr = 0;
    m_view.GetColor(nType, &cr);
    *pnColor = cr;
    return S_OK;
}

// --- refresh timer and levels -------------------------------------------------

STDMETHODIMP CQzAudioMeter::StartMeterTimer(LONG nID, LONG* pnIDRet)
{
    // SetTimer neither waits for the window's thread nor calls back, so the
    // view lock may be held across it: two starts cannot both start a timer.
    AutoLock lock(m_view.ViewLock());
    if (!m_hParentWnd)
        return E_ACCESSDENIED;
    if (m_nTimerID)
        return S_OK;
    m_view.SetEnable(1);
    m_nTimerEvent = static_cast<UINT_PTR>(static_cast<ULONG>(nID));
    m_nTimerID = ::SetTimer(m_hParentWnd, m_nTimerEvent, kTimerPeriodMs, nullptr);
    if (pnIDRet)
        *pnIDRet = static_cast<LONG>(m_nTimerID);
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::StopMeterTimer()
{
    {
        AutoLock lock(m_view.ViewLock());
        if (m_nTimerID) {
            if (m_hParentWnd)
                ::KillTimer(m_hParentWnd, m_nTimerEvent);
            m_nTimerID = 0;
        }
    }
    m_levels.Store(kSilence_dB, kSilence_dB);
    m_view.SetEnable(0);
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::SetLevels(LONG nLeft, LONG nRight)
{
    if (nLeft < 0)
        return E_INVALIDARG;
    // The channel count is an atomic read: the level setters never take the
    // view lock, so an audio thread never waits for a frame.
    if (m_view.Channels() > 1 && nRight < 0)
        return E_INVALIDARG;
    m_levels.Store(PeakToLevel_dB(nLeft), PeakToLevel_dB(nRight));
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::SetLevelsDouble(double dLeft, double dRight)
{
    if (dLeft < 0.0)
        return E_INVALIDARG;
    if (m_view.Channels() > 1 && dRight < 0.0)
        return E_INVALIDARG;
    m_levels.Store(LinearToLevel_dB(dLeft), LinearToLevel_dB(dRight));
    return S_OK;
}

}  // namespace qz
