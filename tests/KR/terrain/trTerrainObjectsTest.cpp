// The terrain's object pass: objects are found on the view's visible blocks only, by their flags,
// their visibility range and, with occlusion culling, the horizon nearer blocks raise.
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objGameObjectEx.h"
#include "KGE/obj/realm/objMap.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/materials/krRenderObj.h"
#include "KR/terrain/trObjectVisitor.h"
#include "KR/terrain/trOcclusionDebug.h"
#include "KR/terrain/trTerrain.h"
#include "KR/terrain/trTerrainVars.h"
#include "KR/world/cameras/krCamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace {

// The objects of a 256 x 256 metre map; outside it is everything beyond its edges.
class Map final : public KGE::IMap {
public:
    const char* Persist(KSL::IPersistStream*) override { return nullptr; }
    uint32_t GetClassTag() override { return 0; }
    void Init(const KSL::Point&, int) override {}
    KSL::Point GetSize() override { return {25600, 25600}; }
    void EnumArea(const KGE::IMapArea&, KGE::IMapEnum&) override {}
    void EnumLine(const KSL::Point&, const KSL::Point&, int32_t, KGE::IMapEnum&) override {}
    void EnumCircle(const KSL::Point&, int32_t, KGE::IMapEnum&) override {}
    void EnumBox(const KSL::Box&, KGE::IMapEnum&) override {}
    void EnumAll(KGE::IMapEnum&) override { ADD_FAILURE() << "the pass walks the whole map"; }
    void EnumDetached(KGE::IMapEnum&) override {}
    void EnumOutsideBox(const KSL::Box&, KGE::IMapEnum&) override {}
    void EnumOutside(KGE::IMapEnum&) override {}
    void CollectArea(const KGE::IMapArea&, KGE::ObjectVector&, uint32_t, uint32_t) override {}
    void CollectLine(const KSL::Point&, const KSL::Point&, int32_t, KGE::ObjectVector&, uint32_t, uint32_t) override {}
    void CollectBox(const KSL::Box& box, KGE::ObjectVector& out, uint32_t required, uint32_t) override
    {
        for (KGE::GameObject* object : objects)
            if ((object->enumFlags & required) == required && object->pos.x >= box.min.x && object->pos.x < box.max.x &&
                object->pos.y >= box.min.y && object->pos.y < box.max.y)
                out.push_back(object);
    }
    void CollectCircle(const KSL::Point&, int32_t, KGE::ObjectVector&, uint32_t, uint32_t) override {}
    void CollectAll(KGE::ObjectVector&, uint32_t, uint32_t) override {}
    void CollectDetached(KGE::ObjectVector&, uint32_t, uint32_t) override {}
    void CollectOutside(KGE::ObjectVector& out, uint32_t required, uint32_t) override
    {
        for (KGE::GameObject* object : objects)
            if ((object->enumFlags & required) == required &&
                (object->pos.x < 0 || object->pos.y < 0 || object->pos.x >= 25600 || object->pos.y >= 25600))
                out.push_back(object);
    }
    void MoveObject(KGE::GameObject*, const KSL::Point&) override {}
    void DetachObject(KGE::GameObject*) override {}
    void ForgetObject(KGE::GameObject*) override {}
    void OnEnumFlagsSet(KGE::GameObject*, uint32_t) override {}
    void OnEnumFlagsCleared(KGE::GameObject*, uint32_t) override {}
    void QueueObject(KGE::GameObject*) override {}
    void ProcessQueue() override {}
    bool TakeMinimapDirtyBox(KSL::Box&) override { return false; }
    void AddMinimapDirty(const KSL::Point&) override {}
    bool TakeBillboardDirtyBox(KSL::Box&) override { return false; }
    void AddBillboardDirty(const KSL::Point&) override {}

    std::vector<KGE::GameObject*> objects;
};

class Visitor final : public KR::IObjectVisitor {
public:
    uint32_t GetVisitFlags(const void*, bool& reflection) override
    {
        reflection = view.reflection;
        return 0;
    }
    uint32_t GetVisitStamp() override { return 7; }
    KR::TerrainView GetTerrainView(const void*) override { return view; }
    void SetCullPlanes(const void*, uint32_t clipMask) override { cullMask = clipMask; }
    float GetSteepness() override { return 1.0f; }
    bool VisitObject(KGE::GameObject* object, uint32_t pass, uint32_t, int fadeStart, int fadeEnd, uint32_t) override
    {
        visits.push_back({object, pass, fadeStart, fadeEnd, cullMask});
        return true;
    }

