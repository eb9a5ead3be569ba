// dbgReportObjectMemory through the scripts: the map's objects and their own extensions, counted.
#include "WorldFixture.h"

#include "KGE/lua/debug/luaDebugExports.h"

namespace {

using KSL::Point;
using objtest::WorldTest;

TEST_F(WorldTest, TheObjectMemoryReportCountsTheMapsObjectsAndTheirExtensions)
{
    // The capture has to exist before the script runs, because the checks below read the report
    // from the captured log text.
    testsupport::LogCapture log("object-memory");
    KGE::LuaRegisterDebugFunctions(L);
    Place("Soldier", Point(100, 100));
    Place("Soldier", Point(200, 100));
    // The expected count of 1 rests on this tower: it alone gets a colour modifier, while both
    // soldiers stay as placed.
    Place("Tower", Point(900, 900))->SetColorModifier(0x00FF0000, 0, 500);
    Run("dbgReportObjectMemory()");
    const std::string text = log.Text();
    EXPECT_NE(text.find("On the map there are 3 objects, 1 of which have Ex parts"), std::string::npos) << text;
    EXPECT_NE(text.find("sizeof(GameObject) = " + std::to_string(sizeof(KGE::GameObject))), std::string::npos);
    EXPECT_NE(text.find("Total memory used is"), std::string::npos);
}

} // namespace
