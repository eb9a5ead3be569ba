/*
 * Decodes a model image, a block of records that point to each other by offsets from its start,
 * into structures that own their data. MdlReadEntireFile gathers the bytes and passes them to
 * MdlRebaseImage, which runs ReadFile over an ImageView and turns a thrown BadImage into a null
 * result with a message. Materials are read before meshes and meshes before models, because each
 * kind checks its bindings against the number of the kind before. Record sizes and field offsets
 * are written out as numbers and must agree with the code that writes images.
 */
#include "platform/model/mdlCurve.h"
#include "platform/model/mdlImage.h"
#include "platform/model/mdlStats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace plat {
namespace {

// Most components a single vertex member may have.
constexpr uint32_t kMaxMemberWidth = 16;
// Records may share data, so a small file could decode into a huge one; reading more than this
// many times the file's bytes means it does.
constexpr uint64_t kReadBudgetFactor = 16;

// Carries the message for a fault in the image. MdlRebaseImage catches it, so callers get a null
// pointer and not an exception.
struct BadImage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads fields of an image, refusing anything that points outside it.
class ImageView {
public:
    // The fixed extra gives small files room to share data: an image of 1000 bytes may read 16 *
    // 1000 + 65536 = 81536 bytes.
    ImageView(const uint8_t* bytes, size_t size)
        : m_bytes(bytes), m_size(size), m_budget(kReadBudgetFactor * size + 65536)
    {}

