// A host of one bitness for the side-by-side registration tests: registers
// or unregisters the DLL beside it, or creates a meter by ProgID the way a
// host does and calls it through its own proxy/stub. The exit code tells the
// outcome (0: as asked), the output says why not.
#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>

#include "QzAudioMeter_h.h"

namespace {

std::wstring Beside(const wchar_t* name)
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring s = path;
    s.resize(s.find_last_of(L"\\/") + 1);
    return s + name;
}

// Returns 10 when the DLL cannot be loaded, 11 when the export is missing or fails, 0 on any
// success code. Runs without COM initialised by this host.
int CallExport(const char* name)
{
    // The full path keeps the DLL search order from picking another copy.
    HMODULE dll = ::LoadLibraryW(Beside(L"QzAudioMeter.dll").c_str());
    if (!dll) {
        std::printf("cannot load the DLL: %lu\n", ::GetLastError());
        return 10;
    }
    using Fn = HRESULT(WINAPI*)();
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(dll, name)));
    // A missing export becomes a failure code, so it is printed and returned like a failed call.
    const HRESULT hr = fn ? fn() : E_NOTIMPL;
    ::FreeLibrary(dll);
    if (FAILED(hr))
        std::printf("%s: 0x%08lx\n", name, static_cast<unsigned long>(hr));
    return FAILED(hr) ? 11 : 0;
}

// Limits set and read back through a proxy in another apartment, and the
// channel count through the second interface's proxy got from it.
HRESULT RoundTripThroughProxy(IQzAudioMeter* meter)
{
    IStream* stream = nullptr;
    // TRUE ties the memory block to the stream, so the final Release frees both.
    HRESULT hr = ::CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (FAILED(hr))
        return hr;
    // A normal marshal is good for one unmarshal, which the thread below does.
    hr = ::CoMarshalInterface(stream, IID_IQzAudioMeter, meter, MSHCTX_LOCAL, nullptr, MSHLFLAGS_NORMAL);
    if (SUCCEEDED(hr)) {
        // The thread enters its own STA while the caller sits in the MTA set up by wmain, so the
        // pointer has to cross apartments. hr is captured by reference and carries the result
        // back.
        std::thread thread([&] {
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            LARGE_INTEGER zero = {};
            // Marshalling left the position after the written data; unmarshalling reads from the
            // current position.
            stream->Seek(zero, STREAM_SEEK_SET, nullptr);
            IQzAudioMeter* proxy = nullptr;
            hr = ::CoUnmarshalInterface(stream, IID_IQzAudioMeter, reinterpret_cast<void**>(&proxy));
            if (SUCCEEDED(hr)) {
                // Six different values expose swapped or dropped elements, and the zeroed out
                // array cannot match by accident.
                LONG in[6] = {-1, -7, -20, -40, -80, -5}, out[6] = {};
                hr = proxy->SetLimits_dB(6, in);
                if (SUCCEEDED(hr))
                    hr = proxy->GetLimits_dB(6, out);
                if (SUCCEEDED(hr) && std::memcmp(in, out, sizeof in) != 0)
                    hr = E_UNEXPECTED;
                // Unmarshalling in the object's own apartment would give back the same pointer,
                // and the calls above would have proved nothing about the proxy/stub.
                if (SUCCEEDED(hr) && proxy == meter)
                    hr = E_NOINTERFACE;  // not a proxy
                IQzAudioMeter2* proxy2 = nullptr;
                if (SUCCEEDED(hr))
                    hr = proxy->QueryInterface(IID_IQzAudioMeter2, reinterpret_cast<void**>(&proxy2));
                if (SUCCEEDED(hr)) {
                    LONG channels = 0;
                    hr = proxy2->SetChannels(6);
                    if (SUCCEEDED(hr))
                        hr = proxy2->GetChannels(&channels);
                    if (SUCCEEDED(hr) && channels != 6)
                        hr = E_UNEXPECTED;
                    proxy2->Release();
                }
                // Proxies must go before this thread leaves its apartment.
                proxy->Release();
            }
            ::CoUninitialize();
        });
        // An MTA thread need not pump messages, so blocking here does not stall the proxy's calls.
        // After the join hr can be read without a race.
        thread.join();
    }
    stream->Release();
    return hr;
}

// Each step has its own exit code: 20 ProgID lookup, 21 creation, 22 wrong DLL, 23 proxy round
// trip.
int Create()
{
    CLSID clsid = {};
    HRESULT hr = ::CLSIDFromProgID(L"QzAudioMeter.QzAudioMeter", &clsid);
    if (FAILED(hr)) {
        std::printf("CLSIDFromProgID: 0x%08lx\n", static_cast<unsigned long>(hr));
        return 20;
    }
    IQzAudioMeter* meter = nullptr;
    hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IQzAudioMeter,
                            reinterpret_cast<void**>(&meter));
    if (FAILED(hr)) {
        std::printf("CoCreateInstance: 0x%08lx\n", static_cast<unsigned long>(hr));
        return 21;
    }
    int rc = 0;
    wchar_t loaded[MAX_PATH] = {};
    ::GetModuleFileNameW(::GetModuleHandleW(L"QzAudioMeter.dll"), loaded, MAX_PATH);
    // Were no such module loaded, the null handle would yield the host's own exe path, which fails
    // this comparison too.
    if (_wcsicmp(loaded, Beside(L"QzAudioMeter.dll").c_str()) != 0) {
        std::printf("loaded %ls, not the DLL beside the host\n", loaded);
        rc = 22;
    } else if (FAILED(hr = RoundTripThroughProxy(meter))) {
        std::printf("call through the proxy: 0x%08lx\n", static_cast<unsigned long>(hr));
        rc = 23;
    }
    meter->Release();
    return rc;
}

// The class is not registered for this bitness.
int Absent()
{
    // Uses the CLSID directly, since the ProgID keys are shared and may remain while the other
    // bitness is registered.
    IQzAudioMeter* meter = nullptr;
    const HRESULT hr = ::CoCreateInstance(CLSID_QzAudioMeter, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IQzAudioMeter, reinterpret_cast<void**>(&meter));
    if (meter)
        meter->Release();
    // Success is a failure here too: S_OK also ends in 30.
    if (hr != REGDB_E_CLASSNOTREG) {
        std::printf("CoCreateInstance: 0x%08lx, expected REGDB_E_CLASSNOTREG\n",
                    static_cast<unsigned long>(hr));
        return 30;
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::printf("usage: qz_sxs_host register|unregister|create|absent\n");
        return 2;
    }
    const std::wstring cmd = argv[1];
    if (cmd == L"register")
        return CallExport("DllRegisterServer");
    if (cmd == L"unregister")
        return CallExport("DllUnregisterServer");
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // An unknown command returns 2, as a wrong argument count does.
    const int rc = cmd == L"create" ? Create() : cmd == L"absent" ? Absent() : 2;
    ::CoUninitialize();
    return rc;
}
