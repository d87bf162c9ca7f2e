// The module as a host sees it: class object, creation, QueryInterface, the
// lock count and the exports.
#include "TestSupport.h"

#include <thread>

using namespace qztest;

namespace {

const GUID kUnknownClsid = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

// Adds nothing to ComTest; it only gives these tests a suite name of their own.
class ModuleTest : public ComTest {};

// Both references are held at the same time, so equal addresses mean one class object and not a
// freed address that was used again.
TEST_F(ModuleTest, ClassObjectIsCachedAndLookupRulesHold)
{
    MeterDll& dll = MeterDll::Get();
    ComPtr<IClassFactory> a, b;
    ASSERT_EQ(dll.pfnGetClassObject(CLSID_QzAudioMeter, IID_IClassFactory, a.put_void()), S_OK);
    ASSERT_EQ(dll.pfnGetClassObject(CLSID_QzAudioMeter, IID_IClassFactory, b.put_void()), S_OK);
    EXPECT_EQ(a.get(), b.get());

    // The out pointer starts as non-null junk, here and in the later tests, so that finding null
    // afterwards proves the failing call cleared it.
    void* p = reinterpret_cast<void*>(0xdeadbeef);
    EXPECT_EQ(dll.pfnGetClassObject(kUnknownClsid, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(dll.pfnGetClassObject(CLSID_QzAudioMeter, IID_IClassFactory, nullptr), E_POINTER);
    // The proxy/stub's class id meets the same null check as the meter's own: the missing out
    // pointer is reported before anything is looked up for the caller.
    EXPECT_EQ(dll.pfnGetClassObject(IID_IQzAudioMeter, IID_IClassFactory, nullptr), E_POINTER);

    p = reinterpret_cast<void*>(0xdeadbeef);
    // The class is known but its class object lacks the interface, so the answer is E_NOINTERFACE
    // and not CLASS_E_CLASSNOTAVAILABLE.
    EXPECT_EQ(dll.pfnGetClassObject(CLSID_QzAudioMeter, IID_IQzAudioMeter, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);

    // The proxy/stub's factory answers for the first interface's id, the
    // ProxyStubClsid32 of both interfaces.
    ComPtr<IUnknown> psFactory;
    EXPECT_EQ(dll.pfnGetClassObject(IID_IQzAudioMeter, IID_IPSFactoryBuffer, psFactory.put_void()), S_OK);
    EXPECT_TRUE(psFactory);
}

TEST_F(ModuleTest, CreateInstanceRefusesAggregationAndBadArguments)
{
    ComPtr<IClassFactory> factory = GetFactory();
    ASSERT_TRUE(factory);
    ComPtr<IUnknown> outer;
    ASSERT_EQ(factory->QueryInterface(IID_IUnknown, outer.put_void()), S_OK);  // any non-null outer

    // COM lets a class accept an outer object only when IUnknown is asked for. IID_IUnknown is in
    // the list to show that aggregation is refused even then, not just for a wrong interface id.
    const GUID* iids[] = {&IID_IUnknown, &IID_IQzAudioMeter, &IID_IQzAudioMeter2};
    for (const GUID* iid : iids) {
        void* p = reinterpret_cast<void*>(0xdeadbeef);
        EXPECT_EQ(factory->CreateInstance(outer.get(), *iid, &p), CLASS_E_NOAGGREGATION);
        EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IQzAudioMeter, nullptr), E_POINTER);

    void* p = reinterpret_cast<void*>(0xdeadbeef);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
}

TEST_F(ModuleTest, QueryInterfaceAnswersExactlyFourIds)
{
    ComPtr<IQzAudioMeter> meter = CreateMeter();
    ASSERT_TRUE(meter);
    ComPtr<IUnknown> unk1, unk2;
    ASSERT_EQ(meter->QueryInterface(IID_IUnknown, unk1.put_void()), S_OK);
    // The casts to void* compare raw addresses: the object's identity pointer is also its first
    // interface's pointer.
    EXPECT_EQ(static_cast<void*>(unk1.get()), static_cast<void*>(meter.get()));
    ComPtr<IQzAudioMeter> again;
    ASSERT_EQ(unk1->QueryInterface(IID_IQzAudioMeter, again.put_void()), S_OK);
    EXPECT_EQ(again.get(), meter.get());

    // The second interface from the first and back: one object, one
    // identity, and the first interface's methods in its first slots.
    ComPtr<IQzAudioMeter2> meter2;
    ASSERT_EQ(meter->QueryInterface(IID_IQzAudioMeter2, meter2.put_void()), S_OK);
    ComPtr<IQzAudioMeter> back;
    ASSERT_EQ(meter2->QueryInterface(IID_IQzAudioMeter, back.put_void()), S_OK);
    EXPECT_EQ(back.get(), meter.get());
    ComPtr<IUnknown> unk3;
    ASSERT_EQ(meter2->QueryInterface(IID_IUnknown, unk3.put_void()), S_OK);
    EXPECT_EQ(unk3.get(), unk1.get());
    // Written through the second interface and read through the first: 123 comes back as the
    // length only if both work on the same state.
    ASSERT_EQ(meter2->SetSize(123, 45), S_OK);
    LONG length = 0, thickness = 0;
    ASSERT_EQ(meter->GetSize(&length, &thickness), S_OK);
    EXPECT_EQ(length, 123);
    ComPtr<IQzAudioMeter2> created;
    ASSERT_EQ(GetFactory()->CreateInstance(nullptr, IID_IQzAudioMeter2, created.put_void()), S_OK);

    // COM identity requires that IUnknown be the same pointer whichever interface it is asked
    // from. A marshaler that was not aggregated would answer with its own IUnknown here.
    ComPtr<IMarshal> marshal;
    ASSERT_EQ(meter->QueryInterface(IID_IMarshal, marshal.put_void()), S_OK);
    ASSERT_EQ(marshal->QueryInterface(IID_IUnknown, unk2.put_void()), S_OK);
    EXPECT_EQ(unk2.get(), unk1.get()) << "the marshaler must be aggregated";
    CLSID unmarshal = {};
    EXPECT_EQ(marshal->GetUnmarshalClass(IID_IQzAudioMeter, meter.get(), MSHCTX_INPROC, nullptr,
                                         MSHLFLAGS_NORMAL, &unmarshal),
              S_OK);

    const GUID* refused[] = {&IID_IDispatch, &IID_IClassFactory, &IID_IPersist,
                             &IID_IConnectionPointContainer};
    for (const GUID* iid : refused) {
        void* p = reinterpret_cast<void*>(0xdeadbeef);
        EXPECT_EQ(meter->QueryInterface(*iid, &p), E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(meter->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

// Starts by requiring S_OK, so a meter, factory or lock left over from an earlier test in this
// process stops the test before its own counting begins.
TEST_F(ModuleTest, UnloadFollowsMetersClassObjectReferencesAndLockServer)
{
    MeterDll& dll = MeterDll::Get();
    ASSERT_EQ(dll.pfnCanUnloadNow(), S_OK);
    {
        ComPtr<IClassFactory> factory = GetFactory();
        EXPECT_EQ(dll.pfnCanUnloadNow(), S_FALSE) << "an outside reference to the class object locks";
        ComPtr<IQzAudioMeter> meter;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IQzAudioMeter, meter.put_void()), S_OK);
        // The factory goes first, so that the S_FALSE below can come only from the meter.
        factory.reset();
        EXPECT_EQ(dll.pfnCanUnloadNow(), S_FALSE) << "a live meter locks";
        meter.reset();
        EXPECT_EQ(dll.pfnCanUnloadNow(), S_OK);

        factory = GetFactory();
        void* p = nullptr;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &p), E_NOINTERFACE);
        // The lock has to outlast the reference it was taken through. After the reset no meter and
        // no outside reference is left, so only the lock can hold the module.
        ASSERT_EQ(factory->LockServer(TRUE), S_OK);
        factory.reset();
        EXPECT_EQ(dll.pfnCanUnloadNow(), S_FALSE) << "LockServer(TRUE) locks; failed creation leaves nothing";
        factory = GetFactory();
        // The lock is given back through a newly fetched reference, not the one that took it. The
        // reference itself still counts until the scope ends, which is why the final check stands
        // outside. A count leaked by the failed creation would show up there too.
        ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    }
    EXPECT_EQ(dll.pfnCanUnloadNow(), S_OK);
}

TEST_F(ModuleTest, FreeThreadedMarshalerHandsTheSamePointerToAnotherApartment)
{
    ComPtr<IQzAudioMeter> meter = CreateMeter();
    ASSERT_TRUE(meter);
    // Kept as a raw pointer because CoGetInterfaceAndReleaseStream releases the stream on the
    // other thread; a smart pointer here would release it a second time.
    IStream* stream = nullptr;
    ASSERT_EQ(::CoMarshalInterThreadInterfaceInStream(IID_IQzAudioMeter, meter.get(), &stream), S_OK);
    // Carries the stream in and the results out. The main thread reads the results only after
    // join, so the fields need no lock.
    struct Ctx {
        IStream* stream;
        IQzAudioMeter* seen = nullptr;
        HRESULT hr = E_FAIL;
        LONG length = 0;
    } ctx{stream};
    std::thread thread([&ctx] {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        IQzAudioMeter* p = nullptr;
        ctx.hr =
            ::CoGetInterfaceAndReleaseStream(ctx.stream, IID_IQzAudioMeter, reinterpret_cast<void**>(&p));
        if (p) {
            // Kept only to compare addresses. The thread's reference is given back below, before
            // CoUninitialize, while the main thread's own reference keeps the meter alive.
            ctx.seen = p;
            LONG thickness = 0;
            p->GetSize(&ctx.length, &thickness);
            p->Release();
        }
        ::CoUninitialize();
    });
    thread.join();
    EXPECT_EQ(ctx.hr, S_OK);
    EXPECT_EQ(ctx.seen, meter.get()) << "in-process apartments share the object itself";
    // Nothing in this test sets a size, so 200 is the length a new meter starts with, read through
    // the pointer on the other thread.
    EXPECT_EQ(ctx.length, 200);
}

}  // namespace
