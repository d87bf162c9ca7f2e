// Fault injection: a host's scenario through the public interface, run once
// clean and then once per injection point with one family of the DLL's
// imports failing (memory, GDI creators, registry): the k-th call of the
// family once, or every call from the k-th on. Each point runs in a child
// process (this program started again with --qz-fault-child), so that a
// crash or a hang is a finding and not the end of the test. Per point: no
// crash, no hang, every result the clean one or an honest failure, a success
// paints and answers what the clean run does, the meter recovers once the
// faults stop, and nothing is left (heap blocks, GDI objects, keys).
//
// QZ_FAULTS_REPORT_ONLY=1 prints the tables without failing; one family:
// --gtest_filter=Faults.Memory (Gdi, Registry).
#include "TestSupport.h"

#include "ImportPatch.h"
#include "base/UniqueHandle.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace qztest;

namespace {

// The values index kFamilyNames, g_calls and Report::calls, and travel as plain numbers on a
// child's command line, so parent and child must agree on them. kFamilies is the count; the clean
// run passes -1, which matches no family.
enum Family { kMemory, kGdi, kRegistry, kFamilies };
const char* const kFamilyNames[kFamilies] = {"memory", "gdi", "registry"};

// kNone is the clean run.
enum Mode { kOnce, kFromK, kNone };
// Indexed by Mode. RunFamily also uses kOnce and kFromK, 0 and 1, as indexes into its two tallies,
// so those two must stay first.
const char* const kModeNames[] = {"once", "from-k", "none"};

// The build this program and the DLL beside it come from.
#if defined(__clang__) && defined(_WIN64)
constexpr const char* kBuild = "x64-clang";
#elif defined(__clang__)
// Reached only for 32-bit targets, since the branch above takes clang with _WIN64.
constexpr const char* kBuild = "x86-clang";
#elif defined(_WIN64)
constexpr const char* kBuild = "x64";
#else
constexpr const char* kBuild = "x86";
#endif

// At most this many points per family and mode, evenly spread over 1..N.
constexpr unsigned long kMaxPoints = 40;
// Each running child takes one handle in RunPoints' WaitForMultipleObjects, which accepts at most
// 64.
constexpr int kParallelChildren = 4;
// Counted from the child's start, so it has to cover the whole run: loading the DLL, the warm-up,
// the scenario with its replays, and the recovery.
constexpr DWORD kHangTimeoutMs = 15000;

// ---------------------------------------------------------------------------
// The child: hooks on the DLL's imports, counting always, failing when armed.

enum Import {
    // These values are slots in g_original; the order does not matter as long as each hook passes
    // its own slot to Original.
    kMalloc,
    kCalloc,
    kRealloc,
    kFree,
    kCreateDIBSection,
    kCreateCompatibleDC,
    kCreateCompatibleBitmap,
    kCreateSolidBrush,
    kDeleteObject,
    kDeleteDC,
    kRegCreateKeyExW,
    kRegOpenKeyExW,
    kRegSetValueExW,
    kRegCloseKey,
    kImports
};

// The functions the hooks replaced, by Import. ChildMain fills a slot right after making its patch
// and before it calls into the DLL, so a hook finds its slot set.
void* g_original[kImports];

// The second argument is never called; it only lends its type. Original(kFree, &::free) returns
// slot kFree as a pointer of free's type, calling convention included, which matters on x86, where
// the WINAPI functions are __stdcall.
template <typename Fn>
Fn Original(Import i, Fn)
{
    return reinterpret_cast<Fn>(g_original[i]);
}

// The DLL starts no thread, so the scenario's thread is the only caller.
struct Injection {
    // -1 equals no Family, so with the default nothing is injected while calls are still counted.
    int family = -1;
    Mode mode = kNone;
    // Counts from 1, because Inject raises the counter before it compares.
    unsigned long k = 0;
};
// Set once in ChildMain from the command line, before the scenario starts.
Injection g_injection;
// On only while the scenario's own steps run. While it is off, calls pass through without moving
// the counters, but the three sets below still track what is made and released.
bool g_counting = false;
// Calls per family made while g_counting is on. The clean run's totals give the range of k for the
// injected runs.
unsigned long g_calls[kFamilies];
// How many calls were made to fail at this point: at most one for kOnce, possibly many for kFromK.
// The warm-up's failure is not included.
unsigned long g_injected = 0;
bool g_failNextAllocation = false;  // the warm-up's one failure
// What the DLL obtained through its hooked imports and has not given back; the sizes after the
// last Release are the leaks. The sets allocate through this program's runtime and not through the
// DLL's patched imports, so filling them does not call the hooks again.
std::set<void*> g_blocks;
std::set<HGDIOBJ> g_gdiObjects;
std::set<HKEY> g_keys;

// Counts the call and says whether it is to fail.
bool Inject(Family family)
{
    // Tested before g_counting because the warm-up runs with counting off. The flag clears itself,
    // so exactly one allocation fails.
    if (family == kMemory && g_failNextAllocation) {
        g_failNextAllocation = false;
        return true;
    }
    // Replays and recovery run uncounted: they see no faults and do not shift the number k of a
    // later scenario call.
    if (!g_counting)
        return false;
    // Counted for every family, not just the one under injection, so that the clean run yields all
    // three totals at once.
    const unsigned long n = ++g_calls[family];
    if (family != g_injection.family)
        return false;
    // With k = 3, kOnce fails call 3 alone, and kFromK fails calls 3, 4, 5 and so on. kNone would
    // fall into the second branch, but its family of -1 has already returned above.
    const bool fail = g_injection.mode == kOnce ? n == g_injection.k : n >= g_injection.k;
    // A bool adds 0 or 1.
    g_injected += fail;
    return fail;
}

// The three allocating hooks share one pattern: ask Inject first, and on a simulated failure
// return null without touching the real heap or g_blocks.
void* __cdecl HookMalloc(size_t n)
{
    if (Inject(kMemory))
        return nullptr;
    void* p = Original(kMalloc, &::malloc)(n);
    if (p)
        g_blocks.insert(p);
    return p;
}
void* __cdecl HookCalloc(size_t count, size_t n)
{
    if (Inject(kMemory))
        return nullptr;
    void* p = Original(kCalloc, &::calloc)(count, n);
    if (p)
        g_blocks.insert(p);
    return p;
}
void* __cdecl HookRealloc(void* old, size_t n)
{
    if (Inject(kMemory))
        return nullptr;  // the old block stays, as a real failure leaves it
    void* p = Original(kRealloc, &::realloc)(old, n);
    // The old block is gone when realloc succeeded, or when the size was 0, which frees it and
    // returns null. With a null result and a nonzero size it is still the caller's and stays in
    // the set. The erase must precede the insert below, because a block resized in place comes
    // back at the same address.
    if (old && (p || n == 0))
        g_blocks.erase(old);
    if (p)
        g_blocks.insert(p);
    return p;
}
// Freeing, like DeleteObject, DeleteDC and RegCloseKey below, never asks Inject: clean-up calls
// are neither counted nor failed, so a block or handle left over is one the DLL did not release.
void __cdecl HookFree(void* p)
{
    // Erasing does nothing for a null pointer or for a block allocated before ChildMain cleared
    // the set.
    g_blocks.erase(p);
    Original(kFree, &::free)(p);
}

// Hands the handle back, so that a hook can wrap its real call in it; a null handle, a real
// failure, is not recorded.
HGDIOBJ TrackGdi(HGDIOBJ h)
{
    if (h)
        g_gdiObjects.insert(h);
    return h;
}
// Also sets the thread's last error, so that a caller which turns GetLastError into an HRESULT
// finds an error there and not a stale success.
bool InjectGdi()
{
    if (!Inject(kGdi))
        return false;
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return true;
}
HBITMAP WINAPI
HookCreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppv, HANDLE hSection, DWORD offset)
{
    if (InjectGdi()) {
        // CreateDIBSection sets the bits pointer to null when it fails; the simulated failure does
        // the same, so the caller cannot mistake an old value for pixels.
        if (ppv)
            *ppv = nullptr;
        return nullptr;
    }
    return static_cast<HBITMAP>(
        TrackGdi(Original(kCreateDIBSection, &::CreateDIBSection)(hdc, pbmi, usage, ppv, hSection, offset)));
}
HDC WINAPI HookCreateCompatibleDC(HDC hdc)
{
    return InjectGdi()
               ? nullptr
               : static_cast<HDC>(TrackGdi(Original(kCreateCompatibleDC, &::CreateCompatibleDC)(hdc)));
}
HBITMAP WINAPI HookCreateCompatibleBitmap(HDC hdc, int cx, int cy)
{
    return InjectGdi() ? nullptr
                       : static_cast<HBITMAP>(TrackGdi(
                             Original(kCreateCompatibleBitmap, &::CreateCompatibleBitmap)(hdc, cx, cy)));
}
HBRUSH WINAPI HookCreateSolidBrush(COLORREF cr)
{
    return InjectGdi() ? nullptr
                       : static_cast<HBRUSH>(TrackGdi(Original(kCreateSolidBrush, &::CreateSolidBrush)(cr)));
}
BOOL WINAPI HookDeleteObject(HGDIOBJ h)
{
    // The handle leaves the set only when GDI confirms the deletion, so an object whose deletion
    // was refused is reported as left.
    const BOOL ok = Original(kDeleteObject, &::DeleteObject)(h);
    if (ok)
        g_gdiObjects.erase(h);
    return ok;
}
BOOL WINAPI HookDeleteDC(HDC h)
{
    // Device contexts share g_gdiObjects with bitmaps and brushes, since HDC converts to HGDIOBJ.
    const BOOL ok = Original(kDeleteDC, &::DeleteDC)(h);
    if (ok)
        g_gdiObjects.erase(h);
    return ok;
}

