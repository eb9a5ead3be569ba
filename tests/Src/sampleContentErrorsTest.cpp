// A game maker's mistakes in the sample's content, one broken file at a time, each named in the log
// with the file it concerns, the line where the format has lines, the field and why: the game goes
// on where it can, and ends with the start-up failure status where it cannot, with a box that says
// where. A mistake the game meets on every frame is named once.
#include "ProgramRun.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/pack/fsPack.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Replaces the first `from` in the file; the number of the line it stood on.
int Replace(const fs::path& file, const std::string& from, const std::string& to)
{
    std::string text = testsupport::ReadFile(file);
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from << " in " << file;
    if (at == std::string::npos)
        return 0;
    text.replace(at, from.size(), to);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return int(std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n')) + 1;
}

// The number of the line the first `text` in the file stands on.
int LineOf(const fs::path& file, const std::string& text)
{
    const std::string whole = testsupport::ReadFile(file);
    const size_t at = whole.find(text);
    EXPECT_NE(at, std::string::npos) << text << " in " << file;
    return int(std::count(whole.begin(), whole.begin() + std::ptrdiff_t(std::min(at, whole.size())), '\n')) + 1;
}

// Appends a line that does not parse; its line number.
int AppendSyntaxError(const fs::path& file)
{
    const std::string text = testsupport::ReadFile(file);
    std::ofstream(file, std::ios::binary | std::ios::app) << "local x = = 1\n";
    return int(std::count(text.begin(), text.end(), '\n')) + 1;
}

// Takes a file out of one of the game's packs, through the engine's own pack writer.
void RemoveFromPack(const fs::path& pack, const char* file)
{
    KSL::RCPtr<KSL::IFileSystem> native;
    ASSERT_EQ(KSL::CreateNativeFS(native), nullptr);
    KSL::RCPtr<KSL::IBlock> block;
    ASSERT_EQ(native->Open(block, pack.c_str(), KSL::FS::kRead | KSL::FS::kWrite), nullptr);
    KSL::RCPtr<KSL::IPool> pool;
    ASSERT_EQ(KSL::OpenBlockPool(pool, block), nullptr);
    KSL::RCPtr<KSL::IFileSystem> files;
    ASSERT_EQ(KSL::CreatePackFS(files, pool), nullptr);
    const char* error = files->Delete(file);
    ASSERT_EQ(std::string(error ? error : ""), "") << file;
    ASSERT_EQ(files->Flush(), nullptr);
}

// Writes a float over the four bytes at `offset`.
void PokeFloat(const fs::path& file, std::streamoff offset, float value)
{
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(offset);
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

struct BrokenContent {
    const char* name;
    // Spoils the game's folder; the lines the log must hold, each exactly once.
    std::function<std::vector<std::string>(const fs::path& game)> spoil;
    int status;
    // Texts the log must not hold: what was reported in place of the real cause.
    std::vector<const char*> absent = {};
};

// The mistakes, one game start each: each is a test of its own, so that the starts run in shards
// side by side (ten in a row took a minute and a half on a busy machine).
const std::vector<BrokenContent>& Mistakes()
{
    static const fs::path realm = fs::path("Data") / "Realms" / "Greenvale";
    static const fs::path scripts = fs::path("Data") / "KGE" / "Global";
    static const std::string unparsable = ": unexpected symbol near '='";
    static const std::vector<BrokenContent> cases = {
        {"objects and a realm that can still be played",
         [&](const fs::path& game) -> std::vector<std::string> {
             fs::remove(game / "Entities" / "Tower" / "tower.smsh");
             Replace(game / scripts / "objects.lua", "entity = \"Banner\"", "entity = \"Banerr\"");
             fs::remove(game / realm / "Greenvale.grid.land");
             // The camp fire's puff has no file, nor the brick road's texture as its material names it.
             fs::remove(game / "Data" / "Particles" / "puff.tga");
             Replace(game / "Materials" / "objects.mtlbin.strings", "Roads/brick.tga", "Roads/brack.tga");
             // Nor the sky the realm switches to (its file depends on the largest texture the device takes).
             fs::remove_all(game / "Data" / "Sky");
             return {"[KR Error] Sky 'Data/Sky/vale' is not shown: Data/Sky/vale",
                     "[KR Error] Mesh 'Entities/Tower/tower.smsh' is missing: no file of that name in the game's "
                     "folders or packs\n",
                     "Class 'Banner' names the entity 'Banerr', which the entity pack does not hold: its objects are "
                     "not drawn\n",
                     "(0) : Missing one of the realm grid files.\n",
                     "(0) : no file ending in .grid.land in Data/Realms/Greenvale/\n",
                     "Texture 'Data/Particles/puff.tga', asked for by the particle system particles/fire, is "
                     "missing: no file of that name in the game's folders or packs\n",
                     "Texture 'Roads/brack.tga', asked for by the material Entities/RoadSpline/brick.mtl, is missing: "
                     "no file of that name in the game's folders or packs\n"};
         },
         0},
        {"a mesh cut short",
         [](const fs::path& game) -> std::vector<std::string> {
             fs::resize_file(game / "Entities" / "Tower" / "tower.smsh", 100);
             return {"[KR Error] Mesh 'Entities/Tower/tower.smsh' is damaged: the file ends before the 24 vertices "
                     "its header counts (cut short?); what is drawn with it is not drawn\n"};
         },
         0},
        // The first vertex's position follows the 64 bytes of the header.
        {"a mesh with a coordinate that is not a number",
         [](const fs::path& game) -> std::vector<std::string> {
             PokeFloat(game / "Entities" / "Tower" / "tower.smsh", 64 + 4, std::nanf(""));
             return {"Mesh 'Entities/Tower/tower.smsh' is damaged: vertex 0 holds a number that is not finite (NaN or "
                     "infinity); what is drawn with it is not drawn\n"};
         },
         0},
        {"a mesh with a coordinate beyond reach",
         [](const fs::path& game) -> std::vector<std::string> {
             PokeFloat(game / "Entities" / "Tower" / "tower.smsh", 64 + 8, 3e38f);
             return {"Mesh 'Entities/Tower/tower.smsh' is damaged: vertex 0 lies at 3e+38 metres, beyond the 100000 a "
                     "mesh can reach; what is drawn with it is not drawn\n"};
         },
         0},
        {"a picture that is not an image",
         [](const fs::path& game) -> std::vector<std::string> {
             std::ofstream(game / "Data" / "Particles" / "puff.tga", std::ios::binary | std::ios::trunc)
                 << "not a picture";
             return {"Can't get image info for texture data/particles/puff.tga (file name: data/particles/puff.tga), "
                     "asked for by the particle system particles/fire: the file is not an image\n"};
         },
         0},
        // The dirt track's texture, renamed in the material set to a loose file of the same length.
        {"a material's texture that is a text file",
         [](const fs::path& game) -> std::vector<std::string> {
             Replace(game / "Materials" / "objects.mtlbin.strings", "Roads/dirt.tga", "Roads/durt.tga");
             fs::create_directories(game / "Roads");
             std::ofstream(game / "Roads" / "durt.tga", std::ios::binary) << "bricks, red, in grey mortar\n";
             return {"Can't get image info for texture roads/durt.tga (file name: roads/durt.tga), asked for by the "
                     "material Entities/RoadSpline/transition.mtl: the file is not an image\n"};
         },
         0},
        {"a settings line without '='",
         [](const fs::path& game) -> std::vector<std::string> {
             const fs::path settings = game.parent_path() / "config" / "VeltranaOnline" / "settings.ini";
             fs::create_directories(settings.parent_path());
             std::ofstream(settings, std::ios::binary) << "[Settings]\nDeveloper 1\n";
             return {settings.string() + ": line 2: 'Developer 1' has no '=' and sets nothing: a setting reads Name=Value\n"};
         },
         0,
         {"Developer mode is on"}},
        {"a material whose effect does not exist",
         [](const fs::path& game) -> std::vector<std::string> {
             Replace(game / "Materials" / "objects.mtlbin.strings", "shaders/KR/SampleObject.fx",
                     "shaders/KR/SampleObjekt.fx");
             return {"Effect 'shaders/KR/SampleObjekt.fx' cannot be read (Path Not Found): what its materials draw "
                     "is not drawn\n"};
         },
         0,
         {"unable to load object"}},
        {"an entity naming a material the set does not hold",
         [](const fs::path& game) -> std::vector<std::string> {
             Replace(game / "Packs" / "Entities.dat", "Entities/Banner/object.mtl", "Entities/Banner/objekt.mtl");
             return {"Entity 'Banner' names the material 'Entities/Banner/objekt.mtl', which the game's material "
                     "sets do not hold: the entity and what is attached to it are not drawn\n"};
         },
         0},
        {"a class placed that does not exist",
         [&](const fs::path& game) -> std::vector<std::string> {
             const int line = Replace(game / scripts / "realm.lua", "Place(\"Walker\"", "Place(\"Walkr\"");
             return {"data/kge/global/realm.lua:" + std::to_string(line) +
                     ": __PlaceObject: unknown class 'Walkr' (the objects placed after it in Populate are missing)\n"};
         },
         0,
         {"objects.lua:"}},
        {"an interface text in a font style nobody defined",
         [&](const fs::path& game) -> std::vector<std::string> {
             const int line = Replace(game / scripts / "menu.lua", "\"Press Escape to leave.\", point(80, 130), \"style:body\"",
                                      "\"Press Escape to leave.\", point(80, 130), \"style:nope\"");
             return {"data/kge/global/menu.lua:" + std::to_string(line) +
                     ": Font \"style:nope\", for the text \"Press Escape to leave.\": no font style \"nope\" in the "
                     "scripts' FontStyles; the default font is used\n"};
         },
         0,
         {"Error creating font face"}},
        {"a frame handler that fails on every frame",
         [&](const fs::path& game) -> std::vector<std::string> {
             const std::string text = testsupport::ReadFile(game / scripts / "realm.lua");
             const int line = int(std::count(text.begin(), text.end(), '\n')) + 1;
             std::ofstream(game / scripts / "realm.lua", std::ios::binary | std::ios::app)
                 << "AddSignalHandler(\"OnRender\", function() return GameData.missing.field end)\n";
             const std::string error =
                 "data/kge/global/realm.lua:" + std::to_string(line) + ": attempt to index field 'missing' (a nil value)";
             return {"RaiseSignal error: " + error + "\n", "RaiseSignal error, 10 times so far: " + error + "\n"};
         },
         0,
         {"RaiseSignal error, 2 times"}},
        // As the folder's watch hands them over once the realm is entered: the compiled material set
        // is named by no entity, so the log does not claim its entities are made again.
        {"a material set changed while the game runs",
         [&](const fs::path& game) -> std::vector<std::string> {
             std::ofstream(game / scripts / "realm.lua", std::ios::binary | std::ios::app)
                 << "local touched\nAddSignalHandler(\"OnRender\", function()\n"
                    "\tif touched or not RealmEntered then return end\n\ttouched = true\n"
                    "\tFileSystemChanged({ { filename = \"Materials/objects.mtlbin\", change = \"Modified\" },\n"
                    "\t\t{ filename = \"Entities/Tower/tower.smsh\", change = \"Modified\" } })\nend)\n";
             return {"Materials/objects.mtlbin was changed: no entity drawn now names it; the game reads it at its "
                     "next start\n",
                     "Entities/Tower/tower.smsh was changed: the entities drawn with it are made again\n"};
         },
         0,
         {"objects.mtlbin was changed: the entities drawn with it are made again"}},
        {"a realm whose folder is gone",
         [&](const fs::path& game) -> std::vector<std::string> {
             fs::remove_all(game / realm);
             return {"Realm directory does not exist: Data/Realms/Greenvale/\n",
                     "Can't change world: Data/Realms/realms.xml lists the realm Greenvale, which cannot be played (the "
                     "line above says why)\n"};
         },
         0,
         // The folder is named once, by the list's reader.
         {"has no realm named", "its folder Data/Realms/Greenvale/ does not exist"}},
        {"a realm whose mapdata.lua does not parse",
         [&](const fs::path& game) -> std::vector<std::string> {
             const int line = AppendSyntaxError(game / realm / "mapdata.lua");
             return {"Data/Realms/Greenvale/mapdata.lua:" + std::to_string(line) + unparsable + "\n",
                     "realm Data/Realms/Greenvale/: Realm Error -> Invalid Format -> mapdata.lua cannot be read (the "
                     "line above says why): the realm's grids are not read\n"};
         },
         0,
         // What the grid readers say of a grid read at a size it was not written for.
         {"] heights", "] types", "] water", "] bit grid"}},
        {"a realm whose heights are cut short",
         [&](const fs::path& game) -> std::vector<std::string> {
             fs::resize_file(game / realm / "Greenvale.terrain", 1000);
             return {"realm Data/Realms/Greenvale/: Realm Error -> Invalid Format -> "
                     "Data/Realms/Greenvale/Greenvale.terrain: 1000 bytes, where a grid of the realm's size has 2178\n",
                     "Can't change world: the realm Data/Realms/Greenvale/ does not read (the line above says why)\n"};
         },
         0,
         // The reason once: not again from the grid's reader, the realm or the world change.
         {"Realm Error -> Realm Error", "-> ->", "] heights", "(0) : Invalid Format", "does not read: Realm Error"}},
        {"a start-up script that does not parse",
         [&](const fs::path& game) -> std::vector<std::string> {
             const std::string where =
                 "data/kge/global/menu.lua:" + std::to_string(AppendSyntaxError(game / scripts / "menu.lua")) + unparsable;
             // The box the player sees says where, and the log holds the same text.
             return {"Message box \"Critical Error\": The game's start-up scripts could not be run: " + where +
                         ". Game will now close.\n",
                     "Critical Error: The game's start-up scripts could not be run: " + where + ". Game will now close.\n"};
         },
         2,
         // The box's text stands in the log as the player reads it, not also as its template.
         {"KGE_NO_AUTORUN", "%r1"}},
        {"a base pack without the object classes' script",
         [](const fs::path& game) -> std::vector<std::string> {
             RemoveFromPack(game / "Packs" / "base.kpk", "data/KGE/autorun.lua");
             const std::string why = "The game's start-up scripts could not be run: data/KGE/autorun.lua cannot be "
                                     "read: Path Not Found. Game will now close.\n";
             return {"Message box \"Critical Error\": " + why, "Critical Error: " + why};
         },
         2,
         {"KGE_NO_AUTORUN", "script core API check failed"}},
        {"a realm list whose element is not <realms>",
         [&](const fs::path& game) -> std::vector<std::string> {
             const fs::path list = game / "Data" / "Realms" / "realms.xml";
             const int line = Replace(list, "<realms>", "<worlds>");
             Replace(list, "</realms>", "</worlds>");
             return {"Data/Realms/realms.xml: line " + std::to_string(line) +
                     ": the list's element is <worlds>, where a realm list has <realms>\n"};
         },
         0},
        {"a realm list whose realm is written <world>",
         [&](const fs::path& game) -> std::vector<std::string> {
             const int line = Replace(game / "Data" / "Realms" / "realms.xml", "<realm name", "<world name");
             return {"Data/Realms/realms.xml: line " + std::to_string(line) +
                         ": <world> means nothing in a realm list (only <realm> and <default> do)\n",
                     "Can't change world: Data/Realms/realms.xml has no realm named Greenvale\n"};
         },
         0},
        {"a sound and particles asked for by names nothing has",
         [&](const fs::path& game) -> std::vector<std::string> {
             const std::string text = testsupport::ReadFile(game / scripts / "realm.lua");
             const int line = int(std::count(text.begin(), text.end(), '\n')) + 1;
             std::ofstream(game / scripts / "realm.lua", std::ios::binary | std::ios::app)
                 << "AddSignalHandler(\"OnRender\", function() PlaySound(\"Fanfair\") end)\n"
                 << "AddSignalHandler(\"OnRender\", function() fyre = fyre or PlaceParticles(\"particles/fyre\") end)\n";
             return {"data/kge/global/realm.lua:" + std::to_string(line) +
                         ": PlaySound: no sound is named 'Fanfair' in the sound descriptions; nothing plays\n",
                     "data/kge/global/realm.lua:" + std::to_string(line + 1) +
                         ": PlaceParticles: no particle system is named 'particles/fyre'; nothing is drawn\n"};
         },
         0},
        {"a class derived from one that is not defined",
         [&](const fs::path& game) -> std::vector<std::string> {
             const int line = Replace(game / scripts / "objects.lua", "Class(\"Banner\", \"CObject\"",
                                      "Class(\"Banner\", \"CObjekt\"");
             return {"data/kge/global/objects.lua:" + std::to_string(line) +
                     ": Class 'Banner' derives from 'CObjekt', which no class defined before it is: the class is not "
                     "defined\n"};
         },
         0},
        {"a class defined twice",
         [&](const fs::path& game) -> std::vector<std::string> {
             const fs::path objects = game / scripts / "objects.lua";
             const int first = LineOf(objects, "Class(\"Banner\"");
             const std::string text = testsupport::ReadFile(objects);
             const int line = int(std::count(text.begin(), text.end(), '\n')) + 1;
             std::ofstream(objects, std::ios::binary | std::ios::app)
                 << "Class(\"Banner\", \"CObject\", { entity = \"Tower\", __enumflags = const.efVisible })\n";
             return {"data/kge/global/objects.lua:" + std::to_string(line) +
                     ": Class 'Banner' is defined again (first at data/kge/global/objects.lua:" + std::to_string(first) +
                     "): this definition is the one used\n"};
         },
         0},
        {"the entity pack missing",
         [](const fs::path& game) -> std::vector<std::string> {
             fs::remove(game / "Packs" / "Entities.dat");
             return {"Packs/Entities.dat cannot be read (Path Not Found): no entity is drawn\n",
                     "Class 'Tower' names the entity 'Tower', which the entity pack does not hold: its objects are not "
                     "drawn\n"};
         },
         0},
        {"a realm without its heights",
         [&](const fs::path& game) -> std::vector<std::string> {
             fs::remove(game / realm / "Greenvale.terrain");
             return {"realm Data/Realms/Greenvale/: Realm Error -> Missing realm-heightmap file. No file ending in "
                     ".terrain in Data/Realms/Greenvale/\n"};
         },
         0},
        {"an empty realm list",
         [](const fs::path& game) -> std::vector<std::string> {
             std::ofstream(game / "Data" / "Realms" / "realms.xml", std::ios::trunc);
             return {"Error parsing Data/Realms/realms.xml: (1 : 0) : no element found\n",
                     "Can't change world: Data/Realms/realms.xml is no realm list\n"};
         },
         0},
        {"an empty mapdata.lua",
         [&](const fs::path& game) -> std::vector<std::string> {
             std::ofstream(game / realm / "mapdata.lua", std::ios::trunc);
             return {"Data/Realms/Greenvale/mapdata.lua: no table \"mapdata\"\n",
                     "Can't change world: the realm Data/Realms/Greenvale/ does not read (the line above says why)\n"};
         },
         0},
        {"a sound configuration that does not parse",
         [](const fs::path& game) -> std::vector<std::string> {
             const int line = AppendSyntaxError(game / "Data" / "sound.lua");
             return {"Data/sound.lua\"]:" + std::to_string(line) + unparsable + "\n"};
         },
         0,
         // Not again for each value the sound system asks of it.
         {"attempt to index global 'sound'"}},
        {"the sound configuration missing",
         [](const fs::path& game) -> std::vector<std::string> {
             fs::remove(game / "Data" / "sound.lua");
             return {"Data/sound.lua is missing: sound uses its defaults\n"};
         },
         0,
         {"attempt to index global 'sound'"}},
        {"an object class script that does not parse",
         [&](const fs::path& game) -> std::vector<std::string> {
             const std::string where = "data/kge/global/objects.lua:" +
                                       std::to_string(AppendSyntaxError(game / scripts / "objects.lua")) + unparsable;
             return {"Critical Error: The game's start-up scripts could not be run: " + where + ". Game will now close.\n"};
         },
         2,
         {"didn't compile"}},
    };
    return cases;
}

class SampleContentErrors : public testing::TestWithParam<size_t> {};

TEST_P(SampleContentErrors, EachMistakeIsNamedInTheLog)
{
    const BrokenContent& k = Mistakes()[GetParam()];
    const fs::path folder = testsupport::FreshFolder("sample-content-errors");
    testsupport::CopySampleGame(folder / "game");
    const std::vector<std::string> lines = k.spoil(folder / "game");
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
    EXPECT_EQ(testsupport::WaitForProgram(pid), k.status) << k.name;
    const std::string log = testsupport::ReadProgramLog(folder);
    const std::string seen = log + testsupport::ReadFile(errors);
    for (const std::string& line : lines) {
        const size_t at = seen.find(line);
        EXPECT_NE(at, std::string::npos) << k.name << ": " << line << "\n" << seen;
        EXPECT_EQ(log.find(line), log.rfind(line)) << k.name << ": logged more than once: " << line;
    }
    for (const char* text : k.absent)
        EXPECT_EQ(log.find(text), std::string::npos) << k.name << ": " << text << "\n" << log;
}

INSTANTIATE_TEST_SUITE_P(Mistakes, SampleContentErrors, testing::Range<size_t>(0, Mistakes().size()));

} // namespace
