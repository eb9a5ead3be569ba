/*
 * Builds game objects by hand, wraps each in a GameRenderObj and checks what that passes on:
 * placement, colours, animation calls, shader constants and cull mode. The fixture supplies the
 * memory pools, and a render object is detached from its game object first and destroyed by the
 * collector later. Tests that need meshes install a state source, a global hook that must be reset
 * before the state is emptied. Queued ground moves and the terrain light factor are tested beside
 * them without any render object.
 */
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objGameObjectEx.h"
#include "KGE/obj/handles/objHandleManager.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/meshes/krSkinMeshRenderObj.h"
#include "KR/support/KrVars.h"
#include "KR/world/cameras/krCameraAttachedMoves.h"
#include "KR/world/renderobjects/krGameRenderObj.h"
#include "KR/world/renderobjects/krRenderObjGC.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// Gives each test fresh pools: four render objects, eight game objects and eight extensions. Tests
// that make more than four render objects must release some on the way.
class GameRenderObjTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The division rounds down, so one more word covers the remainder: four blocks of 101
        // bytes are 404 bytes, or 50 words, and the 51st makes room for the last four bytes. Words
        // of 64 bits also keep the start aligned to eight bytes.
        storage.assign(4 * KR::GameRenderObj::BlockSize() / sizeof(uint64_t) + 1, 0);
        KR::GameRenderObj::InitAllocator(4, storage.data());
        objectStorage.assign(8 * KGE::kGameObjectBlockSize, 0);
        exStorage.assign(8 * KGE::kGameObjectExBlockSize, 0);
        KGE::CreateGameObjectAllocators(8, objectStorage.data(), 8, exStorage.data());
    }
    void TearDown() override
    {
        // The render objects live in the pool, so the collector has to destroy them before the
        // allocator is closed.
        gc.ReleaseAll();
        KR::GameRenderObj::DoneAllocator();
        KGE::ReleaseGameObjectAllocators();
    }

    krtest::ScriptValues vars;
    std::vector<uint64_t> storage;
    std::vector<unsigned char> objectStorage, exStorage;
    // Declared last and so destroyed first, while the storage above still exists.
    KR::RenderObjGC gc;
};

TEST_F(GameRenderObjTest, AnObjectWithNothingToDrawAnswersTheDefaults)
{
    KGE::GameObject object;
    auto* render = new KR::GameRenderObj(&object, 0);
    EXPECT_EQ(render->GetLOD(), -1);
    EXPECT_EQ(render->GetOpCount(), 0u);
    EXPECT_EQ(render->GetInner(), nullptr);
    EXPECT_EQ(render->GetTypeID(), 27214);
    EXPECT_TRUE(render->CastsNoShadow());
    EXPECT_EQ(render->GetEffectiveOpacity(), 0.0f);
    // Counts over the whole pool, so it also shows that earlier tests left no render object
    // behind.
    EXPECT_EQ(KR::GameRenderObj::GetLiveCount(), 1);
    // Asks for all sixteen low bits. No light has been chosen, so bits 8 and 9 must still read 0:
    // the caller's mask may not write into the count.
    render->SetLayerMask(0xFFFF);
    EXPECT_EQ(render->m_nLayerMask & 0x300u, 0u) << "bits 8 and 9 carry the number of chosen lights";
    render->DetachObject(); // the collector destroys it after the object is gone
}

// A state with meshes whose render data cannot be had is logged with the debug output; a state of
// the entity's own without meshes draws nothing and says nothing.
TEST_F(GameRenderObjTest, AStateWithoutRenderDataIsLoggedUnlessItHasNoMeshes)
{
    testsupport::LogCapture log("render-data-log");
    // The silent case runs first, so that no line logged by the other case can be in the text it
    // searches.
    for (bool meshes : {false, true}) {
        KGE::Entity entity;
        entity.name = KSL::StrID("Hut");
        entity.states.emplace_back();
        if (meshes)
            entity.states[0].lods.emplace_back();
        KGE::GameObject object;
        // Gives the object an entity made on the spot, so that no entity has to be loaded or
        // registered.
        object.GetEx()->shapeshifterEntity = &entity;
        object.state = KGE::g_EntityTables.idleState;
        auto* render = new KR::GameRenderObj(&object, 0);
        const bool logged = log.Text().find("Failed GetStateRenderData for entity Hut, state ") != std::string::npos;
        EXPECT_EQ(logged, meshes);
        render->DetachObject();
    }
}

