#pragma once
// The immediate-mode drawing the editor's frame update draws its cursors and overlays with, in
// render units (world units * 0.01). The application provides it through the editor host.
#include "KSL/math/crPoint.h"

#include <cstdint>

namespace EDIT {

class IEditorCanvas {
public:
    enum Primitive : int { kLineList, kLineStrip, kTriangleList, kTriangleStrip, kTriangleFan };
    // The depth test of the following primitives.
    enum DepthTest : int { kDepthAlways, kDepthLessEqual };

    virtual ~IEditorCanvas() = default;
    virtual void ResetState() = 0;
    virtual void Begin(Primitive primitive) = 0;
    virtual void SetColor(uint32_t argb) = 0;
    virtual void Vertex(float x, float y, float z) = 0;
    // Draws what was given since Begin.
    virtual void End() = 0;
    virtual void SetDepthTest(DepthTest test) = 0;
    virtual void SetDepthWrite(bool on) = 0;
    // The renderer's marker of a ground point (world units).
    virtual void DrawPointMarker(const KSL::Point& point) = 0;
};

} // namespace EDIT
