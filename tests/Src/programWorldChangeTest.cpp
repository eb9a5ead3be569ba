// World changes asked for by the scripts of a running game, from every place a script runs: the
// start-up scripts (before the renderer and the game state exist), the engine classes' script on a
// boot reader thread, and the frame handler on the "Lua" thread, followed by a save and a load.
#include "ProgramRun.h"

namespace {

std::string PlayWorldChange(const char* from)
{
    const auto folder = testsupport::FreshFolder(std::string("world-change-") + from);
    const auto program = testsupport::MakeGame("worldchange", folder);
    setenv("WORLD_FROM", from, 1);
    const int status = testsupport::WaitForProgram(testsupport::StartProgram(program));
    unsetenv("WORLD_FROM");
    EXPECT_EQ(status, 0) << "the run hung or failed";
    const std::string log = testsupport::ReadProgramLog(folder);
    const size_t line = log.find("world change: ");
    return line == std::string::npos ? log : log.substr(line, log.find('\n', line) - line);
}

TEST(ProgramWorldChange, FromEveryPlaceAScriptRuns)
{
    const std::string played = "entered r1, pending false; then Missions/W/r2/realm; save error 0; "
                               "load error 0 in Missions/W/r2/realm with saved in r2";
    for (const char* from : {"global", "classes"})
        EXPECT_EQ(PlayWorldChange(from), "world change: asked while booting, pending true; " + played) << from;
}

} // namespace
