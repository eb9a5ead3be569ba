#pragma once
// Runs a script function over many argument rows inside one script call and compares every answer
// with an exact model written in C++. Answers are compared as text: numbers, booleans, nil, points
// in their own text form, boxes as "min-max", lists in braces, and "error" for a raised error.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "KGE/lua/luaGeometryValues.h"
#include "KGE/lua/math/luaBox.h"
#include "KGE/lua/math/luaGeometryExports.h"
#include "KGE/lua/math/luaIntersectExports.h"
#include "KGE/lua/math/luaMathExports.h"
#include "KGE/lua/math/luaPoint.h"
#include "KSL/math/crBox.h"
#include "ScriptStateFixture.h"

namespace model {

__extension__ using Int128 = __int128;
__extension__ using UInt128 = unsigned __int128;

using Point = KSL::Point;
using Box = KSL::Box;
using Arg = std::variant<int32_t, Point, Box, std::vector<Point>, std::string>;
using Row = std::vector<Arg>;

constexpr int32_t kNoHeight = Point::NoHeight;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kRandomCases = 3000;
constexpr int kWorldRandomCases = 600;
#else
// Every export's judge runs in the one test that lists the exports: the rows of all of them have to
// fit a test's time limit on a machine busy with eight times its cores.
constexpr int kRandomCases = 25000;
// Rows that each query a map, a realm or a mesh: fewer of them make a full set.
constexpr int kWorldRandomCases = 20000;
#endif

// A row's point and number arguments.
inline const Point& P(const Row& row, size_t i)
{
    return std::get<Point>(row[i]);
}
inline int32_t N(const Row& row, size_t i)
{
    return std::get<int32_t>(row[i]);
}

inline int32_t Low32(Int128 v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<UInt128>(v)));
}

inline bool FitsInt32(Int128 v)
{
    return v >= INT32_MIN && v <= INT32_MAX;
}

// Quotient truncated toward zero (C++ integer division of __int128 already truncates).
inline Int128 Quot(Int128 a, Int128 b)
{
    return a / b;
}

inline UInt128 Square(Int128 v)
{
    const UInt128 magnitude = static_cast<UInt128>(v < 0 ? -v : v);
    return magnitude * magnitude;
}

inline UInt128 ISqrt(UInt128 v)
{
    UInt128 r = static_cast<UInt128>(std::sqrt(static_cast<long double>(v)));
    while (r * r > v)
        --r;
    while ((r + 1) * (r + 1) <= v)
        ++r;
    return r;
}

// The foundation's root of a wide sum: the sum is shifted right by two bits at a time until it fits 32
// bits and the exact root of what is left is shifted back, so it may fall short of the exact root.
inline UInt128 ShiftedRoot(UInt128 v)
{
    int shift = 0;
    while (v >> 32) {
        v >>= 2;
        ++shift;
    }
    return ISqrt(v) << shift;
}

inline std::string Text(int64_t v)
{
    return std::to_string(v);
}
inline std::string Text(int32_t v)
{
    return std::to_string(v);
}
inline std::string Text(bool v)
{
    return v ? "true" : "false";
}
inline std::string Text(const Point& p)
{
    char text[64];
    if (p.HasHeight())
        std::snprintf(text, sizeof text, "(%d, %d, %d)", p.x, p.y, p.z);
    else
        std::snprintf(text, sizeof text, "(%d, %d)", p.x, p.y);
    return text;
}
inline std::string Text(const Box& b)
{
    return Text(b.min) + "-" + Text(b.max);
}
inline std::string Text(const std::vector<Point>& list)
{
    std::string text = "{";
    for (const Point& p : list)
        text += (text.size() > 1 ? " " : "") + Text(p);
    return text + "}";
}
// Bytes as a quoted text with every byte outside printable ASCII in hex.
inline std::string Text(const std::string& bytes)
{
    std::string text = "\"";
    for (const unsigned char c : bytes) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, c >= 32 && c < 127 && c != '\\' ? "%c" : "\\x%02x", c);
        text += escaped;
    }
    return text + "\"";
}
inline std::string Text(const Arg& arg)
{
    return std::visit([](const auto& v) { return Text(v); }, arg);
}
inline std::string Text(const Row& row)
{
    std::string text;
    for (const Arg& arg : row)
        text += (text.empty() ? "" : ", ") + Text(arg);
    return text;
}

// The answers of one call joined by spaces.
template <class... Values>
std::string Answer(const Values&... values)
{
    std::string text;
    ((text += (text.empty() ? "" : " ") + Text(values)), ...);
    return text;
}
inline const std::string kError = "error";

// Whether an engine answer to a row agrees with the model's answer text.
using Agreement = std::function<bool(const Row& row, const std::string& engine, const std::string& model)>;