    struct Visit {
        KGE::GameObject* object;
        uint32_t pass;
        int fadeStart, fadeEnd;
        uint32_t cullMask;
    };
    KR::TerrainView view;
    uint32_t cullMask = 0;
    std::vector<Visit> visits;
};

class TerrainObjects : public ::testing::Test {
protected:
    void SetUp() override
    {
        ground.SetSize(129, 129);
        terrain = std::make_unique<KR::Terrain>(&map, &ground, nullptr);
        // A camera 10 metres over the map's south edge, in the middle, looking north.
        camera.frame.LookAt({128, 100, 0}, {128, -1, 10}, {0, 0, 1});
        camera.frame.SetPosition({128, -1, 10});
        visitor.view.camera = &camera;
        visitor.view.cameraPos[0] = 128, visitor.view.cameraPos[1] = -1, visitor.view.cameraPos[2] = 10;
        visitor.view.records = &records;
        KR::SetObjectVisitor(&visitor);
        vars.emplace_back(&KR::cv::kr_EnableOC, int(KR::cv::kr_EnableOC));
        vars.emplace_back(&KR::cv::kr_MapObjects, int(KR::cv::kr_MapObjects));
        vars.emplace_back(&KR::cv::kr_Outsiders, int(KR::cv::kr_Outsiders));
        KR::cv::kr_EnableOC.SetValue(0);
    }
    void TearDown() override
    {
        KR::SetObjectVisitor(nullptr);
        for (auto& [var, value] : vars)
            var->SetValue(value);
        terrain.reset();
    }
    // A selected block of `size` patches at patch (x, y), straddling the planes in `clipMask`.
    void AddBlock(int32_t x, int32_t y, int32_t size = 1, uint32_t clipMask = 0x0fffffff)
    {
        KR::TerrainPatchRecord record;
        record.x = x, record.y = y, record.size = size, record.clipMask = clipMask;
        record.flags = KR::TerrainPatchRecord::kSelected;
        const float dx = std::max({32.0f * float(x) - 128.0f, 0.0f, 128.0f - 32.0f * float(x + size)});
        const float dy = std::max(32.0f * float(y) + 1.0f, 0.0f);
        record.distanceSq = dx * dx + dy * dy;
        records.push_back(record);
    }
    KGE::GameObject& Object(KSL::Point position, uint32_t enumFlags = KGE::efVisible)
    {
        KGE::GameObject& object = owned.emplace_back();
        object.pos = position;
        object.enumFlags = enumFlags;
        map.objects.push_back(&object);
        return object;
    }
    // A class of objects outlined by one box (world units), its entity's only state.
    KGE::ClassInfo& BoxClass(const KSL::Point& min, const KSL::Point& max)
    {
        KGE::g_EntityTables.stateCount = 1;
        KGE::Entity& entity = entities.emplace_back();
        entity.stateMap.assign(1, 1);
        KGE::Entity::State state;
        state.bboxMin = min;
        state.bboxMax = max;
        entity.states.push_back(state);
        KGE::ClassInfo& info = classes.emplace_back();
        info.entity = &entity;
        return info;
    }
    // A ridge 33 metres ahead whose lowest ground lies 10 metres above the camera, and the block
    // behind it.
    void AddRidge()
    {
        camera.aspect = 1.0f;
        camera.UpdateMatrices();
        AddBlock(4, 1);
        records.back().lowest = 20;
        AddBlock(4, 2);
    }
    std::vector<KGE::GameObject*> Visited() const
    {
        std::vector<KGE::GameObject*> out;
        for (const Visitor::Visit& visit : visitor.visits)
            out.push_back(visit.object);
        return out;
    }
    void Pass()
    {
        visitor.visits.clear();
        terrain->CollectVisibleObjects(nullptr);
    }

