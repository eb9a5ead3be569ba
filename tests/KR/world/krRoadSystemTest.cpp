// Roads given as straight splines through world points: links at their ends, crossroads shaped by
// the roads that meet them, and the queries over them.
#include "KGE/lua/luaClassManager.h"
#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KR/world/renderobjects/krGameRenderObj.h"
#include "KR/world/roads/krRoadMesh.h"
#include "KR/world/roads/krRoadSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

using KGE::GameObject;
using KSL::Point;

// The spline source is a lambda without captures, so the splines sit at namespace scope, keyed by
// object. An object without an entry, such as a crossroad, gets an empty spline.
std::map<GameObject*, std::vector<Point>> s_splines;

// Runs a road system without a realm: objects are made by hand, joined with AddRoad, and their
// splines come from s_splines. Links, lengths and shapes are worked out in Update, so a test calls
// it after adding or removing roads and before asking about them.
class RoadSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // There is room for 16 blocks of each kind, which bounds how many objects one test may
        // make.
        objectStorage.assign(16 * KGE::kGameObjectBlockSize, 0);
        exStorage.assign(16 * KGE::kGameObjectExBlockSize, 0);
        KGE::CreateGameObjectAllocators(16, objectStorage.data(), 16, exStorage.data());
        crossroadClass.classFlags = KGE::cfCrossroad;
        roads.SetSplineSource([](GameObject* object, std::vector<Point>& out) { out = s_splines[object]; });
    }
    void TearDown() override
    {
        // The map is emptied because a later test's object may get the same address and would find
        // the old spline. The objects are destroyed before their allocators are released.
        s_splines.clear();
        objects.clear();
        KGE::ReleaseGameObjectAllocators();
    }

    // A straight road from `from` to `to` at height 0, placed at its start.
    GameObject* Road(Point from, Point to) { return Road(roads, from, to); }
    // Places four evenly spaced points on a straight line, so that the parameter grows evenly with
    // the distance. For a road from x 0 to 3000 they are 0, 1000, 2000 and 3000, and parameter
    // 2048 of 4096 lies at 1500. The last point is taken as given, so the end is exact even where
    // a third is rounded.
    GameObject* Road(KR::RoadSystem& system, Point from, Point to)
    {
        const Point step{(to.x - from.x) / 3, (to.y - from.y) / 3, 0};
        GameObject* road = Add(system, from, nullptr);
        // The spline is stored after the road has joined, which works because the system reads it
        // in Update.
        s_splines[road] = {from, from + step, from + step * 2, to};
        return road;
    }
    GameObject* Crossroad(Point at) { return Add(roads, at, &crossroadClass); }
    // The class decides the kind: a null class makes a plain road and a class with cfCrossroad
    // makes a crossroad. Class and position are set before the object joins.
    GameObject* Add(KR::RoadSystem& system, Point at, KGE::ClassInfo* classInfo)
    {
        objects.push_back(std::make_unique<GameObject>());
        GameObject* object = objects.back().get();
        object->classInfo = classInfo;
        object->pos = at;
        system.AddRoad(object);
        // The road answers to mask 1, so queries with mask 1 find it and those with mask 2 do not.
        system.SetMasks(object, 1, 1);
        return object;
    }

    std::vector<unsigned char> objectStorage, exStorage;
    KGE::ClassInfo crossroadClass;
    KR::RoadSystem roads;
    std::vector<std::unique_ptr<GameObject>> objects;
};

TEST_F(RoadSystemTest, RoadsEndToEndLinkEachOtherAndThreeAtAPointLinkNothing)
{
    GameObject* a = Road({0, 0, 0}, {3000, 0, 0});
    GameObject* b = Road({3000, 0, 0}, {6000, 0, 0});
    roads.Update();
    GameObject *start = nullptr, *end = nullptr;
    roads.GetRoadEnds(a, start, end);
    EXPECT_EQ(start, nullptr);
    EXPECT_EQ(end, b);
    EXPECT_EQ(roads.GetSegment(a)->links[0].param, 0) << "a free end keeps its own parameter";
    EXPECT_EQ(roads.GetSegment(a)->links[1].param, KR::RoadSystem::kParamEnd);
    EXPECT_NEAR(roads.GetLength(a), 3000, 5);
    EXPECT_EQ(roads.GetSegment(a)->flags & KR::RoadSystem::kChanged, 0u);

    // A third road now starts where a ends, so that end has two candidates.
    Road({3000, 0, 0}, {3000, 3000, 0});
    roads.Update();
    roads.GetRoadEnds(a, start, end);
    EXPECT_EQ(end, nullptr) << "two roads end there: no single neighbour";
}

