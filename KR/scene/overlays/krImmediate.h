#pragma once
// Immediate-mode drawing: begin a primitive naming the vertex components it carries, add vertices
// one by one (each takes the current normal, point size, colour and texture coordinates), and end
// it to draw them in one call with the variant of "shaders/KR/gr.fx" that the components and the
// state select. The state is program-wide and belongs to the render thread.
#include "KR/dev/shaders/krShaderParams.h"

#include <cstdint>

namespace plat {
class GfxTexture;
}

namespace KR {

class RenderDevice;

// Vertex components (flags of GrBegin); position is always there.
namespace GrFlags {
constexpr int kDiffuse = 0x1;
constexpr int kNormal = 0x2;
constexpr int kTex0 = 0x4;
constexpr int kPointSize = 0x10;
} // namespace GrFlags

// Bits of GrBegin's mode: the caller binds its own shader; vertices in camera space; vertices in
// clip space (wins over camera space).
namespace GrMode {
constexpr int kOwnShader = 0x1;
constexpr int kCameraSpace = 0x2;
constexpr int kClipSpace = 0x4;
} // namespace GrMode

// Primitive kinds.
namespace GrPrim {
constexpr int kLineList = 1, kLineStrip = 2, kTriangleList = 3, kTriangleStrip = 4, kTriangleFan = 5, kPointList = 6;
} // namespace GrPrim

// Colour sources of GrSetColorSource.
namespace GrColor {
constexpr int kTexture = 1, kDiffuse = 2, kNone = 3, kOutline = 4, kDepthTexture = 5;
} // namespace GrColor

// Bits of the shape operations' flags: the caller has begun the line list; the caller ends it.
namespace GrShape {
constexpr int kBegun = 0x1;
constexpr int kLeaveOpen = 0x2;
} // namespace GrShape

void GrInit(RenderDevice* device, int value);
void GrShutdown();
bool GrIsInitialised();

void GrBegin(int flags, int mode, int primitive);
void GrVertex(float x, float y, float z);
// A point of the current target in pixels, put 10 units in front of a camera-space viewer.
void GrVertexScreen(float x, float y);
void GrEnd();
// The vertex elements of the current components and the define bits of its variant; with
// `select` that variant becomes the shader GrEnd draws with.
void GrSetupVertexFormat(bool select);

void GrSetColor(uint32_t argb);
void GrSetColorRGB(int red, int green, int blue);
void GrSetTexCoord(float u, float v);
void GrSetTransform(const Matrix4& world);
void GrSetTexture(plat::GfxTexture* texture);
void GrSetDepthTest(bool on);
void GrSetDepthWrite(bool on);
void GrSetAlphaBlend(bool on);
void GrSetColorSource(int source);
void GrSetAlphaSourceDiffuse();
void GrSetCullCCW();
int GrGetVertexCount();
bool GrGetDepthTest();
bool GrGetDepthWrite();
// Identity world, diffuse colour and alpha, no depth test or write, no blending, no culling.
void GrResetState();
void GrResetStateDepthWrite();
// Vertices then draw in clip space: the current view's view and projection become identity.
void GrSetIdentityView();
// The shader-key defines of a set of variant bits, e.g. "|DIFFUSE|CLR_DIFF".
const char* GrDefinesText(uint32_t bits, char* text, int room);
// The variant bits the current state and components select.
uint32_t GrGetDefineBits();

// Shapes with the current state; colours are ARGB and `flags` are GrShape bits.
void GrDrawSphere(const float sphere[4], uint32_t colour, int flags = 0);
void GrDrawPointMarker(const int32_t point[3]);
void GrDrawCircle(const float centre[3], float radius, uint32_t colour);
void GrDrawCylinder(const float centre[3], float radius, float height, uint32_t colour,
                    const Matrix4* rotation = nullptr);
void GrDrawArrow(const float start[3], const float vector[3], uint32_t colour, int flags = 0);
void GrDrawCross(const float centre[3], float halfLength, uint32_t colour, int flags = 0);
// Minimum x, y, z, then maximum x, y, z.
void GrDrawBox(const float box[6], uint32_t colour, int flags = 0);
void GrDrawTransformedBox(const float a[3], const float b[3], const Matrix4& matrix, uint32_t colour, int flags = 0);
void GrDrawAxes(const Matrix4& matrix, float length, int flags = 0);

} // namespace KR