TEST_F(GameRenderObjTest, ColourConstantsFollowTheGameObject)
{
    // Red 50 %, green 100 %, blue 200 %, opacity 40 %.
    KGE::GameObject object;
    // Each byte is a percentage, with red lowest: 0x32 is 50, 0x64 is 100, 0xC8 is 200 and 0x28 is
    // 40. The vectors hold them divided by 100, so blue becomes 2.0 and is not cut off at 1.
    object.colorModifier = 0x28C86432;
    auto* render = new KR::GameRenderObj(&object, 0);
    EXPECT_FLOAT_EQ(render->GetColorVec()[0], 1.0f) << "the default colour is white";
    EXPECT_FLOAT_EQ(render->GetColorModifierVec()[0], 0.5f);
    EXPECT_FLOAT_EQ(render->GetColorModifierVec()[1], 1.0f);
    EXPECT_FLOAT_EQ(render->GetColorModifierVec()[2], 2.0f);
    // The opacity, the top byte, travels in the third miscellaneous parameter and not with the
    // colour modifier.
    EXPECT_FLOAT_EQ(render->GetMiscParams()[2], 0.4f);
    EXPECT_FLOAT_EQ(render->GetMiscParams()[3], 1.0f) << "the terrain light factor starts at 1";
    render->DetachObject(); // the collector destroys it after the object is gone

    // Half way through a fade from 100 % to black, each frame's update shows the colour of its time.
    KGE::GameObject fading;
    fading.GetEx()->visualClass = 1;
    // The fade starts at -500 and lasts 1000, so at time 0 half of it has passed: 100 % going to 0
    // % stands at 50 %.
    fading.SetColorModifier(0x000000, -500, 1000);
    auto* faded = new KR::GameRenderObj(&fading, 0);
    faded->Update(true);
    EXPECT_FLOAT_EQ(faded->GetColorModifierVec()[0], 0.5f);
    EXPECT_FLOAT_EQ(faded->GetColorModifierVec()[2], 0.5f);
    faded->DetachObject();
}

// Global because the console sink is a plain function pointer, so the lambda given to it cannot
// capture a local list.
std::vector<std::string> g_renderLines;

TEST_F(GameRenderObjTest, AnExhaustedPoolGivesNoObjectAndSaysSoOnce)
{
    const uint32_t flags = KR::g_catRender.flags;
    // The message goes to the console only while its category has this flag; the old flags are put
    // back below.
    KR::g_catRender.flags |= KSL::DebugCategory::kToConsole;
    g_renderLines.clear();
    KSL::Debug::SetConsoleSinks([](const char* text) { g_renderLines.push_back(text); }, nullptr);
    // Two more than the pool has blocks. Both surplus objects fail, yet one line is expected.
    KGE::GameObject objects[6];
    std::vector<KR::GameRenderObj*> made;
    // On an empty pool this class's new gives null and the constructor does not run, so each
    // result has to be tested before use.
    for (KGE::GameObject& object : objects)
        if (auto* render = new KR::GameRenderObj(&object, 0))
            made.push_back(render);
    KSL::Debug::SetConsoleSinks(nullptr, nullptr);
    KR::g_catRender.flags = flags;
    EXPECT_EQ(made.size(), 4u);
    EXPECT_EQ(g_renderLines,
              std::vector<std::string>{
                  "More than 4 objects to draw (config.MaxGameRenderObjCount): the others are not drawn\n"});
    for (KR::GameRenderObj* render : made)
        render->DetachObject(); // the collector destroys them after the objects are gone
}

// A parent's drawing object with one bone, "hand", lifted 5 units above its origin.
class BonedRenderObj : public KR::IRenderObj {
public:
    // The index 2 merely has to differ from -1, the answer for a bone that does not exist.
    int FindBone(const KSL::StrID* name) override { return *name == KSL::StrID("hand") ? 2 : -1; }
    // The translation is in elements 12 to 14, so the 5 is the height. The index is ignored, since
    // there is one bone.
    void GetBoneMatrix(int, KR::Matrix4& out) override { out = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1}}; }
};