// For answers computed in floating point: the model lists the answers it accepts separated by '|'
// (both sides of a bound that rounding may cross), and a number of the engine's answer agrees when
// it lies within tolerance(row, model's number) of it; the text between the numbers must be the same.
inline Agreement Within(std::function<long double(const Row&, long double)> tolerance)
{
    const auto numberAt = [](const std::string& text, size_t i) {
        return i < text.size() &&
               (std::isdigit(static_cast<unsigned char>(text[i])) ||
                (text[i] == '-' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))));
    };
    const auto close = [=](const Row& row, const std::string& engine, const std::string& want) {
        size_t e = 0, w = 0;
        while (e < engine.size() && w < want.size()) {
            if (numberAt(engine, e) && numberAt(want, w)) {
                char* end = nullptr;
                const long double got = std::strtold(engine.c_str() + e, &end);
                e = static_cast<size_t>(end - engine.c_str());
                const long double wanted = std::strtold(want.c_str() + w, &end);
                w = static_cast<size_t>(end - want.c_str());
                if (std::fabs(got - wanted) > tolerance(row, wanted))
                    return false;
            } else if (engine[e++] != want[w++]) {
                return false;
            }
        }
        return e == engine.size() && w == want.size();
    };
    return [close](const Row& row, const std::string& engine, const std::string& model) {
        for (size_t from = 0;;) {
            const size_t bar = model.find('|', from);
            if (close(row, engine, model.substr(from, bar == std::string::npos ? std::string::npos : bar - from)))
                return true;
            if (bar == std::string::npos)
                return false;
            from = bar + 1;
        }
    };
}

// Any one of the answers the model lists, exactly.
inline Agreement AnyListed()
{
    return Within([](const Row&, long double) { return 0.0L; });
}

// A point computed in floating point as text; where z lies within the tolerance of 2147483647, which
// means no height, the text of the other kind of point too.
inline std::string PointText(int32_t x, int32_t y, int32_t z, long double tolerance)
{
    std::string text = Answer(Point(x, y, z));
    if (z != kNoHeight && static_cast<long double>(kNoHeight) - z <= tolerance)
        text += "|" + Answer(Point(x, y, kNoHeight));
    if (z == kNoHeight && tolerance >= 1)
        text += "|" + Answer(Point(x, y, kNoHeight - 1));
    return text;
}

// Values from the whole range with the ends, the middle and the powers of two made likely.
class Values {
public:
    explicit Values(uint64_t seed) : m_random(seed) {}

    int32_t Int()
    {
        switch (m_random() % 6) {
        case 0: {
            static constexpr int32_t kEnds[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
            return kEnds[m_random() % std::size(kEnds)];
        }
        case 1: {
            const int64_t power = int64_t{1} << (m_random() % 32);
            const int64_t v = (m_random() % 2 ? power : -power) + static_cast<int64_t>(m_random() % 5) - 2;
            return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
        }
        case 2: return static_cast<int32_t>(m_random() % 2001) - 1000;
        case 3: return static_cast<int32_t>(m_random() % 200001) - 100000;
        default: return static_cast<int32_t>(static_cast<uint32_t>(m_random()));
        }
    }
    // A point near another one now and then, so that short and zero-length shapes come up.
    Point Near(const Point& p)
    {
        const int32_t spread = m_random() % 3 == 0 ? 0 : 1000;
        auto move = [&](int32_t v) {
            const int64_t moved =
                int64_t{v} + (spread ? static_cast<int64_t>(m_random() % (2 * spread + 1)) - spread : 0);
            return static_cast<int32_t>(std::clamp<int64_t>(moved, INT32_MIN, INT32_MAX));
        };
        return Point(move(p.x), move(p.y), p.HasHeight() ? move(p.z) : kNoHeight);
    }
    Point Flat() { return Point(Int(), Int()); }
    Point Any() { return m_random() % 3 == 0 ? Flat() : Point(Int(), Int(), Int()); }
    Point Solid()
    {
        Point p(Int(), Int(), Int());
        if (!p.HasHeight())
            p.z = 0;
        return p;
    }
    bool Chance(int inN) { return m_random() % inN == 0; }
    // Uniform in -n .. n.
    int32_t Within(int32_t n)
    {
        return static_cast<int32_t>(static_cast<int64_t>(m_random() % (2 * uint64_t(n) + 1)) - n);
    }

private:
    std::mt19937_64 m_random;
};

} // namespace model

// The calls compared with the model over a full set of random rows in this run.
inline std::set<std::string>& RandomlyJudgedCalls()
{
    static std::set<std::string> calls;
    return calls;
}

// Compares a script function's answers with the model's on any script state. A call counts as
// judged over random rows when it is given at least `fullSet` rows.
class ScriptModelCalls {
public:
    explicit ScriptModelCalls(lua_State* state, size_t fullSet = model::kRandomCases) : L(state), m_fullSet(fullSet) {}

