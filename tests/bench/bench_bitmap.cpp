// Times DrawInBitmap against Draw in the same run: one frame of a 200 x 50
// stereo meter (levels changing every frame) into a 641 x 480 host bitmap of
// 32 and of 24 bits, beside one Draw frame into a 32-bit DIB-section DC. The
// model DC is the display's, as hosts pass it; once more with a DIB-section
// DC as the model, whose compatible bitmap is a DIB section. Then the parts of the bitmap path on their own:
// selecting the off-screen bitmap in and out, reading its rows back, and the two pixel conversions of the
// meter's rows beside a memcpy of the same bytes. Medians of many samples, taken in interleaved rounds.
// Prints figures only; it never fails.
#include <windows.h>
#include <ole2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "QzAudioMeter_h.h"
#include "base/WindowDC.h"
#include "view/BitmapDrawer.h"
#include "view/PixelConvert.h"

namespace {

constexpr int kHostWidth = 641;
constexpr int kHostHeight = 480;
constexpr int kLength = 200;
constexpr int kThickness = 50;
constexpr int kLeft = 10;
constexpr int kTop = 100;
constexpr int kRepeatsPerSample = 10;
constexpr int kSamples = 201;

using bench::Candidate;
using bench::DibDC;
using bench::Median;

struct HostBitmap {
    BITMAPINFOHEADER header = {};
    std::vector<uint8_t> bytes;

    explicit HostBitmap(int bpp)
    {
        header.biSize = sizeof header;
        header.biWidth = kHostWidth;
        header.biHeight = kHostHeight;
        header.biPlanes = 1;
        header.biBitCount = static_cast<WORD>(bpp);
        header.biCompression = BI_RGB;
        bytes.resize(static_cast<size_t>(qz::HostBitmapBytes(bpp, kHostWidth, kHostHeight)));
    }
    HRESULT Draw(IQzAudioMeter* meter, HDC model)
    {
        return meter->DrawInBitmap(static_cast<LONG>(reinterpret_cast<LONG_PTR>(model)), sizeof header,
                                   reinterpret_cast<byte*>(&header), static_cast<LONG>(bytes.size()),
                                   bytes.data());
    }
};

template <typename T>
void ReleaseAll(std::vector<T*>& objects)
{
    for (T* p : objects)
        p->Release();
    objects.clear();
}

IQzAudioMeter* NewMeter(IClassFactory* factory)
{
    IQzAudioMeter* meter = nullptr;
    if (FAILED(factory->CreateInstance(nullptr, IID_IQzAudioMeter, reinterpret_cast<void**>(&meter))))
        return nullptr;
    meter->SetSize(kLength, kThickness);
    meter->SetPosition(kLeft, kTop);
    meter->SetStereo(1);
    return meter;
}

// Levels that move every frame, the same sequence for every meter.
struct Levels {
    int frame = 0;
    void Next(IQzAudioMeter* meter)
    {
        const LONG left = 1000 + (frame * 997) % 31000;
        const LONG right = 32000 - (frame * 613) % 30000;
        meter->SetLevels(left, right);
        ++frame;
    }
};

}  // namespace