    // Every read of the image passes here first.
    void Need(uint64_t offset, uint64_t count, uint64_t elementSize, const char* what) const
    {
        // Counts are 32-bit, element sizes small: the product cannot overflow 64 bits.
        if (offset > m_size || count * elementSize > m_size - offset)
            throw BadImage("the file is too short for " + std::string(what));
        // The charge is made per check and not per distinct byte: the records of an array are
        // charged once as a whole and again as their fields are read.
        m_read += count * elementSize;
        if (m_read > m_budget)
            throw BadImage("the file refers to its data too many times");
    }
    uint32_t U32(uint64_t at) const
    {
        Need(at, 1, 4, "a field");
        uint32_t v;
        // Copying works at offsets that are not aligned for a 32-bit read. The bytes are taken in
        // the machine's own order.
        std::memcpy(&v, m_bytes + at, 4);
        return v;
    }
    int32_t I32(uint64_t at) const { return int32_t(U32(at)); }
    float F32(uint64_t at, const char* what) const
    {
        uint32_t bits = U32(at);
        float v;
        std::memcpy(&v, &bits, 4);
        // NaN and infinity are refused at the door, since a single one would spread through
        // blending to a bone and its children.
        if (!std::isfinite(v))
            throw BadImage(std::string(what) + " is not a finite number");
        return v;
    }
    void Floats(uint64_t at, float* out, int n, const char* what) const
    {
        for (int i = 0; i < n; ++i)
            out[i] = F32(at + 4u * i, what);
    }
    std::string Text(uint64_t at) const
    {
        uint32_t offset = U32(at);
        // Offset 0 is the image header, where no name can begin, so it stands for an empty name.
        if (offset == 0)
            return {};
        // Makes sure the offset is not past the end, so that the subtraction in the search below
        // cannot wrap. An offset equal to the size leaves nothing to search and is reported as a
        // name without an end.
        Need(offset, 0, 1, "a name");
        const void* end = std::memchr(m_bytes + offset, 0, m_size - offset);
        if (!end)
            throw BadImage("a name runs past the end of the file");
        return std::string(reinterpret_cast<const char*>(m_bytes + offset),
                           static_cast<const uint8_t*>(end) - (m_bytes + offset));
    }
    struct Array {
        uint32_t count, offset;
    };
    Array ArrayAt(uint64_t at, uint32_t recordSize, const char* what) const
    {
        // An array field is a count followed by an offset. Checking the whole range at once makes
        // a count that is too large fail before the caller builds its first record.
        Array a{U32(at), U32(at + 4)};
        Need(a.offset, a.count, recordSize, what);
        return a;
    }
    void Bytes(uint64_t offset, uint64_t size, void* out, const char* what) const
    {
        Need(offset, size, 1, what);
        // An empty vector may give a null destination, which memcpy must not get even for zero
        // bytes.
        if (size)
            std::memcpy(out, m_bytes + offset, size);
    }
    // A transform takes 40 bytes: 12 for the position, 16 for the orientation and 12 for the
    // scale.
    MdlTransform Transform(uint64_t at) const
    {
        MdlTransform t;
        Floats(at, t.position, 3, "a transform");
        Floats(at + 12, t.orientation, 4, "a transform");
        Floats(at + 28, t.scale, 3, "a transform");
        return t;
    }
    std::vector<uint32_t> U32s(uint64_t at, uint32_t count) const
    {
        // Comes before the vector is made, so that a false count is refused instead of allocated.
        Need(at, count, 4, "a list");
        std::vector<uint32_t> out(count);
        Bytes(at, uint64_t(count) * 4, out.data(), "a list");
        return out;
    }

private:
    const uint8_t* m_bytes;
    size_t m_size;
    uint64_t m_budget;
    // Bytes charged so far; mutable because the reading methods are const.
    mutable uint64_t m_read = 0;
};

// Each value is a 16 byte record of name, type, count and data offset. The count means bytes for a
// string and 4 byte elements for the other types.
MdlExtendedData ReadExtended(const ImageView& v, uint64_t at)
{
    MdlExtendedData data;
    ImageView::Array a = v.ArrayAt(at, 16, "extended data");
    for (uint32_t i = 0; i < a.count; ++i) {
        uint64_t r = a.offset + 16ull * i;
        MdlExtendedValue value;
        value.name = v.Text(r);
        uint32_t type = v.U32(r + 4), count = v.U32(r + 8), offset = v.U32(r + 12);
        // Bounds the count by the image size before one of the cases below resizes to it.
        v.Need(offset, count, type == uint32_t(MdlValueType::String) ? 1 : 4, "an extended value");
        switch (type) {
        case uint32_t(MdlValueType::Int32):
            value.type = MdlValueType::Int32;
            value.ints.resize(count);
            v.Bytes(offset, uint64_t(count) * 4, value.ints.data(), "an extended value");
            break;
        case uint32_t(MdlValueType::Real32):
            value.type = MdlValueType::Real32;
            value.reals.resize(count);
            v.Need(offset, count, 4, "an extended value");
            // The count fits an int: it has passed the range check, and an image holds at most 512
            // MiB, thus fewer than 2^27 floats.
            v.Floats(offset, value.reals.data(), int(count), "an extended value");
            break;
        case uint32_t(MdlValueType::String):
            value.type = MdlValueType::String;
            value.text.resize(count);
            v.Bytes(offset, count, value.text.data(), "an extended value");
            break;
        default: throw BadImage("extended value '" + value.name + "' has an unknown type");
        }
        data.values.push_back(std::move(value));
    }
    return data;
}

MdlModel ReadModel(const ImageView& v, uint64_t r, size_t meshCount)
{
    MdlModel model;
    model.name = v.Text(r);
    model.skeleton.name = v.Text(r + 4);
    ImageView::Array bones = v.ArrayAt(r + 8, 112, "the bones");
    for (uint32_t i = 0; i < bones.count; ++i) {
        // A bone record has 4 bytes of name, 4 of parent, 40 of transform and 64 of matrix, which
        // makes 112 and puts the matrix at 48.
        uint64_t b = bones.offset + 112ull * i;
        MdlBone bone;
        bone.name = v.Text(b);
        bone.parent = v.I32(b + 4);
        // A parent has to come before its child, which lets MdlInstance::Sample build world
        // matrices in one forward pass. Bone 0 can therefore only be a root, with parent -1.
        if (bone.parent < -1 || bone.parent >= int32_t(i))
            throw BadImage("bone '" + bone.name + "' of model '" + model.name + "' has a bad parent");
        bone.localTransform = v.Transform(b + 8);
        v.Floats(b + 48, bone.inverseWorld, 16, "a bone matrix");
        model.skeleton.bones.push_back(std::move(bone));
    }
    model.initialPlacement = v.Transform(r + 16);
    ImageView::Array bindings = v.ArrayAt(r + 56, 4, "the mesh bindings");
    model.meshBindings = v.U32s(bindings.offset, bindings.count);
    // Bindings are indices into the file's mesh list, so with 3 meshes the values 0 to 2 are
    // accepted.
    for (uint32_t index : model.meshBindings)
        if (index >= meshCount)
            throw BadImage("model '" + model.name + "' binds a mesh that does not exist");
    return model;
}

// The indices in the vertices count within the mesh's own bone bindings and not within a skeleton;
// MdlMeshBinding maps them on from there. Only members of type UInt8 are examined.
void CheckBoneIndices(const MdlMesh& mesh)
{
    // `at` adds up the sizes of the members passed so far, giving the current member's place in a
    // vertex. With stride 20 and `at` 12, component 1 of vertex 2 is byte 2 * 20 + 12 + 1 = 53.
    uint32_t stride = MdlLayoutSize(mesh.vertexLayout), at = 0;
    for (const MdlVertexMember& member : mesh.vertexLayout) {
        if (MdlNameEquals(member.name, "BoneIndices") && member.type == MdlMemberType::UInt8) {
            for (uint32_t vertex = 0; vertex < mesh.vertexCount; ++vertex)
                for (uint32_t k = 0; k < member.width; ++k)
                    if (mesh.vertices[size_t(vertex) * stride + at + k] >= mesh.boneBindings.size())
                        throw BadImage("mesh '" + mesh.name + "' names a bone it does not bind");
        }
        at += MdlMemberSize(member);
    }
}

MdlMesh ReadMesh(const ImageView& v, uint64_t r, size_t materialCount)
{
    MdlMesh mesh;
    mesh.name = v.Text(r);
    ImageView::Array members = v.ArrayAt(r + 4, 12, "a vertex layout");
    for (uint32_t i = 0; i < members.count; ++i) {
        uint64_t m = members.offset + 12ull * i;
        MdlVertexMember member;
        uint32_t type = v.U32(m);
        // Checked on the raw number before the cast. A type added to the enumeration outside these
        // two bounds would be refused here.
        if (type < uint32_t(MdlMemberType::Real32) || type > uint32_t(MdlMemberType::Int16))
            throw BadImage("mesh '" + mesh.name + "' has a vertex member of unknown type");
        member.type = MdlMemberType(type);
        member.name = v.Text(m + 4);
        member.width = v.U32(m + 8);
        if (member.width == 0 || member.width > kMaxMemberWidth)
            throw BadImage("mesh '" + mesh.name + "' has a vertex member of bad width");
        mesh.vertexLayout.push_back(std::move(member));
    }
    mesh.vertexCount = v.U32(r + 12);
    // Widened before multiplying: 100 million vertices of 64 bytes are 6.4 billion bytes, more
    // than 32 bits can hold.
    uint64_t vertexBytes = uint64_t(mesh.vertexCount) * MdlLayoutSize(mesh.vertexLayout);
    // Zero bytes would pass the range check with whatever vertex count the file claims, and
    // indices would then be accepted for vertices that hold no data.
    if (mesh.vertexCount && vertexBytes == 0)
        throw BadImage("mesh '" + mesh.name + "' has vertices without a layout");
    // The resize below relies on this check to keep its size within the image.
    v.Need(v.U32(r + 16), vertexBytes, 1, "the vertices");
    mesh.vertices.resize(vertexBytes);
    v.Bytes(v.U32(r + 16), vertexBytes, mesh.vertices.data(), "the vertices");

    uint32_t indexSize = v.U32(r + 20), indexCount = v.U32(r + 24), indices = v.U32(r + 28);
    // Indices are 2 or 4 bytes wide; width 0 is accepted only for a mesh without indices. The
    // count must be a multiple of 3, one triple per triangle.
    if (!(indexSize == 2 || indexSize == 4 || (indexSize == 0 && indexCount == 0)) || indexCount % 3)
        throw BadImage("mesh '" + mesh.name + "' has a bad index list");
    v.Need(indices, indexCount, indexSize, "the indices");
    // Only the list of the stored width is filled, and the other stays empty. Width 0 leaves both
    // empty.
    if (indexSize == 2) {
        mesh.indices16.resize(indexCount);
        v.Bytes(indices, uint64_t(indexCount) * 2, mesh.indices16.data(), "the indices");
        // With 4 vertices the highest index accepted is 3.
        for (uint16_t index : mesh.indices16)
            if (index >= mesh.vertexCount)
                throw BadImage("mesh '" + mesh.name + "' indexes past its vertices");
    } else if (indexSize == 4) {
        mesh.indices32.resize(indexCount);
        v.Bytes(indices, uint64_t(indexCount) * 4, mesh.indices32.data(), "the indices");
        for (uint32_t index : mesh.indices32)
            if (index >= mesh.vertexCount)
                throw BadImage("mesh '" + mesh.name + "' indexes past its vertices");
    }
    ImageView::Array materials = v.ArrayAt(r + 32, 4, "the material bindings");
    mesh.materialBindings = v.U32s(materials.offset, materials.count);
    for (uint32_t index : mesh.materialBindings)
        if (index >= materialCount)
            throw BadImage("mesh '" + mesh.name + "' binds a material that does not exist");
    ImageView::Array bones = v.ArrayAt(r + 40, 4, "the bone bindings");
    // Bone bindings are stored as a list of name offsets, 4 bytes each, and not as indices, since
    // the skeleton is chosen later.
    for (uint32_t i = 0; i < bones.count; ++i)
        mesh.boneBindings.push_back(v.Text(bones.offset + 4ull * i));
    mesh.extendedData = ReadExtended(v, r + 48);
    // Has to run after the layout, vertices and bone bindings are all in place, because it
    // compares them with each other.
    CheckBoneIndices(mesh);
    return mesh;
}

// A curve field takes 12 bytes: the key count, the offset of the times and the offset of the
// values. One count serves both lists, so 5 orientation keys have 5 times and 20 values.
MdlCurve ReadCurve(const ImageView& v, uint64_t at, int dimension)
{
    MdlCurve curve;
    uint32_t count = v.U32(at), times = v.U32(at + 4), values = v.U32(at + 8);
    // Both ranges are checked before the vectors grow to the count.
    v.Need(times, count, 4, "key times");
    v.Need(values, count, 4ull * dimension, "key values");
    curve.times.resize(count);
    curve.values.resize(size_t(count) * dimension);
    v.Floats(times, curve.times.data(), int(count), "a key time");
    v.Floats(values, curve.values.data(), int(curve.values.size()), "a key value");
    // MdlSampleCurve searches the times by halves and needs them in order. Equal neighbours are
    // allowed, as they make a step.
    for (uint32_t i = 1; i < count; ++i)
        if (curve.times[i] < curve.times[i - 1])
            throw BadImage("key times go backwards");
    return curve;
}

MdlAnimation ReadAnimation(const ImageView& v, uint64_t r)
{
    MdlAnimation animation;
    animation.name = v.Text(r);
    animation.duration = v.F32(r + 4, "a duration");
    // A duration of 0 is accepted; MdlControl::AnimationTime answers time 0 for it.
    if (animation.duration < 0)
        throw BadImage("animation '" + animation.name + "' has a negative duration");
    ImageView::Array groups = v.ArrayAt(r + 8, 52, "the track groups");
    for (uint32_t i = 0; i < groups.count; ++i) {
        // A group record has 4 bytes of name, 40 of placement and 8 for the track array, 52 in
        // all.
        uint64_t g = groups.offset + 52ull * i;
        MdlTrackGroup group;
        group.name = v.Text(g);
        group.initialPlacement = v.Transform(g + 4);
        ImageView::Array tracks = v.ArrayAt(g + 44, 40, "the tracks");
        for (uint32_t k = 0; k < tracks.count; ++k) {
            // A track record has 4 bytes of name and three curves of 12 bytes, at 4, 16 and 28,
            // which makes 40.
            uint64_t t = tracks.offset + 40ull * k;
            MdlTransformTrack track;
            track.name = v.Text(t);
            track.position = ReadCurve(v, t + 4, 3);
            track.orientation = ReadCurve(v, t + 16, 4);
            track.scale = ReadCurve(v, t + 28, 3);
            // Worked out from the keys and not stored in the image, so it must follow the three
            // curves. MdlInstance::Sample compares it with the allowed error.
            track.lodError = MdlTrackLodError(track);
            group.tracks.push_back(std::move(track));
        }
        animation.trackGroups.push_back(std::move(group));
    }
    return animation;
}

MdlFileInfo ReadFile(const ImageView& v, size_t size)
{
    // The header fields are read only after this, so a tiny file gets a message about the whole
    // file and not about one field.
    if (size < kMdlHeaderSize)
        throw BadImage("the file is too short for a model file");
    if (v.U32(0) != kMdlMagic)
        throw BadImage("not a model file");
    if (v.U32(4) != kMdlVersion)
        throw BadImage("model file version " + std::to_string(v.U32(4)) + " is not supported");
    if (v.U32(8) != size)
        throw BadImage("the model file's size does not match its header");
    uint64_t root = v.U32(12);
    // The file record has 4 bytes of name and four array fields of 8 bytes, 36 in all.
    v.Need(root, 1, 36, "the file record");

    MdlFileInfo info;
    info.fromFileName = v.Text(root);
    ImageView::Array models = v.ArrayAt(root + 4, 64, "the models");
    ImageView::Array meshes = v.ArrayAt(root + 12, 56, "the meshes");
    ImageView::Array materials = v.ArrayAt(root + 20, 12, "the materials");
    ImageView::Array animations = v.ArrayAt(root + 28, 16, "the animations");
    for (uint32_t i = 0; i < materials.count; ++i) {
        uint64_t r = materials.offset + 12ull * i;
        MdlMaterial material;
        material.name = v.Text(r);
        material.extendedData = ReadExtended(v, r + 4);
        info.materials.push_back(std::move(material));
    }
    for (uint32_t i = 0; i < meshes.count; ++i)
        info.meshes.push_back(ReadMesh(v, meshes.offset + 56ull * i, info.materials.size()));
    for (uint32_t i = 0; i < models.count; ++i)
        info.models.push_back(ReadModel(v, models.offset + 64ull * i, info.meshes.size()));
    for (uint32_t i = 0; i < animations.count; ++i)
        info.animations.push_back(ReadAnimation(v, animations.offset + 16ull * i));
    return info;
}

} // namespace