// Records what the game render object asks of its inner object.
class RecordingRenderObj : public KR::IRenderObj {
public:
    explicit RecordingRenderObj(std::string& log) : log(log) {}
    // Writes one entry per call, with the channel, "restart" if asked for, the start time, "none"
    // if there is no animation, and the current time. The tests compare this text exactly, spaces
    // included.
    void PlayAnim(int channel, const KGE::AnimChannel& record, KR::IRenderAnim* anim, int now, int,
                  bool restart) override
    {
        log += "play " + std::to_string(channel) + (restart ? " restart" : "") + " start " +
               std::to_string(record.start) + (anim ? "" : " none") + " at " + std::to_string(now) + "; ";
    }
    void SetAnimSpeed(int percent) override { log += "speed " + std::to_string(percent) + "; "; }
    // A reference to the test's string, which has to outlive the render object. The collector may
    // destroy that object well after the test has detached it.
    std::string& log;
};

// Lets a test see the inner object's calls although GameRenderObj creates that object itself:
// every render object made from the mesh writes to the mesh's log.
class RecordingMesh : public KR::IMesh {
public:
    explicit RecordingMesh(std::string& log) : log(log) {}
    int GetType() override { return KR::kMeshSkinned; }
    KR::IRenderObj* CreateRenderObj() override { return new RecordingRenderObj(log); }
    int GetVertexCount() override { return 0; }
    int GetTriangleCount() override { return 0; }
    bool IsStatic() override { return false; }
    std::string& log;
};

// Fits any mesh, so that a channel is never refused for a mismatch between animation and mesh.
class RecordingAnim : public KR::IRenderAnim {
public:
    int GetType() override { return KR::kMeshSkinned; }
    bool IsCompatible(KR::IMesh*) override { return true; }
};

// Objects showing a particle system: they have a drawing object to place without any entity.
class PlacedObjectTest : public GameRenderObjTest {
protected:
    static void ShowParticles(KGE::GameObject& object)
    {
        KGE::GameObjectEx* ex = object.GetEx();
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_NE(ex, nullptr);
        ex->visualClass = 1;
        ex->idParFile = KSL::StrID("particles/none");
    }
    // The inner object must exist, so tests check GetInner before they call this.
    static KR::Vec3F PositionOf(KR::GameRenderObj* render) { return render->GetInner()->m_Transform.position; }
};

TEST_F(PlacedObjectTest, AParticleObjectDrawsThroughAParticleRenderObjectAtItsPosition)
{
    KGE::GameObject object;
    ShowParticles(object);
    object.pos = {1000, 2000, 300};
    // Marks the position as new, so that the render object takes it over.
    object.flags |= KGE::kGofPositionChanged;
    auto* render = new KR::GameRenderObj(&object, 0);
    ASSERT_NE(render->GetInner(), nullptr);
    // The type number tells the particle render object from the one a mesh would create.
    EXPECT_EQ(render->GetInner()->GetTypeID(), 681);
    const KR::Vec3F at = PositionOf(render);
    EXPECT_FLOAT_EQ(at.x, 10.0f) << "positions are in renderer units, world units / 100";
    EXPECT_FLOAT_EQ(at.y, 20.0f);
    EXPECT_FLOAT_EQ(at.z, 3.0f);
    render->DetachObject();
}

