// Registration scripts: parsing into a key tree, and registering and
// unregistering against the real (Wine) registry, also with the heap
// failing. Registry tests only touch HKCU\Software\QzRegistrarTest and
// uniquely named per-user class keys.
#include "module/Registrar.h"
#include "module/RegistryScript.h"
#include "base/UniqueHandle.h"

#include <gtest/gtest.h>

#include "ImportPatch.h"
#include "RegistryHelpers.h"

#include <cwchar>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace qz {
namespace {
using qztest::ImportPatch;
using qztest::KeyExists;
using qztest::QueryDword;
using qztest::QueryString;
using qztest::ReadTree;
using qztest::Snapshot;

// The code for text that breaks the grammar. A bad variable reference gives E_INVALIDARG instead,
// so the tests can tell the two kinds of failure apart.
const HRESULT kSyntaxError = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// HRESULTs compare as hex text so a failure prints a readable code.
std::wstring Hr(HRESULT hr)
{
    // "0x", eight digits and the terminator take 11 characters, so 16 is enough for any HRESULT.
    wchar_t buf[16];
    swprintf(buf, 16, L"0x%08lX", static_cast<unsigned long>(hr));
    return buf;
}
// The same id is written out literally in kClassScript; only kAppIdScript takes it through the
// APPID variable.
const wchar_t kAppId[] = L"{29C3929B-DB3D-4317-9F1C-40CD588576B6}";

// Copies by length, not up to the first null, so a stray null inside the string or a wrong length
// makes a comparison fail.
std::wstring Str(const CHeapString& s)
{
    return std::wstring(s.c_str(), s.Length());
}

// Script variables written in place: owns the values its view points to.
class Vars {
public:
    // The order matters: m_values is complete before the loop takes c_str() pointers into it, and
    // nothing may change it afterwards, since a reallocation would leave m_items dangling. Names
    // are kept as bare pointers, which suits the literals passed here.
    Vars(std::initializer_list<std::pair<const wchar_t*, std::wstring>> vars) : m_values(vars)
    {
        for (const auto& v : m_values)
            m_items.push_back({v.first, v.second.c_str()});
    }
    // A copied m_items would still point at the strings of the object it was copied from, so
    // copying is ruled out.
    Vars(const Vars&) = delete;
    Vars& operator=(const Vars&) = delete;
    // The view borrows from this object and must not outlive it. A temporary Vars written directly
    // as a call argument is fine, because it lives until the end of the full expression.
    operator ScriptVariables() const { return ScriptVariables(m_items.data(), m_items.size()); }

private:
    std::vector<std::pair<const wchar_t*, std::wstring>> m_values;
    std::vector<ScriptVariable> m_items;
};

// The check is non-fatal because the function returns a value; after a failure the caller goes on
// with whatever out holds.
std::wstring Escape(const std::wstring& s)
{
    CHeapString out;
    EXPECT_EQ(Hr(EscapeScriptString(s, out)), Hr(S_OK));
    return Str(out);
}

// APPID appears once as a key name and once as data. Both uses are quoted, so the braces in the id
// cannot be taken for block syntax.
const wchar_t kAppIdScript[] =
    LR"(HKCR
{
    NoRemove AppID
    {
        '%APPID%' = s 'QzAudioMeter'
        'QzAudioMeter.DLL'
        {
            val AppID = s '%APPID%'
        }
    }
}
)";

// The class id after ForceRemove is unquoted and starts with a brace, yet it has to be read as a
// key name and not as the start of a block. MODULE is the one variable used here.
const wchar_t kClassScript[] =
    LR"(HKCR
{
    QzAudioMeter.QzAudioMeter.1 = s 'QzAudioMeter Class'
    {
        CLSID = s '{29C3929B-DB3D-4317-9F1C-40CD588576B6}'
    }
    NoRemove CLSID
    {
        ForceRemove {29C3929B-DB3D-4317-9F1C-40CD588576B6} = s 'QzAudioMeter Class'
        {
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
        }
    }
}
)";

// ---------------------------------------------------------------------------
// Parser

std::wstring DumpValue(const ScriptValue& v)
{
    // The prefix keeps the types apart: the string '7' prints as s:7 and the number 7 as d:7.
    return v.type == ScriptValueType::String ? L"s:" + Str(v.text) : L"d:" + std::to_wstring(v.number);
}

// Prints the key's own line, then its values, then recurses into its subkeys. Values therefore
// come before subkeys in a dump even where the script mixes them.
void DumpKey(const ScriptKey& k, int depth, std::wstring& out)
{
    out.append(depth, L' ');
    if (k.flag == ScriptKeyFlag::NoRemove)
        out += L"NoRemove ";
    else if (k.flag == ScriptKeyFlag::ForceRemove)
        out += L"ForceRemove ";
    out += L"[" + Str(k.name) + L"]";
    // A key without data prints no "=" at all, which differs from empty data: k = s '' prints "[k]
    // = s:".
    if (k.defaultValue)
        out += L" = " + DumpValue(*k.defaultValue);
    out += L"\n";
    for (const ScriptValue& v : k.values) {
        out.append(depth + 1, L' ');
        out += L"val [" + Str(v.name) + L"] = " + DumpValue(v) + L"\n";
    }
    for (const ScriptKey& child : k.keys)
        DumpKey(child, depth + 1, out);
}

// One line per root, key and value, indented by depth; brackets show names
// exactly, so a parse mismatch prints the whole tree that was built.
std::wstring Dump(const RegistryScript& script)
{
    // Indexed by the numeric value of the root enumerator, so the order here must follow the enum.
    // LocalMachine, for instance, has to be 2 to print HKLM.
    static const wchar_t* const kRootNames[] = {L"HKCR", L"HKCU", L"HKLM"};
    std::wstring out;
    for (const ScriptRootBlock& block : script.roots) {
        out += kRootNames[static_cast<int>(block.root)];
        out += L"\n";
        for (const ScriptKey& k : block.keys)
            DumpKey(k, 1, out);
    }
    return out;
}

