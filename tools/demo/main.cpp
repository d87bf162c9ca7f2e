// qz_demo: a host of the audio meter component. It creates its meters by
// ProgID, as any host does once an installer (or regsvr32) has registered
// QzAudioMeter.dll, and plays WAV recordings through them: by default
// rendered off-screen into pictures (no display needed), or live in a
// window with --interactive.
#include <windows.h>
#include <objbase.h>
#include <wrl/client.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "Interactive.h"
#include "MeterScene.h"
#include "Render.h"
#include "Win32Handles.h"

namespace {

// Looked up in the registry by FindClass; the class id itself is not built into the host.
constexpr wchar_t kProgId[] = L"QzAudioMeter.QzAudioMeter";

// The defaults and the DPI range are typed out here, so they must follow RenderOptions and
// ParseArguments when those change.
void Usage(FILE* out)
{
    std::fwprintf(out,
                  L"usage: qz_demo [options] [file.wav ...]\n"
                  L"Plays WAV recordings (8/16/24-bit PCM or 32/64-bit float, mono or stereo; of more\n"
                  L"channels the first two) through five audio meters, one after the other.\n"
                  L"Without files: the alsa-utils test sounds Front_Center.wav and Noise.wav.\n"
                  L"\n"
                  L"  (default)          render off-screen; writes filmstrip.png and meters.gif\n"
                  L"  --out DIR          folder for the pictures (default: out)\n"
                  L"  --frames N         frames in the film strip (default: 8)\n"
                  L"  --columns N        film strip frames per row (default: 4)\n"
                  L"  --no-gif           write the film strip only\n"
                  L"  --dpi N            render for a host at N DPI (48-960; default 96): frames,\n"
                  L"                     sizes and the meters' text scale with it\n"
                  L"  --interactive      show the meters live in a window instead\n"
                  L"  --locale LCID      language of the meters' menu and dialog (1049: Russian)\n"
                  L"  --exit-after SEC   close the window by itself after SEC seconds\n"
                  L"  --snapshot FILE    with --exit-after: save the window as a PNG before closing\n"
                  L"  --help             this text\n");
}

// Goes to stderr, which keeps errors apart from the list of written files on stdout.
void Fail(const std::wstring& message)
{
    std::fwprintf(stderr, L"qz_demo: %ls\n", message.c_str());
}

std::wstring HrText(HRESULT hr)
{
    wchar_t text[16];
    // The text takes 10 characters and a terminator, within the 16. The cast matches %lX, since an
    // HRESULT is signed: REGDB_E_CLASSNOTREG prints as 0x80040154.
    std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// What the command line asks for. Both option sets are always present; interactive decides which
// of them wmain passes on.
struct Options {
    bool interactive = false;
    bool help = false;
    demo::RenderOptions render;
    demo::InteractiveOptions window;
    std::vector<std::wstring> inputs;
};

// Accepts a decimal number that fills the whole text and lies in the range, both ends included. On
// failure value keeps what it had.
bool ParseInt(const wchar_t* text, long minimum, long maximum, long& value)
{
    wchar_t* end = nullptr;
    const long v = std::wcstol(text, &end, 10);
    // The test for empty text is needed because wcstol gives 0 for it and stops at the terminator,
    // which would pass as a number where 0 is allowed. "12x" fails because end stops at the x.
    if (!*text || *end || v < minimum || v > maximum)
        return false;
    value = v;
    return true;
}

// Reads the arguments from left to right, so a repeated option takes its last value, and stops at
// the first one it cannot use. Rules that join several options wait until after the loop, so their
// order on the command line does not matter.
bool ParseArguments(int argc, wchar_t** argv, Options& options, std::wstring& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        // Reads the number after the current option. It holds i by reference and moves it on only
        // on success, so the loop does not see the number again as a file name. The error names
        // the option and its range.
        auto value = [&](long minimum, long maximum, long& out) {
            if (i + 1 >= argc || !ParseInt(argv[i + 1], minimum, maximum, out)) {
                error = arg + L" needs a number from " + std::to_wstring(minimum) + L" to " +
                        std::to_wstring(maximum);
                return false;
            }
            ++i;
            return true;
        };
        long n = 0;
        if (arg == L"--help" || arg == L"-h" || arg == L"/?") {
            // Parsing goes on, so a wrong option after --help is still reported as an error.
            options.help = true;
        } else if (arg == L"--interactive") {
            options.interactive = true;
        } else if (arg == L"--no-gif") {
            options.render.writeGif = false;
        } else if (arg == L"--out") {
            // An empty folder name is refused here. Other text is taken as it is, even when it
            // starts with dashes.
            if (i + 1 >= argc || !*argv[i + 1]) {
                error = L"--out needs a folder";
                return false;
            }
            options.render.outDir = argv[++i];
        } else if (arg == L"--frames") {
            if (!value(1, 64, n))
                return false;
            options.render.filmFrames = static_cast<int>(n);
        } else if (arg == L"--columns") {
            if (!value(1, 16, n))
                return false;
            options.render.filmColumns = static_cast<int>(n);
        } else if (arg == L"--dpi") {
            // The meters' own DPI range.
            if (!value(48, 960, n))
                return false;
            options.render.dpi = n;
        } else if (arg == L"--locale") {
            if (!value(0, 0x7FFFFFFF, n))
                return false;
            options.window.locale = n;
        } else if (arg == L"--snapshot") {
            if (i + 1 >= argc || !*argv[i + 1]) {
                error = L"--snapshot needs a file";
                return false;
            }
            options.window.snapshotPath = argv[++i];
        } else if (arg == L"--exit-after") {
            if (!value(1, 3600, n))
                return false;
            // At most 3,600,000 ms, which fits a DWORD. The range starts at 1, so a zero can mean
            // "not given" in the --snapshot check below.
            options.window.exitAfterMs = static_cast<DWORD>(n) * 1000;
        } else if (arg.size() > 1 && arg[0] == L'-' && arg[1] == L'-') {
            error = L"unknown option " + arg + L" (see --help)";
            return false;
        } else {
            options.inputs.push_back(arg);
        }
    }
    // Compares values, not whether --dpi was given: naming the default DPI together with
    // --interactive passes.
    if (options.interactive && options.render.dpi != demo::kSceneDpi) {
        error = L"--dpi is for the rendered pictures, not --interactive";
        return false;
    }
    // The picture is taken just before the timed close, so without a window and a time limit there
    // is no moment for it.
    if (!options.window.snapshotPath.empty() && (!options.interactive || !options.window.exitAfterMs)) {
        error = L"--snapshot needs --interactive and --exit-after";
        return false;
    }
    // The default recordings step in only when no file was named; they are not added to given
    // ones.
    if (options.inputs.empty())
        options.inputs = demo::DefaultInputs();
    return true;
}

// The meter's class by its ProgID, and one meter made of it. Registering is
// an installer's work, not the host's. The trial meter catches a DLL that is
// registered for the other bitness only: the ProgID is shared by both
// registry views, the class key is not.
bool FindClass(CLSID& clsid, std::wstring& error)
{
    // Needs COM to be running on this thread, so wmain makes its ComInit first.
    HRESULT hr = ::CLSIDFromProgID(kProgId, &clsid);
    if (SUCCEEDED(hr)) {
        // Lives only in this block: the trial meter is released before the result is judged.
        Microsoft::WRL::ComPtr<IQzAudioMeter> probe;
        hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IQzAudioMeter, &probe);
    }
    // These codes cover an unknown ProgID, a missing class key and a registered DLL that is no
    // longer there. Registering again is the remedy for them, so they share one hint; other
    // failures show just the code.
    if (hr == CO_E_CLASSSTRING || hr == REGDB_E_CLASSNOTREG || hr == REGDB_E_READREGDB ||
        hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)) {
        error = L"QzAudioMeter is not registered: run regsvr32 QzAudioMeter.dll (" + HrText(hr) + L")";
        return false;
    }
    if (FAILED(hr)) {
        error = std::wstring(L"cannot create ") + kProgId + L" (" + HrText(hr) + L")";
        return false;
    }
    return true;
}