TEST_F(PlacedObjectTest, ACameraAttachedObjectStandsByItsOffsetAlongTheCamerasAxesAndMayFaceIt)
{
    KR::Camera camera;
    // The camera's rows are right, up and forward: here +x, +z and +y.
    camera.frame.rows[0] = {1, 0, 0};
    camera.frame.rows[1] = {0, 0, 1};
    camera.frame.rows[2] = {0, 1, 0};
    camera.frame.position = {10, 20, 5};
    KR::GameRenderFrame frame;
    frame.number = 1;
    frame.camera = &camera;
    // The frame is static and shared by all render objects. It points to the local camera, so it
    // is replaced by an empty one before the test ends.
    KR::GameRenderObj::SetFrame(frame);

    KGE::GameObject object;
    ShowParticles(object);
    // Far from the camera: if this position were used, x would come out as 900 instead of 11.
    object.pos = {90000, 90000, 0};
    object.flags |= KGE::gofAttachedToCamera | KGE::kGofPositionChanged;
    // The offset is right, up and ahead in world units. (100, 200, 300) is 1, 2 and 3 in renderer
    // units, and from the eye at (10, 20, 5) that leads to (11, 23, 7).
    object.GetEx()->cameraOffset = KSL::Point(100, 200, 300);
    auto* render = new KR::GameRenderObj(&object, 0);
    ASSERT_NE(render->GetInner(), nullptr);
    const KR::Vec3F at = PositionOf(render);
    EXPECT_FLOAT_EQ(at.x, 11.0f) << "one metre to the right of the eye";
    EXPECT_FLOAT_EQ(at.y, 23.0f) << "three ahead";
    EXPECT_FLOAT_EQ(at.z, 7.0f) << "two up; the object's own position does not count";

    object.GetEx()->faceCamera = true;
    // A new number makes this another frame, in which the turn towards the camera can take effect.
    frame.number = 2;
    KR::GameRenderObj::SetFrame(frame);
    render->Update(true);
    // An object's rows are right, front and up, while the camera's are right, up and forward. The
    // front is the camera's forward (0, 1, 0) negated.
    const KR::Transform& turned = render->GetInner()->m_Transform;
    EXPECT_FLOAT_EQ(turned.rows[0].x, 1.0f) << "its right is the camera's";
    EXPECT_FLOAT_EQ(turned.rows[1].y, -1.0f) << "its front looks back at the eye";
    EXPECT_FLOAT_EQ(turned.rows[2].z, 1.0f) << "its up is the camera's";

    KR::GameRenderObj::SetFrame(KR::GameRenderFrame());
    render->DetachObject();
}

TEST_F(GameRenderObjTest, GroundMovesOfCameraAttachedObjectsWaitForTheScriptThreadAndSkipObjectsGone)
{
    KGE::HandleManager::Create(16, 32);
    KGE::GameObject kept, gone;
    for (KGE::GameObject* object : {&kept, &gone}) {
        const int index = KGE::g_pHandleManager->AllocateAsync(object);
        // A handle holds the table index above the low eight bits and the generation in them:
        // index 3 with generation 1 gives 0x301.
        object->handle = KGE::Handle(uint32_t(index) << 8 | KGE::g_pHandleManager->GetGeneration(index));
    }
    const KSL::Point start = kept.pos;
    // The queue takes handles and not pointers, so an object that goes away before the moves are
    // applied can be recognised.
    KR::QueueCameraAttachedMove(kept.handle, 500, 600);
    KR::QueueCameraAttachedMove(gone.handle, 700, 800);
    KR::QueueCameraAttachedMove(kept.handle, 510, 610);
    EXPECT_EQ(kept.pos, start) << "queued, not moved";
    // Only the handle ends here. The object itself is still on the stack, so the test can see that
    // its position was left alone.
    KGE::g_pHandleManager->Free(KGE::HandleIndex(gone.handle));
    KR::ApplyCameraAttachedMoves();
    EXPECT_EQ(kept.pos.x, 510) << "the last move wins";
    EXPECT_EQ(kept.pos.y, 610);
    EXPECT_EQ(gone.pos, start);
    KR::ApplyCameraAttachedMoves();
    EXPECT_EQ(kept.pos.x, 510) << "each move is made once";
    // The manager is global; it is taken down here because the fixture does not do it.
    KGE::HandleManager::Destroy();
}

TEST_F(PlacedObjectTest, AnAttachedObjectStandsOnItsParentsSpot)
{
    // The parent, turned by 90 degrees, has a spot one unit ahead of it; the child keeps its own height.
    KGE::Entity entity;
    KGE::Entity::Attach spot;
    // Element 12 is the x translation, in renderer units: one unit ahead of the parent before its
    // turn is applied.
    spot.matrix[12] = 1.0f;
    entity.spots.push_back(spot);
    KGE::GameObject parent, child;
    parent.GetEx()->shapeshifterEntity = &entity;
    parent.pos = {1000, 2000, 0};
    // Angles count sixtieths of a degree, so 5400 is a quarter turn. It swings the spot from +x to
    // +y, and the child stands at (10, 20 + 1).
    parent.angle = 90 * 60;
    ShowParticles(child);
    child.ex->parent = &parent;
    child.ex->idxAttachSpot = 0;
    child.pos = {0, 0, 700};
    child.flags |= KGE::kGofPositionChanged;
    auto* render = new KR::GameRenderObj(&child, 0);
    float own[3];
    // The height is compared with the child's own precise position, since only x and y come from
    // the spot.
    child.GetVisualPosPrecise(0, own);
    const KR::Vec3F at = PositionOf(render);
    EXPECT_NEAR(at.x, 10.0f, 1e-4f);
    EXPECT_NEAR(at.y, 21.0f, 1e-4f);
    EXPECT_FLOAT_EQ(at.z, own[2]);
    render->DetachObject();
    // The link was set by hand, so it is also taken away by hand before the two objects are
    // destroyed.
    child.ex->parent = nullptr;
}

