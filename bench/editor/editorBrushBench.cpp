// A stroke of each terrain brush as the editor drives it in the game, on the game session's current
// realm: a press, 200 motion steps of 100 units along the diagonal through the map's middle, and
// the release that makes the undoable operation. The terrain is 1025 x 1025 points of rolling
// ground with a lake; the brush radius is 20 cells (4000 units). Each stroke must change the
// terrain, and the editor's undo must then take the change back exactly, which also readies the
// ground for the next stroke. The change brush runs beside a plain loop that raises the same
// points ("PlainRaise") and must leave exactly its heights. Counter "ms/step" (goal: under 2 ms).
// With --check the terrain is 129 x 129 points and the stroke 10 steps.
#include "EDIT/core/edEditorConstants.h"
#include "EDIT/core/edEditorCore.h"
#include "KGE/map/realms/geRealm.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/terrain/geTerrainTypes.h"
#include "KGE/obj/session/objGameSession.h"
#include "KSL/core/crDebug.h"
#include "KSL/fs/fsDispatchFS.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/math/crGeom2D.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/math/crTruncToInt.h"

#include "bench/support/benchCheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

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

void WriteFile(const std::filesystem::path& path, const void* data, size_t size)
{
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(size));
}

// The realm folder of the rolling ground: its heights (the visible ones the same), an empty type
// map, open pass grids and the map's size.
void WriteRealmFolder(const std::filesystem::path& folder)
{
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const int32_t side = Side();
    std::vector<uint16_t> heights(size_t(side) * size_t(side));
    for (int32_t j = 0; j < side; ++j)
        for (int32_t i = 0; i < side; ++i)
            heights[size_t(j) * size_t(side) + size_t(i)] =
                uint16_t(3000 + 1500 * std::sin(i * 0.05) * std::cos(j * 0.07));
    WriteFile(folder / "Rolling.terrain", heights.data(), heights.size() * 2);
    const std::vector<uint8_t> types(size_t(side - 1) * size_t(side - 1), 0);
    WriteFile(folder / "Rolling.type", types.data(), types.size());
    // A bit-grid file of uniform open blocks: 'trgr', width, height, blocks across and down, 64.
    const uint32_t cells = uint32_t(side - 1) * 4;
    std::vector<uint32_t> grid = {0x74726772u, cells, cells, cells / 64, cells / 64, 64};
    grid.resize(grid.size() + size_t(cells / 64) * (cells / 64), 1);
    for (const char* name : {"Rolling.grid.land", "Rolling.grid.watr", "Rolling.grid.gate", "Rolling.grid.road"})
        WriteFile(folder / name, grid.data(), grid.size() * 4);
    WriteFile(folder / "Rolling.visible.terrain", heights.data(), heights.size() * 2);
    std::ofstream(folder / "mapdata.lua")
        << "mapdata = { Width = " << side << ", Height = " << side << ", XORed = 0 }\n";
}

// The benchmark's files live in a folder of their own for each run: the checks of several builds may
// run at once, and the folder the run starts in is left as it was.
const std::filesystem::path& WorkFolder()
{
    static const std::filesystem::path folder = [] {
        std::filesystem::path made =
            std::filesystem::temp_directory_path() / ("bench_editor-" + std::to_string(getpid()));
        std::filesystem::create_directories(made);
        return made;
    }();
    return folder;
}

// The realm the editor works on, current in the game session as in the game: the brushes paint its
// terrain and the undo queue writes back into it. A lake fills the low ground in the middle.
KGE::Terrain& Ground()
{
    static KGE::Terrain* terrain = [] {
        WriteRealmFolder(WorkFolder() / "realm");
        const char* error = nullptr;
        KGE::Realm* realm = KGE::CreateRealm("realm/", error);
        if (!realm) {
            std::fprintf(stderr, "the benchmark's realm could not be made: %s\n", error ? error : "");
            std::exit(1);
        }
        KGE::g_pGameSession = new KGE::GameSession;
        KGE::g_pGameSession->StartRealm(realm);
        realm->SetSuspendPassEdits(false);
        KGE::Terrain* t = realm->GetTerrain();
        const int32_t side = Side();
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
        KSL::CreateNativeFS(native, WorkFolder().c_str());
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
        // The realm's load reports its timings on the debug category; the output stays a table.
        KSL::g_catDebug.enabled = false;
        SetVar("EditorState.Active", 1);
        SetVar("EditorState.BrushSize", 4000);
        SetVar("EditorState.BrushStrength", 100);
        SetVar("EditorState.BrushHeightChange", 300);
        SetVar("EditorState.BrushHorizontalTerrainType", 1);
        SetVar("EditorState.BrushSecHorizontalTerrainType", -1);
        SetVar("EditorState.BrushPattern", 0);
        Ground();
        auto e = std::make_unique<EDIT::Editor>();
        e->Enter();
        return e;
    }();
    return *editor;
}

