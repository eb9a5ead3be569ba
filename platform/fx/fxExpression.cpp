/*
 * Evaluates the integer expression of an #if line by recursive descent straight over the text,
 * with no token list or tree. Ternary sits on top, Binary climbs through ten precedence levels,
 * and Unary reads prefixes, numbers, names and parentheses, which lead back to Ternary. They share
 * the position m_pos, which only moves forward, and m_error, which keeps the first failure. After
 * a failure they still return numbers, so a result counts only once Run has found m_error empty.
 */
#include "platform/fx/fxExpression.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <climits>

namespace plat {

namespace {

// Deep enough for any real condition; bounds the recursion a hostile file could force.
constexpr int kMaxNesting = 256;

class Evaluator {
public:
    explicit Evaluator(const std::string& text) : m_s(text) {}

    // Writes *value only on success and *error only on failure. Text left over after a whole
    // expression fails too: "1 2" evaluates to 1, then reports unexpected '2'.
    bool Run(int64_t* value, std::string* error)
    {
        int64_t v = Ternary();
        Skip();
        if (m_error.empty() && m_pos != m_s.size())
            m_error = "unexpected '" + m_s.substr(m_pos, 1) + "' in #if";
        if (!m_error.empty()) {
            *error = m_error;
            return false;
        }
        *value = v;
        return true;
    }

private:
    void Skip()
    {
        while (m_pos < m_s.size() && std::isspace(uint8_t(m_s[m_pos])))
            ++m_pos;
    }
    // Takes op if it comes next after any white space. On false only that white space is consumed,
    // so callers can try one operator after another.
    bool Eat(const char* op)
    {
        Skip();
        size_t n = std::char_traits<char>::length(op);
        if (m_s.compare(m_pos, n, op) != 0)
            return false;
        // Keep "<" from eating the start of "<=" or "<<", "&" from "&&" and so on.
        if (n == 1 && m_pos + 1 < m_s.size()) {
            char next = m_s[m_pos + 1];
            if ((op[0] == '<' || op[0] == '>') && (next == '=' || next == op[0]))
                return false;
            if ((op[0] == '&' || op[0] == '|') && next == op[0])
                return false;
            if ((op[0] == '!' || op[0] == '=') && next == '=')
                return false;
        }
        m_pos += n;
        return true;
    }
    void Fail(const std::string& e)
    {
        if (m_error.empty())
            m_error = e;
    }

    // Counts one level of nesting for as long as it lives; past the bound it reports the error.
    class Nesting {
    public:
        explicit Nesting(Evaluator& e) : m_e(e)
        {
            // The count goes up even past the bound, because the destructor takes it down in
            // either case. Ternary and Unary each add a level, so a parenthesis costs two: 127
            // nested pairs around a number reach exactly 256, and one more fails.
            if (++m_e.m_nesting > kMaxNesting)
                m_e.Fail("#if expression nested too deeply");
        }
        ~Nesting() { --m_e.m_nesting; }
        bool TooDeep() const { return m_e.m_nesting > kMaxNesting; }

    private:
        Evaluator& m_e;
    };

    int64_t Ternary()
    {
        Nesting nesting(*this);
        if (nesting.TooDeep())
            return 0;
        int64_t c = Binary(0);
        if (Eat("?")) {
            int64_t a = Ternary();
            if (!Eat(":"))
                Fail("missing ':' in #if");
            // Both arms are read whichever is chosen, since reading is what moves m_pos; an error
            // in either one fails the whole expression.
            int64_t b = Ternary();
            return c ? a : b;
        }
        return c;
    }

