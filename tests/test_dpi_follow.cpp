// The DPI a meter lays itself out for, step by step, when it follows its
// host window (SetDpi(0)) and when it does not: the window's own DPI, 96
// without a window or for a handle that is no window, looked at again on
// SetParentHwnd and SetDpi(0) only. (Wine gives every window the system
// DPI, 96 in the test prefix, so there the window's DPI is 96 too.)
#include "TestSupport.h"

#include <functional>
#include <string>

#include "meter/QzAudioMeter.h"

using namespace qztest;

namespace {

TEST(DpiFollow, TheWindowsDpiIsTakenWhenFollowingOnly)
{
    ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    const HWND window = ::CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                                          nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const int32_t windowDpi = ::GetDeviceCaps(qz::WindowDC(window).get(), LOGPIXELSY);
    const LONG hwnd = HandleArg(window);
    IQzAudioMeter2* p = nullptr;
    ASSERT_EQ(qz::CQzAudioMeter::CreateInstance(IID_IQzAudioMeter2, reinterpret_cast<void**>(&p)), S_OK);
    auto* meter = static_cast<qz::CQzAudioMeter*>(p);
    struct Step {
        const char* call;
        std::function<HRESULT()> fn;
        int32_t dpi;
    };
    const Step steps[] = {
        {"a host window, at 96", [&] { return meter->SetParentHwnd(hwnd); }, 96},
        {"SetDpi(120)", [&] { return meter->SetDpi(120); }, 120},
        {"SetDpi(0)", [&] { return meter->SetDpi(0); }, windowDpi},
        {"no window", [&] { return meter->SetParentHwnd(0); }, 96},
        {"a handle that is no window", [&] { return meter->SetParentHwnd(0x1234); }, 96},
        {"the window again", [&] { return meter->SetParentHwnd(hwnd); }, windowDpi},
        {"SetDpi(144)", [&] { return meter->SetDpi(144); }, 144},
        {"no window, not following", [&] { return meter->SetParentHwnd(0); }, 144},
        {"SetDpi(0) without a window", [&] { return meter->SetDpi(0); }, 96},
        {"SetDefaults keeps following", [&] { return meter->SetDefaults(); }, 96},
        {"the window after the defaults", [&] { return meter->SetParentHwnd(hwnd); }, windowDpi},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.fn(), S_OK) << step.call;
        EXPECT_EQ(meter->ViewDpi(), step.dpi) << step.call;
    }
    p->Release();
    ::DestroyWindow(window);
    ::CoUninitialize();
}

}  // namespace