using Grid = KSL::HierarchicalBitGrid64;

// Whether two grids of one shape hold the same cells, however their blocks are stored: a block
// changed and changed back stays a bit array.
bool SameCells(const Grid& a, const Grid& b)
{
    const auto word = [](uintptr_t entry, uint32_t w) {
        return entry > 1 ? reinterpret_cast<const uint32_t*>(entry)[w] : entry ? ~0u : 0u;
    };
    for (uint32_t i = 0; i < a.BlocksPerRow() * a.BlockRows(); ++i) {
        const uintptr_t x = a.BlockEntry(i), y = b.BlockEntry(i);
        if (x != y)
            for (uint32_t w = 0; w < Grid::kWordsPerBlock; ++w)
                if (word(x, w) != word(y, w))
                    return false;
    }
    return true;
}

// Everything a stroke may change.
struct Saved {
    std::vector<uint16_t> heights, visible, water;
    std::vector<uint8_t> types, visibleTypes;
    Grid impassable, passable;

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
    // The first of the terrain's maps that differs from the saved one; null when none does.
    const char* Difference(KGE::Terrain& t) const
    {
        if (!std::equal(heights.begin(), heights.end(), t.Heights()))
            return "heights";
        if (!std::equal(visible.begin(), visible.end(), t.VisibleHeights()))
            return "visible heights";
        if (!std::equal(water.begin(), water.end(), t.Water()))
            return "water";
        if (!std::equal(types.begin(), types.end(), t.Types()))
            return "types";
        if (!std::equal(visibleTypes.begin(), visibleTypes.end(), t.VisibleTypes()))
            return "visible types";
        if (!SameCells(impassable, *t.GetGrid(KGE::Terrain::kForcedImpassable)))
            return "forced impassable cells";
        if (!SameCells(passable, *t.GetGrid(KGE::Terrain::kForcedPassable)))
            return "forced passable cells";
        return nullptr;
    }
};

// The cursor at each step: along the diagonal through the middle of the map.
Point CursorAt(int step)
{
    const int32_t start = Side() * 100 - 50 * Steps();
    return Point(start + 100 * step, start + 100 * step, Point::NoHeight);
}

void Mouse(EDIT::Editor& editor, int event, int step)
{
    g_host.cursor = CursorAt(step);
    // The vertex push follows the mouse rows: one pixel up per step.
    editor.OnMouse({event, 0, 500 - step, 0});
}

// The plain loop beside the change brush: the same raise along the same cursor points, written
// into its own height map and visible copy (each press starts them from the ground), with nothing
// else the editor does for a stroke (no undo, redraw, passability or decorations). Each point
// within the size of a segment gathers weight as the brush's does (1 within the half size,
// falling to 0 at the size, times the strength) and stands at its height before the stroke plus
// the change times its weight. Like the brush, the press weights its own point and each step the
// segment from the point before the last.
class PlainRaise {
public:
    PlainRaise(const std::vector<uint16_t>& ground, const EDIT::EditorState& settings)
        : m_ground(ground),
          m_inner(settings.HalfSize),
          m_outer(settings.Size),
          m_strength(settings.BrushStrength),
          m_change(settings.BrushHeightChange)
    {}
    void Press()
    {
        heights = visible = m_ground;
        m_weights.assign(m_ground.size(), 0.0f);
        Segment(CursorAt(0), CursorAt(0));
    }
    void Step(int step) { Segment(CursorAt(std::max(step - 2, 0)), CursorAt(step)); }

