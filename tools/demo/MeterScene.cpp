#include "MeterScene.h"

#include <exception>

namespace demo {
namespace {

// Every rect stays inside kFrameWidth x kFrameHeight with its right and
// bottom edges strictly inside, as DrawInBitmap requires.
const std::vector<MeterPlan> kMeters = {
    {L"Stereo", false, true, 270, 44, {8, 8}, eQzAMeterTopLeft, false},
    {L"Custom", false, true, 270, 44, {8, 60}, eQzAMeterCenterLeft, true},
    {L"Mono", false, false, 270, 32, {8, 112}, eQzAMeterBottomLeft, false},
    {nullptr, true, true, 180, 44, {290, 8}, eQzAMeterTopRight, false},
    {nullptr, true, false, 180, 36, {342, 8}, eQzAMeterBottomRight, true},
};

constexpr LONG kAnchorMargin = 10;

#define DEMO_RETURN_IF_FAILED(expr) \
    do {                            \
        const HRESULT hr_ = (expr); \
        if (FAILED(hr_))            \
            return hr_;             \
    } while (0)

std::wstring FileName(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

const std::vector<MeterPlan>& DemoMeters()
{
    return kMeters;
}

HRESULT ConfigureMeter(IQzAudioMeter* meter, const MeterPlan& plan, Placing placing)
{
    DEMO_RETURN_IF_FAILED(meter->SetSize(plan.length, plan.thickness));
    DEMO_RETURN_IF_FAILED(meter->SetVertical(plan.vertical ? 1 : 0));
    DEMO_RETURN_IF_FAILED(meter->SetStereo(plan.stereo ? 1 : 0));
    if (plan.customColours) {
        DEMO_RETURN_IF_FAILED(meter->SetColor(eQzAMeterBgColor, kCustomBackground));
        DEMO_RETURN_IF_FAILED(meter->SetColor(eQzAMeterTxtColor, kCustomText));
    }
    if (plan.label) {
        BSTR text = ::SysAllocString(plan.label);
        if (!text)
            return E_OUTOFMEMORY;
        const HRESULT hr = meter->SetTextLabel(text);
        ::SysFreeString(text);
        DEMO_RETURN_IF_FAILED(hr);
    }
    if (placing == Placing::Anchored) {
        DEMO_RETURN_IF_FAILED(meter->SetOffsets(kAnchorMargin, 0, 0));
        return meter->SetPlacement(plan.placement);
    }
    DEMO_RETURN_IF_FAILED(meter->SetPlacement(eQzAMeterPlaceXY));
    return meter->SetPosition(plan.position.x, plan.position.y);
}

HRESULT CreateMeters(const MeterFactory& factory, Placing placing, std::vector<ComPtr<IQzAudioMeter>>& meters)
{
    meters.clear();
    for (const MeterPlan& plan : DemoMeters()) {
        ComPtr<IQzAudioMeter> meter;
        DEMO_RETURN_IF_FAILED(factory(&meter));
        if (!meter)
            return E_UNEXPECTED;
        DEMO_RETURN_IF_FAILED(ConfigureMeter(meter.Get(), plan, placing));
        meters.push_back(std::move(meter));
    }
    return S_OK;
}

HRESULT FeedLevels(IQzAudioMeter* meter, const BlockPeak& peak, bool isFloat)
{
    if (isFloat)
        return meter->SetLevelsDouble(peak.dLeft, peak.dRight);
    return meter->SetLevels(peak.intLeft, peak.intRight);
}

bool LoadRecordings(const std::vector<std::wstring>& paths, std::vector<Recording>& out, std::wstring& error)
{
    out.clear();
    error.clear();
    try {
        for (const std::wstring& path : paths) {
            Recording rec;
            rec.path = path;
            rec.name = FileName(path);
            std::wstring why;
            if (ReadWavFile(path, rec.wav, why) != WavError::None) {
                error = why.find(path) == std::wstring::npos ? path + L": " + why : why;
                out.clear();
                return false;
            }
            rec.peaks = ComputeBlockPeaks(rec.wav, kBlockMs);
            if (rec.peaks.blocks.empty()) {
                error = path + L": no samples";
                out.clear();
                return false;
            }
            out.push_back(std::move(rec));
        }
    } catch (const std::exception&) {
        error = L"out of memory reading the recordings";
        out.clear();
        return false;
    }
    return true;
}

std::vector<BlockRef> Timeline(const std::vector<Recording>& recordings)
{
    std::vector<BlockRef> timeline;
    for (size_t r = 0; r < recordings.size(); ++r) {
        for (size_t b = 0; b < recordings[r].peaks.blocks.size(); ++b)
            timeline.push_back({r, b});
    }
    return timeline;
}

std::vector<std::wstring> DefaultInputs()
{
    return {L"Z:\\usr\\share\\sounds\\alsa\\Front_Center.wav", L"Z:\\usr\\share\\sounds\\alsa\\Noise.wav"};
}

}  // namespace demo
