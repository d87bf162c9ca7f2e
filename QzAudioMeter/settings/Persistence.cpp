// SaveSettings / LoadSettings: orientation, placement and the six limits as
// REG_DWORD values of one key in the current user's registry branch.
#include <cwchar>
#include <new>
#include <string>

#include "../meter/QzAudioMeter.h"

namespace qz {

namespace {

constexpr wchar_t kSettingsRoot[] = L"Software\\Orvanta\\";
constexpr REGSAM kSettingsAccess = KEY_READ | KEY_WRITE;

// "Limit1" .. "Limit6".
void LimitValueName(int n, wchar_t (&name)[16]) noexcept
{
    std::swprintf(name, sizeof(name) / sizeof(name[0]), L"Limit%d", n);
}

void WriteDword(HKEY hKey, const wchar_t* pszName, LONG nValue) noexcept
{
    const DWORD dw = static_cast<DWORD>(nValue);
    ::RegSetValueExW(hKey, pszName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dw), sizeof(dw));
}

// True, with the value, only for a 4-byte REG_DWORD; anything else keeps the
// caller's default.
bool ReadDword(HKEY hKey, const wchar_t* pszName, LONG& nValue) noexcept
{
    DWORD dw = 0;
    DWORD type = REG_NONE;
    DWORD cb = sizeof(dw);
    if (::RegQueryValueExW(hKey, pszName, nullptr, &type, reinterpret_cast<BYTE*>(&dw), &cb) != ERROR_SUCCESS)
        return false;
    if (type != REG_DWORD || cb != sizeof(dw))
        return false;
    nValue = static_cast<LONG>(dw);
    return true;
}

}  // namespace

STDMETHODIMP CQzAudioMeter::SaveSettings()
{
    // What is saved is read in one piece under the view lock; the registry
    // is written after it is released.
    LONG bVertical = 0;
    LONG nPlacement = 0;
    LONG limits[kNumLimits];
    std::wstring path;
    try {
        AutoLock lock(m_view.ViewLock());
        if (m_strRegPath.empty())
            return S_FALSE;
        path = kSettingsRoot + m_strRegPath;
        bVertical = m_bVertical;
        nPlacement = m_nPlacement;
        m_view.GetLimits(limits, kNumLimits);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }

    UniqueKey key;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          kSettingsAccess, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return S_OK;  // registry failures are not reported
    WriteDword(key.get(), L"Vertical", bVertical);
    WriteDword(key.get(), L"Placement", nPlacement);
    for (int n = 1; n <= kNumLimits; ++n) {
        wchar_t name[16];
        LimitValueName(n, name);
        WriteDword(key.get(), name, limits[n - 1]);
    }
    ::RegFlushKey(key.get());
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::LoadSettings()
{
    std::wstring path;
    try {
        AutoLock lock(m_view.ViewLock());
        if (m_strRegPath.empty())
            return S_FALSE;
        path = kSettingsRoot + m_strRegPath;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }

    // The registry is read without the lock; what it held is applied in one
    // piece under it.
    bool bHasVertical = false;
    bool bHasPlacement = false;
    LONG nVertical = 0;
    LONG nPlacement = 0;
    LONG limits[kNumLimits];
    for (int i = 0; i < kNumLimits; ++i)
        limits[i] = kDefaultLimits[i];
    UniqueKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, kSettingsAccess, key.put()) == ERROR_SUCCESS) {
        bHasVertical = ReadDword(key.get(), L"Vertical", nVertical);
        bHasPlacement = ReadDword(key.get(), L"Placement", nPlacement);
        for (int n = 1; n <= kNumLimits; ++n) {
            wchar_t name[16];
            LimitValueName(n, name);
            ReadDword(key.get(), name, limits[n - 1]);
        }
        key.reset();
    }

    AutoLock lock(m_view.ViewLock());
    const LONG nDefaultPlacement = m_bChangePlacement ? eQzAMeterTopLeft : eQzAMeterPlaceXY;
    m_nPlacement = bHasPlacement ? nPlacement : nDefaultPlacement;
    // Placement alone is range-checked; the limits reach the view as stored.
    if (m_nPlacement < eQzAMeterPlaceXY || m_nPlacement > eQzAMeterBottomRight)
        m_nPlacement = eQzAMeterPlaceXY;
    m_bVertical = bHasVertical && nVertical ? 1 : 0;
    m_view.SetLayout(m_view.m_nChannels, limits, kNumLimits, m_bVertical);
    return SetVertical(m_bVertical);
}

}  // namespace qz
