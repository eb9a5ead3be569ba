// The texture generator run as the sample's assembly runs it: a puff is white, opaque at its centre
// and clear at its rim; the engine's own textures have their colours and their normals unit length;
// wrong arguments write nothing. Pictures the sample ships convert to the DXT5 chains the renderer
// would have made of them.
#include "platform/image/imgDDS.h"
#include "platform/image/imgFile.h"
#include "platform/image/imgPixels.h"
#include "platform/image/imgTGA.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

// POSIX leaves the declaration of environ to the program; passing it on gives the child this
// process's environment.
extern char** environ;

namespace {

// Returns the tool's exit code, or -1 if it could not be started or did not exit normally, for
// instance when a signal ended it. The arguments are taken by value because argv needs writable
// strings that outlive the spawn call.
int RunTexgen(std::vector<std::string> args)
{
    // The program path has to go in before the pointers are collected below, since inserting moves
    // the strings and would leave earlier pointers dangling.
    args.insert(args.begin(), TEXGEN_PATH);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    // The argument array must end in a null pointer; that is how the child finds its end.
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, TEXGEN_PATH, nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // Waiting for the child means its output files are finished by the time the caller opens them.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads a 32-bit pixel of level 0 as 0xAARRGGBB, so alpha is the value shifted right by 24 and
// blue is the low byte. Rows are found through the pitch in bytes, and nothing checks x and y, so
// callers must stay inside the image.
uint32_t Pixel(const plat::Image& image, uint32_t x, uint32_t y)
{
    return reinterpret_cast<const uint32_t*>(image.Bits(0, 0) + size_t(y) * image.Pitch(0))[x];
}

TEST(Texgen, APuffIsWhiteAndFadesFromItsCentre)
{
    const auto folder = testsupport::FreshFolder("texgen");
    const std::string path = (folder / "puff.tga").string();
    ASSERT_EQ(RunTexgen({"puff", "32", path}), 0);
    const std::string bytes = testsupport::ReadFile(path);
    plat::Image image;
    std::string error;
    ASSERT_TRUE(plat::LoadImageFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &image, nullptr,
                                          &error))
        << error;
    EXPECT_EQ(Pixel(image, 16, 16) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_GT(Pixel(image, 16, 16) >> 24, 240u) << "nearly opaque at the centre";
    EXPECT_EQ(Pixel(image, 0, 0) >> 24, 0u) << "clear in the corner";
    // In a 32-pixel puff with its centre at (16, 16), these points lie 8 and 4 pixels above it, so
    // the first must have the lower alpha.
    EXPECT_LT(Pixel(image, 16, 8) >> 24, Pixel(image, 16, 12) >> 24) << "fading outwards";

    // Exit code 2 stands for wrong arguments, here a size of zero and an unknown kind of picture.
    EXPECT_EQ(RunTexgen({"puff", "0", (folder / "none.tga").string()}), 2);
    EXPECT_EQ(RunTexgen({"ring", "32", (folder / "none.tga").string()}), 2);
    EXPECT_FALSE(std::filesystem::exists(folder / "none.tga"));
}

TEST(Texgen, ASkyIsABandAndATopInBothSizesOfFiles)
{
    const auto folder = testsupport::FreshFolder("texgen-sky");
    ASSERT_EQ(RunTexgen({"sky", (folder / "vale").string()}), 0);
    // The one base path yields four files: vale.dds, vale.top.dds, vale.low.dds and
    // vale.low.top.dds. The low set is expected to have the same dimensions as the full one.
    for (const char* low : {"", ".low"}) {
        for (const auto& [suffix, width, height] : {std::tuple{".dds", 256u, 64u}, std::tuple{".top.dds", 64u, 64u}}) {
            const std::string bytes = testsupport::ReadFile(folder / (std::string("vale") + low + suffix));
            plat::ImageInfo info;
            std::string error;
            ASSERT_TRUE(plat::ReadDDSInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &info, &error))
                << low << suffix << ": " << error;
            EXPECT_EQ(info.width, width) << low << suffix;
            EXPECT_EQ(info.height, height) << low << suffix;
            EXPECT_EQ(info.format, plat::GfxFormat::DXT1) << "block-compressed, as the texture reader streams";
        }
    }
}

// A failed read is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value. The test then goes on with whatever image came back, so callers that loop over pixels
// should check its size first.
plat::Image Load(const std::string& path)
{
    const std::string bytes = testsupport::ReadFile(path);
    plat::Image image;
    std::string error;
    EXPECT_TRUE(plat::LoadImageFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &image, nullptr,
                                          &error))
        << path << ": " << error;
    return image;
}

