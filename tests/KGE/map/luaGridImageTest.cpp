// Grids written as TGA images: the grey and the palette pixels, and the paths scripts may write.
#include "KGE/lua/ScriptFilesFixture.h"

#include "KGE/map/grids/luaGrid.h"
#include "KSL/math/crLerpRange.h"

#include <cstring>
#include <vector>

namespace {

class GridImageTest : public ScriptFilesTest {
protected:
    void SetUp() override
    {
        ScriptFilesTest::SetUp();
        std::filesystem::remove_all("AppData/gridimages");
        std::filesystem::create_directories("AppData/gridimages");
        KGE::RegisterGridLua(L);
    }

    // The first two results of the chunk as text ("nil" for nil).
    std::pair<std::string, std::string> Run(const std::string& chunk)
    {
        EXPECT_EQ(luaL_loadstring(L, chunk.c_str()), 0);
        EXPECT_EQ(lua_pcall(L, 0, 2, 0), 0) << lua_tostring(L, -1);
        auto text = [&](int index) { return lua_isnil(L, index) ? std::string("nil") : lua_tostring(L, index); };
        std::pair<std::string, std::string> results{text(-2), text(-1)};
        lua_settop(L, 0);
        return results;
    }

    // The pixels of a 32-bit TGA file, top row first.
    static std::vector<uint32_t> Pixels(const std::string& path, int side)
    {
        const std::string bytes = ReadFile(path);
        EXPECT_EQ(bytes.size(), 18u + side * side * 4u);
        std::vector<uint32_t> pixels(side * side);
        for (int row = 0; row < side; ++row)
            std::memcpy(&pixels[row * side], bytes.data() + 18 + (side - 1 - row) * side * 4, side * 4);
        return pixels;
    }
};

TEST_F(GridImageTest, WriteShadesValuesGreyAndMarksThoseOutsideTheUnitRange)
{
    EXPECT_EQ(Run("return grid(2, {{-1, 512}, {1024, 2048}}):write('AppData/gridimages/g.tga')"),
              std::make_pair(std::string("nil"), std::string("nil")));
    EXPECT_EQ(Pixels("AppData/gridimages/g.tga", 2),
              (std::vector<uint32_t>{0xFF0000FF, 0xFF7F7F7F, 0xFFFFFFFF, 0xFFFF0000}));
}

TEST_F(GridImageTest, WriteColorGivesAreaIndicesDistinctColours)
{
    // 0 and below white; 1 and 0.5 share the first colour; 37 is the first of the darker colours;
    // 109 starts the palette again.
    Run("local g = grid(3, {{0, -4096, 1024}, {512, 37 * 1024, 109 * 1024}, {7 * 1024, 0, 0}})\n"
        "g:writecolor('AppData/gridimages/c.tga')");
    const auto hsv = [](uint32_t hue, uint32_t value) {
        return 0xFF000000 | KSL::PackedHSVToRGB((hue % 1024) << 20 | 1023 << 10 | value);
    };
    const std::vector<uint32_t> pixels = Pixels("AppData/gridimages/c.tga", 3);
    EXPECT_EQ(pixels[0], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[1], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[2], hsv(0, 1023));
    EXPECT_EQ(pixels[3], hsv(0, 1023));
    EXPECT_EQ(pixels[4], hsv(6 * 28, 511));
    EXPECT_EQ(pixels[5], hsv(0, 1023));
    EXPECT_EQ(pixels[6], hsv(28, 1023)); // k = 6: the second row of hues
}

TEST_F(GridImageTest, PathsOutsideTheWritableFoldersAreRefusedWithoutRaising)
{
    for (const char* path : {"../g.tga", "/tmp/g.tga", "Data/g.tga", "AppData/missing/folder/g.tga"}) {
        const auto [result, error] = Run(std::string("return grid(2):write('") + path + "')");
        EXPECT_EQ(result, "nil") << path;
        EXPECT_FALSE(error.empty() || error == "nil") << path;
    }
    EXPECT_FALSE(std::filesystem::exists("../g.tga"));
    EXPECT_FALSE(std::filesystem::exists("Data/g.tga"));
}

} // namespace
