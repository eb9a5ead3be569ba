#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace KGE {

// Fills the side-connected cells of a grid row span by row span, from the span through a start cell
// that is taken whether or not `open` accepts it. `open(x, y)` says whether a cell joins; it must turn
// false for every cell `fill(y, first, last)` has taken, which is how the walk knows where it has been.
// Every side neighbour of a span within the bounds is asked about at least once.
// Columns and rows stay within [x0, x1] x [y0, y1]. The seed stack is kept between fills (one per
// thread; fills never nest), so a fill allocates nothing once the stack has grown.
template <class Open, class Fill>
void FillSpans(int32_t sx, int32_t sy, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Open&& open, Fill&& fill)
{
    thread_local std::vector<std::pair<int32_t, int32_t>> seeds;
    seeds.clear();
    const auto span = [&](int32_t x, int32_t y) {
        int32_t first = x, last = x;
        while (first > x0 && open(first - 1, y))
            --first;
        while (last < x1 && open(last + 1, y))
            ++last;
        fill(y, first, last);
        for (const int32_t row : {y - 1, y + 1}) {
            if (row < y0 || row > y1)
                continue;
            bool inRun = false;
            for (int32_t column = first; column <= last; ++column) {
                const bool joins = open(column, row);
                if (joins && !inRun)
                    seeds.emplace_back(column, row);
                inRun = joins;
            }
        }
    };
    span(sx, sy);
    while (!seeds.empty()) {
        const auto [x, y] = seeds.back();
        seeds.pop_back();
        if (open(x, y))
            span(x, y);
    }
}

} // namespace KGE