TEST_F(RoadSystemTest, RemovingARoadMarksItsNeighboursAndTheirNextUpdateRelinksThem)
{
    GameObject* a = Road({0, 0, 0}, {3000, 0, 0});
    GameObject* b = Road({3000, 0, 0}, {6000, 0, 0});
    roads.Update();
    // Removal marks the neighbours at once but keeps the segment; FreeSegment is the separate step
    // that gives it up.
    roads.RemoveRoad(b);
    EXPECT_TRUE(roads.GetSegment(a)->flags & KR::RoadSystem::kChanged);
    // Kept only to compare addresses once the segment has been taken again.
    const KR::RoadSystem::Segment* freed = roads.GetSegment(b);
    roads.FreeSegment(b);
    EXPECT_EQ(roads.GetSegment(b), nullptr);
    roads.Update();
    GameObject *start = nullptr, *end = nullptr;
    roads.GetRoadEnds(a, start, end);
    EXPECT_EQ(end, nullptr);
    GameObject* c = Road({3000, 0, 0}, {3000, -3000, 0});
    EXPECT_EQ(roads.GetSegment(c), freed) << "the freed segment is taken again";
}

TEST_F(RoadSystemTest, ACrossroadLinksItsRoadsRoundItsCentreAfterTheWidestGap)
{
    GameObject* cross = Crossroad({3000, 3000, 0});
    GameObject* east = Road({3000, 3000, 0}, {6000, 3000, 0});
    GameObject* north = Road({3000, 3000, 0}, {3000, 6000, 0});
    // This road runs towards the centre and the other two run away from it, so its end is linked
    // here where theirs is the start.
    GameObject* west = Road({0, 3000, 0}, {3000, 3000, 0});
    roads.Update();
    const KR::RoadSystem::Segment& segment = *roads.GetSegment(cross);
    ASSERT_EQ(segment.linkCount, 3);
    std::vector<GameObject*> linked;
    EXPECT_EQ(roads.GetConnectedRoads(cross, &linked), 3);
    // The roads leave at 0, 90 and 180 degrees, so the gaps are 90, 90 and 180. Counting starts
    // after the widest gap, on the south side, which puts east or west first and north between
    // them.
    EXPECT_NE(linked[0], north) << "north lies between the two narrow gaps";
    for (GameObject* road : {east, north, west})
        EXPECT_NE(std::find(linked.begin(), linked.end(), road), linked.end());
    // The corners lie where the roads' edges meet, half the default road width either side; the
    // open side's corners sit on the edges of its neighbours.
    for (const Point& corner : segment.points) {
        // The default road is 1200 wide, so its edges lie 600 from the axis and the corners are at
        // 2400 or 3600 in both directions.
        EXPECT_NEAR(std::abs(corner.x - 3000), 600, 1);
        EXPECT_NEAR(std::abs(corner.y - 3000), 600, 1);
    }
    // The roads leave the crossroad half a road width from its centre.
    GameObject *start = nullptr, *end = nullptr;
    roads.GetRoadEnds(east, start, end);
    EXPECT_EQ(start, cross);
    // 600 of 3000 units is a fifth of the road, and 4096 / 5 is about 819. The tolerance of 60 is
    // about 44 units along the road. At the end of the western road the same length is taken off
    // 4096, which leaves about 3277.
    EXPECT_NEAR(roads.GetSegment(east)->links[0].param, 4096 * 600 / 3000, 60);
    roads.GetRoadEnds(west, start, end);
    EXPECT_EQ(end, cross);
    EXPECT_NEAR(roads.GetSegment(west)->links[1].param, 4096 - 4096 * 600 / 3000, 60);
}

TEST_F(RoadSystemTest, QueriesFindRoadsNearAPointAndTheRoadThroughIt)
{
    GameObject* a = Road({0, 0, 0}, {3000, 0, 0});
    GameObject* b = Road({0, 5000, 0}, {3000, 5000, 0});
    roads.Update();
    KGE::ObjectVector found;
    // Road a is 1000 units from the point and b is 4000, so a radius of 2000 takes in only a.
    roads.FindRoadsNear({0, 1000}, 2000, 1, found);
    EXPECT_EQ(found, KGE::ObjectVector{a});
    // The vector still holds a from the query before, so an empty result also shows that each
    // query clears it.
    roads.FindRoadsNear({0, 1000}, 2000, 2, found);
    EXPECT_TRUE(found.empty()) << "another kind of road";
    int32_t param = -1;
    EXPECT_EQ(roads.FindRoadThroughPoint({1500, 5000}, 1, param), b);
    // 1500 is the middle of 3000, which is half of 4096.
    EXPECT_NEAR(param, 2048, 40);
    EXPECT_EQ(roads.FindRoadThroughPoint({1500, 5050}, 1, param), nullptr) << "more than 10 units aside";
    EXPECT_EQ(roads.GetPointAt(a, 2048).x, 1500);
    // From the far corner of the coordinate range the road is as far away as can be, never near.
    roads.FindRoadsNear({INT32_MIN, INT32_MIN}, 1000, 1, found);
    // A difference such as 0 - INT32_MIN does not fit in 32 bits; if it wrapped, a road far away
    // could seem near.
    EXPECT_TRUE(found.empty());
}

