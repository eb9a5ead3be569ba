/*
 * Loads a glTF file through tinygltf and turns its scene into an in-memory plat::MdlFileInfo
 * holding one model, its meshes, materials and animations. BakeGltf reads the file, checks its
 * version and required extensions, then hands it to Baker, whose Run does the conversion. Run
 * works in a fixed order, because each stage leaves tables for the next: node parents, then world
 * matrices, then the skeleton from the first skin, then the meshes, then the animations. Input
 * that cannot be baked raises BakeError, which BakeGltf turns into an error text and a false
 * result, while content that can be left out only adds a warning.
 */
#include "tools/modelbake-src/bakeGltf.h"
#include "tools/modelbake-src/bakeAccessor.h"
#include "tools/modelbake-src/bakeAxes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

namespace bake {
namespace {

using plat::MdlMatrix4;
using plat::MdlTransform;

// Textures are not part of a model file: skip decoding them.
bool SkipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*)
{
    // True tells tinygltf that the image was handled; false would make the load of the whole file
    // fail.
    return true;
}

// Splits a row-vector matrix (translation in elements 12 to 14) into position, orientation and
// scale. The length of each of the first three rows becomes the scale of that axis, and the rows
// divided by their lengths form the rotation that is turned into a quaternion.
MdlTransform MatrixToTransform(const MdlMatrix4& m)
{
    MdlTransform t;
    float rows[3][3];
    for (int r = 0; r < 3; ++r) {
        float length = std::sqrt(m[size_t(r * 4)] * m[size_t(r * 4)] + m[size_t(r * 4 + 1)] * m[size_t(r * 4 + 1)] +
                                 m[size_t(r * 4 + 2)] * m[size_t(r * 4 + 2)]);
        t.scale[r] = length;
        // An axis scaled to zero has no direction left, so the matching identity row stands in and
        // the division by zero is avoided.
        for (int c = 0; c < 3; ++c)
            rows[r][c] = length > 0 ? m[size_t(r * 4 + c)] / length : (r == c ? 1.0f : 0.0f);
        t.position[r] = m[size_t(12 + r)];
    }
    // Rows hold the rotated axes (the transpose of the column-vector rotation).
    float trace = rows[0][0] + rows[1][1] + rows[2][2];
    float* q = t.orientation;
    // The quaternion is stored x, y, z, w. Each branch takes the root for a component that is
    // large, so that the divisions by s stay accurate. Identity has trace 3, which gives s = 4 and
    // w = 1. A half turn about x has the diagonal 1, -1, -1 and trace -1, where the first branch
    // would take the root of zero; the second gives s = 4, x = 1 and w = 0.
    if (trace > 0) {
        float s = std::sqrt(trace + 1) * 2;
        q[3] = 0.25f * s;
        q[0] = (rows[1][2] - rows[2][1]) / s;
        q[1] = (rows[2][0] - rows[0][2]) / s;
        q[2] = (rows[0][1] - rows[1][0]) / s;
    } else if (rows[0][0] > rows[1][1] && rows[0][0] > rows[2][2]) {
        float s = std::sqrt(1 + rows[0][0] - rows[1][1] - rows[2][2]) * 2;
        q[3] = (rows[1][2] - rows[2][1]) / s;
        q[0] = 0.25f * s;
        q[1] = (rows[1][0] + rows[0][1]) / s;
        q[2] = (rows[2][0] + rows[0][2]) / s;
    } else if (rows[1][1] > rows[2][2]) {
        float s = std::sqrt(1 + rows[1][1] - rows[0][0] - rows[2][2]) * 2;
        q[3] = (rows[2][0] - rows[0][2]) / s;
        q[0] = (rows[1][0] + rows[0][1]) / s;
        q[1] = 0.25f * s;
        q[2] = (rows[2][1] + rows[1][2]) / s;
    } else {
        float s = std::sqrt(1 + rows[2][2] - rows[0][0] - rows[1][1]) * 2;
        q[3] = (rows[0][1] - rows[1][0]) / s;
        q[0] = (rows[2][0] + rows[0][2]) / s;
        q[1] = (rows[2][1] + rows[1][2]) / s;
        q[2] = 0.25f * s;
    }
    plat::MdlNormalizeQuaternion(q);
    return t;
}

// A node's own transform in the engine's axes.
MdlTransform NodeTransform(const tinygltf::Node& node)
{
    // A matrix takes the place of separate translation, rotation and scale. glTF stores it by
    // columns for column vectors, which is the same memory order as rows for row vectors, so the
    // sixteen numbers are copied without a transpose.
    if (node.matrix.size() == 16) {
        float m[16];
        for (int i = 0; i < 16; ++i)
            m[i] = float(node.matrix[size_t(i)]);
        return MatrixToTransform(ConvertMatrix(m));
    }
    // A part the node leaves out has an empty vector in tinygltf, so its loop does not run and the
    // value MdlTransform starts with stays.
    MdlTransform t;
    for (size_t i = 0; i < 3 && node.translation.size() == 3; ++i)
        t.position[i] = float(node.translation[i]);
    for (size_t i = 0; i < 4 && node.rotation.size() == 4; ++i)
        t.orientation[i] = float(node.rotation[i]);
    for (size_t i = 0; i < 3 && node.scale.size() == 3; ++i)
        t.scale[i] = float(node.scale[i]);
    ConvertTransform(t);
    return t;
}

// Stores one extras value under its name, choosing the entry type from the value. A list becomes
// Int32 only if all its numbers are integers: [1, 2] gives ints, while [1, 2.5] gives the reals
// 1.0 and 2.5. Empty lists, booleans and nested objects end in a BakeError.
void AddValue(plat::MdlExtendedData& data, const std::string& name, const tinygltf::Value& value)
{
    plat::MdlExtendedValue entry;
    entry.name = name;
    // Integers must be tested first, because IsNumber is also true for them and would store them
    // as reals.
    if (value.IsInt()) {
        entry.type = plat::MdlValueType::Int32;
        entry.ints = {int32_t(value.GetNumberAsInt())};
    } else if (value.IsNumber()) {
        entry.type = plat::MdlValueType::Real32;
        entry.reals = {float(value.GetNumberAsDouble())};
    } else if (value.IsString()) {
        entry.type = plat::MdlValueType::String;
        entry.text = value.Get<std::string>();
    } else if (value.IsArray() && value.ArrayLen() > 0) {
        bool integers = true;
        for (size_t i = 0; i < value.ArrayLen(); ++i) {
            if (!value.Get(int(i)).IsNumber())
                throw BakeError("extras value '" + name + "' holds something other than numbers");
            integers = integers && value.Get(int(i)).IsInt();
        }
        entry.type = integers ? plat::MdlValueType::Int32 : plat::MdlValueType::Real32;
        for (size_t i = 0; i < value.ArrayLen(); ++i) {
            if (integers)
                entry.ints.push_back(int32_t(value.Get(int(i)).GetNumberAsInt()));
            else
                entry.reals.push_back(float(value.Get(int(i)).GetNumberAsDouble()));
        }
    } else {
        throw BakeError("extras value '" + name + "' is not a number, text or list of numbers");
    }
    // A name that is already present is overwritten in place, so the entry keeps its position in
    // the list. This is how a material's extras replace the preset values BakePrimitive puts in
    // before calling AddExtras.
    for (plat::MdlExtendedValue& existing : data.values)
        if (plat::MdlNameEquals(existing.name, name)) {
            existing = std::move(entry);
            return;
        }
    data.values.push_back(std::move(entry));
}

void AddExtras(plat::MdlExtendedData& data, const tinygltf::Value& extras)
{
    // Absent extras arrive as a null value and end here as well; extras that are a bare number,
    // text or list have no keys to name entries by and are passed over.
    if (!extras.IsObject())
        return;
    for (const std::string& key : extras.Keys())
        AddValue(data, key, extras.Get(key));
}

// Extensions a file may require: quantized attributes are read like any other accessor.
const char* const kSupportedRequiredExtensions[] = {"KHR_mesh_quantization"};

// A file whose minVersion is above the version read here needs what the reader does not know.
bool MinVersionIsRead(const std::string& minVersion)
{
    if (minVersion.empty())
        return true;
    int major = 0, minor = 0, used = 0;
    // %n stores how many characters were consumed and does not count towards the result of 2.
    // Comparing it with the length rejects trailing text: "2.0" consumes 3 of 3 characters, "2.0x"
    // only 3 of 4.
    if (std::sscanf(minVersion.c_str(), "%d.%d%n", &major, &minor, &used) != 2 || size_t(used) != minVersion.size())
        return false;
    return major < 2 || (major == 2 && minor == 0);
}

void CheckVersionAndExtensions(const tinygltf::Model& gltf)
{
    // Any 2.x version passes here, because a later minor version may still be readable; minVersion
    // decides that. A file of version 2.1 without a minVersion is accepted, while one that also
    // states minVersion 2.1 is refused.
    const std::string& version = gltf.asset.version;
    if (version.empty() || version.compare(0, 2, "2.") != 0)
        throw BakeError("glTF version '" + version + "' is not supported (only 2.x)");
    if (!MinVersionIsRead(gltf.asset.minVersion))
        throw BakeError("glTF minVersion '" + gltf.asset.minVersion + "' is above 2.0, the version this tool reads");
    for (const std::string& extension : gltf.extensionsRequired)
        if (std::find(std::begin(kSupportedRequiredExtensions), std::end(kSupportedRequiredExtensions), extension) ==
            std::end(kSupportedRequiredExtensions))
            throw BakeError("the file requires the extension '" + extension + "', which is not supported");
}

// Holds the state of one conversion. The model, options and warnings are kept as references and
// must outlive the object. Run is meant to be called once per Baker, since m_meshNodes and
// m_boneNames are appended to and not cleared.
class Baker {
public:
    Baker(const tinygltf::Model& gltf, const BakeOptions& options, std::vector<std::string>& warnings)
        : m_gltf(gltf), m_options(options), m_warnings(warnings)
    {}

