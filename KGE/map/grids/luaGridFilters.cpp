// The grid functions that combine each cell with its neighbourhood (wrapping round the edges),
// resample grids and write shapes into them.
#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaLongWork.h"
#include "KGE/map/grids/luaGrid.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace KGE {

namespace {

constexpr float kDegreesPerRadian = 57.29578f;

// One sliding pass of the box window along rows or columns of a side x side block: out = sum of
// in over -n .. n around each cell (wrapping round), times scale. Columns are summed a whole row
// at a time, so that both passes read memory in order.
void SlideWindow(const float* in, float* out, int32_t side, int32_t n, bool alongRows, float scale, LuaLongWork& work)
{
    std::vector<int32_t> wrapped(static_cast<size_t>(side) + 2 * static_cast<size_t>(n) + 2);
    for (size_t i = 0; i < wrapped.size(); ++i)
        wrapped[i] = WrapIndex(static_cast<int64_t>(i) - n - 1, side);
    const auto at = [&](int32_t k) { return wrapped[static_cast<size_t>(k + n + 1)]; };
    const size_t stride = static_cast<size_t>(side);
    if (alongRows) {
        for (int32_t line = 0; line < side; ++line) {
            work.Done(side);
            const float* row = in + stride * line;
            float* result = out + stride * line;
            float sum = 0;
            for (int32_t k = -n; k <= n; ++k)
                sum += row[at(k)];
            for (int32_t j = 0; j < side; ++j) {
                result[j] = sum * scale;
                sum += row[at(j + n + 1)] - row[at(j - n)];
            }
        }
        return;
    }
    std::vector<float> sums(stride, 0.0f);
    for (int32_t k = -n; k <= n; ++k) {
        work.Done(side);
        const float* row = in + stride * at(k);
        for (size_t c = 0; c < stride; ++c)
            sums[c] += row[c];
    }
    for (int32_t j = 0; j < side; ++j) {
        work.Done(side);
        const float* entering = in + stride * at(j + n + 1);
        const float* leaving = in + stride * at(j - n);
        float* result = out + stride * j;
        for (size_t c = 0; c < stride; ++c) {
            result[c] = sums[c] * scale;
            sums[c] += entering[c] - leaving[c];
        }
    }
}

// The box blur of g into out (which may be g); false when memory runs out.
bool BoxBlur(const FloatGrid& g, float* out, int32_t radius, LuaLongWork& work)
{
    std::unique_ptr<float[]> rows(new (std::nothrow) float[static_cast<size_t>(g.count)]);
    if (!rows)
        return false;
    const int32_t n = std::clamp(radius, 1, std::max(1, g.side - 1));
    const double width = 2.0 * radius + 1.0;
    SlideWindow(g.data, rows.get(), g.side, n, true, 1.0f, work);
    SlideWindow(rows.get(), out, g.side, n, false, static_cast<float>(1.0 / (width * width)), work);
    return true;
}

int Blur(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    // Every pass of the window takes a time that grows with the grid.
    LuaLongWork work(L);
    if (lua_gettop(L) >= 3) {
        const FloatGrid* w = LuaCheckGrid(L, 2);
        const int32_t n = std::clamp(static_cast<int32_t>(luaL_checkinteger(L, 3)), 1, std::max(1, g->side - 1));
        if (w->side != g->side)
            return LuaReturnGrid(L, nullptr);
        FloatGrid* result = LuaPushNewGrid(L, g->side);
        if (!result)
            return 1;
        std::vector<float> vw(static_cast<size_t>(g->count)), sw(vw.size()), sw2(vw.size()), svw(vw.size());
        for (int64_t i = 0; i < g->count; ++i)
            vw[i] = g->data[i] * w->data[i];
        SlideWindow(w->data, sw.data(), g->side, n, true, 1.0f, work);
        SlideWindow(sw.data(), sw2.data(), g->side, n, false, 1.0f, work);
        SlideWindow(vw.data(), sw.data(), g->side, n, true, 1.0f, work);
        SlideWindow(sw.data(), svw.data(), g->side, n, false, 1.0f, work);
        for (int64_t i = 0; i < g->count; ++i)
            result->data[i] = w->data[i] > 0 ? svw[i] / sw2[i] : g->data[i];
        return 1;
    }
    const int32_t radius = static_cast<int32_t>(luaL_checkinteger(L, 2));
    FloatGrid* result = LuaPushNewGrid(L, g->side);
    if (result && !BoxBlur(*g, result->data, radius, work))
        return LuaReturnGrid(L, nullptr);
    return 1;
}

// A call the script's time limit ends leaves the grid partly blurred, as it leaves a script's own
// loop over the cells part of the way through.
int BlurI(lua_State* L)
{
    FloatGrid* g = LuaCheckGrid(L, 1);
    const int32_t radius = static_cast<int32_t>(luaL_checkinteger(L, 2));
    LuaLongWork work(L);
    if (radius > 0)
        BoxBlur(*g, g->data, radius, work);
    lua_settop(L, 1);
    return 1;
}

int Convolve(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    const FloatGrid* k = LuaCheckGrid(L, 2);
    const FloatGrid* m = lua_gettop(L) >= 3 ? LuaCheckGrid(L, 3) : nullptr;
    if (m && m->side != g->side)
        return LuaReturnGrid(L, nullptr);
    FloatGrid* result = LuaPushNewGrid(L, g->side);
    if (!result)
        return 1;
    const int32_t s = g->side;
    // A large grid and kernel take seconds: the script's time limit may end the call.
    LuaLongWork work(L);
    for (int32_t y = 0; y < s; ++y) {
        for (int32_t x = 0; x < s; ++x) {
            const int64_t i = x + int64_t{s} * y;
            work.Done(1);
            if (m && m->data[i] <= 0)
                continue;
            work.Done(int64_t{k->side} * k->side);
            float sum = 0;
            for (int32_t ky = 0; ky < k->side; ++ky) {
                const int64_t row = int64_t{s} * WrapIndex(int64_t{y} + ky, s);
                for (int32_t kx = 0; kx < k->side; ++kx)
                    sum += g->data[WrapIndex(int64_t{x} + kx, s) + row] * k->data[kx + int64_t{k->side} * ky];
            }
            result->data[i] = sum;
        }
    }
    return 1;
}

int Slope(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    FloatGrid* result = LuaPushNewGrid(L, g->side);
    LuaLongWork work(L);
    if (result)
        for (int32_t y = 1; y + 1 < g->side; ++y) {
            work.Done(g->side);
            for (int32_t x = 1; x + 1 < g->side; ++x) {
                const float ns = g->Get(x, y - 1) - g->Get(x, y + 1);
                const float we = g->Get(x - 1, y) - g->Get(x + 1, y);
                result->data[x + int64_t{g->side} * y] = std::sqrt((ns * ns + we * we) * 0.25f);
            }
        }
    return 1;
}

float IntoHalfTurn(float a)
{
    while (a <= -180.0f)
        a += 360.0f;
    while (a > 180.0f)
        a -= 360.0f;
    return a;
}

int Orientation(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    const int32_t r = std::clamp(static_cast<int32_t>(luaL_checkinteger(L, 2)), 0, g->side);
    const int32_t w = 2 * r + 1;
    FloatGrid* result = LuaPushNewGrid(L, g->side);
    if (!result)
        return 1;
    // The angle table, the cells skipped and the window all grow with the grid or the radius: the
    // script's time limit may end the call in any of them.
    LuaLongWork work(L);
    std::unique_ptr<float[]> angles(new (std::nothrow) float[static_cast<size_t>(w) * w]);
    if (!angles)
        return LuaReturnGrid(L, nullptr);
    for (int32_t dy = -r; dy <= r; ++dy) {
        work.Done(w);
        for (int32_t dx = -r; dx <= r; ++dx)
            angles[(dx + r) + static_cast<size_t>(w) * (dy + r)] =
                dx || dy ? std::atan2(static_cast<float>(dy), static_cast<float>(dx)) * kDegreesPerRadian : 0.0f;
    }
    const int32_t s = g->side;
    for (int32_t y = 0; y < s; ++y) {
        for (int32_t x = 0; x < s; ++x) {
            work.Done(1);
            if (!(g->data[x + int64_t{s} * y] > 0))
                continue;
            float mean = 0;
            int32_t count = 0;
            for (int32_t dy = -r; dy <= r; ++dy) {
                work.Done(w);
                for (int32_t dx = -r; dx <= r; ++dx) {
                    if ((!dx && !dy) ||
                        !(g->data[WrapIndex(int64_t{x} + dx, s) + int64_t{s} * WrapIndex(int64_t{y} + dy, s)] > 0))
                        continue;
                    const float a = angles[(dx + r) + static_cast<size_t>(w) * (dy + r)];
                    const float d1 = IntoHalfTurn(a - mean), d2 = IntoHalfTurn(a + 180.0f - mean);
                    mean += (std::fabs(d2) < std::fabs(d1) ? d2 : d1) / static_cast<float>(count + 1);
                    ++count;
                }
            }
            while (mean < 0)
                mean += 180.0f;
            while (mean >= 180.0f)
                mean -= 180.0f;
            result->data[x + int64_t{s} * y] = mean;
        }
    }
    return 1;
}

// The result grows with the square of the side asked for.
int Resized(lua_State* L, bool interpolate)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    const auto n = static_cast<int32_t>(luaL_checkinteger(L, 2));
    if (!g->data)
        return LuaReturnGrid(L, nullptr);
    FloatGrid* result = LuaPushNewGrid(L, n);
    if (!result)
        return 1;
    const int32_t rows = g->ResizeRows(n);
    LuaLongWork work(L);
    for (int32_t row = 0; row < rows; ++row) {
        work.Done(result->count / rows);
        g->ResizeRow(*result, interpolate, row);
    }
    return 1;
}

