/*
 * Checks the binary model image: MdlWriteImage turns a MdlFileInfo into one block of bytes, and
 * MdlRebaseImage or MdlReadEntireFile turns such a block back. Damaged input is made by writing a
 * valid image and patching fields at known offsets, which Layout finds by following the stored
 * offsets from the header. The reader has to refuse each such file with a message naming the
 * fault. The last test alters bytes at random and checks that whatever is still accepted is
 * consistent.
 */
#include "mdlTestModel.h"
#include "platform/model/mdlImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

using namespace plat;

namespace {

// Reads four bytes in the machine's own byte order. Copying them avoids a misaligned access, as
// offsets need not be multiples of four. Nothing is checked here: the offset and the three bytes
// after it must lie inside the image.
uint32_t U32(const std::vector<uint8_t>& image, uint32_t at)
{
    uint32_t v;
    std::memcpy(&v, &image[at], 4);
    return v;
}

void Put(std::vector<uint8_t>& image, uint32_t at, uint32_t v)
{
    std::memcpy(&image[at], &v, 4);
}

void PutFloat(std::vector<uint8_t>& image, uint32_t at, float f)
{
    std::memcpy(&image[at], &f, 4);
}

// Offsets of the records of the test model inside its image.
struct Layout {
    // Follows offsets from the header, where bytes 12 to 15 hold the position of the file record.
    // Each further position is read from the record before it, so the order of these lines
    // matters. They lead to the first model, mesh and animation, and the numbers must change
    // together with the writer's record layout.
    explicit Layout(const std::vector<uint8_t>& image)
    {
        root = U32(image, 12);
        model = U32(image, root + 8);
        mesh = U32(image, root + 16);
        animation = U32(image, root + 32);
        bones = U32(image, model + 12);
        members = U32(image, mesh + 8);
        group = U32(image, animation + 12);
        track = U32(image, group + 48);
    }
    uint32_t root, model, mesh, animation, bones, members, group, track;
};

// Serves a byte list through the reader interface. The limit makes the file appear to end early
// without changing its header, and the largest request is kept so that a test can see how much was
// asked for at once.
class MemoryReader : public MdlFileReader {
public:
    explicit MemoryReader(std::vector<uint8_t> bytes, size_t limit = SIZE_MAX)
        : m_bytes(std::move(bytes)), m_limit(limit)
    {}
    size_t Read(uint64_t position, size_t count, void* destination) override
    {
        // Records what was asked for, even if less or nothing is delivered.
        m_largestRequest = std::max(m_largestRequest, count);
        size_t end = std::min(m_bytes.size(), m_limit);
        // Leaving here also keeps end - position below from wrapping around to a huge count.
        if (position >= end)
            return 0;
        size_t n = std::min<size_t>(count, end - position);
        std::memcpy(destination, m_bytes.data() + position, n);
        return n;
    }