// A failure is returned as text in place of a tree, so one string comparison covers both outcomes
// and a mismatch shows the error code.
std::wstring ParseToDump(const std::wstring& text, ScriptVariables vars = {})
{
    RegistryScript script;
    const HRESULT hr = ParseRegistryScript(text, vars, script);
    if (FAILED(hr))
        return L"<failed " + Hr(hr) + L">";
    return Dump(script);
}

TEST(RegistryScriptParse, ModuleScriptsGiveExpectedTree)
{
    // One set of variables serves both scripts. kClassScript does not mention APPID, so this also
    // shows that an unused variable is no error.
    const Vars vars = {{L"APPID", kAppId}, {L"MODULE", L"C:\\x\\QzAudioMeter.dll"}};
    EXPECT_EQ(ParseToDump(kAppIdScript, vars),
              L"HKCR\n"
              L" NoRemove [AppID]\n"
              L"  [{29C3929B-DB3D-4317-9F1C-40CD588576B6}] = s:QzAudioMeter\n"
              L"  [QzAudioMeter.DLL]\n"
              L"   val [AppID] = s:{29C3929B-DB3D-4317-9F1C-40CD588576B6}\n");
    EXPECT_EQ(ParseToDump(kClassScript, vars),
              L"HKCR\n"
              L" [QzAudioMeter.QzAudioMeter.1] = s:QzAudioMeter Class\n"
              L"  [CLSID] = s:{29C3929B-DB3D-4317-9F1C-40CD588576B6}\n"
              L" NoRemove [CLSID]\n"
              L"  ForceRemove [{29C3929B-DB3D-4317-9F1C-40CD588576B6}] = s:QzAudioMeter Class\n"
              L"   [InprocServer32] = s:C:\\x\\QzAudioMeter.dll\n"
              L"    val [ThreadingModel] = s:Both\n");
}

TEST(RegistryScriptParse, KeepTopLevelKeysKeepsOnlyThatKeyInEveryRoot)
{
    RegistryScript script;
    // The clsid below a is nested, not top level, so it must go together with a. In HKCU the
    // lower-case clsid has to match the upper-case argument.
    ASSERT_EQ(Hr(ParseRegistryScript(L"HKCR { a { clsid } NoRemove CLSID { x } } HKCU { b clsid { y } }", {},
                                     script)),
              Hr(S_OK));
    KeepTopLevelKeys(script, L"CLSID");
    // The kept keys retain their flag, their subkeys and the spelling used in the script, and both
    // root blocks remain.
    EXPECT_EQ(Dump(script),
              L"HKCR\n"
              L" NoRemove [CLSID]\n"
              L"  [x]\n"
              L"HKCU\n"
              L" [clsid]\n"
              L"  [y]\n");
}

TEST(RegistryScriptParse, WellFormedVariants)
{
    // Each text is parsed without variables and compared with its full dump. For quotes, the outer
    // pair delimits and each doubled quote inside stands for one: '''a''' gives 'a' with its
    // quotes, and '''' gives a single quote. For numbers, 0x1F gives 31, and 4294967295 is the
    // largest value that fits a DWORD.
    const struct {
        const wchar_t* label;
        const wchar_t* text;
        const wchar_t* tree;
    } kCases[] = {
        {L"doubled quote", L"HKCU { 'it''s' = s '''a''' }", L"HKCU\n [it's] = s:'a'\n"},
        {L"only a quote", L"HKCU { k = s '''' }", L"HKCU\n [k] = s:'\n"},
        {L"empty data", L"HKCU { k = s '' }", L"HKCU\n [k] = s:\n"},
        {L"quoted keywords are names", L"HKCU { 'val' { val 'NoRemove' = s '{' } }",
         L"HKCU\n [val]\n  val [NoRemove] = s:{\n"},
        {L"quoted brace is a name", L"HKCU { '}' }", L"HKCU\n [}]\n"},
        {L"spaces in names", L"HKCU { 'a b' { val 'c d' = s 'e f' } }",
         L"HKCU\n [a b]\n  val [c d] = s:e f\n"},
        {L"no spaces round =", L"HKCU { k=s 'v' { val n=d '7' } }", L"HKCU\n [k] = s:v\n  val [n] = d:7\n"},
        {L"dword forms",
         L"HKCU { k = d '0' { val a = d '4294967295' val b = d '0x1F' val c = d '0XfFfFfFfF' } }",
         L"HKCU\n [k] = d:0\n  val [a] = d:4294967295\n  val [b] = d:31\n  val [c] = d:4294967295\n"},
        {L"keywords any case", L"hkcu { noremove a { VAL b = S 'x' } FORCEREMOVE c }",
         L"HKCU\n NoRemove [a]\n  val [b] = s:x\n ForceRemove [c]\n"},
        {L"long root names, several roots",
         L"HKEY_CLASSES_ROOT { a } HKEY_CURRENT_USER { b } HKEY_LOCAL_MACHINE { c } HKLM { }",
         L"HKCR\n [a]\nHKCU\n [b]\nHKLM\n [c]\nHKLM\n"},
        {L"tabs and CRLF", L"HKCU\r\n{\r\n\tk\t=\ts\t'v'\r\n}\r\n", L"HKCU\n [k] = s:v\n"},
        {L"s is only a keyword after =", L"HKCU { s { d } }", L"HKCU\n [s]\n  [d]\n"},
        {L"values and keys interleaved", L"HKCU { k { val a = s '1' sub val b = s '2' } }",
         L"HKCU\n [k]\n  val [a] = s:1\n  val [b] = s:2\n  [sub]\n"},
    };
    for (const auto& c : kCases) {
        // The labels are wide strings; going through testing::Message converts them to readable
        // text in the trace.
        SCOPED_TRACE(testing::Message() << c.label);
        EXPECT_EQ(ParseToDump(c.text), c.tree);
    }
}

