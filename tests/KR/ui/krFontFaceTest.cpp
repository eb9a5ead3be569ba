// Fonts through the system's font files: the registry and its descriptions, styles the scripts
// name, anti-aliasing, measuring, and the game's own font files.
#include "KR/dev/ScratchRootFS.h"

#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KR/ui/krFontFace.h"
#include "KR/ui/krWinFontFace.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace KR;

// The face for a description, registered on first use. The pointer is dereferenced unchecked and
// cast to CWinFontFace, so pass only descriptions that lead to a face of that class.
CWinFontFace& Face(const char* description)
{
    return *static_cast<CWinFontFace*>(UIL::GetFontFace(UIL::GetFontID(description)));
}

// Ids belong to the exact text of a description: a space after the comma gives another id,
// although both texts parse to the same family and height.
TEST(Fonts, EveryDescriptionTextHasAnIdOfItsOwn)
{
    const UIL::FontID spaced = UIL::GetFontID("Arial, 16"), tight = UIL::GetFontID("Arial,16");
    EXPECT_NE(spaced, tight);
    EXPECT_EQ(UIL::GetFontID("Arial, 16"), spaced);
    for (const char* description : {"Arial, 16", "Arial,16"}) {
        EXPECT_EQ(Face(description).GetRequest().family, "Arial");
        EXPECT_EQ(Face(description).GetRequest().pixelHeight, 16);
    }
    EXPECT_EQ(UIL::GetFontDescriptionOf(tight), "Arial,16");
    // An id that was never given out has no face and an empty description.
    EXPECT_EQ(UIL::GetFontFace(123456), nullptr);
    EXPECT_EQ(UIL::GetFontDescriptionOf(-1), "");

    testsupport::LogCapture log("fonts-error");
    // Without a comma there is no height to read, so the whole text is refused and the default
    // font's id, 0, comes back.
    EXPECT_EQ(UIL::GetFontID("Arial 16"), 0);
    EXPECT_NE(log.Text().find("Font \"Arial 16\": \"Arial 16\" is not \"family,height[,options]\"; the default font "
                              "is used\n"),
              std::string::npos)
        << log.Text();
}

// A character height is the number after the comma; one past the range a face can serve is refused
// with the reason (the default font is drawn instead), however far past it lies.
TEST(Fonts, HeightsBeyondTheTallestFaceAreRefused)
{
    // The expected height is read from the description itself: atoi skips the space after the
    // comma and stops at the next comma, so "Arial,1024,bold" gives 1024.
    for (const char* description : {"Arial,1", "Arial, 1024", "Arial,1024,bold"})
        EXPECT_EQ(Face(description).GetRequest().pixelHeight, std::atoi(std::strchr(description, ',') + 1))
            << description;
    // Each reason quotes the height as it was parsed. A number too long for 64 bits is held at the
    // largest value, 9223372036854775807, and a word such as "tall" reads as 0, so both fail the
    // same range check.
    const struct {
        const char* description;
        const char* reason;
    } refused[] = {
        {"Arial,1025", "a character height of 1025 pixels is not within 1 to 1024"},
        {"Arial,65535", "a character height of 65535 pixels is not within 1 to 1024"},
        {"Arial,2147483647,bold", "a character height of 2147483647 pixels is not within 1 to 1024"},
        {"Arial,99999999999999999999", "a character height of 9223372036854775807 pixels is not within 1 to 1024"},
        {"Arial,0", "a character height of 0 pixels is not within 1 to 1024"},
        {"Arial,-16", "a character height of -16 pixels is not within 1 to 1024"},
        {"Arial,tall", "a character height of 0 pixels is not within 1 to 1024"},
    };
    for (const auto& r : refused) {
        // A capture for each row keeps a message logged for an earlier description from satisfying
        // this one.
        testsupport::LogCapture log("fonts-height");
        EXPECT_EQ(UIL::GetFontID(r.description), 0) << r.description;
        EXPECT_NE(log.Text().find(std::string("Font \"") + r.description + "\": " + r.reason +
                                  "; the default font is used\n"),
                  std::string::npos)
            << log.Text();
    }
}

// An explicit "aa" or "noaa" decides over the size: 40 pixels with "noaa" stays unsmoothed and 12
// with "aa" is smoothed. Only without either does the ascent decide. "Bold" with a capital is not
// the option "bold" and leaves the face regular.
TEST(Fonts, OptionsAreMatchedWithRegardToCaseAndLargeFontsAreSmoothed)
{
    EXPECT_FALSE(Face("Tahoma,12,noaa").IsAntiAliased());
    EXPECT_FALSE(Face("Tahoma,40,noaa").IsAntiAliased());
    EXPECT_TRUE(Face("Tahoma,12,aa").IsAntiAliased());
    EXPECT_TRUE(Face("Tahoma,30").IsAntiAliased()) << "ascent above 20 pixels";
    EXPECT_FALSE(Face("Tahoma,12").IsAntiAliased());
    EXPECT_FALSE(Face("Tahoma,12,Bold").GetRequest().bold);
    EXPECT_TRUE(Face("Tahoma,12,bold,italic").GetRequest().bold);
    EXPECT_TRUE(Face("Tahoma,12,bold,italic").GetRequest().italic);
}

