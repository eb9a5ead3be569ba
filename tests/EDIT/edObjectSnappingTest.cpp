// Editor objects docked onto their neighbours by snap spots of the same name.
#include "KGE/obj/WorldFixture.h"

#include "EDIT/core/edEditorCanvas.h"
#include "EDIT/objects/edObjectSnapping.h"
#include "KSL/settings/crConfigVar.h"

#include <array>

namespace {

using KSL::Point;

// A plug with one joint ahead of it; a socket with the same joint behind it and another spot.
const char kPlug[] = R"(<entity path="Test/Plug"><state id="idle">
  <attach name="SnapJoint" spot_pos="100,0,0"/></state></entity>)";
const char kSocket[] = R"(<entity path="Test/Socket"><state id="idle">
  <attach name="SnapJoint" spot_pos="-100,0,0"/><attach name="SnapOther" spot_pos="0,100,0"/></state></entity>)";
// Joints that turn the plug to face the socket's joint, which is turned by 90 degrees.
const char kTurningPlug[] = R"(<entity path="Test/TurningPlug"><state id="idle">
  <attach name="SnaporientJoint" spot_pos="100,0,0"/></state></entity>)";
const char kTurningSocket[] = R"(<entity path="Test/TurningSocket"><state id="idle">
  <attach name="SnaporientJoint" spot_pos="-100,0,0" spot_rot="0,0,1,90"/></state></entity>)";
const char kOtherSocket[] = R"(<entity path="Test/OtherSocket"><state id="idle">
  <attach name="SnapOther" spot_pos="-100,0,0"/></state></entity>)";

class ObjectSnappingTest : public objtest::WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        CompileEntities({{"Plug", kPlug},
                         {"Socket", kSocket},
                         {"OtherSocket", kOtherSocket},
                         {"TurningPlug", kTurningPlug},
                         {"TurningSocket", kTurningSocket}});
        Run("local function class(entity, flags) return {__parents = {'CObject'}, __ancestors = {CObject = true}, "
            "__enumflags = flags, entity = entity, __gameflags = 0, __classflags = 0} end "
            "g_Classes.Plug = class('Plug', 0x28) g_Classes.LoosePlug = class('Plug', 0x08) "
            "g_Classes.Socket = class('Socket', 0x28) g_Classes.OtherSocket = class('OtherSocket', 0x28) "
            "g_Classes.TurningPlug = class('TurningPlug', 0x28) "
            "g_Classes.TurningSocket = class('TurningSocket', 0x28) "
            "local all = ClassDescendants('CObject') "
            "for _, name in ipairs{'Plug', 'LoosePlug', 'Socket', 'OtherSocket', 'TurningPlug', 'TurningSocket'} do "
            "all[name] = true end "
            "function ClassDescendants(name) return name == 'CObject' and all or {} end");
        KGE::ReloadStaticClasses();
    }

    // Where the object's joint stands (the description's names keep only their first capital).
    static Point Joint(KGE::GameObject* object)
    {
        int32_t first = -1, end = -1;
        object->GetEntity()->GetAllSpotsRange(KGE::GetIdleStateIndex(), first, end);
        for (int32_t spot = first; spot < end; ++spot)
            if (std::string(object->GetEntity()->GetSpotName(spot).c_str()).ends_with("joint"))
                return object->GetSpotPos(spot);
        return Point();
    }
};

TEST_F(ObjectSnappingTest, APlugDocksOnlyOntoAFittingSpotOfTheSameName)
{
    const struct {
        const char* name;
        const char* plugClass;
        const char* socketClass;
        int32_t socketX, socketScale, expectedX;
    } cases[] = {
        {"the joints meet", "Plug", "Socket", 1400, 100, 1200},
        {"a plug that is not snappable stays", "LoosePlug", "Socket", 1400, 100, 1000},
        {"a joint more than 10 metres away stays apart", "Plug", "Socket", 2300, 100, 1000},
        {"spots of different names never pair", "Plug", "OtherSocket", 1400, 100, 1000},
        {"a scale ratio outside 80 to 120 percent never pairs", "Plug", "Socket", 1400, 150, 1000},
        {"a ratio within it pairs", "Plug", "Socket", 1400, 110, 1190}, // the joint grew to 110 behind it
    };
    for (const auto& c : cases) {
        KGE::GameObject* plug = Place(c.plugClass, Point(1000, 1000));
        KGE::GameObject* socket = Place(c.socketClass, Point(c.socketX, 1000));
        ASSERT_NE(plug, nullptr);
        ASSERT_NE(socket, nullptr);
        socket->SetScale(c.socketScale);
        EDIT::SnapObject(plug);
        EXPECT_EQ(plug->pos.x, c.expectedX) << c.name;
        EXPECT_EQ(plug->pos.y, 1000) << c.name;
        if (c.expectedX != 1000) {
            EXPECT_EQ(Joint(plug), Joint(socket)) << c.name;
        }
        KGE::GameObject::Destroy(plug);
        KGE::GameObject::Destroy(socket);
        Frames(2);
    }
}