    // Calls `callee` (a script expression that yields a function) with every row and compares the
    // answers with the model's. Each disagreement names the call, its arguments and both answers.
    void Compare(const char* callee, const std::vector<model::Row>& rows,
                 const std::function<std::string(const model::Row&)>& expected, const model::Agreement& agrees = {})
    {
        constexpr size_t kBatch = 10000;
        if (rows.size() >= m_fullSet)
            RandomlyJudgedCalls().insert(callee);
        int reported = 0;
        for (size_t first = 0; first < rows.size(); first += kBatch) {
            const size_t count = std::min(kBatch, rows.size() - first);
            const std::vector<std::string> answers = Call(callee, rows.data() + first, count);
            for (size_t i = 0; i < count; ++i) {
                const model::Row& row = rows[first + i];
                const std::string want = expected(row);
                if (!(agrees ? agrees(row, answers[i], want) : answers[i] == want) && reported++ < 12)
                    ADD_FAILURE() << callee << "(" << model::Text(row) << "): engine " << answers[i] << ", model "
                                  << want;
            }
        }
    }

private:
    static void Push(lua_State* L, const model::Arg& arg)
    {
        if (auto* n = std::get_if<int32_t>(&arg))
            lua_pushinteger(L, *n);
        else if (auto* p = std::get_if<model::Point>(&arg))
            KGE::LuaReturnPoint(L, *p);
        else if (auto* b = std::get_if<model::Box>(&arg))
            KGE::LuaReturnBox(L, *b);
        else if (auto* bytes = std::get_if<std::string>(&arg))
            lua_pushlstring(L, bytes->data(), bytes->size());
        else
            KGE::LuaReturnPointVec(L, std::get<std::vector<model::Point>>(arg));
    }

    std::string ValueText(int index)
    {
        switch (lua_type(L, index)) {
        case LUA_TNIL: return "nil";
        case LUA_TBOOLEAN: return model::Text(static_cast<bool>(lua_toboolean(L, index)));
        case LUA_TNUMBER: {
            const double v = lua_tonumber(L, index);
            return v == std::floor(v) ? model::Text(static_cast<int64_t>(v)) : std::to_string(v);
        }
        case LUA_TSTRING: return lua_tostring(L, index);
        case LUA_TTABLE: {
            std::vector<model::Point> list;
            for (int i = 1; i <= static_cast<int>(lua_objlen(L, index)); ++i) {
                lua_rawgeti(L, index, i);
                auto* p = static_cast<model::Point*>(KGE::LuaToUserdataByKey(L, -1, KGE::kLuaPointMetaKey));
                list.push_back(p ? *p : model::Point(0, 0, 0));
                lua_pop(L, 1);
            }
            return model::Text(list);
        }
        default:
            if (auto* p = static_cast<model::Point*>(KGE::LuaToUserdataByKey(L, index, KGE::kLuaPointMetaKey)))
                return model::Text(*p);
            if (auto* b = static_cast<model::Box*>(KGE::LuaToUserdataByKey(L, index, KGE::kLuaBoxMetaKey)))
                return model::Text(*b);
            return lua_typename(L, lua_type(L, index));
        }
    }

    std::vector<std::string> Call(const char* callee, const model::Row* rows, size_t count)
    {
        const int top = lua_gettop(L);
        const std::string chunk =
            std::string("local f = ") + callee +
            "\nlocal rows = ...\n"
            "local function pack(...) return {n = select('#', ...), ...} end\n"
            "local out = {}\n"
            "for i = 1, #rows do local r = rows[i] out[i] = pack(pcall(f, unpack(r, 1, r.n))) end\n"
            "return out";
        std::vector<std::string> answers(count, "no answer");
        if (luaL_loadstring(L, chunk.c_str()) != 0) {
            ADD_FAILURE() << lua_tostring(L, -1);
            lua_settop(L, top);
            return answers;
        }
        lua_createtable(L, static_cast<int>(count), 0);
        for (size_t i = 0; i < count; ++i) {
            lua_createtable(L, static_cast<int>(rows[i].size()), 1);
            for (size_t a = 0; a < rows[i].size(); ++a) {
                Push(L, rows[i][a]);
                lua_rawseti(L, -2, static_cast<int>(a + 1));
            }
            lua_pushinteger(L, static_cast<lua_Integer>(rows[i].size()));
            lua_setfield(L, -2, "n");
            lua_rawseti(L, -2, static_cast<int>(i + 1));
        }
        if (lua_pcall(L, 1, 1, 0) != 0) {
            ADD_FAILURE() << lua_tostring(L, -1);
            lua_settop(L, top);
            return answers;
        }
        for (size_t i = 0; i < count; ++i) {
            lua_rawgeti(L, -1, static_cast<int>(i + 1));
            lua_getfield(L, -1, "n");
            const int n = static_cast<int>(lua_tointeger(L, -1));
            lua_pop(L, 1);
            lua_rawgeti(L, -1, 1);
            const bool ok = lua_toboolean(L, -1);
            lua_pop(L, 1);
            std::string text;
            for (int v = 2; ok && v <= n; ++v) {
                lua_rawgeti(L, -1, v);
                text += (text.empty() ? "" : " ") + ValueText(lua_gettop(L));
                lua_pop(L, 1);
            }
            answers[i] = ok ? text : model::kError;
            lua_pop(L, 1);
        }
        lua_settop(L, top);
        return answers;
    }