    plat::MdlFileInfo Run()
    {
        FindParents();
        // Without a default scene the first one is used. If that index names no scene, each node
        // without a parent becomes a root, which is why FindParents has to run before this point.
        int sceneIndex = m_gltf.defaultScene >= 0 ? m_gltf.defaultScene : 0;
        std::vector<int> roots;
        if (size_t(sceneIndex) < m_gltf.scenes.size())
            roots = m_gltf.scenes[size_t(sceneIndex)].nodes;
        else
            for (size_t n = 0; n < m_gltf.nodes.size(); ++n)
                if (m_parent[n] < 0)
                    roots.push_back(int(n));
        for (int root : roots)
            Visit(root, plat::MdlIdentity(), 0);

        plat::MdlFileInfo info;
        info.fromFileName = m_options.fromFileName;
        plat::MdlModel model;
        model.name = m_options.modelName;
        // The name comes from the options, else from the skin, else from the scene. It may still
        // be empty here, and BakeGltf then falls back to the file name.
        if (model.name.empty() && !m_gltf.skins.empty())
            model.name = m_gltf.skins[0].name;
        if (model.name.empty() && size_t(sceneIndex) < m_gltf.scenes.size())
            model.name = m_gltf.scenes[size_t(sceneIndex)].name;
        // Must come after the visits, which fill m_world, and before the mesh loop, because
        // SkinBytes looks up m_boneOfJoint and m_boneNames.
        BuildSkeleton(model);
        for (const Pending& pending : m_meshNodes)
            BakeMeshNode(pending, info);
        for (size_t i = 0; i < info.meshes.size(); ++i)
            model.meshBindings.push_back(uint32_t(i));
        // BakeAnimation reads the model's name, placement and bones, so the model may be moved
        // into info only after this loop.
        for (size_t a = 0; a < m_gltf.animations.size(); ++a)
            info.animations.push_back(BakeAnimation(m_gltf.animations[a], a, model));
        info.models.push_back(std::move(model));
        return info;
    }

private:
    // A node that carries a mesh, with the world matrix it had when visited. Meshes are baked
    // later from this list, once the skeleton exists.
    struct Pending {
        int node;
        MdlMatrix4 world;
    };

