// A host of the audio meter in C++. It registers the DLL it is given, creates
// a meter by its ProgID and paints it into the host's own DIB section, first
// through a device context (Draw), then straight into the pixel rows
// (DrawInBitmap), checks the pixels of each frame, then drives a 5.1 meter
// through IQzAudioMeter2 (six channels, peak hold in time, clip lamps) and
// unregisters the DLL.
//
//   meter_host_cpp.exe PATH\QzAudioMeter.dll   register that DLL, run, unregister
//   meter_host_cpp.exe                         use the DLL registered already
//
// DllRegisterServer registers per machine (an administrator's right on
// Windows); an installer would register the DLL once instead. The exit code
// is 0 when every call succeeded and every pixel checked is as expected.
// QzAudioMeter_i.c, compiled into the program, defines the GUIDs.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "QzAudioMeter_h.h"

namespace {

constexpr int kBitmapWidth = 240;
constexpr int kBitmapHeight = 80;
constexpr LONG kMeterLeft = 20;
constexpr LONG kMeterTop = 15;
constexpr LONG kMeterLength = 200;
constexpr LONG kMeterThickness = 50;
// Every pixel starts in this colour: what the meter does not paint keeps it.
constexpr COLORREF kSentinel = RGB(0xAB, 0xCD, 0xEF);

int g_failures = 0;

void CheckHr(HRESULT hr, const char* what)
{
    if (FAILED(hr)) {
        std::printf("%s failed: 0x%08lx\n", what, static_cast<unsigned long>(hr));
        ++g_failures;
    }
}

// An owned interface pointer: released once, when it goes out of scope.
template <class T>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef()
    {
        if (m_p)
            m_p->Release();
    }
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }
    void** put() { return reinterpret_cast<void**>(&m_p); }

private:
    T* m_p = nullptr;
};

// COM for this thread, for as long as the object lives.
class ComApartment {
public:
    ComApartment() : m_hr(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment()
    {
        if (SUCCEEDED(m_hr))
            ::CoUninitialize();
    }
    HRESULT Result() const { return m_hr; }

private:
    HRESULT m_hr;
};

// The DLL loaded and registered with its own DllRegisterServer; unregistered
// and unloaded again on destruction.
class Registration {
public:
    explicit Registration(const wchar_t* path) : m_dll(::LoadLibraryW(path))
    {
        m_hr = m_dll ? Call("DllRegisterServer") : HRESULT_FROM_WIN32(::GetLastError());
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration()
    {
        if (SUCCEEDED(m_hr))
            CheckHr(Call("DllUnregisterServer"), "DllUnregisterServer");
        if (m_dll)
            ::FreeLibrary(m_dll);
    }
    HRESULT Result() const { return m_hr; }

private:
    HRESULT Call(const char* name) const
    {
        using Entry = HRESULT(STDAPICALLTYPE*)();
        const auto entry =
            reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(::GetProcAddress(m_dll, name)));
        return entry ? entry() : HRESULT_FROM_WIN32(::GetLastError());
    }

    HMODULE m_dll;
    HRESULT m_hr = E_FAIL;
};

// The host's bitmap: a bottom-up 32-bit DIB section selected into a memory
// DC. Draw paints through the DC; DrawInBitmap writes the same rows directly.
class HostBitmap {
public:
    HostBitmap()
    {
        m_header.biSize = sizeof m_header;
        m_header.biWidth = kBitmapWidth;
        m_header.biHeight = kBitmapHeight;  // positive: bottom-up rows, as DrawInBitmap requires
        m_header.biPlanes = 1;
        m_header.biBitCount = 32;
        m_header.biCompression = BI_RGB;
        BITMAPINFO bmi = {};
        bmi.bmiHeader = m_header;
        void* bits = nullptr;
        m_bitmap = ::CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_dc = ::CreateCompatibleDC(nullptr);
        if (m_bitmap && m_dc) {
            m_previous = ::SelectObject(m_dc, m_bitmap);
            m_bits = static_cast<DWORD*>(bits);
        }
    }
    HostBitmap(const HostBitmap&) = delete;
    HostBitmap& operator=(const HostBitmap&) = delete;
    ~HostBitmap()
    {
        if (m_previous)
            ::SelectObject(m_dc, m_previous);  // deselect before deleting
        if (m_dc)
            ::DeleteDC(m_dc);
        if (m_bitmap)
            ::DeleteObject(m_bitmap);
    }

    bool IsValid() const { return m_bits != nullptr; }
    HDC Dc() const { return m_dc; }

