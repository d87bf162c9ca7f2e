#include "Module.h"

#include <new>

#include "ClassFactory.h"

namespace qz {

// Made by the C runtime's start-up of the DLL, before DllMain: no
// first-use guard, whose runtime lock could fail by throwing.
CQzAudioMeterModule CQzAudioMeterModule::s_instance;

CQzAudioMeterModule& CQzAudioMeterModule::Instance() noexcept
{
    return s_instance;
}

HRESULT CQzAudioMeterModule::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) noexcept
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (rclsid != *kModuleClass.pclsid)
        return CLASS_E_CLASSNOTAVAILABLE;

    // Double-checked: later lookups take no lock.
    if (!m_pClassObject) {
        AutoLock lock(m_csCreate);
        if (!m_pClassObject) {
            auto* pFactory = new (std::nothrow) CClassFactory(kModuleClass.pfnCreate);
            if (!pFactory)
                return E_OUTOFMEMORY;
            ::InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&m_pClassObject),
                                         static_cast<IUnknown*>(pFactory));
        }
    }
    const HRESULT hr = m_pClassObject->QueryInterface(riid, ppv);
    if (SUCCEEDED(hr) && !*ppv)
        return CLASS_E_CLASSNOTAVAILABLE;
    return hr;
}

void CQzAudioMeterModule::Term() noexcept
{
    IUnknown* p = static_cast<IUnknown*>(
        ::InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&m_pClassObject), nullptr));
    if (p)
        p->Release();
}

}  // namespace qz