TEST_F(PlacedObjectTest, AnObjectOnABoneFollowsItOrStopsWhenTheBoneIsMissing)
{
    // The spot's bone names the bone; its note is free text and names none.
    struct Case {
        const char* bone;
        const char* note;
        bool follows;
    };
    // Three rounds make three render objects, which fits the pool of four without a release in
    // between.
    for (const Case& c : {Case{"hand", "", true}, Case{"tail", "", false}, Case{"", "hand", false}}) {
        SCOPED_TRACE(std::string(c.bone) + "/" + c.note);
        KGE::Entity entity;
        KGE::Entity::Attach spot;
        spot.bone = KSL::StrID(c.bone);
        spot.note = KSL::StrID(c.note);
        spot.matrix[12] = 1.0f;
        entity.spots.push_back(spot);
        BonedRenderObj parentRender;
        parentRender.m_Transform.SetPosition({10, 0, 0});
        KGE::GameObject parent, child;
        parent.GetEx()->shapeshifterEntity = &entity;
        // The parent's drawing object is a local of the test. The bone is looked up through this
        // pointer, which is cleared again at the end of the round.
        parent.renderObj = &parentRender;
        ShowParticles(child);
        child.ex->parent = &parent;
        child.ex->idxAttachSpot = 0;
        child.flags |= KGE::kGofAttachedAtBone;
        auto* render = new KR::GameRenderObj(&child, 0);
        // With the bone missing, the constructor takes the flag off the child, so the object does
        // not go on searching for it.
        EXPECT_EQ((child.flags & KGE::kGofAttachedAtBone) != 0, c.follows);
        if (c.follows) {
            const KR::Vec3F at = PositionOf(render);
            // x is 1 from the spot plus 10 from the parent, and z is the 5 of the bone.
            EXPECT_FLOAT_EQ(at.x, 11.0f) << "spot, then bone, then the parent's placement";
            EXPECT_FLOAT_EQ(at.z, 5.0f);
        } else {
            EXPECT_FALSE(render->GetInner()->m_Transform.IsPlaced()) << "no transform update that frame";
        }
        render->DetachObject();
        child.ex->parent = nullptr;
        parent.renderObj = nullptr;
    }
}

TEST_F(GameRenderObjTest, AnimationChannelsPlayWhatChangedAndRestartWhatIsNew)
{
    // The log and the state are static: the lambda handed to SetStateRenderSource captures
    // nothing, and the collector can destroy the recording object late.
    static std::string log;
    static KR::StateRender state;
    log.clear();
    state.lods.resize(1);
    state.lods[0].mesh = KSL::RCPtr<KR::IMesh>(new RecordingMesh(log));
    state.animated = true;
    state.anim = KSL::RCPtr<KR::IRenderAnim>(new RecordingAnim);
    // The state's 50 % and the object's modifier of 200 % multiply to 100 %, the "speed 100" in
    // the log.
    state.animSpeed = 50;
    KR::SetStateRenderSource([](KGE::Entity*, int32_t, bool) { return &state; });
    KGE::Entity entity;
    entity.states.resize(1);
    entity.states[0].lods.resize(1);
    KGE::GameObject object;
    object.GetEx()->shapeshifterEntity = &entity;
    object.ex->animSpeedModifier = 200;
    object.state = int16_t(KGE::g_EntityTables.idleState);
    object.ex->baseChannel.state = object.state;
    object.ex->baseChannel.start = 40;

    auto* render = new KR::GameRenderObj(&object, 0);
    // Searches instead of comparing, because construction may write more than these two entries. A
    // channel seen for the first time is restarted.
    EXPECT_NE(log.find("speed 100; play 0 restart start 40 at 0; "), std::string::npos) << log;

    log.clear();
    // Bit 0 stands for channel 0. A minor change plays the channel again with its old start of 40,
    // so the animation does not jump back.
    object.ex->channelMinorMask = 1;
    render->SetTime(500);
    EXPECT_EQ(log, "speed 100; play 0 start 40 at 500; ") << "a retuned channel plays on without a restart";
    EXPECT_EQ(object.ex->channelMinorMask, 0) << "the renderer clears the change marks";

    log.clear();
    // The speed is passed on at every update, but the channel is not, because its mark was cleared
    // by the call before.
    render->SetTime(600);
    EXPECT_EQ(log, "speed 100; ") << "nothing changed, nothing played";

    render->DetachObject();
    // Destroys the render object first, then removes the source, and only then empties the state,
    // so that nothing can still use the mesh or the animation.
    gc.ReleaseAll();
    KR::SetStateRenderSource(nullptr);
    state = {};
}

