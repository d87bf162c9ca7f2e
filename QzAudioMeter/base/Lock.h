// A critical section and its scoped lock.
#pragma once

#include <windows.h>

namespace qz {

class CriticalSection {
public:
    CriticalSection() noexcept { m_ok = ::InitializeCriticalSectionAndSpinCount(&m_cs, 0) != FALSE; }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    ~CriticalSection()
    {
        if (m_ok)
            ::DeleteCriticalSection(&m_cs);
    }
    bool IsValid() const noexcept { return m_ok; }
    void Enter() noexcept { ::EnterCriticalSection(&m_cs); }
    void Leave() noexcept { ::LeaveCriticalSection(&m_cs); }

private:
    CRITICAL_SECTION m_cs;
    bool m_ok = false;
};

class AutoLock {
public:
    explicit AutoLock(CriticalSection& cs) noexcept : m_cs(cs) { m_cs.Enter(); }
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;
    ~AutoLock() { m_cs.Leave(); }

private:
    CriticalSection& m_cs;
};

}  // namespace qz
