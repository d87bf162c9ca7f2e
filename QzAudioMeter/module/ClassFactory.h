// The class object of the meter class. One per process, cached by the module.
// Outside references lock the module: the lock is taken when the count rises
// from 1 to 2 and given back when it falls to 1, so the cache's own reference
// holds none.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace qz {

using CreateInstanceFn = HRESULT (*)(REFIID riid, void** ppv);

class CClassFactory final : public IClassFactory {
public:
    explicit CClassFactory(CreateInstanceFn pfnCreate) noexcept : m_pfnCreate(pfnCreate) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override;
    STDMETHODIMP LockServer(BOOL fLock) override;

private:
    ~CClassFactory() = default;

    volatile LONG m_cRef = 1;
    CreateInstanceFn m_pfnCreate;
};

}  // namespace qz