TEST(RegistryScriptParse, Variables)
{
    const Vars vars = {{L"A", L"x"}, {L"PCT", L"%B%"}};
    // Read from left to right, %A% gives x, %% gives one percent sign and the second %A% gives x
    // again, hence x%x. The key name shows that expansion also works in names: 100%% becomes 100%.
    EXPECT_EQ(ParseToDump(L"HKCU { '100%%' = s '%A%%%%A%' }", vars), L"HKCU\n [100%] = s:x%x\n");
    // Replacement text is inserted as is, never expanded again.
    EXPECT_EQ(ParseToDump(L"HKCU { k = s '%PCT%' }", vars), L"HKCU\n [k] = s:%B%\n");
    // Variables are replaced before tokenizing, so they may supply syntax.
    EXPECT_EQ(ParseToDump(L"%R% { k }", Vars{{L"R", L"HKCU"}}), L"HKCU\n [k]\n");
    // When a name is defined twice, the first definition wins.
    EXPECT_EQ(ParseToDump(L"HKCU { %K% }", Vars{{L"K", L"first"}, {L"K", L"second"}}), L"HKCU\n [first]\n");

    CHeapString out;
    // A known content, so the check after the four failing calls can show that none of them
    // touched the output.
    ASSERT_TRUE(out.Assign(L"sentinel"));
    // B is not a variable here; the text %B% merely occurs in the value of PCT.
    EXPECT_EQ(Hr(ExpandScriptVariables(L"a %B% c", vars, out)), Hr(E_INVALIDARG));
    EXPECT_EQ(Hr(ExpandScriptVariables(L"a %a% c", vars, out)), Hr(E_INVALIDARG)) << "names match exactly";
    // A percent sign that opens a name without a closing one is an error and is not copied through
    // as text. The same holds for the lone percent sign at the end of "50%".
    EXPECT_EQ(Hr(ExpandScriptVariables(L"a %A c", vars, out)), Hr(E_INVALIDARG));
    EXPECT_EQ(Hr(ExpandScriptVariables(L"50%", vars, out)), Hr(E_INVALIDARG));
    EXPECT_EQ(Str(out), L"sentinel");

    RegistryScript script;
    // The parser passes on the expansion error as E_INVALIDARG, not as a syntax error, and adds no
    // roots to the script.
    EXPECT_EQ(Hr(ParseRegistryScript(L"HKCU { k = s '%NOPE%' }", vars, script)), Hr(E_INVALIDARG));
    EXPECT_TRUE(script.roots.Empty());
}

TEST(RegistryScriptParse, EscapeRoundTripsThroughQuotes)
{
    // Has a single quote inside a word, two in a row, and one on each side of the file name: five
    // in all, which must become ten.
    const std::wstring path = L"C:\\O'Brien''s dir\\'QzAudioMeter.dll'";
    EXPECT_EQ(Escape(path), L"C:\\O''Brien''''s dir\\''QzAudioMeter.dll''");
    EXPECT_EQ(Escape(L""), L"");
    // Expansion runs before tokenizing, so the doubled quotes from Escape are what the tokenizer
    // sees and folds back into single ones. Unescaped, the quote in O'Brien would end the data
    // early.
    EXPECT_EQ(ParseToDump(L"HKCU { k = s '%MODULE%' }", Vars{{L"MODULE", Escape(path)}}),
              L"HKCU\n [k] = s:" + path + L"\n");
}