    void Clear()
    {
        ::GdiFlush();
        // DIB pixels are 0x00RRGGBB; a COLORREF is 0x00BBGGRR.
        const DWORD v = (GetRValue(kSentinel) << 16) | (GetGValue(kSentinel) << 8) | GetBValue(kSentinel);
        for (int i = 0; i < kBitmapWidth * kBitmapHeight; ++i)
            m_bits[i] = v;
    }

    HRESULT DrawInBitmap(IQzAudioMeter* meter)
    {
        ::GdiFlush();
        return meter->DrawInBitmap(HandleToLong(m_dc), sizeof m_header, reinterpret_cast<byte*>(&m_header),
                                   kBitmapWidth * kBitmapHeight * 4, reinterpret_cast<byte*>(m_bits));
    }

    COLORREF At(int x, int y) const
    {
        ::GdiFlush();  // GDI may batch: finish painting before reading the bits
        const DWORD v = m_bits[(kBitmapHeight - 1 - y) * kBitmapWidth + x];  // row 0 is the bottom
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }

private:
    BITMAPINFOHEADER m_header = {};
    HBITMAP m_bitmap = nullptr;
    HDC m_dc = nullptr;
    HGDIOBJ m_previous = nullptr;
    DWORD* m_bits = nullptr;
};

struct PixelCheck {
    const char* what;
    int x, y;
    COLORREF expected;
};

void CheckPixels(const HostBitmap& bmp, const char* frame, const std::vector<PixelCheck>& checks)
{
    for (const PixelCheck& c : checks) {
        const COLORREF actual = bmp.At(c.x, c.y);
        if (actual != c.expected) {
            std::printf("%s, %s (%d, %d): 0x%06lx, expected 0x%06lx\n", frame, c.what, c.x, c.y,
                        static_cast<unsigned long>(actual), static_cast<unsigned long>(c.expected));
            ++g_failures;
        }
    }
}

// A fresh meter, silent and then at full scale on both channels. The bars
// run from 4 to 196 along the meter; with the default limits the top zone
// (above -3 dB) starts at 190 and the green one (-48 to -12 dB) spans 100 to
// 172. A zone is painted at half intensity until the level reaches it.
void PaintAndCheck(IQzAudioMeter* meter)
{
    constexpr int topZoneX = kMeterLeft + 193, greenZoneX = kMeterLeft + 120;
    constexpr int barY = kMeterTop + 5;  // across the first bar
    constexpr int right = kMeterLeft + kMeterLength - 1, bottom = kMeterTop + kMeterThickness - 1;
    const COLORREF background = ::GetSysColor(COLOR_BTNFACE);  // a fresh meter's background

    CheckHr(meter->SetSize(kMeterLength, kMeterThickness), "SetSize");
    CheckHr(meter->SetPosition(kMeterLeft, kMeterTop), "SetPosition");

    HostBitmap bmp;
    if (!bmp.IsValid()) {
        std::printf("cannot create the DIB section: %lu\n", ::GetLastError());
        ++g_failures;
        return;
    }
    const std::vector<PixelCheck> edges = {
        {"top left corner", kMeterLeft, kMeterTop, background},
        {"bottom right corner", right, bottom, background},
        {"left of the meter", kMeterLeft - 1, kMeterTop, kSentinel},
        {"above the meter", kMeterLeft, kMeterTop - 1, kSentinel},
        {"right of the meter", right + 1, bottom, kSentinel},
        {"below the meter", right, bottom + 1, kSentinel},
    };

    bmp.Clear();
    CheckHr(meter->SetLevels(0, 0), "SetLevels(0, 0)");
    CheckHr(meter->Draw(HandleToLong(bmp.Dc())), "Draw");
    CheckPixels(bmp, "Draw, silence", edges);
    CheckPixels(bmp, "Draw, silence",
                {{"top zone, unlit", topZoneX, barY, RGB(0x7F, 0, 0)},
                 {"green zone, unlit", greenZoneX, barY, RGB(0, 0x7F, 0)}});

    const std::vector<PixelCheck> lit = {
        {"top zone, lit", topZoneX, barY, RGB(0xFF, 0, 0)},
        {"green zone, lit", greenZoneX, barY, RGB(0, 0xFF, 0)},
    };
    CheckHr(meter->SetLevels(32767, 32767), "SetLevels(32767, 32767)");
    CheckHr(meter->Draw(HandleToLong(bmp.Dc())), "Draw");
    CheckPixels(bmp, "Draw, full scale", lit);

    // The same frame written into the rows by the meter itself.
    bmp.Clear();
    CheckHr(bmp.DrawInBitmap(meter), "DrawInBitmap");
    CheckPixels(bmp, "DrawInBitmap, full scale", edges);
    CheckPixels(bmp, "DrawInBitmap, full scale", lit);
}

// The second interface, from the same meter: six channels fed in one call
// per block, a peak hold of 1.5 s falling at 20 dB/s, latched clip lamps.
// Back at two channels, SetChannelLevels paints what SetLevels painted.
void UseSecondInterface(IQzAudioMeter* meter)
{
    ComRef<IQzAudioMeter2> meter2;
    HRESULT hr = meter->QueryInterface(IID_IQzAudioMeter2, meter2.put());
    if (FAILED(hr)) {
        CheckHr(hr, "QueryInterface(IID_IQzAudioMeter2): a DLL before IQzAudioMeter2");
        return;
    }
    constexpr LONG kSurroundChannels = 6;  // L, R, C, LFE, Ls, Rs
    constexpr LONG kHoldMs = 1500;
    constexpr LONG kFall_dBps = 20;
    constexpr LONG kLatched = -1;
    CheckHr(meter2->SetChannels(kSurroundChannels), "SetChannels(6)");
    CheckHr(meter2->SetPeakHold(kHoldMs, kFall_dBps), "SetPeakHold");
    CheckHr(meter2->SetClipIndicator(kLatched), "SetClipIndicator(-1)");
    LONG channels = 0, holdMs = 0, fall = 0, stereo = 0;
    CheckHr(meter2->GetChannels(&channels), "GetChannels");
    CheckHr(meter2->GetPeakHold(&holdMs, &fall), "GetPeakHold");
    CheckHr(meter2->GetStereo(&stereo), "GetStereo");
    if (channels != kSurroundChannels || holdMs != kHoldMs || fall != kFall_dBps || stereo != 1) {
        std::printf("IQzAudioMeter2 reads back %ld channels, hold %ld ms, fall %ld dB/s, stereo %ld\n",
                    channels, holdMs, fall, stereo);
        ++g_failures;
    }
    // A value out of range is refused and changes nothing.
    if (meter2->SetChannels(9) != E_INVALIDARG) {
        std::printf("SetChannels(9) was not refused\n");
        ++g_failures;
    }

    HostBitmap bmp;
    if (!bmp.IsValid()) {
        ++g_failures;
        return;
    }
    LONG peaks[kSurroundChannels] = {32767, 20000, 12000, 3000, 8000, 8000};
    CheckHr(meter2->SetChannelLevels(kSurroundChannels, peaks), "SetChannelLevels(6, ...)");
    CheckHr(meter2->Draw(HandleToLong(bmp.Dc())), "Draw, six channels");
    LONG clipped = 0;
    CheckHr(meter2->GetClip(&clipped), "GetClip");
    std::printf("six channels painted; a clip lamp is %s\n", clipped ? "lit" : "out");
    CheckHr(meter2->ResetClip(), "ResetClip");

    CheckHr(meter2->SetChannels(2), "SetChannels(2)");
    LONG full[2] = {32767, 32767};
    CheckHr(meter2->SetChannelLevels(2, full), "SetChannelLevels(2, ...)");
    bmp.Clear();
    CheckHr(meter2->Draw(HandleToLong(bmp.Dc())), "Draw, two channels");
    constexpr int topZoneX = kMeterLeft + 193, greenZoneX = kMeterLeft + 120, barY = kMeterTop + 5;
    CheckPixels(bmp, "IQzAudioMeter2, full scale",
                {{"top zone, lit", topZoneX, barY, RGB(0xFF, 0, 0)},
                 {"green zone, lit", greenZoneX, barY, RGB(0, 0xFF, 0)}});
}

// Declared in this order, the meter is released before the DLL is
// unregistered, and COM is shut down last.
void Run(const wchar_t* dllPath)
{
    ComApartment com;
    if (FAILED(com.Result())) {
        CheckHr(com.Result(), "CoInitializeEx");
        return;
    }
    std::optional<Registration> registration;
    if (dllPath) {
        registration.emplace(dllPath);
        CheckHr(registration->Result(), "loading the DLL and DllRegisterServer");
        if (FAILED(registration->Result()))
            return;
    }

    CLSID clsid;
    HRESULT hr = ::CLSIDFromProgID(L"QzAudioMeter.QzAudioMeter", &clsid);
    ComRef<IQzAudioMeter> meter;
    if (SUCCEEDED(hr))
        hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IQzAudioMeter, meter.put());
    if (FAILED(hr)) {
        CheckHr(hr, "creating the meter by its ProgID");
        return;
    }
    PaintAndCheck(meter.get());
    UseSecondInterface(meter.get());
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    Run(argc > 1 ? argv[1] : nullptr);
    std::printf("%s\n", g_failures ? "FAILED" : "ok");
    return g_failures ? 1 : 0;
}
