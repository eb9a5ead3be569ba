// The grid functions of distances, regions and searches; unlike the filters they stop at the
// grid's edges.
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/lua/luaLongWork.h"
#include "KGE/map/grids/luaGrid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

namespace KGE {

namespace {

// Measures distances from marked or thresholded cells, spreads regions from a start cell and
// searches for single cells, as Lua functions whose first argument is the grid. DistanceTransform
// overwrites that grid; the others only read it and hand back a new grid, points or a box. The
// functions that spread hold pending Cells in a queue or stack and mark finished ones in a visited
// table or in the result itself, which is what makes them end. GridRegionMethods hands out the
// table of script names.
struct Cell {
    int32_t x, y;
};

// Cells are stored row by row. The product is formed in 64 bits so that a large side cannot
// overflow it. Nothing is checked here: x and y must already lie inside the grid.
int64_t IndexOf(const FloatGrid& g, int32_t x, int32_t y)
{
    return x + int64_t{g.side} * y;
}

// Replaces each cell by its distance to the nearest non-zero cell in half cells, built from
// straight steps of 2 and diagonal steps of 2 * sqrt(2). A cell 3 across and 1 down from the only
// non-zero cell gets 2.83 + 2 + 2 = 6.83, where the straight line would give 6.32.
int DistanceTransform(lua_State* L)
{
    FloatGrid* g = LuaCheckGrid(L, 1);
    const int32_t n = g->side;
    constexpr float kDiagonal = 2.828427f;
    // The start value 4n exceeds any real distance, as the farthest cell is n - 1 diagonal steps
    // away, about 2.83n. It remains everywhere when all cells are zero.
    std::vector<float> out(static_cast<size_t>(g->count), 4.0f * static_cast<float>(n));
    const auto at = [&](int32_t x, int32_t y) -> float& { return out[static_cast<size_t>(IndexOf(*g, x, y))]; };
    // Both passes grow with the grid; the grid is written only once they are done.
    LuaLongWork work(L);
    for (int32_t y = 0; y < n; ++y) {
        work.Done(n);
        for (int32_t x = 0; x < n; ++x) {
            float& d = at(x, y);
            if (g->data[IndexOf(*g, x, y)] != 0) {
                d = 0;
                continue;
            }
            if (y > 0)
                d = std::min(d, at(x, y - 1) + 2);
            if (x > 0)
                d = std::min(d, at(x - 1, y) + 2);
            if (x > 0 && y > 0)
                d = std::min(d, at(x - 1, y - 1) + kDiagonal);
            if (x + 1 < n && y > 0)
                d = std::min(d, at(x + 1, y - 1) + kDiagonal);
        }
    }
    // Must run backwards: each cell takes distances from its right and lower neighbours, which
    // this sweep has to finish first.
    for (int32_t y = n - 1; y >= 0; --y) {
        work.Done(n);
        for (int32_t x = n - 1; x >= 0; --x) {
            float& d = at(x, y);
            if (x + 1 < n)
                d = std::min(d, at(x + 1, y) + 2);
            if (y + 1 < n)
                d = std::min(d, at(x, y + 1) + 2);
            if (x + 1 < n && y + 1 < n)
                d = std::min(d, at(x + 1, y + 1) + kDiagonal);
            if (x > 0 && y + 1 < n)
                d = std::min(d, at(x - 1, y + 1) + kDiagonal);
        }
    }
    std::memcpy(g->data, out.data(), out.size() * sizeof(float));
    // Leaves the argument itself on the stack, so the script gets back the same grid it passed in.
    lua_settop(L, 1);
    return 1;
}

// Numbers the cells above x by their straight steps in from the region's edge. Where a row of a
// tall region is above x from 3 to 7, cells 3 and 7 get 1, 4 and 6 get 2, and 5 gets 3. Cells not
// above x, or deeper than steps, stay 0.
int CalculateProximity(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    const float x = LuaCheckGridValue(L, 2);
    const int32_t steps = static_cast<int32_t>(luaL_checkinteger(L, 3));
    FloatGrid* result = LuaPushNewGrid(L, g->side);
    if (!result)
        return 1;
    const int32_t n = g->side;
    const auto above = [&](int32_t cx, int32_t cy) { return g->data[IndexOf(*g, cx, cy)] > x; };
    // The scan and the rings each grow with the grid.
    LuaLongWork work(L);
    std::deque<Cell> queue;
    for (int32_t cy = 1; cy + 1 < n; ++cy) {
        work.Done(n);
        // Seeds are cells not above x that touch one above it. Skipping the border keeps the
        // neighbour reads inside the grid; the rings may still spread onto border cells.
        for (int32_t cx = 1; cx + 1 < n; ++cx)
            if (!above(cx, cy) && (above(cx + 1, cy) || above(cx - 1, cy) || above(cx, cy + 1) || above(cx, cy - 1)))
                queue.push_back({cx, cy});
    }
    const Cell order[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (int32_t ring = 1; ring <= steps && !queue.empty(); ++ring) {
        work.Done(static_cast<int64_t>(queue.size()));
        // The size is read once, as the ring starts, so cells pushed meanwhile wait for the next
        // ring.
        for (size_t k = queue.size(); k > 0; --k) {
            const Cell c = queue.front();
            queue.pop_front();
            for (const Cell& o : order) {
                const int32_t nx = c.x + o.x, ny = c.y + o.y;
                // Rings count from 1, so a non-zero result marks a cell already reached. This
                // relies on the new grid starting at zero.
                if (!g->Inside(nx, ny) || !above(nx, ny) || result->data[IndexOf(*g, nx, ny)] != 0)
                    continue;
                result->data[IndexOf(*g, nx, ny)] = static_cast<float>(ring);
                queue.push_back({nx, ny});
            }
        }
    }
    return 1;
}

// The squared distance along one line to the nearest cell whose f is finite, plus that f: the lower
// envelope of the parabolas (q - p)^2 + f(p). The envelope's crossings are fractions with small
// denominators, so comparing them in doubles is exact.
constexpr int64_t kNoSource = std::numeric_limits<int64_t>::max();

// vertex keeps the sources whose parabolas are lowest somewhere, left to right, and from the
// position where each takes over. Both are scratch space of at least n entries. out must not
// overlap f, which is still read while out is filled.
void NearestAlongLine(const int64_t* f, int64_t* out, int32_t n, std::vector<int32_t>& vertex,
                      std::vector<double>& from)
{
    int32_t k = -1;
    for (int32_t q = 0; q < n; ++q) {
        // Adding q * q to kNoSource would overflow, so cells without a source must be skipped.
        if (f[q] == kNoSource)
            continue;
        double crossing = -INFINITY;
        while (k >= 0) {
            const int32_t p = vertex[static_cast<size_t>(k)];
            // With f[0] = 0 and f[2] = 9 the crossing is (9 + 4 - 0) / 4 = 3.25: cell 3 is nearer
            // to source 0 (9 against 10), cell 4 to source 2 (13 against 16).
            crossing = (double(f[q] + int64_t{q} * q) - double(f[p] + int64_t{p} * p)) / (2.0 * (q - p));
            if (crossing > from[static_cast<size_t>(k)])
                break;
            // The new parabola passes below the last one no later than where that one takes over,
            // so the last is lowest nowhere and is dropped.
            --k;
        }
        if (k < 0)
            crossing = -INFINITY;
        ++k;
        vertex[static_cast<size_t>(k)] = q;
        from[static_cast<size_t>(k)] = crossing;
    }
    for (int32_t q = 0, j = 0; q < n; ++q) {
        if (k < 0) {
            out[q] = kNoSource;
            continue;
        }
        // q only rises, so j never has to go back.
        while (j < k && from[static_cast<size_t>(j) + 1] < q)
            ++j;
        const int64_t p = vertex[static_cast<size_t>(j)], d = q - p;
        out[q] = d * d + f[p];
    }
}

// Every cell's distance to the nearest inner cell above x, as the radius-limited stamp of each such
// cell would give it (sqrt of the squared whole-cell offset in floats, r + 1 beyond r), taken from
// the exact squared distances so that the cost does not grow with the radius.
int CalculateProximityPrecise(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    const float x = LuaCheckGridValue(L, 2);
    const int32_t r = std::max(0, static_cast<int32_t>(luaL_checkinteger(L, 3)));
    FloatGrid* result = LuaPushNewGrid(L, g->side);
    if (!result)
        return 1;
    const int32_t n = g->side;
    // Each of the passes grows with the grid.
    LuaLongWork work(L);
    const float far = static_cast<float>(r) + 1;
    const size_t count = static_cast<size_t>(g->count);
    std::vector<int64_t> columns(count, kNoSource), squared(count);
    // Only inner cells are sources, but border cells still receive distances from the passes
    // below.
    for (int32_t cy = 1; cy + 1 < n; ++cy) {
        work.Done(n);
        for (int32_t cx = 1; cx + 1 < n; ++cx)
            if (g->data[IndexOf(*g, cx, cy)] > x)
                columns[static_cast<size_t>(IndexOf(*g, cx, cy))] = 0;
    }
    std::vector<int32_t> vertex(static_cast<size_t>(n));
    std::vector<double> from(static_cast<size_t>(n));
    std::vector<int64_t> line(static_cast<size_t>(n)), nearest(static_cast<size_t>(n));
    // Down each column, then along each row over the columns' distances.
    for (int32_t cx = 0; cx < n; ++cx) {
        work.Done(n);
        for (int32_t cy = 0; cy < n; ++cy)
            line[static_cast<size_t>(cy)] = columns[static_cast<size_t>(IndexOf(*g, cx, cy))];
        NearestAlongLine(line.data(), nearest.data(), n, vertex, from);
        for (int32_t cy = 0; cy < n; ++cy)
            columns[static_cast<size_t>(IndexOf(*g, cx, cy))] = nearest[static_cast<size_t>(cy)];
    }
    // columns now holds squared vertical distances; used as f, they have the squared horizontal
    // offset added to them.
    for (int32_t cy = 0; cy < n; ++cy) {
        work.Done(n);
        NearestAlongLine(columns.data() + IndexOf(*g, 0, cy), squared.data() + IndexOf(*g, 0, cy), n, vertex, from);
    }
    for (size_t i = 0; i < count; ++i) {
        // With r = 5 an offset of (3, 4) gives 5 and is kept, while (4, 4) gives about 5.66 and
        // becomes 6. Without any source every cell becomes r + 1.
        const float d = squared[i] == kNoSource ? INFINITY : std::sqrt(static_cast<float>(squared[i]));
        result->data[i] = d > static_cast<float>(r) ? far : d;
    }
    return 1;
}

// Marks with 1 the cells connected to the start whose values lie within t of the start's value.
// Comparing with the start, not the previous cell, stops the region creeping along a slope: from
// 10 with t = 2, a 12 joins but a 13 beside it does not. A start outside the grid returns no
// value.
int GrowRegion(lua_State* L, bool eightWays)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    const int32_t sx = static_cast<int32_t>(luaL_checkinteger(L, 2)),
                  sy = static_cast<int32_t>(luaL_checkinteger(L, 3));
    // The tolerance is read only when there are exactly four arguments and the fourth is numeric;
    // otherwise it is 0.
    const float t =
        lua_gettop(L) == 4 && lua_isnumber(L, 4) ? static_cast<float>(lua_tointeger(L, 4)) * kFromFixed : 0.0f;
    if (!g->Inside(sx, sy))
        return 0;
    FloatGrid* result = LuaPushNewGrid(L, g->side);
    if (!result)
        return 1;
    // The region may cover the grid.
    LuaLongWork work(L);
    const float s0 = g->data[IndexOf(*g, sx, sy)];
    static const Cell kFour[] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    static const Cell kEight[] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};
    std::vector<bool> visited(static_cast<size_t>(g->count));
    visited[static_cast<size_t>(IndexOf(*g, sx, sy))] = true;
    std::deque<Cell> queue{{sx, sy}};
    while (!queue.empty()) {
        work.Done(1);
        const Cell c = queue.front();
        queue.pop_front();
        result->data[IndexOf(*g, c.x, c.y)] = 1.0f;
        // The tables differ in length; spans give both branches one type.
        for (const Cell& o : eightWays ? std::span<const Cell>(kEight) : std::span<const Cell>(kFour)) {
            const int32_t nx = c.x + o.x, ny = c.y + o.y;
            if (!g->Inside(nx, ny) || visited[static_cast<size_t>(IndexOf(*g, nx, ny))])
                continue;
            // Marked before the value test, so that no cell is queued twice and a rejected one is
            // not tested again.
            visited[static_cast<size_t>(IndexOf(*g, nx, ny))] = true;
            const float v = g->data[IndexOf(*g, nx, ny)];
            if (v >= s0 - t && v <= s0 + t)
                queue.push_back({nx, ny});
        }
    }
    return 1;
}

int ContiniousMask(lua_State* L)
{
    return GrowRegion(L, false);
}
int ContiniousMask8dir(lua_State* L)
{
    return GrowRegion(L, true);
}

// Unlike ==, this lets a NaN match an identical NaN and tells 0 from -0. FloodFill needs that so a
// filled cell can never count as a target again.
bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

// Works on a copy of the grid, run by run: a popped cell is widened to its whole horizontal run,
// which is overwritten while starts for the rows above and below are pushed.
int FloodFill(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    const KSL::Point* p = LuaCheckPoint(L, 2);
    const float fill = LuaCheckGridValue(L, 3);
    FloatGrid* result = LuaNewGrid(L, g->side);
    if (!result)
        return LuaReturnGrid(L, nullptr);
    result->CopyFrom(*g);
    // If the fill had the target's bits, overwritten cells would remain targets and the loop might
    // not end, so the plain copy is returned.
    if (!g->Inside(p->x, p->y) || SameBits(fill, g->data[IndexOf(*g, p->x, p->y)]))
        return LuaReturnGrid(L, result);
    const float target = g->data[IndexOf(*g, p->x, p->y)];
    const auto isTarget = [&](int32_t x, int32_t y) {
        return result->Inside(x, y) && SameBits(result->data[IndexOf(*result, x, y)], target);
    };
    std::vector<Cell> stack{{p->x, p->y}};
    while (!stack.empty()) {
        Cell c = stack.back();
        stack.pop_back();
        // Another run may have filled this cell since it was pushed.
        if (!isTarget(c.x, c.y))
            continue;
        while (isTarget(c.x - 1, c.y))
            --c.x;
        bool aboveRun = false, belowRun = false;
        for (int32_t x = c.x; isTarget(x, c.y); ++x) {
            result->data[IndexOf(*result, x, c.y)] = fill;
            const bool up = isTarget(x, c.y - 1), down = isTarget(x, c.y + 1);
            // One start per unbroken run is enough: targets at 2, 3 and 5 in the row above push
            // only 2 and 5.
            if (up && !aboveRun)
                stack.push_back({x, c.y - 1});
            if (down && !belowRun)
                stack.push_back({x, c.y + 1});
            aboveRun = up;
            belowRun = down;
        }
    }
    return LuaReturnGrid(L, result);
}

// Sets 1 in inner cells below x that share an edge with a cell above x, so the line lies just
// outside the region. Both tests are strict: a cell equal to x belongs to neither side.
int Outline(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    const float x = LuaCheckGridValue(L, 2);
    FloatGrid* result = LuaNewGrid(L, g->side);
    if (!result)
        return LuaReturnGrid(L, nullptr);
    const auto above = [&](int32_t cx, int32_t cy) { return g->data[IndexOf(*g, cx, cy)] > x; };
    for (int32_t cy = 1; cy + 1 < g->side; ++cy)
        for (int32_t cx = 1; cx + 1 < g->side; ++cx)
            if (g->data[IndexOf(*g, cx, cy)] < x &&
                (above(cx + 1, cy) || above(cx - 1, cy) || above(cx, cy + 1) || above(cx, cy - 1)))
                result->data[IndexOf(*g, cx, cy)] = 1.0f;
    return LuaReturnGrid(L, result);
}

// The first of equal maxima in storage order wins. With side 10, index 37 becomes the point (7,
// 3).
int GetGlobalMaximumPt(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    int64_t best = 0;
    for (int64_t i = 1; i < g->count; ++i)
        if (g->data[i] > g->data[best])
            best = i;
    return LuaReturnPoint(L, KSL::Point(static_cast<int32_t>(best % g->side), static_cast<int32_t>(best / g->side)));
}

// Takes the average position of the cells above x and, if that cell is not above x itself,
// searches outwards for one that is. For (1, 1), (3, 1), (1, 3) and (3, 3) the average is (2, 2)
// and the search returns (1, 1). With no cell above x the result is (-1, -1).
int GetMidPt(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    const float x = LuaCheckGridValue(L, 2);
    int64_t sumX = 0, sumY = 0, count = 0;
    for (int32_t cy = 0; cy < g->side; ++cy)
        for (int32_t cx = 0; cx < g->side; ++cx)
            if (g->data[IndexOf(*g, cx, cy)] > x) {
                sumX += cx;
                sumY += cy;
                ++count;
            }
    if (count == 0)
        return LuaReturnPoint(L, KSL::Point(-1, -1));
    const Cell centre{static_cast<int32_t>(sumX / count), static_cast<int32_t>(sumY / count)};
    std::vector<bool> visited(static_cast<size_t>(g->count));
    visited[static_cast<size_t>(IndexOf(*g, centre.x, centre.y))] = true;
    std::deque<Cell> queue{centre};
    static const Cell kOrder[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    while (!queue.empty()) {
        const Cell c = queue.front();
        queue.pop_front();
        if (g->GetClamped(c.x, c.y) > x)
            return LuaReturnPoint(L, KSL::Point(c.x, c.y));
        for (const Cell& o : kOrder) {
            const int32_t nx = c.x + o.x, ny = c.y + o.y;
            if (!g->Inside(nx, ny) || visited[static_cast<size_t>(IndexOf(*g, nx, ny))])
                continue;
            visited[static_cast<size_t>(IndexOf(*g, nx, ny))] = true;
            queue.push_back({nx, ny});
        }
    }
    return LuaReturnPoint(L, KSL::Point(-1, -1));
}

// With an angle in degrees, returns one box measured in a turned frame; without one, returns the
// box and then the cells that set its left, right, top and bottom.
int GetBounds(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    const float x = LuaCheckGridValue(L, 2);
    const int32_t n = g->side;
    const auto above = [&](int32_t cx, int32_t cy) { return g->data[IndexOf(*g, cx, cy)] > x; };
    if (lua_gettop(L) >= 3) {
        const double a = -static_cast<double>(luaL_checkinteger(L, 3)) * M_PI / 180.0;
        const double s = std::sin(a), c = std::cos(a);
        double u0 = DBL_MAX, v0 = DBL_MAX, u1 = -DBL_MAX, v1 = -DBL_MAX;
        for (int32_t cy = 0; cy < n; ++cy)
            for (int32_t cx = 0; cx < n; ++cx)
                if (above(cx, cy)) {
                    // At 90 degrees s is -1 and c about 0, so cell (3, 5) lands near u = 5, v =
                    // -3.
                    const double u = cx * c - cy * s, v = cy * c + cx * s;
                    u0 = std::min(u0, u), u1 = std::max(u1, u), v0 = std::min(v0, v), v1 = std::max(v1, v);
                }
        // No cell above the threshold: an empty box at the origin.
        if (u0 > u1)
            u0 = v0 = u1 = v1 = 0;
        return LuaReturnBox(
            L, KSL::Box(KSL::Point(static_cast<int32_t>(std::floor(u0)), static_cast<int32_t>(std::floor(v0))),
                        KSL::Point(static_cast<int32_t>(std::ceil(u1)), static_cast<int32_t>(std::ceil(v1)))));
    }
    // These stay at (0, 0) when no cell is above x.
    Cell left{0, 0}, right{0, 0}, top{0, 0}, bottom{0, 0};
    bool any = false;
    // Each scan runs inwards from its own edge and stops at the first hit. Ties go to the smallest
    // x for top and bottom, and to the smallest y for left and right.
    for (int32_t cy = 0; cy < n && !any; ++cy)
        for (int32_t cx = 0; cx < n && !any; ++cx)
            if (above(cx, cy))
                top = {cx, cy}, any = true;
    if (any) {
        for (int32_t cy = n - 1, found = 0; cy >= 0 && !found; --cy)
            for (int32_t cx = 0; cx < n && !found; ++cx)
                if (above(cx, cy))
                    bottom = {cx, cy}, found = 1;
        for (int32_t cx = 0, found = 0; cx < n && !found; ++cx)
            for (int32_t cy = 0; cy < n && !found; ++cy)
                if (above(cx, cy))
                    left = {cx, cy}, found = 1;
        for (int32_t cx = n - 1, found = 0; cx >= 0 && !found; --cx)
            for (int32_t cy = 0; cy < n && !found; ++cy)
                if (above(cx, cy))
                    right = {cx, cy}, found = 1;
    }
    LuaReturnBox(L, KSL::Box(KSL::Point(left.x, top.y), KSL::Point(right.x, bottom.y)));
    for (const Cell& c : {left, right, top, bottom})
        LuaReturnPoint(L, KSL::Point(c.x, c.y));
    return 5;
}

// Walks from p one cell at a time along d's longer axis to the first cell above x. Only the sign
// of the longer component counts, and the other is read as 1024ths of a cell per step, so d's
// slope is kept when the longer one is 1024. From (0, 0), d = (1024, 512) visits (1, 0), (2, 1),
// (3, 1), (4, 2).
int GetClosestSL(lua_State* L)
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    const KSL::Point* p = LuaCheckPoint(L, 2);
    const KSL::Point* d = LuaCheckPoint(L, 3);
    const float x = LuaCheckGridValue(L, 4);
    if (g->GetClamped(p->x, p->y) > x)
        return LuaReturnPoint(L, *p);
    // Widened before abs, as the lowest 32-bit value has no positive counterpart. On equal lengths
    // x leads.
    const bool xMajor = std::abs(int64_t{d->x}) >= std::abs(int64_t{d->y});
    int64_t major = xMajor ? p->x : p->y, minor = xMajor ? p->y : p->x;
    const int64_t majorStep = (xMajor ? d->x : d->y) < 0 ? -1 : 1;
    const int64_t minorDelta = xMajor ? d->y : d->x;
    const int64_t minorStep = minorDelta < 0 ? -1 : 1;
    int64_t accumulator = 0;
    // The walk ends at the grid's edge along the major axis; a ray that meets no cell gives nil.
    const int64_t limit = int64_t{g->side} + std::abs(major) + 1;
    for (int64_t step = 0; step < limit && (d->x || d->y); ++step) {
        major += majorStep;
        accumulator += std::abs(minorDelta);
        // Only whole cells move minor; the remainder carries over, so no rounding error builds up.
        minor += minorStep * (accumulator / 1024);
        accumulator %= 1024;
        const int64_t cx = xMajor ? major : minor, cy = xMajor ? minor : major;
        if (cx < 0 || cy < 0 || cx >= g->side || cy >= g->side)
            break;
        if (g->data[IndexOf(*g, static_cast<int32_t>(cx), static_cast<int32_t>(cy))] > x)
            return LuaReturnPoint(L, KSL::Point(static_cast<int32_t>(cx), static_cast<int32_t>(cy)));
    }
    return 0;
}

const luaL_Reg kMethods[] = {
    {"ContiniousMask", ContiniousMask},
    {"ContiniousMask8dir", ContiniousMask8dir},
    {"GetBounds", GetBounds},
    {"GetMidPt", GetMidPt},
    {"CalculateProximity", CalculateProximity},
    {"CalculateProximityPrecise", CalculateProximityPrecise},
    {"DistanceTransform", DistanceTransform},
    {"GetClosestSL", GetClosestSL},
    {"GetGlobalMaximumPt", GetGlobalMaximumPt},
    {"outline", Outline},
    {"floodfill", FloodFill},
};

} // namespace

// The table has no closing null entry, so it must be walked by the span's length.
std::span<const luaL_Reg> GridRegionMethods()
{
    return kMethods;
}

} // namespace KGE
