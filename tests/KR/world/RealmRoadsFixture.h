#pragma once
// The object world with a road system in its realm: road and crossroad classes with script tables
// (1200 units wide), and straight roads whose splines are given in those tables.
#include "KGE/obj/WorldFixture.h"

#include "KGE/obj/realm/objRoadSystem.h"
#include "KR/world/roads/krRoadSystem.h"

#include <string>

namespace roadtest {

using KGE::GameObject;
using KSL::Point;

// A road 1200 units wide.
inline constexpr char kPavement[] =
    R"(<entity path="Roads/Pavement"><state id="idle"><size width="1200" height="1200"/></state>
</entity>)";

// The road entity whose transition state runs from the neighbour that is not idle: a brick road,
// and a dirt track for the transition.
inline constexpr char kRoadSpline[] = R"(<entity path="Roads/RoadSpline">
<mesh_description id="brick"><mesh file="road.smsh"/><material id="diffuse" file="brick.mtl"/></mesh_description>
<mesh_description id="dirt"><mesh file="road.smsh"/><material id="diffuse" file="dirt.mtl"/></mesh_description>
<state id="idle"><mesh_ref ref="brick"/><size width="600" height="600"/></state>
<state id="transition"><mesh_ref ref="dirt"/><size width="600" height="600"/></state>
</entity>)";

inline constexpr char kRoadClasses[] = R"(
  local function scripted(flags)
    return {__parents = {"CObject"}, __ancestors = {CObject = true}, __enumflags = 0x200000, __gameflags = 0,
            __classflags = flags, entity = "Pavement", new = g_Classes.Scripted.new, delete = g_Classes.Scripted.delete}
  end
  g_Classes.Road = scripted(1)
  g_Classes.Crossroad = scripted(0x2001)
  g_Classes.Transition = scripted(1)
  g_Classes.Transition.entity = "RoadSpline"
  function ClassDescendants(name)
    if name == "CObject" then
      return {Soldier = true, Tower = true, Scripted = true, Road = true, Crossroad = true, Transition = true}
    end
    return {}
  end
)";

class RealmRoads : public objtest::WorldTest {
protected:
    void SetUp() override
    {
        KR::InstallRoadSystem();
        WorldTest::SetUp();
        KGE::LuaRegisterPointFunctions(L);
        CompileEntities({{"Soldier", objtest::kSoldier},
                         {"Tower", objtest::kTower},
                         {"Pavement", kPavement},
                         {"RoadSpline", kRoadSpline}});
        Run(kRoadClasses);
        KGE::ReloadStaticClasses();
    }
    void TearDown() override
    {
        WorldTest::TearDown();
        KGE::SetRoadSystemMaker(nullptr);
    }

    KR::RoadSystem& Roads() { return *dynamic_cast<KR::RoadSystem*>(KGE::GetCurrentRoadSystem()); }

    // A straight road placed at its start, its spline in its script table.
    GameObject* Road(Point from, Point to, const char* className = "Road")
    {
        GameObject* road = Place(className, from);
        KGE::PushLuaTable(road);
        lua_setglobal(L, "road");
        const Point a{from.x + (to.x - from.x) / 3, from.y + (to.y - from.y) / 3};
        const Point b{from.x + (to.x - from.x) * 2 / 3, from.y + (to.y - from.y) * 2 / 3};
        Run(("road.RoadSpline = {point(" + Coords(from) + "), point(" + Coords(a) + "), point(" + Coords(b) +
             "), point(" + Coords(to) + ")}")
                .c_str());
        KGE::GetCurrentRoadSystem()->SetRoadTypeMask(road, 1, 1);
        return road;
    }
    static std::string Coords(const Point& p) { return std::to_string(p.x) + "," + std::to_string(p.y) + ",0"; }
    static GameObject* End(GameObject* road, bool atStart)
    {
        GameObject *start = nullptr, *end = nullptr;
        KGE::GetCurrentRoadSystem()->GetRoadEnds(road, start, end);
        return atStart ? start : end;
    }
};

} // namespace roadtest