// A colour's red, green and blue as a vector of -1..1 components.
double NormalLength(uint32_t pixel)
{
    double sum = 0;
    for (int shift : {16, 8, 0}) {
        // Maps a byte to -1..1: 0 gives -1, 255 gives 1 and 128 gives about 0.004, as no byte
        // stands for exactly zero.
        const double v = double((pixel >> shift) & 0xFF) / 255.0 * 2.0 - 1.0;
        sum += v * v;
    }
    return std::sqrt(sum);
}

TEST(Texgen, TheEnginesOwnTexturesHaveTheirColoursAndUnitNormals)
{
    const auto folder = testsupport::FreshFolder("texgen-system");
    const auto path = [&](const char* name) { return (folder / name).string(); };
    // The colour is eight hex digits in the order alpha, red, green, blue, so FF00FF00 is opaque
    // green and matches the value Pixel returns.
    ASSERT_EQ(RunTexgen({"solid", "FF00FF00", path("green.dds")}), 0);
    ASSERT_EQ(RunTexgen({"error", path("error.dds")}), 0);
    ASSERT_EQ(RunTexgen({"noise", "16", path("noise.dds")}), 0);
    ASSERT_EQ(RunTexgen({"waves", "64", path("waves.tga")}), 0);
    ASSERT_EQ(RunTexgen({"hatch", "16", path("hatch.dds")}), 0);

    const plat::Image green = Load(path("green.dds"));
    EXPECT_EQ(Pixel(green, 0, 0), 0xFF00FF00u);
    EXPECT_EQ(Pixel(green, 3, 3), 0xFF00FF00u);
    const plat::Image error = Load(path("error.dds"));
    EXPECT_EQ(Pixel(error, 0, 0), 0xFFFF00FFu) << "magenta";
    EXPECT_EQ(Pixel(error, 8, 0), 0xFF000000u) << "and black, in squares of 8";
    EXPECT_EQ(Pixel(error, 8, 8), 0xFFFF00FFu);
    const plat::Image hatch = Load(path("hatch.dds"));
    EXPECT_EQ(Pixel(hatch, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(hatch, 2, 0), 0xFF000000u);
    // With a width of 16, x = 15 wraps round to x = -1, so (15, 1) lies on the same diagonal as
    // (0, 0), where x + y is 0.
    EXPECT_EQ(Pixel(hatch, 15, 1), Pixel(hatch, 0, 0)) << "the stripes run on across the edge";

    for (const char* name : {"noise.dds", "waves.tga"}) {
        const plat::Image normals = Load(path(name));
        // Without this an empty image would skip the loops below and pass unexamined.
        ASSERT_GT(normals.Width(), 0u) << name;
        for (uint32_t y = 0; y < normals.Height(); ++y)
            for (uint32_t x = 0; x < normals.Width(); ++x) {
                const uint32_t pixel = Pixel(normals, x, y);
                // Rounding to 8 bits shifts a component by at most about 0.004, and the length by
                // at most about 0.007, well within the 0.02 allowed.
                ASSERT_NEAR(NormalLength(pixel), 1.0, 0.02) << name << " " << x << "," << y;
                // Byte 127 maps to just under zero, so the bound lets a flat Z through rounding
                // but no normal that points clearly down.
                ASSERT_GE(pixel & 0xFF, 127u) << name << ": pointing into the upper half space";
            }
    }

    // In turn: seven hex digits instead of eight, letters that are not hex, a size of zero, a
    // number with a trailing letter, and a missing output path.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"solid", "FF00FF0", path("none.dds")}, {"solid", "FFZZ0000", path("none.dds")},
          {"noise", "0", path("none.dds")}, {"waves", "12x", path("none.dds")}, {"error"}})
        EXPECT_EQ(RunTexgen(wrong), 2) << wrong[0] << " " << (wrong.size() > 1 ? wrong[1] : "");
    EXPECT_FALSE(std::filesystem::exists(folder / "none.dds"));
}

// Level `level` of a DXT5 image as 8-bit RGBA (bytes in R, G, B, A order).
std::vector<uint8_t> DecodedLevel(const plat::Image& image, uint32_t level)
{
    // The buffer is sized from the level's own dimensions with four bytes a pixel. Red comes first
    // here, whereas Pixel has blue in its low byte.
    std::vector<uint8_t> rgba(size_t(image.LevelWidth(level)) * image.LevelHeight(level) * 4);
    EXPECT_TRUE(plat::DecodeBlocks(plat::GfxFormat::DXT5, image.Bits(0, level), image.LevelWidth(level),
                                   image.LevelHeight(level), rgba.data()));
    return rgba;
}

// Unlike Load, this goes through the DDS reader directly, and the callers depend on getting the
// DXT5 blocks and the whole level chain as stored.
plat::Image LoadDDS(const std::string& path)
{
    const std::string bytes = testsupport::ReadFile(path);
    plat::Image image;
    std::string error;
    EXPECT_TRUE(plat::ReadDDS(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &image, &error))
        << path << ": " << error;
    return image;
}