    void FindParents()
    {
        m_parent.assign(m_gltf.nodes.size(), -1);
        for (size_t n = 0; n < m_gltf.nodes.size(); ++n)
            for (int child : m_gltf.nodes[n].children) {
                // A node may be listed as a child only once; a second listing, even by the same
                // parent, is refused. Every node therefore has at most one parent, though a closed
                // loop of nodes still passes this test and is caught by the limits in Visit and
                // BuildSkeleton.
                if (child < 0 || size_t(child) >= m_gltf.nodes.size() || m_parent[size_t(child)] >= 0)
                    throw BakeError("the node tree is malformed");
                m_parent[size_t(child)] = int(n);
            }
    }

    void Visit(int node, const MdlMatrix4& parentWorld, int depth)
    {
        // The depth limit ends the recursion when nodes form a loop. The range test matters for
        // scene roots, which FindParents does not look at.
        if (node < 0 || size_t(node) >= m_gltf.nodes.size() || depth > 256)
            throw BakeError("the node tree is malformed");
        // With row vectors the left factor applies first: a point goes through the node's own
        // transform and then through its parent's world matrix. Swapping the operands would
        // misplace every nested node.
        MdlMatrix4 world = plat::MdlMultiply(
            plat::MdlBuildCompositeTransform4x4(NodeTransform(m_gltf.nodes[size_t(node)])), parentWorld);
        m_world[node] = world;
        if (m_gltf.nodes[size_t(node)].mesh >= 0)
            m_meshNodes.push_back({node, world});
        for (int child : m_gltf.nodes[size_t(node)].children)
            Visit(child, world, depth + 1);
    }

