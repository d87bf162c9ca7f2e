// The array methods through the registered proxy/stub: what crosses the
// apartment boundary is exactly the elements the method reads or writes.
// Every caller buffer ends just before a no-access page, so a proxy that
// read or wrote one element too many would fault here.
#include "RegistryHelpers.h"
#include "TestSupport.h"

#include <cstring>
#include <functional>
#include <thread>

using namespace qztest;

namespace {

class ProxyTest : public ComTest {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(MeterDll::Get().pfnRegisterServer(), S_OK); }
    static void TearDownTestSuite() { MeterDll::Get().pfnUnregisterServer(); }

    void SetUp() override
    {
        ComTest::SetUp();
        m_meter = CreateMeter();
        ASSERT_TRUE(m_meter);
    }

    // Runs call with a proxy to m_meter in a single-threaded apartment of
    // its own: a local-context marshal makes the free-threaded marshaler
    // hand over to standard marshaling.
    void ThroughProxy(const std::function<void(IQzAudioMeter*)>& call)
    {
        IStream* stream = nullptr;
        ASSERT_EQ(::CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
        ASSERT_EQ(::CoMarshalInterface(stream, IID_IQzAudioMeter, m_meter.get(), MSHCTX_LOCAL, nullptr,
                                       MSHLFLAGS_NORMAL),
                  S_OK);
        HRESULT unmarshal = E_FAIL;
        IQzAudioMeter* seen = nullptr;
        std::thread thread([&] {
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            LARGE_INTEGER zero = {};
            stream->Seek(zero, STREAM_SEEK_SET, nullptr);
            IQzAudioMeter* proxy = nullptr;
            unmarshal = ::CoUnmarshalInterface(stream, IID_IQzAudioMeter, reinterpret_cast<void**>(&proxy));
            if (proxy) {
                seen = proxy;
                call(proxy);
                proxy->Release();
            }
            ::CoUninitialize();
        });
        thread.join();
        stream->Release();
        ASSERT_EQ(unmarshal, S_OK);
        EXPECT_NE(seen, m_meter.get()) << "a local-context unmarshal yields a proxy";
    }

    ComPtr<IQzAudioMeter> m_meter;
};

TEST_F(ProxyTest, SixLimitsRoundTripExactly)
{
    const LONG limits[6] = {-1, -7, -20, -40, -80, -5};
    GuardedBuffer in(sizeof limits);
    GuardedBuffer out(sizeof limits);
    std::memcpy(in.data(), limits, sizeof limits);
    std::memset(out.data(), 0x5A, out.size());
    HRESULT set = E_FAIL, get = E_FAIL;
    ThroughProxy([&](IQzAudioMeter* p) {
        set = p->SetLimits_dB(6, in.as<LONG>());
        get = p->GetLimits_dB(6, out.as<LONG>());
    });
    EXPECT_EQ(set, S_OK);
    EXPECT_EQ(get, S_OK);
    LONG direct[6] = {};
    ASSERT_EQ(m_meter->GetLimits_dB(6, direct), S_OK);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(direct[i], limits[i]) << "the object received limit " << i;
        EXPECT_EQ(out.as<LONG>()[i], limits[i]) << "the caller received limit " << i;
    }
}

TEST_F(ProxyTest, CountOtherThanSixIsRefusedThroughTheProxy)
{
    const LONG before[6] = {-2, -9, -30, -50, -70, -3};
    ASSERT_EQ(m_meter->SetLimits_dB(6, const_cast<LONG*>(before)), S_OK);
    for (LONG count : {1L, 5L, 7L}) {
        SCOPED_TRACE(testing::Message() << "count " << count);
        GuardedBuffer in(sizeof(LONG) * count);
        for (LONG i = 0; i < count; ++i)
            in.as<LONG>()[i] = -11;
        GuardedBuffer out(sizeof(LONG) * count);
        HRESULT set = S_OK, get = S_OK;
        ThroughProxy([&](IQzAudioMeter* p) {
            set = p->SetLimits_dB(count, in.as<LONG>());
            get = p->GetLimits_dB(count, out.as<LONG>());
        });
        EXPECT_EQ(set, E_INVALIDARG);
        EXPECT_EQ(get, E_INVALIDARG);
        LONG now[6] = {};
        ASSERT_EQ(m_meter->GetLimits_dB(6, now), S_OK);
        EXPECT_EQ(std::memcmp(now, before, sizeof now), 0) << "a refused call changes nothing";
    }
    // A negative count is no array size at all: the marshaling refuses it
    // (RPC_S_INVALID_BOUND) before the object is called.
    LONG in[6] = {-11, -11, -11, -11, -11, -11};
    HRESULT set = S_OK;
    ThroughProxy([&](IQzAudioMeter* p) { set = p->SetLimits_dB(-1, in); });
    EXPECT_TRUE(FAILED(set)) << std::hex << set;
    LONG now[6] = {};
    ASSERT_EQ(m_meter->GetLimits_dB(6, now), S_OK);
    EXPECT_EQ(std::memcmp(now, before, sizeof now), 0);
}

TEST_F(ProxyTest, DrawInBitmapPaintsTheSameBytesAsADirectCall)
{
    constexpr int kWidth = 241, kHeight = 61;
    ASSERT_EQ(m_meter->SetPosition(20, 5), S_OK);
    ASSERT_EQ(m_meter->SetLevels(20000, 3000), S_OK);
    qz::WindowDC screen;
    for (int bpp : {24, 32}) {
        SCOPED_TRACE(testing::Message() << bpp << "-bit host");
        const size_t stride = bpp == 24 ? (kWidth * 3 + 3) & ~3 : kWidth * 4;
        const size_t size = stride * kHeight;
        const BITMAPINFOHEADER header = HostHeader(bpp, kWidth, kHeight);
        GuardedBuffer guardedHeader(sizeof header);
        std::memcpy(guardedHeader.data(), &header, sizeof header);

        GuardedBuffer direct(size), proxied(size);
        for (size_t i = 0; i < size; ++i)
            direct.data()[i] = proxied.data()[i] = static_cast<uint8_t>(0xA5 ^ (i * 37));
        ASSERT_EQ(m_meter->DrawInBitmap(HandleArg(screen.get()), sizeof header, guardedHeader.data(),
                                        static_cast<LONG>(size), direct.data()),
                  S_OK);
        HRESULT hr = E_FAIL;
        ThroughProxy([&](IQzAudioMeter* p) {
            hr = p->DrawInBitmap(HandleArg(screen.get()), sizeof header, guardedHeader.data(),
                                 static_cast<LONG>(size), proxied.data());
        });
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(std::memcmp(direct.data(), proxied.data(), size), 0);
        // The direct call painted something, so the comparison means something.
        size_t painted = 0;
        for (size_t i = 0; i < size; ++i)
            painted += direct.data()[i] != static_cast<uint8_t>(0xA5 ^ (i * 37));
        EXPECT_GT(painted, 200u * 50u);
    }
}

}  // namespace