int Resize(lua_State* L)
{
    return Resized(L, true);
}

int ResizeNoInterpolation(lua_State* L)
{
    return Resized(L, false);
}

// An offset stretched by a per-cent factor on the side the factor's sign names.
int64_t Stretched(int64_t offset, bool before, int32_t factor)
{
    if (before && factor < 0)
        return offset * factor / -100;
    if (!before && factor > 0)
        return offset * factor / 100;
    return offset;
}

int64_t RootOf(int64_t q)
{
    int shift = 0;
    while (q > 0xFFFFFFFFll) {
        q >>= 2;
        ++shift;
    }
    return static_cast<int64_t>(std::sqrt(static_cast<double>(q))) << shift;
}

int AddCircle(lua_State* L)
{
    FloatGrid* g = nullptr;
    int32_t value = 0, c = 0, d = 0, e = 0, low = 0, high = 0;
    KSL::Point* centre = nullptr;
    const LuaArgs::Result read =
        LuaArgs::ReadNoCount_Grid_Int_Point_Int_Int_Int_Int_Int(L, g, value, centre, c, d, e, low, high);
    if (read.error) {
        LuaReportError(L, read.error, 1);
        return 0;
    }
    if (!g->data)
        luaL_argerror(L, 1, "'grid' data is empty");
    int32_t sx = 0, sy = 0;
    if (lua_gettop(L) >= 9 && !lua_isnil(L, 9)) {
        const KSL::Point* stretch = LuaCheckPoint(L, 9);
        sx = stretch->x;
        sy = stretch->y;
    }
    // A cell size below 1 covers nothing.
    if (e < 1)
        return 0;
    d = std::max(d, c);
    const float v = static_cast<float>(value) * kFromFixed, lo = static_cast<float>(low) * kFromFixed,
                hi = static_cast<float>(high) * kFromFixed;
    const auto reach = [&](int32_t factor, bool before) -> int64_t {
        const bool stretched = (before && factor < 0) || (!before && factor > 0);
        return stretched ? int64_t{d} * 100 / std::abs(int64_t{factor}) : d;
    };
    const int64_t x0 = std::max<int64_t>(0, (int64_t{centre->x} - reach(sx, true)) / e);
    const int64_t x1 = std::min<int64_t>(g->side - 1, (int64_t{centre->x} + reach(sx, false)) / e);
    const int64_t y0 = std::max<int64_t>(0, (int64_t{centre->y} - reach(sy, true)) / e);
    const int64_t y1 = std::min<int64_t>(g->side - 1, (int64_t{centre->y} + reach(sy, false)) / e);
    const int64_t cx = centre->x / e, cy = centre->y / e;
    // A stretched offset beyond both radii leaves the cell untouched; the test keeps the square of
    // every offset that reaches it inside 64 bits.
    const int64_t reachOfRadii = std::max(std::abs(int64_t{c}), std::abs(int64_t{d}));
    float lowest = 1.0f, highest = 0.0f;
    // The disc may cover the whole grid; a call the script's time limit ends leaves it part-written.
    LuaLongWork work(L);
    for (int64_t y = y0; y <= y1; ++y) {
        work.Done(x1 - x0 + 1);
        for (int64_t x = x0; x <= x1; ++x) {
            const int64_t dx = Stretched(int64_t{centre->x} - x * e, x < cx, sx);
            const int64_t dy = Stretched(int64_t{centre->y} - y * e, y < cy, sy);
            if (std::abs(dx) > reachOfRadii || std::abs(dy) > reachOfRadii)
                continue;
            const int64_t q = dx * dx + dy * dy;
            float& cell = g->data[x + int64_t{g->side} * y];
            float next;
            if (q <= int64_t{c} * c)
                next = cell + v;
            else if (q < int64_t{d} * d)
                next = cell + v * static_cast<float>(d - RootOf(q)) / static_cast<float>(d - c);
            else
                continue;
            next = next < lo ? lo : (next > hi ? hi : next);
            cell = next;
            lowest = std::min(lowest, next);
            highest = std::max(highest, next);
        }
    }
    LuaPushGridValue(L, lowest);
    LuaPushGridValue(L, highest);
    return 2;
}

