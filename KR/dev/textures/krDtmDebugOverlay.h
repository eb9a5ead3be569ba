#pragma once
// What the dynamic texture manager's debug overlay draws with: the interface layer registers its
// drawing here, so that the overlay needs nothing of that layer's own library.
#include "KR/dev/textures/krTextureTypes.h"
#include "platform/gfx/gfxTypes.h"

#include <cstdint>

namespace KR {

// The overlay's font, as the interface layer names fonts.
constexpr char kDtmDebugFont[] = "tahoma, 12";

class DtmDebugCanvas {
public:
    virtual ~DtmDebugCanvas() = default;
    // Colours are A8R8G8B8.
    virtual void FillRect(const plat::GfxRect& rect, uint32_t colour) = 0;
    virtual void FrameRect(const plat::GfxRect& rect, uint32_t colour) = 0;
    // The texture of the id as the texture manager gives it for drawing.
    virtual void DrawTexture(const plat::GfxRect& rect, TextureId id) = 0;
    virtual void DrawText(const char* font, int x, int y, uint32_t colour, const char* text) = 0;
};

// The canvas the overlay draws on; null (the default) draws nothing.
void SetDtmDebugCanvas(DtmDebugCanvas* canvas);

} // namespace KR