    Map map;
    KGE::Terrain ground;
    std::unique_ptr<KR::Terrain> terrain;
    KR::Camera camera;
    Visitor visitor;
    std::vector<KR::TerrainPatchRecord> records;
    std::deque<KGE::Entity> entities;
    std::deque<KGE::ClassInfo> classes;
    std::deque<KGE::GameObject> owned;
    std::vector<std::pair<KGE::LuaInt*, int>> vars;
};

TEST_F(TerrainObjects, TheObjectsOfVisibleBlocksAndTheirNeighboursAreFoundEachCulledByItsBlocksPlanes)
{
    AddBlock(4, 0, 1, 0x3);
    AddBlock(2, 2, 2, 0x0);
    records.push_back(records.front());
    records.back().x = 3, records.back().flags = 0; // a neighbour the walk did not select
    KGE::GameObject& near = Object({4 * 3200 + 100, 100, 0});
    KGE::GameObject& block = Object({3 * 3200 + 100, 3 * 3200 + 100, 0});
    KGE::GameObject& beside = Object({3 * 3200 + 100, 100, 0}); // on the unselected neighbour
    Object({7 * 3200, 7 * 3200, 0});                            // on no visible block
    Object({4 * 3200, 200, 0}, 0);                              // not shown
    KGE::GameObject& outside = Object({-500, 100, 0});
    Pass();
    ASSERT_EQ(Visited(), (std::vector<KGE::GameObject*>{&near, &block, &beside, &outside}));
    EXPECT_EQ(visitor.visits[0].cullMask, 0x3u) << "culled only by the planes its block straddles";
    EXPECT_EQ(visitor.visits[1].cullMask, 0x0u);
    EXPECT_EQ(visitor.visits[2].cullMask, 0x3u) << "a neighbour's objects by its record's planes";
    EXPECT_EQ(visitor.visits[3].cullMask, 0x0fffffffu);
    // Queued by distance for occlusion, objects of blocks that straddle different planes come mixed:
    // each is culled by the whole frustum.
    KR::cv::kr_EnableOC.SetValue(1);
    Pass();
    ASSERT_EQ(Visited(), (std::vector<KGE::GameObject*>{&near, &beside, &block, &outside}));
    for (const auto& visit : visitor.visits)
        EXPECT_EQ(visit.cullMask, 0x0fffffffu);
    KR::cv::kr_EnableOC.SetValue(0);

    KR::cv::kr_Outsiders.SetValue(0);
    Pass();
    EXPECT_EQ(Visited(), (std::vector<KGE::GameObject*>{&near, &block, &beside}));
    KR::cv::kr_MapObjects.SetValue(0);
    near.flags |= KGE::gofAlwaysRenderable;
    Pass();
    EXPECT_TRUE(visitor.visits.empty()) << "the whole pass is off";
}

TEST_F(TerrainObjects, FlagsDecideWhatIsFoundByViewAndDistance)
{
    AddBlock(4, 0);
    AddBlock(4, 6); // beyond the fade radius of 90 metres
    KGE::GameObject& near = Object({4 * 3200 + 100, 100, 0});
    KGE::GameObject& reflected = Object({4 * 3200 + 200, 100, 0}, KGE::efVisible | KGE::efVisibleInRefl);
    Object({4 * 3200 + 100, 6 * 3200 + 100, 0});
    KGE::GameObject& farSeen = Object({4 * 3200 + 200, 6 * 3200 + 100, 0}, KGE::efVisible | KGE::efVisibleAfterFCR);
    KGE::GameObject& always = Object({4 * 3200 + 300, 100, 0});
    always.flags |= KGE::gofAlwaysRenderable;
    Pass();
    EXPECT_EQ(Visited(), (std::vector<KGE::GameObject*>{&near, &reflected, &farSeen}))
        << "an always-drawn object comes from its own list, not its block";
    // Dry ground at 0 metres.
    std::fill_n(ground.Heights(), ground.HeightCount(), uint16_t(0));
    std::fill_n(ground.VisibleHeights(), ground.HeightCount(), uint16_t(0));
    std::fill_n(ground.Water(), ground.WaterCount(), uint16_t(0));
    terrain = std::make_unique<KR::Terrain>(&map, &ground, nullptr);
    visitor.view.reflection = true;
    Pass();
    EXPECT_TRUE(Visited().empty()) << "no water near: nothing can be seen in it";
    // Water along the map's southern edge, 24 metres deep into it: what stands by it is reflected,
    // what stands in the next 64-metre block of tiles is not.
    const int32_t across = ground.WaterPointsAcross();
    for (int32_t row = 0; row < 4; ++row)
        std::fill_n(ground.Water() + size_t(row) * size_t(across), across, uint16_t(500));
    terrain = std::make_unique<KR::Terrain>(&map, &ground, nullptr);
    AddBlock(4, 2);
    Object({4 * 3200 + 200, 2 * 3200 + 100, 0}, KGE::efVisible | KGE::efVisibleInRefl);
    Pass();
    EXPECT_EQ(Visited(), (std::vector<KGE::GameObject*>{&reflected}));
}

