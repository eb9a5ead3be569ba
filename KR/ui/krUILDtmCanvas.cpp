/*
 * Turns the debug overlay's drawing calls into interface draw records, converting its rectangles
 * to boxes and passing no desaturation, turn or animation. The canvas has no state of its own, so
 * one shared object is enough.
 */
#include "KR/ui/krUILDtmCanvas.h"

#include "KR/ui/krUIL.h"

namespace KR::UIL {

namespace {

KSL::Box ToBox(const plat::GfxRect& rect)
{
    return {{rect.left, rect.top}, {rect.right, rect.bottom}};
}

class InterfaceCanvas final : public DtmDebugCanvas {
public:
    void FillRect(const plat::GfxRect& rect, uint32_t colour) override { DrawSolidRect(ToBox(rect), colour, 0); }
    // A one-pixel outline inside the rectangle: top and bottom rows, then the sides between them.
    void FrameRect(const plat::GfxRect& rect, uint32_t colour) override
    {
        FillRect({rect.left, rect.top, rect.right, rect.top + 1}, colour);
        FillRect({rect.left, rect.bottom - 1, rect.right, rect.bottom}, colour);
        // The sides leave out the corner rows, so a translucent colour is not laid down twice
        // there.
        FillRect({rect.left, rect.top + 1, rect.left + 1, rect.bottom - 1}, colour);
        FillRect({rect.right - 1, rect.top + 1, rect.right, rect.bottom - 1}, colour);
    }
    void DrawTexture(const plat::GfxRect& rect, TextureId id) override
    {
        // Qualified, as the plain name would find this method itself.
        UIL::DrawTexture(id, ToBox(rect), 0xffffffffu, 0, 0.0f, nullptr);
    }
    void DrawText(const char* font, int x, int y, uint32_t colour, const char* text) override
    {
        UIL::DrawText({x, y}, font, text, colour, 0, 0.0f, nullptr);
    }
};

} // namespace

DtmDebugCanvas& GetDtmDebugCanvas()
{
    static InterfaceCanvas canvas;
    return canvas;
}

} // namespace KR::UIL
