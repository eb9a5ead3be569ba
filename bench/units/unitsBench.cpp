// What walking units cost as their number grows: 100, 1,000 and 5,000 walkers of the sample's walker
// class in the running sample, on a realm of 51,200 units a side (tools/realmgen's, saved under the
// game's AppData so that the sample plays it in place of its own), beside the floor.
//
// Units/engine/N: each iteration starts the assembled game headless with the probe (unitsProbe.lua),
// which places N walkers in the field east of the vale, sends each on its rounds across thousands of
// units and moves them by the sample's own script path (pf.GetNextPoint, SetPos, pf.FindPath on
// arrival) at the game's fastest speed, so that each walker takes a step every frame, with a tower
// placed on the field every fifth frame and an old one taken away, so that the paths across either
// search again. The camera looks over the field. While the game runs this launcher samples the CPU
// time of its script thread ("Lua": the path searches and re-searches, motion, map slots and the
// scripts) and of its frame builder ("Build frames": objects visited, render objects, the queue),
// and takes them over a window of 150 frames after 60 of warm-up (600 for 100 walkers); the median of
// three runs without walkers, taken alike, is subtracted, so that what remains is what the walkers
// cost. Reported, each the median of the iterations:
//   step_us_per_unit   script thread CPU per frame (one step of every walker) per walker
//   frame_us_per_unit  frame builder CPU per built frame per walker
//   bytes_per_unit     the game's peak resident memory above the run without walkers, per walker
//   searches_per_step  the grid pathfinder's searches a walker step over the window; counted by a
//                      uprobe on the game's copy (see unitsSearchCounter.h), sampled with the
//                      threads' CPU time, in one more run, which is not timed: the probe traps into
//                      the kernel at every search. Shown only where the benchmark may trace
// The iteration's time is the step's CPU per unit (manual time).
//
// Units/script/N: the step's script side alone, taken like Units/engine: the same loop over as many
// tables reached through two __index levels, each engine call replaced by the cheapest C function
// there is and the point each step hands back made by the point constructor. Only its step counts.
//
// Units/floor/N: the same walkers, rounds and towers written as a plain loop over plain arrays in
// this process: positions, routes and the slots of a grid of 800-unit squares in arrays, each
// search the engine's grid pathfinder (AStarPathfinder::FindPath with the sample's costs) over the
// same realm's passability, rebuilt here as the realm rebuilds it; a tower clears its cells and marks
// the started routes that cross it for a search, as the realm invalidates paths. The walkers claim
// their routes' ends as the sample's walker class does: claims are points in a grid of squares, a
// route ending at another's claim is cut back to a free spot and searched again from there, as the
// game's destination lock does. Its time is the CPU time of one step of every walker, per walker
// (this thread's CPU time, as manual time), over the same frames as the game's window at every N,
// after the same warm-up; searches_per_step counts its searches a step over those frames.
//
// With --check: 100 walkers, 20 frames of warm-up and 20 in the window; every walker must be valid,
// the tower placed on a walker's way must turn its route, and the floor's walkers must find routes.
#include "bench/support/benchCheck.h"
#include "bench/support/benchGame.h"
#include "bench/units/unitsSearchCounter.h"

#include "KGE/lua/luaVars.h"
#include "KGE/map/passability/geTerrainPassability.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/terrain/geTerrainFiles.h"
#include "KGE/pf/core/pfRoutePath.h"
#include "KGE/pf/grid/pfAStarPathfinder.h"
#include "KGE/pf/grid/pfPathfindSettings.h"
#include "KSL/fs/fsDispatchFS.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/settings/crConfigVar.h"
#include "platform/sys/sysClock.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using KSL::Point;

bool s_check = false;
benchgame::ScratchGame s_game("bench_units", PROGRAM_PATH, PROBE_PATH, USER_DATA_PATH);

int Warmup()
{
    return s_check ? 20 : 60;
}

// The frames taken: at least 60,000 walker steps, so that a few walkers' cost stands well above
// the differences between two runs of the game without them.
int Window(long count)
{
    return s_check ? 20 : int(std::max(150L, 60000 / std::max(count, 100L)));
}

// The probe's positions (unitsProbe.lua): keep them in step.
constexpr int32_t kFieldX = 13000, kFieldY = 600, kAcross = 181, kDown = 120, kSpacing = 200;

Point Start(int32_t i)
{
    return Point(kFieldX + i * 97 % kAcross * kSpacing + 50, kFieldY + i * 89 % kDown * kSpacing + 50);
}