// An inner object of one operation that keeps the names and values of the constants bound to it.
class ConstantsRenderObj : public KR::IRenderObj {
public:
    class Op : public KR::IRenderOp {
    public:
        void AddShaderConstant(KSL::StrID name, int32_t, const void* data, uint32_t) override
        {
            // Keeps the address and not a copy, so a test reads the value as it is at that moment.
            // The pointer is good only while the owner of the constant lives.
            bound[name.c_str()] = static_cast<const float*>(data);
        }
        std::map<std::string, const float*> bound;
    };
    uint32_t GetOpCount() override { return 1; }
    // The index can be ignored, as the count above is 1.
    KR::IRenderOp* GetOp(uint32_t) override { return &op; }
    Op op;
};

class ConstantsMesh : public KR::IMesh {
public:
    int GetType() override { return KR::kMeshSkinned; }
    KR::IRenderObj* CreateRenderObj() override { return new ConstantsRenderObj; }
    int GetVertexCount() override { return 0; }
    int GetTriangleCount() override { return 0; }
    bool IsStatic() override { return false; }
};

// Entities flagged for texture offsets give every operation of their objects the "tcDiff" constant
// (0, 0, -, 1) besides the colours; the others only the colours.
TEST_F(GameRenderObjTest, TextureOffsetEntitiesBindTheTcDiffConstant)
{
    static KR::StateRender state;
    // Static like the state, which holds a plain pointer to it.
    static KR::Material material;
    state.lods.resize(1);
    state.lods[0].mesh = KSL::RCPtr<KR::IMesh>(new ConstantsMesh);
    state.lods[0].materials = {{KSL::StrID("body"), &material}};
    KR::SetStateRenderSource([](KGE::Entity*, int32_t, bool) { return &state; });
    for (bool flagged : {false, true}) {
        SCOPED_TRACE(flagged ? "flagged" : "plain");
        KGE::Entity entity;
        entity.textureOffset = flagged;
        entity.states.resize(1);
        entity.states[0].lods.resize(1);
        KGE::GameObject object;
        object.GetEx()->shapeshifterEntity = &entity;
        object.state = int16_t(KGE::g_EntityTables.idleState);
        auto* render = new KR::GameRenderObj(&object, 0);
        // The mesh made this object, so the cast gives the test back its own class with the
        // recorded names.
        auto* inner = dynamic_cast<ConstantsRenderObj*>(render->GetInner());
        ASSERT_NE(inner, nullptr);
        const auto& bound = inner->op.bound;
        // In a map each count is 0 or 1, so a sum of 3 means that all three names are bound.
        EXPECT_EQ(bound.count("Color") + bound.count("ColorModifier") + bound.count("MiscInstancedParams"), 3u);
        ASSERT_EQ(bound.count("tcDiff"), flagged ? 1u : 0u);
        if (flagged) {
            const float* tcDiff = bound.at("tcDiff");
            EXPECT_EQ(tcDiff[0], 0.0f);
            EXPECT_EQ(tcDiff[1], 0.0f);
            EXPECT_EQ(tcDiff[3], 1.0f);
        }
        render->DetachObject();
        // Destroys the render object while its entity and game object still exist; both end with
        // this round.
        gc.ReleaseAll();
    }
    KR::SetStateRenderSource(nullptr);
    state = {};
}

