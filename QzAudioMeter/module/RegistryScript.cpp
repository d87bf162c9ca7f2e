#include "RegistryScript.h"

#include <algorithm>
#include <utility>

#include "../base/HResult.h"

namespace qz {
namespace {

constexpr HRESULT kSyntaxError = HResultFromWin32(ERROR_INVALID_DATA);

bool IsSpace(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

wchar_t AsciiLower(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

struct Token {
    enum Kind { Word, Quoted, Equals, Open, Close, End };
    Kind kind = End;
    std::wstring text;
};

// Splits the expanded text into tokens; false on an unterminated or
// ill-placed quote or glued braces.
bool Tokenize(std::wstring_view text, std::vector<Token>& tokens)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const wchar_t c = text[i];
        if (IsSpace(c)) {
            ++i;
        } else if (c == L'=') {
            tokens.push_back({Token::Equals, {}});
            ++i;
        } else if (c == L'\'') {
            Token t{Token::Quoted, {}};
            ++i;
            for (;;) {
                if (i >= n)
                    return false;
                if (text[i] == L'\'') {
                    if (i + 1 < n && text[i + 1] == L'\'') {
                        t.text.push_back(L'\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                t.text.push_back(text[i++]);
            }
            // 'a'b would otherwise silently read as two names.
            if (i < n && !IsSpace(text[i]) && text[i] != L'=')
                return false;
            tokens.push_back(std::move(t));
        } else {
            const size_t start = i;
            while (i < n && !IsSpace(text[i]) && text[i] != L'=' && text[i] != L'\'')
                ++i;
            if (i < n && text[i] == L'\'')
                return false;
            const std::wstring_view word = text.substr(start, i - start);
            // "{}" or "}}" is a brace missing its space, not a key name.
            if (word.size() > 1 && word.find_first_not_of(L"{}") == std::wstring_view::npos)
                return false;
            if (word == L"{")
                tokens.push_back({Token::Open, {}});
            else if (word == L"}")
                tokens.push_back({Token::Close, {}});
            else
                tokens.push_back({Token::Word, std::wstring(word)});
        }
    }
    tokens.push_back({Token::End, {}});
    return true;
}

constexpr size_t kHexPrefixLength = 2;  // "0x" or "0X"
constexpr size_t kMaxHexDigits = 2 * sizeof(DWORD);

bool ParseDword(std::wstring_view s, DWORD& value)
{
    unsigned long long v = 0;
    if (s.size() > kHexPrefixLength && s[0] == L'0' && (s[1] == L'x' || s[1] == L'X')) {
        s.remove_prefix(kHexPrefixLength);
        if (s.size() > kMaxHexDigits)
            return false;
        for (wchar_t c : s) {
            unsigned digit;
            if (c >= L'0' && c <= L'9')
                digit = c - L'0';
            else if (AsciiLower(c) >= L'a' && AsciiLower(c) <= L'f')
                digit = AsciiLower(c) - L'a' + 10;
            else
                return false;
            v = v * 16 + digit;
        }
    } else {
        if (s.empty())
            return false;
        for (wchar_t c : s) {
            if (c < L'0' || c > L'9')
                return false;
            v = v * 10 + static_cast<unsigned>(c - L'0');
            if (v > MAXDWORD)
                return false;
        }
    }
    value = static_cast<DWORD>(v);
    return true;
}

// Recursive descent over the token list; every method returns false on a
// syntax error and leaves the caller to discard what was built.
class Parser {
public:
    explicit Parser(const std::vector<Token>& tokens) : m_tokens(tokens) {}

    bool ParseScript(RegistryScript& script)
    {
        while (Peek().kind != Token::End) {
            ScriptRootBlock block;
            if (!ParseRoot(block))
                return false;
            script.roots.push_back(std::move(block));
        }
        return !script.roots.empty();
    }

private:
    const Token& Peek() const { return m_tokens[m_pos]; }
    const Token& Next() { return m_tokens[m_pos < m_tokens.size() - 1 ? m_pos++ : m_pos]; }
    bool IsKeyword(const wchar_t* keyword) const
    {
        return Peek().kind == Token::Word && EqualsNoCase(Peek().text, keyword);
    }

    bool ParseRoot(ScriptRootBlock& block)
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
        if (t.kind != Token::Word)
            return false;
        bool found = false;
        for (const auto& r : kRoots) {
            if (EqualsNoCase(t.text, r.name)) {
                block.root = r.root;
                found = true;
                break;
            }
        }
        if (!found || Next().kind != Token::Open)
            return false;
        while (Peek().kind != Token::Close) {
            if (Peek().kind == Token::End)
                return false;
            ScriptKey key;
            if (!ParseKey(key, 1))
                return false;
            block.keys.push_back(std::move(key));
        }
        Next();
        return true;
    }

    bool ParseKey(ScriptKey& key, int depth)
    {
        if (depth > kMaxScriptDepth)
            return false;
        if (IsKeyword(L"NoRemove")) {
            key.flag = ScriptKeyFlag::NoRemove;
            Next();
        } else if (IsKeyword(L"ForceRemove")) {
            key.flag = ScriptKeyFlag::ForceRemove;
            Next();
        }
        if (!ParseName(key.name) || key.name.find(L'\\') != std::wstring::npos)
            return false;
        if (Peek().kind == Token::Equals) {
            Next();
            ScriptValue value;
            if (!ParseData(value))
                return false;
            key.defaultValue = std::move(value);
        }
        if (Peek().kind != Token::Open)
            return true;
        Next();
        while (Peek().kind != Token::Close) {
            if (Peek().kind == Token::End)
                return false;
            if (IsKeyword(L"val")) {
                Next();
                ScriptValue value;
                if (!ParseName(value.name) || Next().kind != Token::Equals || !ParseData(value))
                    return false;
                key.values.push_back(std::move(value));
            } else {
                ScriptKey child;
                if (!ParseKey(child, depth + 1))
                    return false;
                key.keys.push_back(std::move(child));
            }
        }
        Next();
        return true;
    }

    // A non-empty quoted string, or a bare word that is not a keyword.
    bool ParseName(std::wstring& name)
    {
        if (Peek().kind == Token::Word &&
            (IsKeyword(L"val") || IsKeyword(L"NoRemove") || IsKeyword(L"ForceRemove")))
            return false;
        const Token& t = Next();
        if ((t.kind != Token::Word && t.kind != Token::Quoted) || t.text.empty())
            return false;
        name = t.text;
        return true;
    }

    bool ParseData(ScriptValue& value)
    {
        const bool isString = IsKeyword(L"s");
        const bool isDword = IsKeyword(L"d");
        if (!isString && !isDword)
            return false;
        Next();
        const Token& t = Next();
        if (t.kind != Token::Quoted)
            return false;
        if (isString) {
            value.type = ScriptValueType::String;
            value.text = t.text;
            return true;
        }
        value.type = ScriptValueType::Dword;
        return ParseDword(t.text, value.number);
    }

    const std::vector<Token>& m_tokens;
    size_t m_pos = 0;
};

}  // namespace

std::wstring EscapeScriptString(std::wstring_view s)
{
    std::wstring out;
    out.reserve(s.size());
    for (wchar_t c : s) {
        out.push_back(c);
        if (c == L'\'')
            out.push_back(L'\'');
    }
    return out;
}

HRESULT ExpandScriptVariables(std::wstring_view text, const ScriptVariables& vars, std::wstring& out) noexcept
{
    return CatchAll([&]() -> HRESULT {
        std::wstring result;
        result.reserve(text.size());
        size_t i = 0;
        while (i < text.size()) {
            const size_t pct = text.find(L'%', i);
            if (pct == std::wstring_view::npos) {
                result.append(text.substr(i));
                break;
            }
            result.append(text.substr(i, pct - i));
            const size_t close = text.find(L'%', pct + 1);
            if (close == std::wstring_view::npos)
                return E_INVALIDARG;
            const std::wstring_view name = text.substr(pct + 1, close - pct - 1);
            if (name.empty()) {
                result.push_back(L'%');
            } else {
                const auto it = vars.find(name);
                if (it == vars.end())
                    return E_INVALIDARG;
                result.append(it->second);
            }
            i = close + 1;
        }
        out = std::move(result);
        return S_OK;
    });
}

HRESULT ParseRegistryScript(std::wstring_view text,
                            const ScriptVariables& vars,
                            RegistryScript& script) noexcept
{
    return CatchAll([&]() -> HRESULT {
        std::wstring expanded;
        QZ_RETURN_IF_FAILED(ExpandScriptVariables(text, vars, expanded));
        std::vector<Token> tokens;
        if (!Tokenize(expanded, tokens))
            return kSyntaxError;
        RegistryScript parsed;
        if (!Parser(tokens).ParseScript(parsed))
            return kSyntaxError;
        script = std::move(parsed);
        return S_OK;
    });
}

void KeepTopLevelKeys(RegistryScript& script, std::wstring_view name) noexcept
{
    for (ScriptRootBlock& block : script.roots) {
        std::vector<ScriptKey>& keys = block.keys;
        keys.erase(std::remove_if(keys.begin(), keys.end(),
                                  [name](const ScriptKey& k) { return !EqualsNoCase(k.name, name); }),
                   keys.end());
    }
}

}  // namespace qz
