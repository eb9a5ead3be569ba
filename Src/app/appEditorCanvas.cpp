/*
 * Passes the editor's drawing calls on to the renderer's immediate drawing, translating the
 * primitive kind, the depth test and the marker point on the way.
 */
#include "Src/app/appEditorCanvas.h"

#include "Src/app/appRenderEngine.h"
#include "KR/scene/engine/krRenderEngine.h"

namespace KGE::Game {

namespace {

// The renderer's kind of each of the editor's primitives, in the editor's order.
constexpr KR::IImmediateDrawing::Primitive kPrimitives[] = {
    KR::IImmediateDrawing::kLineList,      KR::IImmediateDrawing::kLineStrip,
    KR::IImmediateDrawing::kTriangleList,  KR::IImmediateDrawing::kTriangleStrip,
    KR::IImmediateDrawing::kTriangleFan,
};

class RendererEditorCanvas final : public EDIT::IEditorCanvas {
public:
    void ResetState() override { Drawing().ResetState(); }
    // The editor's value is used as the index into kPrimitives, so a new editor primitive needs
    // its entry at the same position.
    void Begin(Primitive primitive) override { Drawing().Begin(kPrimitives[primitive]); }
    void SetColor(uint32_t argb) override { Drawing().SetColor(argb); }
    void Vertex(float x, float y, float z) override { Drawing().Vertex(x, y, z); }
    void End() override { Drawing().End(); }
    void SetDepthTest(DepthTest test) override { Drawing().SetDepthTest(test == kDepthLessEqual); }
    void SetDepthWrite(bool on) override { Drawing().SetDepthWrite(on); }
    void DrawPointMarker(const KSL::Point& point) override
    {
        const int32_t p[3] = {point.x, point.y, point.z};
        Drawing().DrawPointMarker(p);
    }

private:
    // Looked up again for each call, so the canvas holds no reference to the renderer's object.
    static KR::IImmediateDrawing& Drawing() { return Renderer().ImmediateDrawing(); }
};

} // namespace

EDIT::IEditorCanvas& GameEditorCanvas()
{
    // Built on the first call and shared by all callers; it has no fields of its own.
    static RendererEditorCanvas canvas;
    return canvas;
}

} // namespace KGE::Game
