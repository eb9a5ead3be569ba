/*
 * Checks that creating a synthetic texture only hands out an id and a name at once, and that the
 * texture itself appears, or goes again, when ProcessSynthTextureQueue runs.
 */
#include "tests/KR/dev/TextureFixture.h"

#include "KR/ui/krSynthTextures.h"

#include <cstring>

TEST_F(TextureTest, SyntheticTexturesAreMadeAndReleasedByTheQueue)
{
    const KR::TextureId first = KR::CreateSynthTexture(16, 8, plat::GfxFormat::A8R8G8B8, false);
    const KR::TextureId second = KR::CreateSynthTexture(32, 32, plat::GfxFormat::DXT5, true);
    // Where the numbering starts is not assumed: the number is read from the first name, and the
    // second name must be one higher.
    const int number = std::atoi(Manager().GetTextureName(first) + std::strlen(":synth_"));
    EXPECT_EQ(std::string(Manager().GetTextureName(first)), ":synth_" + std::to_string(number));
    EXPECT_EQ(std::string(Manager().GetTextureName(second)), ":synth_" + std::to_string(number + 1));
    EXPECT_EQ(Manager().GetLoadedTexture(first), nullptr) << "made by the render thread's queue";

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