TEST_F(TerrainObjects, TheVisibilityRangeCullsAndGivesTheFadePair)
{
    // far 20 metres, fade 5: (15, 20) for the visitor.
    const uint16_t range = uint16_t(20 << 6 | 5);
    struct Case {
        KSL::Point position;
        float blockDistance;
        bool passes;
    } cases[] = {
        {{12800, 1800, 1000}, 0.0f, true},  // 19 m north
        {{12800, 1900, 1000}, 0.0f, false}, // 20 m: the limit is reached
        {{14700, 700, 1000}, 0.0f, false},  // 19 m east and 8 north
        {{12800, 100, 1000}, 20.5f, false}, // its block is beyond the range
        {{12800, 100, 90000}, 0.0f, true},  // height does not count against the range
    };
    const float eye[3] = {128, -1, 10};
    for (const Case& c : cases) {
        KGE::GameObject& object = Object(c.position);
        object.fadeDistances = range;
        float distanceSq = 0;
        EXPECT_EQ(KR::Terrain::ObjectRangeTest(object, distanceSq, 20, 1.0f, eye, c.blockDistance), c.passes)
            << c.position.x << "," << c.position.y;
    }
    float distanceSq = 0;
    EXPECT_TRUE(KR::Terrain::ObjectRangeTest(owned[0], distanceSq, 20, 2.0f, eye, 30.0f))
        << "the steepness widens the range";
    EXPECT_NEAR(distanceSq, 1900.0f * 1900.0f * 0.01f, 1.0f);
    EXPECT_TRUE(KR::Terrain::ObjectRangeTest(owned[0], distanceSq, 0, 1.0f, eye, 1e6f)) << "no range";

    AddBlock(4, 0);
    Pass();
    ASSERT_EQ(Visited(), (std::vector<KGE::GameObject*>{&owned[0], &owned[3], &owned[4]}))
        << "in the pass the distance of the object's own block counts";
    EXPECT_EQ(visitor.visits[0].fadeStart, 15);
    EXPECT_EQ(visitor.visits[0].fadeEnd, 20);
}

// With occlusion culling a ridge of near blocks hides a building behind it, which then neither is
// drawn nor hides anything itself; without it everything found is drawn.
TEST_F(TerrainObjects, NearBlocksHideTheObjectsBehindThem)
{
    KGE::ClassInfo& info = BoxClass({-200, -200, 0}, {200, 200, 500});
    AddRidge();
    KGE::GameObject& hidden = Object({4 * 3200 + 1600, 2 * 3200 + 1600, 0});
    KGE::GameObject& tall = Object({4 * 3200 + 1200, 2 * 3200 + 1600, 0});
    // An object on the ground has no height of its own: it stands at the ground's.
    KGE::GameObject& grounded = Object({4 * 3200 + 2000, 2 * 3200 + 2000});
    grounded.groundZ = 0;
    hidden.classInfo = tall.classInfo = grounded.classInfo = &info;
    hidden.state = tall.state = grounded.state = 0;
    hidden.flags |= KGE::kGofOccluders;
    tall.pos.z = 6000;
    KR::cv::kr_EnableOC.SetValue(1);
    Pass();
    EXPECT_EQ(Visited(), (std::vector<KGE::GameObject*>{&tall}));
    EXPECT_EQ(KR::Terrain::GetOcclusionCounts().occluded, 2u);
    EXPECT_EQ(KR::Terrain::GetOcclusionCounts().occluders, 0u);
    records[0].lowest = 0;
    Pass();
    EXPECT_EQ(Visited(), (std::vector<KGE::GameObject*>{&hidden, &grounded, &tall}))
        << "without the ridge, nearest first";

    KR::cv::kr_EnableOC.SetValue(0);
    Pass();
    EXPECT_EQ(Visited().size(), 3u);
    hidden.classInfo = tall.classInfo = grounded.classInfo = nullptr;
    KGE::g_EntityTables = KGE::EntityTables();
}