// Starts COM for the thread and ends it with the scope. Objects made through COM must be released
// before this one is destroyed.
class ComInit {
public:
    ComInit() : m_hr(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    // A copy would call CoUninitialize a second time for one start.
    ComInit(const ComInit&) = delete;
    ComInit& operator=(const ComInit&) = delete;
    ~ComInit()
    {
        // S_FALSE, meaning COM was already started on this thread, also counts as success and
        // needs its own CoUninitialize. A failed start must not be undone.
        if (SUCCEEDED(m_hr))
            ::CoUninitialize();
    }
    HRESULT Result() const { return m_hr; }

private:
    HRESULT m_hr;
};

std::wstring Names(const std::vector<demo::Recording>& recordings)
{
    std::wstring names;
    for (const auto& rec : recordings)
        names += (names.empty() ? L"" : L", ") + rec.name;
    return names;
}

void ReportGif(const demo::RenderReport& report)
{
    // Must come before the FAILED test and the report of a written file: S_FALSE is a success
    // code, so it would otherwise pass as a GIF that exists.
    if (report.gifResult == S_FALSE)
        return;
    if (FAILED(report.gifResult)) {
        // Only reported, not treated as an error: the film strip is already written and the
        // program still returns 0.
        std::wprintf(L"no animated GIF: the platform's GIF encoder failed (%ls)\n",
                     HrText(report.gifResult).c_str());
        return;
    }
    std::wprintf(L"wrote %ls (%u frames)\n", report.gifPath.c_str(), static_cast<unsigned>(report.gifFrames));
    if (report.gifOutcome.addedToFile)
        std::wprintf(
            L"  note: the platform's GIF encoder stores no frame delay or loop block; they were added to "
            L"the file afterwards\n");
    if (!report.gifOutcome.delayWritten)
        std::wprintf(L"  note: no frame delays in the file; viewers use their default speed\n");
    if (!report.gifOutcome.loopWritten)
        std::wprintf(L"  note: no loop block in the file; it plays once\n");
}

// Returns the exit code of the process: 0 when the pictures are written, 1 otherwise.
int RunHeadless(const demo::MeterFactory& factory,
                const std::vector<demo::Recording>& recordings,
                const demo::RenderOptions& options)
{
    // The screen's DC, as a null window stands for the whole screen. It is held until the function
    // returns, so it stays valid for the whole rendering.
    const win32::WindowDC screen = win32::WindowDCOf(nullptr);
    if (!screen) {
        Fail(L"no display device context");
        return 1;
    }
    demo::RenderReport report;
    std::wstring error;
    if (FAILED(demo::RenderFilmStrip(factory, screen.get(), recordings, options, report, error))) {
        Fail(error);
        return 1;
    }
    // meterRects holds the first scene only; the second scene has its own lists in the report.
    std::wprintf(L"rendered %u frames (%.2f s of %ls) through %u meters with DrawInBitmap\n",
                 static_cast<unsigned>(report.blocks), report.seconds, Names(recordings).c_str(),
                 static_cast<unsigned>(report.meterRects.size()));
    std::wprintf(L"wrote %ls (%d x %d, %u frames)\n", report.filmStripPath.c_str(), report.stripWidth,
                 report.stripHeight, static_cast<unsigned>(report.frameOrigins.size()));
    ReportGif(report);
    return 0;
}

}  // namespace

