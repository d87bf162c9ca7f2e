// The IUnknown of a COM object that implements one interface (and through it
// IUnknown), without aggregation: an interlocked reference count and
// QueryInterface from the class's table of interfaces.
//
//   class CThing final : public ComObject<CThing, IThing, ModuleLock> {
//       static constexpr QITableEntry<CThing> kInterfaceTable[] = {
//           {&IID_IThing, &AsInterface<IThing, CThing>}};
//   };
//
// IUnknown is answered with the table's first entry, so every query for it
// yields the same pointer. TLifetimeLock (a module lock, say) is a member
// of this base and so is destroyed after every member of the class: it is
// held for as long as anything of the object exists.
//
// The class may provide, to change what happens:
//   HRESULT QueryOther(REFIID, void**) noexcept   ids not in the table
//   void OnAddRef(LONG nNewCount) noexcept         after every AddRef
//   void OnRelease(LONG nNewCount) noexcept        after every Release
//   void FinalRelease() noexcept                   at count 0, before delete
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <climits>

#include "NoThrowHeap.h"

namespace qz {

template <typename T>
struct QITableEntry {
    const IID* piid;
    IUnknown* (*pfnGet)(T* pThis) noexcept;
};

// The object's pointer to one of its interfaces.
template <typename TInterface, typename T>
IUnknown* AsInterface(T* pThis) noexcept
{
    return static_cast<TInterface*>(pThis);
}

struct NoLifetimeLock {};

template <typename TDerived, typename TInterface, typename TLifetimeLock = NoLifetimeLock>
class ComObject : public TInterface, public NoThrowHeap {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        TDerived* pThis = static_cast<TDerived*>(this);
        const auto& table = TDerived::kInterfaceTable;
        IUnknown* p = nullptr;
        if (riid == IID_IUnknown) {
            p = table[0].pfnGet(pThis);
        } else {
            for (const auto& entry : table) {
                if (riid == *entry.piid) {
                    p = entry.pfnGet(pThis);
                    break;
                }
            }
        }
        if (!p) {
            *ppv = nullptr;
            return pThis->QueryOther(riid, ppv);
        }
        p->AddRef();
        *ppv = p;
        return S_OK;
    }

    STDMETHODIMP_(ULONG) AddRef() override
    {
        const LONG c = ::InterlockedIncrement(&m_cRef);
        static_cast<TDerived*>(this)->OnAddRef(c);
        return static_cast<ULONG>(c);
    }

    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG c = ::InterlockedDecrement(&m_cRef);
        TDerived* pThis = static_cast<TDerived*>(this);
        pThis->OnRelease(c);
        if (c == 0) {
            // Parked far below zero: references taken and dropped during
            // destruction cannot start a second one.
            m_cRef = -(LONG_MAX / 2);
            pThis->FinalRelease();
            delete pThis;
        }
        return static_cast<ULONG>(c);
    }

protected:
    ComObject() noexcept = default;
    ~ComObject() = default;  // deleted as TDerived only
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryOther(REFIID, void** ppv) noexcept
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    void OnAddRef(LONG) noexcept {}
    void OnRelease(LONG) noexcept {}
    void FinalRelease() noexcept {}

    LONG RefCount() const noexcept { return m_cRef; }
    void SetRefCount(LONG c) noexcept { m_cRef = c; }

private:
    TLifetimeLock m_lifetimeLock;
    volatile LONG m_cRef = 0;
};

}  // namespace qz
