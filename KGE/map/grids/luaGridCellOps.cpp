// The grid functions that work on each cell alone, or on the same cell of several grids.
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/map/grids/luaGrid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace KGE {

namespace {

constexpr float kDegreesPerRadian = 57.29578f;

// A cell that is not a number would spread into every grid made from it and read back as a number
// it never was: the operation is refused instead.
int RefuseNotANumber(lua_State* L)
{
    // luaL_error does not return; the int result only lets callers write this as their return
    // statement.
    return luaL_error(L, "the grid operation gives a cell that is not a number");
}

// A new grid of g's side with f(v, i) in every cell i. The grid is handed to the script first, so a
// refused result is left to the collector.
template <class F>
int MapNew(lua_State* L, const FloatGrid* g, F f)
{
    // A value is pushed even when the grid cannot be had, so 1 is returned either way. This call
    // may run a collection; g survives it because its userdata is still on the stack as an
    // argument.
    FloatGrid* result = LuaPushNewGrid(L, g->side);
    if (result)
        for (int64_t i = 0; i < g->count; ++i)
            if (std::isnan(result->data[i] = f(g->data[i], i)))
                return RefuseNotANumber(L);
    return 1;
}

// g changed in place: every cell is computed and checked before the first one is written, so a
// refused operation leaves the grid as it was.
template <class F>
int MapSame(lua_State* L, FloatGrid* g, F f)
{
    // The first pass only tests, so f has to give the same result when it is called again for the
    // same cell.
    for (int64_t i = 0; i < g->count; ++i)
        if (std::isnan(f(g->data[i], i)))
            return RefuseNotANumber(L);
    // Each cell is read before it is overwritten, so the second operand may be g itself: adding a
    // grid to itself turns 3 into 6.
    for (int64_t i = 0; i < g->count; ++i)
        g->data[i] = f(g->data[i], i);
    lua_settop(L, 1);
    return 1;
}

// Argument 2 as a number (a script number or a string that reads as one), else a grid.
bool IsNumberArgument(lua_State* L, int index)
{
    return lua_isnumber(L, index) != 0;
}

// An operator: with a number, cells take f(v, number(n)); with a grid of the same side, f(v, h).
template <class F, class N>
int Binary(lua_State* L, F f, N number)
{
    // Lua keeps the operand order, so in 2 * g argument 1 is the number and this check raises an
    // error. The grid has to stand on the left.
    const FloatGrid* g = LuaCheckGrid(L, 1);
    if (IsNumberArgument(L, 2)) {
        const float n = number(static_cast<int32_t>(lua_tointeger(L, 2)));
        return MapNew(L, g, [&](float v, int64_t) { return f(v, n); });
    }
    const FloatGrid* h = LuaCheckGrid(L, 2);
    // Grids of different sides give an empty grid value, not an error; a script notices when it
    // next uses the result.
    if (h->side != g->side)
        return LuaReturnGrid(L, nullptr);
    return MapNew(L, g, [&](float v, int64_t i) { return f(v, h->data[i]); });
}

// The in-place form of Binary. A number is always read as fixed point, so 512 adds 0.5 or halves,
// depending on f. A grid of another size leaves g unchanged and still returns it.
template <class F>
int BinarySame(lua_State* L, F f)
{
    FloatGrid* g = LuaCheckGrid(L, 1);
    if (IsNumberArgument(L, 2)) {
        const float n = static_cast<float>(lua_tointeger(L, 2)) * kFromFixed;
        return MapSame(L, g, [&](float v, int64_t) { return f(v, n); });
    }
    const FloatGrid* h = LuaCheckGrid(L, 2);
    if (h->count != g->count) {
        lua_settop(L, 1);
        return 1;
    }
    return MapSame(L, g, [&](float v, int64_t i) { return f(v, h->data[i]); });
}

float Fixed(int32_t n)
{
    return static_cast<float>(n) * kFromFixed;
}

// Into (-180, 180]; infinities and NaN stay as they are.
float WrapAngle(float a)
{
    // fmod of an infinity would be NaN, and the map would then refuse the whole operation.
    if (!std::isfinite(a))
        return a;
    // fmod leaves a value between -360 and 360, so at most one step below runs, once. 370 becomes
    // 10, 190 becomes -170, and -180 becomes 180.
    a = std::fmod(a, 360.0f);
    while (a <= -180.0f)
        a += 360.0f;
    while (a > 180.0f)
        a -= 360.0f;
    return a;
}

int AddOp(lua_State* L)
{
    return Binary(
        L, [](float v, float n) { return v + n; }, Fixed);
}
int SubOp(lua_State* L)
{
    // A number is added as its negative; a grid is subtracted.
    if (IsNumberArgument(L, 2))
        return Binary(
            L, [](float v, float n) { return v + n; }, [](int32_t n) { return -static_cast<float>(n) * kFromFixed; });
    // Only grids arrive here, so Fixed merely fills the parameter.
    return Binary(
        L, [](float v, float h) { return v - h; }, Fixed);
}
int MulOp(lua_State* L)
{
    return Binary(
        L, [](float v, float n) { return v * n; }, Fixed);
}
// Dividing by the number n means multiplying by 1024 / n: for 2048, which stands for 2.0, the
// factor is 0.5. With 0 the factor is infinite, so a zero cell gives NaN and the operation is
// refused. Between grids, 0 / 0 is refused likewise, while another value over 0 gives an infinity.
int DivOp(lua_State* L)
{
    const bool number = IsNumberArgument(L, 2);
    if (number)
        return Binary(
            L, [](float v, float n) { return v * n; }, [](int32_t n) { return 1024.0f / static_cast<float>(n); });
    return Binary(
        L, [](float v, float h) { return v / h; }, Fixed);
}
int UnmOp(lua_State* L)
{
    return MapNew(L, LuaCheckGrid(L, 1), [](float v, int64_t) { return v * -1.0f; });
}
int AddAngle(lua_State* L)
{
    return Binary(
        L, [](float v, float n) { return WrapAngle(v + n); }, Fixed);
}
int AddI(lua_State* L)
{
    return BinarySame(L, [](float v, float n) { return v + n; });
}
int MulI(lua_State* L)
{
    return BinarySame(L, [](float v, float n) { return v * n; });
}

int MulDiv(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    // The fixed-point scale cancels out, so the factor is the plain ratio of the two script
    // integers: 3 and 4 give 0.75.
    const float k = LuaCheckGridValue(L, 2) / LuaCheckGridValue(L, 3);
    return MapNew(L, g, [k](float v, int64_t) { return v * k; });
}

int MulDivI(lua_State* L)
{
    FloatGrid* g = LuaCheckGrid(L, 1);
    const float a = LuaCheckGridValue(L, 2), b = LuaCheckGridValue(L, 3);
    // The smallest divisor other than 0 that a script can pass is 1/1024, so only 0 is caught
    // here. The grid is then returned unchanged, unlike in MulDiv, which has no such test.
    if (!(std::fabs(b) > 1e-8f)) {
        lua_settop(L, 1);
        return 1;
    }
    const float k = a / b;
    return MapSame(L, g, [k](float v, int64_t) { return v * k; });
}

// Adds the second grid times a fixed-point factor in place: with 512, half of each cell of h is
// added. Grids of different sizes leave g as it was.
int AddMulI(lua_State* L)
{
    FloatGrid* g = LuaCheckGrid(L, 1);
    const FloatGrid* h = LuaCheckGrid(L, 2);
    const float k = LuaCheckGridValue(L, 3);
    if (h->count != g->count) {
        lua_settop(L, 1);
        return 1;
    }
    return MapSame(L, g, [&](float v, int64_t i) { return v + h->data[i] * k; });
}

// Raises each cell to the given exponent. A negative cell with a fractional exponent is NaN, which
// refuses the operation.
int Power(lua_State* L)
{
    const float x = LuaCheckGridValue(L, 2);
    return MapNew(L, LuaCheckGrid(L, 1), [x](float v, int64_t) { return std::pow(v, x); });
}

// The argument is the base and the cell the exponent, the reverse of Power: base 2048 and a cell
// of 3 give 8.
int Exp(lua_State* L)
{
    const float x = LuaCheckGridValue(L, 2);
    return MapNew(L, LuaCheckGrid(L, 1), [x](float v, int64_t) { return std::pow(x, v); });
}

// The logarithm to the given base: with 2048, a cell of 8 becomes 3. Cells at or below 0 are
// raised to 1e-9 first, so their logarithm stays finite. A negative base makes every cell NaN and
// is refused.
int Log(lua_State* L)
{
    const float base = std::log(LuaCheckGridValue(L, 2));
    return MapNew(L, LuaCheckGrid(L, 1), [base](float v, int64_t) { return std::log(std::max(v, 1e-9f)) / base; });
}

int Abs(lua_State* L)
{
    return MapNew(L, LuaCheckGrid(L, 1), [](float v, int64_t) { return std::fabs(v); });
}

// Mirrors the values within their own range, so the minimum and maximum change places. In a grid
// from 1 to 5, a cell of 2 becomes 4.
int Invert(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    const FloatGrid::Extremes e = g->MinMax();
    return MapNew(L, g, [&](float v, int64_t) { return e.min + e.max - v; });
}

int InvertI(lua_State* L)
{
    FloatGrid* g = LuaCheckGrid(L, 1);
    // The extremes are taken once, before any write. Reading them during the pass would mix old
    // and new cells.
    const FloatGrid::Extremes e = g->MinMax();
    return MapSame(L, g, [&](float v, int64_t) { return e.min + e.max - v; });
}

int OneMinus(lua_State* L)
{
    return MapNew(L, LuaCheckGrid(L, 1), [](float v, int64_t) { return 1024.0f - v; });
}

// (v - min) / (max - min), taken in double so that the widest float range does not overflow. Every
// cell of a flat grid lies at its minimum: it normalises to 0.
float Normalized(float v, float min, float max)
{
    const double range = static_cast<double>(max) - static_cast<double>(min);
    // An infinite extreme makes its own cell infinity over infinity, which is NaN, so the map
    // refuses such a grid.
    return range == 0 ? 0.0f : static_cast<float>((static_cast<double>(v) - static_cast<double>(min)) / range);
}

// With a mask grid, only cells whose mask exceeds kMaskFloor set the range, and the others become
// 0. Cells 2, 4, 6 with mask 0, 1, 1 have the range 4 to 6 and give 0, 0, 1.
int Normalize(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    // The argument count decides, so an explicit nil as second argument is checked as a grid and
    // raises an error.
    if (lua_gettop(L) < 2) {
        const FloatGrid::Extremes e = g->MinMax();
        return MapNew(L, g, [&](float v, int64_t) { return Normalized(v, e.min, e.max); });
    }
    const FloatGrid* m = LuaCheckGrid(L, 2);
    if (m->count != g->count)
        return LuaReturnGrid(L, nullptr);
    constexpr float kMaskFloor = 1.1920929e-7f;
    float lo = 0, hi = 0;
    // The first masked cell sets both bounds, so the starting zeros do not count as values. If
    // none is masked, every result is 0.
    bool any = false;
    for (int64_t i = 0; i < g->count; ++i)
        if (m->data[i] > kMaskFloor) {
            lo = any ? std::min(lo, g->data[i]) : g->data[i];
            hi = any ? std::max(hi, g->data[i]) : g->data[i];
            any = true;
        }
    return MapNew(L, g, [&](float v, int64_t i) { return m->data[i] > kMaskFloor ? Normalized(v, lo, hi) : 0.0f; });
}

int NormalizeI(lua_State* L)
{
    FloatGrid* g = LuaCheckGrid(L, 1);
    const FloatGrid::Extremes e = g->MinMax();
    return MapSame(L, g, [&](float v, int64_t) { return Normalized(v, e.min, e.max); });
}

// The lower bound is tested first. With lo above hi, cells up to lo give lo and the rest give hi.
float Clamped(float v, float lo, float hi)
{
    return v <= lo ? lo : (v > hi ? hi : v);
}
// The interval is open below and closed above: with bounds 0 and 1.0, a cell of 0 gives 0 and a
// cell of 1.0 gives 1. Adjacent ranges therefore never both claim a cell.
float Masked(float v, float lo, float hi)
{
    return lo < v && v <= hi ? 1.0f : 0.0f;
}

// The cell function is a template parameter, not an argument, so that each instance has the plain
// signature of a Lua function and can stand in kMethods.
template <float (*F)(float, float, float)>
int RangeNew(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    const float lo = LuaCheckGridValue(L, 2), hi = LuaCheckGridValue(L, 3);
    return MapNew(L, g, [&](float v, int64_t) { return F(v, lo, hi); });
}

template <float (*F)(float, float, float)>
int RangeSame(lua_State* L)
{
    FloatGrid* g = LuaCheckGrid(L, 1);
    const float lo = LuaCheckGridValue(L, 2), hi = LuaCheckGridValue(L, 3);
    return MapSame(L, g, [&](float v, int64_t) { return F(v, lo, hi); });
}

// Keeps cells in the same half-open range as Masked, but with their value instead of 1; the others
// become 0.
int Band(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    const float lo = LuaCheckGridValue(L, 2), hi = LuaCheckGridValue(L, 3);
    return MapNew(L, g, [&](float v, int64_t) { return v <= lo || v > hi ? 0.0f : v; });
}

// Turns a slope into degrees: a cell of 1.0 becomes 45, which a script reads as 46080. With a mask
// grid, cells whose mask is not above 0 become 0.
int Atan(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    const auto degrees = [](float v) { return std::atan2(v, 1.0f) * 180.0f * 0.318309886183791f; };
    if (lua_gettop(L) < 2)
        return MapNew(L, g, [&](float v, int64_t) { return degrees(v); });
    const FloatGrid* m = LuaCheckGrid(L, 2);
    if (m->count != g->count)
        return LuaReturnGrid(L, nullptr);
    return MapNew(L, g, [&](float v, int64_t i) { return m->data[i] > 0 ? degrees(v) : 0.0f; });
}

// The first grid is the y part and the second the x part, so 1 and 1 give 45 degrees. An optional
// third grid masks cells out to 0. A different side in either gives an empty grid value.
int Atan2(lua_State* L)
{
    const FloatGrid* a = LuaCheckGrid(L, 1);
    const FloatGrid* b = LuaCheckGrid(L, 2);
    const FloatGrid* m = lua_gettop(L) >= 3 ? LuaCheckGrid(L, 3) : nullptr;
    if (b->side != a->side || (m && m->side != a->side))
        return LuaReturnGrid(L, nullptr);
    return MapNew(L, a, [&](float v, int64_t i) {
        return !m || m->data[i] > 0 ? std::atan2(v, b->data[i]) * kDegreesPerRadian : 0.0f;
    });
}

// Returns four values: minimum, maximum, and the point of each. A cell index splits into x = index
// % side and y = index / side, so with side 8, index 19 is (3, 2).
int MinMax(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    const FloatGrid::Extremes e = g->MinMax();
    LuaPushGridValue(L, e.min);
    LuaPushGridValue(L, e.max);
    LuaReturnPoint(L,
                   KSL::Point(static_cast<int32_t>(e.minIndex % g->side), static_cast<int32_t>(e.minIndex / g->side)));
    LuaReturnPoint(L,
                   KSL::Point(static_cast<int32_t>(e.maxIndex % g->side), static_cast<int32_t>(e.maxIndex / g->side)));
    return 4;
}

// The grids of arguments 1 .. top, all of the first one's side.
std::vector<const FloatGrid*> SameSideGrids(lua_State* L, const char* tooFew, const char* otherSide)
{
    const int top = lua_gettop(L);
    if (top < 2)
        luaL_argerror(L, 1, tooFew);
    std::vector<const FloatGrid*> grids;
    for (int i = 1; i <= top; ++i) {
        grids.push_back(LuaCheckGrid(L, i));
        if (grids.back()->side != grids.front()->side)
            luaL_argerror(L, i, otherSide);
    }
    return grids;
}

// Builds a grid by calling pick for each cell index with all argument grids. The cell value from
// MapNew is ignored because the first grid is also in the list.
template <class Pick>
int Across(lua_State* L, const char* tooFew, Pick pick)
{
    const std::vector<const FloatGrid*> grids = SameSideGrids(L, tooFew, "given grids with different sizes");
    return MapNew(L, grids.front(), [&](float, int64_t i) { return pick(grids, i); });
}

int Min(lua_State* L)
{
    return Across(L, "need at least 2 parameters", [](const auto& grids, int64_t i) {
        float v = grids[0]->data[i];
        for (const FloatGrid* g : grids)
            v = std::min(v, g->data[i]);
        return v;
    });
}

int Max(lua_State* L)
{
    return Across(L, "need at least 2 parameters", [](const auto& grids, int64_t i) {
        float v = grids[0]->data[i];
        for (const FloatGrid* g : grids)
            v = std::max(v, g->data[i]);
        return v;
    });
}

// The number of the argument with the largest cell, counted from 1 as Lua does. The comparison is
// strict, so the earliest wins a tie: 5, 9, 9 gives 2, which is stored as 2.0 and read by a script
// as 2048.
int GetMaxIdx(lua_State* L)
{
    return Across(L, "need more at least 2 parameters", [](const auto& grids, int64_t i) {
        size_t best = 0;
        for (size_t k = 1; k < grids.size(); ++k)
            if (grids[k]->data[i] > grids[best]->data[i])
                best = k;
        return static_cast<float>(best + 1);
    });
}

// Marks with 1 the cells where the first grid is not below any other; ties count. With no other
// grid, every cell is 1.
int GetMaxMask(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    std::vector<const FloatGrid*> others;
    for (int i = 2; i <= lua_gettop(L); ++i) {
        others.push_back(LuaCheckGrid(L, i));
        if (others.back()->side != g->side)
            luaL_argerror(L, i, "given grdis with different size");
    }
    return MapNew(L, g, [&](float v, int64_t i) {
        for (const FloatGrid* h : others)
            if (v < h->data[i])
                return 0.0f;
        return 1.0f;
    });
}

// Finds the value below which about the share p of the cells lies, using a histogram of 1024 bins.
// Cells 0, 1, 2, 3 with p = 0.5 fall in bins 0, 341, 682 and 1023; the threshold is 2, passed at
// bin 682, so the level is 682 / 1024 * 3, about 1.998. Two more arguments limit the count to
// cells from lo to hi, both included.
int Level(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    const float p = LuaCheckGridValue(L, 2);
    const bool band = lua_gettop(L) >= 4;
    float lo = -INFINITY, hi = INFINITY, min = 0, max = 0;
    if (band) {
        lo = LuaCheckGridValue(L, 3);
        hi = LuaCheckGridValue(L, 4);
    }
    // An empty band has no level; it reads as 0.
    if (!g->MinMaxInBand(lo, hi, min, max)) {
        LuaPushGridValue(L, 0.0f);
        return 1;
    }
    const float range = max - min;
    std::array<int64_t, 1024> bins{};
    int64_t considered = 0;
    for (int64_t i = 0; i < g->count; ++i) {
        const float v = g->data[i];
        if (!(v >= lo && v <= hi))
            continue;
        ++considered;
        // A constant grid puts every cell in the lowest bin.
        const float bin = range > 0 ? (v - min) / range * 1023.0f : 0.0f;
        // An infinite cell over an infinite range is no bin's: it counts in the top one.
        ++bins[std::isnan(bin) ? bins.size() - 1 : static_cast<size_t>(std::clamp(bin, 0.0f, 1023.0f))];
    }
    const float threshold = static_cast<float>(considered) * p;
    int64_t running = 0;
    for (size_t k = 0; k < bins.size(); ++k) {
        running += bins[k];
        // Strictly greater, so empty bins at the start never stop the search and p = 0 gives the
        // minimum.
        if (static_cast<float>(running) > threshold) {
            // The lowest bin's level is the minimum itself, also over an infinite range.
            LuaPushGridValue(L, k == 0 ? min : min + static_cast<float>(k) * kFromFixed * range);
            return 1;
        }
    }
    // Reached when p is 1 or more, as the running count cannot exceed the number of cells counted.
    LuaPushGridValue(L, max);
    return 1;
}

// Searches by bisection for the offset c at which the given percentage of masked cells has g below
// h + c. With g cells 0, 1, 2, 3, h all 0 and everything masked, 50 percent is met at the first
// midpoint, 1.5. Grids of different sizes give 0.
int MaskLevel(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    const FloatGrid* h = LuaCheckGrid(L, 2);
    const FloatGrid* m = LuaCheckGrid(L, 3);
    const int32_t percent = static_cast<int32_t>(luaL_checkinteger(L, 4));
    if (h->count != g->count || m->count != g->count) {
        LuaPushGridValue(L, 0.0f);
        return 1;
    }
    const FloatGrid::Extremes eg = g->MinMax(), eh = h->MinMax();
    // At lo no cell can satisfy g < h + c, and raising c never loses one. That steady growth is
    // what lets the search halve the interval.
    float lo = eg.min - eh.max, hi = eg.max - eh.min;
    float c = (lo + hi) * 0.5f;
    int64_t n = 0;
    for (int64_t i = 0; i < g->count; ++i)
        n += m->data[i] > 0;
    // Without masked cells there is nothing to bisect; halving a float interval ends well within
    // the bound even from the widest finite range.
    for (int step = 0; n > 0 && step < 400 && hi - lo >= 1.1920929e-7f; ++step) {
        int64_t hits = 0;
        for (int64_t i = 0; i < g->count; ++i)
            hits += m->data[i] > 0 && g->data[i] < h->data[i] + c;
        // Whole percent, rounded down: 1 hit of 3 counts as 33. A percentage that no count reaches
        // exactly is not met, and the loop then narrows to the offset where the count jumps past
        // it.
        const int64_t pct = hits * 100 / n;
        if (pct == percent)
            break;
        (pct > percent ? hi : lo) = c;
        c = (lo + hi) * 0.5f;
    }
    LuaPushGridValue(L, c);
    return 1;
}

// Operators and named methods share one table because RegisterGridLua puts both in the metatable.
// Names ending in _i belong to the functions that change their first grid in place.
const luaL_Reg kMethods[] = {
    {"__add", AddOp},
    {"__mul", MulOp},
    {"__sub", SubOp},
    {"__div", DivOp},
    {"__unm", UnmOp},
    {"muldiv", MulDiv},
    {"AddAngle", AddAngle},
    {"clamp", RangeNew<Clamped>},
    {"band", Band},
    {"mask", RangeNew<Masked>},
    {"normalize", Normalize},
    {"log", Log},
    {"exp", Exp},
    {"power", Power},
    {"level", Level},
    {"minmax", MinMax},
    {"getmaxmask", GetMaxMask},
    {"atan", Atan},
    {"invert", Invert},
    {"oneminus", OneMinus},
    {"abs", Abs},
    {"MaskLevel", MaskLevel},
    {"add_i", AddI},
    {"mul_i", MulI},
    {"addmul_i", AddMulI},
    {"normalize_i", NormalizeI},
    {"invert_i", InvertI},
    {"clamp_i", RangeSame<Clamped>},
    {"muldiv_i", MulDivI},
    {"mask_i", RangeSame<Masked>},
};

// These become plain global functions that take grids as arguments; min and max here are separate
// from Lua's math.min and math.max.
const luaL_Reg kGlobals[] = {
    {"atan2", Atan2},
    {"getmaxidx", GetMaxIdx},
    {"max", Max},
    {"min", Min},
};

} // namespace

std::span<const luaL_Reg> GridCellMethods()
{
    return kMethods;
}
std::span<const luaL_Reg> GridCellGlobals()
{
    return kGlobals;
}

} // namespace KGE