TEST(Texgen, PicturesConvertToTheDXT5ChainsTheRendererWouldMake)
{
    const auto folder = testsupport::FreshFolder("texgen-convert");
    const auto path = [&](const char* name) { return (folder / name).string(); };
    // One colour a block, which the blocks hold to within their 5 and 6 bits: red rises across,
    // green down.
    std::vector<uint32_t> gradient(16 * 16);
    // Integer division gives the four pixels of a block one value: x = 4 to 7 all yield 1 * 64 +
    // 32 = 96. Red and green thus take the steps 32, 96, 160 and 224, while blue stays at 128.
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            gradient[y * 16 + x] = 0xFF000080u | (x / 4 * 64 + 32) << 16 | (y / 4 * 64 + 32) << 8;
    std::vector<uint8_t> file;
    // The pitch of 64 is 16 pixels of 4 bytes.
    ASSERT_TRUE(plat::WriteTGA(reinterpret_cast<const uint8_t*>(gradient.data()), 64, 16, 16, true, &file));
    std::ofstream(path("gradient.tga"), std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                                 std::streamsize(file.size()));
    ASSERT_EQ(RunTexgen({"dxt5", path("gradient.tga"), path("colour.dds")}), 0);
    ASSERT_EQ(RunTexgen({"normal-dxt5", path("gradient.tga"), path("normal.dds")}), 0);
    const plat::Image source = Load(path("gradient.tga"));

    const plat::Image colour = LoadDDS(path("colour.dds"));
    ASSERT_EQ(colour.Format(), plat::GfxFormat::DXT5);
    ASSERT_EQ(colour.Levels(), 5u) << "the whole chain, 16 down to 1";
    const std::vector<uint8_t> top = DecodedLevel(colour, 0);
    double sums[3] = {0, 0, 0};
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c) {
                // Channel 0 shifts by 16 for red, 1 by 8 for green and 2 by 0 for blue, which
                // matches the byte order of the decoded level.
                const int expected = int((Pixel(source, x, y) >> (16 - 8 * c)) & 0xFF);
                // A 5-bit channel has steps of about 8, so the nearest one is at most about 4
                // away.
                ASSERT_NEAR(int(top[(y * 16 + x) * 4 + c]), expected, 4) << x << "," << y << " channel " << c;
                sums[c] += expected;
            }
    // Level 4 is 16 halved four times, a single pixel. For red the average is (32 + 96 + 160 +
    // 224) / 4 = 128, and the wider tolerance leaves room for rounding on the way down the chain.
    const std::vector<uint8_t> last = DecodedLevel(colour, 4);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(int(last[c]), sums[c] / 256, 6) << "the 1x1 level is the picture's average, channel " << c;

    // X goes to the alpha block and Y to the green; the chain is built down to 4 x 4.
    const plat::Image normal = LoadDDS(path("normal.dds"));
    ASSERT_EQ(normal.Format(), plat::GfxFormat::DXT5);
    ASSERT_EQ(normal.Levels(), 5u);
    const std::vector<uint8_t> packed = DecodedLevel(normal, 0);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            const uint32_t pixel = Pixel(source, x, y);
            // Alpha must match exactly because DXT5 stores its alpha endpoints in full 8 bits and
            // each block here has one value. Green goes through 6 bits, hence the tolerance below.
            ASSERT_EQ(int(packed[(y * 16 + x) * 4 + 3]), int((pixel >> 16) & 0xFF)) << x << "," << y;
            ASSERT_NEAR(int(packed[(y * 16 + x) * 4 + 1]), int((pixel >> 8) & 0xFF), 4) << x << "," << y;
        }
    EXPECT_NE(DecodedLevel(normal, 2)[3], 0u) << "4 x 4 is built";
    // Levels 3 and 4 are 2 x 2 and 1 x 1. They still take up their space in the file, but with
    // zero bytes.
    for (uint32_t level : {3u, 4u})
        for (size_t i = 0; i < normal.LevelBytes(level); ++i)
            ASSERT_EQ(normal.Bits(0, level)[i], 0u) << "level " << level << " is not built";

    std::ofstream(path("text.tga")) << "not a picture";
    // Well-formed arguments with an unusable input give exit code 1, as distinct from 2 for wrong
    // arguments, and leave no output behind.
    for (const char* kind : {"dxt5", "normal-dxt5"}) {
        EXPECT_EQ(RunTexgen({kind, path("missing.tga"), path("none.dds")}), 1) << kind;
        EXPECT_EQ(RunTexgen({kind, path("text.tga"), path("none.dds")}), 1) << kind;
        EXPECT_EQ(RunTexgen({kind, path("colour.dds"), path("none.dds")}), 1) << kind << ": a compressed picture";
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "none.dds"));
}

} // namespace
