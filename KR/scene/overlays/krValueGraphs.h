#pragma once
// Named rings of float values that scripts push (the "DSG" table): each with a value range, a
// window on the screen whose width is the number of values kept, and three colours. Reached from
// the "Lua" thread under the game lock only; the graphs are kept, not drawn.
#include "KSL/core/crStrID.h"

#include <cstdint>
#include <memory>

namespace KR {

struct ValueGraph {
    KSL::StrID name;
    std::unique_ptr<float[]> values;
    float minimum = -100.0f, maximum = 100.0f;
    int32_t writeIndex = 0;
    int32_t x = 0, y = 0;
    int32_t count = 0;
    int32_t height = 0;
    uint32_t colours[3] = {0x80282828u, 0xFFFF00FFu, 0x5A505050u};
};

// False when a graph of that name exists. A new graph goes 10 pixels below the lowest one with its
// width and height, or at (50, 150) with 600 values and height 150 when it is the first.
bool CreateValueGraph(KSL::StrID name);
// Removes the graph and moves the others up into the room it leaves.
void DeleteValueGraph(KSL::StrID name);
void DeleteAllValueGraphs();
ValueGraph* FindValueGraph(KSL::StrID name);
// Overwrites the oldest value; a graph without values keeps nothing.
void PushGraphValue(KSL::StrID name, float value);
void SetGraphValueRange(KSL::StrID name, float minimum, float maximum);
// The most values a graph keeps: one a column of the widest screens.
constexpr int64_t kMostGraphValues = 16384;
// The window's width (0 below 0) is the number of values kept: a new count empties the values (NaN),
// the same count keeps them. False, and the graph unchanged, for a width past kMostGraphValues or
// when its values cannot be had; a name without a graph changes nothing.
bool SetGraphWindow(KSL::StrID name, int32_t x, int32_t y, int64_t width, int64_t height);
// `which` 0 to 2: the first, second or third colour.
void SetGraphColor(KSL::StrID name, int which, uint32_t colour);
// Every graph's values become NaN (main-loop start, terrain change, shutdown).
void ResetValueGraphs();
// The graph with the greatest window y, none without graphs.
ValueGraph* FindLowestValueGraph();

} // namespace KR