// Gives back the image size, the amount MdlRebaseImage counted, and not the memory the decoded
// structures take.
void MdlFileFree::operator()(MdlFileInfo* info) const
{
    if (info)
        MdlStatsFree(int64_t(info->imageSize));
    delete info;
}

MdlFilePtr MdlRebaseImage(const void* image, size_t size, std::string* error)
{
    try {
        if (!image || size > kMdlMaxImageSize)
            throw BadImage("the model file is missing or too large");
        MdlFilePtr info(new MdlFileInfo(ReadFile(ImageView(static_cast<const uint8_t*>(image), size), size)));
        // The deleter subtracts this value, so it must equal the amount counted on the next line.
        info->imageSize = size;
        MdlStatsAlloc(int64_t(size));
        return info;
    } catch (const BadImage& fault) {
        if (error)
            *error = fault.what();
    } catch (const std::bad_alloc&) {
        if (error)
            *error = "out of memory reading a model file";
    }
    return nullptr;
}

MdlFilePtr MdlReadEntireFile(MdlFileReader& reader, std::string* error)
{
    uint8_t header[kMdlHeaderSize];
    // Less than a full header ends the read before any field is looked at.
    if (reader.Read(0, sizeof header, header) != sizeof header) {
        if (error)
            *error = "the file is too short for a model file";
        return nullptr;
    }
    uint32_t magic, size;
    std::memcpy(&magic, header, 4);
    std::memcpy(&size, header + 8, 4);
    // Tested before the image buffer is made, so the declared size is at most 512 MiB from here
    // on. The version is left to ReadFile. A size of exactly 16 passes here but fails there, as no
    // room is left for the file record.
    if (magic != kMdlMagic || size < kMdlHeaderSize || size > kMdlMaxImageSize) {
        if (error)
            *error = magic != kMdlMagic ? "not a model file" : "the model file's size is out of range";
        return nullptr;
    }
    // The image grows with the bytes really read, a piece at a time: a short file that declares a
    // large size allocates no more than it holds.
    constexpr size_t kPiece = size_t(1) << 20;
    // The header bytes already read open the image, so offsets count from the start of the file
    // and reading goes on at position 16.
    std::vector<uint8_t> image(header, header + sizeof header);
    while (image.size() < size) {
        const size_t at = image.size();
        // An image of 2.5 MiB arrives, after its 16 header bytes, as two pieces of 1 MiB and a
        // last one of 524272 bytes.
        const size_t piece = std::min<size_t>(kPiece, size - at);
        image.resize(at + piece);
        if (reader.Read(at, piece, image.data() + at) != piece) {
            if (error)
                *error = "the model file ends early";
            return nullptr;
        }
    }
    // The buffer ends with this function, which works because the file record keeps its own copies
    // of the data.
    return MdlRebaseImage(image.data(), image.size(), error);
}

} // namespace plat