Point Target(int32_t i)
{
    const int32_t dx = 2000 + i * 31 % 40 * 100;
    const int32_t dy = i * 17 % 30 * 100 - 1500;
    const int32_t x = (i * 97 % kAcross * kSpacing + dx) % (kAcross * kSpacing);
    const int32_t y = (i * 89 % kDown * kSpacing + dy + kDown * kSpacing) % (kDown * kSpacing);
    return Point(kFieldX + x + 50, kFieldY + y + 50);
}

Point Obstacle(int32_t k)
{
    return Point(kFieldX + k * 53 % 180 * 200 + 100, kFieldY + k * 37 % 119 * 200 + 100);
}

// ---- The engine's side: the running sample.

struct Figures {
    std::string fault;
    double stepSeconds = 0;  // the script thread's CPU over the window
    double frameSeconds = 0; // the frame builder's
    long frames = 0, builtFrames = 0, steps = 0;
    long maxRssKb = 0;
    double searches = -1; // over the window, when they could be counted
};

// With `countSearches`, the engine's searches are counted outside the game, by a probe the kernel
// places for this run alone.
Figures RunGame(long count, const std::string& side = "engine", bool countSearches = false)
{
    Figures figures;
    const std::unique_ptr<units::SearchCounter> counter =
        countSearches ? std::make_unique<units::SearchCounter>(s_game.Program()) : nullptr;
    std::map<std::string, benchgame::Counter> counts;
    if (counter)
        counts["searches"] = [&counter] { return counter->Hits(); };
    const benchgame::GameRun run = s_game.Run({{"UNITS_COUNT", std::to_string(count)},
                                               {"UNITS_WARMUP", std::to_string(Warmup())},
                                               {"UNITS_WINDOW", std::to_string(Window(count))},
                                               {"UNITS_CHECK", s_check ? "1" : ""},
                                               {"UNITS_SIDE", side}},
                                              600, {"Lua", "Build frames"}, counts);
    if (!run.ended) {
        figures.fault = "the game did not run the probe to its end";
        return figures;
    }
    static const std::regex mark(R"(probe: window (start|end) (-?\d+) frames (\d+) steps (\d+))");
    static const std::regex valid(R"(probe: valid walkers (\d+) of (\d+))");
    static const std::regex turned(R"(probe: route turned (\w+))");
    std::map<std::string, std::smatch> marks;
    for (auto it = std::sregex_iterator(run.log.begin(), run.log.end(), mark); it != std::sregex_iterator(); ++it)
        marks[(*it)[1]] = *it;
    std::smatch match;
    if (marks.size() != 2 || !std::regex_search(run.log, match, valid)) {
        figures.fault = "the probe's window was not logged";
        return figures;
    }
    if (std::stol(match[1]) != count) {
        figures.fault = "not every walker is valid";
        return figures;
    }
    if (s_check && count > 0 && side == "engine" &&
        (!std::regex_search(run.log, match, turned) || match[1] != "true")) {
        figures.fault = "the tower on a walker's way did not turn its route";
        return figures;
    }
    const uint64_t from =
        run.spawnedNs + uint64_t(benchgame::ProbeSecondsSince(std::stoll(marks["start"][2]), run.spawnedNs) * 1e9);
    const uint64_t to =
        run.spawnedNs + uint64_t(benchgame::ProbeSecondsSince(std::stoll(marks["end"][2]), run.spawnedNs) * 1e9);
    figures.stepSeconds = run.ThreadCpuSeconds("Lua", from, to);
    figures.frameSeconds = run.ThreadCpuSeconds("Build frames", from, to);
    if (figures.stepSeconds < 0 || figures.frameSeconds < 0) {
        figures.fault = "the threads' CPU time was not sampled over the window";
        return figures;
    }
    figures.frames = Window(count);
    figures.builtFrames = std::stol(marks["end"][3]) - std::stol(marks["start"][3]);
    figures.steps = std::stol(marks["end"][4]) - std::stol(marks["start"][4]);
    figures.maxRssKb = run.maxRssKb;
    if (counter)
        figures.searches = run.CountBetween("searches", from, to);
    return figures;
}

// What a run costs a frame: the script thread's and the frame builder's CPU, and its peak memory.
struct PerFrame {
    double step = 0, frame = 0, rssBytes = 0;
};

