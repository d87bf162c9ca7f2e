// CQzAudioMeter: the one creatable class of the module. One object is one
// meter on one host window. It owns its drawing state (m_view), its bitmap
// painter, its registry path, menu texts and menus; the level lock guards the
// two current levels and nothing else.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "../module/Guids.h"
#include "../module/Module.h"
#include "../module/UniqueHandle.h"
#include "../view/BitmapDrawer.h"
#include "../view/MeterView.h"
#include "Placement.h"

namespace qz {

// Window and DC handles travel through the interface as LONG. USER and GDI
// handles have 32 significant bits; a 64-bit process sign-extends them, as
// LongToHandle does. The one conversion for every handle argument.
template <class THandle>
THandle HandleFromArg(LONG h) noexcept
{
    return reinterpret_cast<THandle>(static_cast<LONG_PTR>(h));
}

inline HDC HdcFromArg(LONG h) noexcept
{
    return HandleFromArg<HDC>(h);
}

// The device context that a DC argument names, or null for 0 and for any
// value that is no DC of this process (another kind of GDI object, or no
// handle at all), which every DC-taking method refuses like 0. GetObjectType
// only looks the handle up in the process's GDI table, cheap enough for
// every frame.
inline HDC DcFromArg(LONG h) noexcept
{
    const HDC hdc = HdcFromArg(h);
    if (!hdc)
        return nullptr;
    switch (::GetObjectType(hdc)) {
    case OBJ_DC:
    case OBJ_MEMDC:
    case OBJ_METADC:
    case OBJ_ENHMETADC:
        return hdc;
    default:
        return nullptr;
    }
}

class CQzAudioMeter final : public IQzAudioMeter {
public:
    // Creation as the class object calls it: E_POINTER, E_OUTOFMEMORY, the
    // failure of final construction or of the query; nothing left behind.
    static HRESULT CreateInstance(REFIID riid, void** ppv) noexcept;

    // IUnknown: IUnknown, IQzAudioMeter and IMarshal (the aggregated
    // free-threaded marshaler).
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IQzAudioMeter, in interface order.
    STDMETHODIMP SetLocale(LONG nLocale) override;
    STDMETHODIMP GetLocale(LONG* pnLocale) override;
    STDMETHODIMP SetRegPath(BSTR bstrKey) override;
    STDMETHODIMP SaveSettings() override;
    STDMETHODIMP LoadSettings() override;
    STDMETHODIMP SetParentHwnd(LONG hWnd) override;
    STDMETHODIMP SetVertical(LONG bVertical) override;
    STDMETHODIMP GetVertical(LONG* pbVertical) override;
    STDMETHODIMP SetSize(LONG nLength, LONG nThickness) override;
    STDMETHODIMP GetSize(LONG* pnLength, LONG* pnThickness) override;
    STDMETHODIMP SetPosition(LONG nX, LONG nY) override;
    STDMETHODIMP GetPosition(LONG* pnX, LONG* pnY) override;
    STDMETHODIMP SetPlacement(LONG nType) override;
    STDMETHODIMP GetPlacement(LONG* pnType) override;
    STDMETHODIMP SetOffsets(LONG nOffset, LONG nOffsetBefore, LONG nOffsetAfter) override;
    STDMETHODIMP GetOffsets(LONG* pnOffset, LONG* pnOffsetBefore, LONG* pnOffsetAfter) override;
    STDMETHODIMP GetWndRect(LONG* pnLeft, LONG* pnTop, LONG* pnRight, LONG* pnBottom) override;
    STDMETHODIMP GetLabelThickness(LONG hDC, LONG* pnThickness) override;
    STDMETHODIMP SetParentSize(LONG nWidth, LONG nHeight) override;
    STDMETHODIMP SetEnable(LONG bEnable) override;
    STDMETHODIMP GetEnable(LONG* pbEnable) override;
    STDMETHODIMP SetStereo(LONG bStereo) override;
    STDMETHODIMP GetStereo(LONG* pbStereo) override;
    STDMETHODIMP SetMinLimit_dB(LONG dB) override;
    STDMETHODIMP GetMinLimit_dB(LONG* pdB) override;
    STDMETHODIMP GetNumLimits(LONG* pnLimits) override;
    STDMETHODIMP SetLimits_dB(LONG nLimits, LONG* pdB) override;
    STDMETHODIMP GetLimits_dB(LONG nLimits, LONG* pdB) override;
    STDMETHODIMP SetEnableLabels(LONG bEnable) override;
    STDMETHODIMP GetEnableLabels(LONG* pbEnable) override;
    STDMETHODIMP SetDefaults() override;
    STDMETHODIMP StartMeterTimer(LONG nID, LONG* pnIDRet) override;
    STDMETHODIMP StopMeterTimer() override;
    STDMETHODIMP Draw(LONG hDC) override;
    STDMETHODIMP SetLevels(LONG nLeft, LONG nRight) override;
    STDMETHODIMP SetLevelsDouble(double dLeft, double dRight) override;
    STDMETHODIMP PopupMenu(LONG nX, LONG nY, LONG bScreen, LONG nBaseID) override;
    STDMETHODIMP ShowSettings() override;
    STDMETHODIMP SetChangeVertical(LONG bEnable) override;
    STDMETHODIMP GetChangeVertical(LONG* pbEnable) override;
    STDMETHODIMP SetChangePlacement(LONG bEnable) override;
    STDMETHODIMP GetChangePlacement(LONG* pbEnable) override;
    STDMETHODIMP OnMinLimit(LONG nItem) override;
    STDMETHODIMP SetColor(LONG nType, ULONG nColor) override;
    STDMETHODIMP GetColor(LONG nType, ULONG* pnColor) override;
    STDMETHODIMP SetTextLabel(BSTR bstrText) override;
    STDMETHODIMP GetTextLabelWidth(LONG hDC, LONG* pnWidth) override;
    STDMETHODIMP DrawInBitmap(LONG hDC, LONG nbmihSize, byte* pbmiHeader, LONG nBmpSize, byte* pBmpData) override;

private:
    CQzAudioMeter() noexcept;
    ~CQzAudioMeter();
    CQzAudioMeter(const CQzAudioMeter&) = delete;
    CQzAudioMeter& operator=(const CQzAudioMeter&) = delete;