int main()
{
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        std::printf("COM does not start\n");
        return 0;
    }
    const HMODULE dll = ::LoadLibraryW(L"QzAudioMeter.dll");
    using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    const auto getClassObject = dll ? reinterpret_cast<GetClassObjectFn>(
                                          reinterpret_cast<void*>(::GetProcAddress(dll, "DllGetClassObject")))
                                    : nullptr;
    IClassFactory* factory = nullptr;
    if (!getClassObject ||
        FAILED(getClassObject(CLSID_QzAudioMeter, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
        std::printf("QzAudioMeter.dll or its class object is missing\n");
        return 0;
    }
    std::vector<IQzAudioMeter*> meters;
    for (int i = 0; i < 5; ++i) {
        if (IQzAudioMeter* m = NewMeter(factory))
            meters.push_back(m);
    }
    if (meters.size() != 5) {
        std::printf("cannot create the meters\n");
        ReleaseAll(meters);
        factory->Release();
        return 0;
    }
    IQzAudioMeter* viaDraw = meters[0];
    IQzAudioMeter* via32 = meters[1];
    IQzAudioMeter* via24 = meters[2];
    IQzAudioMeter* via32Dib = meters[3];
    IQzAudioMeter* via24Dib = meters[4];

    const qz::WindowDC screenDC;
    const HDC screen = screenDC.get();
    DibDC target(kHostWidth, kHostHeight);
    HostBitmap host32(32);
    HostBitmap host24(24);
    DibDC model(1, 1);
    HostBitmap host32Dib(32);
    HostBitmap host24Dib(24);
    Levels levelsDraw, levels32, levels24, levels32Dib, levels24Dib;
    if (viaDraw->Draw(static_cast<LONG>(reinterpret_cast<LONG_PTR>(target.dc()))) != S_OK ||
        host32.Draw(via32, screen) != S_OK || host24.Draw(via24, screen) != S_OK ||
        host32Dib.Draw(via32Dib, model.dc()) != S_OK || host24Dib.Draw(via24Dib, model.dc()) != S_OK)
        std::printf("note: a first frame did not return S_OK\n");

    // The off-screen parts on their own, with a drawer of the meter's size.
    qz::CBitmapDrawer drawer;
    drawer.Prepare(screen, kLength, kThickness);
    std::vector<uint8_t> scratch(static_cast<size_t>(kLength) * 4 * kThickness, 0x5A);
    std::vector<uint8_t> readBackRows(scratch.size());
    BITMAPINFO readBack = {};
    readBack.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    readBack.bmiHeader.biWidth = kLength;
    readBack.bmiHeader.biHeight = kThickness;
    readBack.bmiHeader.biPlanes = 1;
    readBack.bmiHeader.biBitCount = 32;
    readBack.bmiHeader.biCompression = BI_RGB;
    const int stride24 = static_cast<int>(qz::HostRowStride(24, kHostWidth));
    const int stride32 = static_cast<int>(qz::HostRowStride(32, kHostWidth));
    // The conversions write into hosts of their own, so the frames' pixels
    // stay what DrawInBitmap wrote.
    HostBitmap convert24(24);
    HostBitmap convert32(32);
    uint8_t* dst24 =
        convert24.bytes.data() + static_cast<size_t>(kHostHeight - kTop - kThickness) * stride24 + kLeft * 3;
    uint8_t* dst32 =
        convert32.bytes.data() + static_cast<size_t>(kHostHeight - kTop - kThickness) * stride32 + kLeft * 4;
    const uint8_t* src = scratch.data();

    std::vector<Candidate> frames = {
        {"Draw, 32-bit DIB DC",
         [&] {
             levelsDraw.Next(viaDraw);
             viaDraw->Draw(static_cast<LONG>(reinterpret_cast<LONG_PTR>(target.dc())));
         },
         {}},
        {"DrawInBitmap, 32-bit host",
         [&] {
             levels32.Next(via32);
             host32.Draw(via32, screen);
         },
         {}},
        {"DrawInBitmap, 24-bit host",
         [&] {
             levels24.Next(via24);
             host24.Draw(via24, screen);
         },
         {}},
        {"  same, 32-bit, DIB model DC",
         [&] {
             levels32Dib.Next(via32Dib);
             host32Dib.Draw(via32Dib, model.dc());
         },
         {}},
        {"  same, 24-bit, DIB model DC",
         [&] {
             levels24Dib.Next(via24Dib);
             host24Dib.Draw(via24Dib, model.dc());
         },
         {}},
        // The floor of a frame into a host: its rows copied, in the same rounds.
        {"memcpy of the meter's rows",
         [&] {
             for (int y = 0; y < kThickness; ++y)
                 std::memcpy(dst32 + static_cast<size_t>(y) * stride32,
                             src + static_cast<size_t>(y) * kLength * 4, static_cast<size_t>(kLength) * 4);
         },
         {}},
    };
    std::vector<Candidate> parts = {
        {"select in + out", [&] { qz::DrawerSelection selection(drawer); }, {}},
        {"GetDIBits read-back",
         [&] {
             ::GetDIBits(drawer.MemDC(), drawer.Bitmap(), 0, kThickness, readBackRows.data(), &readBack,
                         DIB_RGB_COLORS);
         },
         {}},
        {"memcpy rows",
         [&] {
             for (int y = 0; y < kThickness; ++y)
                 std::memcpy(dst32 + static_cast<size_t>(y) * stride32,
                             src + static_cast<size_t>(y) * kLength * 4, static_cast<size_t>(kLength) * 4);
         },
         {}},
        {"Convert32To24",
         [&] { qz::Convert32To24(dst24, src, kLength, kThickness, stride24, kLength * 4); },
         {}},
        {"Convert32To32",
         [&] { qz::Convert32To32(dst32, src, kLength, kThickness, stride32, kLength * 4); },
         {}},
    };
    bench::Sample(frames, 10, kSamples, kRepeatsPerSample);
    bench::Sample(parts, 10, kSamples, kRepeatsPerSample);

    std::printf("meter %d x %d stereo at %d, %d in a %d x %d host; median of %d samples x %d calls\n",
                kLength, kThickness, kLeft, kTop, kHostWidth, kHostHeight, kSamples, kRepeatsPerSample);
    std::printf("display depth %d bits\n", ::GetDeviceCaps(screen, BITSPIXEL));
    const double draw = Median(frames[0].samples);
    std::printf("%-28s %9.2f us\n", frames[0].name, draw);
    const size_t nCopy = frames.size() - 1;
    const double rowsCopy = Median(frames[nCopy].samples);
    for (size_t i = 1; i < nCopy; ++i) {
        const double us = Median(frames[i].samples);
        // Per round: the frame against the memcpy that ran beside it.
        std::vector<double> ratio;
        for (size_t k = 0; k < frames[i].samples.size(); ++k)
            ratio.push_back(frames[i].samples[k] / frames[nCopy].samples[k]);
        const bool b24 = std::strstr(frames[i].name, "24-bit") != nullptr;
        std::printf("%-28s %9.2f us  /Draw %5.2f  /memcpy %5.2f (target %s or less)\n", frames[i].name, us,
                    us / draw, Median(ratio), b24 ? "3.5" : "2.0");
    }
    std::printf("%-28s %9.2f us\n", frames[nCopy].name, rowsCopy);
    std::printf("%-28s %9.2f us  (the display's compatible bitmap)\n", parts[0].name,
                Median(parts[0].samples));
    std::printf("%-28s %9.2f us\n", parts[1].name, Median(parts[1].samples));
    const double copy = Median(parts[2].samples);
    std::printf("%-28s %9.2f us  (%d bytes)\n", parts[2].name, copy, kLength * 4 * kThickness);
    for (size_t i = 3; i < parts.size(); ++i) {
        const double us = Median(parts[i].samples);
        std::printf("%-28s %9.2f us  /memcpy %5.2f (target 3 or less)\n", parts[i].name, us, us / copy);
    }

    unsigned sum = 0;
    for (uint8_t b : host24.bytes)
        sum += b;
    for (uint8_t b : host32.bytes)
        sum += b;
    std::printf("checksum %u\n", sum);

    drawer.Discard();
    ReleaseAll(meters);
    factory->Release();
    ::CoUninitialize();
    return 0;
}
