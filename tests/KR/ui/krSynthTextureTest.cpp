/*
 * Exercises textures made at run time and the blends drawn into them. Creating, destroying and
 * blending are requests that wait until ProcessSynthTextureQueue runs, which the tests call
 * themselves. An id and a name exist at once, but the loaded texture is null before that run.
 * Order matters: a blend is queued after the creation of its target.
 */
#include "tests/KR/dev/TextureFixture.h"

#include "KR/dev/textures/krBlendImages.h"
#include "KR/ui/krSynthTextures.h"

#include <squish.h>

#include <cstring>

TEST_F(TextureTest, SyntheticTexturesAreMadeAndReleasedByTheQueue)
{
    const KR::TextureId first = KR::CreateSynthTexture(16, 8, plat::GfxFormat::A8R8G8B8, false);
    const KR::TextureId second = KR::CreateSynthTexture(32, 32, plat::GfxFormat::DXT5, true);
    // The number is read back rather than assumed; only the step of one between two creations is
    // checked.
    const int number = std::atoi(Manager().GetTextureName(first) + std::strlen(":synth_"));
    EXPECT_EQ(std::string(Manager().GetTextureName(first)), ":synth_" + std::to_string(number));
    EXPECT_EQ(std::string(Manager().GetTextureName(second)), ":synth_" + std::to_string(number + 1));
    EXPECT_EQ(Manager().GetLoadedTexture(first), nullptr) << "made by the render thread's queue";

    // Queued while the creation still waits, so a single run handles both.
    KR::DestroySynthTexture(second);
    KR::ProcessSynthTextureQueue();
    plat::GfxTexture* texture = Manager().GetLoadedTexture(first);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    EXPECT_EQ(Manager().GetTextureSize(first), (KR::TextureSize{16, 8, 1}));
    EXPECT_EQ(Manager().GetLoadedTexture(second), nullptr) << "created and destroyed in one run";

    KR::DestroySynthTexture(first);
    KR::ProcessSynthTextureQueue();
    EXPECT_EQ(Manager().GetLoadedTexture(first), nullptr);
}

TEST_F(TextureTest, BlendsRunWithTheQueueAfterTheTargetIsMade)
{
    Write("ui/white.tga", textest::TGAFile(8, 8, 0xffffffff));
    const int32_t image = KR::LoadBlendImage("ui/white.tga");
    ASSERT_GE(image, 0);
    const KR::TextureId target = KR::CreateSynthTexture(8, 8, plat::GfxFormat::DXT5, false);
    KR::QueueBlendImages(target, 50, {image});
    KR::QueueBlendImages(target, 50, {image + 1}); // logged on the render thread; the first blend stays
    KR::ProcessSynthTextureQueue();
    plat::GfxTexture* texture = Manager().GetLoadedTexture(target);
    ASSERT_NE(texture, nullptr);
    const textest::Bytes level = LevelBytes(texture, 0);
    // One DXT5 block decodes to 4 x 4 pixels of 4 bytes, hence 64; the check reads the first
    // pixel.
    uint8_t rgba[64];
    squish::Decompress(rgba, level.data(), squish::kDxt5);
    EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 4), std::vector<uint8_t>(4, 255)) << "opaque white";
    KR::ReleaseBlendImages();
}