TEST(RegistryScriptParse, MalformedScriptsFailAndLeaveOutputAlone)
{
    // Builds one key more than the limit. With a limit of 2 the loops give three "k {" and four
    // closing braces, one of them for the root. The braces balance, so depth is the sole reason
    // for the failure.
    std::wstring tooDeep = L"HKCU {";
    for (int i = 0; i <= kMaxScriptDepth; ++i)
        tooDeep += L" k {";
    for (int i = 0; i <= kMaxScriptDepth + 1; ++i)
        tooDeep += L" }";

    // The text is an owning string because the last case is built at run time. Most cases break
    // one rule each; 4294967296 and 0x100000000 are both exactly one above the largest DWORD, and
    // the broken second root comes after a complete first one, whose keys must not reach the
    // output either.
    const struct {
        const wchar_t* label;
        std::wstring text;
    } kCases[] = {
        {L"empty", L""},
        {L"white space only", L" \r\n\t"},
        {L"root without block", L"HKCR"},
        {L"unknown root", L"HKXX { }"},
        {L"quoted root", L"'HKCR' { }"},
        {L"block without root", L"{ k }"},
        {L"unclosed root", L"HKCR { k"},
        {L"unclosed key", L"HKCR { k { }"},
        {L"extra close", L"HKCR { k } }"},
        {L"trailing word", L"HKCR { k } junk"},
        {L"brace glued to name", L"HKCR { k {} }"},
        {L"closing brace glued", L"HKCR { k { j }}"},
        {L"unterminated quote", L"HKCR { 'k }"},
        {L"quote inside word", L"HKCR { k'j' }"},
        {L"word after quote", L"HKCR { 'k'j }"},
        {L"empty name", L"HKCR { '' }"},
        {L"backslash in key name", L"HKCR { a\\b }"},
        {L"missing name", L"HKCR { = s 'x' }"},
        {L"flag only", L"HKCR { NoRemove }"},
        {L"two flags", L"HKCR { NoRemove ForceRemove k }"},
        {L"flag on value", L"HKCR { k { NoRemove val v = s 'x' } }"},
        {L"keyword as bare key name", L"HKCR { NoRemove val }"},
        {L"no data after =", L"HKCR { k = }"},
        {L"type without data", L"HKCR { k = s }"},
        {L"unquoted data", L"HKCR { k = s v }"},
        {L"unknown type", L"HKCR { k = b 'v' }"},
        {L"data twice", L"HKCR { k = s 'x' = s 'y' }"},
        {L"two blocks", L"HKCR { k { } { } }"},
        {L"val at root level", L"HKCR { val v = s 'x' }"},
        {L"val without =", L"HKCR { k { val v s 'x' } }"},
        {L"val without name", L"HKCR { k { val = s 'x' } }"},
        {L"val with empty name", L"HKCR { k { val '' = s 'x' } }"},
        {L"val without data", L"HKCR { k { val v = s } }"},
        {L"val with block", L"HKCR { k { val v = s 'x' { } } }"},
        {L"dword not a number", L"HKCR { k = d 'abc' }"},
        {L"dword empty", L"HKCR { k = d '' }"},
        {L"dword negative", L"HKCR { k = d '-1' }"},
        {L"dword too big", L"HKCR { k = d '4294967296' }"},
        {L"hex too big", L"HKCR { k = d '0x100000000' }"},
        {L"hex without digits", L"HKCR { k = d '0x' }"},
        {L"hex bad digit", L"HKCR { k = d '0x1G' }"},
        {L"dword unquoted", L"HKCR { k = d 5 }"},
        {L"second root broken", L"HKCU { k } HKLM { "},
        {L"nested too deep", tooDeep},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.label);
        RegistryScript script;
        // Puts one recognisable root into the output first. An empty script could not show whether
        // a failed parse had cleared it; here the dump must still be a lone HKLM line.
        ScriptRootBlock* block = script.roots.Emplace();
        ASSERT_NE(block, nullptr);
        block->root = ScriptRoot::LocalMachine;
        EXPECT_EQ(Hr(ParseRegistryScript(c.text, {}, script)), Hr(kSyntaxError));
        EXPECT_EQ(Dump(script), L"HKLM\n") << "output changed by a failed parse";
    }

    // The limit itself is allowed.
    std::wstring deepest = L"HKCU {";
    // Exactly kMaxScriptDepth nested keys, with one more closing brace than keys because the root
    // block needs its own.
    for (int i = 0; i < kMaxScriptDepth; ++i)
        deepest += L" k {";
    for (int i = 0; i <= kMaxScriptDepth; ++i)
        deepest += L" }";
    RegistryScript script;
    EXPECT_EQ(Hr(ParseRegistryScript(deepest, {}, script)), Hr(S_OK));
}

// ---------------------------------------------------------------------------
// Registry

const wchar_t kTestRoot[] = L"Software\\QzRegistrarTest";
// PerUserMapsClassesRootToCurrentUserClasses writes these two names below Software\Classes,
// outside kTestRoot, so the fixture has to delete them separately.
const wchar_t kPerUserProgId[] = L"QzRegistrarTest.PerUser.1";
const wchar_t kPerUserClsid[] = L"{6E2A35C1-0B7D-4F5E-9C3A-7D1E2F8A4B90}";

// Plants entries that the script under test does not know about. Missing parent keys are created
// on the way, and with null data just the key is made. The assertions are fatal to this function
// alone: after a failure the calling test continues unless it checks for it.
void CreateKeyWithValue(HKEY root,
                        const std::wstring& path,
                        const wchar_t* name,
                        const wchar_t* data,
                        DWORD options = REG_OPTION_NON_VOLATILE)
{
    UniqueKey key;
    LONG err =
        RegCreateKeyExW(root, path.c_str(), 0, nullptr, options, KEY_WRITE, nullptr, key.put(), nullptr);
    ASSERT_EQ(err, ERROR_SUCCESS) << "creating " << testing::PrintToString(path);
    if (data) {
        // The size is in bytes and includes the terminator: "stale" has five characters, so (5 +
        // 1) * 2 = 12 bytes.
        err = RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                             static_cast<DWORD>((wcslen(data) + 1) * sizeof(wchar_t)));
        ASSERT_EQ(err, ERROR_SUCCESS);
    }
}

class RegistrarTest : public testing::Test {
protected:
    // Cleaning up before the test as well as after it keeps the leftovers of an aborted run from
    // affecting the result.
    void SetUp() override { DeleteTestKeys(); }
    void TearDown() override { DeleteTestKeys(); }

    static void DeleteTestKeys()
    {
        // The results are ignored because the keys are often not there, for example on a first
        // run.
        RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot);
        RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(L"Software\\Classes\\") + kPerUserProgId).c_str());
        // Deletes just the test's own class id. The CLSID key above it is shared with other
        // per-user classes and must stay.
        RegDeleteTreeW(HKEY_CURRENT_USER,
                       (std::wstring(L"Software\\Classes\\CLSID\\") + kPerUserClsid).c_str());
    }

    static std::wstring T(const wchar_t* sub) { return std::wstring(kTestRoot) + L"\\" + sub; }
};

// Shaped like the module's class script, rooted below the test key.
const wchar_t kTestScript[] =
    LR"(HKCU
{
    NoRemove Software
    {
        QzRegistrarTest
        {
            NoRemove Shared
            {
                Mine = s 'mine'
            }
            Server = s 'Test Class'
            {
                ForceRemove Clsid = s 'Forced'
                {
                    InprocServer32 = s '%MODULE%'
                    {
                        val ThreadingModel = s 'Both'
                        val Count = d '0x10'
                    }
                }
                Plain
                {
                    Inner = s 'inner'
                }
            }
        }
    }
}
)";

