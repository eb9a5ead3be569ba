#pragma once
// The in-memory form of a model file: what the reader hands out and the writer takes. Every index
// in here has been checked against its table by the reader, so callers may index without checks.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Scale, then rotation, then translation. Orientation is a unit quaternion (x, y, z, w).
struct MdlTransform {
    float position[3] = {0, 0, 0};
    float orientation[4] = {0, 0, 0, 1};
    float scale[3] = {1, 1, 1};
};

enum class MdlMemberType : uint32_t {
    Real32 = 1,      // 32-bit float
    UInt8 = 2,       // byte
    NormalUInt8 = 3, // byte read as 0..1
    Int16 = 4,       // signed 16-bit
};

// One member of a vertex layout, e.g. {Real32, "Position", 3}.
struct MdlVertexMember {
    MdlMemberType type = MdlMemberType::Real32;
    std::string name;
    uint32_t width = 1;
};

// Names of bones, members, track groups and extended values compare without case (ASCII).
bool MdlNameEquals(std::string_view a, std::string_view b);

// Bytes of one member, of one whole vertex.
uint32_t MdlMemberSize(const MdlVertexMember& member);
uint32_t MdlLayoutSize(const std::vector<MdlVertexMember>& layout);

enum class MdlValueType : uint32_t { Int32 = 1, Real32 = 2, String = 3 };

// One named entry of a material's or mesh's extended data ("Wind", "Box", "Vertex format"...).
struct MdlExtendedValue {
    std::string name;
    MdlValueType type = MdlValueType::Int32;
    std::vector<int32_t> ints; // Int32
    std::vector<float> reals;  // Real32
    std::string text;          // String
};

// Typed look-ups by name (compared without case); absent entries, entries of another type and
// elements past the end read as 0 or empty, as tools that export only some entries expect.
struct MdlExtendedData {
    std::vector<MdlExtendedValue> values;

    const MdlExtendedValue* Find(std::string_view name) const;
    int32_t GetInt(std::string_view name, size_t element = 0) const;
    float GetReal(std::string_view name, size_t element = 0) const;
    std::string_view GetString(std::string_view name) const;
    bool Empty() const { return values.empty(); }
};

struct MdlBone {
    std::string name;
    int32_t parent = -1; // always below the bone's own index
    MdlTransform localTransform;
    float inverseWorld[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // row-vector matrix
};

struct MdlSkeleton {
    std::string name;
    std::vector<MdlBone> bones; // parents before their children
};

struct MdlMesh {
    std::string name;
    std::vector<MdlVertexMember> vertexLayout;
    uint32_t vertexCount = 0;
    std::vector<uint8_t> vertices;   // vertexCount x MdlLayoutSize(vertexLayout) bytes
    std::vector<uint16_t> indices16; // triangle list; a mesh has 16-bit or 32-bit indices
    std::vector<uint32_t> indices32;
    std::vector<uint32_t> materialBindings; // indices into MdlFileInfo::materials
    std::vector<std::string> boneBindings;  // skeleton bone names that BoneIndices refer to
    MdlExtendedData extendedData;

    uint32_t IndexCount() const { return uint32_t(indices16.empty() ? indices32.size() : indices16.size()); }
};

struct MdlMaterial {
    std::string name;
    MdlExtendedData extendedData;
};

struct MdlModel {
    std::string name;
    MdlSkeleton skeleton; // no bones for a rigid model
    MdlTransform initialPlacement;
    std::vector<uint32_t> meshBindings; // indices into MdlFileInfo::meshes
};

// Keys of one component of a bone's transform: `dimension` values per key (3 position, 4
// orientation, 3 scale), times in seconds, non-decreasing. No key: the bone's rest value.
struct MdlCurve {
    std::vector<float> times;
    std::vector<float> values;
};

struct MdlTransformTrack {
    std::string name; // the bone it drives
    MdlCurve position, orientation, scale;
    // How far the keys stray from the first key (model units plus radians plus scale factor);
    // computed on reading. Sampling with a larger allowed error holds the first key.
    float lodError = 0;
};

// The tracks of an animation made for one model, found by the model's name.
struct MdlTrackGroup {
    std::string name;
    MdlTransform initialPlacement;
    std::vector<MdlTransformTrack> tracks;
};

struct MdlAnimation {
    std::string name;
    float duration = 0; // seconds
    std::vector<MdlTrackGroup> trackGroups;
};

struct MdlFileInfo {
    std::string fromFileName; // what the file was made from; packs register names from it
    uint64_t imageSize = 0;   // bytes of the image it was read from (statistics)
    std::vector<MdlModel> models;
    std::vector<MdlMesh> meshes;
    std::vector<MdlMaterial> materials;
    std::vector<MdlAnimation> animations;
};

} // namespace plat
