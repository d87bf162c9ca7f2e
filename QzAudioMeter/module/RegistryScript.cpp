/*
 * Turns registration script text into a tree of root blocks, keys and values. ParseRegistryScript
 * drives three passes in a fixed order: ExpandScriptVariables writes a new string, Tokenize cuts
 * that string into slices, and Parser walks the slices and fills a RegistryScript. Because the
 * tokens point into the expanded string, it must stay alive and unchanged until parsing ends.
 * Output is built in locals and moved to the caller's object only on success. EscapeScriptString
 * prepares a value for a quoted place before expansion, and KeepTopLevelKeys trims a finished
 * tree.
 */
#include "RegistryScript.h"

#include <cwchar>
#include <utility>

#include "../base/HResult.h"

// Text arguments are read through data() and size() only: the other
// std::wstring_view members that take positions throw.

namespace qz {
namespace {

constexpr HRESULT kSyntaxError = HResultFromWin32(ERROR_INVALID_DATA);
constexpr wchar_t kQuote = L'\'';
constexpr wchar_t kPercent = L'%';

// A NUL is not white space here, so a terminator counted in the text length would become part of a
// word.
bool IsSpace(wchar_t c) noexcept
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

// Folds only A to Z, so keyword and name matching does not depend on the locale; other letters
// must match exactly.
wchar_t AsciiLower(wchar_t c) noexcept
{
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Takes explicit lengths because token text is a slice with no terminator of its own.
bool EqualsNoCase(const wchar_t* a, size_t aLength, const wchar_t* b, size_t bLength) noexcept
{
    if (aLength != bLength)
        return false;
    for (size_t i = 0; i < aLength; ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

// The first c at or after from among the n characters at p; n when none.
size_t FindChar(const wchar_t* p, size_t n, size_t from, wchar_t c) noexcept
{
    // With from equal to n nothing is read and n comes back, so a search that starts just behind a
    // trailing % is valid.
    while (from < n && p[from] != c)
        ++from;
    return from;
}

// A slice of the expanded text, which outlives the tokens. A quoted token's
// slice is what stands between its quotes, '' still doubled, so tokenizing
// allocates nothing per token.
struct Token {
    enum Kind { Word, Quoted, Equals, Open, Close, End };
    // Tokenize appends a default Token as its end marker and relies on this value.
    Kind kind = End;
    const wchar_t* text = nullptr;
    size_t length = 0;
};

// The text a Word or Quoted token stands for, '' read as one '.
bool AssignTokenText(const Token& t, CHeapString& out) noexcept
{
    // A bare word cannot contain a quote, as Tokenize rejects that, so there is nothing to
    // undouble.
    if (t.kind != Token::Quoted)
        return out.Assign(t.text, t.length);
    // Undoubling only shortens the text, so the raw length is room enough: it''s has 5 characters
    // and is stored as the 4 of it's.
    if (!out.Reserve(t.length))
        return false;
    wchar_t* p = out.Buffer();
    size_t n = 0;
    for (size_t i = 0; i < t.length; ++i) {
        p[n++] = t.text[i];
        if (t.text[i] == kQuote)
            ++i;  // the tokenizer let quotes in only in pairs
    }
    out.SetLength(n);
    return true;
}

// "{}" or "}}" is a brace missing its space, not a key name.
bool IsGluedBraces(const wchar_t* p, size_t n) noexcept
{
    // A single brace is real syntax and must pass; Tokenize turns it into Open or Close
    // afterwards.
    if (n < 2)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != L'{' && p[i] != L'}')
            return false;
    }
    return true;
}

// Splits the expanded text into tokens. Returns S_OK; kSyntaxError on an
// unterminated or ill-placed quote or glued braces; E_OUTOFMEMORY.
HRESULT Tokenize(const wchar_t* text, size_t n, CHeapVector<Token>& tokens) noexcept
{
    size_t i = 0;
    while (i < n) {
        const wchar_t c = text[i];
        Token t;
        if (IsSpace(c)) {
            ++i;
            continue;
        }
        if (c == L'=') {
            t = {Token::Equals, text + i, 1};
            ++i;
        } else if (c == kQuote) {
            const size_t start = ++i;
            // Looks for the closing quote, stepping over doubled ones. For 'a''b' start is 1, the
            // pair at 2 and 3 is skipped, and the quote at 5 ends the slice a''b of length 4.
            // White space and line breaks inside the quotes are kept.
            for (;;) {
                if (i >= n)
                    return kSyntaxError;
                if (text[i] == kQuote) {
                    if (i + 1 < n && text[i + 1] == kQuote) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            t = {Token::Quoted, text + start, i - start};
            ++i;
            // 'a'b would otherwise silently read as two names.
            if (i < n && !IsSpace(text[i]) && text[i] != L'=')
                return kSyntaxError;
        } else {
            const size_t start = i;
            // An equals sign ends the word without being consumed, so a=s gives three tokens: a, =
            // and s.
            while (i < n && !IsSpace(text[i]) && text[i] != L'=' && text[i] != kQuote)
                ++i;
            if (i < n && text[i] == kQuote)
                return kSyntaxError;
            t = {Token::Word, text + start, i - start};
            if (IsGluedBraces(t.text, t.length))
                return kSyntaxError;
            // Only a brace standing alone becomes syntax. HKCR{ stays one word, which then matches
            // no root name.
            if (t.length == 1 && t.text[0] == L'{')
                t.kind = Token::Open;
            else if (t.length == 1 && t.text[0] == L'}')
                t.kind = Token::Close;
        }
        if (!tokens.Append(std::move(t)))
            return E_OUTOFMEMORY;
    }
    // The End token is appended even for empty text; Parser needs it to stop and to keep its
    // position valid.
    return tokens.Append(Token{}) ? S_OK : E_OUTOFMEMORY;
}

constexpr size_t kHexPrefixLength = 2;  // "0x" or "0X"
constexpr size_t kMaxHexDigits = 2 * sizeof(DWORD);
constexpr unsigned kHexBase = 16;
constexpr unsigned kDecimalBase = 10;
constexpr unsigned kFirstHexLetter = 10;

// Leaves value untouched on failure. Zeros in front do not mean octal: 010 is ten. A bare 0x is
// too short for the hex branch and fails in the decimal one at the x.
bool ParseDword(const wchar_t* s, size_t n, DWORD& value) noexcept
{
    unsigned long long v = 0;
    if (n > kHexPrefixLength && s[0] == L'0' && (s[1] == L'x' || s[1] == L'X')) {
        s += kHexPrefixLength;
        n -= kHexPrefixLength;
        // Eight digits fill a DWORD exactly, so this limit replaces an overflow check in the loop.
        // It counts leading zeros too, so nine digits fail whatever their value.
        if (n > kMaxHexDigits)
            return false;
        for (size_t i = 0; i < n; ++i) {
            const wchar_t c = AsciiLower(s[i]);
            unsigned digit;
            if (c >= L'0' && c <= L'9')
                digit = c - L'0';
            else if (c >= L'a' && c <= L'f')
                digit = c - L'a' + kFirstHexLetter;
            else
                return false;
            v = v * kHexBase + digit;
        }
    } else {
        if (n == 0)
            return false;
        for (size_t i = 0; i < n; ++i) {
            if (s[i] < L'0' || s[i] > L'9')
                return false;
            v = v * kDecimalBase + static_cast<unsigned>(s[i] - L'0');
            // Checked after each digit, so v stays far below the 64-bit limit however long the
            // input is. 4294967295 passes; 4294967296 fails at its last digit.
            if (v > MAXDWORD)
                return false;
        }
    }
    value = static_cast<DWORD>(v);
    return true;
}

// Recursive descent over the token list. Every method returns kSyntaxError
// or E_OUTOFMEMORY on failure and leaves the caller to discard what was
// built; elements are added before they are parsed into, so nothing built
// is moved.
class Parser {
public:
    // Keeps a reference only, so the token vector must outlive the parser, and it must end with
    // the End token.
    explicit Parser(const CHeapVector<Token>& tokens) noexcept : m_tokens(tokens) {}

    HRESULT ParseScript(RegistryScript& script) noexcept
    {
        // Each root gets a block of its own in script order; a root named twice yields two blocks,
        // which are not merged.
        while (Peek().kind != Token::End) {
            ScriptRootBlock* block = script.roots.Emplace();
            if (!block)
                return E_OUTOFMEMORY;
            QZ_RETURN_IF_FAILED(ParseRoot(*block));
        }
        return script.roots.Empty() ? kSyntaxError : S_OK;
    }

private:
    const Token& Peek() const noexcept { return m_tokens[m_pos]; }
    // Returns the current token and moves on, but stays on the final End token, so Peek never
    // indexes past the list even after input that breaks off early.
    const Token& Next() noexcept { return m_tokens[m_pos < m_tokens.Size() - 1 ? m_pos++ : m_pos]; }
    static bool Is(const Token& t, const wchar_t* keyword) noexcept
    {
        // The kind test is what keeps a quoted 'val' a plain name.
        return t.kind == Token::Word && EqualsNoCase(t.text, t.length, keyword, std::wcslen(keyword));
    }
    bool IsKeyword(const wchar_t* keyword) const noexcept { return Is(Peek(), keyword); }

    HRESULT ParseRoot(ScriptRootBlock& block) noexcept
    {
        static const struct {
            const wchar_t* name;
            ScriptRoot root;
        } kRoots[] = {
            {L"HKCR", ScriptRoot::ClassesRoot},  {L"HKEY_CLASSES_ROOT", ScriptRoot::ClassesRoot},
            {L"HKCU", ScriptRoot::CurrentUser},  {L"HKEY_CURRENT_USER", ScriptRoot::CurrentUser},
            {L"HKLM", ScriptRoot::LocalMachine}, {L"HKEY_LOCAL_MACHINE", ScriptRoot::LocalMachine},
        };
        const Token& t = Next();
        bool found = false;
        for (const auto& r : kRoots) {
            if (Is(t, r.name)) {
                block.root = r.root;
                found = true;
                break;
            }
        }
        if (!found || Next().kind != Token::Open)
            return kSyntaxError;
        while (Peek().kind != Token::Close) {
            // Without this test a missing closing brace would go on to ParseKey and rest on its
            // failure to end the loop.
            if (Peek().kind == Token::End)
                return kSyntaxError;
            ScriptKey* key = block.keys.Emplace();
            if (!key)
                return E_OUTOFMEMORY;
            QZ_RETURN_IF_FAILED(ParseKey(*key, 1));
        }
        Next();
        return S_OK;
    }

    // Parses one key with its subtree, calling itself for subkeys. Depth is 1 for a key directly
    // below a root, so 64 levels are accepted and the 65th is a syntax error.
    HRESULT ParseKey(ScriptKey& key, int depth) noexcept
    {
        if (depth > kMaxScriptDepth)
            return kSyntaxError;
        // At most one flag is taken. In NoRemove ForceRemove x the second keyword reaches
        // ParseName, which rejects it.
        if (IsKeyword(L"NoRemove")) {
            key.flag = ScriptKeyFlag::NoRemove;
            Next();
        } else if (IsKeyword(L"ForceRemove")) {
            key.flag = ScriptKeyFlag::ForceRemove;
            Next();
        }
        QZ_RETURN_IF_FAILED(ParseName(key.name));
        // Runs on the unquoted text, so quoted key names are covered as well. Value names do not
        // pass through here and may contain a backslash.
        if (std::wmemchr(key.name.c_str(), L'\\', key.name.Length()))
            return kSyntaxError;
        if (Peek().kind == Token::Equals) {
            Next();
            // ParseData sets only type and data, so the name stays empty, which marks the default
            // value.
            QZ_RETURN_IF_FAILED(ParseData(key.defaultValue.emplace()));
        }
        // The braces are optional. The token seen here is left unread for the caller's loop, where
        // it starts the next item or closes the parent.
        if (Peek().kind != Token::Open)
            return S_OK;
        Next();
        while (Peek().kind != Token::Close) {
            if (Peek().kind == Token::End)
                return kSyntaxError;
            if (IsKeyword(L"val")) {
                Next();
                ScriptValue* value = key.values.Emplace();
                if (!value)
                    return E_OUTOFMEMORY;
                QZ_RETURN_IF_FAILED(ParseName(value->name));
                if (Next().kind != Token::Equals)
                    return kSyntaxError;
                QZ_RETURN_IF_FAILED(ParseData(*value));
            } else {
                // Nothing else is added to key.keys until the child is finished, so the pointer
                // stays good through the recursive call.
                ScriptKey* child = key.keys.Emplace();
                if (!child)
                    return E_OUTOFMEMORY;
                QZ_RETURN_IF_FAILED(ParseKey(*child, depth + 1));
            }
        }
        Next();
        return S_OK;
    }

    // A non-empty quoted string, or a bare word that is not a keyword.
    HRESULT ParseName(CHeapString& name) noexcept
    {
        // Tested before Next because IsKeyword looks at the current token. The letters s and d are
        // not reserved, so they can serve as names.
        if (IsKeyword(L"val") || IsKeyword(L"NoRemove") || IsKeyword(L"ForceRemove"))
            return kSyntaxError;
        const Token& t = Next();
        if ((t.kind != Token::Word && t.kind != Token::Quoted) || t.length == 0)
            return kSyntaxError;
        return AssignTokenText(t, name) ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT ParseData(ScriptValue& value) noexcept
    {
        // Both tests must come before Next, which consumes the type letter. The data must be
        // quoted even for numbers: d '5' is accepted, d 5 is not. An empty s '' is valid, while d
        // '' fails in ParseDword.
        const bool isString = IsKeyword(L"s");
        const bool isDword = IsKeyword(L"d");
        if (!isString && !isDword)
            return kSyntaxError;
        Next();
        const Token& t = Next();
        if (t.kind != Token::Quoted)
            return kSyntaxError;
        if (isString) {
            value.type = ScriptValueType::String;
            return AssignTokenText(t, value.text) ? S_OK : E_OUTOFMEMORY;
        }
        value.type = ScriptValueType::Dword;
        // A doubled quote is no digit either way, so the raw slice will do.
        return ParseDword(t.text, t.length, value.number) ? S_OK : kSyntaxError;
    }

    const CHeapVector<Token>& m_tokens;
    size_t m_pos = 0;
};

}  // namespace

const wchar_t* ScriptVariables::Find(const wchar_t* name, size_t n) const noexcept
{
    for (size_t i = 0; i < m_count; ++i) {
        const ScriptVariable& v = m_items[i];
        // The name is a slice of the script without a terminator, so the lengths are compared
        // first and then exactly n characters.
        if (std::wcslen(v.name) == n && std::wmemcmp(v.name, name, n) == 0)
            return v.value;
    }
    return nullptr;
}

HRESULT EscapeScriptString(std::wstring_view s, CHeapString& out) noexcept
{
    const wchar_t* p = s.data();
    const size_t n = s.size();
    size_t quotes = 0;
    // Counting the quotes first gives the exact size for one reservation: it's has 4 characters
    // and 1 quote, so 5 are reserved for it''s.
    for (size_t i = 0; i < n; ++i)
        quotes += p[i] == kQuote;
    CHeapString escaped;
    if (quotes > SIZE_MAX - n || !escaped.Reserve(n + quotes))
        return E_OUTOFMEMORY;
    wchar_t* q = escaped.Buffer();
    for (size_t i = 0; i < n; ++i) {
        *q++ = p[i];
        if (p[i] == kQuote)
            *q++ = kQuote;
    }
    escaped.SetLength(n + quotes);
    // Assigned last, when s has been read to its end, so a failure leaves out as it was.
    out = std::move(escaped);
    return S_OK;
}

HRESULT ExpandScriptVariables(std::wstring_view text, const ScriptVariables& vars, CHeapString& out) noexcept
{
    const wchar_t* p = text.data();
    const size_t n = text.size();
    CHeapString result;
    if (!result.Reserve(n))
        return E_OUTOFMEMORY;
    size_t i = 0;
    while (i < n) {
        // For a%X%b with X standing for 12, pct is 1 and close is 3; a and 12 are appended, i
        // becomes 4, and the next round appends b and stops at pct == n.
        const size_t pct = FindChar(p, n, i, kPercent);
        if (!result.Append(p + i, pct - i))
            return E_OUTOFMEMORY;
        if (pct == n)
            break;
        // Percent signs pair up strictly from left to right, white space included. In 50% of %X%
        // the first name read is the text between the first two signs, which is unknown and fails,
        // so a literal percent must be written doubled.
        const size_t close = FindChar(p, n, pct + 1, kPercent);
        if (close == n)
            return E_INVALIDARG;
        const size_t nameLength = close - pct - 1;
        if (nameLength == 0) {
            if (!result.Append(kPercent))
                return E_OUTOFMEMORY;
        } else {
            const wchar_t* value = vars.Find(p + pct + 1, nameLength);
            if (!value)
                return E_INVALIDARG;
            if (!result.Append(value))
                return E_OUTOFMEMORY;
        }
        i = close + 1;
    }
    out = std::move(result);
    return S_OK;
}

HRESULT ParseRegistryScript(std::wstring_view text,
                            const ScriptVariables& vars,
                            RegistryScript& script) noexcept
{
    CHeapString expanded;
    // Expansion comes before tokenizing, so a variable's value can itself supply names, quotes or
    // braces that count as syntax.
    QZ_RETURN_IF_FAILED(ExpandScriptVariables(text, vars, expanded));
    CHeapVector<Token> tokens;
    QZ_RETURN_IF_FAILED(Tokenize(expanded.c_str(), expanded.Length(), tokens));
    // A failed parse leaves a partial tree here, where it is discarded instead of reaching script.
    RegistryScript parsed;
    QZ_RETURN_IF_FAILED(Parser(tokens).ParseScript(parsed));
    script = std::move(parsed);
    return S_OK;
}

// The name must not be null. Root blocks stay in the script even when all their keys are removed,
// and subkeys are not compared.
void KeepTopLevelKeys(RegistryScript& script, const wchar_t* name) noexcept
{
    const size_t length = std::wcslen(name);
    for (ScriptRootBlock& block : script.roots) {
        CHeapVector<ScriptKey>& keys = block.keys;
        // From the back, so that each removal moves only keys already kept.
        for (size_t i = keys.Size(); i-- != 0;) {
            if (!EqualsNoCase(keys[i].name.c_str(), keys[i].name.Length(), name, length))
                keys.Erase(i);
        }
    }
}

}  // namespace qz