TEST_F(RoadSystemTest, RoadsGiveTheirSurfacesAndBoundsRelativeToTheObject)
{
    GameObject* road = Road({1000, 1000, 0}, {4000, 1000, 0});
    roads.Update();
    std::vector<KGE::Entity::Surface> surfaces;
    roads.GetRoadSurfaces(road, KGE::kSurfRoad, surfaces);
    ASSERT_EQ(surfaces.size(), 16u) << "8 quads along 9 samples";
    for (const KGE::Entity::Surface& s : surfaces)
        for (const Point& v : s.v) {
            // The surfaces reach 400 either side of the axis, less than the 600 of the drawn road.
            EXPECT_NEAR(std::abs(v.y - 1000), 400, 1) << "400 units either side";
            EXPECT_EQ(v.z, 50) << "just above the ground";
        }
    // The road gives surfaces for one type only; asking for another also empties the vector filled
    // before.
    roads.GetRoadSurfaces(road, KGE::kSurfRoad - 1, surfaces);
    EXPECT_TRUE(surfaces.empty());

    KSL::Box box;
    int32_t unit = 0;
    roads.GetBounds(road, box, unit);
    EXPECT_EQ(unit, 65536);
    // The road runs from 0 to 3000 relative to its object, and 600 is added on every side, which
    // gives -600 to 3600 along x.
    EXPECT_EQ(box.min, Point(-600, -600, -600));
    EXPECT_EQ(box.max, Point(3600, 600, 600));

    // The position is now made from x and y alone, without a height to subtract.
    road->pos = Point(1000, 1000);
    roads.GetBounds(road, box, unit);
    EXPECT_EQ(box.min, Point(-600, -600, -600)) << "an object on the ground: heights grown, not made relative";
    EXPECT_EQ(box.max, Point(3600, 600, 600));
}

// Whether another thread could take the road lock now.
bool RoadLockIsFree()
{
    // The attempt is made on a thread of its own, because a thread that already holds a lock
    // learns nothing by trying it: a recursive one would succeed and a plain one has undefined
    // behaviour. The join makes the result ready to read.
    bool free = false;
    std::thread([&free] {
        free = KR::g_RoadLock.try_lock();
        if (free)
            KR::g_RoadLock.unlock();
    }).join();
    return free;
}

// A script's hold over its road edits stops the meshes from the next frame on until it lets go, but
// never the threads that take the road lock: a hold left behind by a script that ended or failed
// stops neither the device thread's frames nor the quit.
TEST_F(RoadSystemTest, AScriptsHoldStopsTheMeshesButNoThreadThatTakesTheRoadLock)
{
    KR::GameRenderFrame frame;
    // The hold is judged by frame number, so the test sets the frame itself.
    frame.number = 10;
    KR::GameRenderObj::SetFrame(frame);
    roads.Lock(false);
    EXPECT_FALSE(roads.IsLocked()) << "an unlock without a lock leaves nothing behind";
    // The lock is taken on a thread that ends at once, so the hold cannot depend on the thread
    // that asked for it.
    std::thread([this] { roads.Lock(true); }).join();
    roads.Lock(true);
    EXPECT_TRUE(RoadLockIsFree()) << "the thread that locked has ended; the device thread still swaps";
    EXPECT_TRUE(roads.IsLocked());
    // The hold is a state and not a count: two locks were made, and one unlock ends both.
    roads.Lock(false);
    EXPECT_FALSE(roads.IsLocked()) << "a repeated lock is undone by the one unlock";
    // The unlock fell in frame 10, and so does this lock, which therefore waits for a later frame
    // to take effect. The unlock at the start of the test had nothing to undo, so it did not delay
    // the first lock in this way.
    roads.Lock(true);
    EXPECT_FALSE(roads.IsLocked()) << "locked again in the frame after the unlock: that frame still builds meshes";
    frame.number = 12;
    KR::GameRenderObj::SetFrame(frame);
    EXPECT_TRUE(roads.IsLocked());

    auto left = std::make_unique<KR::RoadSystem>();
    std::thread([&left] { left->Lock(true); }).join();
    left.reset();
    EXPECT_TRUE(RoadLockIsFree()) << "a system that goes while a script holds it";
    // The frame is shared by all game render objects, so a default one is put back for the tests
    // that follow.
    KR::GameRenderObj::SetFrame(KR::GameRenderFrame());
}

