#include "ClassFactory.h"

#include "Module.h"

namespace qz {

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef()
{
    const LONG c = ::InterlockedIncrement(&m_cRef);
    if (c == 2)
        CQzAudioMeterModule::Instance().Lock();
    return static_cast<ULONG>(c);
}

STDMETHODIMP_(ULONG) CClassFactory::Release()
{
    const LONG c = ::InterlockedDecrement(&m_cRef);
    if (c == 1)
        CQzAudioMeterModule::Instance().Unlock();
    else if (c == 0)
        delete this;
    return static_cast<ULONG>(c);
}

STDMETHODIMP CClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter)
        return CLASS_E_NOAGGREGATION;
    return m_pfnCreate(riid, ppv);
}

STDMETHODIMP CClassFactory::LockServer(BOOL fLock)
{
    if (fLock)
        CQzAudioMeterModule::Instance().Lock();
    else
        CQzAudioMeterModule::Instance().Unlock();
    return S_OK;
}

}  // namespace qz
