// Writes a box standing on the origin as a static-mesh file (version 3, position, normal and
// texture coordinates per vertex) for the sample game's objects:
//   meshgen OUTPUT.smsh HALF_X HALF_Y HEIGHT      sizes in centimetres, as every other length a game
//                                                 maker types (the mesh itself holds metres)
#include "KR/dev/meshes/krStaticMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

class Writer {
public:
    void U32(uint32_t value) { Bytes(&value, sizeof value); }
    void U16(uint16_t value) { Bytes(&value, sizeof value); }
    void F32(float value) { Bytes(&value, sizeof value); }
    const std::vector<char>& Data() const { return m_data; }

private:
    void Bytes(const void* data, size_t size)
    {
        const char* bytes = static_cast<const char*>(data);
        m_data.insert(m_data.end(), bytes, bytes + size);
    }
    std::vector<char> m_data;
};

struct Vertex {
    float position[3], normal[3], uv[2];
};

// Four corners per face so that each face keeps its own normal; two triangles per face.
void AddFace(std::vector<Vertex>& vertices, std::vector<uint16_t>& indices, const float corners[4][3],
             const float normal[3])
{
    const uint16_t first = uint16_t(vertices.size());
    const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i)
        vertices.push_back(
            {{corners[i][0], corners[i][1], corners[i][2]}, {normal[0], normal[1], normal[2]}, {uvs[i][0], uvs[i][1]}});
    for (uint16_t i : {0, 1, 2, 0, 2, 3})
        indices.push_back(uint16_t(first + i));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: meshgen OUTPUT.smsh HALF_X HALF_Y HEIGHT\n");
        return 2;
    }
    const float x = std::strtof(argv[2], nullptr) / 100, y = std::strtof(argv[3], nullptr) / 100,
                h = std::strtof(argv[4], nullptr) / 100;
    if (!(x > 0 && y > 0 && h > 0)) {
        std::fprintf(stderr, "meshgen: sizes must be positive\n");
        return 2;
    }
    // A box larger than a building is more likely metres typed as centimetres the other way round,
    // and one that swallows the camera shows nothing at all.
    constexpr float kLargeMetres = 100;
    if (std::max({2 * x, 2 * y, h}) > kLargeMetres)
        std::fprintf(stderr, "meshgen: warning: %s is a box of %g x %g x %g metres (sizes are in centimetres)\n",
                     argv[1], double(2 * x), double(2 * y), double(h));
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    const float faces[6][4][3] = {
        {{-x, -y, 0}, {x, -y, 0}, {x, -y, h}, {-x, -y, h}}, {{x, y, 0}, {-x, y, 0}, {-x, y, h}, {x, y, h}},
        {{x, -y, 0}, {x, y, 0}, {x, y, h}, {x, -y, h}},     {{-x, y, 0}, {-x, -y, 0}, {-x, -y, h}, {-x, y, h}},
        {{-x, -y, h}, {x, -y, h}, {x, y, h}, {-x, y, h}},   {{-x, y, 0}, {x, y, 0}, {x, -y, 0}, {-x, -y, 0}}};
    const float normals[6][3] = {{0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int i = 0; i < 6; ++i)
        AddFace(vertices, indices, faces[i], normals[i]);

    Writer w;
    w.U32(KR::StaticMeshDefs::kMagic);
    w.U32(KR::StaticMeshDefs::kVersion);
    w.U32(uint32_t(vertices.size()));
    w.U32(uint32_t(indices.size()));
    w.U32(1); // position, normal, texture coordinates
    w.U32(0);
    // The bounding sphere about the box's centre, then the box.
    for (float v : {0.0f, 0.0f, h / 2, std::sqrt(x * x + y * y + h * h / 4)})
        w.F32(v);
    for (float v : {-x, -y, 0.0f, x, y, h})
        w.F32(v);
    for (const Vertex& v : vertices)
        for (float f :
             {v.position[0], v.position[1], v.position[2], v.normal[0], v.normal[1], v.normal[2], v.uv[0], v.uv[1]})
            w.F32(f);
    for (uint16_t i : indices)
        w.U16(i);

    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(w.Data().data(), std::streamsize(w.Data().size()));
    if (!file.good()) {
        std::fprintf(stderr, "meshgen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