TEST_F(GameRenderObjTest, MirroringAndTwoSidedMaterialsChooseTheFacesDrawn)
{
    struct Case {
        const char* name;
        bool parentMirrored, childMirrored, twoSided, shadowPass;
        uint32_t cull;
    };
    constexpr uint32_t kSetCull = 77; // the shadow-bias set's own choice
    // In the colour pass the mirroring of child and parent is combined, so one flip turns CCW to
    // CW and two cancel. In the shadow pass only the object's own flag counts: the first shadow
    // case has a mirrored parent and still gets the set's 77. A two-sided material draws both
    // faces in either pass, whatever is mirrored.
    const Case cases[] = {
        {"plain", false, false, false, false, plat::GfxCull::CCW},
        {"mirrored", false, true, false, false, plat::GfxCull::CW},
        {"mirrored parent", true, false, false, false, plat::GfxCull::CW},
        {"two flips cancel", true, true, false, false, plat::GfxCull::CCW},
        {"two-sided", false, true, true, false, plat::GfxCull::None},
        {"shadow of a plain object", true, false, false, true, kSetCull},
        {"shadow of a mirrored object", false, true, false, true, plat::GfxCull::CW},
        {"two-sided shadow", false, false, true, true, plat::GfxCull::None},
    };
    KR::ObjectShadowBias bias;
    bias.cullMode = kSetCull;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KGE::GameObject parent, child;
        parent.flags = c.parentMirrored ? uint32_t(KGE::kGofMirrored) : 0u;
        child.flags = c.childMirrored ? uint32_t(KGE::kGofMirrored) : 0u;
        child.GetEx()->parent = &parent;
        KR::Material material;
        material.options = c.twoSided ? KR::MaterialOption::kTwoSided : 0;
        auto* render = new KR::GameRenderObj(&child, 0);
        EXPECT_EQ(render->CullModeFor(&material, c.shadowPass, bias), c.cull);
        render->DetachObject();
        // Eight cases share a pool of four blocks, so each round has to give its block back before
        // the next.
        gc.ReleaseAll();
        child.ex->parent = nullptr;
    }
}

class BonedMesh : public KR::IMesh {
public:
    int GetType() override { return KR::kMeshSkinned; }
    KR::IRenderObj* CreateRenderObj() override { return new BonedRenderObj; }
    int GetVertexCount() override { return 0; }
    int GetTriangleCount() override { return 0; }
    bool IsStatic() override { return false; }
};