    lua_State* L;
    size_t m_fullSet;
};


// The names of the C functions a table on the stack holds.
inline std::set<std::string> FunctionsOf(lua_State* L, int table)
{
    std::set<std::string> names;
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_iscfunction(L, -1))
            names.insert(lua_tostring(L, -2));
        lua_pop(L, 1);
    }
    return names;
}

inline std::set<std::string> GlobalFunctions(lua_State* L)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    std::set<std::string> names = FunctionsOf(L, lua_gettop(L));
    lua_pop(L, 1);
    return names;
}

// The global functions that `registration` adds to the script state.
inline std::set<std::string> RegisteredFunctions(lua_State* L, const std::function<void()>& registration)
{
    const std::set<std::string> before = GlobalFunctions(L);
    registration();
    std::set<std::string> added;
    for (const std::string& name : GlobalFunctions(L))
        if (!before.count(name))
            added.insert(name);
    return added;
}

// A judged callee names a global either as the whole callee or as a call.
inline bool CallsGlobal(const std::string& callee, const std::string& name)
{
    return callee == name || std::regex_search(callee, std::regex("(^|[^\\w:.])" + name + "\\("));
}

// Every global export has random rows. The exports judged by their properties (named with the
// reason why no exact answer is modelled) must be exports too.
inline void ExpectGlobalsJudged(const std::set<std::string>& exports,
                                const std::map<std::string, const char*>& judgedByProperty = {})
{
    for (const auto& [name, why] : judgedByProperty)
        EXPECT_TRUE(exports.count(name)) << name << ": " << why;
    for (const std::string& name : exports) {
        const bool judged = std::any_of(RandomlyJudgedCalls().begin(), RandomlyJudgedCalls().end(),
                                        [&](const std::string& callee) { return CallsGlobal(callee, name); });
        EXPECT_TRUE(judged) << name << " has no random rows in the exact model";
    }
}

class ModelJudge;

class ScriptModelTest : public ScriptStateTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        RegisterExports();
    }

    // The geometry, point, box, intersection and maths exports the model judges.
    void RegisterExports()
    {
        KGE::LuaRegisterPoint(L);
        KGE::LuaRegisterBox(L);
        KGE::LuaRegisterGeometryFunctions(L);
        KGE::LuaRegisterMathFunctions(L);
        KGE::LuaRegisterIntersectionFunctions(L);
    }

    friend class ModelJudge;

    void Compare(const char* callee, const std::vector<model::Row>& rows,
                 const std::function<std::string(const model::Row&)>& expected, const model::Agreement& agrees = {})
    {
        ScriptModelCalls(L).Compare(callee, rows, expected, agrees);
    }
};

// A judge compares exports with the model over its rows. Judges are run by the test that lists the
// exports from the script state, so that an export without random rows fails there.
class ModelJudge {
public:
    explicit ModelJudge(ScriptModelTest& test) : L(test.L), m_test(test) {}

protected:
    void Compare(const char* callee, const std::vector<model::Row>& rows,
                 const std::function<std::string(const model::Row&)>& expected, const model::Agreement& agrees = {})
    {
        m_test.Compare(callee, rows, expected, agrees);
    }
    lua_State* L;

private:
    ScriptModelTest& m_test;
};

struct ModelJudgeEntry {
    const char* name;
    void (*run)(ScriptModelTest&);
};
inline std::vector<ModelJudgeEntry>& ModelJudges()
{
    static std::vector<ModelJudgeEntry> judges;
    return judges;
}
inline bool RegisterModelJudge(const char* name, void (*run)(ScriptModelTest&))
{
    ModelJudges().push_back({name, run});
    return true;
}

#define MODEL_JUDGE(Name) \
    class Name : public ModelJudge { \
    public: \
        using ModelJudge::ModelJudge; \
        void Run(); \
    }; \
    [[maybe_unused]] const bool k##Name##Registered = \
        RegisterModelJudge(#Name, [](ScriptModelTest& test) { Name(test).Run(); }); \
    void Name::Run()