    // Builds the bones from the first skin, sorted so that a parent's index is always below its
    // children's, and fills the tables that tie joints and nodes to bones. Without a skin the
    // model keeps an empty skeleton.
    void BuildSkeleton(plat::MdlModel& model)
    {
        if (m_gltf.skins.empty())
            return;
        const tinygltf::Skin& skin = m_gltf.skins[0];
        std::map<int, int> jointOf; // node -> index in the skin's joint list
        for (size_t j = 0; j < skin.joints.size(); ++j) {
            if (skin.joints[j] < 0 || size_t(skin.joints[j]) >= m_gltf.nodes.size())
                throw BakeError("a skin joint is not a node");
            jointOf[skin.joints[j]] = int(j);
        }
        // Parents before children: order joints by how many joint ancestors they have.
        std::vector<std::pair<int, int>> byDepth; // (depth, joint)
        std::vector<int> jointParent(skin.joints.size(), -1);
        for (size_t j = 0; j < skin.joints.size(); ++j) {
            int depth = 0;
            size_t steps = 0;
            for (int up = m_parent[size_t(skin.joints[j])]; up >= 0; up = m_parent[size_t(up)]) {
                // A chain without a loop has fewer ancestors than there are nodes, so more steps
                // than that prove a loop. Joints outside the visited scene are not covered by
                // Visit's depth limit and need this test.
                if (++steps > m_gltf.nodes.size())
                    throw BakeError("the node tree is malformed");
                // Nodes that are not joints are stepped over and do not add to the depth. The
                // first joint met on the way up is the nearest one and becomes the parent; later
                // ones only raise the depth.
                if (jointOf.count(up)) {
                    if (depth++ == 0)
                        jointParent[j] = jointOf[up];
                }
            }
            byDepth.push_back({depth, int(j)});
        }
        // Stable, so joints of equal depth keep the skin's order. With depths 1, 0, 1 for joints
        // 0, 1, 2 the bones come from joints 1, 0, 2.
        std::stable_sort(byDepth.begin(), byDepth.end(), [](auto a, auto b) { return a.first < b.first; });

        std::vector<float> inverseBinds;
        if (skin.inverseBindMatrices >= 0)
            inverseBinds = ReadFloats(m_gltf, skin.inverseBindMatrices, 16);
        if (!inverseBinds.empty() && inverseBinds.size() != skin.joints.size() * 16)
            throw BakeError("the skin has a wrong number of inverse bind matrices");

        // Inverts the sorted order into a table from joint to bone; it has to be complete before
        // the loop below looks up parents. For the bone order 1, 0, 2 the table reads 1, 0, 2 as
        // well: joint 0 is bone 1 and joint 1 is bone 0.
        m_boneOfJoint.assign(skin.joints.size(), -1);
        for (size_t b = 0; b < byDepth.size(); ++b)
            m_boneOfJoint[size_t(byDepth[b].second)] = int(b);
        std::set<std::string> names;
        bool placed = false;
        for (const auto& [depth, joint] : byDepth) {
            int node = skin.joints[size_t(joint)];
            plat::MdlBone bone;
            bone.name = m_gltf.nodes[size_t(node)].name;
            if (bone.name.empty())
                bone.name = "bone" + std::to_string(joint);
            // Names are compared without regard to case, so "Hip" and "hip" count as the same
            // bone. The cast to unsigned char is needed because tolower is undefined for negative
            // values.
            std::string lower = bone.name;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            if (!names.insert(lower).second)
                throw BakeError("two joints are named '" + bone.name + "'");
            bone.parent = jointParent[size_t(joint)] >= 0 ? m_boneOfJoint[size_t(jointParent[size_t(joint)])] : -1;
            bone.localTransform = NodeTransform(m_gltf.nodes[size_t(node)]);
            if (bone.parent < 0 && !placed) {
                // What lies above the skeleton places the whole model.
                int above = m_parent[size_t(node)];
                // The node above may lie outside the scene that was visited and then has no world
                // matrix; the model keeps its default placement in that case.
                if (above >= 0 && m_world.count(above))
                    model.initialPlacement = MatrixToTransform(m_world[above]);
                // Set even when the first root has no node above it, so that a second root bone
                // cannot supply the placement instead.
                placed = true;
            }
            // The matrices lie in the skin's joint order, not in bone order, hence the index by
            // joint. Without them the bone's inverseWorld keeps its initial value.
            if (!inverseBinds.empty()) {
                MdlMatrix4 m = ConvertMatrix(&inverseBinds[size_t(joint) * 16]);
                std::copy(m.begin(), m.end(), bone.inverseWorld);
            }
            // The size before the push is the index this bone is about to get, and it equals its
            // entry in m_boneOfJoint because both follow byDepth. The name is copied to
            // m_boneNames before the bone is moved away.
            m_jointNodes[node] = int(model.skeleton.bones.size());
            m_boneNames.push_back(bone.name);
            model.skeleton.bones.push_back(std::move(bone));
        }
        model.skeleton.name = skin.name;
    }

    // The result must not share memory with either input, since components are written while the
    // inputs are still being read.
    static void Cross(const float a[3], const float b[3], float out[3])
    {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    }
    static void Normalize(float v[3])
    {
        float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A zero vector stays zero instead of turning into NaN.
        if (length > 0)
            for (int i = 0; i < 3; ++i)
                v[i] /= length;
    }
    // Uses only the upper three rows of the matrix, so translation has no effect, and brings the
    // result back to unit length because the matrix may scale.
    static void TransformDirection(const MdlMatrix4& m, float v[3])
    {
        float out[3];
        for (int c = 0; c < 3; ++c)
            out[c] = v[0] * m[size_t(c)] + v[1] * m[size_t(4 + c)] + v[2] * m[size_t(8 + c)];
        std::copy(out, out + 3, v);
        Normalize(v);
    }

    void BakeMeshNode(const Pending& pending, plat::MdlFileInfo& info)
    {
        const tinygltf::Node& node = m_gltf.nodes[size_t(pending.node)];
        // Only the upper bound needs a test: Visit records a node only if its mesh index is not
        // negative.
        if (size_t(node.mesh) >= m_gltf.meshes.size())
            throw BakeError("a node names a mesh that does not exist");
        const tinygltf::Mesh& mesh = m_gltf.meshes[size_t(node.mesh)];
        bool skinned = node.skin >= 0;
        // Only the first skin was made into bones, so joint numbers of another skin would pick the
        // wrong ones. A node without a skin has -1 and is baked as a rigid mesh.
        if (node.skin > 0)
            throw BakeError("only the file's first skin can be baked");
        if (mesh.primitives.empty())
            throw BakeError("mesh " + std::to_string(node.mesh) + " has no primitives");
        for (size_t p = 0; p < mesh.primitives.size(); ++p) {
            // Each primitive becomes a mesh of its own. A mesh "hull" with two primitives gives
            // "hull_0" and "hull_1", while a single primitive keeps the plain name.
            std::string name = mesh.name.empty() ? "mesh" + std::to_string(node.mesh) : mesh.name;
            if (mesh.primitives.size() > 1)
                name += "_" + std::to_string(p);
            BakePrimitive(mesh.primitives[p], name, skinned, pending.world, mesh.extras, info);
        }
    }

    // Reads a float attribute of the primitive. An absent attribute gives an empty vector, which
    // the callers test for; NaN and infinity are refused so that they cannot spread through the
    // later arithmetic.
    std::vector<float> Attribute(const tinygltf::Primitive& primitive, const char* name, int components,
                                 const std::string& mesh) const
    {
        auto it = primitive.attributes.find(name);
        if (it == primitive.attributes.end())
            return {};
        std::vector<float> values = ReadFloats(m_gltf, it->second, components);
        for (float value : values)
            if (!std::isfinite(value))
                throw BakeError("mesh '" + mesh + "' has a " + name + " value that is not finite");
        return values;
    }