TEST_F(GameRenderObjTest, SpotsOnABoneFollowItAndOthersStandWithTheObject)
{
    // The object stands at (10, 20, 0) m; spot 0 lies 1 m ahead of the bone "hand" (5 m up), spot 1
    // is a fixed spot 2 m ahead of the object.
    static KR::StateRender state;
    state.lods.resize(1);
    state.lods[0].mesh = KSL::RCPtr<KR::IMesh>(new BonedMesh);
    // The source ignores the entity and state it is asked for and always answers with the one
    // static state.
    KR::SetStateRenderSource([](KGE::Entity*, int32_t, bool) { return &state; });
    KGE::Entity entity;
    entity.states.resize(1);
    entity.states[0].lods.resize(1);
    entity.spots.resize(2);
    entity.spots[0].bone = KSL::StrID("hand");
    entity.spots[0].matrix[12] = 1.0f;
    entity.spots[1].pos = {200, 0, 0};
    KGE::GameObject object;
    object.GetEx()->shapeshifterEntity = &entity;
    object.state = int16_t(KGE::g_EntityTables.idleState);
    object.pos = {1000, 2000, 0};
    object.flags |= KGE::kGofPositionChanged;
    auto* render = new KR::GameRenderObj(&object, 0);
    KSL::Point at;
    // The answer is in world units: object (10, 20, 0), bone (0, 0, 5) and spot (1, 0, 0) add up
    // to (11, 20, 5), times 100.
    render->GetSpotPos(0, at, 0);
    EXPECT_EQ(at, KSL::Point(1100, 2000, 500));
    // A spot without a bone gives the same point as the game object's own calculation.
    render->GetSpotPos(1, at, 0);
    EXPECT_EQ(at, object.GetSpotPos(1));
    render->GetSpotPos(-1, at, 0);
    EXPECT_EQ(at, KSL::Point(1000, 2000, 0)) << "no spot: where the object's drawing stands";

    KSL::Point axis;
    // Starts at a value the call should not return, so the 0 below shows that the angle was
    // written.
    int angle = -1;
    render->GetSpotRotation(0, axis, angle, 0);
    EXPECT_EQ(angle, 0) << "the bone does not turn";

    // Another object on the bone through its spot: the same matrix as its render object would get.
    KGE::GameObject child;
    child.GetEx()->parent = &object;
    child.ex->idxAttachSpot = 0;
    child.flags |= KGE::kGofAttachedAtBone;
    // The matrix of a child on a bone is found through the parent's render object, so the parent
    // has to know it first.
    object.renderObj = render;
    const KR::Matrix4 onBone = KR::CalcGameObjectMatrix(child);
    EXPECT_FLOAT_EQ(onBone.m[12], 11.0f);
    EXPECT_FLOAT_EQ(onBone.m[14], 5.0f);
    // Without the flag and the parent, the matrix comes from the child's own position and angle:
    // (300, 400) becomes (3, 4), and 5400 sixtieths are 90 degrees.
    child.flags &= ~KGE::kGofAttachedAtBone;
    child.ex->parent = nullptr;
    child.pos = {300, 400, 0};
    child.angle = 90 * 60;
    const KR::Matrix4 standing = KR::CalcGameObjectMatrix(child);
    EXPECT_NEAR(standing.m[1], 1.0f, 1e-6f) << "turned a quarter about the vertical";
    EXPECT_FLOAT_EQ(standing.m[12], 3.0f);
    EXPECT_FLOAT_EQ(standing.m[13], 4.0f);

    // Cleared before the release below, which destroys the object it points to.
    object.renderObj = nullptr;
    render->DetachObject();
    gc.ReleaseAll();
    KR::SetStateRenderSource(nullptr);
    state = {};
}

TEST(TerrainLight, GroundFacingTheSunIsLitMoreAndASunBelowTheHorizonLightsAllAlike)
{
    // Flat ground, or ground rising towards +x (facing -x); terrains share their grids, so one
    // terrain takes either shape.
    KGE::Terrain terrain;
    terrain.SetSize(33, 33);
    // Clears the water grid, so that the factor depends on the ground alone.
    std::fill(terrain.Water(), terrain.Water() + terrain.WaterCount(), uint16_t(0));
    // Rewrites the whole grid. A row has 33 heights, so i % 33 is the column: sample 34 is column
    // 1 and gets 1100 on the ramp, wherever its row lies.
    const auto shape = [&terrain](bool ramp) {
        for (size_t i = 0; i < terrain.HeightCount(); ++i)
            terrain.VisibleHeights()[i] = uint16_t(ramp ? 1000 + 100 * (i % 33) : 1000);
    };
    const KR::Vec3F middle{32, 32, 0};
    struct Case {
        const char* name;
        bool ramp;
        // The direction in which the light travels, not the way to the sun. (0, 0, -1) shines
        // straight down, and (1, 0, -1) comes from -x and meets the ramp face on. A z of 0 or more
        // means a sun on or below the horizon.
        float sun[3];
        // The factor is compared with that of flat ground, which is 1. The bounds 1.01 and 0.99
        // keep the slopes clearly off that value despite the tolerance.
        float low, high;
    };
    const Case cases[] = {
        {"flat ground, sun overhead", false, {0, 0, -1}, 1, 1}, {"flat ground, low sun", false, {1, 0, -0.2f}, 1, 1},
        {"sun below the horizon", true, {1, 0, 0.5f}, 1, 1},    {"sun on the horizon", true, {1, 0, 0}, 1, 1},
        {"slope facing the sun", true, {1, 0, -1}, 1.01f, 10},  {"slope facing away", true, {-1, 0, -1}, 0, 0.99f},
    };
    for (const Case& c : cases) {
        shape(c.ramp);
        const float factor = KR::TerrainLightFactor(terrain, middle, c.sun);
        EXPECT_GE(factor, c.low - 1e-4f) << c.name;
        EXPECT_LE(factor, c.high + 1e-4f) << c.name;
    }
}

} // namespace
