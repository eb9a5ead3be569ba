#pragma once
// Immediate drawing for the application's own overlays (the world editor's cursors), made on the
// render thread inside a frame's render hook, in render units (world units * 0.01). Every vertex
// carries the current colour.
#include <cstdint>

namespace KR {

class IImmediateDrawing {
public:
    // The primitive kinds, numbered as GrBegin numbers them.
    enum Primitive : int { kLineList = 1, kLineStrip = 2, kTriangleList = 3, kTriangleStrip = 4, kTriangleFan = 5 };

    virtual ~IImmediateDrawing() = default;
    // Identity world, no depth test or write, no blending, no culling.
    virtual void ResetState() = 0;
    virtual void Begin(Primitive primitive) = 0;
    virtual void SetColor(uint32_t argb) = 0;
    virtual void Vertex(float x, float y, float z) = 0;
    virtual void End() = 0;
    // On: nearer or equal depths pass; off: everything passes.
    virtual void SetDepthTest(bool on) = 0;
    virtual void SetDepthWrite(bool on) = 0;
    // The marker of a point in world units.
    virtual void DrawPointMarker(const int32_t point[3]) = 0;
};

} // namespace KR