// *phk is read only after success, when the registry call has filled it in.
LSTATUS TrackKey(LSTATUS err, const HKEY* phk)
{
    if (err == ERROR_SUCCESS && phk)
        g_keys.insert(*phk);
    return err;
}
LSTATUS WINAPI HookRegCreateKeyExW(HKEY hKey,
                                   LPCWSTR pszSubKey,
                                   DWORD reserved,
                                   LPWSTR pszClass,
                                   DWORD options,
                                   REGSAM sam,
                                   LPSECURITY_ATTRIBUTES psa,
                                   PHKEY phk,
                                   LPDWORD pDisposition)
{
    // Returned before the real call, so no key is made and *phk is left alone. As an HRESULT this
    // code is 0x80070005, which Honest accepts.
    if (Inject(kRegistry))
        return ERROR_ACCESS_DENIED;
    return TrackKey(Original(kRegCreateKeyExW, &::RegCreateKeyExW)(hKey, pszSubKey, reserved, pszClass,
                                                                   options, sam, psa, phk, pDisposition),
                    phk);
}
LSTATUS WINAPI HookRegOpenKeyExW(HKEY hKey, LPCWSTR pszSubKey, DWORD options, REGSAM sam, PHKEY phk)
{
    if (Inject(kRegistry))
        return ERROR_ACCESS_DENIED;
    return TrackKey(Original(kRegOpenKeyExW, &::RegOpenKeyExW)(hKey, pszSubKey, options, sam, phk), phk);
}
LSTATUS WINAPI
HookRegSetValueExW(HKEY hKey, LPCWSTR pszName, DWORD reserved, DWORD type, const BYTE* pData, DWORD cb)
{
    // A simulated failure writes nothing, so the value stays as it was in the registry.
    if (Inject(kRegistry))
        return ERROR_ACCESS_DENIED;
    return Original(kRegSetValueExW, &::RegSetValueExW)(hKey, pszName, reserved, type, pData, cb);
}
LSTATUS WINAPI HookRegCloseKey(HKEY hKey)
{
    // A handle is struck off only when the close succeeded. This hook sees what the DLL closes;
    // keys opened by the test itself are not tracked.
    const LSTATUS err = Original(kRegCloseKey, &::RegCloseKey)(hKey);
    if (err == ERROR_SUCCESS)
        g_keys.erase(hKey);
    return err;
}

// One import to patch: the g_original slot, the DLL and function name to look for in the meter's
// import table, and the replacement.
struct HookEntry {
    Import id;
    const char* dll;
    const char* name;
    void* hook;
    bool required;  // the scenario's families are incomplete without it
};
// The names must match the module the DLL really imports from. A required entry that is not found
// stops the child with a fixture error, since calls that slip past a hook would be neither counted
// nor failed. CreateSolidBrush may be absent.
const HookEntry kHooks[] = {
    {kMalloc, "msvcrt.dll", "malloc", reinterpret_cast<void*>(&HookMalloc), true},
    {kCalloc, "msvcrt.dll", "calloc", reinterpret_cast<void*>(&HookCalloc), true},
    {kRealloc, "msvcrt.dll", "realloc", reinterpret_cast<void*>(&HookRealloc), true},
    {kFree, "msvcrt.dll", "free", reinterpret_cast<void*>(&HookFree), true},
    {kCreateDIBSection, "gdi32.dll", "CreateDIBSection", reinterpret_cast<void*>(&HookCreateDIBSection),
     true},
    {kCreateCompatibleDC, "gdi32.dll", "CreateCompatibleDC", reinterpret_cast<void*>(&HookCreateCompatibleDC),
     true},
    {kCreateCompatibleBitmap, "gdi32.dll", "CreateCompatibleBitmap",
     reinterpret_cast<void*>(&HookCreateCompatibleBitmap), true},
    {kCreateSolidBrush, "gdi32.dll", "CreateSolidBrush", reinterpret_cast<void*>(&HookCreateSolidBrush),
     false},
    {kDeleteObject, "gdi32.dll", "DeleteObject", reinterpret_cast<void*>(&HookDeleteObject), true},
    {kDeleteDC, "gdi32.dll", "DeleteDC", reinterpret_cast<void*>(&HookDeleteDC), true},
    {kRegCreateKeyExW, "advapi32.dll", "RegCreateKeyExW", reinterpret_cast<void*>(&HookRegCreateKeyExW),
     true},
    {kRegOpenKeyExW, "advapi32.dll", "RegOpenKeyExW", reinterpret_cast<void*>(&HookRegOpenKeyExW), true},
    {kRegSetValueExW, "advapi32.dll", "RegSetValueExW", reinterpret_cast<void*>(&HookRegSetValueExW), true},
    {kRegCloseKey, "advapi32.dll", "RegCloseKey", reinterpret_cast<void*>(&HookRegCloseKey), true},
};

