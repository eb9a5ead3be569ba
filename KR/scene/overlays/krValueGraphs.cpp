#include "KR/scene/overlays/krValueGraphs.h"

#include "KR/dev/device/krRenderTrace.h"

#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace KR {

namespace {

constexpr int32_t kTopY = 150;
constexpr int32_t kGap = 10;

// In creation order, which is the order lookups for the lowest graph and restacking walk.
std::vector<std::unique_ptr<ValueGraph>>& Graphs()
{
    static std::vector<std::unique_ptr<ValueGraph>> graphs;
    return graphs;
}

void FillWithNaN(ValueGraph& graph)
{
    std::fill(graph.values.get(), graph.values.get() + graph.count, NAN);
    graph.writeIndex = 0;
}

bool Overlap(const ValueGraph& a, const ValueGraph& b)
{
    return a.x < int64_t(b.x) + b.count && b.x < int64_t(a.x) + a.count;
}

// The first row below a graph, at the end of the rows for a graph at their end.
int32_t RowBelow(const ValueGraph& graph)
{
    return KSL::ClampToInt32(int64_t(graph.y) + graph.height + kGap);
}

// Moves the graphs up into free room: from the highest to the lowest, each takes the first row
// below every graph above it whose columns it shares. Placing them in order of their rows settles
// in one pass, also where two graphs overlap.
void RestackValueGraphs()
{
    std::vector<ValueGraph*> order;
    for (auto& graph : Graphs())
        order.push_back(graph.get());
    std::stable_sort(order.begin(), order.end(), [](const ValueGraph* a, const ValueGraph* b) { return a->y < b->y; });
    for (size_t i = 0; i < order.size(); ++i) {
        int32_t y = kTopY;
        for (size_t j = 0; j < i; ++j)
            if (Overlap(*order[i], *order[j]))
                y = std::max(y, RowBelow(*order[j]));
        order[i]->y = y;
    }
}

} // namespace

ValueGraph* FindValueGraph(KSL::StrID name)
{
    for (auto& graph : Graphs())
        if (graph->name == name)
            return graph.get();
    return nullptr;
}

ValueGraph* FindLowestValueGraph()
{
    ValueGraph* lowest = nullptr;
    for (auto& graph : Graphs())
        if (!lowest || graph->y > lowest->y)
            lowest = graph.get();
    return lowest;
}

bool CreateValueGraph(KSL::StrID name)
{
    if (FindValueGraph(name))
        return false;
    const ValueGraph* lowest = FindLowestValueGraph();
    auto graph = std::make_unique<ValueGraph>();
    graph->name = name;
    Graphs().push_back(std::move(graph));
    if (lowest)
        SetGraphWindow(name, lowest->x, RowBelow(*lowest), lowest->count, lowest->height);
    else
        SetGraphWindow(name, 50, kTopY, 600, 150);
    return true;
}

void DeleteValueGraph(KSL::StrID name)
{
    auto& graphs = Graphs();
    const auto found =
        std::find_if(graphs.begin(), graphs.end(), [name](const auto& graph) { return graph->name == name; });
    if (found == graphs.end())
        return;
    graphs.erase(found);
    RestackValueGraphs();
}

void DeleteAllValueGraphs()
{
    Graphs().clear();
}

void PushGraphValue(KSL::StrID name, float value)
{
    ValueGraph* graph = FindValueGraph(name);
    if (!graph || graph->count <= 0)
        return;
    graph->values[size_t(graph->writeIndex)] = value;
    graph->writeIndex = (graph->writeIndex + 1) % graph->count;
}

void SetGraphValueRange(KSL::StrID name, float minimum, float maximum)
{
    if (ValueGraph* graph = FindValueGraph(name)) {
        graph->minimum = minimum;
        graph->maximum = maximum;
    }
}

bool SetGraphWindow(KSL::StrID name, int32_t x, int32_t y, int64_t width, int64_t height)
{
    ValueGraph* graph = FindValueGraph(name);
    if (!graph)
        return true;
    if (width > kMostGraphValues)
        return false;
    const int32_t count = KSL::ClampToInt32(std::max<int64_t>(width, 0));
    if (!graph->values || count != graph->count) {
        // The ring and its count change together, or not at all.
        std::unique_ptr<float[]> values(new (std::nothrow) float[size_t(count)]);
        if (!values)
            return false;
        graph->values = std::move(values);
        graph->count = count;
        FillWithNaN(*graph);
    }
    graph->height = KSL::ClampToInt32(std::max<int64_t>(height, 0));
    graph->x = x;
    graph->y = y;
    return true;
}

void SetGraphColor(KSL::StrID name, int which, uint32_t colour)
{
    if (ValueGraph* graph = FindValueGraph(name); graph && which >= 0 && which < 3)
        graph->colours[which] = colour;
}

void ResetValueGraphs()
{
    RenderTrace::Step("ResetValueGraphs");
    for (auto& graph : Graphs())
        FillWithNaN(*graph);
}

} // namespace KR
