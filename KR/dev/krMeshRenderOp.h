#pragma once
// What a mesh render object's single draw operation describes to the render queue.
#include <cstdint>

namespace KR {

class IndexBuffer;
class VertexBuffer;

constexpr int kPrimitiveTriangleList = 4;

struct MeshOpGeometry {
    int primitiveType = kPrimitiveTriangleList;
    IndexBuffer* indices = nullptr;
    int startIndex = 0;
    int indexCount = 0;
    int vertexCount = 0;
};

struct MeshOpStream {
    VertexBuffer* vertices = nullptr;
    uint32_t firstVertex = 0;
};

// The bounds a mesh render object answers, in mesh units: a sphere (centre, radius) and a box
// (minimum x, y, z, maximum x, y, z).
struct MeshBounds {
    float sphere[4] = {0, 0, 0, 0};
    float box[6] = {0, 0, 0, 0, 0, 0};

    // The cube about a sphere, as the animated kinds answer for their box.
    static MeshBounds FromSphere(const float sphere[4]);
};

} // namespace KR
