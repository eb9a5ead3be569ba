// Picking on a hand-made scene: objects along a ray straight down from the eye, and the precise
// selection's ids and read-back.
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objGameObjectEx.h"
#include "KGE/obj/handles/objHandleManager.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/world/cameras/krCameraHost.h"
#include "KR/world/picking/krPicking.h"
#include "KR/world/picking/krPreciseSelection.h"
#include "KSL/term/crTerminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using KGE::GameObject;
using KSL::Point;

// A controller that only holds its frame.
class StillController : public KR::FrameController {
public:
    void OnAttach() override {}
    void OnDetach() override {}
    void Update(float) override {}
};

// Objects of one entity, a 2 m cube standing on the object's position, seen from an eye 100 m above
// the origin looking straight down.
class PickingTest : public ::testing::Test {
protected:
    // The allocators work in the two vectors, so the vectors must keep their size and outlive
    // them. Each object that calls GetEx() uses one of the 16 extension blocks.
    void SetUp() override
    {
        objectStorage.assign(16 * KGE::kGameObjectBlockSize, 0);
        exStorage.assign(16 * KGE::kGameObjectExBlockSize, 0);
        KGE::CreateGameObjectAllocators(16, objectStorage.data(), 16, exStorage.data());
        entity.states.resize(1);
        entity.states[0].bboxMin = Point(-100, -100, 0);
        entity.states[0].bboxMax = Point(100, 100, 200);
        entity.states[0].bsphereCentre = Point(0, 0, 100);
        // Half the diagonal of the cube is 100 x sqrt(3) = 173.2, rounded up so that the sphere
        // encloses the corners.
        entity.states[0].bsphereRadius = 174;
    }
    void TearDown() override
    {
        // The read-back id is shared by all tests. One left behind could name an object of an
        // earlier test, and that object would win over the candidates of the next pick.
        KR::PreciseSelection::StoreReadBackId(0);
        KGE::ReleaseGameObjectAllocators();
    }

    GameObject& Place(GameObject& object, Point at) { return Place(object, at, entity); }
    // The shape comes through the extension's shapeshifterEntity, so an object needs no class to
    // have a box. The object is returned so that a caller can set a flag, a parent or a class in
    // the same statement.
    static GameObject& Place(GameObject& object, Point at, KGE::Entity& shape)
    {
        object.GetEx()->shapeshifterEntity = &shape;
        object.state = int16_t(KGE::g_EntityTables.idleState);
        object.pos = at;
        return object;
    }

    std::vector<unsigned char> objectStorage, exStorage;
    KGE::Entity entity;
    const Point eye{0, 0, 10000};
    const Point down{0, 0, -500000};
};

TEST_F(PickingTest, TheNearestObjectOnTheRayWinsAndEveryHitIsListed)
{
    GameObject low, high, aside;
    Place(low, {0, 0, 0});
    Place(high, {0, 0, 3000});
    Place(aside, {500, 0, 0});
    std::vector<GameObject*> hits;
    std::vector<Point> points;
    KR::PickRequest request;
    request.hits = &hits;
    request.hitPoints = &points;
    // The point (7, 7, 0) stands for the ground under the cursor and differs from every point on
    // the ray, so a result that fell back to it can be told from a real hit.
    const KR::PickResult pick = KR::PickCandidates(eye, down, {7, 7, 0}, {&low, &aside, &high}, nullptr, request);
    EXPECT_EQ(pick.object, &high);
    EXPECT_EQ(pick.hitPoint, Point(0, 0, 3200)) << "the top of its box";
    // The hits keep the order of the candidates and not that of distance: low comes first although
    // high is nearer. The points run parallel to them, one for each hit.
    EXPECT_EQ(hits, (std::vector<GameObject*>{&low, &high}));
    EXPECT_EQ(points, (std::vector<Point>{{0, 0, 200}, {0, 0, 3200}}));

    const KR::PickResult none = KR::PickCandidates(eye, down, {7, 7, 0}, {&aside}, nullptr, KR::PickRequest());
    EXPECT_EQ(none.object, nullptr);
    EXPECT_EQ(none.hitPoint, Point(7, 7, 0)) << "nothing hit: the ground point";
}

