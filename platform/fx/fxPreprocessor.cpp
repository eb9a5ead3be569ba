/*
 * Turns effect source text into a flat list of expanded lines, each tagged with its file and line.
 * For each file, comments are blanked, physical lines are joined into logical ones, and a logical
 * line is then run as a directive or, when its conditionals are active, macro-expanded and
 * appended to the output. An include runs the same steps on the opened file before the including
 * file goes on. One macro table serves the whole run, so a definition holds from its line onward
 * across file borders. Errors mark the run as failed without stopping it, so one run can report
 * several.
 */
#include "platform/fx/fxPreprocessor.h"

#include "platform/fx/fxExpression.h"

#include <cctype>
#include <map>
#include <set>

namespace plat {

namespace {

// The main source has depth 0, so a file that keeps including itself is opened 32 times and the
// next attempt is an error.
constexpr int kMaxIncludeDepth = 32;
constexpr int kMaxExpansionDepth = 64;
// Macros that each use the one before twice double the text at every level; no real line comes near.
constexpr size_t kMaxExpandedBytes = size_t(1) << 20;

bool IsIdentStart(char c)
{
    // The cast is needed because std::isalpha is undefined for negative values, which a plain char
    // can hold for bytes above 127.
    return std::isalpha(uint8_t(c)) || c == '_';
}

bool IsIdentChar(char c)
{
    return std::isalnum(uint8_t(c)) || c == '_';
}

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r");
    // For an all-blank string b is npos, and substr would throw on it.
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Comments become spaces (newlines kept, so lines keep their numbers); strings stay as written.
std::string StripComments(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            size_t j = i + 1;
            // A backslash skips the character after it, so \" does not end the string. A newline
            // does end it, which keeps an unclosed quote from swallowing the following lines.
            while (j < text.size() && text[j] != '"' && text[j] != '\n')
                j += text[j] == '\\' ? 2 : 1;
            // An unclosed string or a backslash at the very end can carry j past the text; this
            // pulls it back to the last character.
            j = std::min(j, text.size() - 1);
            out.append(text, i, j - i + 1);
            i = j;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n')
                ++i;
            if (i < text.size())
                out += '\n';
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            i += 2;
            while (i < text.size() && !(text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/')) {
                out += text[i] == '\n' ? '\n' : ' ';
                ++i;
            }
            // The loop stopped on the '*'; this steps to the '/', and the for loop's own increment
            // steps past it.
            ++i;
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

struct Macro {
    bool function = false;
    std::vector<std::string> params;
    std::string body;
};

// State of one open #if. With #if 0, #elif 1, #else, the #elif becomes active and sets taken, and
// taken then keeps the #else inactive.
struct Conditional {
    bool parentActive;
    bool taken;
    bool active;
    bool elseSeen;
    uint32_t line;
};

class Preprocessor {
public:
    Preprocessor(FxInclude* include, FxPreprocessed* out, std::string* messages)
        : m_include(include), m_out(out), m_messages(messages)
    {}

    void Define(const std::string& name, const std::string& body)
    {
        Macro m;
        m.body = body;
        m_macros[name] = m;
    }

    bool Run(const std::string& source)
    {
        // Must come before any processing, since Error looks up the file name by index and the
        // main source is index 0.
        m_out->files.assign(1, kFxMainFileName);
        ProcessFile(source, 0, 0);
        return m_ok;
    }

private:
    void Error(uint32_t file, uint32_t line, const std::string& text)
    {
        if (m_messages)
            *m_messages += m_out->files[file] + "(" + std::to_string(line) + "): error: " + text + "\n";
        m_ok = false;
    }

    void ProcessFile(const std::string& raw, uint32_t file, int depth)
    {
        std::string text = StripComments(raw);
        // Each file has its own stack, so an #if must be closed in the file that opened it, and an
        // included file cannot close its includer's.
        std::vector<Conditional> conds;
        size_t pos = 0;
        uint32_t lineNo = 0;
        // The position size() + 1 marks the end, so a text that ends in a newline still gives one
        // last empty line.
        while (pos <= text.size()) {
            // One logical line: physical lines joined by a trailing backslash.
            uint32_t first = ++lineNo;
            std::string line;
            for (;;) {
                size_t nl = text.find('\n', pos);
                std::string part = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
                pos = nl == std::string::npos ? text.size() + 1 : nl + 1;
                if (!part.empty() && part.back() == '\r')
                    part.pop_back();
                // After the last physical line pos is size() + 1; a backslash there has nothing to
                // join and stays in the text.
                if (!part.empty() && part.back() == '\\' && pos <= text.size()) {
                    part.pop_back();
                    line += part;
                    ++lineNo;
                    continue;
                }
                line += part;
                break;
            }
            bool active = conds.empty() || conds.back().active;
            std::string t = Trim(line);
            if (!t.empty() && t[0] == '#') {
                // Directives are handled even in inactive regions, because nested #if and #endif
                // must still be matched there.
                Directive(Trim(t.substr(1)), file, first, depth, conds, active);
                continue;
            }
            if (!active)
                continue;
            std::set<std::string> hidden;
            m_out->lines.push_back(FxSourceLine{Expand(line, hidden, file, first, 0), file, first});
        }
        if (!conds.empty())
            Error(file, conds.back().line, "#if without #endif");
    }

    void Directive(const std::string& d, uint32_t file, uint32_t line, int depth, std::vector<Conditional>& conds,
                   bool active)
    {
        size_t nameEnd = 0;
        while (nameEnd < d.size() && IsIdentChar(d[nameEnd]))
            ++nameEnd;
        std::string name = d.substr(0, nameEnd), rest = Trim(d.substr(nameEnd));
        if (name == "if" || name == "ifdef" || name == "ifndef") {
            bool value = false;
            // In an inactive region the condition is not evaluated, so its contents cannot raise
            // errors; the entry is still pushed so that its #endif finds it.
            if (active)
                value = name == "if" ? Condition(rest, file, line)
                                     : (m_macros.count(Identifier(rest)) != 0) == (name == "ifdef");
            conds.push_back(Conditional{active, value, active && value, false, line});
            return;
        }
        if (name == "elif" || name == "else" || name == "endif") {
            if (conds.empty()) {
                Error(file, line, "#" + name + " without #if");
                return;
            }
            Conditional& c = conds.back();
            if (name == "endif") {
                conds.pop_back();
                return;
            }
            if (c.elseSeen) {
                Error(file, line, "#" + name + " after #else");
                return;
            }
            // The order of the tests matters: an #elif condition is evaluated only when the
            // enclosing region is active and no earlier branch was taken.
            bool value = name == "else" || (c.parentActive && !c.taken && Condition(rest, file, line));
            c.elseSeen = name == "else";
            c.active = c.parentActive && !c.taken && value;
            c.taken = c.taken || c.active;
            return;
        }
        if (!active)
            return;
        if (name == "define")
            DefineDirective(rest, file, line);
        else if (name == "undef")
            m_macros.erase(Identifier(rest));
        else if (name == "include")
            IncludeDirective(rest, file, line, depth);
        else if (name == "error")
            Error(file, line, "#error " + rest);
        else if (name == "pragma" || name == "line" || name.empty())
            return;
        else
            Error(file, line, "unknown directive #" + name);
    }

    static std::string Identifier(const std::string& s)
    {
        size_t e = 0;
        while (e < s.size() && IsIdentChar(s[e]))
            ++e;
        return s.substr(0, e);
    }

    // Evaluates an #if or #elif expression. A failed evaluation is reported and counts as false,
    // so that branch is skipped.
    bool Condition(const std::string& expr, uint32_t file, uint32_t line)
    {
        // `defined NAME` and `defined(NAME)` are answered before expansion.
        std::string replaced;
        for (size_t i = 0; i < expr.size();) {
            if (IsIdentStart(expr[i])) {
                size_t e = i;
                while (e < expr.size() && IsIdentChar(expr[e]))
                    ++e;
                std::string word = expr.substr(i, e - i);
                if (word == "defined") {
                    size_t j = e;
                    while (j < expr.size() && expr[j] == ' ')
                        ++j;
                    bool paren = j < expr.size() && expr[j] == '(';
                    if (paren)
                        ++j;
                    while (j < expr.size() && expr[j] == ' ')
                        ++j;
                    size_t k = j;
                    while (k < expr.size() && IsIdentChar(expr[k]))
                        ++k;
                    std::string target = expr.substr(j, k - j);
                    if (paren) {
                        while (k < expr.size() && expr[k] == ' ')
                            ++k;
                        if (k < expr.size() && expr[k] == ')')
                            ++k;
                        else
                            Error(file, line, "missing ')' after defined");
                    }
                    // The spaces keep the digit from merging with neighbouring text. Had the name
                    // been left for Expand, it would be replaced by its macro body before it could
                    // be tested.
                    replaced += m_macros.count(target) ? " 1 " : " 0 ";
                    i = k;
                } else {
                    replaced += word;
                    i = e;
                }
            } else {
                replaced += expr[i++];
            }
        }
        std::set<std::string> hidden;
        std::string expanded = Expand(replaced, hidden, file, line, 0);
        int64_t value = 0;
        std::string error;
        if (!FxEvaluate(expanded, &value, &error)) {
            Error(file, line, error);
            return false;
        }
        return value != 0;
    }

    void DefineDirective(const std::string& rest, uint32_t file, uint32_t line)
    {
        std::string name = Identifier(rest);
        if (name.empty() || !IsIdentStart(name[0])) {
            Error(file, line, "#define needs a name");
            return;
        }
        Macro m;
        size_t i = name.size();
        // The parenthesis must touch the name: F(x) defines a function-like macro, while F (x)
        // defines a plain one whose body is (x).
        if (i < rest.size() && rest[i] == '(') {
            m.function = true;
            size_t close = rest.find(')', i);
            if (close == std::string::npos) {
                Error(file, line, "missing ')' in macro parameters");
                return;
            }
            std::string params = rest.substr(i + 1, close - i - 1);
            size_t start = 0;
            while (start <= params.size()) {
                size_t comma = params.find(',', start);
                std::string p =
                    Trim(params.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
                // Empty entries are dropped, so F() has no parameters. For F(a, b) a*b the list is
                // a and b, and the body is a*b.
                if (!p.empty())
                    m.params.push_back(p);
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
            i = close + 1;
        }
        m.body = Trim(rest.substr(i));
        // A later definition silently replaces an earlier one, including one passed in from
        // outside.
        m_macros[name] = m;
    }

    void IncludeDirective(const std::string& rest, uint32_t file, uint32_t line, int depth)
    {
        char open = rest.empty() ? 0 : rest[0];
        // Both the quoted and the angle-bracket form are accepted, and the callback receives the
        // bare name without being told which was used.
        char close = open == '"' ? '"' : open == '<' ? '>' : 0;
        size_t end = close ? rest.find(close, 1) : std::string::npos;
        if (end == std::string::npos) {
            Error(file, line, "#include needs a quoted file name");
            return;
        }
        std::string name = rest.substr(1, end - 1);
        if (depth >= kMaxIncludeDepth) {
            Error(file, line, "includes nested too deeply at '" + name + "'");
            return;
        }
        std::string contents;
        if (!m_include || !m_include->Open(name, &contents)) {
            Error(file, line, "cannot open include file '" + name + "'");
            return;
        }
        // Every inclusion adds an entry, so a file included twice has two indices. The entry must
        // exist before ProcessFile runs, because errors and output lines refer to it.
        m_out->files.push_back(name);
        ProcessFile(contents, uint32_t(m_out->files.size() - 1), depth + 1);
        // Called after nested includes are done, so each successful Open gets one Close, innermost
        // first.
        m_include->Close();
    }

    // Replaces macros in `text`; names in `hidden` are being expanded and stay as they are.
    std::string Expand(const std::string& text, std::set<std::string>& hidden, uint32_t file, uint32_t line, int depth)
    {
        // Hidden names already stop self-reference, but long macro chains and deeply nested
        // arguments still recurse; this bounds the stack they use. The text is returned
        // unexpanded.
        if (depth > kMaxExpansionDepth) {
            Error(file, line, "macro expansion nested too deeply");
            return text;
        }
        std::string out;
        size_t i = 0;
        while (i < text.size()) {
            char c = text[i];
            if (c == '"') {
                size_t j = i + 1;
                while (j < text.size() && text[j] != '"')
                    j += text[j] == '\\' ? 2 : 1;
                j = std::min(j + 1, text.size());
                out.append(text, i, j - i);
                i = j;
                continue;
            }
            if (std::isdigit(uint8_t(c))) {
                size_t j = i;
                // A number is copied with its suffix, so in 1.0f the f is never looked up as a
                // macro.
                while (j < text.size() && (IsIdentChar(text[j]) || text[j] == '.'))
                    ++j;
                out.append(text, i, j - i);
                i = j;
                continue;
            }
            if (!IsIdentStart(c)) {
                out += c;
                ++i;
                continue;
            }
            size_t j = i;
            while (j < text.size() && IsIdentChar(text[j]))
                ++j;
            std::string word = text.substr(i, j - i);
            auto it = m_macros.find(word);
            // A name under expansion is left alone, so #define X X+1 turns X into X+1 and stops.
            if (it == m_macros.end() || hidden.count(word)) {
                out += word;
                i = j;
                continue;
            }
            // The reference stays valid through the recursion because expanding does not change
            // the macro table.
            const Macro& m = it->second;
            std::string body = m.body;
            if (m.function) {
                size_t k = j;
                while (k < text.size() && (text[k] == ' ' || text[k] == '\t'))
                    ++k;
                if (k >= text.size() || text[k] != '(') {
                    out += word; // a function-like macro's name alone is left as it is
                    i = j;
                    continue;
                }
                std::vector<std::string> args;
                int level = 0;
                std::string arg;
                size_t p = k + 1;
                for (; p < text.size(); ++p) {
                    char a = text[p];
                    if (a == '(')
                        ++level;
                    // The decrement happens for every ')', and only one met at level 0 closes the
                    // call. F(g(a,b),c) therefore has two arguments, g(a,b) and c.
                    if (a == ')' && level-- == 0)
                        break;
                    if (a == ',' && level == 0) {
                        args.push_back(Trim(arg));
                        arg.clear();
                        continue;
                    }
                    arg += a;
                }
                if (p >= text.size()) {
                    Error(file, line, "unterminated call of macro '" + word + "'");
                    return out + text.substr(i);
                }
                // Empty parentheses mean no argument for a macro without parameters, but one empty
                // argument for a macro that has some.
                if (!Trim(arg).empty() || !args.empty() || !m.params.empty())
                    args.push_back(Trim(arg));
                if (args.size() != m.params.size()) {
                    Error(file, line, "macro '" + word + "' takes " + std::to_string(m.params.size()) + " arguments");
                    return out + text.substr(i);
                }
                // Arguments are expanded before the macro's own name is hidden, so with #define
                // F(x) x+1 the call F(F(1)) gives 1+1+1.
                for (std::string& a : args)
                    a = Expand(a, hidden, file, line, depth + 1);
                body = Substitute(m, args);
                j = p + 1;
            }
            // The name was not in the set before, so erasing it afterwards restores the set
            // exactly, and a later use on the same line expands again.
            hidden.insert(word);
            out += Expand(body, hidden, file, line, depth + 1);
            hidden.erase(word);
            i = j;
            if (out.size() > kMaxExpandedBytes) {
                // Enclosing calls and later lines may hit the limit too; the flag keeps this to
                // one message per run.
                if (!m_expansionTooLarge)
                    Error(file, line, "macro expansion too large");
                m_expansionTooLarge = true;
                return out;
            }
        }
        return out;
    }

    // Replaces parameters in a single pass, so text that came from an argument is not searched
    // again: body a*b with arguments b and 2 gives b*2.
    static std::string Substitute(const Macro& m, const std::vector<std::string>& args)
    {
        std::string out;
        const std::string& b = m.body;
        for (size_t i = 0; i < b.size();) {
            if (!IsIdentStart(b[i])) {
                out += b[i++];
                continue;
            }
            size_t j = i;
            while (j < b.size() && IsIdentChar(b[j]))
                ++j;
            std::string word = b.substr(i, j - i);
            size_t k = 0;
            while (k < m.params.size() && m.params[k] != word)
                ++k;
            out += k < m.params.size() ? args[k] : word;
            i = j;
        }
        return out;
    }

    FxInclude* m_include;
    FxPreprocessed* m_out;
    std::string* m_messages;
    std::map<std::string, Macro> m_macros;
    bool m_ok = true;
    bool m_expansionTooLarge = false;
};

} // namespace

bool FxPreprocess(const std::string& source, const FxMacro* macros, FxInclude* include, FxPreprocessed* out,
                  std::string* messages)
{
    *out = FxPreprocessed{};
    Preprocessor p(include, out, messages);
    // The array ends with an entry whose name is null, and a null array means no macros. They are
    // defined before the source runs, so the source can test, redefine or undefine them.
    for (const FxMacro* m = macros; m && m->name; ++m)
        p.Define(m->name, m->definition ? m->definition : "1");
    return p.Run(source);
}

} // namespace plat
