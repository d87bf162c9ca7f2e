// A critical section and its scoped lock. The lock is used as a plain,
// non-recursive one: no code path enters it twice. With QZ_LOCK_CHECKS
// defined it records its owner, so that re-entry and a helper run without
// the lock stop the process at once instead of passing unnoticed.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdlib>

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
    void Enter() noexcept
    {
#ifdef QZ_LOCK_CHECKS
        Check(m_owner.load(std::memory_order_relaxed) != ::GetCurrentThreadId(), "lock entered twice");
        ::EnterCriticalSection(&m_cs);
        m_owner.store(::GetCurrentThreadId(), std::memory_order_relaxed);
#else
        ::EnterCriticalSection(&m_cs);
#endif
    }
    void Leave() noexcept
    {
#ifdef QZ_LOCK_CHECKS
        m_owner.store(0, std::memory_order_relaxed);
#endif
        ::LeaveCriticalSection(&m_cs);
    }
    // Helpers that rely on their caller's lock call this first.
    void AssertHeld() const noexcept
    {
#ifdef QZ_LOCK_CHECKS
        Check(m_owner.load(std::memory_order_relaxed) == ::GetCurrentThreadId(), "lock not held");
#endif
    }

private:
#ifdef QZ_LOCK_CHECKS
    static void Check(bool bOk, const char* pszWhat) noexcept
    {
        if (!bOk) {
            ::OutputDebugStringA(pszWhat);
            std::abort();
        }
    }
    // The thread inside, 0 when none; read only by the owner checks.
    std::atomic<DWORD> m_owner{0};
#endif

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