    std::vector<uint16_t> heights, visible;

private:
    void Segment(const Point& a, const Point& b)
    {
        const int32_t side = Side(), cell = KGE::Terrain::kHeightCell;
        const int32_t x0 = std::max(0, (std::min(a.x, b.x) - m_outer) / cell);
        const int32_t x1 = std::min(side - 1, (std::max(a.x, b.x) + m_outer) / cell);
        const int32_t y0 = std::max(0, (std::min(a.y, b.y) - m_outer) / cell);
        const int32_t y1 = std::min(side - 1, (std::max(a.y, b.y) + m_outer) / cell);
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) {
                const Point p(x * cell, y * cell, Point::NoHeight);
                const int32_t d = int32_t(KSL::ISqrt64(uint64_t(KSL::DistSegmentToPt2D2(a, b, p))));
                if (d > m_outer)
                    continue;
                const float w = d <= m_inner ? 1.0f : 1.0f - float(d - m_inner) / float(m_outer - m_inner);
                const size_t i = size_t(y) * size_t(side) + size_t(x);
                m_weights[i] = std::clamp(m_weights[i] + float(m_strength) * w * 0.001f, 0.0f, 1.0f);
                heights[i] = visible[i] = uint16_t(
                    std::clamp(KSL::SaturateToInt32(float(m_change) * m_weights[i] + float(m_ground[i])), 0, 64999));
            }
    }

    const std::vector<uint16_t>& m_ground;
    std::vector<float> m_weights;
    int32_t m_inner, m_outer, m_strength, m_change;
};

// With a plain loop, the stroke must also leave the heights the loop writes.
void Stroke(benchmark::State& state, int32_t brushType, bool againstPlainLoop)
{
    EDIT::Editor& editor = TheEditor();
    KGE::Terrain& terrain = Ground();
    SetVar("EditorState.BrushType", brushType);
    editor.Reload(false);
    const Saved before(terrain);
    PlainRaise plain(before.heights, editor.State());
    if (againstPlainLoop) {
        plain.Press();
        for (int step = 1; step <= Steps(); ++step)
            plain.Step(step);
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        Mouse(editor, KSL::Terminal::MouseEvent::LButtonDown, 0);
        for (int step = 1; step <= Steps(); ++step)
            Mouse(editor, KSL::Terminal::MouseEvent::Pos, step);
        Mouse(editor, KSL::Terminal::MouseEvent::LButtonUp, Steps());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        state.PauseTiming();
        const bool changed = before.Difference(terrain) != nullptr;
        const bool asPlain =
            !againstPlainLoop || (std::equal(plain.heights.begin(), plain.heights.end(), terrain.Heights()) &&
                                  std::equal(plain.visible.begin(), plain.visible.end(), terrain.VisibleHeights()));
        editor.UndoQueue().Undo();
        const char* left = before.Difference(terrain);
        state.ResumeTiming();
        if (!changed || !asPlain || left) {
            const std::string error = !changed   ? "the stroke changed nothing"
                                      : !asPlain ? "the stroke's heights differ from the plain loop's"
                                                 : std::string("undoing the stroke left its ") + left + " changed";
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.counters["ms/step"] = 1000.0 * seconds / double(state.iterations()) / Steps();
}

void BM_PlainRaise(benchmark::State& state)
{
    EDIT::Editor& editor = TheEditor();
    const Saved ground(Ground());
    PlainRaise plain(ground.heights, editor.State());
    double seconds = 0;
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        plain.Press();
        for (int step = 1; step <= Steps(); ++step)
            plain.Step(step);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        benchmark::DoNotOptimize(plain.heights.data());
    }
    state.counters["ms/step"] = 1000.0 * seconds / double(state.iterations()) / Steps();
}

} // namespace

int main(int argc, char** argv)
{
    g_check = benchcheck::TakeCheckFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Name and brush type id (as TheEditor gives them).
    const std::pair<const char*, int32_t> brushes[] = {
        {"SetHeight", 3},    {"ChangeHeight", 4}, {"SmoothHeight", 5}, {"TerrainType", 1}, {"AddWater", 6},
        {"Passability", 20}, {"MakePath", 18},    {"TerrainRamp", 19}, {"VertexPush", 17},
    };
    for (const auto& [name, type] : brushes)
        benchmark::RegisterBenchmark(name, [type = type](benchmark::State& s) {
            Stroke(s, type, type == 4);
        })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PlainRaise", BM_PlainRaise)->Unit(benchmark::kMillisecond);
    const int result = benchcheck::RunBenchmarks(g_check);
    std::error_code ignored;
    std::filesystem::remove_all(WorkFolder(), ignored);
    return result;
}
