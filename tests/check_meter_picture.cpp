// check_meter_picture FILE.png: does a snapshot of the interactive demo show
// its meters? Every one of the five zones must appear, lit or unlit, and the
// custom-coloured meters' background must be there. Prints what it counted;
// exit code 0 when the picture passes, 1 when it does not, 2 when it cannot be
// read.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ImageWriter.h"
#include "MeterScene.h"

namespace {

struct ZoneColours {
    const char* name;
    COLORREF lit;
    COLORREF unlit;  // an enabled meter's dim colour: half (the bottom zone a quarter)
};

// The meter's zone colours from the top zone down.
constexpr ZoneColours kZones[] = {
    {"red", RGB(0xFF, 0, 0), RGB(0x7F, 0, 0)},       {"yellow", RGB(0xFF, 0xFF, 0), RGB(0x7F, 0x7F, 0)},
    {"green", RGB(0, 0xFF, 0), RGB(0, 0x7F, 0)},     {"blue", RGB(0, 0, 0xFF), RGB(0, 0, 0x7F)},
    {"dark blue", RGB(0, 0, 0xDF), RGB(0, 0, 0x37)},
};
// A bar of the smallest meter has some hundred pixels of each zone.
constexpr long kMinZonePixels = 100;
constexpr long kMinBackgroundPixels = 1000;

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: check_meter_picture FILE.png\n");
        return 2;
    }
    if (FAILED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 2;
    int width = 0;
    int height = 0;
    std::vector<BYTE> bgra;
    const HRESULT hr = demo::ReadPng(argv[1], width, height, bgra);
    ::CoUninitialize();
    if (FAILED(hr)) {
        std::fprintf(stderr, "cannot read %ls: 0x%08lX\n", argv[1], static_cast<unsigned long>(hr));
        return 2;
    }

    long zone[sizeof kZones / sizeof kZones[0]] = {};
    long background = 0;
    for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
        const COLORREF c = RGB(bgra[i + 2], bgra[i + 1], bgra[i]);
        for (size_t z = 0; z < sizeof kZones / sizeof kZones[0]; ++z) {
            if (c == kZones[z].lit || c == kZones[z].unlit)
                ++zone[z];
        }
        if (c == demo::kCustomBackground)
            ++background;
    }

    bool ok = background >= kMinBackgroundPixels;
    std::printf("%d x %d pixels; custom background %ld", width, height, background);
    for (size_t z = 0; z < sizeof kZones / sizeof kZones[0]; ++z) {
        std::printf("; %s %ld", kZones[z].name, zone[z]);
        ok = ok && zone[z] >= kMinZonePixels;
    }
    std::printf("\n%s\n", ok ? "the meters are there" : "the meters are missing");
    return ok ? 0 : 1;
}
