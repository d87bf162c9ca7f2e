/*
 * Runs a window that hosts the demo meters and plays recorded peak levels into them in a loop.
 * RunInteractive builds a HostWindow, whose Run creates the window and pumps messages; the meters
 * are created while WM_CREATE is handled, fed and drawn on each meter timer tick, and saved and
 * released on WM_DESTROY. An optional exit timer takes a snapshot of the window and closes it, but
 * waits while a meter's own menu or dialog is open. Menu commands carry the meter index in their
 * number, which OnCommand takes apart again.
 */
#include "Interactive.h"

#include <exception>

#include "Win32Handles.h"

namespace demo {
namespace {

constexpr wchar_t kClassName[] = L"QzAudioMeterDemoHost";
constexpr wchar_t kTitle[] = L"QzAudioMeter demo - right-click a meter for its settings";
// The settings of meter i live under Software\Orvanta\QzDemo\Meter<i+1>.
constexpr wchar_t kRegPath[] = L"QzDemo\\Meter";
constexpr wchar_t kSettingsRoot[] = L"Software\\Orvanta\\";
// Both timers arrive as WM_TIMER at the same window, so OnTimer can tell them apart only by these
// differing ids.
constexpr UINT_PTR kMeterTimerId = 1;
constexpr UINT_PTR kExitTimerId = 2;
// Menu commands of meter i: kMenuBase + i * kMenuStride + (0 settings, 1..6 low bounds).
constexpr LONG kMenuBase = 1000;
// Must stay above the highest item number, 6, or the commands of neighbouring meters would
// overlap. Meter 1 uses 1010 to 1016.
constexpr LONG kMenuStride = 10;
constexpr int kMinWidth = 480;
constexpr int kMinHeight = 440;

// The meter interface takes handles as LONG. Window and DC handles have only 32 significant bits
// even in a 64-bit process, so the narrowing keeps the value.
LONG HandleArg(const void* h)
{
    return static_cast<LONG>(reinterpret_cast<LONG_PTR>(h));
}

// Opens the key without creating it, so asking leaves no trace and a first run can still be told
// from a later one.
bool SettingsSaved(const std::wstring& path)
{
    HKEY raw = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, (kSettingsRoot + path).c_str(), 0, KEY_READ, &raw) !=
        ERROR_SUCCESS)
        return false;
    const win32::UniqueKey key(raw);
    return true;
}

class HostWindow {
public:
    // The factory and the recordings are kept by reference and must outlive the window; the
    // options are copied.
    HostWindow(const MeterFactory& factory,
               const std::vector<Recording>& recordings,
               const InteractiveOptions& options)
        : m_factory(factory), m_recordings(recordings), m_options(options), m_timeline(Timeline(recordings))
    {
    }

    // Returns 1 with error set when the window cannot be made, otherwise 0 after the message loop
    // has ended.
    int Run(std::wstring& error)
    {
        const HINSTANCE instance = ::GetModuleHandleW(nullptr);
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = s_WndProc;
        wc.hInstance = instance;
        wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = kClassName;
        // A class left registered by an earlier run in this process is reused rather than treated
        // as an error.
        if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            error = L"cannot register the window class";
            return 1;
        }
        // Passes this as the creation parameter for s_WndProc. WM_CREATE is handled inside this
        // call, so the meters already exist when it returns.
        const HWND hwnd = ::CreateWindowExW(0, kClassName, kTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                            CW_USEDEFAULT, 720, 480, nullptr, nullptr, instance, this);
        if (!hwnd) {
            // OnCreate may have stored a more exact reason in m_error; the general text is for a
            // failure outside it.
            error = m_error.empty() ? L"cannot create the window" : m_error;
            return 1;
        }
        ::ShowWindow(hwnd, SW_SHOWNORMAL);
        ::UpdateWindow(hwnd);
        MSG msg;
        // GetMessageW returns 0 for WM_QUIT and -1 for an error; comparing with > 0 ends the loop
        // on both.
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        return 0;
    }

    // S_FALSE while no snapshot was taken.
    HRESULT SnapshotResult() const { return m_snapshotResult; }