    void BakePrimitive(const tinygltf::Primitive& primitive, const std::string& name, bool skinned,
                       const MdlMatrix4& world, const tinygltf::Value& meshExtras, plat::MdlFileInfo& info)
    {
        // tinygltf uses -1 for a mode that was not set, and glTF's default is triangles.
        if (primitive.mode != -1 && primitive.mode != TINYGLTF_MODE_TRIANGLES)
            throw BakeError("mesh '" + name + "' is not made of triangles");
        std::vector<float> positions = Attribute(primitive, "POSITION", 3, name);
        if (positions.empty())
            throw BakeError("mesh '" + name + "' has no positions");
        if (!primitive.targets.empty())
            m_warnings.push_back("mesh '" + name + "' has morph targets, which are not baked");
        // The number of positions sets the vertex count, and the other attributes must match it,
        // because later loops index them all with the same v and no further test.
        size_t count = positions.size() / 3;
        std::vector<float> normals = Attribute(primitive, "NORMAL", 3, name);
        std::vector<float> tangents = Attribute(primitive, "TANGENT", 4, name);
        std::vector<float> uvs[3] = {Attribute(primitive, "TEXCOORD_0", 2, name),
                                     Attribute(primitive, "TEXCOORD_1", 2, name),
                                     Attribute(primitive, "TEXCOORD_2", 2, name)};
        auto sized = [&](const std::vector<float>& v, size_t n) {
            if (!v.empty() && v.size() != count * n)
                throw BakeError("mesh '" + name + "' has attributes of different lengths");
        };
        sized(normals, 3);
        sized(tangents, 4);
        for (const auto& uv : uvs)
            sized(uv, 2);

        std::vector<uint32_t> indices;
        // Without an index list the vertices are taken in order, three to a triangle, so the rest
        // of the function deals with indexed triangles only.
        if (primitive.indices >= 0)
            indices = ReadIntegers(m_gltf, primitive.indices, 1);
        else
            for (uint32_t i = 0; i < count; ++i)
                indices.push_back(i);
        if (indices.size() % 3)
            throw BakeError("mesh '" + name + "' has an incomplete triangle");
        // FaceNormals uses the indices to address positions directly, so this test has to come
        // before it.
        for (uint32_t index : indices)
            if (index >= count)
                throw BakeError("mesh '" + name + "' indexes past its vertices");

        // Positions and directions into the engine's axes (and, for a rigid mesh, model space).
        std::vector<float> binormals;
        // glTF defines the binormal as cross(normal, tangent) times the tangent's w. It is
        // computed before the axis conversion, because that is a reflection and a cross product
        // taken afterwards would point the opposite way. For normal (0, 0, 1), tangent (1, 0, 0)
        // and w = -1 the result is (0, -1, 0).
        if (!tangents.empty())
            for (size_t v = 0; v < count; ++v) {
                float n[3] = {0, 0, 1}, t[3] = {tangents[v * 4], tangents[v * 4 + 1], tangents[v * 4 + 2]}, b[3];
                if (!normals.empty())
                    std::copy(&normals[v * 3], &normals[v * 3] + 3, n);
                Cross(n, t, b);
                for (float& c : b)
                    binormals.push_back(c * tangents[v * 4 + 3]);
            }
        for (size_t v = 0; v < count; ++v) {
            float* p = &positions[v * 3];
            ConvertPoint(p);
            // A rigid mesh has its node's world matrix baked into its vertices. A skinned mesh is
            // left where it is, as glTF has its joints place it and ignores the transform of the
            // mesh's own node.
            if (!skinned) {
                // The sums read all of p, so they go to a separate array first; writing into p
                // directly would feed changed values into the next component.
                float out[3];
                for (int c = 0; c < 3; ++c)
                    out[c] = p[0] * world[size_t(c)] + p[1] * world[size_t(4 + c)] + p[2] * world[size_t(8 + c)] +
                             world[size_t(12 + c)];
                std::copy(out, out + 3, p);
            }
            auto direction = [&](float* d) {
                ConvertPoint(d);
                if (!skinned)
                    TransformDirection(world, d);
            };
            if (!normals.empty())
                direction(&normals[v * 3]);
            // Tangents keep four floats per vertex and binormals three, hence the different
            // strides. The tangent's w is not converted, and it is not written out either, since
            // the binormal already contains its sign.
            if (!tangents.empty()) {
                direction(&tangents[v * 4]);
                direction(&binormals[v * 3]);
            }
        }
        // Must stay between the axis conversion and the corner swap further down: FaceNormals
        // expects converted positions together with the file's own corner order, and after the
        // swap its normals would point the other way.
        if (normals.empty())
            normals = FaceNormals(positions, indices);

        plat::MdlMesh out;
        out.name = name;
        out.vertexCount = uint32_t(count);
        std::vector<uint8_t> weights, bones;
        int maxInfluences = 0;
        if (skinned)
            maxInfluences = SkinBytes(primitive, count, name, weights, bones, out.boneBindings);

        using plat::MdlMemberType;
        // The layout has to list members in exactly the order and size in which the vertex loop
        // below writes them. A skinned vertex with tangents and one texture set takes 12 + 4 + 4 +
        // 12 + 12 + 12 + 8 = 64 bytes.
        out.vertexLayout.push_back({MdlMemberType::Real32, "Position", 3});
        if (skinned) {
            out.vertexLayout.push_back({MdlMemberType::NormalUInt8, "BoneWeights", 4});
            out.vertexLayout.push_back({MdlMemberType::UInt8, "BoneIndices", 4});
        }
        out.vertexLayout.push_back({MdlMemberType::Real32, "Normal", 3});
        if (!tangents.empty()) {
            out.vertexLayout.push_back({MdlMemberType::Real32, "Tangent", 3});
            out.vertexLayout.push_back({MdlMemberType::Real32, "Binormal", 3});
        }
        // At least one set is always written, and the highest set present decides the count. A
        // mesh with only TEXCOORD_2 gets three sets, of which the first two are filled with zeros.
        int uvSets = uvs[2].empty() ? uvs[1].empty() ? 1 : 2 : 3;
        for (int s = 0; s < uvSets; ++s)
            out.vertexLayout.push_back({MdlMemberType::Real32, "TextureCoordinates" + std::to_string(s), 2});

        // Appends n floats as raw bytes, four bytes each, in the byte order of the machine that
        // runs the tool.
        auto put = [&](const float* values, int n) {
            const uint8_t* raw = reinterpret_cast<const uint8_t*>(values);
            out.vertices.insert(out.vertices.end(), raw, raw + 4 * n);
        };
        const float zero[2] = {0, 0};
        for (size_t v = 0; v < count; ++v) {
            put(&positions[v * 3], 3);
            if (skinned) {
                out.vertices.insert(out.vertices.end(), &weights[v * 4], &weights[v * 4] + 4);
                out.vertices.insert(out.vertices.end(), &bones[v * 4], &bones[v * 4] + 4);
            }
            put(&normals[v * 3], 3);
            if (!tangents.empty()) {
                put(&tangents[v * 4], 3);
                put(&binormals[v * 3], 3);
            }
            for (int s = 0; s < uvSets; ++s)
                put(uvs[s].empty() ? zero : &uvs[s][v * 2], 2);
        }
        // glTF's front faces turn counter-clockwise; the axis swap is a reflection, which leaves them
        // clockwise as the engine sees them only once each triangle's last two corners trade places.
        for (size_t t = 0; t + 2 < indices.size(); t += 3)
            std::swap(indices[t + 1], indices[t + 2]);
        // What matters is the largest index, not the number of indices: 65536 vertices end at
        // index 65535, which still fits in 16 bits.
        if (count <= 65536)
            out.indices16.assign(indices.begin(), indices.end());
        else
            out.indices32 = indices;

        plat::MdlMaterial material;
        int source = primitive.material;
        if (source >= 0 && size_t(source) < m_gltf.materials.size())
            material.name = m_gltf.materials[size_t(source)].name;
        // A primitive without a material has index -1, which is written as 0. These entries are
        // placed before AddExtras runs, so that extras of the same name take precedence.
        material.extendedData.values = {
            {"Material index", plat::MdlValueType::Int32, {std::max(source, 0)}, {}, {}},
            {"Wind", plat::MdlValueType::Int32, {0}, {}, {}},
            {"MaxBonesPerVertex", plat::MdlValueType::Int32, {maxInfluences}, {}, {}},
        };
        if (source >= 0 && size_t(source) < m_gltf.materials.size())
            AddExtras(material.extendedData, m_gltf.materials[size_t(source)].extras);
        // The binding is the position the material is about to take in info.materials. Each
        // primitive gets its own entry, even when several share a glTF material, because
        // MaxBonesPerVertex depends on the mesh.
        out.materialBindings = {uint32_t(info.materials.size())};
        info.materials.push_back(std::move(material));
        AddExtras(out.extendedData, meshExtras);
        info.meshes.push_back(std::move(out));
    }