// ---------------------------------------------------------------------------
// The host's scenario.

enum Step {
    // The order is the scenario: ChildMain runs the steps from 0 up, and a replay repeats the
    // earlier ones. kCreate must stay 0. Report::replayed keeps one bit per step in an unsigned
    // long, 32 bits on Windows, so the 20 steps fit, but more than 32 would not.
    kCreate,
    kSetTextLabel,
    kSetSize,
    kSetLevels,
    kDraw,
    kDrawInBitmap24,
    kDrawInBitmap32,
    kSetVertical,
    kDrawVertical,
    kSetBgColor,
    kSetTextColor,
    kSetLimits,
    kSetChannels,
    kSetDpi,
    kGetLabelThickness,
    kGetTextLabelWidth,
    kSetRegPath,
    kSaveSettings,
    kLoadSettings,
    kSetLocale,
    kSteps
};
// Indexed by Step; a new step needs its name at the same position.
const char* const kStepNames[kSteps] = {
    "create",         "SetTextLabel",   "SetSize",           "SetLevels",
    "Draw",           "DrawInBitmap24", "DrawInBitmap32",    "SetVertical",
    "Draw(vertical)", "SetColor(bg)",   "SetColor(text)",    "SetLimits_dB",
    "SetChannels",    "SetDpi",         "GetLabelThickness", "GetTextLabelWidth",
    "SetRegPath",     "SaveSettings",   "LoadSettings",      "SetLocale",
};

// IQzAudioMeter2's settings of the scenario: six channels (saved, and
// loaded back) and 144 DPI, both new layouts.
constexpr LONG kScenarioChannels = 6;
constexpr LONG kScenarioDpi = 144;

// Serves both steps of the second interface, which is queried anew on each call and released on
// return. A failed query is returned as the step's result. Any step other than kSetChannels sets
// the DPI.
HRESULT SetSecondInterfaceSetting(IQzAudioMeter* m, int step)
{
    ComPtr<IQzAudioMeter2> m2;
    HRESULT hr = m->QueryInterface(IID_IQzAudioMeter2, m2.put_void());
    if (SUCCEEDED(hr))
        hr = step == kSetChannels ? m2->SetChannels(kScenarioChannels) : m2->SetDpi(kScenarioDpi);
    return hr;
}
// Steps whose pixels or value are compared.
bool HasOutput(int s)
{
    // For the other steps Run leaves the output at 0, so there is nothing to compare.
    return s == kDraw || s == kDrawInBitmap24 || s == kDrawInBitmap32 || s == kDrawVertical ||
           s == kGetLabelThickness || s == kGetTextLabelWidth;
}

// 64-bit FNV-1a: each byte is xored in before the multiplication, so the position of a byte counts
// as well as its value. Two runs are compared by this number alone, which keeps whole pictures out
// of the result file.
uint64_t Hash(const void* p, size_t n, uint64_t h = 14695981039346656037ull)
{
    for (size_t i = 0; i < n; ++i)
        h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
    return h;
}

// A host's own bottom-up bitmap in plain memory, refilled before each paint.
struct HostBitmap {
    BITMAPINFOHEADER header;
    std::vector<uint8_t> bytes;

    HostBitmap(int bpp, int width, int height) : header(HostHeader(bpp, width, height))
    {
        // DIB rows are padded to a multiple of 4 bytes. At 24 bits, 203 pixels take 609 bytes and
        // (609 + 3) & ~3 gives 612, which leaves 3 padding bytes per row; at 32 bits the row is
        // 812 bytes and needs none.
        const int stride = bpp == 24 ? (width * 3 + 3) & ~3 : width * 4;
        bytes.resize(static_cast<size_t>(stride) * height);
    }
    HRESULT Paint(IQzAudioMeter* m, HDC model, uint64_t* out)
    {
        // The pattern depends on the position alone, so each paint starts from the same bytes. The
        // hash covers the whole buffer, so a stray write into padding or outside the meter changes
        // it as surely as a wrong pixel does.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(0xA5 ^ (i * 37));
        const HRESULT hr = m->DrawInBitmap(HandleArg(model), sizeof header, reinterpret_cast<byte*>(&header),
                                           static_cast<LONG>(bytes.size()), bytes.data());
        *out = Hash(bytes.data(), bytes.size());
        // The hash is taken even after a failure; Judge uses it only when the step succeeded.
        return hr;
    }
};

// Owns one BSTR for the lifetime of the object. SysAllocString returns null when it runs out of
// memory, and SysFreeString accepts null.
class Bstr {
public:
    explicit Bstr(const wchar_t* s) : m_b(::SysAllocString(s)) {}
    // A copy would free the same string twice.
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { ::SysFreeString(m_b); }
    BSTR get() const { return m_b; }

private:
    BSTR m_b;
};

// What the scenario paints into and passes; all made by the host, never
// through the DLL's imports. The meter (200 x 50 at 0, 0) fits the host
// bitmaps with the edge rule's spare row and column; 203 makes 24-bit rows
// padded.
struct Scene {
    Dib dib{256, 256};
    HostBitmap host24{24, 203, 53};
    HostBitmap host32{32, 203, 53};
    qz::WindowDC screen;
    Bstr label{L"L|R"};
    Bstr regPath;
    Bstr replayPath;      // a fresh meter replaying the scenario saves here
    // While set, Run gives SetRegPath the replay's own key, so that a replayed SaveSettings cannot
    // overwrite what the scenario's meter saved and will load.
    bool replay = false;  // the replaying meter's turn
    LONG limits[6] = {-2, -9, -30, -50, -80, -1};

    explicit Scene(const std::wstring& key) : regPath(key.c_str()), replayPath((key + L"-replay").c_str()) {}

