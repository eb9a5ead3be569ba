// Terrain decals follow changed heights: objects in a decal state within 1000 units of the changed
// box lose their render object, unless their orientation is locked.
#include "KGE/obj/WorldFixture.h"
#include "KR/terrain/trTerrainDecals.h"

namespace {

using KSL::Point;

inline const char kDecal[] = R"(<entity path="Decals/Mark">
  <state id="idle"><flags terraindecal="1"/></state>
  <state id="plain"></state>
</entity>)";

class TerrainDecals : public objtest::WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        CompileEntities({{"Mark", kDecal}});
        Run(R"(g_Classes.Mark = {__parents = {"CObject"}, __ancestors = {CObject = true}, __enumflags = 0x8,
                                 entity = "Mark", __gameflags = 0, __classflags = 0}
               local descendants = ClassDescendants
               function ClassDescendants(name)
                 local found = descendants(name)
                 if name == "CObject" then found.Mark = true end
                 return found
               end)");
        KGE::ReloadStaticClasses();
    }
    void TearDown() override
    {
        for (KGE::GameObject* object : placed)
            object->renderObj = nullptr;
        WorldTest::TearDown();
    }
    // A decal with a render object (never drawn, so any address marks it).
    KGE::GameObject* PlaceDecal(const Point& position)
    {
        KGE::GameObject* object = Place("Mark", position);
        if (!object)
            return nullptr;
        object->renderObj = reinterpret_cast<KGE::IRenderObj*>(&marker);
        placed.push_back(object);
        return object;
    }
    static bool HasRenderObject(const KGE::GameObject* object) { return object->renderObj.load() != nullptr; }

    int marker = 0;
    std::vector<KGE::GameObject*> placed;
};

TEST_F(TerrainDecals, DecalsNearChangedHeightsLoseTheirRenderObject)
{
    const KSL::Box changed(Point(1000, 1000), Point(1200, 1200));
    KGE::GameObject* near = PlaceDecal(Point(2100, 1100));   // 900 beside the box
    KGE::GameObject* far = PlaceDecal(Point(2300, 1100));    // 1100 beside it
    KGE::GameObject* locked = PlaceDecal(Point(1100, 1100)); // on it, orientation locked
    ASSERT_TRUE(near && far && locked);
    locked->flags |= KGE::gofLockedOrientation;
    KGE::GameObject* plain = PlaceDecal(Point(1150, 1150));
    plain->state = int16_t(StateOf("plain"));

    KR::InvalidateTerrainDecals(*map, KSL::Box());
    EXPECT_TRUE(HasRenderObject(near)) << "an empty box changes nothing";

    // The render object taken away is handed to the renderer to forget its object.
    static std::vector<KGE::IRenderObj*> detached;
    detached.clear();
    KGE::SetRenderObjectDetacher([](KGE::IRenderObj* render) { detached.push_back(render); });
    KR::InvalidateTerrainDecals(*map, changed);
    KGE::SetRenderObjectDetacher(nullptr);
    EXPECT_EQ(detached, std::vector<KGE::IRenderObj*>{reinterpret_cast<KGE::IRenderObj*>(&marker)});
    EXPECT_FALSE(HasRenderObject(near));
    EXPECT_TRUE(HasRenderObject(far));
    EXPECT_TRUE(HasRenderObject(locked));
    EXPECT_TRUE(HasRenderObject(plain)) << "a state that is no terrain decal";
}

} // namespace