    // Adds each triangle's normal to its three corners and normalizes the sums. The cross
    // product's length grows with the triangle's area, so larger triangles weigh more. A vertex
    // that no triangle uses keeps a zero normal.
    static std::vector<float> FaceNormals(const std::vector<float>& positions, const std::vector<uint32_t>& indices)
    {
        std::vector<float> normals(positions.size(), 0.0f);
        for (size_t t = 0; t + 2 < indices.size(); t += 3) {
            const float* a = &positions[indices[t] * 3ull];
            const float* b = &positions[indices[t + 1] * 3ull];
            const float* c = &positions[indices[t + 2] * 3ull];
            float ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, ac[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]},
                  n[3];
            Cross(ac, ab, n); // the file's corner order, after the axis swap
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 3; ++i)
                    normals[indices[t + size_t(k)] * 3ull + size_t(i)] += n[i];
        }
        for (size_t v = 0; v < normals.size(); v += 3)
            Normalize(&normals[v]);
        return normals;
    }

    // Weights as bytes summing to 255 and bone indices into the mesh's own binding list (the
    // bones its vertices use, in skeleton order). Answers the most bones one vertex uses.
    int SkinBytes(const tinygltf::Primitive& primitive, size_t count, const std::string& name,
                  std::vector<uint8_t>& weightBytes, std::vector<uint8_t>& boneBytes,
                  std::vector<std::string>& bindings)
    {
        auto joints = primitive.attributes.find("JOINTS_0");
        auto weightsAt = primitive.attributes.find("WEIGHTS_0");
        if (joints == primitive.attributes.end() || weightsAt == primitive.attributes.end())
            throw BakeError("skinned mesh '" + name + "' has no joints or weights");
        // A second weight set is refused rather than cut off, since the vertex layout has room for
        // four influences.
        if (primitive.attributes.count("WEIGHTS_1"))
            throw BakeError("mesh '" + name + "' has more than four bone influences per vertex");
        std::vector<uint32_t> jointIndices = ReadIntegers(m_gltf, joints->second, 4);
        std::vector<float> weights = ReadFloats(m_gltf, weightsAt->second, 4);
        if (jointIndices.size() != count * 4 || weights.size() != count * 4)
            throw BakeError("mesh '" + name + "' has attributes of different lengths");

        std::vector<int> bones(count * 4, -1);
        std::set<int> used;
        for (size_t i = 0; i < count * 4; ++i) {
            // Written as a negation so that NaN is turned away too. The joint number beside a zero
            // weight is not looked at, so it may be out of range; its slot keeps bone -1.
            if (!(weights[i] > 0))
                continue;
            if (jointIndices[i] >= m_boneOfJoint.size())
                throw BakeError("mesh '" + name + "' names a joint its skin lacks");
            bones[i] = m_boneOfJoint[jointIndices[i]];
            used.insert(bones[i]);
        }
        // Slots are stored in one byte, so the highest possible one is 255.
        if (used.size() > 256)
            throw BakeError("mesh '" + name + "' uses more than 256 bones");
        // The set yields bones in ascending order, so slots follow the skeleton. If the mesh uses
        // bones 2, 5 and 9, they become slots 0, 1 and 2. The slot must equal the position in
        // bindings, which relies on that list being empty at the start.
        std::map<int, int> slot;
        for (int bone : used) {
            slot[bone] = int(bindings.size());
            bindings.push_back(m_boneNames[size_t(bone)]);
        }

        int most = 0;
        for (size_t v = 0; v < count; ++v) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += bones[v * 4 + size_t(k)] >= 0 ? weights[v * 4 + size_t(k)] : 0;
            // Guards the division by sum below.
            if (!(sum > 0))
                throw BakeError("mesh '" + name + "' has a vertex without bone weight");
            int bytes[4], total = 0, largest = 0, influences = 0;
            for (int k = 0; k < 4; ++k) {
                bool on = bones[v * 4 + size_t(k)] >= 0;
                bytes[k] = on ? int(std::lround(weights[v * 4 + size_t(k)] / sum * 255)) : 0;
                total += bytes[k];
                if (bytes[k] > bytes[largest])
                    largest = k;
            }
            // Rounding can leave the total up to 2 away from 255, and the largest byte absorbs the
            // difference. It is at least 64, so it cannot drop below zero. Weights 0.5 and 0.5
            // both round to 128, total 256, and the first becomes 127.
            bytes[largest] += 255 - total;
            for (int k = 0; k < 4; ++k) {
                // Counted after rounding: a share of 0.001 becomes byte 0, is no longer an
                // influence and gets slot 0. Its bone still stays in the binding list.
                influences += bytes[k] > 0;
                weightBytes.push_back(uint8_t(bytes[k]));
                boneBytes.push_back(uint8_t(bytes[k] > 0 ? slot[bones[v * 4 + size_t(k)]] : 0));
            }
            most = std::max(most, influences);
        }
        return most;
    }

    plat::MdlAnimation BakeAnimation(const tinygltf::Animation& animation, size_t index, const plat::MdlModel& model)
    {
        plat::MdlAnimation out;
        out.name = animation.name.empty() ? "animation" + std::to_string(index) : animation.name;
        plat::MdlTrackGroup group;
        // An empty model name is carried over as it is; BakeGltf writes the final name into the
        // group afterwards.
        group.name = model.name;
        group.initialPlacement = model.initialPlacement;
        std::map<int, plat::MdlTransformTrack> tracks; // by bone index, so tracks follow the skeleton
        for (const tinygltf::AnimationChannel& channel : animation.channels) {
            // Only the skeleton moves in a model file.
            auto bone = m_jointNodes.find(channel.target_node);
            if (bone == m_jointNodes.end()) {
                m_warnings.push_back("animation '" + out.name + "': a channel moves node " +
                                     std::to_string(channel.target_node) + ", which is no joint; it is dropped");
                continue;
            }
            // Rotations are quaternions of four numbers, the other two paths have three. Any other
            // path, such as "weights" for morph targets, is dropped just below before the
            // dimension is used.
            int dimension = channel.target_path == "rotation" ? 4 : 3;
            if (channel.target_path != "translation" && channel.target_path != "rotation" &&
                channel.target_path != "scale") {
                m_warnings.push_back("animation '" + out.name + "': a channel of path '" + channel.target_path +
                                     "' is dropped");
                continue;
            }
            if (channel.sampler < 0 || size_t(channel.sampler) >= animation.samplers.size())
                throw BakeError("animation '" + out.name + "' has a channel without sampler");
            const tinygltf::AnimationSampler& sampler = animation.samplers[size_t(channel.sampler)];
            std::vector<float> times = ReadFloats(m_gltf, sampler.input, 1);
            std::vector<float> values = ReadFloats(m_gltf, sampler.output, dimension);
            plat::MdlCurve curve = MakeCurve(times, values, dimension, sampler.interpolation, out.name);
            // Conversion to the engine's axes runs on the finished curve, where just the key
            // values remain, each of them dimension floats long.
            for (size_t k = 0; k < curve.times.size(); ++k) {
                float* v = &curve.values[k * size_t(dimension)];
                dimension == 4                   ? ConvertQuaternion(v)
                : channel.target_path == "scale" ? ConvertScale(v)
                                                 : ConvertPoint(v);
            }
            // The duration is the latest last key among the channels that were kept; dropped
            // channels do not extend it.
            if (!curve.times.empty())
                out.duration = std::max(out.duration, curve.times.back());
            // Channels for the same bone share one track, each filling its own curve. If two
            // channels have the same bone and path, the later one replaces the earlier. Bones
            // without channels get no track.
            plat::MdlTransformTrack& track = tracks[bone->second];
            track.name = model.skeleton.bones[size_t(bone->second)].name;
            (channel.target_path == "translation" ? track.position
             : channel.target_path == "rotation"  ? track.orientation
                                                  : track.scale) = std::move(curve);
        }
        for (auto& [bone, track] : tracks)
            group.tracks.push_back(std::move(track));
        out.trackGroups.push_back(std::move(group));
        return out;
    }

    // Turns the keys of a sampler into a curve meant to be joined linearly, rewriting STEP and
    // CUBICSPLINE input to fit. Times must be finite, not negative and not falling; equal
    // neighbours are allowed.
    static plat::MdlCurve MakeCurve(const std::vector<float>& times, const std::vector<float>& values, int dimension,
                                    const std::string& interpolation, const std::string& animation)
    {
        size_t keys = times.size(), d = size_t(dimension);
        bool cubic = interpolation == "CUBICSPLINE";
        // A cubic sampler holds three values per key: two rotation keys need 2 * 4 * 3 = 24
        // floats, and the value of key 1 starts at (3 * 1 + 1) * 4 = 16.
        if (values.size() != keys * d * (cubic ? 3 : 1))
            throw BakeError("animation '" + animation + "' has a sampler with mismatched keys");
        for (size_t k = 0; k < keys; ++k)
            if (!std::isfinite(times[k]) || times[k] < 0 || (k && times[k] < times[k - 1]))
                throw BakeError("animation '" + animation + "' has key times out of order");
        plat::MdlCurve curve;
        for (size_t k = 0; k < keys; ++k) {
            // Cubic keys hold (in-tangent, value, out-tangent): the values are kept, joined linearly.
            const float* value = &values[(cubic ? 3 * k + 1 : k) * d];
            // Two keys at the same time make a jump. Values A, B, C at times 0, 1, 2 become A, A,
            // B, B, C at times 0, 1, 1, 2, 2.
            if (interpolation == "STEP" && k > 0) { // hold the previous value up to this key
                curve.times.push_back(times[k]);
                curve.values.insert(curve.values.end(), &values[(k - 1) * d], &values[(k - 1) * d] + d);
            }
            curve.times.push_back(times[k]);
            curve.values.insert(curve.values.end(), value, value + d);
        }
        return curve;
    }

    const tinygltf::Model& m_gltf;
    const BakeOptions& m_options;
    std::vector<std::string>& m_warnings;
    // Parent of each node, or -1 for a node without one.
    std::vector<int> m_parent;
    // World matrix by node, in the engine's axes, only for nodes reached from the baked scene.
    std::map<int, MdlMatrix4> m_world;
    std::vector<Pending> m_meshNodes;
    // Bone index by position in the skin's joint list, which is the number JOINTS_0 holds.
    std::vector<int> m_boneOfJoint;
    // Bone names by bone index, used by SkinBytes to write a mesh's bindings.
    std::vector<std::string> m_boneNames;
    std::map<int, int> m_jointNodes; // node -> bone
};

} // namespace

