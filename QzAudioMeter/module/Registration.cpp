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

// oleaut32 exports these on every system the build targets (WINVER 0x0601)
// and on Wine, but the MinGW headers do not declare them.
WINOLEAUTAPI RegisterTypeLibForUser(ITypeLib* ptlib, OLECHAR* szFullPath, OLECHAR* szHelpDir);
WINOLEAUTAPI UnRegisterTypeLibForUser(REFGUID libID,
                                      WORD wVerMajor,
                                      WORD wVerMinor,
                                      LCID lcid,
                                      SYSKIND syskind);

namespace qz {

namespace {

constexpr wchar_t kUserClasses[] = L"Software\\Classes";

// The type library's version (QzAudioMeter.idl) and locale.
constexpr WORD kTypeLibMajor = 1;
constexpr WORD kTypeLibMinor = 0;
constexpr LCID kTypeLibLcid = LOCALE_NEUTRAL;

// The type library is registered under its syskind, which follows the
// module's bitness; the other bitness's entry beside it stays.
#ifdef _WIN64
constexpr SYSKIND kSysKind = SYS_WIN64;
#else
constexpr SYSKIND kSysKind = SYS_WIN32;
#endif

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
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, kUserClasses, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, m_key.put(), nullptr) == ERROR_SUCCESS)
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
    return CatchAll([&] {
        pPath->assign(path, n);
        return S_OK;
    });
}

HRESULT ScriptVars(const std::wstring& path, ScriptVariables* pVars) noexcept
{
    return CatchAll([&] {
        const std::wstring escaped = EscapeScriptString(path);
        (*pVars)[L"APPID"] = kAppIDText;
        (*pVars)[L"MODULE"] = escaped;
        (*pVars)[L"Module_Raw"] = escaped;
        return S_OK;
    });
}

// The type library file beside the module: its path with the extension
// replaced by .tlb.
std::wstring TypeLibFileBeside(const std::wstring& path)
{
    std::wstring tlbPath = path;
    const size_t dot = tlbPath.find_last_of(L'.');
    const size_t slash = tlbPath.find_last_of(L"\\/");
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash))
        tlbPath.resize(dot);
    tlbPath += L".tlb";
    return tlbPath;
}

HRESULT RegisterTypeLibrary(const std::wstring& path, bool bPerUser) noexcept
{
    ComPtr<ITypeLib> pTypeLib;
    std::wstring tlbPath;
    if (FAILED(::LoadTypeLibEx(path.c_str(), REGKIND_NONE, pTypeLib.put()))) {
        QZ_RETURN_IF_FAILED(CatchAll([&] {
            tlbPath = TypeLibFileBeside(path);
            return S_OK;
        }));
        QZ_RETURN_IF_FAILED(::LoadTypeLibEx(tlbPath.c_str(), REGKIND_NONE, pTypeLib.put()));
    }
    OLECHAR* file = const_cast<OLECHAR*>(tlbPath.empty() ? path.c_str() : tlbPath.c_str());
    return bPerUser ? ::RegisterTypeLibForUser(pTypeLib.get(), file, nullptr)
                    : ::RegisterTypeLib(pTypeLib.get(), file, nullptr);
}

HRESULT UnregisterTypeLibrary(bool bPerUser) noexcept
{
    HRESULT hr = bPerUser ? ::UnRegisterTypeLibForUser(LIBID_QzAudioMeterLib, kTypeLibMajor, kTypeLibMinor,
                                                       kTypeLibLcid, kSysKind)
                          : ::UnRegisterTypeLib(LIBID_QzAudioMeterLib, kTypeLibMajor, kTypeLibMinor,
                                                kTypeLibLcid, kSysKind);
    // A library that was never registered is not a failure to undo. Wine
    // reports that case as E_INVALIDARG; our arguments are constants, so
    // there it can mean nothing else.
    if (hr == TYPE_E_REGISTRYACCESS || hr == TYPE_E_CANTLOADLIBRARY ||
        hr == HResultFromWin32(ERROR_FILE_NOT_FOUND) || hr == E_INVALIDARG)
        hr = S_OK;
    return hr;
}

// A GUID in registry form, braces included, and its terminator.
constexpr int kGuidTextChars = 39;
constexpr wchar_t kClassKeyPrefix[] = L"Software\\Classes\\CLSID\\";
constexpr wchar_t kServerSubkey[] = L"\\InprocServer32";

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
    WCHAR clsid[kGuidTextChars];
    if (!::StringFromGUID2(CLSID_QzAudioMeter, clsid, ARRAYSIZE(clsid)))
        return false;
    WCHAR path[ARRAYSIZE(kClassKeyPrefix) + ARRAYSIZE(clsid) + ARRAYSIZE(kServerSubkey)] = {};
    ::lstrcpyW(path, kClassKeyPrefix);
    ::lstrcatW(path, clsid);
    ::lstrcatW(path, kServerSubkey);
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
    QZ_RETURN_IF_FAILED(LoadScriptResource(hModule, IDR_QZAUDIOMETER, text));
    QZ_RETURN_IF_FAILED(ParseRegistryScript(text, vars, classKey));
    QZ_RETURN_IF_FAILED(ParseRegistryScript(text, vars, all));
    KeepTopLevelKeys(classKey, L"CLSID");
    // The shared entries go even when the class key's removal failed; the
    // first failure is reported.
    const HRESULT hr = UnregisterScript(classKey, bPerUser);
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
    {
        ThreadLocaleGuard locale;
        QZ_RETURN_IF_FAILED(PrepareScripts(&path, &vars));
        QZ_RETURN_IF_FAILED(RegisterScriptResource(module.Handle(), IDR_QZAUDIOMETERAPP, vars, bPerUser));
        QZ_RETURN_IF_FAILED(RegisterScriptResource(module.Handle(), IDR_QZAUDIOMETER, vars, bPerUser));
        QZ_RETURN_IF_FAILED(RegisterTypeLibrary(path, bPerUser));
    }
    ClassesRootOverride classesRoot(bPerUser);
    return QzRegisterProxy(module.Handle());
}

HRESULT UnregisterServer() noexcept
{
    CQzAudioMeterModule& module = CQzAudioMeterModule::Instance();
    const bool bPerUser = module.PerUser();
    std::wstring path;
    ScriptVariables vars;
    {
        ThreadLocaleGuard locale;
        QZ_RETURN_IF_FAILED(PrepareScripts(&path, &vars));
        bool bShared = false;
        QZ_RETURN_IF_FAILED(UnregisterClassScript(module.Handle(), vars, bPerUser, &bShared));
        QZ_RETURN_IF_FAILED(UnregisterTypeLibrary(bPerUser));
        if (!bShared)
            QZ_RETURN_IF_FAILED(
                UnregisterScriptResource(module.Handle(), IDR_QZAUDIOMETERAPP, vars, bPerUser));
    }
    ClassesRootOverride classesRoot(bPerUser);
    QZ_RETURN_IF_FAILED(QzRegisterProxy(module.Handle()));
    return QzUnregisterProxy(module.Handle());
}

}  // namespace qz