    // Precedence climbing over the binary operators, loosest first.
    int64_t Binary(int level)
    {
        static const char* const kLevels[][4] = {
            {"||", nullptr},     {"&&", nullptr},          {"|", nullptr},         {"^", nullptr},
            {"&", nullptr},      {"==", "!=", nullptr},    {"<=", ">=", "<", ">"}, {"<<", ">>", nullptr},
            {"+", "-", nullptr}, {"*", "/", "%", nullptr},
        };
        constexpr int kCount = int(sizeof kLevels / sizeof kLevels[0]);
        if (level == kCount)
            return Unary();
        // Operands come from the next tighter level and the loop folds from the left: 8 - 3 - 2
        // goes 8, 5, 3.
        int64_t v = Binary(level + 1);
        for (;;) {
            const char* op = nullptr;
            for (const char* candidate : kLevels[level])
                if (candidate && Eat(candidate)) {
                    op = candidate;
                    break;
                }
            if (!op)
                return v;
            // Read even when v already decides || or &&, so that m_pos gets past the right side.
            int64_t r = Binary(level + 1);
            // Sums, products and left shifts go through uint64_t, where overflow wraps instead of
            // being undefined. INT64_MIN / -1 would overflow as well, so it yields INT64_MIN, and
            // a remainder by -1 is 0.
            std::string o = op;
            if (o == "||")
                v = v || r;
            else if (o == "&&")
                v = v && r;
            else if (o == "|")
                v |= r;
            else if (o == "^")
                v ^= r;
            else if (o == "&")
                v &= r;
            else if (o == "==")
                v = v == r;
            else if (o == "!=")
                v = v != r;
            else if (o == "<=")
                v = v <= r;
            else if (o == ">=")
                v = v >= r;
            else if (o == "<")
                v = v < r;
            else if (o == ">")
                v = v > r;
            else if (o == "<<")
                v = (r >= 0 && r < 64) ? int64_t(uint64_t(v) << r) : 0;
            else if (o == ">>")
                v = (r >= 0 && r < 64) ? v >> r : 0;
            else if (o == "+")
                v = int64_t(uint64_t(v) + uint64_t(r));
            else if (o == "-")
                v = int64_t(uint64_t(v) - uint64_t(r));
            else if (o == "*")
                v = int64_t(uint64_t(v) * uint64_t(r));
            else if (r == 0) {
                Fail("division by zero in #if");
                v = 0;
            } else if (o == "/")
                v = (v == INT64_MIN && r == -1) ? v : v / r;
            else
                v = (r == -1) ? 0 : v % r;
        }
    }

    int64_t Unary()
    {
        Nesting nesting(*this);
        if (nesting.TooDeep())
            return 0;
        if (Eat("!"))
            return !Unary();
        if (Eat("-"))
            return int64_t(0 - uint64_t(Unary()));
        if (Eat("+"))
            return Unary();
        if (Eat("~"))
            return ~Unary();
        if (Eat("(")) {
            int64_t v = Ternary();
            if (!Eat(")"))
                Fail("missing ')' in #if");
            return v;
        }
        Skip();
        if (m_pos < m_s.size() && std::isdigit(uint8_t(m_s[m_pos]))) {
            char* end = nullptr;
            // Base 0 lets the prefix choose: 0x10 is 16, 010 is 8. The digit just checked ensures
            // that end moves forward.
            int64_t v = int64_t(std::strtoull(m_s.c_str() + m_pos, &end, 0));
            m_pos = size_t(end - m_s.c_str());
            while (m_pos < m_s.size() && std::strchr("uUlL", m_s[m_pos]))
                ++m_pos;
            return v;
        }
        if (m_pos < m_s.size() && (std::isalpha(uint8_t(m_s[m_pos])) || m_s[m_pos] == '_')) {
            // Names left after expansion are undefined and count as 0.
            while (m_pos < m_s.size() && (std::isalnum(uint8_t(m_s[m_pos])) || m_s[m_pos] == '_'))
                ++m_pos;
            return 0;
        }
        Fail(m_pos < m_s.size() ? "unexpected '" + m_s.substr(m_pos, 1) + "' in #if" : "missing value in #if");
        return 0;
    }

    // A reference, so the text has to outlive the evaluator.
    const std::string& m_s;
    size_t m_pos = 0;
    int m_nesting = 0;
    std::string m_error;
};

} // namespace

bool FxEvaluate(const std::string& expression, int64_t* value, std::string* error)
{
    return Evaluator(expression).Run(value, error);
}

} // namespace plat