private:
    static LRESULT CALLBACK s_WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        // Ties the window to its object. m_hwnd is set here because the handlers use it before
        // CreateWindowExW has returned the handle to Run.
        if (msg == WM_NCCREATE) {
            auto* self = static_cast<HostWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            self->m_hwnd = hwnd;
            ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        auto* self = reinterpret_cast<HostWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // Some messages, WM_GETMINMAXINFO among them, arrive before WM_NCCREATE, when no object is
        // attached yet.
        if (!self)
            return ::DefWindowProcW(hwnd, msg, wParam, lParam);
        // An exception must not travel through the system code that called this procedure, so it
        // is turned into a request to quit.
        try {
            return self->WndProc(msg, wParam, lParam);
        } catch (const std::exception&) {
            ::PostQuitMessage(1);
            return 0;
        }
    }

    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam)
    {
        switch (msg) {
            case WM_CREATE:
                // Returning -1 makes the system destroy the window and CreateWindowExW return
                // null, which is how Run learns of a failed OnCreate.
                return OnCreate() ? 0 : -1;
            case WM_SIZE:
                OnSize(LOWORD(lParam), HIWORD(lParam));
                return 0;
            case WM_GETMINMAXINFO:
                reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{kMinWidth, kMinHeight};
                return 0;
            case WM_TIMER:
                OnTimer(wParam);
                return 0;
            case WM_PAINT:
                OnPaint();
                return 0;
            case WM_CONTEXTMENU:
                OnContextMenu(lParam);
                return 0;
            case WM_COMMAND:
                // Commands outside the meters' number range go on to the default procedure.
                if (OnCommand(static_cast<LONG>(wParam)))
                    return 0;
                break;
            case WM_DESTROY:
                OnDestroy();
                return 0;
        }
        return ::DefWindowProcW(m_hwnd, msg, wParam, lParam);
    }

    // The host's calling order: parent window, locale, registry path and the
    // saved settings, geometry, parent size, then the timer.
    bool OnCreate()
    {
        const std::vector<MeterPlan>& plans = DemoMeters();
        RECT client = {};
        ::GetClientRect(m_hwnd, &client);
        for (size_t i = 0; i < plans.size(); ++i) {
            ComPtr<IQzAudioMeter> meter;
            HRESULT hr = m_factory(&meter);
            if (FAILED(hr) || !meter) {
                m_error = L"cannot create a meter";
                return false;
            }
            meter->SetParentHwnd(HandleArg(m_hwnd));
            meter->SetLocale(m_options.locale);
            // Counts from 1 in the registry: the meter at index 0 uses QzDemo\Meter1.
            const std::wstring path = kRegPath + std::to_wstring(i + 1);
            // The caller owns a BSTR passed as an input argument, so it is freed right after the
            // call.
            BSTR regPath = ::SysAllocString(path.c_str());
            meter->SetRegPath(regPath);
            ::SysFreeString(regPath);
            hr = ConfigureMeter(meter.Get(), plans[i], Placing::Anchored);
            if (FAILED(hr)) {
                m_error = L"a meter refused its configuration";
                return false;
            }
            meter->SetChangePlacement(1);
            meter->SetChangeVertical(1);
            // Saved orientation, placement and limits win over the layout
            // above; a first run keeps the layout.
            if (SettingsSaved(path))
                meter->LoadSettings();
            // An empty client area is not passed on, the same rule OnSize follows.
            if (client.right > 0 && client.bottom > 0)
                meter->SetParentSize(client.right, client.bottom);
            LONG timer = 0;
            // Every meter gets the same timer id, and OnTimer answers one tick of it by serving
            // all meters, so the playback position moves once per tick and not once per meter.
            meter->StartMeterTimer(static_cast<LONG>(kMeterTimerId), &timer);
            // Stored only when fully configured; on an earlier return the local reference releases
            // the meter.
            m_meters.push_back(std::move(meter));
        }
        // An exitAfterMs of 0 sets no timer, and the window stays until the user closes it.
        if (m_options.exitAfterMs)
            ::SetTimer(m_hwnd, kExitTimerId, m_options.exitAfterMs, nullptr);
        return true;
    }

    void OnSize(int width, int height)
    {
        // Minimising reports a size of 0 by 0. Skipping it keeps the meters' last layout for when
        // the window is restored.
        if (width < 1 || height < 1)
            return;
        for (const auto& meter : m_meters)
            meter->SetParentSize(width, height);
        ::InvalidateRect(m_hwnd, nullptr, TRUE);
    }

    // One tick: the next block's peaks, then one paint per meter.
    void OnTimer(WPARAM id)
    {
        // While a modal call is open the timer is left running, so the next tick tries again. The
        // snapshot is taken before WM_CLOSE is posted, while the window and its meters still
        // exist.
        if (id == kExitTimerId) {
            // A menu or dialog of a meter is open: close once it has returned.
            if (m_modalDepth > 0)
                return;
            ::KillTimer(m_hwnd, kExitTimerId);
            if (!m_options.snapshotPath.empty())
                Snapshot(m_options.snapshotPath);
            ::PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
            return;
        }
        // The check for an empty timeline also protects the index and the modulo that follow.
        if (id != kMeterTimerId || m_timeline.empty())
            return;
        const BlockRef at = m_timeline[m_position];
        // Wraps to the start, so the recordings repeat: with three blocks the positions run 0, 1,
        // 2, 0.
        m_position = (m_position + 1) % m_timeline.size();
        const Recording& rec = m_recordings[at.recording];
        const BlockPeak& peak = rec.peaks.blocks[at.block];
        // All meters receive the block before any is drawn, so one tick shows the same moment in
        // each of them.
        for (const auto& meter : m_meters)
            FeedLevels(meter.Get(), peak, rec.peaks.isFloat);
        const win32::WindowDC hdc = win32::WindowDCOf(m_hwnd);
        if (!hdc)
            return;
        for (const auto& meter : m_meters)
            meter->Draw(HandleArg(hdc.get()));
    }

    void OnPaint()
    {
        // BeginPaint also marks the window as painted; without it the system would keep sending
        // WM_PAINT.
        PAINTSTRUCT ps;
        const HDC hdc = ::BeginPaint(m_hwnd, &ps);
        if (!hdc)
            return;
        for (const auto& meter : m_meters)
            meter->Draw(HandleArg(hdc));
        ::EndPaint(m_hwnd, &ps);
    }

    // What the window shows, read back from its DC into a PNG.
    void Snapshot(const std::wstring& path)
    {
        RECT client = {};
        ::GetClientRect(m_hwnd, &client);
        if (client.right < 1 || client.bottom < 1)
            return;
        BITMAPINFO bmi = {};
        bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
        bmi.bmiHeader.biWidth = client.right;
        // A negative height asks for a top-down bitmap, which is why WritePng is called with
        // bottomUp false. At 32 bits per pixel rows have no padding, so the stride is width * 4.
        bmi.bmiHeader.biHeight = -client.bottom;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        bmi.bmiHeader.biCompression = BI_RGB;
        const win32::UniqueDC memDC(::CreateCompatibleDC(nullptr));
        void* bits = nullptr;
        const win32::UniqueBitmap bitmap(
            ::CreateDIBSection(memDC.get(), &bmi, DIB_RGB_COLORS, &bits, nullptr, 0));
        if (!bitmap)
            return;
        {
            // This block ends the lifetime of the selection and the window DC before the pixels
            // are read.
            const win32::Selection select = win32::SelectInto(memDC.get(), bitmap.get());
            const win32::WindowDC hdc = win32::WindowDCOf(m_hwnd);
            if (!hdc)
                return;
            ::BitBlt(memDC.get(), 0, 0, client.right, client.bottom, hdc.get(), 0, 0, SRCCOPY);
        }
        ::GdiFlush();
        // GDI may batch drawing calls; the flush above makes sure the copy has reached bits before
        // they are read directly.
        const HRESULT hr = WritePng(path, client.right, client.bottom, static_cast<const BYTE*>(bits),
                                    client.right * 4, false);
        // Set only here, so an early return above leaves S_FALSE and RunInteractive reports the
        // snapshot as missing.
        m_snapshotResult = hr;
    }

    // A meter's modal menu or dialog runs its own message loop inside the
    // call, where this window's messages still arrive: the meter is held for
    // the call, and the window does not close itself meanwhile.
    class ModalCall {
    public:
        // Takes its own reference, because the window can be destroyed during the nested loop and
        // OnDestroy then empties m_meters. Without it the meter could vanish while its call is
        // still running.
        ModalCall(HostWindow& host, size_t index) : m_host(host), m_meter(host.m_meters[index].Get())
        {
            m_meter->AddRef();
            // A count rather than a flag, so that nested modal calls would not clear each other's
            // mark.
            ++m_host.m_modalDepth;
        }
        ModalCall(const ModalCall&) = delete;
        ModalCall& operator=(const ModalCall&) = delete;
        // Runs on an exception as well, so the exit timer cannot stay blocked by a call that has
        // ended.
        ~ModalCall()
        {
            --m_host.m_modalDepth;
            m_meter->Release();
        }
        IQzAudioMeter* Meter() const { return m_meter; }

    private:
        HostWindow& m_host;
        IQzAudioMeter* m_meter;
    };

    // Takes a point in client coordinates and returns the first meter containing it, or -1.
    // PtInRect leaves out the right and bottom edges.
    int MeterAt(POINT client) const
    {
        for (size_t i = 0; i < m_meters.size(); ++i) {
            LONG l = 0, t = 0, r = 0, b = 0;
            m_meters[i]->GetWndRect(&l, &t, &r, &b);
            const RECT rc = {l, t, r, b};
            if (::PtInRect(&rc, client))
                return static_cast<int>(i);
        }
        return -1;
    }

    void OnContextMenu(LPARAM lParam)
    {
        // The casts to short keep the sign: on a monitor left of the primary one a low word of
        // 65436 means x = -100.
        POINT screen = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        int index = 0;
        // Windows sends -1, -1 when the menu is asked for by keyboard, and then index stays 0.
        if (screen.x == -1 && screen.y == -1) {
            // From the keyboard: the first meter's corner.
            LONG l = 0, t = 0, r = 0, b = 0;
            m_meters.front()->GetWndRect(&l, &t, &r, &b);
            screen = POINT{l, t};
            ::ClientToScreen(m_hwnd, &screen);
        } else {
            POINT client = screen;
            ::ScreenToClient(m_hwnd, &client);
            index = MeterAt(client);
            if (index < 0)
                return;
        }
        ModalCall modal(*this, static_cast<size_t>(index));
        // Gives the menu its first command number, 1010 for meter 1 for example, so that OnCommand
        // can find the meter again.
        modal.Meter()->PopupMenu(screen.x, screen.y, 1, kMenuBase + index * kMenuStride);
    }

    // The posted menu command: the settings dialog or a low bound.
    bool OnCommand(LONG command)
    {
        // Command 1013 gives offset 13, so index 1 and item 3, which becomes OnMinLimit(2).
        // Negative offsets are refused before the conversion to an unsigned index.
        const LONG offset = command - kMenuBase;
        if (offset < 0)
            return false;
        const size_t index = static_cast<size_t>(offset / kMenuStride);
        const LONG item = offset % kMenuStride;
        // Numbers 7 to 9 of each group of ten belong to no item, and an index past the last meter
        // is not ours either.
        if (index >= m_meters.size() || item > 6)
            return false;
        if (item == 0) {
            ModalCall modal(*this, index);
            modal.Meter()->ShowSettings();
        } else {
            m_meters[index]->OnMinLimit(item - 1);
        }
        ::InvalidateRect(m_hwnd, nullptr, TRUE);
        return true;
    }

    // Timers are stopped and settings saved while the meters are still held. Releasing them here
    // lets them go while the parent window still exists; the quit message then ends the loop in
    // Run.
    void OnDestroy()
    {
        for (const auto& meter : m_meters) {
            meter->StopMeterTimer();
            meter->SaveSettings();
        }
        m_meters.clear();
        ::PostQuitMessage(0);
    }

    const MeterFactory& m_factory;
    const std::vector<Recording>& m_recordings;
    InteractiveOptions m_options;
    std::vector<BlockRef> m_timeline;
    // Index of the next block to play; it stays below the timeline's size.
    size_t m_position = 0;
    HWND m_hwnd = nullptr;
    std::vector<ComPtr<IQzAudioMeter>> m_meters;
    // Filled by OnCreate and read by Run, since a window message cannot return a text.
    std::wstring m_error;
    HRESULT m_snapshotResult = S_FALSE;
    // Number of ModalCall objects alive; the exit timer waits until it is 0.
    int m_modalDepth = 0;
};

}  // namespace

int RunInteractive(const MeterFactory& factory,
                   const std::vector<Recording>& recordings,
                   const InteractiveOptions& options,
                   std::wstring& error)
{
    try {
        HostWindow window(factory, recordings, options);
        const int code = window.Run(error);
        // Only the exit timer takes a snapshot, so a window closed by hand before that, or a
        // snapshot path without an exit time, also ends here with an error.
        if (code == 0 && !options.snapshotPath.empty()) {
            if (window.SnapshotResult() != S_OK) {
                error = L"cannot write the snapshot " + options.snapshotPath;
                return 1;
            }
        }
        return code;
    } catch (const std::exception&) {
        error = L"out of memory";
        return 1;
    }
}

}  // namespace demo
