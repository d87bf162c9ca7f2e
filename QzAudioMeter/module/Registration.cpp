#include "Registration.h"

#include <ole2.h>

#include <string>

#include "../base/ComPtr.h"
#include "../base/HResult.h"
#include "../base/UniqueHandle.h"
#include "Guids.h"
#include "Module.h"
#include "ProxyGlue.h"
#include "Registrar.h"
#include "RegistryScript.h"
#include "../resources/resource.h"

namespace qz {

namespace {

using RegisterTypeLibForUserFn = HRESULT(WINAPI*)(ITypeLib*, OLECHAR*, OLECHAR*);
using UnRegisterTypeLibForUserFn = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, SYSKIND);

// Registration runs in the system default locale; the caller's thread gets
// its own back on every path.
class ThreadLocaleGuard {
public:
    ThreadLocaleGuard() noexcept : m_lcid(::GetThreadLocale()) { ::SetThreadLocale(LOCALE_SYSTEM_DEFAULT); }
    ThreadLocaleGuard(const ThreadLocaleGuard&) = delete;
    ThreadLocaleGuard& operator=(const ThreadLocaleGuard&) = delete;
    ~ThreadLocaleGuard() { ::SetThreadLocale(m_lcid); }

private:
    LCID m_lcid;
};

// Per user, HKEY_CLASSES_ROOT is redirected to the user's classes for the
// proxy/stub's registration, which writes to HKEY_CLASSES_ROOT itself: a user
// without administrator rights could not register otherwise.
class ClassesRootOverride {
public:
    explicit ClassesRootOverride(bool bPerUser) noexcept
    {
        if (!bPerUser)
            return;
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              m_key.put(), nullptr) == ERROR_SUCCESS)
            m_active = ::RegOverridePredefKey(HKEY_CLASSES_ROOT, m_key.get()) == ERROR_SUCCESS;
    }
    ClassesRootOverride(const ClassesRootOverride&) = delete;
    ClassesRootOverride& operator=(const ClassesRootOverride&) = delete;
    ~ClassesRootOverride()
    {
        if (m_active)
            ::RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    }

private:
    UniqueKey m_key;
    bool m_active = false;
};

