// A stroke of each terrain brush as the editor drives it: a press, 200 motion steps of 100 units
// along the diagonal through the map's middle, and the release that makes the undoable operation. The terrain is 1025 x 1025
// points of rolling ground with a lake; the brush radius is 20 cells (4000 units). With --check the
// terrain is 129 x 129 points and the stroke 10 steps, and each brush must change the terrain and
// its operation must take the change back exactly.
#include "KGE/editor/core/edEditorConstants.h"
#include "KGE/editor/core/edEditorCore.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/terrain/geTerrainTypes.h"
#include "KSL/core/crDebug.h"
#include "KSL/fs/fsDispatchFS.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"

#include "bench/support/benchCheck.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

namespace {

using KSL::Point;

bool g_check = false;

int32_t Side()
{
    return g_check ? 129 : 1025;
}

int Steps()
{
    return g_check ? 10 : 200;
}

// The game frame as the editor sees it: the cursor point of the stroke and a camera high over it,
// looking along it, so that the smoothing targets cover the stroke.
struct Host : EDIT::IEditorHost {
    Point cursor;
    bool GetCursorTerrainPoint(int, int, Point& point) override
    {
        point = cursor;
        return true;
    }
    void ActivateFrameController() override {}
    void DeactivateFrameController() override {}
    bool GetCameraEyeAndAhead(Point& eye, Point& ahead) override
    {
        eye = Point(Side() * 100, Side() * 100, 60000);
        ahead = Point(eye.x + 700, eye.y + 700, Point::NoHeight);
        return true;
    }
};

Host g_host;

KGE::Terrain& Ground()
{
    static std::unique_ptr<KGE::Terrain> terrain = [] {
        auto t = std::make_unique<KGE::Terrain>();
        const int32_t side = Side();
        t->SetSize(side, side);
        for (int32_t j = 0; j < side; ++j)
            for (int32_t i = 0; i < side; ++i)
                t->Heights()[size_t(j) * size_t(side) + size_t(i)] =
                    t->VisibleHeights()[size_t(j) * size_t(side) + size_t(i)] =
                        uint16_t(3000 + 1500 * std::sin(i * 0.05) * std::cos(j * 0.07));
        std::fill(t->Water(), t->Water() + t->WaterCount(), uint16_t(0));
        std::fill(t->Types(), t->Types() + t->TypeCount(), uint8_t(0));
        std::fill(t->VisibleTypes(), t->VisibleTypes() + t->TypeCount(), uint8_t(0));
        KSL::Box flooded;
        t->FloodFillWater(Point(side * 100, side * 100, 0), flooded, int32_t(t->HeightCount()), 2500);
        return t;
    }();
    return *terrain;
}

void SetVar(const char* name, int32_t value)
{
    static_cast<KGE::LuaInt*>(KGE::LuaVar::Find(name))->SetValue(value);
}

// The editor, active, with the brush type ids the scripts would give (1 up, in creation order).
EDIT::Editor& TheEditor()
{
    static std::unique_ptr<EDIT::Editor> editor = [] {
        KSL::RCPtr<KSL::IFileSystem> native;
        KSL::CreateNativeFS(native);
        KSL::RCPtr<KSL::IDispatchFS> root;
        KSL::CreateDispatchFS(root);
        root->Mount(native, "");
        KSL::FS::SetRoot(root);
        EDIT::SetEditorHost(&g_host);
        KGE::TerrainTypeTable& types = KGE::g_TerrainTypes;
        types.types.resize(3);
        types.order = {0, 1, 2};
        types.changed.assign(3, 0);
        types.transitions.assign(9, -1);
        types.transitions[1 + 3 * 0] = 2;
        KGE::LuaInt* ids[] = {&EDIT::g_ebtTerrainType,         &EDIT::g_ebtRoadType,
                              &EDIT::g_ebtTerrainSetHeight,    &EDIT::g_ebtTerrainChangeHeight,
                              &EDIT::g_ebtTerrainSmoothHeight, &EDIT::g_ebtAddWater,
                              &EDIT::g_ebtRemoveWater,         &EDIT::g_ebtObjects,
                              &EDIT::g_ebtDeleteObjects,       &EDIT::g_ebtPlaceObjects,
                              &EDIT::g_ebtPlaceSingleObject,   &EDIT::g_ebtGizmoMove,
                              &EDIT::g_ebtGizmoScale,          &EDIT::g_ebtGizmoRotate,
                              &EDIT::g_ebtSelectPrefab,        &EDIT::g_ebtEnrichTerrain,
                              &EDIT::g_ebtVertexPushHeight,    &EDIT::g_ebtTerrainMakePath,
                              &EDIT::g_ebtTerrainRamp,         &EDIT::g_ebtPassability};
        for (size_t i = 0; i < std::size(ids); ++i)
            ids[i]->SetValue(int32_t(i + 1));
        // Each iteration's stroke goes on the bounded undo queue; its drops are expected here.
        KSL::g_catDebug.enabled = false;
        SetVar("EditorState.Active", 1);
        SetVar("EditorState.BrushSize", 4000);
        SetVar("EditorState.BrushStrength", 100);
        SetVar("EditorState.BrushHeightChange", 300);
        SetVar("EditorState.BrushHorizontalTerrainType", 1);
        SetVar("EditorState.BrushSecHorizontalTerrainType", -1);
        SetVar("EditorState.BrushPattern", 0);
        auto e = std::make_unique<EDIT::Editor>();
        e->Enter();
        return e;
    }();
    return *editor;
}

// Everything a stroke may change, to put the ground back between strokes.
struct Saved {
    std::vector<uint16_t> heights, visible, water;
    std::vector<uint8_t> types, visibleTypes;
    KSL::HierarchicalBitGrid64 impassable, passable;