TEST_F(PickingTest, TheObjectsOwnShapeDecidesNotItsBoundingSphere)
{
    // A thin mast 10 m high: its bounding sphere reaches 3 m aside, the mast itself does not.
    KGE::Entity mast;
    mast.states.resize(1);
    mast.states[0].bboxMin = Point(-10, -10, 0);
    mast.states[0].bboxMax = Point(10, 10, 1000);
    mast.states[0].bsphereCentre = Point(0, 0, 500);
    mast.states[0].bsphereRadius = 500;
    GameObject pole;
    Place(pole, {0, 0, 0}, mast);
    // At x = 300 the ray passes 3 m from the centre of a sphere 5 m in radius, so the sphere is
    // met, but the box ends at x = 10.
    const Point besideEye{300, 0, 10000};
    EXPECT_EQ(KR::PickCandidates(besideEye, down, {}, {&pole}, nullptr, KR::PickRequest()).object, nullptr);
    const KR::PickResult onTop = KR::PickCandidates(eye, down, {}, {&pole}, nullptr, KR::PickRequest());
    EXPECT_EQ(onTop.object, &pole);
    EXPECT_EQ(onTop.hitPoint, Point(0, 0, 1000));

    // A collision sphere off the ray: the box is met, the object is not.
    mast.states[0].collisionSpheres.push_back({0, 0, 500, 5});
    // At x = 8 the ray is still inside the box, which ends at 10, but 3 units outside the sphere
    // of radius 5. Once a state has collision spheres, meeting the box is no longer enough.
    EXPECT_EQ(KR::PickCandidates(Point(8, 0, 10000), down, {}, {&pole}, nullptr, KR::PickRequest()).object, nullptr);
}

TEST_F(PickingTest, TheSurfacesFlagPicksOnlyWhatCanBeWalkedOn)
{
    // A platform whose walkable floor lies half a metre above its base.
    KGE::Entity platform;
    platform.states.resize(1);
    platform.states[0].bboxMin = Point(-100, -100, 0);
    platform.states[0].bboxMax = Point(100, 100, 200);
    platform.states[0].surfaces[KGE::kSurfWalk].push_back({0, {{-1000, -1000, 50}, {1000, -1000, 50}, {0, 1000, 50}}});
    GameObject floor, crate;
    Place(floor, {0, 0, 0}, platform);
    Place(crate, {0, 0, 3000});
    KR::PickRequest walk;
    walk.surfaces = true;
    // The crate's top at 3200 is much nearer the eye than the floor, so distance alone would
    // choose the crate. The hit point is on the triangle at z = 50 and not on the platform's box
    // top at 200.
    const KR::PickResult onFloor = KR::PickCandidates(eye, down, {}, {&crate, &floor}, nullptr, walk);
    EXPECT_EQ(onFloor.object, &floor) << "the crate above has nothing to walk on";
    EXPECT_EQ(onFloor.hitPoint, Point(0, 0, 50));
    EXPECT_EQ(KR::PickCandidates(eye, down, {}, {&crate, &floor}, nullptr, KR::PickRequest()).object, &crate);
}

TEST_F(PickingTest, TheTerrainHidesWhatLiesBelowIt)
{
    KGE::Terrain terrain;
    terrain.SetSize(33, 33);
    std::fill(terrain.VisibleHeights(), terrain.VisibleHeights() + terrain.HeightCount(), uint16_t(1000));
    std::fill(terrain.Water(), terrain.Water() + terrain.WaterCount(), uint16_t(0));
    // The same ray as from the eye `above` along `down`, as plain floats. The ground height is
    // taken from the terrain's own answer, so the test does not depend on how stored heights scale
    // to z.
    const float from[3] = {1600, 1600, 10000}, along[3] = {0, 0, -500000};
    const KGE::RayHit ground = terrain.IntersectRaySurface(from, along);
    ASSERT_TRUE(ground.hit);
    GameObject buried, standing;
    // The cube is 200 high, so its top ends 100 below the ground; the standing one rises 200 above
    // it. With both on the ray, only the standing one can be picked.
    Place(buried, {1600, 1600, int32_t(ground.point[2]) - 300});
    Place(standing, {1600, 1600, int32_t(ground.point[2])});
    const Point above{1600, 1600, 10000};
    EXPECT_EQ(KR::PickCandidates(above, down, {}, {&buried}, &terrain, KR::PickRequest()).object, nullptr);
    EXPECT_EQ(KR::PickCandidates(above, down, {}, {&buried, &standing}, &terrain, KR::PickRequest()).object, &standing);
}