// Bakes the file at path into out. On failure it answers false with the reason in error, and
// neither out nor warnings is touched; the warnings collected are appended only on success.
bool BakeGltf(const std::string& path, const BakeOptions& options, plat::MdlFileInfo& out, std::string& error,
              std::vector<std::string>* warnings)
{
    tinygltf::TinyGLTF loader;
    // Has to be set before loading, as tinygltf calls it while it parses the file.
    loader.SetImageLoader(SkipImage, nullptr);
    tinygltf::Model gltf;
    std::string warning;
    bool binary = std::filesystem::path(path).extension() == ".glb";
    bool loaded = binary ? loader.LoadBinaryFromFile(&gltf, &error, &warning, path)
                         : loader.LoadASCIIFromFile(&gltf, &error, &warning, path);
    // The reader skips what it cannot parse (a primitive without attributes, say) and only says so.
    if (!loaded || !error.empty()) {
        if (error.empty())
            error = "cannot read " + path;
        return false;
    }
    std::vector<std::string> dropped;
    if (!warning.empty())
        dropped.push_back(warning);
    // A copy, so the file name can be filled in without changing the caller's options. It is
    // declared outside the try block and outlives the Baker that refers to it.
    BakeOptions resolved = options;
    std::filesystem::path file(path);
    if (resolved.fromFileName.empty())
        resolved.fromFileName = file.filename().string();
    try {
        CheckVersionAndExtensions(gltf);
        Baker baker(gltf, resolved, dropped);
        out = baker.Run();
        // Run always adds exactly one model, so index 0 exists; likewise each animation has
        // exactly one track group. The groups took the model's name before this fallback to the
        // file's stem, so they are renamed to keep the two equal.
        if (out.models[0].name.empty())
            out.models[0].name = file.stem().string();
        for (plat::MdlAnimation& animation : out.animations)
            animation.trackGroups[0].name = out.models[0].name;
    } catch (const BakeError& fault) {
        error = fault.what();
        return false;
    }
    if (warnings)
        warnings->insert(warnings->end(), dropped.begin(), dropped.end());
    return true;
}

} // namespace bake