PerFrame PerFrameOf(const Figures& figures)
{
    return {figures.stepSeconds / double(figures.frames), figures.frameSeconds / double(figures.builtFrames),
            double(figures.maxRssKb) * 1024};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The runs without walkers, whose costs every run has: three, over the longest window, of which
// each figure's median is taken.
const PerFrame& Baseline(std::string& fault)
{
    static std::string s_fault;
    static const PerFrame baseline = [] {
        std::vector<double> step, frame, rss;
        for (int run = 0; run < (s_check ? 1 : 3) && s_fault.empty(); ++run) {
            const Figures figures = RunGame(0);
            s_fault = figures.fault.empty() && figures.builtFrames <= 0 ? "no frame was built" : figures.fault;
            const PerFrame perFrame = PerFrameOf(figures);
            step.push_back(perFrame.step);
            frame.push_back(perFrame.frame);
            rss.push_back(perFrame.rssBytes);
        }
        return s_fault.empty() ? PerFrame{Median(step), Median(frame), Median(rss)} : PerFrame{};
    }();
    fault = s_fault;
    return baseline;
}

void Game(benchmark::State& state, const std::string& side)
{
    const long count = long(state.range(0));
    std::string fault;
    const PerFrame& base = Baseline(fault);
    if (!fault.empty())
        return state.SkipWithError(("without walkers: " + fault).c_str());
    std::vector<double> step, frame, bytes, stepped;
    for (auto _ : state) {
        const Figures figures = RunGame(count, side);
        if (!figures.fault.empty())
            return state.SkipWithError(figures.fault.c_str());
        if (figures.builtFrames <= 0)
            return state.SkipWithError("no frame was built in the window");
        const PerFrame run = PerFrameOf(figures);
        step.push_back((run.step - base.step) / double(count));
        frame.push_back((run.frame - base.frame) / double(count));
        bytes.push_back((run.rssBytes - base.rssBytes) / double(count));
        stepped.push_back(double(figures.steps) / double(figures.frames) / double(count));
        state.SetIterationTime(std::max(step.back(), 1e-9));
    }
    // The script side's walkers search nothing. Not with --check, which the test suite runs.
    if (side == "engine" && !s_check)
        if (const Figures counted = RunGame(count, side, true); counted.searches >= 0 && counted.steps > 0)
            state.counters["searches_per_step"] = counted.searches / double(counted.steps);
    // Medians: one run in three that the busy machine slowed moves them least.
    state.counters["step_us_per_unit"] = Median(step) * 1e6;
    state.counters["frame_us_per_unit"] = Median(frame) * 1e6;
    state.counters["bytes_per_unit"] = Median(bytes);
    // The share of walkers that stepped in a frame: 1 when the game's speed let every one step.
    state.counters["steps_per_frame_per_unit"] = Median(stepped);
}

// ---- The floor: plain arrays in this process, the engine's pathfinder.

constexpr int32_t kStepLength = 300, kStepTime = 800, kRadius = 60;
constexpr int32_t kSlot = 800;
constexpr int32_t kTowerHalf = 200;

struct FloorRealm {
    KGE::Terrain terrain;
    KGE::PathfindSettings settings;
    std::unique_ptr<KGE::AStarPathfinder> astar;
    std::string fault;

    FloorRealm()
    {
        KSL::RCPtr<KSL::IFileSystem> native;
        KSL::RCPtr<KSL::IDispatchFS> root;
        KSL::CreateNativeFS(native);
        KSL::CreateDispatchFS(root);
        root->Mount(native, "");
        KSL::FS::SetRoot(root);
        const std::string here = std::filesystem::current_path();
        std::filesystem::current_path(std::filesystem::path(REALM_PATH).parent_path());
        KGE::RealmFiles files;
        files.heights = "Greenvale/Greenvale.terrain";
        files.visibleHeights = "Greenvale/Greenvale.visible.terrain";
        files.water = "Greenvale/Greenvale.water";
        files.types = "Greenvale/Greenvale.type";
        files.land = "Greenvale/Greenvale.grid.land";
        files.waterPassable = "Greenvale/Greenvale.grid.watr";
        files.gate = "Greenvale/Greenvale.grid.gate";
        files.road = "Greenvale/Greenvale.grid.road";
        if (const char* error = KGE::LoadRealmGrids(files, terrain))
            fault = error;
        std::filesystem::current_path(here);
        // The sample's slope limit (pathfind.lua) and its costs.
        static_cast<KGE::LuaInt*>(KGE::LuaVar::Find("const.MaxPassableTerrainSlope"))->SetValue(30);
        KGE::ForgetPassabilityLimits();
        KGE::RecomputeUnwadeableWater(terrain);
        KGE::RebuildPassability(terrain, Whole());
        KGE::GuardMapBorder(terrain);
        settings.hor = 10;
        settings.diag = 14;
        settings.pqInitSize = 4096;
        KGE::PathfindClass& c = settings.classes[0];
        c.depth = 20000;
        c.road0 = 1;
        c.road1 = 1;
        c.terrain = 2;
        c.passFlags = KGE::PassFlagsFor(false, true);
        astar.reset(KGE::AStarPathfinder::Create(nullptr, &terrain, &settings));
    }

    KSL::Box Whole() const { return KSL::Box(Point(0, 0), Point(terrain.Width(), terrain.Height())); }
};

FloorRealm& Realm()
{
    static FloorRealm realm;
    return realm;
}

// Numbers in the squares of a grid, each square's list in no order: one leaving takes the last
// entry into its place.
struct SquareLists {
    int32_t size = 1, across = 0, down = 0;
    std::vector<std::vector<int32_t>> squares;
    std::vector<int32_t> square, index; // of each number: its square (-1 for none) and its place there

    SquareLists(int32_t squareSize, const KGE::Terrain& terrain, int32_t count)
        : size(squareSize),
          across(terrain.Width() / squareSize + 1),
          down(terrain.Height() / squareSize + 1),
          squares(size_t(across) * size_t(down)),
          square(size_t(count), -1),
          index(size_t(count))
    {}

    int32_t SquareOf(const Point& p) const { return p.y / size * across + p.x / size; }

    void Add(int32_t u, int32_t to)
    {
        square[u] = to;
        index[u] = int32_t(squares[size_t(to)].size());
        squares[size_t(to)].push_back(u);
    }

    void Remove(int32_t u)
    {
        std::vector<int32_t>& from = squares[size_t(square[u])];
        const int32_t last = from.back();
        from[size_t(index[u])] = last;
        index[size_t(last)] = index[u];
        from.pop_back();
        square[u] = -1;
    }
};

// The ends the walkers claim, as the walker's class claims them: a walker's claim is a point and
// its radius, and another's end within reach of it (both radii) is taken.
struct Claims {
    static constexpr int32_t kReach = 2 * kRadius;
    SquareLists lists;
    std::vector<Point> at;

    Claims(const KGE::Terrain& terrain, int32_t count) : lists(256, terrain, count), at(size_t(count)) {}

    bool Free(const Point& p) const
    {
        const int32_t x0 = std::max(p.x - kReach, 0) / lists.size,
                      x1 = std::min((p.x + kReach) / lists.size, lists.across - 1);
        const int32_t y0 = std::max(p.y - kReach, 0) / lists.size,
                      y1 = std::min((p.y + kReach) / lists.size, lists.down - 1);
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                for (const int32_t v : lists.squares[size_t(y * lists.across + x)])
                    if (Point::Dist2D(at[size_t(v)], p) <= kReach)
                        return false;
        return true;
    }

    void Claim(int32_t u, const Point& p)
    {
        Release(u);
        at[size_t(u)] = p;
        lists.Add(u, lists.SquareOf(p));
    }

    void Release(int32_t u)
    {
        if (lists.square[u] >= 0)
            lists.Remove(u);
    }
};

// Every walker's state in arrays of their own, kept as the game's path keeps it: the route's points
// still ahead (its end first, the next last), the point stepped towards, whether the route has
// started, ends short of the goal, or was crossed by a tower; a walker without a route is sent on.
struct Walkers {
    static constexpr int32_t kLockStep = 50;
    std::vector<Point> pos, goal, target;
    std::vector<uint8_t> leg, stale, started, partial, routed;
    std::vector<std::vector<Point>> route;
    SquareLists slots;
    Claims claims;
    uint32_t passFlags = 0;
    std::vector<KSL::Box> towers;
    int32_t placed = 0;
    long searches = 0, failed = 0, steps = 0;

    void Search(KGE::AStarPathfinder& astar, int32_t u, const Point& from)
    {
        ++searches;
        std::unique_ptr<KGE::IPath> path(
            astar.FindPath(from, &goal[u], &goal[u] + 1, kStepLength, kStepTime, kRadius, 0, 0, 0));
        route[u].clear();
        stale[u] = 0;
        started[u] = 0;
        routed[u] = path != nullptr;
        if (!path) {
            ++failed;
            return;
        }
        partial[u] = path->IsPartial();
        for (int32_t i = path->GetPointCount() - 1; i >= 0; --i)
            route[u].push_back(path->GetPoint(i));
    }

    void Send(KGE::AStarPathfinder& astar, int32_t u)
    {
        leg[u] ^= 1;
        goal[u] = leg[u] ? Target(u) : Start(u);
        claims.Release(u);
        Search(astar, u, pos[u]);
    }

    // The route's end claimed, or, when another walker holds it, the route cut back along itself
    // in 50-unit steps to the first passable spot no one holds: such a route ends short and
    // searches again there; with no such spot it shrinks to its start and the walker is sent on.
    void Lock(const KGE::Terrain& terrain, int32_t u)
    {
        std::vector<Point>& r = route[u];
        if (r.empty())
            return;
        Point candidate = r[0];
        if (r.size() < 2 || claims.Free(candidate))
            return claims.Claim(u, candidate);
        bool found = false;
        for (size_t i = 0; i + 1 < r.size() && !found; ++i) {
            Point step = r[i + 1] - r[i];
            step.z = Point::NoHeight;
            step.SetLen(kLockStep);
            const int32_t count = std::max(Point::Dist2D(r[i], r[i + 1]) / kLockStep, 1);
            candidate = r[i];
            for (int32_t j = 0; j < count; ++j) {
                if (terrain.IsPassable(candidate, passFlags) && claims.Free(candidate)) {
                    r[i] = candidate;
                    r.erase(r.begin(), r.begin() + std::ptrdiff_t(i));
                    found = true;
                    break;
                }
                candidate.x += step.x;
                candidate.y += step.y;
            }
        }
        if (!found) {
            r.erase(r.begin(), r.end() - 1);
            candidate = r[0];
        }
        partial[u] = found;
        claims.Claim(u, candidate);
    }

    void Begin(int32_t u)
    {
        started[u] = 1;
        if (route[u].empty())
            return;
        pos[u] = target[u] = route[u].back();
        route[u].pop_back();
        if (!route[u].empty()) {
            target[u] = route[u].back();
            route[u].pop_back();
        }
    }

    bool AtShortEnd(int32_t u) const { return partial[u] && route[u].empty() && pos[u] == target[u]; }

    // The segments the game's path tests against a changed area: where the walker is to the point
    // it steps towards, that point to the route's end, then the rest of the route from its end.
    bool Crosses(int32_t u, const KSL::Box& box) const
    {
        const std::vector<Point>& r = route[u];
        if (KGE::SegmentIntersectsBox(pos[u], target[u], box) ||
            (!r.empty() && KGE::SegmentIntersectsBox(target[u], r[0], box)))
            return true;
        for (size_t i = 0; i + 1 < r.size(); ++i)
            if (KGE::SegmentIntersectsBox(r[i], r[i + 1], box))
                return true;
        return false;
    }

    // A tower's square made impassable, or given back to the ground; the started routes across it
    // search again.
    void ChangePassability(FloorRealm& realm, const KSL::Box& box, bool blocked)
    {
        if (blocked) {
            auto* land = realm.terrain.GetGrid(KGE::Terrain::kLandPassable);
            for (int32_t y = box.min.y / KGE::kPathCellSize; y <= box.max.y / KGE::kPathCellSize; ++y)
                for (int32_t x = box.min.x / KGE::kPathCellSize; x <= box.max.x / KGE::kPathCellSize; ++x)
                    land->SetBit(uint32_t(y), uint32_t(x), false);
        } else {
            KGE::RebuildPassability(realm.terrain, box);
        }
        for (int32_t u = 0; u < int32_t(pos.size()); ++u)
            if (routed[u] && started[u] && !stale[u] && Crosses(u, box))
                stale[u] = 1;
    }

    void PlaceTower(FloorRealm& realm)
    {
        ++placed;
        const Point at = Obstacle(placed);
        towers.push_back(
            KSL::Box(Point(at.x - kTowerHalf, at.y - kTowerHalf), Point(at.x + kTowerHalf, at.y + kTowerHalf)));
        ChangePassability(realm, towers.back(), true);
        if (towers.size() > 10) {
            const KSL::Box gone = towers.front();
            towers.erase(towers.begin());
            ChangePassability(realm, gone, false);
        }
    }

    Walkers(FloorRealm& realm, int32_t count)
        : pos(size_t(count)),
          goal(size_t(count)),
          target(size_t(count)),
          leg(size_t(count)),
          stale(size_t(count)),
          started(size_t(count)),
          partial(size_t(count)),
          routed(size_t(count)),
          route(size_t(count)),
          slots(kSlot, realm.terrain, count),
          claims(realm.terrain, count),
          passFlags(realm.settings.classes[0].passFlags)
    {
        for (int32_t u = 0; u < count; ++u) {
            pos[u] = Start(u);
            slots.Add(u, slots.SquareOf(pos[u]));
            Send(*realm.astar, u);
        }
    }

    // One step of a walker, in the order the game's path takes it.
    void Step(FloorRealm& realm, int32_t u)
    {
        KGE::AStarPathfinder& astar = *realm.astar;
        ++steps;
        // A route crossed by a tower, or reached where it was cut short, is searched again from
        // where the walker stands, its claim given up until the new route's end is claimed.
        if (routed[u] && (stale[u] || AtShortEnd(u))) {
            const Point from = started[u] || route[u].empty() ? Point(pos[u].x, pos[u].y) : route[u].back();
            claims.Release(u);
            Search(astar, u, from);
        }
        if (!routed[u])
            return Send(astar, u);
        if (!started[u]) {
            Lock(realm.terrain, u);
            Begin(u);
            // A route cut back to a spot the walker already stands on searches again at once, without
            // a claim of its own.
            if (AtShortEnd(u)) {
                Search(astar, u, pos[u]);
                if (!routed[u])
                    return Send(astar, u);
                Begin(u);
            }
        }
        if (!partial[u] && route[u].empty() && pos[u] == target[u])
            return Send(astar, u);
        if (pos[u] == target[u] && !route[u].empty()) {
            target[u] = route[u].back();
            route[u].pop_back();
        }
        KGE::StepTowards(pos[u], target[u], kStepLength);
        const int32_t to = slots.SquareOf(pos[u]);
        if (to != slots.square[u]) {
            slots.Remove(u);
            slots.Add(u, to);
        }
    }

    // One frame: a tower every fifth, then a step of every walker.
    void Frame(FloorRealm& realm, int32_t frame)
    {
        if (frame % 5 == 0)
            PlaceTower(realm);
        for (int32_t u = 0; u < int32_t(pos.size()); ++u)
            Step(realm, u);
    }
};

void Floor(benchmark::State& state)
{
    FloorRealm& realm = Realm();
    if (!realm.fault.empty())
        return state.SkipWithError(("the realm: " + realm.fault).c_str());
    const int32_t count = int32_t(state.range(0));
    Walkers walkers(realm, count);
    // The frames the game places its walkers in (10) and warms up over; the iterations are the
    // frames of its window.
    int32_t frame = 10;
    for (; frame < 10 + Warmup(); ++frame)
        walkers.Frame(realm, frame + 1);
    const long searchesBefore = walkers.searches, stepsBefore = walkers.steps;
    double cpu = 0;
    for (auto _ : state) {
        const uint64_t before = plat::ThreadCpuNanoseconds();
        walkers.Frame(realm, ++frame);
        const double seconds = double(plat::ThreadCpuNanoseconds() - before) / 1e9;
        state.SetIterationTime(seconds / count);
        cpu += seconds;
    }
    if (walkers.failed == walkers.searches)
        return state.SkipWithError("no walker found a route");
    state.counters["searches_per_step"] =
        double(walkers.searches - searchesBefore) / double(std::max(walkers.steps - stepsBefore, 1L));
    state.counters["step_us_per_unit"] = cpu * 1e6 / double(state.iterations()) / count;
}

} // namespace

int main(int argc, char** argv)
{
    s_check = benchcheck::TakeCheckFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchgame::PinToTwoCores();
    const std::vector<long> counts = s_check ? std::vector<long>{100} : std::vector<long>{100, 1000, 5000};
    std::vector<benchmark::internal::Benchmark*> games;
    for (const std::string side : {"engine", "script"}) {
        games.push_back(benchmark::RegisterBenchmark(("Units/" + side).c_str(),
                                                     [side](benchmark::State& state) { Game(state, side); }));
        games.back()->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(s_check ? 1 : 3);
    }
    for (const long count : counts)
        for (auto* game : games)
            game->Arg(count);
    // A frame an iteration, as many as the game's window has at each N.
    for (const long count : counts)
        benchmark::RegisterBenchmark("Units/floor", Floor)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(Window(count))
            ->Arg(count);
    return benchcheck::RunBenchmarks(s_check);
}
