// A texture set change lets go of every device texture the texture manager holds: the interface's
// batches, kept from frame to frame while nothing is drawn anew, must not keep drawing the old ones.
#include "InterfaceFixture.h"

namespace {

using namespace KR::UIL;

class TextureReload : public InterfaceTest {};

TEST_F(TextureReload, BatchesTakeTheirTexturesAgainAfterTheManagerLetGoOfThem)
{
    uitest::WriteImage("ui/panel.tga", 8, 8, 0xFF336699u);
    const KR::TextureId id = KR::g_pTextureManager->GetTextureId(KR::TextureLoadMode::Static, "ui/panel.tga");
    ASSERT_NE(id, KR::kNoTexture);
    DrawTexture(id, {{0, 0}, {8, 8}}, 0xFFFFFFFFu, 0, 0.0f, nullptr);
    Frame();
    ASSERT_EQ(State().batches.size(), 1u);
    plat::GfxTexture* before = State().batches[0].texture;
    ASSERT_NE(before, nullptr);
    // Held here, so that the texture the manager lets go of keeps its address while it is compared.
    before->AddRef();
    KR::g_pTextureManager->UnloadAll();
    Frame();
    ASSERT_EQ(State().batches.size(), 1u);
    EXPECT_NE(State().batches[0].texture, before) << "a batch still draws the texture the manager let go of";
    EXPECT_EQ(State().batches[0].texture, KR::g_pTextureManager->GetTexture(id));
    before->Release();
}

} // namespace
