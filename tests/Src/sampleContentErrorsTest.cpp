// A game maker's mistakes in the sample's content, each named in the log with the file it concerns
// and why: the game goes on where it can, and ends with the start-up failure status where it cannot,
// with a box that says where.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void Replace(const fs::path& file, const std::string& from, const std::string& to)
{
    std::string text = testsupport::ReadFile(file);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in " << file;
    text.replace(at, from.size(), to);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

struct BrokenContent {
    const char* name;
    std::function<void(const fs::path& game)> spoil;
    std::vector<const char*> lines;
    int status;
};

TEST(SampleContentErrors, EachMistakeIsNamedInTheLog)
{
    const fs::path realm = fs::path("Data") / "Realms" / "Greenvale";
    const BrokenContent cases[] = {
        {"objects and a realm that can still be played",
         [&](const fs::path& game) {
             fs::remove(game / "Entities" / "Tower" / "tower.smsh");
             Replace(game / "Data" / "KGE" / "Global" / "objects.lua", "entity = \"Banner\"", "entity = \"Banerr\"");
             fs::remove(game / realm / "Greenvale.grid.land");
             // The camp fire's puff has no file.
             fs::remove(game / "Data" / "Particles" / "puff.tga");
         },
         {"[KR Error] Mesh 'Entities/Tower/tower.smsh' is missing: no file of that name in the game's folders or packs\n",
          "Class 'Banner' names the entity 'Banerr', which the entity pack does not hold: its objects are not drawn\n",
          "(0) : Missing one of the realm grid files.\n",
          "(0) : no file ending in .grid.land in Data/Realms/Greenvale/\n",
          "Texture 'Data/Particles/puff.tga' is missing: no file of that name in the game's folders or packs\n"},
         0},
        {"a picture that is not an image",
         [](const fs::path& game) {
             std::ofstream(game / "Data" / "Particles" / "puff.tga", std::ios::binary | std::ios::trunc)
                 << "not a picture";
         },
         {"Can't get image info for texture data/particles/puff.tga (file name: data/particles/puff.tga)"},
         0},
        {"a start-up script that does not parse",
         [](const fs::path& game) {
             std::ofstream(game / "Data" / "KGE" / "Global" / "menu.lua", std::ios::app) << "local x = = 1\n";
         },
         {"data/kge/global/menu.lua:84: unexpected symbol near '='\n",
          // The box the player sees says where, too.
          "Message box \"Critical Error\": The game's start-up scripts could not be run: "
          "data/kge/global/menu.lua:84: unexpected symbol near '='. Game will now close.\n"},
         2},
    };
    for (const BrokenContent& k : cases) {
        const fs::path folder = testsupport::FreshFolder("sample-content-errors");
        testsupport::CopySampleGame(folder / "game");
        k.spoil(folder / "game");
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        setenv("VELTRANA_SMOKE", "1", 1);
        setenv("VELTRANA_PLAY", "1", 1);
        // A box answered without display is written to the error stream: the run's goes to a file.
        const fs::path errors = folder / "stderr.txt";
        const int saved = dup(STDERR_FILENO);
        const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(file, STDERR_FILENO);
        const pid_t pid = testsupport::StartProgram(folder / "game" / "VeltranaOnline");
        dup2(saved, STDERR_FILENO);
        close(file);
        close(saved);
        unsetenv("VELTRANA_PLAY");
        ASSERT_GT(pid, 0) << k.name;
        EXPECT_EQ(testsupport::WaitForProgram(pid, 240), k.status) << k.name;
        const std::string log = testsupport::ReadProgramLog(folder) + testsupport::ReadFile(errors);
        for (const char* line : k.lines)
            EXPECT_NE(log.find(line), std::string::npos) << k.name << ": " << line << "\n" << log;
    }
}

} // namespace