// Classes without ancestors: a class is only a kind of itself.
class FlatClasses : public KGE::IClassManager {
public:
    bool HasAncestor(KSL::StrID, KSL::StrID) override { return false; }
    bool HasAnyAncestor(KSL::StrID, const KGE::ClassList&) override { return false; }
    void GetParents(KSL::StrID, KGE::ClassList&) override {}
    void GetAncestors(KSL::StrID, KGE::ClassList&) override {}
    bool ClassExists(KSL::StrID) override { return true; }
    void EnumClasses(KGE::IClassEnum*) override {}
};

TEST_F(RoadSystemTest, ATJunctionOfTwoRoadsStartsItsQuadAtTheOtherCorner)
{
    FlatClasses classes;
    KGE::IClassManager* before = KGE::g_pClassManager;
    // The class manager is a global pointer to a local object here, so the previous one must be
    // put back before the test returns.
    KGE::g_pClassManager = &classes;
    const auto corners = [this](const char* className, int roadCount) {
        // Each call builds a road system of its own, so roads from an earlier call cannot link to
        // the new crossroad. The objects stay in the fixture until TearDown: 2 * 3 for two roads
        // and 2 * 4 for three make 14 of the 16 there is room for.
        std::unique_ptr<KR::RoadSystem> made(KR::CreateRoadSystem());
        KR::RoadSystem& system = *made;
        system.SetSplineSource([](GameObject* object, std::vector<Point>& out) { out = s_splines[object]; });
        // All calls share this one class object, so the name is set before the crossroad joins and
        // is updated.
        crossroadClass.name = KSL::StrID(className);
        GameObject* cross = Add(system, {3000, 3000, 0}, &crossroadClass);
        // Two roads leave to the east and north and form a bend; the third adds the west.
        const Point ends[3] = {{6000, 3000, 0}, {3000, 6000, 0}, {0, 3000, 0}};
        for (int i = 0; i < roadCount; ++i)
            Road(system, {3000, 3000, 0}, ends[i]);
        system.Update();
        const KR::RoadSystem::Segment& segment = *system.GetSegment(cross);
        // The corners are copied out, because the system and its segments go when the lambda
        // returns.
        return std::vector<Point>(segment.points, segment.points + 4);
    };
    for (int roadCount : {2, 3}) {
        SCOPED_TRACE(roadCount);
        const std::vector<Point> plain = corners("Crossroad", roadCount);
        std::vector<Point> turned = corners("Road_T", roadCount);
        // With two roads the quad of Road_T starts one corner earlier, so its second corner equals
        // the first of the plain crossroad; rotating by one lines them up. With three roads both
        // start at the same corner.
        if (roadCount < 3)
            std::rotate(turned.begin(), turned.begin() + 1, turned.end());
        EXPECT_EQ(turned, plain);
    }
    KGE::g_pClassManager = before;
}

TEST_F(RoadSystemTest, ARoadMeshRunsAlongTheSplineInCentimetresFromItsOrigin)
{
    // 30 m east from (10, 10) m; without an entity the road is 12 m wide with a 12 m texture.
    GameObject* road = Road({1000, 1000, 0}, {4000, 1000, 0});
    roads.Update();
    KR::RoadMesh mesh;
    // Segments lie one after another in memory, so the distance from the first one is the index
    // the mesh builder takes.
    ASSERT_TRUE(KR::BuildRoadMesh(roads, int32_t(roads.GetSegment(road) - &roads.GetSegmentAt(0)), mesh));
    // There are 20 cross-sections of 3 vertices: left, middle and right.
    ASSERT_EQ(mesh.vertexCount, 60);
    // The origin is in metres, 1000 / 100 = 10, while vertex positions are in centimetres from it.
    EXPECT_FLOAT_EQ(mesh.origin[0], 10.0f);
    const KR::RoadVertex& left = mesh.vertices[0];
    const KR::RoadVertex& right = mesh.vertices[2];
    EXPECT_EQ(left.position[0], 0);
    EXPECT_EQ(left.position[1], 600);
    EXPECT_EQ(right.position[1], -600);
    // Texture coordinates are in thousandths, so 500 is the middle of the width and 1000 the right
    // edge.
    EXPECT_EQ(mesh.vertices[1].uv[0], 500);
    EXPECT_EQ(right.uv[0], 1000);
    // Each byte stands for a part of a unit vector, with FF for 1, 7F for about 0 and 00 for -1.
    // Here x is 1, and in the next check y is -1, which is south.
    EXPECT_EQ(left.direction, 0x00FF7F7Fu) << "east, level";
    EXPECT_EQ(left.across, 0x007F007Fu) << "from the left edge to the right: south";
    // The last of the 60 vertices is the right edge at the road's end.
    const KR::RoadVertex& end = mesh.vertices[59];
    EXPECT_NEAR(end.position[0], 3000, 2);
    // 30 / 12 = 2.5 repeats of the texture, which is 2500 in thousandths.
    EXPECT_NEAR(end.uv[1], 2500, 5) << "30 m of a 12 m texture";
    // The radius is half the diagonal of the 30 by 12 m rectangle plus 3 m, about 16.16 + 3 =
    // 19.16.
    EXPECT_NEAR(mesh.radius, std::sqrt(30.0f * 30.0f + 12.0f * 12.0f) / 2 + 3.0f, 0.05f);
}