TEST_F(PickingTest, SelectableOnlyPicksTheSelectableAncestorAndSkipsLights)
{
    KGE::ClassInfo light;
    light.classFlags = KGE::cfPointLight;
    GameObject parent, child, lamp;
    Place(parent, {5000, 0, 0}).enumFlags |= KGE::efSelectable;
    Place(child, {0, 0, 0}).ex->parent = &parent;
    // The lamp is nearer than the child and is marked selectable itself, so only its class can
    // keep it out of a selectable pick.
    Place(lamp, {0, 0, 3000}).classInfo = &light;
    lamp.enumFlags |= KGE::efSelectable;
    KR::PickRequest request;
    request.selectableOnly = true;
    EXPECT_EQ(KR::PickCandidates(eye, down, {}, {&child, &lamp}, nullptr, request).object, nullptr)
        << "the parent's own sphere lies aside: the child counts only through it";
    parent.pos = {0, 0, 0};
    // The ray now meets both child and parent, and the pick names the parent, since the child does
    // not carry the selectable flag.
    EXPECT_EQ(KR::PickCandidates(eye, down, {}, {&child, &lamp}, nullptr, request).object, &parent);
    // Without selectableOnly a light is picked like other objects.
    EXPECT_EQ(KR::PickCandidates(eye, down, {}, {&lamp}, nullptr, KR::PickRequest()).object, &lamp);
    // The link is cut while both objects are alive, so the child's destructor runs without a
    // parent.
    child.ex->parent = nullptr;
}

TEST_F(PickingTest, TheEditorSelectionHasItsOwnNearestHit)
{
    GameObject near, far;
    Place(near, {0, 0, 3000});
    Place(far, {0, 0, 0}).flags |= KGE::gofEditorSelection;
    // The marked object lies behind the near one, so it loses the ordinary pick. It is still
    // reported in `selected`, which tracks the nearest marked hit separately.
    const KR::PickResult pick = KR::PickCandidates(eye, down, {}, {&near, &far}, nullptr, KR::PickRequest());
    EXPECT_EQ(pick.object, &near);
    EXPECT_EQ(pick.selected, &far);
}

// Ids for the frame being built, read back into the list of the frame finished last.
class PreciseSelectionTest : public PickingTest {
protected:
    void SetUp() override
    {
        PickingTest::SetUp();
        // A view so narrow that the ray runs straight down wherever the cursor is.
        host.camera.fovX = host.camera.fovY = 1e-6f;
        host.frame.LookAt({0, 0, 0}, {0, 0.001f, 100}, {0, 1, 0});
        host.controller.AttachFrame(&host.frame);
        // The host is set globally but lives in the fixture, so TearDown has to clear it before
        // the fixture goes. The cursor ray is built from this host's camera and frame, so both are
        // filled in first.
        KR::SetCameraHost(&host);
        KR::PreciseSelection::CompleteFrame(); // a new frame: the ray is taken again
        KGE::HandleManager::Create(256, 512);
    }
    void TearDown() override
    {
        KGE::HandleManager::Destroy();
        KR::SetCameraHost(nullptr);
        host.controller.AttachFrame(nullptr);
        PickingTest::TearDown();
    }
    static void Bind(GameObject& object)
    {
        // The handle packs the table index above an 8-bit generation: index 3 with generation 1
        // gives 0x301. Precise selection finds its object through this handle, so an object must
        // be bound before it is given an id.
        const int index = KGE::g_pHandleManager->AllocateAsync(&object);
        object.handle = KGE::Handle(uint32_t(index) << 8 | KGE::g_pHandleManager->GetGeneration(index));
    }

    struct Host : KR::CameraHost {
        KR::FrameController* GetController() override { return &controller; }
        void SetController(KR::FrameController*) override {}
        bool CopyGameCamera(KR::Camera& out) override
        {
            out = camera;
            return true;
        }
        bool CopyCursorState(KR::CursorState&) override { return false; }
        bool IsEditorActive() override { return false; }
        KR::CameraFrame frame;
        StillController controller;
        KR::Camera camera;
    } host;
    // Bounding spheres as x, y, z and radius: the ray along x = 0, y = 0 goes through the first
    // and passes 10 m from the centre of the second.
    const float onRay[4] = {0, 0, 1, 1}, offRay[4] = {10, 0, 1, 1};
};

