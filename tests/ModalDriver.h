// Driving the meter's modal menu and dialog from a test: a host window on the
// test thread, and a helper thread that waits for the modal window of the
// test thread, runs a script on it and makes sure it closes. Scripts only
// record what they see; the test thread checks it after the modal call.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qztest {

// Messages a host window saw while a menu or dialog ran.
struct HostLog {
    int initMenuPopup = 0;
    int sentCommands = 0;
};

// A top-level window at a fixed screen place, created on the test thread,
// owner of the menu and the dialog. It stays hidden: without a window
// manager Wine waits about 2 s for a shown window to be withdrawn.
class HostWindow {
public:
    HostWindow(int x = 100, int y = 120, int width = 400, int height = 300)
    {
        static const ATOM atom = Register();
        (void)atom;
        m_hWnd = CreateWindowExW(0, L"QzTestHost", L"QzTestHost", WS_OVERLAPPED | WS_CAPTION, x, y, width,
                                 height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        Log() = HostLog();
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    ~HostWindow()
    {
        if (m_hWnd)
            DestroyWindow(m_hWnd);
    }
    HWND get() const { return m_hWnd; }
    LONG arg() const { return static_cast<LONG>(reinterpret_cast<LONG_PTR>(m_hWnd)); }
    static HostLog& Log()
    {
        static HostLog log;
        return log;
    }

private:
    static ATOM Register()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = WndProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QzTestHost";
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        return RegisterClassW(&wc);
    }
    static LRESULT CALLBACK WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        if (uMsg == WM_INITMENUPOPUP)
            ++Log().initMenuPopup;
        if (uMsg == WM_COMMAND && InSendMessage())
            ++Log().sentCommands;
        return DefWindowProcW(hWnd, uMsg, wParam, lParam);
    }
    HWND m_hWnd = nullptr;
};

// Drains the thread's queue for hWnd and returns every posted WM_COMMAND's
// (wParam, lParam).
inline std::vector<std::pair<WPARAM, LPARAM>> TakeCommands(HWND hWnd)
{
    std::vector<std::pair<WPARAM, LPARAM>> commands;
    MSG msg;
    while (PeekMessageW(&msg, hWnd, WM_COMMAND, WM_COMMAND, PM_REMOVE))
        commands.emplace_back(msg.wParam, msg.lParam);
    return commands;
}

inline std::wstring ClassOf(HWND hWnd)
{
    wchar_t name[64] = {};
    GetClassNameW(hWnd, name, 64);
    return name;
}

inline std::wstring TextOf(HWND hWnd)
{
    wchar_t text[256] = {};
    GetWindowTextW(hWnd, text, 256);
    return text;
}

// Waits on a helper thread for a visible top-level window of class cls (the
// menu "#32768" or the dialog "#32770") that belongs to the thread that made
// the driver, runs the script on it, then waits for it to close. A window
// still open after that is closed by force (Escape for a menu, WM_CLOSE for a
// dialog), so a failing script cannot hang the test.
class ModalDriver {
public:
    using Script = std::function<void(HWND)>;

    ModalDriver(std::wstring cls, Script script)
        : m_cls(std::move(cls)),
          m_tid(GetCurrentThreadId()),
          m_script(std::move(script)),
          m_thread([this] { Run(); })
    {
    }
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;
    ~ModalDriver() { Join(); }

    // Call after the modal call returned: stops waiting for a window that will
    // never come.
    void Join()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool Found() const { return m_found; }
    bool ClosedByForce() const { return m_forced; }

    // The visible top-level window of class cls of thread tid, or null.
    static HWND FindThreadWindow(DWORD tid, const std::wstring& cls)
    {
        Search search = {&cls, nullptr};
        EnumThreadWindows(tid, MatchWindow, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // Polls until pred() holds or the time is up.
    static bool WaitFor(const std::function<bool()>& pred, DWORD timeoutMs = 3000)
    {
        const DWORD start = GetTickCount();
        while (!pred()) {
            if (GetTickCount() - start > timeoutMs)
                return false;
            Sleep(5);
        }
        return true;
    }

private:
    struct Search {
        const std::wstring* cls;
        HWND found;
    };
    static BOOL CALLBACK MatchWindow(HWND hWnd, LPARAM lParam)
    {
        auto* s = reinterpret_cast<Search*>(lParam);
        if (IsWindowVisible(hWnd) && ClassOf(hWnd) == *s->cls) {
            s->found = hWnd;
            return FALSE;
        }
        return TRUE;
    }

    void Run()
    {
        HWND hWnd = nullptr;
        WaitFor(
            [&] {
                hWnd = FindThreadWindow(m_tid, m_cls);
                return hWnd != nullptr || m_stop;
            },
            5000);
        if (!hWnd)
            return;
        m_found = true;
        m_script(hWnd);
        if (WaitFor([&] { return !IsWindow(hWnd) || !IsWindowVisible(hWnd); }))
            return;
        m_forced = true;
        for (int i = 0; i < 20 && IsWindow(hWnd) && IsWindowVisible(hWnd); ++i) {
            if (m_cls == L"#32768")
                PostMessageW(hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
            else
                PostMessageW(hWnd, WM_CLOSE, 0, 0);
            Sleep(100);
        }
    }

    std::wstring m_cls;
    DWORD m_tid;
    Script m_script;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_found{false};
    std::atomic<bool> m_forced{false};
    std::thread m_thread;
};

}  // namespace qztest
