#include "ClassFactory.h"

#include "Module.h"

namespace qz {

void CClassFactory::OnAddRef(LONG nNewCount) noexcept
{
    if (nNewCount == 2)
        CQzAudioMeterModule::Instance().Lock();
}

void CClassFactory::OnRelease(LONG nNewCount) noexcept
{
    if (nNewCount == 1)
        CQzAudioMeterModule::Instance().Unlock();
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
