/* A host of the audio meter in C. It registers the DLL it is given, creates a
 * meter by its ProgID, paints two frames into a DIB section with Draw, checks
 * their pixels and unregisters the DLL again.
 *
 *   meter_host_c.exe PATH\QzAudioMeter.dll   register that DLL, run, unregister
 *   meter_host_c.exe                         use the DLL registered already
 *
 * DllRegisterServer registers per machine (an administrator's right on
 * Windows); an installer would register the DLL once instead. The exit code
 * is 0 when every call succeeded and every pixel checked is as expected.
 *
 * In C the interface is a struct of function pointers; COBJMACROS gives the
 * IQzAudioMeter_Method(p, ...) macros. QzAudioMeter_i.c, compiled with this
 * file, defines the GUIDs that the header declares.
 */
#define COBJMACROS
#include <windows.h>
#include <objbase.h>
#include <stdio.h>

#include "QzAudioMeter_h.h"

/* The host's bitmap and the meter's place in it. */
enum { kBitmapWidth = 240, kBitmapHeight = 80 };
enum { kMeterLeft = 20, kMeterTop = 15, kMeterLength = 200, kMeterThickness = 50 };
/* Every pixel of the bitmap starts in this colour: what the meter does not
 * paint keeps it. */
#define SENTINEL RGB(0xAB, 0xCD, 0xEF)

static int g_failures = 0;

static void CheckHr(HRESULT hr, const char* what)
{
    if (FAILED(hr)) {
        printf("%s failed: 0x%08lx\n", what, (unsigned long)hr);
        ++g_failures;
    }
}

typedef HRESULT(STDAPICALLTYPE* DllEntry)(void);

/* Calls DllRegisterServer or DllUnregisterServer of the loaded DLL. */
static HRESULT CallDllEntry(HMODULE dll, const char* name)
{
    DllEntry entry = (DllEntry)(void (*)(void))GetProcAddress(dll, name);
    if (!entry)
        return HRESULT_FROM_WIN32(GetLastError());
    return entry();
}

/* A 32-bit top-down DIB section selected into a memory DC, filled with the
 * sentinel. */
typedef struct {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ previous;
    DWORD* bits;
} HostBitmap;

static BOOL CreateHostBitmap(HostBitmap* bmp)
{
    BITMAPINFO bmi;
    void* bits = NULL;
    int i;
    ZeroMemory(&bmi, sizeof bmi);
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = kBitmapWidth;
    bmi.bmiHeader.biHeight = -kBitmapHeight; /* top-down: row 0 is the top */
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;

    ZeroMemory(bmp, sizeof *bmp);
    bmp->bitmap = CreateDIBSection(NULL, &bmi, DIB_RGB_COLORS, &bits, NULL, 0);
    if (!bmp->bitmap)
        return FALSE;
    bmp->dc = CreateCompatibleDC(NULL);
    if (!bmp->dc) {
        DeleteObject(bmp->bitmap);
        return FALSE;
    }
    bmp->previous = SelectObject(bmp->dc, bmp->bitmap);
    bmp->bits = (DWORD*)bits;
    /* DIB pixels are 0x00RRGGBB; a COLORREF is 0x00BBGGRR. */
    for (i = 0; i < kBitmapWidth * kBitmapHeight; ++i)
        bmp->bits[i] = (GetRValue(SENTINEL) << 16) | (GetGValue(SENTINEL) << 8) | GetBValue(SENTINEL);
    return TRUE;
}

static void DestroyHostBitmap(HostBitmap* bmp)
{
    SelectObject(bmp->dc, bmp->previous);
    DeleteDC(bmp->dc);
    DeleteObject(bmp->bitmap);
}

