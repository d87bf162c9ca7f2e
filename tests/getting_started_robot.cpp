// Linked into the host of docs/GettingStarted.md for its test only, so that
// the page's code stays exactly as a reader copies it. A thread started with
// the program waits for the host's window to show the meter, then sends what
// the system sends for the keyboard's menu key (WM_CONTEXTMENU at (-1, -1))
// and checks that the meter's menu opens on the meter, not in the screen's
// corner; then it closes the menu with Escape. It writes one line, "ok ..."
// or "FAILED ...", to the file that QZ_ROBOT_LOG names; the host's own exit
// code stays its own.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

constexpr DWORD kWindowTimeoutMs = 20000;  // a loaded build machine starts Wine slowly
constexpr DWORD kMenuTimeoutMs = 5000;
constexpr DWORD kPollMs = 20;
constexpr int kMinMeterPixels = 1000;  // the host's meter is 300 x 50

struct Search {
    const wchar_t* cls;  // the class wanted, or null for any but a menu's
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND hwnd, LPARAM lParam)
{
    auto* search = reinterpret_cast<Search*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != GetCurrentProcessId() || !IsWindowVisible(hwnd))
        return TRUE;
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    const bool isMenu = std::wcscmp(cls, L"#32768") == 0;
    if (search->cls ? std::wcscmp(cls, search->cls) == 0 : !isMenu) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// A visible top-level window of this process: of class cls, or the host's.
HWND FindWindowOfProcess(const wchar_t* cls)
{
    Search search = {cls, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The bounding box, in client coordinates, of the client pixels that differ
// from the host's background (its colour at the client's top left corner,
// where the host's meter never stands): the meter as painted. Empty when
// fewer than kMinMeterPixels differ.
RECT PaintedMeter(HWND hwnd)
{
    RECT box = {0, 0, 0, 0};
    RECT client;
    if (!GetClientRect(hwnd, &client) || client.right < 1 || client.bottom < 1)
        return box;
    const int width = client.right;
    const int height = client.bottom;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;  // top-down: row y is at y * width
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC mem = CreateCompatibleDC(nullptr);
    HDC window = GetDC(hwnd);
    if (bitmap && mem && window) {
        HGDIOBJ previous = SelectObject(mem, bitmap);
        BitBlt(mem, 0, 0, width, height, window, 0, 0, SRCCOPY);
        GdiFlush();
        const auto* px = static_cast<const DWORD*>(bits);
        const DWORD background = px[0];
        int count = 0;
        RECT found = {width, height, 0, 0};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (px[y * width + x] != background) {
                    ++count;
                    found.left = x < found.left ? x : found.left;
                    found.top = y < found.top ? y : found.top;
                    found.right = x + 1 > found.right ? x + 1 : found.right;
                    found.bottom = y + 1 > found.bottom ? y + 1 : found.bottom;
                }
        if (count >= kMinMeterPixels)
            box = found;
        SelectObject(mem, previous);
    }
    if (window)
        ReleaseDC(hwnd, window);
    if (mem)
        DeleteDC(mem);
    if (bitmap)
        DeleteObject(bitmap);
    return box;
}

template <typename Pred>
bool WaitFor(Pred pred, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (!pred()) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(kPollMs);
    }
    return true;
}

std::string Drive()
{
    HWND host = nullptr;
    RECT meter = {0, 0, 0, 0};
    if (!WaitFor(
            [&] {
                host = FindWindowOfProcess(nullptr);
                if (host)
                    meter = PaintedMeter(host);
                return !IsRectEmpty(&meter);
            },
            kWindowTimeoutMs))
        return host ? "FAILED: the host's window shows no meter" : "FAILED: the host shows no window";

    POINT topLeft = {meter.left, meter.top};
    POINT bottomRight = {meter.right, meter.bottom};
    ClientToScreen(host, &topLeft);
    ClientToScreen(host, &bottomRight);
    const RECT onScreen = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};

    // What DefWindowProc sends for Shift+F10 and the menu key.
    PostMessageW(host, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(host), MAKELPARAM(-1, -1));
    HWND menu = nullptr;
    if (!WaitFor([&] { return (menu = FindWindowOfProcess(L"#32768")) != nullptr; }, kMenuTimeoutMs))
        return "FAILED: WM_CONTEXTMENU (-1, -1) opened no menu";
    RECT menuRect;
    GetWindowRect(menu, &menuRect);
    const POINT corner = {menuRect.left, menuRect.top};
    const bool onMeter = PtInRect(&onScreen, corner) != FALSE;

    for (int i = 0; i < 20 && IsWindow(menu) && IsWindowVisible(menu); ++i) {
        PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        Sleep(100);
    }
    const bool closed = !IsWindow(menu) || !IsWindowVisible(menu);

    char line[256];
    std::snprintf(line, sizeof line,
                  "%s: the keyboard's menu at (%ld, %ld), the meter painted at (%ld, %ld)-(%ld, %ld)%s",
                  onMeter && closed ? "ok" : "FAILED", corner.x, corner.y, onScreen.left, onScreen.top,
                  onScreen.right, onScreen.bottom, closed ? "" : ", and Escape did not close the menu");
    return line;
}

DWORD WINAPI RobotThread(void*)
{
    const std::string result = Drive();
    if (const char* path = std::getenv("QZ_ROBOT_LOG")) {
        if (FILE* log = std::fopen(path, "w")) {
            std::fprintf(log, "%s\n", result.c_str());
            std::fclose(log);
        }
    }
    return 0;
}

// Started before wWinMain, from the program's static initialisation.
const bool g_started = [] {
    HANDLE thread = CreateThread(nullptr, 0, RobotThread, nullptr, 0, nullptr);
    if (thread)
        CloseHandle(thread);
    return thread != nullptr;
}();

}  // namespace