TEST_F(PreciseSelectionTest, ObjectsOnTheCursorRayGetEvenIdsUntilTheListIsFull)
{
    std::vector<GameObject> objects(129);
    // AssignId reads the id as well as writing it, so each one has to start as kMissed. An object
    // that already holds an id would keep it.
    std::vector<uint8_t> ids(objects.size(), KR::PreciseSelection::kMissed);
    for (size_t i = 0; i < objects.size(); ++i) {
        Bind(objects[i]);
        KR::PreciseSelection::AssignId(ids[i], &objects[i], onRay);
    }
    // The n-th accepted object gets 2n: the first 2, the 127th 254. The next would need 256, which
    // does not fit in a byte, so 127 objects fill the list.
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(ids[126], 254);
    EXPECT_EQ(ids[127], KR::PreciseSelection::kListFull);

    uint8_t again = ids[126];
    KR::PreciseSelection::AssignId(again, &objects[126], onRay);
    EXPECT_EQ(again, 254) << "an object already accepted this frame keeps its id";
    uint8_t missed = KR::PreciseSelection::kMissed;
    GameObject aside;
    KR::PreciseSelection::AssignId(missed, &aside, offRay);
    EXPECT_EQ(missed, KR::PreciseSelection::kListFull) << "the full list gives no more ids";
}

TEST_F(PreciseSelectionTest, TheIdReadBackNamesTheObjectOfTheFinishedFrame)
{
    GameObject first, second, aside;
    for (GameObject* object : {&first, &second, &aside})
        Bind(*object);
    uint8_t a = KR::PreciseSelection::kMissed, b = a, c = a;
    // The object off the ray goes first to show that a miss uses up no id: `first` still gets 2
    // and `second` 4.
    KR::PreciseSelection::AssignId(c, &aside, offRay);
    KR::PreciseSelection::AssignId(a, &first, onRay);
    KR::PreciseSelection::AssignId(b, &second, onRay);
    EXPECT_EQ(c, KR::PreciseSelection::kMissed);
    ASSERT_EQ(b, 4);
    // Ids are looked up in the list of the finished frame, so nothing read back can name these
    // objects before this call.
    KR::PreciseSelection::CompleteFrame();
    struct Case {
        uint8_t id;
        GameObject* object;
    };
    // An even id names entry id / 2 - 1: 4 gives entry 1 and 2 gives entry 0. Id 6 would be entry
    // 2, past the end of a list of two; 0 and the odd 1 name nothing.
    for (const Case& k : {Case{4, &second}, Case{2, &first}, Case{1, nullptr}, Case{0, nullptr}, Case{6, nullptr}}) {
        KR::PreciseSelection::StoreReadBackId(k.id);
        EXPECT_EQ(KR::PreciseSelection::GetObject(), k.object) << int(k.id);
    }
    KR::PreciseSelection::StoreReadBackId(4);
    second.flags |= KGE::gofWaitingGC;
    EXPECT_EQ(KR::PreciseSelection::GetObject(), nullptr) << "an object waiting for the collector";

    // Precise selection wins over a nearer object along the ray, without a hit point.
    second.flags &= ~KGE::gofWaitingGC;
    GameObject nearer;
    Place(nearer, {0, 0, 3000});
    // The id read back is still 4. `second` was never placed and is not among the candidates, yet
    // it is the result, so the pick asks precise selection first.
    const KR::PickResult pick = KR::PickCandidates(eye, down, {}, {&nearer}, nullptr, KR::PickRequest());
    EXPECT_EQ(pick.object, &second);
    EXPECT_EQ(pick.hitPoint, Point(0, 0));
    KR::cv::kr_EnablePreciseSelection.SetValue(0);
    EXPECT_EQ(KR::PreciseSelection::GetObject(), nullptr) << "switched off";
    KR::cv::kr_EnablePreciseSelection.SetValue(1);
    // `second` itself is still alive here; only its handle is freed. The lookup goes through the
    // handle table, so it gives null instead of a stale pointer.
    KGE::g_pHandleManager->Free(KGE::HandleIndex(second.handle));
    EXPECT_EQ(KR::PreciseSelection::GetObject(), nullptr) << "an object gone since the frame";
}

} // namespace