// A tolerance in metres whose world units would leave the 32-bit range is refused; the largest one
// taken reaches every near spot.
TEST_F(ObjectSnappingTest, AToleranceBeyondTheRangeOfWorldUnitsIsRefusedAndTheLargestReachesEveryNearSpot)
{
    auto* tolerance = static_cast<KGE::LuaInt*>(KGE::LuaVar::Find("const.SnapDistXYTolerance"));
    EXPECT_FALSE(tolerance->SetValue(42949673)); // x 100 is 4 after a wrap in 32 bits
    EXPECT_TRUE(tolerance->SetValue(100000));
    KGE::GameObject* plug = Place("Plug", Point(1000, 1000));
    KGE::GameObject* socket = Place("Socket", Point(2300, 1000));
    EDIT::SnapObject(plug);
    tolerance->SetValue(10);
    EXPECT_EQ(plug->pos.x, 2100);
    EXPECT_EQ(Joint(plug), Joint(socket));
}

TEST_F(ObjectSnappingTest, AnOrientingJointTurnsThePlugToFaceTheSocketsJoint)
{
    KGE::GameObject* plug = Place("TurningPlug", Point(1000, 1000));
    KGE::GameObject* socket = Place("TurningSocket", Point(1400, 1000));
    EDIT::SnapObject(plug);
    // The joints differ by 90 degrees about the same axis; facing each other adds half a turn.
    EXPECT_EQ(plug->angle, 270 * 60);
    EXPECT_EQ(Joint(plug), Joint(socket));
}

} // namespace

namespace {

// Counts what the preview draws: lines and triangle lists, with their vertices.
struct CountingCanvas : EDIT::IEditorCanvas {
    int lines = 0, boxes = 0;
    std::vector<std::array<float, 3>> lineVertices;
    Primitive open = kLineList;
    void ResetState() override {}
    void Begin(Primitive primitive) override
    {
        open = primitive;
        lines += primitive == kLineList;
        boxes += primitive == kTriangleList;
    }
    void SetColor(uint32_t) override {}
    void Vertex(float x, float y, float z) override
    {
        if (open == kLineList)
            lineVertices.push_back({x, y, z});
    }
    void End() override {}
    void SetDepthTest(DepthTest) override {}
    void SetDepthWrite(bool) override {}
    void DrawPointMarker(const KSL::Point&) override {}
};

TEST_F(ObjectSnappingTest, ThePreviewDrawsTheDockingLineAndMarksEverySpotWithoutMoving)
{
    KGE::GameObject* plug = Place("Plug", Point(1000, 1000));
    Place("Socket", Point(1400, 1000));
    CountingCanvas canvas;
    EDIT::PreviewSnap(plug, canvas);
    EXPECT_EQ(plug->pos.x, 1000);
    EXPECT_EQ(canvas.lines, 1);
    EXPECT_EQ(canvas.boxes, 1); // the socket's joint; its other spot does not pair
    ASSERT_EQ(canvas.lineVertices.size(), 2u);
    EXPECT_FLOAT_EQ(canvas.lineVertices[0][0], 11.0f); // from the plug's joint
    EXPECT_FLOAT_EQ(canvas.lineVertices[1][0], 13.0f); // to the socket's

    // Every snap spot of the objects given is marked.
    canvas = {};
    KGE::GameObject* socket = Place("OtherSocket", Point(2000, 2000));
    EDIT::DrawSnapSpots({plug, socket}, canvas);
    EXPECT_EQ(canvas.boxes, 2);
    EXPECT_EQ(canvas.lines, 0);
}

} // namespace
