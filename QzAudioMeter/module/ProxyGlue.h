/* Entry points of the generated proxy/stub that the module calls. */
#pragma once
#include <windows.h>
#ifdef __cplusplus
extern "C" {
#endif
HRESULT QzRegisterProxy(HMODULE hModule);
HRESULT QzUnregisterProxy(HMODULE hModule);
/* From the generated dlldata. */
HRESULT WINAPI PrxDllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
HRESULT WINAPI PrxDllCanUnloadNow(void);
#ifdef __cplusplus
}
#endif