// An object is outlined by its own entity: one shapeshifted into a taller one reaches over the ridge
// that hides another of its class and state standing at the same place, queued just after it.
TEST_F(TerrainObjects, AShapeshiftedObjectIsOutlinedByItsOwnEntity)
{
    KGE::ClassInfo& info = BoxClass({-200, -200, 0}, {200, 200, 500});
    KGE::Entity& tower = *BoxClass({-200, -200, 0}, {200, 200, 7000}).entity;
    AddRidge();
    KGE::GameObject& shifted = Object({4 * 3200 + 1600, 2 * 3200 + 1600, 0});
    KGE::GameObject& plain = Object({4 * 3200 + 1600, 2 * 3200 + 1600, 0});
    KGE::GameObjectEx shape;
    shape.shapeshifterEntity = &tower;
    shifted.ex = &shape;
    plain.classInfo = shifted.classInfo = &info;
    plain.state = shifted.state = 0;
    KR::cv::kr_EnableOC.SetValue(1);
    Pass();
    EXPECT_EQ(Visited(), (std::vector<KGE::GameObject*>{&shifted}));
    EXPECT_EQ(KR::Terrain::GetOcclusionCounts().occluded, 1u);
    shifted.ex = &KGE::GameObjectEx::Default();
    plain.classInfo = shifted.classInfo = nullptr;
    KGE::g_EntityTables = KGE::EntityTables();
}

// An object at rest is decided before its turn where the horizon leaves no doubt, or from where its
// outline falls; one on the move is outlined at its own time. Both, standing at every height from
// well below a ridge's line of sight to well above it, a few centimetres apart, turned or not,
// scaled, mirrored, are hidden alike; and so are boxes facing the camera just beside the line of
// sight, whose sides along it fall within a column or just across one.
TEST_F(TerrainObjects, ObjectsAtRestAndOnTheMoveAreHiddenAlike)
{
    KGE::ClassInfo& info = BoxClass({-200, -150, 0}, {250, 200, 500});
    AddRidge();
    std::deque<KGE::GameObjectEx> moves;
    std::vector<std::pair<KGE::GameObject*, KGE::GameObject*>> pairs;
    const auto place = [&](const KSL::Point& position, int16_t angle, int32_t scale, bool mirrored) {
        KGE::GameObject& resting = Object(position);
        KGE::GameObject& moving = Object(position);
        KGE::GameObjectEx& move = moves.emplace_back();
        move.prevPos = position;
        move.timePosDelta = 1000;
        moving.ex = &move;
        for (KGE::GameObject* object : {&resting, &moving}) {
            object->classInfo = &info;
            object->state = 0;
            object->angle = angle;
            object->scale = scale;
            if (mirrored)
                object->flags |= KGE::kGofMirrored;
        }
        pairs.emplace_back(&resting, &moving);
    };
    for (int32_t z = 2500; z <= 3500; z += 4)
        place({4 * 3200 + 600 + z % 2000, 2 * 3200 + 1600, z}, int16_t(z * 7 % 21600), 75 + z % 50, z % 3 == 0);
    // Facing the camera, 3 to 5 metres beside its line of sight and below the ridge's.
    const size_t turnedAway = pairs.size();
    for (int32_t x = 300; x < 500; x += 5)
        place({4 * 3200 + x, 2 * 3200 + 1600, 2500 + x % 400}, 0, 100, false);
    KR::cv::kr_EnableOC.SetValue(1);
    Pass();
    const std::vector<KGE::GameObject*> visited = Visited();
    const auto seen = [&](KGE::GameObject* object) {
        return std::find(visited.begin(), visited.end(), object) != visited.end();
    };
    size_t hidden = 0, facingHidden = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const auto [resting, moving] = pairs[i];
        EXPECT_EQ(seen(resting), seen(moving)) << resting->pos.x << " " << resting->pos.z;
        (i < turnedAway ? hidden : facingHidden) += !seen(resting);
    }
    EXPECT_GT(hidden, 10u);
    EXPECT_LT(hidden, turnedAway - 10);
    EXPECT_EQ(facingHidden, pairs.size() - turnedAway) << "under the ridge's line of sight a side within one column "
                                                          "is hidden as well";
    for (KGE::GameObject* object : map.objects)
        object->ex = &KGE::GameObjectEx::Default();
    KGE::g_EntityTables = KGE::EntityTables();
}