TEST_F(RegistrarTest, RegisterWritesKeysAndValues)
{
    // The quote in the path makes this an end-to-end check: Escape doubles it, the parser folds it
    // back, and the registry must hold the original path.
    const std::wstring path = L"C:\\Users\\O'Brien\\QzAudioMeter.dll";
    const Vars vars = {{L"MODULE", Escape(path)}};
    ASSERT_EQ(Hr(RegisterScript(kTestScript, vars, false)), Hr(S_OK));

    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, T(L"Server")), L"Test Class");
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, T(L"Server\\Clsid")), L"Forced");
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, T(L"Server\\Clsid\\InprocServer32")), path);
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, T(L"Server\\Clsid\\InprocServer32"), L"ThreadingModel"),
              L"Both");
    // The script gives the number as '0x10', so 16 shows that it was parsed as hexadecimal and
    // stored as a DWORD.
    EXPECT_EQ(QueryDword(HKEY_CURRENT_USER, T(L"Server\\Clsid\\InprocServer32"), L"Count"), 16u);
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, T(L"Server\\Plain\\Inner")), L"inner");
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, T(L"Shared\\Mine")), L"mine");
    // The 2 is ERROR_FILE_NOT_FOUND. Plain itself exists, since Inner below it has just been read,
    // so the missing part is the value.
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, T(L"Server\\Plain")), L"<no value: 2>")
        << "a key without '= s' gets no default value";
}

TEST_F(RegistrarTest, ReregisterDropsStaleDataOnlyBelowForceRemove)
{
    const Vars vars = {{L"MODULE", L"old.dll"}};
    ASSERT_EQ(Hr(RegisterScript(kTestScript, vars, false)), Hr(S_OK));
    // Four foreign entries follow: a key and a value inside the ForceRemove key Clsid, which must
    // go, and a key and a value outside it, which must survive.
    CreateKeyWithValue(HKEY_CURRENT_USER, T(L"Server\\Clsid\\Stale"), L"v", L"stale");
    CreateKeyWithValue(HKEY_CURRENT_USER, T(L"Server\\Clsid"), L"StaleValue", L"stale");
    CreateKeyWithValue(HKEY_CURRENT_USER, T(L"Server\\Plain\\Foreign"), nullptr, nullptr);
    CreateKeyWithValue(HKEY_CURRENT_USER, T(L"Server"), L"ForeignValue", L"kept");

    ASSERT_EQ(Hr(RegisterScript(kTestScript, Vars{{L"MODULE", L"new.dll"}}, false)), Hr(S_OK));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, T(L"Server\\Clsid\\Stale")));
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, T(L"Server\\Clsid"), L"StaleValue"), L"<no value: 2>");
    // Clsid is deleted with its whole tree and then written again, so its script values must be
    // present afterwards, with the new module name.
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, T(L"Server\\Clsid\\InprocServer32")), L"new.dll");
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, T(L"Server\\Clsid\\InprocServer32"), L"ThreadingModel"),
              L"Both");
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, T(L"Server\\Plain\\Foreign"))) << "outside ForceRemove";
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, T(L"Server"), L"ForeignValue"), L"kept");
}

TEST_F(RegistrarTest, UnregisterRemovesScriptKeysButKeepsNoRemove)
{
    ASSERT_EQ(Hr(RegisterScript(kTestScript, Vars{{L"MODULE", L"m.dll"}}, false)), Hr(S_OK));
    // A value the script does not name goes with its key.
    CreateKeyWithValue(HKEY_CURRENT_USER, T(L"Server\\Plain"), L"Extra", L"x");

    // Server goes although it held the unnamed value Extra further down: extra values do not hold
    // a key back, while foreign subkeys do.
    EXPECT_EQ(Hr(UnregisterScript(kTestScript, Vars{{L"MODULE", L"m.dll"}}, false)), Hr(S_OK));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, T(L"Server")));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, T(L"Shared\\Mine")));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, T(L"Shared"))) << "NoRemove key was deleted";
    // QzRegistrarTest has no flag of its own. It stays because Shared below it stays, and a key
    // that still has subkeys is not removed.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kTestRoot)) << "parent of a NoRemove key was deleted";
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software"));

    // Unregistering what is not there succeeds and changes nothing.
    EXPECT_EQ(Hr(UnregisterScript(kTestScript, Vars{{L"MODULE", L"m.dll"}}, false)), Hr(S_OK));
    // Now the whole branch is gone. Unregistering must still succeed, and must not create the
    // missing keys while walking down the script.
    RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot);
    EXPECT_EQ(Hr(UnregisterScript(kTestScript, Vars{{L"MODULE", L"m.dll"}}, false)), Hr(S_OK));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kTestRoot));
}

TEST_F(RegistrarTest, UnregisterKeepsKeyWithForeignSubkeyAndItsParents)
{
    ASSERT_EQ(Hr(RegisterScript(kTestScript, Vars{{L"MODULE", L"m.dll"}}, false)), Hr(S_OK));
    // The foreign key sits at the deepest level, so it has to hold back InprocServer32, Clsid and
    // Server in turn.
    CreateKeyWithValue(HKEY_CURRENT_USER, T(L"Server\\Clsid\\InprocServer32\\Foreign"), L"v", L"f");

    EXPECT_EQ(Hr(UnregisterScript(kTestScript, Vars{{L"MODULE", L"m.dll"}}, false)), Hr(S_OK));
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, T(L"Server\\Clsid\\InprocServer32\\Foreign"), L"v"), L"f");
    // Clsid is marked ForceRemove, yet it stays: the flag clears a tree on registration but does
    // not take foreign subkeys away on unregistration.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, T(L"Server\\Clsid")));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, T(L"Server\\Plain"))) << "sibling without foreign keys";
}

