// Units of the engine's libraries that register themselves by a static object (persistent classes,
// settings, debug categories, statistics senders) are referenced by nothing else: the program must
// take them whole from the static archives, or the linker leaves them out and their names are
// unknown to the game. Every member with a static initialiser is looked for in the program, and the
// booted game is asked for names that such members register.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The static initialisers an object file or program defines, by the name the compiler gives them.
std::set<std::string> StaticInitialisers(const std::string& file)
{
    std::set<std::string> names;
    const std::string command = "nm '" + file + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return names;
    char line[4096];
    const std::string marker = "_GLOBAL__sub_I_";
    while (fgets(line, sizeof line, pipe)) {
        const std::string text(line);
        const size_t at = text.find(marker);
        if (at != std::string::npos)
            names.insert(text.substr(at + marker.size(), text.find_last_not_of("\r\n") + 1 - at - marker.size()));
    }
    pclose(pipe);
    return names;
}

TEST(ProgramRegistrations, EveryMemberWithAStaticInitialiserIsInTheProgram)
{
    const std::set<std::string> linked = StaticInitialisers(PROGRAM_PATH);
    ASSERT_FALSE(linked.empty()) << "the program's symbols cannot be read";
    std::stringstream archives(ENGINE_ARCHIVES);
    std::string archive;
    int members = 0;
    while (std::getline(archives, archive, '|')) {
        for (const std::string& name : StaticInitialisers(archive)) {
            ++members;
            EXPECT_TRUE(linked.count(name)) << fs::path(archive).filename().string() << ": " << name
                                            << " is not in the program";
        }
    }
    EXPECT_GT(members, 100);
}

// The booted game knows the settings, debug categories and saved classes of units nothing else
// references (the probe asks for them by name).
TEST(ProgramRegistrations, TheBootedGameKnowsTheNamesSuchUnitsRegister)
{
    const fs::path folder = testsupport::FreshFolder("program-registrations");
    testsupport::SampleWithProbe(folder, "registrations.lua");
    const testsupport::ProgressedRun run = testsupport::RunSampleProbe(folder);
    EXPECT_EQ(run.status, 0) << run.progress;
    const std::string log = testsupport::ReadProgramLog(folder);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << log;
}

} // namespace