    size_t LargestRequest() const { return m_largestRequest; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_limit;
    size_t m_largestRequest = 0;
};

} // namespace

TEST(ModelImage, WrittenFileReadsBackWhole)
{
    std::vector<uint8_t> image = MdlWriteImage(mdltest::TwoBoneArm());
    EXPECT_EQ(image, MdlWriteImage(mdltest::TwoBoneArm())) << "writing is deterministic";
    std::string error;
    MdlFilePtr info = MdlRebaseImage(image.data(), image.size(), &error);
    ASSERT_TRUE(info) << error;

    EXPECT_EQ(info->fromFileName, "arm.gr2,arm_alias.gr2");
    ASSERT_EQ(info->models.size(), 1u);
    const MdlModel& model = info->models[0];
    EXPECT_EQ(model.name, "Arm");
    ASSERT_EQ(model.skeleton.bones.size(), 2u);
    EXPECT_EQ(model.skeleton.bones[1].name, "Fore");
    EXPECT_EQ(model.skeleton.bones[1].parent, 0);
    EXPECT_EQ(model.skeleton.bones[1].localTransform.position[0], 1.0f);
    // The matrix undoes the bone's rest position, so a bone at x = 1 has -1 in the translation,
    // which starts at element 12.
    EXPECT_EQ(model.skeleton.bones[1].inverseWorld[12], -1.0f);
    EXPECT_EQ(model.meshBindings, std::vector<uint32_t>{0});

    ASSERT_EQ(info->meshes.size(), 1u);
    const MdlMesh& mesh = info->meshes[0];
    EXPECT_EQ(mesh.vertexLayout.size(), 3u);
    EXPECT_EQ(mesh.vertexLayout[2].name, "BoneIndices");
    EXPECT_EQ(MdlLayoutSize(mesh.vertexLayout), 20u);
    EXPECT_EQ(mesh.vertices, mdltest::TwoBoneArm().meshes[0].vertices);
    EXPECT_EQ(mesh.indices16, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    // The bindings spell the bone names in another case than the skeleton does, and the file must
    // keep that spelling.
    EXPECT_EQ(mesh.boneBindings, (std::vector<std::string>{"upper", "FORE"}));
    EXPECT_EQ(mesh.extendedData.GetString("vertex FORMAT"), "SKINNUVS");
    EXPECT_EQ(mesh.extendedData.GetReal("Box", 3), 2.0f);
    EXPECT_EQ(mesh.extendedData.GetInt("Box"), 0) << "a value of another type reads as 0";
    EXPECT_EQ(mesh.extendedData.GetInt("NumVertices"), 0) << "an absent value reads as 0";
    EXPECT_EQ(info->materials[0].extendedData.GetInt("Material index"), 3);

    ASSERT_EQ(info->animations.size(), 1u);
    const MdlAnimation& animation = info->animations[0];
    EXPECT_EQ(animation.duration, 1.0f);
    ASSERT_EQ(animation.trackGroups[0].tracks.size(), 1u);
    const MdlTransformTrack& track = animation.trackGroups[0].tracks[0];
    // Two keys of four numbers each.
    EXPECT_EQ(track.orientation.values.size(), 8u);
    // The arm's position is not animated, so that curve comes back without keys.
    EXPECT_TRUE(track.position.times.empty());
    EXPECT_NEAR(track.lodError, std::acos(0.0f), 1e-5f) << "a quarter turn strays pi/2 from the first key";
}

TEST(ModelImage, WideIndicesAndEmptyFileRoundTrip)
{
    MdlFileInfo info = mdltest::TwoBoneArm();
    info.meshes[0].indices32 = {3, 1, 2};
    // The 16-bit list is emptied so that the mesh has just the wide one; index 3 is still inside
    // its four vertices.
    info.meshes[0].indices16.clear();
    std::vector<uint8_t> image = MdlWriteImage(info);
    MdlFilePtr read = MdlRebaseImage(image.data(), image.size(), nullptr);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->meshes[0].indices32, (std::vector<uint32_t>{3, 1, 2}));
    EXPECT_TRUE(read->meshes[0].indices16.empty());

    std::vector<uint8_t> empty = MdlWriteImage(MdlFileInfo{});
    MdlFilePtr none = MdlRebaseImage(empty.data(), empty.size(), nullptr);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->models.empty() && none->meshes.empty() && none->animations.empty());
}

TEST(ModelImage, ReaderCallbackReadsExactlyTheImage)
{
    std::vector<uint8_t> image = MdlWriteImage(mdltest::TwoBoneArm());
    std::string error;
    MemoryReader whole(image);
    MdlFilePtr info = MdlReadEntireFile(whole, &error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->imageSize, image.size());

    // The header still declares the full size, but the last byte cannot be read.
    MemoryReader shortRead(image, image.size() - 1);
    EXPECT_FALSE(MdlReadEntireFile(shortRead, &error));
    EXPECT_EQ(error, "the model file ends early");

    std::vector<uint8_t> huge = image;
    // Bytes 8 to 11 of the header hold the image size; one past the limit must be refused on the
    // header alone.
    Put(huge, 8, kMdlMaxImageSize + 1);
    MemoryReader tooLarge(huge);
    EXPECT_FALSE(MdlReadEntireFile(tooLarge, &error)) << "no allocation from a forged size";
    EXPECT_EQ(error, "the model file's size is out of range");

    // A short file declaring the largest size is read a piece at a time, not allocated whole.
    std::vector<uint8_t> shortFile(image.begin(), image.begin() + 151);
    Put(shortFile, 8, kMdlMaxImageSize);
    MemoryReader declaresMore(shortFile);
    EXPECT_FALSE(MdlReadEntireFile(declaresMore, &error));
    EXPECT_EQ(error, "the model file ends early");
    // The reader may ask for at most 1 MiB at a time, so a false size costs no more than one piece
    // beyond the data that is there.
    EXPECT_LE(declaresMore.LargestRequest(), size_t(1) << 20);
}

