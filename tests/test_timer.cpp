// The refresh timer on a real host window: the host's id arrives with
// WM_TIMER, and StopMeterTimer or the final Release stops it.
#include "TestSupport.h"

using namespace qztest;

namespace {

class HostWindow {
public:
    HostWindow()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QzTimerTestHost";
        ::RegisterClassW(&wc);
        m_hwnd = ::CreateWindowExW(0, wc.lpszClassName, L"host", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                                   nullptr, wc.hInstance, nullptr);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    ~HostWindow() { ::DestroyWindow(m_hwnd); }
    HWND get() const { return m_hwnd; }

    // Pumps the window's messages for about the given time and counts the
    // WM_TIMER messages per id; timer messages are generated only while the
    // queue is read.
    int CountTimers(UINT_PTR id, DWORD ms, int* otherIds = nullptr) const
    {
        int count = 0;
        const DWORD start = ::GetTickCount();
        while (::GetTickCount() - start < ms) {
            MSG msg;
            while (::PeekMessageW(&msg, m_hwnd, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_TIMER) {
                    if (msg.wParam == id)
                        ++count;
                    else if (otherIds)
                        ++*otherIds;
                    continue;
                }
                ::DispatchMessageW(&msg);
            }
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        return count;
    }

private:
    HWND m_hwnd = nullptr;
};

class TimerTest : public ComTest {};

TEST_F(TimerTest, HostWindowGetsItsIdUntilStopMeterTimer)
{
    HostWindow host;
    ASSERT_NE(host.get(), nullptr);
    ComPtr<IQzAudioMeter> meter = CreateMeter();
    ASSERT_TRUE(meter);
    ASSERT_EQ(meter->SetParentHwnd(HandleArg(host.get())), S_OK);

    LONG id = -1;
    ASSERT_EQ(meter->StartMeterTimer(77, &id), S_OK);
    EXPECT_EQ(id, 77);
    LONG enabled = 0;
    EXPECT_EQ(meter->GetEnable(&enabled), S_OK);
    EXPECT_EQ(enabled, 1);

    // A second start keeps the one timer and leaves the out value alone.
    LONG again = 12345;
    EXPECT_EQ(meter->StartMeterTimer(78, &again), S_OK);
    EXPECT_EQ(again, 12345);

    int others = 0;
    EXPECT_GE(host.CountTimers(77, 600, &others), 3) << "a tick every 50 ms";
    EXPECT_EQ(others, 0) << "no timer with the second id";

    EXPECT_EQ(meter->StopMeterTimer(), S_OK);
    EXPECT_EQ(meter->GetEnable(&enabled), S_OK);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(host.CountTimers(77, 300), 0);
}

TEST_F(TimerTest, FinalReleaseStopsTheTimer)
{
    HostWindow host;
    ASSERT_NE(host.get(), nullptr);
    ComPtr<IQzAudioMeter> meter = CreateMeter();
    ASSERT_TRUE(meter);
    ASSERT_EQ(meter->SetParentHwnd(HandleArg(host.get())), S_OK);
    ASSERT_EQ(meter->StartMeterTimer(5, nullptr), S_OK);  // a null out pointer is allowed
    EXPECT_GE(host.CountTimers(5, 300), 1);
    meter.reset();
    EXPECT_EQ(host.CountTimers(5, 300), 0);
}

TEST_F(TimerTest, EventIdZeroIsStoppedToo)
{
    // SetTimer does not hand back the id 0 it was given; stopping must still
    // kill the host's timer.
    HostWindow host;
    ComPtr<IQzAudioMeter> meter = CreateMeter();
    ASSERT_TRUE(meter);
    ASSERT_EQ(meter->SetParentHwnd(HandleArg(host.get())), S_OK);
    LONG id = 0;
    ASSERT_EQ(meter->StartMeterTimer(0, &id), S_OK);
    EXPECT_NE(id, 0) << "the platform granted the timer";
    EXPECT_GE(host.CountTimers(0, 300), 1);
    EXPECT_EQ(meter->StopMeterTimer(), S_OK);
    EXPECT_EQ(host.CountTimers(0, 300), 0);
}

}  // namespace