TEST_F(RegistrarTest, BadScriptWritesNothing)
{
    // The first root is valid; the failure comes later in the text.
    const wchar_t* const kBad[] = {
        L"HKCU { NoRemove Software { QzRegistrarTest { A } } } HKCU { B = s }",
        L"HKCU { NoRemove Software { QzRegistrarTest { A = s '%UNKNOWN%' } } }",
    };
    for (const wchar_t* text : kBad) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(text)));
        // The two texts fail with different codes, one for syntax and one for an unknown variable,
        // so just the failure is checked.
        EXPECT_TRUE(FAILED(RegisterScript(text, {}, false)));
        // SetUp removed this key, so finding it would mean that something was written before the
        // whole text had been expanded and parsed.
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kTestRoot));
    }
}

TEST_F(RegistrarTest, RegisterStopsAtFirstFailure)
{
    // A volatile key cannot get non-volatile subkeys, which makes
    // RegCreateKeyExW fail for Child.
    CreateKeyWithValue(HKEY_CURRENT_USER, kTestRoot, nullptr, nullptr);
    // Created in advance so that the script finds Volatile already there and the failure hits its
    // subkey.
    CreateKeyWithValue(HKEY_CURRENT_USER, T(L"Volatile"), nullptr, nullptr, REG_OPTION_VOLATILE);
    // The script's order drives the checks: Before is created, Volatile is opened, Child fails,
    // and After is not reached.
    const wchar_t kScript[] =
        L"HKCU { NoRemove Software { NoRemove QzRegistrarTest { Before Volatile { Child } After } } }";

    EXPECT_EQ(Hr(RegisterScript(kScript, {}, false)), Hr(HRESULT_FROM_WIN32(ERROR_CHILD_MUST_BE_VOLATILE)));
    // Before was new and is taken back, whereas Volatile existed before the call and must not be
    // deleted by the undo.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, T(L"Before"))) << "what was written is undone";
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, T(L"Volatile"))) << "a key that was there stays";
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, T(L"Volatile\\Child")));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, T(L"After")));
}

// This program's C heap while a HeapFault lives: the k-th allocation fails
// once, or every one from the k-th on (k 0: none fails); all are counted.
// Only the call under test may run meanwhile.
struct HeapFaultState {
    bool sustained = false;
    // Counts from 1, so that 0 is free to mean that no allocation fails.
    unsigned long k = 0;
    unsigned long calls = 0;
    // The original functions, kept untyped and cast back by the hooks that call them.
    void* malloc = nullptr;
    void* realloc = nullptr;
};
// The hooks must have the plain signatures of malloc and realloc and get no context argument, so
// their state has to be global. There is one instance, hence two HeapFault objects must not
// overlap.
HeapFaultState g_heap;

bool NextAllocationFails()
{
    // Counts first and compares afterwards, so the first call is number 1. With k = 3, the single
    // mode fails call 3 and lets call 4 through, while the sustained mode fails 3, 4 and all later
    // ones. The counter has no locking.
    const unsigned long n = ++g_heap.calls;
    return g_heap.k != 0 && (g_heap.sustained ? n >= g_heap.k : n == g_heap.k);
}

void* __cdecl FailingMalloc(size_t n)
{
    // Calls the saved pointer, since malloc by name would go through the patched import and come
    // back here. Taking the type from the hook itself keeps the signature and calling convention
    // the same.
    return NextAllocationFails() ? nullptr : reinterpret_cast<decltype(&FailingMalloc)>(g_heap.malloc)(n);
}

void* __cdecl FailingRealloc(void* p, size_t n)
{
    // As with a real realloc failure, returning null leaves the old block valid and still owned by
    // the caller.
    return NextAllocationFails() ? nullptr
                                 : reinterpret_cast<decltype(&FailingRealloc)>(g_heap.realloc)(p, n);
}

class HeapFault {
public:
    // Both patches apply to the import table of the test program itself, so allocations that
    // system DLLs make internally are neither counted nor failed.
    HeapFault(bool sustained, unsigned long k)
        : m_malloc(GetModuleHandleW(nullptr),
                   "msvcrt.dll",
                   "malloc",
                   reinterpret_cast<void*>(&FailingMalloc)),
          m_realloc(GetModuleHandleW(nullptr),
                    "msvcrt.dll",
                    "realloc",
                    reinterpret_cast<void*>(&FailingRealloc))
    {
        // Resets the counter and hands the originals to the hooks, which depend on them for every
        // allocation that is let through.
        g_heap = {sustained, k, 0, m_malloc.Original(), m_realloc.Original()};
    }
    // The originals stay: the hooks are in place until the patches go.
    ~HeapFault() { g_heap.k = 0; }
    // Has to be checked before relying on a run: without both hooks nothing would fail and the
    // count would be too low.
    bool Patched() const { return m_malloc.Patched() && m_realloc.Patched(); }
    unsigned long Calls() const { return g_heap.calls; }

private:
    ImportPatch m_malloc;
    ImportPatch m_realloc;
};