    HRESULT Draw(IQzAudioMeter* m, uint64_t* out)
    {
        // A fixed fill before each paint makes the areas the meter does not touch equal in all
        // runs, so pictures can be compared by hash over the whole bitmap.
        dib.Fill(0xDEADBEEF);
        // GDI may still hold batched drawing when Draw returns; the flush that follows must come
        // before the bits are read.
        const HRESULT hr = m->Draw(dib.dcArg());
        ::GdiFlush();
        *out = Hash(dib.bits(), sizeof(uint32_t) * dib.width() * dib.height());
        return hr;
    }
    // One step after create on the meter; *out gets the pixels' hash or the value.
    HRESULT Run(int step, IQzAudioMeter* m, uint64_t* out)
    {
        *out = 0;
        // A getter that fails without writing leaves -1. The cast at the end goes through
        // uint32_t, so this is reported as ffffffff and not sign-extended to 64 bits.
        LONG v = -1;
        // Stays the result for a step the switch does not know, such as kCreate, which ChildMain
        // handles itself. E_UNEXPECTED is not a Win32 code, so Honest would reject it.
        HRESULT hr = E_UNEXPECTED;
        switch (step) {
            case kSetTextLabel:
                return m->SetTextLabel(label.get());
            case kSetSize:
                return m->SetSize(200, 50);
            case kSetLevels:
                return m->SetLevels(16000, 3000);
            case kDraw:
            case kDrawVertical:
                return Draw(m, out);
            case kDrawInBitmap24:
                // The model context is the screen's here and a memory DC in the 32-bit step, so
                // both kinds get used.
                return host24.Paint(m, screen.get(), out);
            case kDrawInBitmap32:
                return host32.Paint(m, dib.dc(), out);
            case kSetVertical:
                return m->SetVertical(1);
            case kSetBgColor:
                return m->SetColor(0, RGB(10, 20, 30));
            case kSetTextColor:
                return m->SetColor(1, RGB(240, 230, 90));
            case kSetLimits:
                return m->SetLimits_dB(6, limits);
            case kSetChannels:
            case kSetDpi:
                return SetSecondInterfaceSetting(m, step);
            case kGetLabelThickness:
                hr = m->GetLabelThickness(dib.dcArg(), &v);
                break;
            case kGetTextLabelWidth:
                hr = m->GetTextLabelWidth(dib.dcArg(), &v);
                break;
            case kSetRegPath:
                // A fresh meter replaying the scenario must save to and load from its own key; see
                // replay.
                return m->SetRegPath(replay ? replayPath.get() : regPath.get());
            case kSaveSettings:
                return m->SaveSettings();
            case kLoadSettings:
                return m->LoadSettings();
            case kSetLocale:
                return m->SetLocale(1049);
        }
        *out = static_cast<uint64_t>(static_cast<uint32_t>(v));
        return hr;
    }
    // The scenario's settings given again, then what the meter paints; false
    // when a call fails. The peak-hold markers depend on the frames painted
    // since the last change of size, so a passing size starts them afresh.
    bool Settle(IQzAudioMeter* m, uint64_t* picture)
    {
        uint64_t h[4] = {};
        // The calls run in this order and stop at the first that does not return exactly S_OK. The
        // size 201 x 51 comes first so that the later 200 x 50 is a real change. Four paints
        // follow: DIB, 24-bit and 32-bit horizontally, then the DIB vertically. After an early
        // stop the hashes not reached are 0, so *picture is still defined.
        const bool ok =
            m->SetSize(201, 51) == S_OK && m->SetTextLabel(label.get()) == S_OK &&
            m->SetSize(200, 50) == S_OK && m->SetVertical(0) == S_OK && m->SetLevels(16000, 3000) == S_OK &&
            m->SetColor(0, RGB(10, 20, 30)) == S_OK && m->SetColor(1, RGB(240, 230, 90)) == S_OK &&
            m->SetLimits_dB(6, limits) == S_OK && SetSecondInterfaceSetting(m, kSetChannels) == S_OK &&
            SetSecondInterfaceSetting(m, kSetDpi) == S_OK && m->SetLocale(1049) == S_OK &&
            Draw(m, &h[0]) == S_OK && host24.Paint(m, screen.get(), &h[1]) == S_OK &&
            host32.Paint(m, dib.dc(), &h[2]) == S_OK && m->SetVertical(1) == S_OK && Draw(m, &h[3]) == S_OK;
        *picture = Hash(h, sizeof h);
        return ok;
    }
};

// Asks the DLL's own class-object entry point, so the class need not be registered. The factory
// reference is dropped on return; only the meter stays with the caller.
HRESULT CreateThroughFactory(ComPtr<IQzAudioMeter>& meter)
{
    ComPtr<IClassFactory> factory;
    HRESULT hr = MeterDll::Get().pfnGetClassObject(CLSID_QzAudioMeter, IID_IClassFactory, factory.put_void());
    if (SUCCEEDED(hr))
        hr = factory->CreateInstance(nullptr, IID_IQzAudioMeter, meter.put_void());
    return hr;
}

// What a child found, as one line of key=value fields.
struct Report {
    // Must contain no spaces, because Parse splits the line at white space. Hence the hyphens and
    // commas in the texts assigned to it.
    std::string error;  // the fixture could not run the point
    unsigned long calls[kFamilies] = {};
    unsigned long injected = 0;
    int steps = 0;  // steps run: the scenario stops when create fails
    // Entries from steps onward were never run and keep 0, which reads as S_OK, so a reader must
    // stop at steps.
    HRESULT hr[kSteps] = {};
    uint64_t out[kSteps] = {};
    // Bit per step: xhr and xout hold what a fresh meter given the calls that
    // succeeded here answered for it (after a failed step, and in the clean run).
    unsigned long replayed = 0;
    HRESULT xhr[kSteps] = {};
    uint64_t xout[kSteps] = {};
    int recovered = 0;
    // keyHandles counts HKEYs still open; keysLeft counts registry keys that still exist.
    unsigned long heap = 0, gdi = 0, keyHandles = 0, keysLeft = 0;

    std::string Format() const
    {
        std::ostringstream o;
        // Turns each value into its unsigned type before widening it. The HRESULT 0x80070005 is a
        // negative long and would otherwise print as ffffffff80070005. The unary plus makes
        // decltype yield the plain type without const or reference, which make_unsigned needs.
        auto list = [&o](const char* name, const auto* v, int n) {
            o << ' ' << name << '=';
            for (int i = 0; i < n; ++i)
                o << (i ? "," : "")
                  << static_cast<uint64_t>(static_cast<std::make_unsigned_t<decltype(+v[0])>>(v[i]));
        };
        // The hex setting holds for the rest of the stream, so every number in the line is
        // hexadecimal and Parse has to read it so.
        o << std::hex << "result";
        list("calls", calls, kFamilies);
        o << " injected=" << injected << " steps=" << steps;
        list("hr", hr, kSteps);
        list("out", out, kSteps);
        list("xhr", xhr, kSteps);
        list("xout", xout, kSteps);
        o << " replayed=" << replayed << " recovered=" << recovered << " heap=" << heap << " gdi=" << gdi
          << " hkeys=" << keyHandles << " keys=" << keysLeft << " error=" << (error.empty() ? "-" : error)
          << '\n';
        return o.str();
    }
    // The counterpart of Format. Returns false for a line that does not start with "result" or has
    // a field without '='; a field with an unknown key is skipped.
    bool Parse(const std::string& line)
    {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word != "result")
            return false;
        auto list = [](std::istringstream& s, auto* v, int n) {
            for (int i = 0; i < n; ++i) {
                s >> std::hex >> v[i];
                // Skips the comma between two values.
                if (i + 1 < n)
                    s.ignore(1);
            }
        };
        while (in >> word) {
            const size_t eq = word.find('=');
            if (eq == std::string::npos)
                return false;
            const std::string key = word.substr(0, eq);
            std::istringstream v(word.substr(eq + 1));
            // HRESULTs are read as unsigned long and cast afterwards: 80070005 does not fit a
            // signed 32-bit long, and extracting it as one would put the stream into a failed
            // state.
            unsigned long hrs[kSteps] = {};
            auto hresults = [&](HRESULT* dst) {
                list(v, hrs, kSteps);
                for (int i = 0; i < kSteps; ++i)
                    dst[i] = static_cast<HRESULT>(hrs[i]);
            };
            if (key == "calls")
                list(v, calls, kFamilies);
            else if (key == "injected")
                v >> std::hex >> injected;
            else if (key == "steps")
                v >> std::hex >> steps;
            else if (key == "hr")
                hresults(hr);
            else if (key == "xhr")
                hresults(xhr);
            else if (key == "out")
                list(v, out, kSteps);
            else if (key == "xout")
                list(v, xout, kSteps);
            else if (key == "replayed")
                v >> std::hex >> replayed;
            else if (key == "recovered")
                v >> recovered;
            else if (key == "heap")
                v >> std::hex >> heap;
            else if (key == "gdi")
                v >> std::hex >> gdi;
            else if (key == "hkeys")
                v >> std::hex >> keyHandles;
            else if (key == "keys")
                v >> std::hex >> keysLeft;
            else if (key == "error")
                error = word.substr(eq + 1) == "-" ? "" : word.substr(eq + 1);
        }
        return true;
    }
};

