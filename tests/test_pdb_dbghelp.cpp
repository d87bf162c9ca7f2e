// The kit's debug symbols as a Windows debugger reads them: dbghelp loads
// the stripped DLL as the kit ships it (QZ_KIT_DLL), finds its PDB by the
// name in the DLL's CodeView record along the search path (QZ_KIT_SYMBOLS,
// the kit's symbols/<arch>), and resolves an export and internal functions to
// their source files and lines. A PDB whose GUID differs from the record's,
// or another image's PDB under the same name, must give the DLL no symbols:
// dbghelp then falls back to the export table (SymExport), under Wine as on
// Windows.
#include <windows.h>
#include <dbghelp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "base/UniqueHandle.h"

namespace {

const wchar_t kPdbName[] = L"QzAudioMeter.pdb";
const DWORD kRsds = 0x53445352;  // 'RSDS': a CodeView record naming a PDB 7.0

// The DLL's CodeView record: the PDB's GUID, age and name.
struct PdbReference {
    GUID guid = {};
    DWORD age = 0;
    std::string name;
};

bool ReadPdbReference(HMODULE hModule, PdbReference* pRef)
{
    ULONG size = 0;
    auto* entry = static_cast<const IMAGE_DEBUG_DIRECTORY*>(
        ::ImageDirectoryEntryToData(hModule, TRUE, IMAGE_DIRECTORY_ENTRY_DEBUG, &size));
    for (ULONG i = 0; entry && i < size / sizeof *entry; ++i) {
        if (entry[i].Type != IMAGE_DEBUG_TYPE_CODEVIEW || entry[i].SizeOfData < 24)
            continue;
        const auto* data = reinterpret_cast<const BYTE*>(hModule) + entry[i].AddressOfRawData;
        DWORD signature = 0;
        std::memcpy(&signature, data, sizeof signature);
        if (signature != kRsds)
            continue;
        std::memcpy(&pRef->guid, data + 4, sizeof pRef->guid);
        std::memcpy(&pRef->age, data + 20, sizeof pRef->age);
        pRef->name.assign(reinterpret_cast<const char*>(data + 24));
        return true;
    }
    return false;
}

struct CloseFileHandle {
    void operator()(HANDLE h) const noexcept { ::CloseHandle(h); }
};
using UniqueFile = qz::UniqueHandle<HANDLE, CloseFileHandle>;

UniqueFile OpenFile(const std::wstring& path, DWORD access, DWORD disposition)
{
    HANDLE h = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, 0, nullptr);
    return UniqueFile(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

// A whole file, or nothing when it cannot be read.
std::vector<char> ReadFileBytes(const std::wstring& path)
{
    UniqueFile file = OpenFile(path, GENERIC_READ, OPEN_EXISTING);
    LARGE_INTEGER size = {};
    if (!file || !::GetFileSizeEx(file.get(), &size))
        return {};
    std::vector<char> bytes(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
        read != bytes.size())
        return {};
    return bytes;
}

bool WriteFileBytes(const std::wstring& path, const std::vector<char>& bytes)
{
    UniqueFile file = OpenFile(path, GENERIC_WRITE, CREATE_ALWAYS);
    DWORD written = 0;
    return file &&
           ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

std::wstring OwnPath()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// The line of the opening brace of the function whose definition starts
// with `signature` in a source file of the tree: where the PDB's first line
// record of that function must point.
int BodyLine(const wchar_t* file, const char* signature)
{
    const std::vector<char> bytes = ReadFileBytes(std::wstring(QZ_SOURCE_DIR) + file);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string text;
    bool found = false;
    for (int line = 1; std::getline(in, text); ++line) {
        found = found || text.rfind(signature, 0) == 0;
        if (found && text.rfind("{", 0) == 0)
            return line;
    }
    return 0;
}

std::wstring Backslashed(std::wstring path)
{
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

bool EndsWith(const std::wstring& s, const std::wstring& tail)
{
    return s.size() >= tail.size() && _wcsicmp(s.c_str() + s.size() - tail.size(), tail.c_str()) == 0;
}

// A temporary folder, removed with what is in it.
class TempFolder {
public:
    TempFolder()
    {
        wchar_t base[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, base);
        m_path = std::wstring(base) + L"qz_pdb_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                 std::to_wstring(s_count++);
        ::CreateDirectoryW(m_path.c_str(), nullptr);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder()
    {
        ::DeleteFileW((m_path + L"\\" + kPdbName).c_str());
        ::RemoveDirectoryW(m_path.c_str());
    }
    const std::wstring& path() const { return m_path; }

private:
    static int s_count;
    std::wstring m_path;
};
int TempFolder::s_count = 0;

// One dbghelp session of this process with the DLL loaded as a module of it.
class SymbolSession {
public:
    SymbolSession(const std::wstring& searchPath, HMODULE hModule, const std::wstring& dllPath)
    {
        ::SymSetOptions(SYMOPT_UNDNAME | SYMOPT_LOAD_LINES | SYMOPT_FAIL_CRITICAL_ERRORS | SYMOPT_NO_PROMPTS);
        m_initialized = ::SymInitializeW(::GetCurrentProcess(), searchPath.c_str(), FALSE) != FALSE;
        if (m_initialized)
            m_base = ::SymLoadModuleExW(::GetCurrentProcess(), nullptr, dllPath.c_str(), nullptr,
                                        reinterpret_cast<DWORD64>(hModule), 0, nullptr, 0);
    }
    SymbolSession(const SymbolSession&) = delete;
    SymbolSession& operator=(const SymbolSession&) = delete;
    ~SymbolSession()
    {
        if (m_initialized)
            ::SymCleanup(::GetCurrentProcess());
    }
    bool Loaded() const { return m_base != 0; }

    IMAGEHLP_MODULEW64 ModuleInfo() const
    {
        IMAGEHLP_MODULEW64 info = {};
        info.SizeOfStruct = sizeof info;
        if (!::SymGetModuleInfoW64(::GetCurrentProcess(), m_base, &info))
            info.SymType = SymNone;
        return info;
    }

    // The source line of an address: its file, or empty when there is none.
    std::wstring LineAt(DWORD64 address, DWORD* pLine) const
    {
        IMAGEHLP_LINEW64 line = {};
        line.SizeOfStruct = sizeof line;
        DWORD displacement = 0;
        if (!::SymGetLineFromAddrW64(::GetCurrentProcess(), address, &displacement, &line) || !line.FileName)
            return std::wstring();
        *pLine = line.LineNumber;
        return line.FileName;
    }

    // The name of the function at an address (with the displacement into it).
    std::wstring NameAt(DWORD64 address, DWORD64* pDisplacement) const
    {
        SymbolBuffer buffer;
        if (!::SymFromAddrW(::GetCurrentProcess(), address, pDisplacement, &buffer.info))
            return std::wstring();
        return std::wstring(buffer.info.Name, buffer.info.NameLen);
    }

    DWORD64 AddressOf(const wchar_t* name) const
    {
        SymbolBuffer buffer;
        return ::SymFromNameW(::GetCurrentProcess(), name, &buffer.info) ? buffer.info.Address : 0;
    }

private:
    static const ULONG kMaxName = 512;
    struct SymbolBuffer {
        SymbolBuffer()
        {
            info.SizeOfStruct = sizeof(SYMBOL_INFOW);
            info.MaxNameLen = kMaxName;
        }
        SYMBOL_INFOW info = {};
        wchar_t rest[kMaxName] = {};
    };
    bool m_initialized = false;
    DWORD64 m_base = 0;
};

class PdbDbghelp : public testing::Test {
protected:
    void SetUp() override
    {
        m_dll.reset(::LoadLibraryW(m_dllPath.c_str()));
        ASSERT_TRUE(m_dll) << "LoadLibrary failed: " << ::GetLastError();
        ASSERT_TRUE(ReadPdbReference(m_dll.get(), &m_ref)) << "the DLL has no CodeView record";
        m_exportAddress = reinterpret_cast<DWORD64>(::GetProcAddress(m_dll.get(), "DllGetClassObject"));
        ASSERT_NE(m_exportAddress, 0u);
    }

    const std::wstring m_dllPath = Backslashed(QZ_KIT_DLL);
    const std::wstring m_symbols = Backslashed(QZ_KIT_SYMBOLS);
    qz::UniqueModule m_dll;
    PdbReference m_ref;
    DWORD64 m_exportAddress = 0;
};

TEST_F(PdbDbghelp, TheKitsPdbResolvesFunctionsToSourceLines)
{
    EXPECT_EQ(m_ref.name, "QzAudioMeter.pdb") << "the record must name the PDB by file name alone";

    SymbolSession session(m_symbols, m_dll.get(), m_dllPath);
    ASSERT_TRUE(session.Loaded()) << "SymLoadModuleEx failed: " << ::GetLastError();
    const IMAGEHLP_MODULEW64 info = session.ModuleInfo();
    EXPECT_EQ(info.SymType, SymPdb);
    EXPECT_TRUE(info.LineNumbers);
    EXPECT_FALSE(info.PdbUnmatched);
    EXPECT_TRUE(IsEqualGUID(info.PdbSig70, m_ref.guid));
    EXPECT_EQ(info.PdbAge, m_ref.age);
    // Windows names the PDB it loaded by its path; Wine's dbghelp by its file
    // name alone. The GUID above says which one it is.
    EXPECT_TRUE(EndsWith(info.LoadedPdbName, kPdbName)) << info.LoadedPdbName;

    // The export by its address; internal functions by their names.
    struct Case {
        const wchar_t* name;
        const wchar_t* file;
        const char* signature;
    };
    const Case cases[] = {
        {L"DllGetClassObject", L"QzAudioMeter\\module\\DllMain.cpp", "STDAPI DllGetClassObject("},
        {L"qz::RegisterServer", L"QzAudioMeter\\module\\Registration.cpp", "HRESULT RegisterServer("},
        {L"qz::CMeterView::Apply", L"QzAudioMeter\\view\\MeterView.cpp", "HRESULT CMeterView::Apply("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.signature);
        const DWORD64 address = c.name == cases[0].name ? m_exportAddress : session.AddressOf(c.name);
        ASSERT_NE(address, 0u) << "no symbol of that name";
        const auto base = reinterpret_cast<DWORD64>(m_dll.get());
        EXPECT_TRUE(address >= base && address < base + info.ImageSize);

        DWORD64 displacement = ~0ull;
        EXPECT_EQ(session.NameAt(address, &displacement), c.name);
        EXPECT_EQ(displacement, 0u);

        DWORD line = 0;
        const std::wstring file = session.LineAt(address, &line);
        // The PDB names the tree's files under the build's fixed source root.
        EXPECT_TRUE(EndsWith(file, std::wstring(L"\\") + c.file)) << file;
        const int expected = BodyLine(c.file, c.signature);
        ASSERT_NE(expected, 0) << "the signature is not in the source";
        EXPECT_EQ(line, static_cast<DWORD>(expected));
    }
}

TEST_F(PdbDbghelp, OnlyTheMatchingPdbGivesSymbols)
{
    const std::vector<char> pdb = ReadFileBytes(m_symbols + L"\\" + kPdbName);
    ASSERT_FALSE(pdb.empty());
    // The GUID as the PDB stores it (its info stream), last byte changed.
    std::vector<char> otherGuid = pdb;
    const char* guid = reinterpret_cast<const char*>(&m_ref.guid);
    auto at = std::search(otherGuid.begin(), otherGuid.end(), guid, guid + sizeof(GUID));
    ASSERT_NE(at, otherGuid.end()) << "the PDB does not hold the DLL's GUID";
    at[sizeof(GUID) - 1] ^= 0x5A;
    // This test program's own PDB, a valid one of another image.
    std::wstring ownPdb = OwnPath();
    ownPdb.replace(ownPdb.size() - 3, 3, L"pdb");
    const std::vector<char> otherImage = ReadFileBytes(ownPdb);
    ASSERT_FALSE(otherImage.empty()) << "no PDB beside the test program";

    // Each under the DLL's PDB name in a folder of its own, the only one
    // searched; the kit's own PDB copied there shows the folder is searched.
    struct Case {
        const char* what;
        const std::vector<char>& bytes;
        bool matches;
    };
    const Case cases[] = {
        {"the kit's PDB", pdb, true},
        {"the kit's PDB with another GUID", otherGuid, false},
        {"another image's PDB", otherImage, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        ASSERT_TRUE(WriteFileBytes(folder.path() + L"\\" + kPdbName, c.bytes));
        SymbolSession session(folder.path(), m_dll.get(), m_dllPath);
        ASSERT_TRUE(session.Loaded()) << "SymLoadModuleEx failed: " << ::GetLastError();
        const IMAGEHLP_MODULEW64 info = session.ModuleInfo();
        DWORD line = 0;
        const std::wstring file = session.LineAt(m_exportAddress, &line);
        if (c.matches) {
            EXPECT_EQ(info.SymType, SymPdb);
            EXPECT_TRUE(EndsWith(file, L"\\DllMain.cpp")) << file;
        } else {
            EXPECT_NE(info.SymType, SymPdb) << "loaded " << info.LoadedPdbName;
            EXPECT_EQ(file, L"") << "a line from a PDB that does not match";
        }
    }
}

}  // namespace