int AddEllipse(lua_State* L)
{
    FloatGrid* g = nullptr;
    int32_t value = 0, angle = 0, a = 0, b = 0, ignored = 0, e = 0;
    KSL::Point* centre = nullptr;
    const LuaArgs::Result read =
        LuaArgs::Read_Grid_Int_Point_Int_Int_Int_Int_Int(L, g, value, centre, angle, a, b, ignored, e);
    if (read.error) {
        LuaReportError(L, read.error, 1);
        return 0;
    }
    if (!g->data)
        luaL_argerror(L, 1, "'grid' data is empty");
    // Zero radii or cell sizes enclose no cell.
    if (a <= 0 || b <= 0 || e < 1)
        return 0;
    const double phi = angle * std::numbers::pi / 180.0;
    const double s = std::sin(phi), co = std::cos(phi);
    // The extremes of the rotated ellipse, taken from its bounding box (safe at every angle).
    const double ex = std::sqrt(a * co * a * co + b * s * b * s);
    const double ey = std::sqrt(a * s * a * s + b * co * b * co);
    // Each extreme is the centre plus its offset truncated toward zero, then taken to cells.
    const auto cell = [&](int32_t centreAt, double offset) {
        const double world = double(centreAt) + std::trunc(offset);
        return static_cast<int64_t>(std::clamp(std::trunc(world / e), 0.0, static_cast<double>(g->side - 1)));
    };
    const int64_t x0 = cell(centre->x, -ex), x1 = cell(centre->x, ex);
    const int64_t y0 = cell(centre->y, -ey), y1 = cell(centre->y, ey);
    const float v = static_cast<float>(value) * kFromFixed;
    const int64_t cx = centre->x / e, cy = centre->y / e;
    const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    // As for AddCircle.
    LuaLongWork work(L);
    for (int64_t y = y0; y <= y1; ++y) {
        work.Done(x1 - x0 + 1);
        for (int64_t x = x0; x < x1; ++x) {
            float& target = g->data[x + int64_t{g->side} * y];
            target = v * 0.5f;
            const auto u = static_cast<uint32_t>(static_cast<int32_t>((x - cx) * co - (y - cy) * s));
            const auto w = static_cast<uint32_t>(static_cast<int32_t>((x - cx) * s + (y - cy) * co));
            if (u * u * ub * ub + w * w * ua * ua < ua * ua * ub * ub)
                target = v;
        }
    }
    return 0;
}

const luaL_Reg kMethods[] = {
    {"resize", Resize},       {"resizenointerpolation", ResizeNoInterpolation},
    {"AddCircle", AddCircle}, {"AddEllipse", AddEllipse},
    {"blur", Blur},           {"convolve", Convolve},
    {"slope", Slope},         {"orientation", Orientation},
    {"blur_i", BlurI},
};

} // namespace

std::span<const luaL_Reg> GridFilterMethods()
{
    return kMethods;
}

} // namespace KGE