    bool IsConstructed() const noexcept { return m_levelLock.IsValid() && m_view.IsValid(); }
    HRESULT FinalConstruct() noexcept;
    void FinalRelease() noexcept;
    void ApplyDefaults() noexcept;
    void RebuildMenuTexts();
    HRESULT BuildPopupMenu(LONG nBaseID) noexcept;
    void DestroyMenus() noexcept;
    void ReadLevels(int32_t* pnLeft, int32_t* pnRight) noexcept;
    PlacementInput PlacementState() const noexcept;
    RECT WndRect() const noexcept;

    volatile LONG m_cRef = 0;

    // Fields in the order of construction; destroyed in reverse.
    IUnknown* m_pFreeThreadedMarshaler = nullptr;
    HWND m_hParentWnd = nullptr;
    LONG m_bVertical = 0;
    LONG m_bChangeVertical = 0;
    LONG m_bChangePlacement = 0;
    LONG m_nLength = 200;
    LONG m_nThickness = 50;
    LONG m_nX = 0;
    LONG m_nY = 0;
    LONG m_nPlacement = 0;
    LONG m_nOffset = 0;
    LONG m_nOffsetBefore = 0;
    LONG m_nOffsetAfter = 0;
    LONG m_nParentWidth = 0;
    LONG m_nParentHeight = 0;
    LONG m_nLocale = 0;
    LONG m_nLeftLevel_dB = -96;
    LONG m_nRightLevel_dB = -96;
    CriticalSection m_levelLock;
    UINT_PTR m_nTimerID = 0;
    // The host's event id: KillTimer takes it, not SetTimer's return value.
    UINT_PTR m_nTimerEvent = 0;
    CMeterView m_view;
    std::wstring m_strRegPath;
    std::vector<std::wstring> m_aMenuTexts;
    HMENU m_hPopupMenu = nullptr;
    HMENU m_hMinLimitMenu = nullptr;
    CBitmapDrawer m_bitmapDrawer;
    ModuleLock m_moduleLock;
};

}  // namespace qz