TEST(ModelImage, DamagedFilesAreRefused)
{
    const std::vector<uint8_t> valid = MdlWriteImage(mdltest::TwoBoneArm());
    const Layout at(valid);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One kind of damage: a label for failures, an edit applied to a valid image, and the exact
    // message expected.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* message;
    };
    // Each edit breaks one rule. Bone records are 112 bytes with the parent at 4, and a bone may
    // not be its own parent. The vertex count 0x0FFFFFFF at 20 bytes each needs 5368709100 bytes,
    // more than 32 bits hold, so a wrapped product could pass for a smaller size. Index 4 and bone
    // 2 are each one past the end, with four vertices and two bindings. Setting the first key time
    // to 2 puts it after the next key.
    const Case cases[] = {
        {"magic", [](auto& d) { d[0] = 'X'; }, "not a model file"},
        {"version", [](auto& d) { Put(d, 4, 2); }, "model file version 2 is not supported"},
        {"size", [](auto& d) { Put(d, 8, U32(d, 8) + 4); }, "the model file's size does not match its header"},
        {"root offset", [](auto& d) { Put(d, 12, U32(d, 8) - 8); }, "the file is too short for the file record"},
        {"model count", [&](auto& d) { Put(d, at.root + 4, 0x10000000); }, "the file is too short for the models"},
        {"bone parent is itself", [&](auto& d) { Put(d, at.bones + 112 + 4, 1); },
         "bone 'Fore' of model 'Arm' has a bad parent"},
        {"bone parent below -1", [&](auto& d) { Put(d, at.bones + 4, uint32_t(-2)); },
         "bone 'Upper' of model 'Arm' has a bad parent"},
        {"bone matrix", [&](auto& d) { PutFloat(d, at.bones + 48, nan); }, "a bone matrix is not a finite number"},
        {"mesh binding", [&](auto& d) { Put(d, U32(d, at.model + 60), 1); },
         "model 'Arm' binds a mesh that does not exist"},
        {"member type", [&](auto& d) { Put(d, at.members, 9); }, "mesh 'Quad' has a vertex member of unknown type"},
        {"member width", [&](auto& d) { Put(d, at.members + 8, 0); }, "mesh 'Quad' has a vertex member of bad width"},
        {"vertex count", [&](auto& d) { Put(d, at.mesh + 12, 0x0FFFFFFF); }, "the file is too short for the vertices"},
        {"index size", [&](auto& d) { Put(d, at.mesh + 20, 3); }, "mesh 'Quad' has a bad index list"},
        {"index count not triangles", [&](auto& d) { Put(d, at.mesh + 24, 5); }, "mesh 'Quad' has a bad index list"},
        {"index past vertices", [&](auto& d) { d[U32(d, at.mesh + 28)] = 4; }, "mesh 'Quad' indexes past its vertices"},
        {"material binding", [&](auto& d) { Put(d, U32(d, at.mesh + 36), 1); },
         "mesh 'Quad' binds a material that does not exist"},
        {"bone index past bindings", [&](auto& d) { d[U32(d, at.mesh + 16) + 16] = 2; },
         "mesh 'Quad' names a bone it does not bind"},
        {"extended type", [&](auto& d) { Put(d, U32(d, at.mesh + 52) + 4, 7); },
         "extended value 'Box' has an unknown type"},
        {"duration", [&](auto& d) { PutFloat(d, at.animation + 4, -1); }, "animation 'Bend' has a negative duration"},
        {"key time", [&](auto& d) { PutFloat(d, U32(d, at.track + 20), nan); }, "a key time is not a finite number"},
        {"key order", [&](auto& d) { PutFloat(d, U32(d, at.track + 20), 2); }, "key times go backwards"},
        {"key values", [&](auto& d) { Put(d, at.track + 24, U32(d, 8) - 4); }, "the file is too short for key values"},
        {"name without end",
         [&](auto& d) {
             // The name is pointed at the very last byte, which is made non-zero, so no terminator
             // is found before the file ends.
             d.back() = 'x';
             Put(d, at.root, U32(d, 8) - 1);
         },
         "a name runs past the end of the file"},
    };
    for (const Case& c : cases) {
        // Starts from an undamaged copy, so that edits do not add up across cases.
        std::vector<uint8_t> damaged = valid;
        c.damage(damaged);
        std::string error;
        EXPECT_FALSE(MdlRebaseImage(damaged.data(), damaged.size(), &error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
    }
    std::string error;
    // Eight bytes cannot hold the 16-byte header, so the length must be checked before the size
    // and root offset are read.
    EXPECT_FALSE(MdlRebaseImage(valid.data(), 8, &error));
    EXPECT_EQ(error, "the file is too short for a model file");
}

// Guards against a small file that decodes to a huge one because many records point at the same
// bytes.
TEST(ModelImage, SharedDataCannotInflateTheDecodedFile)
{
    MdlFileInfo info;
    for (int i = 0; i < 200; ++i) {
        MdlMesh mesh;
        mesh.vertexLayout = {{MdlMemberType::Real32, "Position", 1}};
        mesh.vertexCount = 1;
        mdltest::PutFloats(mesh.vertices, {float(i)});
        info.meshes.push_back(mesh);
    }
    std::vector<uint8_t> image = MdlWriteImage(info);
    // The untouched file loads, so the refusal below is due to the shared data and not to the
    // number of meshes.
    ASSERT_TRUE(MdlRebaseImage(image.data(), image.size(), nullptr));
    // Every mesh claims the whole file as its vertices.
    uint32_t meshes = U32(image, U32(image, 12) + 16);
    for (uint32_t i = 0; i < 200; ++i) {
        // Mesh records are 56 bytes, with the vertex count at 12 and the data offset at 16. A
        // vertex is one 4-byte float, so the count covers the file after its 16-byte header. Each
        // claim alone fits within the file; together they ask for about 200 times its size.
        Put(image, meshes + 56 * i + 12, (uint32_t(image.size()) - 16) / 4);
        Put(image, meshes + 56 * i + 16, 16);
    }
    std::string error;
    EXPECT_FALSE(MdlRebaseImage(image.data(), image.size(), &error));
    EXPECT_EQ(error, "the file refers to its data too many times");
}

TEST(ModelImage, MutatedImagesNeverCrash)
{
    const std::vector<uint8_t> valid = MdlWriteImage(mdltest::TwoBoneArm());
    // A fixed seed makes the generator give the same sequence on each run, so a failing round can
    // be repeated.
    std::mt19937 random(20261212);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> image = valid;
        int flips = 1 + int(random() % 4);
        for (int i = 0; i < flips; ++i) {
            size_t at = random() % image.size();
            // Small numbers reach interesting counts and offsets; random bytes reach the rest.
            image[at] = random() % 2 ? uint8_t(random()) : uint8_t(random() % 8);
        }
        // About one image in eight is also cut to a shorter length, which may be zero.
        if (random() % 8 == 0)
            image.resize(random() % image.size());
        MdlFilePtr info = MdlRebaseImage(image.data(), image.size(), nullptr);
        if (info) {
            ++accepted;
            // Whatever was accepted holds together: every index points into its table.
            for (const MdlModel& model : info->models)
                for (uint32_t mesh : model.meshBindings)
                    ASSERT_LT(mesh, info->meshes.size());
            // The vertex data must be as long as count times stride, or code that walks the
            // vertices by stride would leave the buffer.
            for (const MdlMesh& mesh : info->meshes)
                ASSERT_EQ(mesh.vertices.size(), size_t(mesh.vertexCount) * MdlLayoutSize(mesh.vertexLayout));
        }
    }
    // Without an accepted image the checks inside the loop would never run, and the test would
    // pass without testing them.
    EXPECT_GT(accepted, 0) << "some mutations (inside vertex data, names) leave a valid file";
}
