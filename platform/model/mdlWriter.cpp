/*
 * Serialises a whole model file description into one byte image that refers to its parts by 32-bit
 * offsets from the image start. Each Write function first appends a row's texts, arrays and child
 * tables to the writer, collects their offsets in a Record, and appends the finished rows as one
 * contiguous table. The root record goes in last, and Finish then fills in the header that was
 * reserved at the front. The order of fields in each Record is the file format, so it has to agree
 * with whatever reads the image.
 */
#include "platform/model/mdlImage.h"

#include <cstring>

namespace plat {
namespace {

// Appends records after their children, so that every offset is known when its record is written.
class ImageWriter {
public:
    // Reserving the header first means real data never lands at offset 0, which leaves 0 free to
    // mean "nothing here".
    ImageWriter() { m_bytes.resize(kMdlHeaderSize, 0); }

    // Call once, after everything is appended: the size field takes the final length, and the
    // buffer is moved out, leaving the writer spent.
    std::vector<uint8_t> Finish(uint32_t root)
    {
        Patch(0, kMdlMagic);
        Patch(4, kMdlVersion);
        Patch(8, uint32_t(m_bytes.size()));
        Patch(12, root);
        return std::move(m_bytes);
    }

    // Appends a block on a 4-byte boundary and returns its offset. With 70 bytes written, two
    // zeros are added and the block starts at 72. Empty input writes nothing and returns 0.
    uint32_t Raw(const void* data, size_t size)
    {
        if (size == 0)
            return 0;
        Align();
        uint32_t at = uint32_t(m_bytes.size());
        m_bytes.insert(m_bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        return at;
    }

    uint32_t Text(const std::string& text)
    {
        if (text.empty())
            return 0;
        // The extra byte is the terminating zero, since text offsets are stored without a length.
        return Raw(text.c_str(), text.size() + 1);
    }

    // Meant for vectors of plain numbers: elements are copied byte for byte, and PutLE has room
    // for at most 8 bytes each.
    template <typename T>
    uint32_t Values(const std::vector<T>& values)
    {
        std::vector<uint8_t> bytes;
        for (const T& value : values)
            PutLE(bytes, &value, sizeof(T));
        return Raw(bytes.data(), bytes.size());
    }

    // A record under construction: 32-bit fields appended in order.
    struct Record {
        std::vector<uint8_t> bytes;
        void U32(uint32_t v) { PutLE(bytes, &v, 4); }
        void I32(int32_t v) { PutLE(bytes, &v, 4); }
        void F32(float v) { PutLE(bytes, &v, 4); }
        void Floats(const float* v, int n)
        {
            for (int i = 0; i < n; ++i)
                F32(v[i]);
        }
        // A table reference takes two fields, the element count and then the offset of the first
        // element; an empty table is 0, 0.
        void Array(size_t count, uint32_t offset)
        {
            U32(uint32_t(count));
            U32(offset);
        }
        // Ten floats, 40 bytes: position, orientation, scale.
        void Transform(const MdlTransform& t)
        {
            Floats(t.position, 3);
            Floats(t.orientation, 4);
            Floats(t.scale, 3);
        }
    };

    // Writes records back to back and answers the offset of the first.
    uint32_t Records(const std::vector<Record>& records)
    {
        std::vector<uint8_t> bytes;
        for (const Record& record : records)
            bytes.insert(bytes.end(), record.bytes.begin(), record.bytes.end());
        return Raw(bytes.data(), bytes.size());
    }

private:
    static void PutLE(std::vector<uint8_t>& out, const void* value, size_t size)
    {
        uint8_t raw[8];
        std::memcpy(raw, value, size); // the build targets little-endian machines only
        out.insert(out.end(), raw, raw + size);
    }
    void Align()
    {
        while (m_bytes.size() % 4)
            m_bytes.push_back(0);
    }
    void Patch(size_t at, uint32_t v) { std::memcpy(&m_bytes[at], &v, 4); }

    std::vector<uint8_t> m_bytes;
};

// Returns the table's offset and hands back the row count through count. Each row is 16 bytes:
// name, type, element count and data offset, whatever the value type.
uint32_t WriteExtended(ImageWriter& w, const MdlExtendedData& data, size_t& count)
{
    std::vector<ImageWriter::Record> records;
    for (const MdlExtendedValue& value : data.values) {
        ImageWriter::Record r;
        r.U32(w.Text(value.name));
        r.U32(uint32_t(value.type));
        switch (value.type) {
        case MdlValueType::Int32:
            r.U32(uint32_t(value.ints.size()));
            r.U32(w.Values(value.ints));
            break;
        case MdlValueType::Real32:
            r.U32(uint32_t(value.reals.size()));
            r.U32(w.Values(value.reals));
            break;
        case MdlValueType::String:
            r.U32(uint32_t(value.text.size()));
            // Unlike names, string values are stored by length with no terminating zero, so they
            // may contain zero bytes.
            r.U32(w.Raw(value.text.data(), value.text.size()));
            break;
        }
        records.push_back(std::move(r));
    }
    count = records.size();
    return w.Records(records);
}

uint32_t WriteModels(ImageWriter& w, const std::vector<MdlModel>& models)
{
    std::vector<ImageWriter::Record> records;
    for (const MdlModel& model : models) {
        std::vector<ImageWriter::Record> bones;
        for (const MdlBone& bone : model.skeleton.bones) {
            ImageWriter::Record b;
            b.U32(w.Text(bone.name));
            b.I32(bone.parent);
            b.Transform(bone.localTransform);
            // A bone row is 4 + 4 + 40 + 64 = 112 bytes.
            b.Floats(bone.inverseWorld, 16);
            bones.push_back(std::move(b));
        }
        ImageWriter::Record r;
        r.U32(w.Text(model.name));
        r.U32(w.Text(model.skeleton.name));
        r.Array(bones.size(), w.Records(bones));
        r.Transform(model.initialPlacement);
        r.Array(model.meshBindings.size(), w.Values(model.meshBindings));
        records.push_back(std::move(r));
    }
    return w.Records(records);
}

uint32_t WriteMeshes(ImageWriter& w, const std::vector<MdlMesh>& meshes)
{
    std::vector<ImageWriter::Record> records;
    for (const MdlMesh& mesh : meshes) {
        std::vector<ImageWriter::Record> members;
        for (const MdlVertexMember& member : mesh.vertexLayout) {
            ImageWriter::Record m;
            m.U32(uint32_t(member.type));
            m.U32(w.Text(member.name));
            m.U32(member.width);
            members.push_back(std::move(m));
        }
        // Names have varying lengths, so the binding table holds their text offsets, one per bound
        // bone in the original order. That order matters because vertex bone indices select
        // entries by position.
        std::vector<uint32_t> boneNames;
        for (const std::string& name : mesh.boneBindings)
            boneNames.push_back(w.Text(name));
        size_t extendedCount = 0;
        // Done before the row is built because the count is an output: inside the Array call it
        // could be read before WriteExtended had set it, as C++ leaves argument order open.
        uint32_t extended = WriteExtended(w, mesh.extendedData, extendedCount);

        ImageWriter::Record r;
        r.U32(w.Text(mesh.name));
        r.Array(members.size(), w.Records(members));
        r.U32(mesh.vertexCount);
        r.U32(w.Raw(mesh.vertices.data(), mesh.vertices.size()));
        // 16-bit indices win when both lists are filled, matching IndexCount, so the stored width,
        // count and data describe the same list.
        bool wide = mesh.indices16.empty() && !mesh.indices32.empty();
        // Index width in bytes, or 0 for a mesh without indices.
        r.U32(mesh.IndexCount() == 0 ? 0 : wide ? 4 : 2);
        r.U32(mesh.IndexCount());
        r.U32(wide ? w.Values(mesh.indices32) : w.Values(mesh.indices16));
        r.Array(mesh.materialBindings.size(), w.Values(mesh.materialBindings));
        r.Array(boneNames.size(), w.Values(boneNames));
        r.Array(extendedCount, extended);
        records.push_back(std::move(r));
    }
    return w.Records(records);
}

uint32_t WriteMaterials(ImageWriter& w, const std::vector<MdlMaterial>& materials)
{
    std::vector<ImageWriter::Record> records;
    for (const MdlMaterial& material : materials) {
        size_t extendedCount = 0;
        uint32_t extended = WriteExtended(w, material.extendedData, extendedCount);
        ImageWriter::Record r;
        r.U32(w.Text(material.name));
        r.Array(extendedCount, extended);
        records.push_back(std::move(r));
    }
    return w.Records(records);
}

// One key count serves both arrays, and the number of values per key follows from the component: 5
// orientation keys mean 5 times and 20 values. An empty curve writes three zeros.
void WriteCurve(ImageWriter& w, ImageWriter::Record& r, const MdlCurve& curve)
{
    r.U32(uint32_t(curve.times.size()));
    r.U32(w.Values(curve.times));
    r.U32(w.Values(curve.values));
}

uint32_t WriteAnimations(ImageWriter& w, const std::vector<MdlAnimation>& animations)
{
    std::vector<ImageWriter::Record> records;
    for (const MdlAnimation& animation : animations) {
        std::vector<ImageWriter::Record> groups;
        for (const MdlTrackGroup& group : animation.trackGroups) {
            std::vector<ImageWriter::Record> tracks;
            for (const MdlTransformTrack& track : group.tracks) {
                ImageWriter::Record t;
                t.U32(w.Text(track.name));
                // The three curves sit inline in the track row, 12 bytes each, which makes a row 4
                // + 36 = 40 bytes. lodError is left out because it is computed on reading.
                WriteCurve(w, t, track.position);
                WriteCurve(w, t, track.orientation);
                WriteCurve(w, t, track.scale);
                tracks.push_back(std::move(t));
            }
            ImageWriter::Record g;
            g.U32(w.Text(group.name));
            g.Transform(group.initialPlacement);
            g.Array(tracks.size(), w.Records(tracks));
            groups.push_back(std::move(g));
        }
        ImageWriter::Record r;
        r.U32(w.Text(animation.name));
        r.F32(animation.duration);
        r.Array(groups.size(), w.Records(groups));
        records.push_back(std::move(r));
    }
    return w.Records(records);
}

} // namespace

// The root row is 36 bytes: the source name's offset, then count and offset for models, meshes,
// materials and animations. imageSize is not written.
std::vector<uint8_t> MdlWriteImage(const MdlFileInfo& info)
{
    ImageWriter w;
    ImageWriter::Record root;
    root.U32(w.Text(info.fromFileName));
    root.Array(info.models.size(), WriteModels(w, info.models));
    root.Array(info.meshes.size(), WriteMeshes(w, info.meshes));
    root.Array(info.materials.size(), WriteMaterials(w, info.materials));
    root.Array(info.animations.size(), WriteAnimations(w, info.animations));
    return w.Finish(w.Records({root}));
}

} // namespace plat