HRESULT ModulePath(std::wstring* pPath) noexcept
{
    WCHAR path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(CQzAudioMeterModule::Instance().Handle(), path, MAX_PATH);
    if (n == 0)
        return LastErrorResult();
    // A path that fills the buffer may have been cut short.
    if (n >= MAX_PATH)
        return HResultFromWin32(ERROR_INSUFFICIENT_BUFFER);
    try {
        pPath->assign(path, n);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT ScriptVars(const std::wstring& path, ScriptVariables* pVars) noexcept
{
    try {
        const std::wstring escaped = EscapeScriptString(path);
        (*pVars)[L"APPID"] = kAppIDText;
        (*pVars)[L"MODULE"] = escaped;
        (*pVars)[L"Module_Raw"] = escaped;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT RegisterTypeLibrary(const std::wstring& path, bool bPerUser) noexcept
{
    ComPtr<ITypeLib> pTypeLib;
    HRESULT hr = ::LoadTypeLibEx(path.c_str(), REGKIND_NONE, pTypeLib.put());
    std::wstring tlbPath;
    if (FAILED(hr)) {
        try {
            tlbPath = path;
            const size_t dot = tlbPath.find_last_of(L'.');
            const size_t slash = tlbPath.find_last_of(L"\\/");
            if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash))
                tlbPath.resize(dot);
            tlbPath += L".tlb";
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        hr = ::LoadTypeLibEx(tlbPath.c_str(), REGKIND_NONE, pTypeLib.put());
        if (FAILED(hr))
            return hr;
    }
    OLECHAR* file = const_cast<OLECHAR*>(tlbPath.empty() ? path.c_str() : tlbPath.c_str());
    RegisterTypeLibForUserFn pfnForUser = nullptr;
    if (bPerUser) {
        if (HMODULE hOleAut = ::GetModuleHandleW(L"oleaut32.dll"))
            pfnForUser = reinterpret_cast<RegisterTypeLibForUserFn>(
                reinterpret_cast<void*>(::GetProcAddress(hOleAut, "RegisterTypeLibForUser")));
    }
    return pfnForUser ? pfnForUser(pTypeLib.get(), file, nullptr)
                      : ::RegisterTypeLib(pTypeLib.get(), file, nullptr);
}

// The type library is registered under its syskind, which follows the
// module's bitness; the other bitness's entry beside it stays.
#ifdef _WIN64
constexpr SYSKIND kSysKind = SYS_WIN64;
#else
constexpr SYSKIND kSysKind = SYS_WIN32;
#endif

HRESULT UnregisterTypeLibrary(bool bPerUser) noexcept
{
    UnRegisterTypeLibForUserFn pfnForUser = nullptr;
    if (bPerUser) {
        if (HMODULE hOleAut = ::GetModuleHandleW(L"oleaut32.dll"))
            pfnForUser = reinterpret_cast<UnRegisterTypeLibForUserFn>(
                reinterpret_cast<void*>(::GetProcAddress(hOleAut, "UnRegisterTypeLibForUser")));
    }
    HRESULT hr = pfnForUser ? pfnForUser(LIBID_QzAudioMeterLib, 1, 0, 0, kSysKind)
                            : ::UnRegisterTypeLib(LIBID_QzAudioMeterLib, 1, 0, 0, kSysKind);
    // A library that was never registered is not a failure to undo. Wine
    // reports that case as E_INVALIDARG; our arguments are constants, so
    // there it can mean nothing else.
    if (hr == TYPE_E_REGISTRYACCESS || hr == TYPE_E_CANTLOADLIBRARY ||
        hr == HResultFromWin32(ERROR_FILE_NOT_FOUND) || hr == E_INVALIDARG)
        hr = S_OK;
    return hr;
}

// On 64-bit Windows the class key (CLSID) has a 32-bit and a 64-bit view, one
// per module bitness, while the ProgIDs, the AppID keys and the type
// library's version key are shared. True when the other view's module is
// still registered in the same place (per machine or per user).
bool OtherViewRegistersClass(bool bPerUser) noexcept
{
#ifdef _WIN64
    const REGSAM otherView = KEY_WOW64_32KEY;
#else
    BOOL bWow64 = FALSE;
    if (!::IsWow64Process(::GetCurrentProcess(), &bWow64) || !bWow64)
        return false;  // 32-bit Windows has one view
    const REGSAM otherView = KEY_WOW64_64KEY;
#endif
    WCHAR clsid[40];
    if (!::StringFromGUID2(CLSID_QzAudioMeter, clsid, ARRAYSIZE(clsid)))
        return false;
    WCHAR path[96] = L"Software\\Classes\\CLSID\\";
    ::lstrcatW(path, clsid);
    ::lstrcatW(path, L"\\InprocServer32");
    UniqueKey key;
    return ::RegOpenKeyExW(bPerUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, path, 0,
                           KEY_QUERY_VALUE | otherView, key.put()) == ERROR_SUCCESS;
}

// Removes the class script's entries: first only its class key, then, unless
// the other view still registers the class, the shared ProgIDs too. Sets
// *pbShared when the shared entries must stay.
HRESULT UnregisterClassScript(HMODULE hModule,
                              const ScriptVariables& vars,
                              bool bPerUser,
                              bool* pbShared) noexcept
{
    std::wstring text;
    RegistryScript classKey;
    RegistryScript all;
    HRESULT hr = LoadScriptResource(hModule, IDR_QZAUDIOMETER, text);
    if (SUCCEEDED(hr))
        hr = ParseRegistryScript(text, vars, classKey);
    if (SUCCEEDED(hr))
        hr = ParseRegistryScript(text, vars, all);
    if (FAILED(hr))
        return hr;
    KeepTopLevelKeys(classKey, L"CLSID");
    hr = UnregisterScript(classKey, bPerUser);
    *pbShared = OtherViewRegistersClass(bPerUser);
    if (*pbShared)
        return hr;
    const HRESULT hrAll = UnregisterScript(all, bPerUser);
    return FAILED(hr) ? hr : hrAll;
}

// The module's own path and the script variables made from it.
HRESULT PrepareScripts(std::wstring* pPath, ScriptVariables* pVars) noexcept
{
    QZ_RETURN_IF_FAILED(ModulePath(pPath));
    return ScriptVars(*pPath, pVars);
}

}  // namespace

HRESULT RegisterServer() noexcept
{
    CQzAudioMeterModule& module = CQzAudioMeterModule::Instance();
    const bool bPerUser = module.PerUser();
    std::wstring path;
    ScriptVariables vars;
    HRESULT hr;
    {
        ThreadLocaleGuard locale;
        hr = PrepareScripts(&path, &vars);
        if (SUCCEEDED(hr))
            hr = RegisterScriptResource(module.Handle(), IDR_QZAUDIOMETERAPP, vars, bPerUser);
        if (SUCCEEDED(hr))
            hr = RegisterScriptResource(module.Handle(), IDR_QZAUDIOMETER, vars, bPerUser);
        if (SUCCEEDED(hr))
            hr = RegisterTypeLibrary(path, bPerUser);
    }
    if (FAILED(hr))
        return hr;
    ClassesRootOverride classesRoot(bPerUser);
    return QzRegisterProxy(module.Handle());
}

HRESULT UnregisterServer() noexcept
{
    CQzAudioMeterModule& module = CQzAudioMeterModule::Instance();
    const bool bPerUser = module.PerUser();
    std::wstring path;
    ScriptVariables vars;
    HRESULT hr;
    {
        ThreadLocaleGuard locale;
        hr = PrepareScripts(&path, &vars);
        bool bShared = false;
        if (SUCCEEDED(hr))
            hr = UnregisterClassScript(module.Handle(), vars, bPerUser, &bShared);
        if (SUCCEEDED(hr))
            hr = UnregisterTypeLibrary(bPerUser);
        if (SUCCEEDED(hr) && !bShared)
            hr = UnregisterScriptResource(module.Handle(), IDR_QZAUDIOMETERAPP, vars, bPerUser);
    }
    if (FAILED(hr))
        return hr;
    ClassesRootOverride classesRoot(bPerUser);
    hr = QzRegisterProxy(module.Handle());
    if (FAILED(hr))
        return hr;
    return QzUnregisterProxy(module.Handle());
}

}  // namespace qz
