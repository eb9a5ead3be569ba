// Writes the sample's guard as a glTF model (NAME.gltf and NAME.bin in FOLDER): a body on the bone
// "Body" and a right arm on the bone "Arm" at the shoulder; its animation "Wave" raises the arm
// sideways and lowers it again in a second.
//   unitgen FOLDER NAME
#include "tools/modelbake-src/bakeGltfWriter.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

// glTF's axes: y up, the guard facing +z; metres.
constexpr float kShoulder[3] = {0.45f, 2.0f, 0.0f};

struct Model {
    std::vector<float> positions, normals, uvs, weights;
    std::vector<uint8_t> joints;
    std::vector<uint16_t> indices;

    // A box from `low` to `high` skinned to one joint, four corners and one normal per face.
    void Box(const float low[3], const float high[3], uint8_t joint)
    {
        for (int axis = 0; axis < 3; ++axis)
            for (int side = 0; side < 2; ++side) {
                const int u = (axis + 1) % 3, v = (axis + 2) % 3;
                const uint16_t first = uint16_t(positions.size() / 3);
                for (int corner = 0; corner < 4; ++corner) {
                    float p[3];
                    p[axis] = side ? high[axis] : low[axis];
                    p[u] = (corner == 1 || corner == 2) ? high[u] : low[u];
                    p[v] = corner >= 2 ? high[v] : low[v];
                    positions.insert(positions.end(), p, p + 3);
                    float n[3] = {0, 0, 0};
                    n[axis] = side ? 1.0f : -1.0f;
                    normals.insert(normals.end(), n, n + 3);
                    uvs.insert(uvs.end(), {0, 0});
                    joints.insert(joints.end(), {joint, 0, 0, 0});
                    weights.insert(weights.end(), {1, 0, 0, 0});
                }
                // Counter-clockwise seen from outside, whichever way the face looks.
                const bool flip = (side == 1);
                const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
                const uint16_t reversed[6] = {0, 2, 1, 0, 3, 2};
                for (uint16_t i : flip ? order : reversed)
                    indices.push_back(uint16_t(first + i));
            }
    }
};

// A turn about glTF's z axis (the guard's forward axis) as a quaternion x, y, z, w.
void Turn(std::vector<float>& out, float degrees)
{
    const float half = degrees * 3.14159265f / 360.0f;
    out.insert(out.end(), {0, 0, std::sin(half), std::cos(half)});
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: unitgen FOLDER NAME\n");
        return 1;
    }
    std::filesystem::create_directories(argv[1]);
    std::filesystem::current_path(argv[1]);

    Model m;
    const float bodyLow[3] = {-0.35f, 0.0f, -0.2f}, bodyHigh[3] = {0.35f, 2.1f, 0.2f};
    const float headLow[3] = {-0.18f, 2.1f, -0.18f}, headHigh[3] = {0.18f, 2.5f, 0.18f};
    const float armLow[3] = {0.35f, 0.9f, -0.12f}, armHigh[3] = {0.6f, 2.05f, 0.12f};
    m.Box(bodyLow, bodyHigh, 0);
    m.Box(headLow, headHigh, 0);
    m.Box(armLow, armHigh, 1);

    bake::GltfWriter w;
    const int positions = w.Floats(m.positions, "VEC3");
    const int normals = w.Floats(m.normals, "VEC3");
    const int uvs = w.Floats(m.uvs, "VEC2");
    const int joints = w.Bytes(m.joints, "VEC4");
    const int weights = w.Floats(m.weights, "VEC4");
    const int indices = w.Shorts(m.indices);
    // The arm's bind pose is the shoulder's place: its inverse moves the shoulder to the origin.
    const int inverseBinds = w.Floats({1,
                                       0,
                                       0,
                                       0,
                                       0,
                                       1,
                                       0,
                                       0,
                                       0,
                                       0,
                                       1,
                                       0,
                                       0,
                                       0,
                                       0,
                                       1, //
                                       1,
                                       0,
                                       0,
                                       0,
                                       0,
                                       1,
                                       0,
                                       0,
                                       0,
                                       0,
                                       1,
                                       0,
                                       -kShoulder[0],
                                       -kShoulder[1],
                                       -kShoulder[2],
                                       1},
                                      "MAT4");
    const int times = w.Floats({0, 0.5f, 1}, "SCALAR");
    std::vector<float> turns;
    Turn(turns, 0);
    Turn(turns, 120);
    Turn(turns, 0);
    const int rotations = w.Floats(turns, "VEC4");

    std::ostringstream body;
    body << "\"scene\":0,\"scenes\":[{\"nodes\":[0,2]}],"
         << "\"nodes\":[{\"name\":\"Body\",\"children\":[1]},{\"name\":\"Arm\",\"translation\":[" << kShoulder[0] << ","
         << kShoulder[1] << "," << kShoulder[2] << "]},{\"name\":\"Guard\",\"mesh\":0,\"skin\":0}],"
         << "\"skins\":[{\"name\":\"Guard\",\"joints\":[0,1],\"inverseBindMatrices\":" << inverseBinds << "}],"
         << "\"materials\":[{\"name\":\"Guard\"}],"
         << "\"meshes\":[{\"name\":\"Guard\",\"primitives\":[{\"attributes\":{\"POSITION\":" << positions
         << ",\"NORMAL\":" << normals << ",\"TEXCOORD_0\":" << uvs << ",\"JOINTS_0\":" << joints
         << ",\"WEIGHTS_0\":" << weights << "},\"indices\":" << indices << ",\"material\":0}]}],"
         << "\"animations\":[{\"name\":\"Wave\",\"samplers\":[{\"input\":" << times << ",\"output\":" << rotations
         << "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"rotation\"}}]}]";
    w.Save(argv[2], body.str());
    return 0;
}