// An occluding object, once drawn, raises the horizon along its walkable top: what stands behind it
// is hidden; without the occluder flag it hides nothing.
TEST_F(TerrainObjects, DrawnOccludersHideWhatStandsBehindThem)
{
    KGE::g_EntityTables.stateCount = 1;
    const auto entityOf = [](KGE::Entity& entity, int32_t half, int32_t height) {
        entity.stateMap.assign(1, 1);
        KGE::Entity::State state;
        state.bboxMin = {-half, -half, 0};
        state.bboxMax = {half, half, height};
        state.bsphereCentre = {0, 0, height / 2};
        state.bsphereRadius = half;
        const KSL::Point a{-half, -half, height}, b{half, -half, height}, c{half, half, height}, d{-half, half, height};
        state.surfaces[KGE::kSurfWalk] = {{0, {a, b, c}}, {0, {a, c, d}}};
        entity.states.push_back(state);
    };
    KGE::Entity wallEntity, postEntity;
    entityOf(wallEntity, 400, 3000);
    entityOf(postEntity, 100, 500);
    KGE::ClassInfo wallClass, postClass;
    wallClass.entity = &wallEntity;
    postClass.entity = &postEntity;

    camera.aspect = 1.0f;
    camera.UpdateMatrices();
    AddBlock(4, 1);
    KGE::GameObject& wall = Object({12800, 4000, 0});
    KGE::GameObject& post = Object({12800, 6000, 0});
    wall.classInfo = &wallClass;
    post.classInfo = &postClass;
    wall.state = post.state = 0;
    wall.flags |= KGE::kGofOccluders;
    KR::cv::kr_EnableOC.SetValue(1);
    // The debug lists show what the pass raised and tested.
    KR::cv::kr_RenderSurfOC.SetValue(1);
    KR::cv::kr_RenderTestOC.SetValue(1);
    const auto shown = [] {
        std::map<uint32_t, int> colours;
        for (const KR::OcclusionDebug::Segment& segment : KR::OcclusionDebug::Shown())
            ++colours[segment.colour];
        return colours;
    };
    Pass();
    EXPECT_EQ(Visited(), (std::vector<KGE::GameObject*>{&wall}));
    EXPECT_EQ(KR::Terrain::GetOcclusionCounts().occluders, 1u);
    EXPECT_EQ(KR::Terrain::GetOcclusionCounts().occluded, 1u);
    const std::map<uint32_t, int> occluded = shown();
    EXPECT_EQ(occluded.at(KR::OcclusionDebug::kSurfaceColour), 1) << "one point from each triangle of the top";
    EXPECT_EQ(occluded.at(KR::OcclusionDebug::kHiddenColour), 2) << "the post's outline, hidden all along";

    // Frozen, the lists stay those of the last pass whatever the next one does.
    KR::cv::kr_RenderOCFreeze.SetValue(1);
    wall.flags &= ~KGE::kGofOccluders;
    Pass();
    EXPECT_EQ(shown(), occluded);
    KR::cv::kr_RenderOCFreeze.SetValue(0);
    Pass();
    EXPECT_EQ(Visited(), (std::vector<KGE::GameObject*>{&wall, &post}));
    EXPECT_EQ(KR::Terrain::GetOcclusionCounts().occluders, 0u);
    EXPECT_EQ(shown().count(KR::OcclusionDebug::kSurfaceColour), 0u);
    EXPECT_EQ(shown().count(KR::OcclusionDebug::kHiddenColour), 0u);
    KR::cv::kr_RenderTestOC.SetValue(0);
    EXPECT_TRUE(shown().empty()) << "the surfaces' list is shown only while asked for";
    KR::cv::kr_RenderSurfOC.SetValue(0);
    wall.classInfo = post.classInfo = nullptr;
    KGE::g_EntityTables = KGE::EntityTables();
}

