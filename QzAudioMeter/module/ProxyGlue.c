/* The module's calls into the generated proxy/stub's registration. Kept in C
   because the RPC proxy header only declares its structures for C. */
#include <windows.h>
#include <objbase.h>
#include <rpcproxy.h>

#include "QzAudioMeter_h.h"
#include "ProxyGlue.h"

extern const ProxyFileInfo* aProxyFileList[];

/* Both interfaces of the proxy file, each with IQzAudioMeter's id as its
   ProxyStubClsid32: the one factory (ProxyData.c) serves both. */
HRESULT QzRegisterProxy(HMODULE hModule)
{
    return NdrDllRegisterProxy(hModule, aProxyFileList, &IID_IQzAudioMeter);
}

HRESULT QzUnregisterProxy(HMODULE hModule)
{
    return NdrDllUnregisterProxy(hModule, aProxyFileList, &IID_IQzAudioMeter);
}
