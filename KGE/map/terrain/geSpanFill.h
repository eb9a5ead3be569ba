#pragma once

#include <cstdint>
#include <vector>

namespace KGE {

// Fills the side-connected cells of a grid row span by row span, from the span through a start cell
// that is taken whether or not `open` accepts it. `open(x, y)` says whether a cell joins; it must turn
// false for every cell `fill(y, first, last)` has taken, which is how the walk knows where it has been.
// Every side neighbour of a span within the bounds that the walk has not taken is asked about.
// Columns and rows stay within [x0, x1] x [y0, y1]. The seed stack is kept between fills (one per
// thread; fills never nest), so a fill allocates nothing once the stack has grown.
template <class Open, class Fill>
void FillSpans(int32_t sx, int32_t sy, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Open&& open, Fill&& fill)
{
    // A seed remembers the span that pushed it: that span is taken, so its row is scanned only past it.
    struct Seed {
        int32_t x, y, from, takenFirst, takenLast;
    };
    thread_local std::vector<Seed> seeds;
    seeds.clear();
    const auto span = [&](const Seed& seed) {
        const int32_t y = seed.y;
        int32_t first = seed.x, last = seed.x;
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
                if (row == seed.from && column >= seed.takenFirst && column <= seed.takenLast) {
                    column = seed.takenLast;
                    inRun = false;
                    continue;
                }
                const bool joins = open(column, row);
                if (joins && !inRun)
                    seeds.push_back({column, row, y, first, last});
                inRun = joins;
            }
        }
    };
    span({sx, sy, sy, 0, -1});
    while (!seeds.empty()) {
        const Seed seed = seeds.back();
        seeds.pop_back();
        if (open(seed.x, seed.y))
            span(seed);
    }
}

} // namespace KGE