TEST_F(RoadSystemTest, ACrossroadMeshIsAGridOverItsQuad)
{
    GameObject* cross = Crossroad({3000, 3000, 0});
    for (const Point& end : {Point(6000, 3000, 0), Point(3000, 6000, 0), Point(0, 3000, 0), Point(3000, 0, 0)})
        Road({3000, 3000, 0}, end);
    roads.Update();
    KR::RoadMesh mesh;
    ASSERT_TRUE(KR::BuildRoadMesh(roads, int32_t(roads.GetSegment(cross) - &roads.GetSegmentAt(0)), mesh));
    ASSERT_EQ(mesh.vertexCount, 9);
    // In a grid of 3 by 3 vertices, index 4 is the centre, which lies on the crossroad's own
    // position.
    const KR::RoadVertex& middle = mesh.vertices[4];
    EXPECT_NEAR(middle.position[0], 0, 1);
    EXPECT_NEAR(middle.position[1], 0, 1);
    EXPECT_NEAR(std::abs(mesh.vertices[0].position[0]), 600, 1) << "a corner, 6 m out";
    EXPECT_EQ(middle.uv[0], 500);
    EXPECT_EQ(middle.uv[1], 500);
    EXPECT_FLOAT_EQ(mesh.radius, 7.0f);
}

TEST_F(RoadSystemTest, ASplineOfFewerThanFourPointsIsRefused)
{
    GameObject* road = Road({0, 0, 0}, {3000, 0, 0});
    // Leaves three points. Since the spline is read in Update, changing it after the road has
    // joined still counts.
    s_splines[road].pop_back();
    roads.Update();
    EXPECT_EQ(roads.GetSegment(road)->points[3], Point(-1, -1, -1)) << "the points stay as they were";
    EXPECT_EQ(roads.GetLength(road), 0);

    // A whole road beside the refused one shows that the refusal does not keep others from being
    // updated.
    GameObject* whole = Road({0, 1000, 0}, {3000, 1000, 0});
    roads.Update();
    std::vector<KSL::RoadCell> cells;
    EXPECT_TRUE(roads.GetRoadFootprint(int32_t(roads.GetSegment(whole) - &roads.GetSegmentAt(0)), cells));
    EXPECT_FALSE(cells.empty());
    // Only two roads were added, so 99 is no segment, and the call returns false.
    EXPECT_FALSE(roads.GetRoadFootprint(99, cells));
}

// The renderer's side reaches the segment's reserved block through the interface: four values, 0
// when the segment is made, kept by the segment; none for an object that is no road.
TEST_F(RoadSystemTest, ASegmentsReservedBlockStartsAtZeroAndStaysWithTheSegment)
{
    GameObject* road = Road({0, 0, 0}, {3000, 0, 0});
    KR::IRoadSystem& rendering = roads;
    int32_t* extra = rendering.GetSegmentExtra(road);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(std::count(extra, extra + 4, 0), 4);
    extra[2] = 7;
    roads.Update();
    // The block is asked for again after Update, so the check covers the segment's value and not
    // just the old pointer.
    EXPECT_EQ(rendering.GetSegmentExtra(road)[2], 7);
    // This object has not been added to the system, so it has no segment: the block is null and
    // the point is the invalid position.
    GameObject other;
    EXPECT_EQ(rendering.GetSegmentExtra(&other), nullptr);
    const KGE::IRoadSystem& game = roads;
    EXPECT_EQ(game.GetPointAt(&other, 0), KGE::ptInvalidPos);
}

} // namespace
