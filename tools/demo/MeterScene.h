// The demo host's meters and input: which meters it shows and how each is
// set up through IQzAudioMeter, the recordings it plays, cut into 50 ms
// blocks, and how one block's peaks reach a meter.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "ImageWriter.h"
#include "QzAudioMeter_h.h"
#include "WavReader.h"

namespace demo {

// One meter of the scene. The free position is used in the rendered frames,
// the anchored placement in the interactive window.
struct MeterPlan {
    const wchar_t* label;  // text label, or nullptr for none
    bool vertical;
    bool stereo;
    LONG length;
    LONG thickness;
    POINT position;
    LONG placement;
    bool customColours;
};

// The custom colour pair; the other meters keep the system colours.
constexpr COLORREF kCustomBackground = RGB(0x1E, 0x24, 0x30);
constexpr COLORREF kCustomText = RGB(0xF0, 0xD0, 0x60);

// Horizontal stereo with a label, the same with the custom colours, mono,
// vertical stereo, vertical mono with the custom colours.
const std::vector<MeterPlan>& DemoMeters();

// Size of one rendered frame; every free position lies inside it.
constexpr int kFrameWidth = 386;
constexpr int kFrameHeight = 196;
// Where the host writes the caption of a rendered frame.
constexpr RECT kCaptionRect = {8, 152, 278, 188};

// Makes one meter; the host decides how (by ProgID, or from a class object).
using MeterFactory = std::function<HRESULT(IQzAudioMeter** ppMeter)>;

enum class Placing { Free, Anchored };

// Size, orientation, channels, label, colours and placement of one meter.
HRESULT ConfigureMeter(IQzAudioMeter* meter, const MeterPlan& plan, Placing placing);

// Creates and configures every meter of the scene, in DemoMeters() order.
HRESULT CreateMeters(const MeterFactory& factory,
                     Placing placing,
                     std::vector<ComPtr<IQzAudioMeter>>& meters);

// One block's peaks: integer PCM through SetLevels, float through
// SetLevelsDouble. A mono meter reads the left channel.
HRESULT FeedLevels(IQzAudioMeter* meter, const BlockPeak& peak, bool isFloat);

constexpr unsigned kBlockMs = 50;

struct Recording {
    std::wstring path;
    std::wstring name;  // file name without folders, for captions
    WavData wav;
    BlockPeaks peaks;
};

// Reads every file before anything else happens, so that a bad one stops the
// run before any output exists. On failure `error` names the file and the
// reason in one line.
bool LoadRecordings(const std::vector<std::wstring>& paths, std::vector<Recording>& out, std::wstring& error);

// The recordings played one after the other, block by block.
struct BlockRef {
    size_t recording;
    size_t block;
};
std::vector<BlockRef> Timeline(const std::vector<Recording>& recordings);

// The recordings played when none is named: Debian's alsa-utils test sounds,
// through Wine's drive Z: for the root of the file system.
std::vector<std::wstring> DefaultInputs();

}  // namespace demo