// Tested outlines are shown as they were tested: the top of a box seen for sure without its walk
// too, a box beside the screen where it was tested outside it, but nothing for an object that has
// no box (no entity, or a state sized by a rectangle).
TEST_F(TerrainObjects, OnlyBoxOutlinesAreShownAsTested)
{
    KGE::ClassInfo& box = BoxClass({-200, -200, 0}, {200, 200, 500});
    KGE::ClassInfo& sized = BoxClass({-200, -200, 0}, {200, 200, 500});
    entities.back().states[0].width = 300;
    camera.aspect = 1.0f;
    camera.UpdateMatrices();
    AddBlock(4, 1);
    AddBlock(0, 1);
    KGE::GameObject& house = Object({12800, 4000, 0});
    KGE::GameObject& bare = Object({12900, 4400, 0});
    KGE::GameObject& sign = Object({13200, 4000, 0});
    KGE::GameObject& aside = Object({1600, 4000, 0}, KGE::efVisible | KGE::efVisibleAfterFCR); // far to the left
    house.classInfo = aside.classInfo = &box;
    sign.classInfo = &sized;
    house.state = sign.state = aside.state = 0;
    KR::cv::kr_EnableOC.SetValue(1);
    KR::cv::kr_RenderTestOC.SetValue(1);
    Pass();
    const std::vector<KR::OcclusionDebug::Segment> shown = KR::OcclusionDebug::Shown();
    KR::cv::kr_RenderTestOC.SetValue(0);
    EXPECT_EQ(Visited().size(), 4u);
    std::map<uint32_t, int> colours;
    for (const KR::OcclusionDebug::Segment& segment : shown)
        ++colours[segment.colour];
    EXPECT_EQ(colours, (std::map<uint32_t, int>{{KR::OcclusionDebug::kVisibleColour, 4},
                                                {KR::OcclusionDebug::kOutsideColour, 1}}))
        << "the house's top, the first segment of the outline beside the screen, nothing of the others";
    house.classInfo = sign.classInfo = bare.classInfo = aside.classInfo = nullptr;
    KGE::g_EntityTables = KGE::EntityTables();
}

// A particle system is outlined by its render object's box, or without one by a sphere of 30 metres.
TEST_F(TerrainObjects, ParticleSystemsAreOutlinedByTheirBoxOrAWideSphere)
{
    std::vector<uint8_t> objectMemory(4 * KGE::kGameObjectBlockSize), exMemory(4 * KGE::kGameObjectExBlockSize);
    KGE::CreateGameObjectAllocators(4, objectMemory.data(), 4, exMemory.data());
    struct Box final : KGE::IRenderObj {
        bool GetBoundingBox(KSL::Point& min, KSL::Point& max) override
        {
            min = {-100, -100, 0}, max = {100, 100, height};
            return true;
        }
        int32_t height = 200;
    } render;
    camera.aspect = 1.0f;
    camera.UpdateMatrices();
    AddBlock(4, 1);
    records.back().lowest = 20; // a ridge 33 metres ahead, 10 metres above the camera
    AddBlock(4, 2);
    KGE::GameObject& smoke = Object({14400, 8000, 0});
    smoke.GetEx()->visualClass = 1;
    KR::cv::kr_EnableOC.SetValue(1);
    Pass();
    EXPECT_EQ(Visited(), (std::vector<KGE::GameObject*>{&smoke})) << "30 metres round it reach past the ridge";
    smoke.renderObj = &render;
    Pass();
    EXPECT_TRUE(Visited().empty()) << "its box of 2 metres is hidden";
    render.height = 9000;
    Pass();
    EXPECT_EQ(Visited().size(), 1u) << "a tall column of smoke is not";
    smoke.renderObj = nullptr;
    owned.clear();
    map.objects.clear();
    KGE::ReleaseGameObjectAllocators();
}

} // namespace
