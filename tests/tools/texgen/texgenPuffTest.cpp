// The texture generator run as the sample's assembly runs it: a puff is white, opaque at its centre
// and clear at its rim; wrong arguments write nothing.
#include "platform/image/imgDDS.h"
#include "platform/image/imgFile.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

extern char** environ;

namespace {

int RunTexgen(std::vector<std::string> args)
{
    args.insert(args.begin(), TEXGEN_PATH);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, TEXGEN_PATH, nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
    EXPECT_LT(Pixel(image, 16, 8) >> 24, Pixel(image, 16, 12) >> 24) << "fading outwards";

    EXPECT_EQ(RunTexgen({"puff", "0", (folder / "none.tga").string()}), 2);
    EXPECT_EQ(RunTexgen({"ring", "32", (folder / "none.tga").string()}), 2);
    EXPECT_FALSE(std::filesystem::exists(folder / "none.tga"));
}

TEST(Texgen, ASkyIsABandAndATopInBothSizesOfFiles)
{
    const auto folder = testsupport::FreshFolder("texgen-sky");
    ASSERT_EQ(RunTexgen({"sky", (folder / "vale").string()}), 0);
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

} // namespace