TEST_F(RegistrarTest, ExhaustedHeapFailsRegistrationAtEveryAllocationAndChangesNothing)
{
    // Re-registration over stale entries, so that values and a ForceRemove
    // tree are read and saved as well as the script parsed.
    auto prepare = [] {
        RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot);
        ASSERT_EQ(Hr(RegisterScript(kTestScript, Vars{{L"MODULE", L"old.dll"}}, false)), Hr(S_OK));
        CreateKeyWithValue(HKEY_CURRENT_USER, T(L"Server\\Clsid\\Stale"), L"v", L"stale");
    };
    auto snapshot = [] {
        Snapshot s;
        ReadTree(HKEY_CURRENT_USER, kTestRoot, s);
        return s;
    };
    // Built before any HeapFault exists, so that its own allocations are not counted.
    const Vars vars = {{L"MODULE", L"new.dll"}};
    ASSERT_NO_FATAL_FAILURE(prepare());
    const Snapshot before = snapshot();
    unsigned long total = 0;
    // Declared outside the blocks so that the result can be checked after the hooks are gone; the
    // test framework allocates memory itself.
    HRESULT hr;
    {
        // A dry run: k = 0 fails nothing and just counts. The total then sets the range of k for
        // the loops below.
        HeapFault count(false, 0);
        ASSERT_TRUE(count.Patched());
        hr = RegisterScript(kTestScript, vars, false);
        total = count.Calls();
    }
    ASSERT_EQ(Hr(hr), Hr(S_OK));
    ASSERT_GT(total, 0u);
    // The tree after a successful run, kept to compare with the last registration of the test.
    const Snapshot registered = snapshot();

    // The first round fails a single allocation, so later ones work again. In the second,
    // everything after the first failure fails too, so undoing the changes must not depend on
    // getting new memory.
    for (const bool sustained : {false, true}) {
        ASSERT_NO_FATAL_FAILURE(prepare());
        // A run with a fault follows the same path as the counted one up to allocation k, so each
        // k from 1 to total is actually reached.
        for (unsigned long k = 1; k <= total; ++k) {
            {
                HeapFault fault(sustained, k);
                // The tree is not prepared again for each k: a failed registration must leave it
                // as it was, so the next round starts from the same state.
                hr = RegisterScript(kTestScript, vars, false);
            }
            // Placed after the block because building the message allocates.
            SCOPED_TRACE(testing::Message() << (sustained ? "from allocation " : "allocation ") << k);
            EXPECT_EQ(Hr(hr), Hr(E_OUTOFMEMORY));
            // After a change the tree is rebuilt, so that one faulty k is reported once and does
            // not make the following ones fail as well.
            if (snapshot() != before) {
                ADD_FAILURE() << "the registry changed";
                ASSERT_NO_FATAL_FAILURE(prepare());
            }
        }
    }
    // After all the failed attempts, a normal registration must still work and give exactly the
    // tree of the first one.
    ASSERT_EQ(Hr(RegisterScript(kTestScript, vars, false)), Hr(S_OK));
    EXPECT_TRUE(snapshot() == registered);
}

TEST_F(RegistrarTest, PerUserMapsClassesRootToCurrentUserClasses)
{
    // CLSID is used quoted as data and unquoted as a key name. After expansion the unquoted use is
    // a braced id, which again must be read as a name.
    const std::wstring script = std::wstring(
        LR"(HKCR
{
    QzRegistrarTest.PerUser.1 = s 'Per User Class'
    {
        CLSID = s '%CLSID%'
    }
    NoRemove CLSID
    {
        ForceRemove %CLSID% = s 'Per User Class'
        {
            InprocServer32 = s 'peruser.dll'
            {
                val ThreadingModel = s 'Both'
            }
        }
    }
})");
    const Vars vars = {{L"CLSID", kPerUserClsid}};
    const std::wstring progId = std::wstring(L"Software\\Classes\\") + kPerUserProgId;
    const std::wstring clsid = std::wstring(L"Software\\Classes\\CLSID\\") + kPerUserClsid;

    // The last argument, true, sends HKCR to HKCU\Software\Classes, where the checks below look
    // for the keys.
    ASSERT_EQ(Hr(RegisterScript(script, vars, true)), Hr(S_OK));
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, progId), L"Per User Class");
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, progId + L"\\CLSID"), kPerUserClsid);
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, clsid + L"\\InprocServer32"), L"peruser.dll");
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, clsid + L"\\InprocServer32", L"ThreadingModel"), L"Both");
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, std::wstring(L"Software\\Classes\\") + kPerUserProgId))
        << "per-user registration reached the machine classes";

    EXPECT_EQ(Hr(UnregisterScript(script, vars, true)), Hr(S_OK));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, progId));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, clsid));
    // CLSID is marked NoRemove in the script, since it is the common parent of all per-user class
    // ids.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\Classes\\CLSID"));
}

// ---------------------------------------------------------------------------
// Resources

TEST(ScriptResourceDecode, Encodings)
{
    // A failing case expects "sentinel", the content put into the output beforehand. The byte
    // strings with nulls inside need an explicit length, or they would be cut at the first null.
    // In the UTF-16 case the bytes FF FE are the mark, and the last pair 18 04 is little-endian
    // for U+0418. The odd case has three bytes after the mark, which is one and a half characters.
    const struct {
        const char* label;
        std::string bytes;
        HRESULT hr;
        std::wstring text;
    } kCases[] = {
        {"ascii", "HKCU { }", S_OK, L"HKCU { }"},
        {"utf-8 with mark", "\xEF\xBB\xBFk = s '\xD0\x98\xD0\xB7'", S_OK, L"k = s '\x0418\x0437'"},
        {"utf-8 without mark", "'\xE2\x82\xAC'", S_OK, L"'\x20AC'"},
        {"trailing nuls", std::string("ab\0\0", 4), S_OK, L"ab"},
        {"utf-16 with mark", std::string("\xFF\xFEH\0K\0\x18\x04", 8), S_OK, L"HK\x0418"},
        {"empty", "", S_OK, L""},
        {"mark only", "\xEF\xBB\xBF", S_OK, L""},
        {"invalid utf-8", "k = s '\xC0\xAF'", HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION), L"sentinel"},
        {"ansi high byte", "k = s '\xE9t\xE9'", HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION),
         L"sentinel"},
        {"odd utf-16", std::string("\xFF\xFEH\0K", 5), HRESULT_FROM_WIN32(ERROR_INVALID_DATA), L"sentinel"},
        // A mark is recognised only whole.
        {"utf-16 mark only", std::string("\xFF\xFE", 2), S_OK, L""},
        {"cut utf-16 mark", "\xFF", HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION), L"sentinel"},
        {"cut utf-8 mark", "\xEF\xBB", HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION), L"sentinel"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        CHeapString text;
        // A successful decode must replace this text entirely, even when the result is empty; a
        // failed one must leave it.
        ASSERT_TRUE(text.Assign(L"sentinel"));
        EXPECT_EQ(Hr(DecodeScriptResource(c.bytes.data(), static_cast<DWORD>(c.bytes.size()), text)),
                  Hr(c.hr));
        EXPECT_EQ(Str(text), c.text);
    }
}

