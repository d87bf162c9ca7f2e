// The DLL's entry point and its five exports.
#include <windows.h>

#include <cstdlib>

#include "Module.h"
#include "ProxyGlue.h"
#include "Registration.h"

using qz::CQzAudioMeterModule;

#if defined(__GNUC__)
// Fills the vtable slots of abstract bases (clang emits ComObject's). A
// call through one is a bug: end the process at once. The runtime's own
// version goes through std::terminate, which is built with exceptions and
// would bring the throw machinery into the image.
extern "C" void __cxa_pure_virtual()
{
    std::abort();
}
#endif

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID /*lpReserved*/)
{
    CQzAudioMeterModule& module = CQzAudioMeterModule::Instance();
    if (dwReason == DLL_PROCESS_ATTACH) {
        module.SetHandle(hInstance);
        if (!module.IsValid())
            return FALSE;
        ::DisableThreadLibraryCalls(hInstance);
    } else if (dwReason == DLL_PROCESS_DETACH) {
        module.Term();
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    // Checked before the proxy/stub sees it: the NDR lookup writes through
    // the pointer and would crash the host on a null one.
    if (!ppv)
        return E_POINTER;
    if (PrxDllGetClassObject(rclsid, riid, ppv) == S_OK)
        return S_OK;
    return CQzAudioMeterModule::Instance().GetClassObject(rclsid, riid, ppv);
}

STDAPI DllCanUnloadNow()
{
    const HRESULT hr = PrxDllCanUnloadNow();
    if (hr != S_OK)
        return hr;
    return CQzAudioMeterModule::Instance().LockCount() == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer()
{
    return qz::RegisterServer();
}

STDAPI DllUnregisterServer()
{
    return qz::UnregisterServer();
}

STDAPI DllInstall(BOOL bInstall, LPCWSTR pszCmdLine)
{
    // Exactly "user", in any case, switches to per-user registration for the
    // rest of the process's life.
    if (pszCmdLine && ::_wcsnicmp(pszCmdLine, L"user", 5) == 0)
        CQzAudioMeterModule::Instance().SetPerUser();
    // A failed registration has already undone itself from its own record;
    // unregistering on top would also remove an earlier registration.
    return bInstall ? qz::RegisterServer() : qz::UnregisterServer();
}