// Parent and child build the same name from the parent's process id and the run's index. The id
// keeps two test programs running at once apart, the index the children of one.
std::wstring ResultPath(DWORD parent, unsigned index)
{
    wchar_t dir[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, dir);
    return std::wstring(dir) + L"qzfault-" + std::to_wstring(parent) + L"-" + std::to_wstring(index) +
           L".txt";
}
// The settings key of one run, below HKCU\Software\Orvanta\.
std::wstring RunKey(DWORD parent, unsigned index)
{
    // The same pair of numbers gives each run its own settings key, so parallel children do not
    // meet in the registry.
    return L"QzFaultTest" + std::to_wstring(parent) + L"-" + std::to_wstring(index);
}
const std::wstring kOrvanta = L"Software\\Orvanta\\";

// The key itself and its subkeys, as far as they exist.
unsigned long KeysLeft(const std::wstring& key)
{
    // The key is opened with this program's own import, which is not hooked, so the check does not
    // show up in g_keys.
    qz::UniqueKey k;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, (kOrvanta + key).c_str(), 0, KEY_READ, k.put()) != ERROR_SUCCESS)
        return 0;
    DWORD subkeys = 0;
    ::RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr);
    // A key without subkeys gives 1, one with two direct subkeys 3. SaveSettings may rightly leave
    // a key behind; Judge counts only what exceeds the clean run.
    return 1 + subkeys;
}

class ResultFile {
public:
    explicit ResultFile(const std::wstring& path)
        : m_h(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr))
    {
    }
    // A copy would close the handle twice.
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;
    ~ResultFile()
    {
        if (m_h != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_h);
    }
    // Unbuffered, so that what was written survives a crash.
    void Write(const std::string& s)
    {
        DWORD written = 0;
        // When the file could not be created, writing does nothing. The parent then finds no
        // report and counts the run as a crash.
        if (m_h != INVALID_HANDLE_VALUE)
            ::WriteFile(m_h, s.data(), static_cast<DWORD>(s.size()), &written, nullptr);
    }

private:
    HANDLE m_h;
};

// Runs one point: patch the imports, warm up, run the scenario with counting on, check recovery,
// release, report. It returns 0 on fixture errors too, because Collect takes any other exit code
// for a crash; errors travel in the report instead.
int ChildMain(int family, Mode mode, unsigned long k, bool warmUp, DWORD parent, unsigned index)
{
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    ResultFile file(ResultPath(parent, index));
    Report r;
    const std::wstring key = RunKey(parent, index);
    if (FAILED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) || !MeterDll::Get().pfnGetClassObject) {
        r.error = "QzAudioMeter.dll-not-loaded";
        file.Write(r.Format());
        return 0;
    }
    // Declared before the scene and the meter, so the patches outlive both and see their last
    // releases.
    std::vector<std::unique_ptr<ImportPatch>> patches;
    for (const HookEntry& h : kHooks) {
        patches.push_back(std::make_unique<ImportPatch>(MeterDll::Get().hModule, h.dll, h.name, h.hook));
        // The slot is filled before the DLL is next called, since the new hook forwards through
        // it.
        g_original[h.id] = patches.back()->Original();
        // All missing imports are collected before giving up, so that one run names every one of
        // them.
        if (h.required && !patches.back()->Patched())
            r.error += std::string(r.error.empty() ? "" : ",") + "no-import-" + h.name;
    }
    if (!r.error.empty()) {
        file.Write(r.Format());
        return 0;
    }
    // Has no effect yet: g_counting is still off, so the class object and the warm-up pass without
    // these faults.
    g_injection = Injection{family, mode, k};
    Scene scene(key);
    // Half the points run on a thread that has already run a meter through a
    // failed allocation (a throwaway meter before the scenario; blocks count
    // from then), half on a thread that never ran one. (When the warm-up
    // alone kills the child, the parent runs every point without it.)
    file.Write("at warm-up\n");
    {
        // The class object is the module's, kept until the DLL unloads:
        // made before the count, as by a host's first CoGetClassObject.
        ComPtr<IClassFactory> factory;
        if (FAILED(MeterDll::Get().pfnGetClassObject(CLSID_QzAudioMeter, IID_IClassFactory,
                                                     factory.put_void()))) {
            r.error = "class-object-failed";
            file.Write(r.Format());
            return 0;
        }
    }
    if (warmUp) {
        ComPtr<IQzAudioMeter> warm;
        if (FAILED(CreateThroughFactory(warm))) {
            r.error = "warm-up-create-failed";
            file.Write(r.Format());
            return 0;
        }
        // Makes the first allocation inside SetTextLabel fail. The result of the call is ignored;
        // what matters is that the thread has been through a failure.
        g_failNextAllocation = true;
        warm->SetTextLabel(scene.label.get());
        // Cleared again in case SetTextLabel allocated nothing; otherwise the flag would fail an
        // allocation of the scenario itself.
        g_failNextAllocation = false;
    }
    // Blocks that are alive now, such as those of the class object, are no longer counted as left
    // over, and freeing them later does no harm.
    g_blocks.clear();
    ComPtr<IQzAudioMeter> meter;
    bool failedBefore = false;
    g_counting = true;
    for (int s = 0; s < kSteps; ++s) {
        // Written before the step runs, so the last such line in the file names the step in which
        // a child crashed or hung.
        file.Write("at " + std::to_string(s) + "\n");
        r.steps = s + 1;
        r.hr[s] = s == kCreate ? CreateThroughFactory(meter) : scene.Run(s, meter.get(), &r.out[s]);
        // Without a meter there is nothing to call the other steps on.
        if (s == kCreate && FAILED(r.hr[s]))
            break;
        // After a failed step the clean run's results no longer apply (no
        // path saves nothing, no label moves the bars): a fresh meter given
        // the calls that succeeded here tells what this step must answer.
        // The clean run checks that this agrees with itself.
        if (failedBefore || mode == kNone) {
            // The replay must neither meet faults nor use up call numbers, so that k keeps
            // pointing at the same scenario call as in the clean run.
            g_counting = false;
            scene.replay = true;
            ComPtr<IQzAudioMeter> fresh;
            HRESULT hr = CreateThroughFactory(fresh);
            // Repeats just the earlier steps that succeeded. If SetSize (2) failed and Draw (4) is
            // next, the fresh meter gets SetTextLabel (1) and SetLevels (3), and then draws.
            for (int j = 1; j < s && SUCCEEDED(hr); ++j) {
                uint64_t ignored = 0;
                if (SUCCEEDED(r.hr[j]))
                    hr = scene.Run(j, fresh.get(), &ignored);
            }
            // For kCreate, the creation of the fresh meter is itself the answer. If the replay
            // failed before reaching the step, its error is recorded as the expected result.
            r.xhr[s] = FAILED(hr) || s == kCreate ? hr : scene.Run(s, fresh.get(), &r.xout[s]);
            r.replayed |= 1ul << s;
            scene.replay = false;
            g_counting = true;
        }
        // Any result other than S_OK counts, a success code such as S_FALSE included. Judge
        // applies the same test against the clean run, whose results RunFamily requires to be
        // S_OK.
        failedBefore = failedBefore || r.hr[s] != S_OK;
    }
    // The faults stop: the same meter and a fresh one, given the scenario's
    // settings, must paint alike.
    g_counting = false;
    file.Write("at recovery\n");
    // Stands when create failed: there is no meter that could recover.
    r.recovered = 1;
    if (meter) {
        ComPtr<IQzAudioMeter> fresh;
        uint64_t mine = 0, theirs = 0;
        // Both meters must get through Settle without an error and give the same combined hash.
        // The fresh one is released at the end of this block, before anything is counted.
        r.recovered = scene.Settle(meter.get(), &mine) && SUCCEEDED(CreateThroughFactory(fresh)) &&
                      scene.Settle(fresh.get(), &theirs) && mine == theirs;
    }
    file.Write("at Release\n");
    // Comes before the counts below, so that they show just what outlived the last reference.
    meter.reset();
    r.injected = g_injected;
    std::copy(g_calls, g_calls + kFamilies, r.calls);
    r.heap = static_cast<unsigned long>(g_blocks.size());
    r.gdi = static_cast<unsigned long>(g_gdiObjects.size());
    r.keyHandles = static_cast<unsigned long>(g_keys.size());
    r.keysLeft = KeysLeft(key);
    // The result line is written last; when it is missing, the parent knows the child did not get
    // this far.
    file.Write(r.Format());
    return 0;
}