static COLORREF PixelAt(const HostBitmap* bmp, int x, int y)
{
    const DWORD v = bmp->bits[y * kBitmapWidth + x];
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

typedef struct {
    const char* what;
    int x, y;
    COLORREF expected;
} PixelCheck;

static void CheckPixels(const HostBitmap* bmp, const char* frame, const PixelCheck* checks, int count)
{
    int i;
    GdiFlush(); /* GDI may batch: finish painting before reading the bits */
    for (i = 0; i < count; ++i) {
        const COLORREF actual = PixelAt(bmp, checks[i].x, checks[i].y);
        if (actual != checks[i].expected) {
            printf("%s, %s (%d, %d): 0x%06lx, expected 0x%06lx\n", frame, checks[i].what, checks[i].x,
                   checks[i].y, (unsigned long)actual, (unsigned long)checks[i].expected);
            ++g_failures;
        }
    }
}

/* Two frames of a fresh meter: silence, then full scale on both channels.
 * The bars run from 4 to 196 along the meter; with the default limits the
 * top zone (above -3 dB) starts at 190 and the green one (-48 to -12 dB)
 * spans 100 to 172. A zone is painted at half intensity until the level
 * reaches it. */
static void PaintAndCheck(IQzAudioMeter* meter)
{
    const int topZoneX = kMeterLeft + 193, greenZoneX = kMeterLeft + 120;
    const int barY = kMeterTop + 5; /* across the first bar */
    const int right = kMeterLeft + kMeterLength - 1, bottom = kMeterTop + kMeterThickness - 1;
    const COLORREF background = GetSysColor(COLOR_BTNFACE); /* a fresh meter's background */
    HostBitmap bmp;
    LONG l = 0, t = 0, r = 0, b = 0;

    CheckHr(IQzAudioMeter_SetSize(meter, kMeterLength, kMeterThickness), "SetSize");
    CheckHr(IQzAudioMeter_SetPosition(meter, kMeterLeft, kMeterTop), "SetPosition");
    CheckHr(IQzAudioMeter_GetWndRect(meter, &l, &t, &r, &b), "GetWndRect");
    if (l != kMeterLeft || t != kMeterTop || r != kMeterLeft + kMeterLength ||
        b != kMeterTop + kMeterThickness) {
        printf("GetWndRect: (%ld, %ld, %ld, %ld)\n", (long)l, (long)t, (long)r, (long)b);
        ++g_failures;
    }

    if (!CreateHostBitmap(&bmp)) {
        printf("cannot create the DIB section: %lu\n", GetLastError());
        ++g_failures;
        return;
    }

    {
        const PixelCheck silent[] = {
            {"top left corner", kMeterLeft, kMeterTop, background},
            {"bottom right corner", right, bottom, background},
            {"left of the meter", kMeterLeft - 1, kMeterTop, SENTINEL},
            {"above the meter", kMeterLeft, kMeterTop - 1, SENTINEL},
            {"right of the meter", right + 1, bottom, SENTINEL},
            {"below the meter", right, bottom + 1, SENTINEL},
            {"top zone, unlit", topZoneX, barY, RGB(0x7F, 0, 0)},
            {"green zone, unlit", greenZoneX, barY, RGB(0, 0x7F, 0)},
        };
        CheckHr(IQzAudioMeter_SetLevels(meter, 0, 0), "SetLevels(0, 0)");
        CheckHr(IQzAudioMeter_Draw(meter, HandleToLong(bmp.dc)), "Draw");
        CheckPixels(&bmp, "silence", silent, sizeof silent / sizeof silent[0]);
    }
    {
        const PixelCheck full[] = {
            {"top left corner", kMeterLeft, kMeterTop, background},
            {"top zone, lit", topZoneX, barY, RGB(0xFF, 0, 0)},
            {"green zone, lit", greenZoneX, barY, RGB(0, 0xFF, 0)},
        };
        CheckHr(IQzAudioMeter_SetLevels(meter, 32767, 32767), "SetLevels(32767, 32767)");
        CheckHr(IQzAudioMeter_Draw(meter, HandleToLong(bmp.dc)), "Draw");
        CheckPixels(&bmp, "full scale", full, sizeof full / sizeof full[0]);
    }
    DestroyHostBitmap(&bmp);
}

int wmain(int argc, wchar_t** argv)
{
    const wchar_t* dllPath = argc > 1 ? argv[1] : NULL;
    HMODULE dll = NULL;
    CLSID clsid;
    IQzAudioMeter* meter = NULL;
    HRESULT hr = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) {
        printf("CoInitializeEx failed: 0x%08lx\n", (unsigned long)hr);
        return 1;
    }

    if (dllPath) {
        dll = LoadLibraryW(dllPath);
        if (!dll) {
            printf("cannot load %ls: %lu\n", dllPath, GetLastError());
            CoUninitialize();
            return 1;
        }
        hr = CallDllEntry(dll, "DllRegisterServer");
        if (FAILED(hr)) {
            CheckHr(hr, "DllRegisterServer");
            FreeLibrary(dll);
            CoUninitialize();
            return 1;
        }
    }

    hr = CLSIDFromProgID(L"QzAudioMeter.QzAudioMeter", &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(&clsid, NULL, CLSCTX_INPROC_SERVER, &IID_IQzAudioMeter, (void**)&meter);
    CheckHr(hr, "creating the meter by its ProgID");
    if (SUCCEEDED(hr)) {
        PaintAndCheck(meter);
        IQzAudioMeter_Release(meter); /* before the DLL is unregistered */
    }

    if (dll) {
        CheckHr(CallDllEntry(dll, "DllUnregisterServer"), "DllUnregisterServer");
        FreeLibrary(dll);
    }
    CoUninitialize();
    printf("%s\n", g_failures ? "FAILED" : "ok");
    return g_failures ? 1 : 0;
}