// Exit code 2 means a wrong command line and 1 a failure while running; with --interactive the
// code of RunInteractive is passed on. Help is answered before files or COM are touched.
int wmain(int argc, wchar_t** argv)
{
    Options options;
    std::wstring error;
    if (!ParseArguments(argc, argv, options, error)) {
        Fail(error);
        return 2;
    }
    if (options.help) {
        Usage(stdout);
        return 0;
    }

    // Every input is read and checked before any meter is made or anything written.
    std::vector<demo::Recording> recordings;
    if (!demo::LoadRecordings(options.inputs, recordings, error)) {
        Fail(error);
        return 1;
    }

    // Declared ahead of the factory and the calls that make meters, so COM ends only after they
    // are done.
    ComInit com;
    if (FAILED(com.Result())) {
        Fail(L"COM does not start (" + HrText(com.Result()) + L")");
        return 1;
    }
    CLSID clsid = {};
    if (!FindClass(clsid, error)) {
        Fail(error);
        return 1;
    }
    // Keeps its own copy of the class id, so the ProgID is looked up once however many meters are
    // made. Each successful call hands the caller a reference that it must release.
    const demo::MeterFactory factory = [clsid](IQzAudioMeter** ppMeter) {
        return ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IQzAudioMeter,
                                  reinterpret_cast<void**>(ppMeter));
    };

    if (!options.interactive)
        return RunHeadless(factory, recordings, options.render);
    const int code = demo::RunInteractive(factory, recordings, options.window, error);
    // The error text is printed only for a nonzero code; closing the window normally says nothing.
    if (code != 0)
        Fail(error);
    return code;
}