    explicit Saved(KGE::Terrain& t)
        : heights(t.Heights(), t.Heights() + t.HeightCount()),
          visible(t.VisibleHeights(), t.VisibleHeights() + t.HeightCount()),
          water(t.Water(), t.Water() + t.WaterCount()),
          types(t.Types(), t.Types() + t.TypeCount()),
          visibleTypes(t.VisibleTypes(), t.VisibleTypes() + t.TypeCount())
    {
        impassable.Assign(*t.GetGrid(KGE::Terrain::kForcedImpassable));
        passable.Assign(*t.GetGrid(KGE::Terrain::kForcedPassable));
    }
    bool Matches(KGE::Terrain& t) const
    {
        return std::equal(heights.begin(), heights.end(), t.Heights()) &&
               std::equal(visible.begin(), visible.end(), t.VisibleHeights()) &&
               std::equal(water.begin(), water.end(), t.Water()) && std::equal(types.begin(), types.end(), t.Types()) &&
               impassable.Hash() == t.GetGrid(KGE::Terrain::kForcedImpassable)->Hash() &&
               passable.Hash() == t.GetGrid(KGE::Terrain::kForcedPassable)->Hash();
    }
    void Restore(KGE::Terrain& t) const
    {
        std::copy(heights.begin(), heights.end(), t.Heights());
        std::copy(visible.begin(), visible.end(), t.VisibleHeights());
        std::copy(water.begin(), water.end(), t.Water());
        std::copy(types.begin(), types.end(), t.Types());
        std::copy(visibleTypes.begin(), visibleTypes.end(), t.VisibleTypes());
        t.GetGrid(KGE::Terrain::kForcedImpassable)->Assign(impassable);
        t.GetGrid(KGE::Terrain::kForcedPassable)->Assign(passable);
    }
};

void Mouse(EDIT::Editor& editor, int event, int step)
{
    // Along the diagonal through the middle of the map.
    const int32_t start = Side() * 100 - 50 * Steps();
    g_host.cursor = Point(start + 100 * step, start + 100 * step, Point::NoHeight);
    // The vertex push follows the mouse rows: one pixel up per step.
    editor.OnMouse({event, 0, 500 - step, 0});
}

void Stroke(benchmark::State& state, int32_t brushType, int slot)
{
    KGE::Terrain& terrain = Ground();
    EDIT::Editor& editor = TheEditor();
    SetVar("EditorState.BrushType", brushType);
    editor.Reload(false);
    editor.GetBrush(slot)->Begin(&terrain);
    const Saved before(terrain);
    double seconds = 0;
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        Mouse(editor, KSL::Terminal::MouseEvent::LButtonDown, 0);
        for (int step = 1; step <= Steps(); ++step)
            Mouse(editor, KSL::Terminal::MouseEvent::Pos, step);
        Mouse(editor, KSL::Terminal::MouseEvent::LButtonUp, Steps());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        state.PauseTiming();
        const bool changed = !before.Matches(terrain);
        before.Restore(terrain);
        state.ResumeTiming();
        if (!changed) {
            state.SkipWithError("the stroke changed nothing");
            break;
        }
    }
    state.counters["ms/step"] = 1000.0 * seconds / double(state.iterations()) / Steps();
}

} // namespace

int main(int argc, char** argv)
{
    g_check = benchcheck::TakeCheckFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Name, brush type id (as TheEditor gives them) and brush slot.
    const std::tuple<const char*, int32_t, int> brushes[] = {
        {"SetHeight", 3, EDIT::kSlotSetHeight},       {"ChangeHeight", 4, EDIT::kSlotChangeHeight},
        {"SmoothHeight", 5, EDIT::kSlotSmoothHeight}, {"TerrainType", 1, EDIT::kSlotTerrainType},
        {"AddWater", 6, EDIT::kSlotAddWater},         {"Passability", 20, EDIT::kSlotPassability},
        {"MakePath", 18, EDIT::kSlotMakePath},        {"TerrainRamp", 19, EDIT::kSlotTerrainRamp},
        {"VertexPush", 17, EDIT::kSlotVertexPush},
    };
    for (const auto& [name, type, slot] : brushes)
        benchmark::RegisterBenchmark(name, [type = type, slot = slot](benchmark::State& s) {
            Stroke(s, type, slot);
        })->Unit(benchmark::kMillisecond);
    return benchcheck::RunBenchmarks(g_check);
}