// ---------------------------------------------------------------------------
// The parent: children per point, then the tables.

struct CloseProcess {
    void operator()(HANDLE h) const noexcept { ::CloseHandle(h); }
};
using UniqueProcess = qz::UniqueHandle<HANDLE, CloseProcess>;

// One child run. For the clean run family is -1 and k is not used.
struct Point {
    int family;
    Mode mode;
    unsigned long k;
    bool warmUp;
};

struct Outcome {
    Point point;
    bool hung = false;
    bool crashed = false;
    DWORD exitCode = 0;
    // The text after "at " in the last progress line; empty when the child ended before writing
    // one.
    std::string lastStep;  // where a crash or hang happened
    Report report;
};

std::string StepName(const std::string& at)
{
    if (at.empty())
        return "start";
    const int s = std::atoi(at.c_str());
    return at == "recovery" || at == "Release" ? at : s >= 0 && s < kSteps ? kStepNames[s] : at;
}

// Starts this same program for one point. Returns an empty handle when the process cannot be
// created, which RunPoints reports as a fixture error.
UniqueProcess StartChild(const Point& p, unsigned index)
{
    wchar_t exe[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    // The path is quoted because it may contain spaces. Together with it there are eight
    // arguments, the count main checks for; a new field has to be added in both places.
    std::wstring cmd = L"\"" + std::wstring(exe) + L"\" --qz-fault-child " + std::to_wstring(p.family) +
                       L" " + std::to_wstring(p.mode) + L" " + std::to_wstring(p.k) + L" " +
                       (p.warmUp ? L"1 " : L"0 ") + std::to_wstring(::GetCurrentProcessId()) + L" " +
                       std::to_wstring(index);
    // The children's own output (abort's message) is not ours to show.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                               OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    // Handles are inherited, so the child writes to NUL. The parent closes its own copy after the
    // start, which does not affect the child's.
    si.hStdInput = si.hStdOutput = si.hStdError = nul;
    PROCESS_INFORMATION pi = {};
    const BOOL ok =
        ::CreateProcessW(exe, &cmd[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    if (nul != INVALID_HANDLE_VALUE)
        ::CloseHandle(nul);
    if (!ok)
        return UniqueProcess();
    ::CloseHandle(pi.hThread);
    return UniqueProcess(pi.hProcess);
}

// Call it once the process has ended and hung and exitCode are set, since both decide the verdict.
// It reads and deletes the result file, then removes the run's registry keys, which a crashed
// child would otherwise leave behind.
void Collect(Outcome& o, unsigned index)
{
    const std::wstring path = ResultPath(::GetCurrentProcessId(), index);
    std::string text;
    if (FILE* f = _wfopen(path.c_str(), L"rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
    }
    ::DeleteFileW(path.c_str());
    std::istringstream lines(text);
    std::string line;
    bool reported = false;
    while (std::getline(lines, line)) {
        // Later progress lines replace earlier ones, so the last step begun remains.
        if (line.compare(0, 3, "at ") == 0)
            o.lastStep = line.substr(3);
        else
            reported = o.report.Parse(line) || reported;
    }
    // A missing report or a nonzero exit code means a crash, unless the parent ended the child
    // itself, which is already recorded as a hang.
    if (!reported || o.exitCode != 0)
        o.crashed = !o.hung;
    // The scenario's key and the replay's. The results are ignored, as a run may have stopped
    // before making either.
    for (const wchar_t* suffix : {L"", L"-replay"}) {
        const std::wstring key = kOrvanta + RunKey(::GetCurrentProcessId(), index) + suffix;
        ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
    }
}

// Runs the points, a few children at a time.
std::vector<Outcome> RunPoints(const std::vector<Point>& points)
{
    static unsigned s_index = 0;  // keeps result files and keys apart across calls
    struct Live {
        // Position in points and outcomes, so the results keep the order of the points whichever
        // child ends first.
        size_t slot;
        unsigned index;
        UniqueProcess process;
        DWORD start;
    };
    std::vector<Outcome> outcomes(points.size());
    std::vector<Live> live;
    size_t next = 0;
    while (next < points.size() || !live.empty()) {
        // Tops up to kParallelChildren. A child that cannot be started is recorded and skipped, so
        // the loop still moves on.
        while (next < points.size() && live.size() < kParallelChildren) {
            outcomes[next].point = points[next];
            const unsigned index = s_index++;
            UniqueProcess p = StartChild(points[next], index);
            if (!p) {
                outcomes[next].report.error = "CreateProcess-failed";
                ++next;
                continue;
            }
            live.push_back(Live{next++, index, std::move(p), ::GetTickCount()});
        }
        std::vector<HANDLE> handles;
        for (const Live& l : live)
            handles.push_back(l.process.get());
        // Nothing is live when every start failed, and waiting on zero handles is an error. The
        // 100 ms limit lets the hang check below run even while no child ends.
        if (!handles.empty())
            ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, 100);
        // i advances only past a child that is still running: erasing a finished one moves the
        // next into its place.
        for (size_t i = 0; i < live.size();) {
            Outcome& o = outcomes[live[i].slot];
            const bool done = ::WaitForSingleObject(live[i].process.get(), 0) == WAIT_OBJECT_0;
            // Unsigned subtraction gives the right span even when GetTickCount wraps to 0 in
            // between. A hung child is ended and waited for, so its result file is closed before
            // Collect opens it.
            if (!done && ::GetTickCount() - live[i].start > kHangTimeoutMs) {
                ::TerminateProcess(live[i].process.get(), 1);
                ::WaitForSingleObject(live[i].process.get(), INFINITE);
                o.hung = true;
            } else if (!done) {
                ++i;
                continue;
            }
            ::GetExitCodeProcess(live[i].process.get(), &o.exitCode);
            Collect(o, live[i].index);
            // Also closes the process handle, which is needed until the exit code has been read.
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    return outcomes;
}

// The clean run, with the warm-up when the DLL survives it.
const Outcome& CleanRun()
{
    static const Outcome clean = [] {
        Outcome o = RunPoints({Point{-1, kNone, 0, true}}).front();
        if ((o.crashed || o.hung) && o.lastStep == "warm-up")
            o = RunPoints({Point{-1, kNone, 0, false}}).front();
        return o;
    }();
    return clean;
}

std::vector<unsigned long> Spread(unsigned long n)
{
    std::vector<unsigned long> ks;
    // Up to 40 calls are all tested. Above that, integer steps run from 1 to n: for n = 118 the
    // values are 1 + j * 117 / 39, so 1, 4, 7 up to 118. As n - 1 is then greater than 39, no
    // value appears twice.
    for (unsigned long j = 0; j < std::min(n, kMaxPoints); ++j)
        ks.push_back(n <= kMaxPoints ? j + 1 : 1 + j * (n - 1) / (kMaxPoints - 1));
    return ks;
}

bool Honest(HRESULT hr)
{
    // 0x8007000E (out of memory) and 0x80070005 (access denied) pass. E_FAIL, 0x80004005, has
    // another facility and does not, nor does any success code.
    return FAILED(hr) && HRESULT_FACILITY(hr) == FACILITY_WIN32;
}

struct Tally {
    // Crashes, hangs, wrong, dishonest and unrecovered count points, not steps: a point with three
    // wrong pictures adds one to wrong.
    size_t runs = 0, crashes = 0, hangs = 0, wrong = 0, dishonest = 0, unrecovered = 0, errors = 0;
    // Sums over the points of what each left beyond the clean run.
    unsigned long heap = 0, gdi = 0, keys = 0;
    std::vector<std::string> lines;

    bool Clean() const
    {
        return !crashes && !hangs && !wrong && !dishonest && !unrecovered && !errors && !heap && !gdi &&
               !keys;
    }
};

std::string Hex(unsigned long v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lX", v);
    return buf;
}

// Judges one point against the clean run.
void Judge(const Outcome& o, const Report& clean, Tally& t)
{
    ++t.runs;
    std::vector<std::string> found;
    const Report& r = o.report;
    if (o.hung) {
        ++t.hangs;
        found.push_back("hang in " + StepName(o.lastStep));
    } else if (o.crashed) {
        ++t.crashes;
        found.push_back("crash (exit code " + Hex(o.exitCode) + ", no report) in " + StepName(o.lastStep));
    } else if (!r.error.empty()) {
        ++t.errors;
        found.push_back("fixture: " + r.error);
    } else {
        bool wrong = false, dishonest = false, deviated = false;
        std::string failed;  // the honest failures, as context for a finding
        for (int s = 0; s < r.steps; ++s) {
            const bool replayed = r.replayed >> s & 1;
            // From the first deviation on, each step needs the child's replay as its measure;
            // without one it cannot be judged.
            if (deviated && !replayed) {
                ++t.errors;
                found.push_back(std::string("fixture: no replay for ") + kStepNames[s]);
                break;
            }
            // Before any deviation the clean run is the measure, afterwards the fresh meter that
            // was given the same successful calls.
            const HRESULT expectedHr = deviated ? r.xhr[s] : clean.hr[s];
            const uint64_t expectedOut = deviated ? r.xout[s] : clean.out[s];
            const bool same = r.hr[s] == expectedHr;
            // An unexpected success, S_FALSE for instance, is a finding as well, since Honest
            // accepts failures only. A failure that the replay shows too counts as the same
            // result.
            if (!same && !Honest(r.hr[s])) {
                dishonest = true;
                found.push_back(std::string(kStepNames[s]) + " returned " +
                                Hex(static_cast<unsigned long>(r.hr[s])));
            }
            // Output is compared only when the call succeeded as expected; after a failure the
            // pixels may be anything.
            if (same && SUCCEEDED(r.hr[s]) && HasOutput(s) && r.out[s] != expectedOut) {
                wrong = true;
                found.push_back(std::string(kStepNames[s]) + " " + Hex(static_cast<unsigned long>(r.hr[s])) +
                                (s == kGetLabelThickness || s == kGetTextLabelWidth ? " with a wrong value"
                                                                                    : " with wrong pixels"));
            }
            if (!same && Honest(r.hr[s]))
                failed += std::string(failed.empty() ? "" : ", ") + kStepNames[s] + " " +
                          Hex(static_cast<unsigned long>(r.hr[s]));
            // Updated after the step is judged, so the step that deviates first is itself still
            // measured against the clean run.
            deviated = deviated || r.hr[s] != clean.hr[s];
        }
        t.wrong += wrong;
        t.dishonest += dishonest;
        if (!r.recovered) {
            ++t.unrecovered;
            found.push_back("no recovery: the meter paints unlike a fresh one after the faults");
        }
        // Unsigned values, so the comparison has to come first: 1 block against 3 in the clean run
        // must give 0 and not a huge number.
        const unsigned long heap = r.heap > clean.heap ? r.heap - clean.heap : 0;
        const unsigned long gdi = r.gdi > clean.gdi ? r.gdi - clean.gdi : 0;
        const unsigned long keys = (r.keyHandles > clean.keyHandles ? r.keyHandles - clean.keyHandles : 0) +
                                   (r.keysLeft > clean.keysLeft ? r.keysLeft - clean.keysLeft : 0);
        t.heap += heap;
        t.gdi += gdi;
        t.keys += keys;
        if (heap || gdi || keys)
            found.push_back("left: " + std::to_string(heap) + " heap blocks, " + std::to_string(gdi) +
                            " GDI objects, " + std::to_string(keys) + " keys");
        // Added only beside a real finding; a point with nothing but honest failures stays silent.
        if (!found.empty())
            found.push_back("failed honestly: " + (failed.empty() ? std::string("none") : failed));
    }
    if (found.empty())
        return;
    std::string line = std::string("  ") + kFamilyNames[o.point.family] + " " + kModeNames[o.point.mode] +
                       " k=" + std::to_string(o.point.k) + ":";
    for (size_t i = 0; i < found.size(); ++i)
        line += (i ? "; " : " ") + found[i];
    t.lines.push_back(line);
}

// Returns void because gtest's ASSERT macros leave the function with a plain return. It first
// makes sure the clean run is a usable reference, then runs the points, prints the tables and at
// last sets the verdict.
void RunFamily(Family family)
{
    const Outcome& clean = CleanRun();
    const Report& c = clean.report;
    ASSERT_FALSE(clean.crashed || clean.hung)
        << "the clean run " << (clean.hung ? "hung" : "crashed") << " in " << StepName(clean.lastStep)
        << ", exit " << Hex(clean.exitCode);
    ASSERT_EQ(c.error, "");
    ASSERT_EQ(c.steps, kSteps);
    for (int s = 0; s < kSteps; ++s)
        ASSERT_EQ(c.hr[s], S_OK) << "the clean run's " << kStepNames[s];
    // The replay is the measure after a failure, so it must first agree with the real meter when
    // nothing fails.
    for (int s = 0; s < kSteps; ++s) {
        ASSERT_TRUE(c.replayed >> s & 1);
        ASSERT_EQ(c.xhr[s], c.hr[s]) << "a fresh meter given the same calls answers differently: "
                                     << kStepNames[s];
        ASSERT_EQ(c.xout[s], c.out[s])
            << "a fresh meter given the same calls paints differently: " << kStepNames[s];
    }
    ASSERT_TRUE(c.recovered) << "a meter given its settings again paints unlike a fresh one";
    // With no calls there would be no points, and the test would pass without having tested
    // anything.
    ASSERT_GT(c.calls[family], 0ul) << "the scenario makes no " << kFamilyNames[family] << " call";

    // Unset and "0" both mean a normal, failing run.
    const bool reportOnly = std::getenv("QZ_FAULTS_REPORT_ONLY") != nullptr &&
                            std::strcmp(std::getenv("QZ_FAULTS_REPORT_ONLY"), "0") != 0;
    const std::vector<unsigned long> ks = Spread(c.calls[family]);
    std::vector<Point> points;
    for (Mode mode : {kOnce, kFromK}) {
        // Every second k gets the warm-up, the same ones in both modes, so a difference between
        // the modes does not come from it.
        for (size_t j = 0; j < ks.size(); ++j)
            points.push_back(Point{family, mode, ks[j], clean.point.warmUp && j % 2 == 0});
    }
    const std::vector<Outcome> outcomes = RunPoints(points);
    // Indexed by Mode: kOnce is 0 and kFromK is 1.
    Tally tallies[2];
    for (const Outcome& o : outcomes)
        Judge(o, c, tallies[o.point.mode]);

    std::printf(
        "%s faults, %s DLL: the clean run makes %lu memory, %lu GDI and %lu registry calls; "
        "at most %lu points per mode; clean run leaves %lu heap blocks, %lu GDI objects, %lu keys%s\n",
        kFamilyNames[family], kBuild, c.calls[kMemory], c.calls[kGdi], c.calls[kRegistry], kMaxPoints, c.heap,
        c.gdi, c.keyHandles + c.keysLeft,
        clean.point.warmUp ? "" : "; no warm-up: one failed allocation in SetTextLabel kills the process");
    std::printf("%-9s %-7s %6s %5s %7s %5s %6s %9s %11s %5s %4s %4s\n", "family", "mode", "points", "runs",
                "crashes", "hangs", "wrong", "dishonest", "unrecovered", "heap", "gdi", "keys");
    for (Mode mode : {kOnce, kFromK}) {
        const Tally& t = tallies[mode];
        // The points column shows the calls the clean run makes, the runs column how many of them
        // were tested, at most kMaxPoints.
        std::printf("%-9s %-7s %6lu %5zu %7zu %5zu %6zu %9zu %11zu %5lu %4lu %4lu\n", kFamilyNames[family],
                    kModeNames[mode], c.calls[family], t.runs, t.crashes, t.hangs, t.wrong, t.dishonest,
                    t.unrecovered, t.heap, t.gdi, t.keys);
    }
    for (Mode mode : {kOnce, kFromK}) {
        for (const std::string& line : tallies[mode].lines)
            std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
    if (reportOnly)
        return;
    // EXPECT and not ASSERT, so that a failure in the first mode does not hide the second.
    for (Mode mode : {kOnce, kFromK}) {
        const Tally& t = tallies[mode];
        EXPECT_TRUE(t.Clean()) << kFamilyNames[family] << " " << kModeNames[mode] << ": " << t.crashes
                               << " crashes, " << t.hangs << " hangs, " << t.wrong << " wrong successes, "
                               << t.dishonest << " dishonest results, " << t.unrecovered << " unrecovered, "
                               << t.errors << " fixture errors, leaks " << t.heap << " heap blocks, " << t.gdi
                               << " GDI objects, " << t.keys << " keys (points listed above)";
    }
}

TEST(Faults, Memory)
{
    RunFamily(kMemory);
}
TEST(Faults, Gdi)
{
    RunFamily(kGdi);
}
TEST(Faults, Registry)
{
    RunFamily(kRegistry);
}

}  // namespace

// A child runs one point and writes its report; anything else is the test.
// (Defining main keeps gtest_main's out of the link.)
int main(int argc, char** argv)
{
    // Decided before gtest sees the arguments. The order is family, mode, k, warm-up, parent
    // process id and index, as StartChild writes them.
    if (argc == 8 && std::strcmp(argv[1], "--qz-fault-child") == 0) {
        return ChildMain(std::atoi(argv[2]), static_cast<Mode>(std::atoi(argv[3])),
                         std::strtoul(argv[4], nullptr, 10), std::atoi(argv[5]) != 0,
                         std::strtoul(argv[6], nullptr, 10), static_cast<unsigned>(std::atoi(argv[7])));
    }
    ::testing::InitGoogleTest(&argc, argv);
    // Kept so that the registry clean-up that follows does not change the exit code.
    const int status = RUN_ALL_TESTS();
    // Like the persistence test: fails, as it should, while other keys are there.
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Orvanta");
    return status;
}