// Puts REGISTRY resources into a copy of this test program and loads it as a
// data file, the way a module's own resources are found.
class ScriptResourceTest : public RegistrarTest {
protected:
    void SetUp() override
    {
        RegistrarTest::SetUp();
        wchar_t self[MAX_PATH], dir[MAX_PATH], copy[MAX_PATH];
        ASSERT_NE(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
        ASSERT_NE(GetTempPathW(MAX_PATH, dir), 0u);
        // Passing 0 makes the call create an empty file, which reserves the name.
        ASSERT_NE(GetTempFileNameW(dir, L"qzr", 0, copy), 0u);
        // Stored before the copy is attempted, so TearDown deletes the reserved file even if
        // copying fails.
        m_path = copy;
        // FALSE allows overwriting, which is needed because the target file already exists.
        ASSERT_TRUE(CopyFileW(self, copy, FALSE)) << GetLastError();
    }
    void TearDown() override
    {
        // The module has to be released first, since Windows does not delete a file that is still
        // mapped. TearDown also runs after a failed SetUp, so the path may still be empty.
        m_module.reset();
        if (!m_path.empty())
            DeleteFileW(m_path.c_str());
        RegistrarTest::TearDown();
    }

    // Must be called before m_module is used: it writes the resources to the copy on disk and then
    // loads it. Callers wrap it in ASSERT_NO_FATAL_FAILURE, because its assertions end just this
    // function.
    void AddResources(const std::vector<std::pair<UINT, std::string>>& resources)
    {
        // FALSE keeps the resources that the copied program already has.
        HANDLE update = BeginUpdateResourceW(m_path.c_str(), FALSE);
        ASSERT_NE(update, nullptr) << GetLastError();
        for (const auto& r : resources) {
            // The parameter is not const although the data is just read, hence the cast.
            ASSERT_TRUE(UpdateResourceW(
                update, L"REGISTRY", MAKEINTRESOURCEW(r.first), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                const_cast<char*>(r.second.data()), static_cast<DWORD>(r.second.size())))
                << GetLastError();
        }
        // The updates are written to the file at this point, FALSE meaning that they are not
        // discarded. Loading the file has to wait until then.
        ASSERT_TRUE(EndUpdateResourceW(update, FALSE)) << GetLastError();
        m_module.reset(LoadLibraryExW(m_path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
        ASSERT_TRUE(m_module) << GetLastError();
    }

    std::wstring m_path;
    UniqueModule m_module;
};

TEST_F(ScriptResourceTest, RegistersFromResource)
{
    // A hex escape runs on for as long as hex digits follow. It ends properly here because H, the
    // quote and the space are not hex digits.
    const std::string utf8 =
        "\xEF\xBB\xBFHKCU { NoRemove Software { QzRegistrarTest { Utf8 = s '\xD0\x98\xD0\xB7 %MODULE%' } } }";
    const std::wstring wide = L"\xFEFFHKCU { NoRemove Software { QzRegistrarTest { Utf16 = s '\x20AC' } } }";
    // The wide text is stored as its raw bytes, two per character. Its leading U+FEFF becomes the
    // bytes FF FE, the UTF-16 mark.
    ASSERT_NO_FATAL_FAILURE(AddResources(
        {{101, utf8}, {102, std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2)}}));
    const Vars vars = {{L"MODULE", L"m.dll"}};

    EXPECT_EQ(Hr(RegisterScriptResource(m_module.get(), 101, vars, false)), Hr(S_OK));
    // Both scripts share the key QzRegistrarTest. It is not marked ForceRemove, so the second
    // registration leaves the Utf8 key of the first in place.
    EXPECT_EQ(Hr(RegisterScriptResource(m_module.get(), 102, vars, false)), Hr(S_OK));
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, T(L"Utf8")), L"\x0418\x0437 m.dll");
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, T(L"Utf16")), L"\x20AC");

    EXPECT_EQ(Hr(UnregisterScriptResource(m_module.get(), 101, vars, false)), Hr(S_OK));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, T(L"Utf8")));
    // Unregistering the first script removes its own key; the shared parent stays because Utf16 is
    // still below it.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, T(L"Utf16")));

    CHeapString text;
    ASSERT_TRUE(text.Assign(L"sentinel"));
    // No resource 103 was added. The lookup must report that and leave the output text alone.
    const HRESULT hr = LoadScriptResource(m_module.get(), 103, text);
    EXPECT_EQ(Hr(hr), Hr(HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND)));
    EXPECT_EQ(Str(text), L"sentinel");
    // Registering from a missing resource has to return the loader's error unchanged.
    EXPECT_EQ(Hr(RegisterScriptResource(m_module.get(), 103, vars, false)), Hr(hr));
}

}  // namespace
}  // namespace qz