TEST(Fonts, MeasuresGiveWidthsHeightsAndTheLastOverhang)
{
    IFontFace& face = Face("DejaVu Sans, 16");
    int32_t overhang = -1;
    // Empty text has no width but keeps a full line's height, and the overhang is written as 0
    // over the -1 set before.
    const KSL::Box empty = face.Measure("", &overhang);
    EXPECT_EQ(empty.max.x, 0);
    EXPECT_GT(empty.max.y, 16) << "the line height";
    EXPECT_EQ(overhang, 0);
    const int32_t one = face.Measure("m", nullptr).max.x;
    // The width of a long run must be an exact multiple of one letter's, so neither kerning nor
    // rounding may creep in between letters.
    EXPECT_EQ(face.Measure(std::string(600, 'm').c_str(), nullptr).max.x, 600 * one) << "no kerning";
    EXPECT_EQ(face.Measure("mm", nullptr).max.y, empty.max.y);
}

TEST(Fonts, StylesComeFromTheScriptsTableByName)
{
    // Styles are looked up in the global Lua state, so it has to exist, with FontStyles filled in,
    // before the first "style:" description is asked for.
    KGE::g_pLuaState = KGE::LuaCreateState();
    lua_State* L = KGE::g_pLuaState;
    ASSERT_EQ(luaL_dostring(L, "FontStyles = { title = 'DejaVu Sans, 21, bold' } injected = false"), 0);
    const UIL::FontID id = UIL::GetFontID("style:title");
    EXPECT_EQ(Face("style:title").GetRequest().pixelHeight, 21);
    EXPECT_TRUE(Face("style:title").GetRequest().bold);
    EXPECT_NE(id, 0);
    EXPECT_EQ(UIL::GetFontID("style:nothing"), 0);
    // If the name were pasted into a chunk as a quoted key, the quote and bracket would end the
    // key, the assignment would run and "--" would hide the rest. The global would then be true;
    // it must still be false, and the unknown style gives id 0.
    EXPECT_EQ(UIL::GetFontID("style:x\"] injected = true --"), 0);
    lua_getglobal(L, "injected");
    EXPECT_FALSE(lua_toboolean(L, -1)) << "a style name is never run as script text";

    // A text drawn from a script with a style nobody defined: the line, the style and the text, once.
    testsupport::LogCapture log("fonts-style");
    // Stands in for a script's drawing call: the second argument is the text to be drawn, which is
    // passed along so that the log can name it.
    lua_register(L, "Draw", [](lua_State* S) {
        lua_pushinteger(S, UIL::GetFontID(lua_tostring(S, 1), lua_tostring(S, 2)));
        return 1;
    });
    const char chunk[] = "\nfor i = 1, 3 do Draw('style:nope', 'Play') end";
    // The || stops at a failed load and otherwise runs the chunk, so 0 means that both steps
    // succeeded. The size leaves out the terminating null.
    ASSERT_EQ(luaL_loadbuffer(L, chunk, sizeof chunk - 1, "@menu.lua") || lua_pcall(L, 0, 0, 0), 0);
    const std::string text = log.Text();
    const std::string line =
        "menu.lua:2: Font \"style:nope\", for the text \"Play\": no font style \"nope\" in the scripts' FontStyles";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    // The loop asks three times; the first and last place of the message being the same proves it
    // was logged once.
    EXPECT_EQ(text.find(line), text.rfind(line)) << "reported once, not on every frame";
    KGE::LuaCloseState();
}

TEST(Fonts, TheGamesFontFilesAreInstalledFromTheFileSystem)
{
    const char* root = "scratch/fonts/";
    krtest::MountScratchRoot(root);
    std::ifstream font("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    if (!font)
        GTEST_SKIP() << "no DejaVu Sans Mono";
    const std::vector<char> bytes((std::istreambuf_iterator<char>(font)), std::istreambuf_iterator<char>());
    krtest::WriteScratchFile(root, "Fonts/mono.ttf", bytes.data(), bytes.size());
    // Seven bytes of plain text under a font's extension: the file must be passed over without
    // stopping the load, so the count below is 1, not 2.
    krtest::WriteScratchFile(root, "Common/Fonts/broken.otf", "no font", 7);
    EXPECT_EQ(CWinFontFace::LoadFontFiles(), 1);
    EXPECT_EQ(Face("DejaVu Sans Mono, 14").GetRequest().family, "DejaVu Sans Mono");
    CWinFontFace::RemoveFontFiles();
    KSL::FS::Shutdown();
}

} // namespace
