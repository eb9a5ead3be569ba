#pragma once
// The small object world with buildings whose surfaces give known construction shapes, units, a
// tree, and script tables for every class so that the construction globals can be called as the
// scripts call them.
#include "KGE/obj/ObjectScriptFixture.h"

#include "KGE/lua/luaClassManager.h"
#include "Src/construction/ConstructionShape.h"
#include "Src/construction/ObjectShape.h"

// A house with build, blockpass and service surfaces; a shed with blockpass only; a hut with walk
// surfaces only.
inline const char kHouse[] = R"(<entity path="Buildings/House"><state id="idle">
    <surf type="build" points="-200,-100,0;200,-100,0;200,100,30" name="0"/>
    <surf type="build" points="200,100,30;-200,100,0;-200,-100,0" name="0"/>
    <surf type="blockpass" points="-500,-500,0;500,-500,0;500,500,0" name="0"/>
    <surf type="service" points="-50,200,0;50,200,0;50,300,0" name="0"/></state>
</entity>)";
inline const char kShed[] = R"(<entity path="Buildings/Shed"><state id="idle">
    <surf type="blockpass" points="0,0,0;100,0,0;100,100,50" name="0"/></state>
</entity>)";
inline const char kHut[] = R"(<entity path="Buildings/Hut"><state id="idle">
    <surf type="walk" points="0,0,100;300,0,100;300,300,100" name="0"/></state>
</entity>)";

// Flat slabs 600 units square, one with a spot high above its base.
inline const char kSlab[] = R"(<entity path="Buildings/Slab"><state id="idle">
    <surf type="build" points="0,0,0;600,0,0;600,600,0" name="0"/>
    <surf type="build" points="600,600,0;0,600,0;0,0,0" name="0"/></state>
</entity>)";
inline const char kLookout[] = R"(<entity path="Buildings/Lookout"><state id="idle">
    <attach name="Aboveground" spot_pos="300,300,100"/>
    <surf type="build" points="0,0,0;600,0,0;600,600,0" name="0"/>
    <surf type="build" points="600,600,0;0,600,0;0,0,0" name="0"/></state>
</entity>)";

// A block 600 units square and 200 high, for snapping.
inline const char kBlock[] = R"(<entity path="Buildings/Block"><state id="idle">
    <surf type="build" points="0,0,0;600,0,0;600,600,200" name="0"/>
    <surf type="build" points="600,600,200;0,600,0;0,0,0" name="0"/></state>
</entity>)";

// A stairway rising from 0 at y = 0 to 200 at y = 600, and a deck 400 units square, 100 high.
inline const char kSteps[] = R"(<entity path="Buildings/Steps"><state id="idle">
    <surf type="walk" points="0,0,0;300,0,0;300,600,200" name="0"/>
    <surf type="walk" points="300,600,200;0,600,200;0,0,0" name="0"/></state>
</entity>)";
inline const char kDeck[] = R"(<entity path="Buildings/Deck"><state id="idle">
    <surf type="walk" points="0,0,100;400,0,100;400,400,100" name="0"/>
    <surf type="walk" points="400,400,100;0,400,100;0,0,100" name="0"/></state>
</entity>)";

inline const char kConstructionClasses[] = R"(
  local function Class(name, parent, entity, radius, enumflags)
    local ancestors = {CObject = true}
    if parent ~= "CObject" then ancestors[parent] = true end
    g_Classes[name] = {__parents = {parent}, __ancestors = ancestors, __enumflags = enumflags or 0x110,
                       entity = entity, __gameflags = 0, __classflags = 0, radius = radius}
  end
  Class("House", "CObject", "House", 0)
  Class("Shed", "CObject", "Shed", 0)
  -- Visible, with surfaces, walkable.
  Class("Hut", "CObject", "Hut", 0, 0x4118)
  Class("Slab", "CObject", "Slab", 0)
  Class("Lookout", "CObject", "Lookout", 0)
  Class("Block", "CObject", "Block", 0)
  Class("PlatformStairs", "CObject", "Steps", 0)
  Class("Steps", "PlatformStairs", "Steps", 0)
  Class("Deck", "CObject", "Deck", 0, 0x4118)
  Class("Unit", "CObject", "Soldier", 0)
  Class("Guard", "Unit", "Soldier", 40)
  Class("Scout", "Unit", "Soldier", 0)
  Class("Tree", "CObject", "Tower", 0)
  Class("Oak", "Tree", "Tower", 600)
  local descendants = ClassDescendants("CObject")
  local added = {"House", "Shed", "Hut", "Slab", "Lookout", "Block", "PlatformStairs", "Steps", "Deck", "Unit", "Guard", "Scout", "Tree", "Oak"}
  for _, name in ipairs(added) do
    descendants[name] = true
    setmetatable(g_Classes[name], {__index = g_CObjectFuncs})
    g_Classes[name].new = g_Classes.Scripted.new
    g_Classes[name].delete = g_Classes.Scripted.delete
  end
  function ClassDescendants(name)
    if name == "CObject" then return descendants end
    return {}
  end
  objlist = {userdatatype__ = "objlist"}
  function objlist:new(t) return setmetatable(t or {}, {__index = objlist}) end
  function List(...) return setmetatable({...}, {__index = objlist}) end
  -- The names of a list's objects, in order.
  function Names(list)
    local names = {}
    for i, object in ipairs(list) do names[i] = object.name end
    return table.concat(names, " ")
  end
)";

class ConstructionWorldTest : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        CompileEntities({{"House", kHouse},
                         {"Shed", kShed},
                         {"Hut", kHut},
                         {"Slab", kSlab},
                         {"Lookout", kLookout},
                         {"Block", kBlock},
                         {"Steps", kSteps},
                         {"Deck", kDeck}});
        Run(kConstructionClasses);
        // The static class manager copies the inheritance once; it must see the classes added here.
        delete KGE::g_pClassManager;
        KGE::g_pClassManager = nullptr;
        KGE::ReloadStaticClasses();
    }

    // Places an object with a script table named in a global and in its own field "name".
    KGE::GameObject* Object(const char* name, const char* className, const KSL::Point& position)
    {
        KGE::GameObject* object = Named(name, className, position);
        Run((std::string(name) + ".name = '" + name + "'").c_str());
        return object;
    }

    // The footprint of an object placed at (1000, 1000), relative to its position.
    Polygon RelativeFootprint(const char* className, int32_t angleMinutes = 0)
    {
        KGE::GameObject* object = Place(className, KSL::Point(1000, 1000));
        if (!object)
            return {};
        object->angle = static_cast<int16_t>(angleMinutes);
        const PlaceDesc desc = MakePlaceDesc(object);
        const ConstructionShape shape = BuildObjectShape(desc);
        EXPECT_EQ(shape.footprint.size(), 1u) << className;
        Polygon relative;
        for (const KSL::Point& p : shape.footprint.at(0))
            relative.push_back(KSL::Point(p.x - desc.pos.x, p.y - desc.pos.y));
        return relative;
    }

    static KSL::Box AxisBox(const Polygon& polygon) { return OctBounds::OfPolygon(polygon).axis; }
};
