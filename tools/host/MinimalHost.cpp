// The smallest complete host of the audio meter: a window with one meter at
// its bottom centre, created by ProgID (the DLL must be registered), fed a
// made-up stereo signal on the meter's 50 ms timer and painted on every
// tick. A right click opens the meter's menu; its commands come back as
// WM_COMMAND. Everything goes through the generated interface header.
//
//   minimal_host.exe              run until the window is closed
//   minimal_host.exe --ticks N    close after N timer ticks; the exit code is
//                                 0 only if every call succeeded and the
//                                 meter's pixels were painted
#include <windows.h>
#include <objbase.h>
#include <initguid.h>  // defines the ids declared by the header below, once

#include <cmath>
#include <cstdio>
#include <cwchar>

#include "QzAudioMeter_h.h"

namespace {

constexpr UINT kTimerId = 1;
constexpr LONG kMenuBase = 1000;  // the menu posts 1000 (settings) and 1001..1006 (low bound)

IQzAudioMeter* g_meter = nullptr;
long g_ticksLeft = -1;  // -1: run until closed
int g_ticks = 0;
bool g_failed = false;

void Check(HRESULT hr, const char* what)
{
    if (FAILED(hr)) {
        std::printf("%s: 0x%08lx\n", what, static_cast<unsigned long>(hr));
        g_failed = true;
    }
}

// Peak magnitudes (0..32767) of a slowly pulsing tone, the right channel
// lagging the left.
void MadeUpPeaks(int tick, LONG* left, LONG* right)
{
    *left = static_cast<LONG>(32767 * std::fabs(std::sin(tick * 0.15)));
    *right = static_cast<LONG>(32767 * std::fabs(std::sin(tick * 0.15 - 0.8)) * 0.5);
}

// True when the meter's rectangle shows more than one colour: it painted.
bool MeterPainted(HWND hwnd)
{
    LONG l = 0, t = 0, r = 0, b = 0;
    if (FAILED(g_meter->GetWndRect(&l, &t, &r, &b)) || r <= l || b <= t)
        return false;
    HDC hdc = ::GetDC(hwnd);
    const COLORREF first = ::GetPixel(hdc, l, t);
    bool varied = false;
    for (LONG x = l; x < r && !varied; x += 3)
        varied = ::GetPixel(hdc, x, (t + b) / 2) != first;
    ::ReleaseDC(hwnd, hdc);
    return varied;
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
        case WM_SIZE:
            if (LOWORD(lParam) > 0 && HIWORD(lParam) > 0)
                Check(g_meter->SetParentSize(LOWORD(lParam), HIWORD(lParam)), "SetParentSize");
            return 0;
        case WM_TIMER:
            if (wParam == kTimerId) {
                LONG left = 0, right = 0;
                MadeUpPeaks(g_ticks++, &left, &right);
                Check(g_meter->SetLevels(left, right), "SetLevels");
                HDC hdc = ::GetDC(hwnd);
                Check(g_meter->Draw(HandleToLong(hdc)), "Draw");
                ::ReleaseDC(hwnd, hdc);
                if (g_ticksLeft > 0 && --g_ticksLeft == 0) {
                    if (!MeterPainted(hwnd)) {
                        std::printf("the meter's rectangle shows one colour only\n");
                        g_failed = true;
                    }
                    ::DestroyWindow(hwnd);
                }
            }
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC hdc = ::BeginPaint(hwnd, &ps);
            ::FillRect(hdc, &ps.rcPaint, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
            g_meter->Draw(HandleToLong(hdc));
            ::EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_CONTEXTMENU:
            g_meter->PopupMenu(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)), TRUE,
                               kMenuBase);
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == kMenuBase)
                g_meter->ShowSettings();
            else if (LOWORD(wParam) > kMenuBase && LOWORD(wParam) <= kMenuBase + 6)
                g_meter->OnMinLimit(LOWORD(wParam) - kMenuBase - 1);
            ::InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_DESTROY:
            // The timer belongs to this window's thread: stop it here.
            g_meter->StopMeterTimer();
            ::PostQuitMessage(0);
            return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 3 && std::wcscmp(argv[1], L"--ticks") == 0)
        g_ticksLeft = std::wcstol(argv[2], nullptr, 10);

    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 1;
    CLSID clsid;
    HRESULT hr = ::CLSIDFromProgID(L"QzAudioMeter.QzAudioMeter", &clsid);
    if (SUCCEEDED(hr))
        hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IQzAudioMeter,
                                reinterpret_cast<void**>(&g_meter));
    if (FAILED(hr)) {
        std::printf("cannot create the meter (is QzAudioMeter.dll registered?): 0x%08lx\n",
                    static_cast<unsigned long>(hr));
        ::CoUninitialize();
        return 1;
    }

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WndProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"QzMinimalHost";
    ::RegisterClassExW(&wc);
    HWND hwnd = ::CreateWindowExW(0, wc.lpszClassName, L"QzAudioMeter", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 400, 200, nullptr, nullptr, wc.hInstance, nullptr);
    if (!hwnd) {
        std::printf("cannot create the window: %lu\n", ::GetLastError());
        g_meter->Release();
        ::CoUninitialize();
        return 1;
    }

    Check(g_meter->SetParentHwnd(HandleToLong(hwnd)), "SetParentHwnd");
    Check(g_meter->SetSize(300, 50), "SetSize");
    Check(g_meter->SetPlacement(eQzAMeterBottomCenter), "SetPlacement");
    Check(g_meter->SetOffsets(8, 0, 0), "SetOffsets");
    RECT client;
    ::GetClientRect(hwnd, &client);
    Check(g_meter->SetParentSize(client.right, client.bottom), "SetParentSize");
    Check(g_meter->StartMeterTimer(kTimerId, nullptr), "StartMeterTimer");
    ::ShowWindow(hwnd, SW_SHOW);

    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    g_meter->Release();
    ::CoUninitialize();
    if (g_ticksLeft >= 0)
        std::printf("%d ticks%s\n", g_ticks, g_failed ? ", some call failed" : ", every call succeeded");
    return g_failed ? 1 : 0;
}
