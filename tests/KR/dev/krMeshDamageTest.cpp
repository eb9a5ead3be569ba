/*
 * Feeds damaged files to the static, vertex and skin mesh loaders and to the two animation
 * loaders. Small builders make a good file, and With and Cut then overwrite one word or shorten
 * the end. The first test goes through the named caches and checks that each file is refused, that
 * the expected log line appears and that nothing is cached. The second passes bytes straight to
 * the loaders, trying each shorter length and extreme values in each whole word.
 */
#include "MeshFiles.h"

#include "KR/dev/meshes/krMeshAccess.h"
#include "KR/dev/meshes/krMeshCache.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/fs/fsBlockStream.h"
#include "KSL/fs/fsMemBlock.h"

#include "../../support/LogCapture.h"

#include <functional>

using namespace meshtest;

namespace {

// Works on its own copy of the file and stores value with the lowest byte first, so With(f, 16, 4)
// writes 04 00 00 00 at offset 16. The four bytes must lie inside the file, as no check is made.
FileBytes With(FileBytes f, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        f.bytes[at + i] = uint8_t(value >> (8 * i));
    return f;
}

// Removes bytes from the end of a copy. The number must not exceed the file's size, or the
// unsigned subtraction wraps round.
FileBytes Cut(FileBytes f, size_t bytes)
{
    f.bytes.resize(f.bytes.size() - bytes);
    return f;
}

FileBytes StaticTriangle(std::vector<uint16_t> indices = {0, 1, 2})
{
    return StaticFile(1, kTriangle1, indices);
}

// Builds just the 60-byte head of a container, five words and ten floats. The caller appends the
// data blocks that its flags call for.
FileBytes ContainerHead(uint32_t version, uint32_t vertices, uint32_t indices, uint32_t flags)
{
    FileBytes f;
    f.U32(0x80122500).U32(version).U32(vertices).U32(indices).U32(flags).F32s({0, 0, 0, 1, 0, 0, 0, 1, 1, 1});
    return f;
}

// One vertex and one triangle on it, with every bone given the same parent. The rest of the file
// is well formed, so a refusal comes from the bone count or the parent. A parent of -1 means none.
FileBytes SkinMeshWithBones(uint32_t bones, int32_t parent = -1)
{
    FileBytes f;
    f.U32(KR::SkinMeshDefs::kMagic).U32(2).U32(bones).U32(0).U32(1).U32(3).U32(1).U32(0);
    for (uint32_t b = 0; b < bones; ++b)
        f.Bone(("b" + std::to_string(b)).c_str(), parent, kIdentity);
    f.F32s({0, 0, 0, 0, 0, 1, 0, 0}).U8(0).U8(0).U8(0).U8(0).F32s({1, 0, 0, 0}).U16s({0, 0, 0});
    return f;
}

enum class Kind { StaticMesh, VertexMesh, VertexAnim, SkinMesh, SkinAnim };

struct Damage {
    const char* what;
    Kind kind;
    FileBytes file;
    const char* message = nullptr; // part of the log line, when one is expected
};

} // namespace

TEST_F(MeshTest, DamagedMeshAndAnimationFilesAreRefusedAndNothingIsCached)
{
    const FileBytes skinAnim = SkinAnimFile();
    const FileBytes vertexAnim = VertexAnimFile(3, false, 300);
    // Has one frame, one bone and a length of 100, so none of the counts is zero and the single
    // frame is what has to be refused.
    FileBytes oldLoopOfOne;
    oldLoopOfOne.U32(KR::SkinMeshAnim::kMagic).U32(2).U32(1).U32(1).U32(1).U32(100).F32s({0, 0, 0, 1});

    // Offsets address header words: in the static file, 8 is the vertex count, 12 the index count
    // and 16 the vertex format. The huge counts are picked to upset size arithmetic: 0x40000000
    // positions of 12 bytes come to zero in 32 bits. Words written over index data set two 16-bit
    // indices at once, so 0x00050000 gives 0 and 5. Cutting 20 bytes from the triangle takes its 6
    // index bytes and 14 bytes of vertices.
    const Damage cases[] = {
        {"static: bad magic", Kind::StaticMesh, With(StaticTriangle(), 0, 0x12345678),
         "StaticMesh 'd.bin' has bad header!"},
        {"static: version 2", Kind::StaticMesh, StaticFile(1, kTriangle1, {0, 1, 2}, 2.0f, 2),
         "StaticMesh 'd.bin' has incorrect version 2 (must be 3)!"},
        {"static: unknown vertex format", Kind::StaticMesh, With(StaticTriangle(), 16, 4), "unknown vertex format 4"},
        {"static: short header", Kind::StaticMesh, Cut(StaticTriangle(), StaticTriangle().bytes.size() - 40)},
        {"static: short vertices", Kind::StaticMesh, Cut(StaticTriangle(), 20)},
        {"static: short indices", Kind::StaticMesh, Cut(StaticTriangle(), 1)},
        {"static: index past the vertices", Kind::StaticMesh, StaticTriangle({0, 1, 3}),
         "index 3 beyond its 3 vertices"},
        {"static: huge vertex count", Kind::StaticMesh, With(StaticTriangle(), 8, 0xffffffff)},
        {"static: huge index count", Kind::StaticMesh, With(StaticTriangle(), 12, 0x7fffffff)},
        {"static: no geometry", Kind::StaticMesh, StaticFile(1, {}, {}), "has no geometry"},
        {"static: container of version 2 is read as a bad native header", Kind::StaticMesh,
         ContainerHead(2, 1, 3, 0x1).F32s({0, 0, 0}).U32(0).U32(0).U32(0), "has bad header!"},
        {"static: container without positions", Kind::StaticMesh, ContainerHead(1, 1, 3, 0x800).U32(0).U32(0).U32(0),
         "has no positions or no indices"},
        {"static: container claiming a huge block", Kind::StaticMesh,
         ContainerHead(1, 0x40000000, 3, 0x1).F32s({0, 0, 0})},
        {"vertex mesh: bad magic", Kind::VertexMesh, With(VertexMeshFile(), 0, 1),
         "VertexMesh 'd.bin' has bad header!"},
        {"vertex mesh: index past the vertices", Kind::VertexMesh, With(VertexMeshFile(), 32, 0x00020000)},
        {"vertex mesh: short indices", Kind::VertexMesh, Cut(VertexMeshFile(), 2)},
        {"vertex mesh: huge index count", Kind::VertexMesh, With(VertexMeshFile(), 12, 0xfffffff0)},
        {"vertex animation: bad magic", Kind::VertexAnim, With(vertexAnim, 0, 1),
         "VertexMeshAnim 'd.bin' has bad header!"},
        {"vertex animation: other vertex count", Kind::VertexAnim, VertexAnimFile(3, false, 300, 3),
         "does not fit its mesh"},
        {"vertex animation: one frame", Kind::VertexAnim, VertexAnimFile(1, false, 300)},
        {"vertex animation: no length", Kind::VertexAnim, VertexAnimFile(3, false, 0)},
        {"vertex animation: short frames", Kind::VertexAnim, Cut(vertexAnim, 4)},
        {"skin mesh: bad magic", Kind::SkinMesh, With(SkinMeshFile(), 0, 1), "SkinMesh 'd.bin' has bad header!"},
        {"skin mesh: bone index past the bones", Kind::SkinMesh, SkinMeshFile(2, 2), "bone index 2 beyond its 2 bones"},
        {"skin mesh: more bones than a pose holds", Kind::SkinMesh, SkinMeshWithBones(71)},
        {"skin mesh: bone parent past the bones", Kind::SkinMesh, SkinMeshWithBones(2, 2),
         "bone parent 2 beyond its 2 bones"},
        {"skin mesh: bone parent below none", Kind::SkinMesh, SkinMeshWithBones(2, -2), "bone parent -2 beyond"},
        {"skin mesh: native layout of format 2", Kind::SkinMesh, With(SkinMeshFile(), 24, 2), "vertex format 2"},
        {"skin mesh: unknown version", Kind::SkinMesh, With(SkinMeshFile(), 4, 3)},
        {"skin mesh: short bones", Kind::SkinMesh, Cut(SkinMeshFile(), SkinMeshFile().bytes.size() - 100)},
        {"skin mesh: index past the vertices", Kind::SkinMesh,
         With(SkinMeshFile(), SkinMeshFile().bytes.size() - 4, 0x00050000)},
        {"skin animation: bad magic", Kind::SkinAnim, With(skinAnim, 0, 1), "SkinMeshAnim 'd.bin' has bad header!"},
        {"skin animation: no length", Kind::SkinAnim, With(skinAnim, 20, 0)},
        {"skin animation: no frames", Kind::SkinAnim, With(skinAnim, 12, 0)},
        {"skin animation: short frames", Kind::SkinAnim, Cut(skinAnim, 4)},
        {"skin animation: huge bone count", Kind::SkinAnim, With(skinAnim, 16, 0x7ffffff0)},
        {"skin animation: old loop of one frame", Kind::SkinAnim, oldLoopOfOne},
    };

    testsupport::LogCapture log("mesh-damage");
    const bool wasEnabled = KSL::g_catKR.enabled;
    // Expected messages are looked up in the log, so their category must be on while the files
    // load.
    KSL::g_catKR.enabled = true;
    Write("ok.vmsh", VertexMeshFile());
    // A vertex animation is loaded against a mesh that it has to fit, so one good mesh is kept
    // alive for those cases.
    KSL::RCPtr<KR::IMesh> context = KR::GetVertexMesh("ok.vmsh");
    ASSERT_TRUE(context);
    for (const Damage& c : cases) {
        // All cases reuse one file name. That works because a refused file is not cached; a cached
        // one could answer the next request of its kind without reading the new bytes.
        Write("d.bin", c.file);
        bool loaded = false;
        switch (c.kind) {
        case Kind::StaticMesh: loaded = bool(KR::GetStaticMesh("d.bin", 1)); break;
        case Kind::VertexMesh: loaded = bool(KR::GetVertexMesh("d.bin")); break;
        case Kind::VertexAnim: loaded = bool(KR::GetVertexMeshAnim(context.Get(), "d.bin")); break;
        case Kind::SkinMesh: loaded = bool(KR::GetSkinMesh("d.bin")); break;
        case Kind::SkinAnim: loaded = bool(KR::GetSkinMeshAnim("d.bin")); break;
        }
        EXPECT_FALSE(loaded) << c.what;
        if (c.message) {
            EXPECT_NE(log.Text().find(c.message), std::string::npos) << c.what;
        }
    }
    KSL::g_catKR.enabled = wasEnabled;
    EXPECT_EQ(KR::StaticMeshFactory::GetCache()->GetCount(), 0u);
    // The context mesh is still held and cached, so this count is 1 where the others are 0.
    EXPECT_EQ(KR::VertexMeshFactory::GetCache()->GetCount(), 1u) << "only the context mesh";
    EXPECT_EQ(KR::VertexMeshFactory::GetAnimCache()->GetCount(), 0u);
    EXPECT_EQ(KR::SkinMeshFactory::GetCache()->GetCount(), 0u);
    EXPECT_EQ(KR::SkinMeshFactory::GetAnimCache()->GetCount(), 0u);
}

namespace {

// Loads the bytes as the kind directly, as the caches do after reading a file.
bool LoadBytes(Kind kind, const std::vector<uint8_t>& bytes, KR::VertexMesh* context)
{
    // The copy has exactly the size of the input, so a read past the end leaves the allocation and
    // the sanitizer can see it. It is declared before the block and the stream, and therefore
    // outlives both.
    std::vector<uint8_t> copy(bytes);
    KSL::RCPtr<KSL::IBlock> block;
    KSL::CreateStaticMemBlock(block, copy.data(), uint32_t(copy.size()));
    KSL::RCPtr<KSL::IReadStream> stream;
    KSL::CreateReadBlockStream(stream, block);
    switch (kind) {
    // The temporary pointer owns the new object until the full expression ends, so the object
    // lives through Load and is released right after it, whatever the result.
    case Kind::StaticMesh: return KSL::RCPtr<KR::StaticMesh>(new KR::StaticMesh())->Load(*stream, "f");
    case Kind::VertexMesh: return KSL::RCPtr<KR::VertexMesh>(new KR::VertexMesh())->Load(*stream, "f");
    case Kind::VertexAnim: return KSL::RCPtr<KR::VertexMeshAnim>(new KR::VertexMeshAnim())->Load(*stream, "f", context);
    case Kind::SkinMesh: return KSL::RCPtr<KR::SkinMesh>(new KR::SkinMesh())->Load(*stream, "f");
    case Kind::SkinAnim: return KSL::RCPtr<KR::SkinMeshAnim>(new KR::SkinMeshAnim())->Load(*stream, "f");
    }
    // Reached only for a value outside the enum, since each case returns.
    return false;
}

} // namespace

// Every cut of a good file, and every word of it replaced by extreme counts, loads or is refused
// without reading or writing out of bounds (the sanitizer build checks the latter).
TEST_F(MeshTest, CutAndOverwrittenFilesNeverBreakTheLoaders)
{
    Write("ok.vmsh", VertexMeshFile());
    KSL::RCPtr<KR::IMesh> context = KR::GetVertexMesh("ok.vmsh");
    // The animation loader takes a VertexMesh, while the factory hands out the interface. The raw
    // pointer stays valid as long as context holds its reference.
    auto* vertexMesh = dynamic_cast<KR::VertexMesh*>(context.Get());
    ASSERT_NE(vertexMesh, nullptr);
    // The skin container appears twice because both the static and the skin mesh loader must
    // accept it.
    const std::pair<Kind, FileBytes> good[] = {
        {Kind::StaticMesh, StaticTriangle()}, {Kind::StaticMesh, SkinContainerFile()},
        {Kind::VertexMesh, VertexMeshFile()}, {Kind::VertexAnim, VertexAnimFile(4, true, 900)},
        {Kind::SkinMesh, SkinMeshFile(1)},    {Kind::SkinMesh, SkinContainerFile()},
        {Kind::SkinAnim, SkinAnimFile()},
    };
    // Includes zero, the 71 bones refused in the table above, one more than the 65536 values of a
    // 16-bit index, and both sides of the signed 32-bit limit.
    const uint32_t extremes[] = {0, 1, 71, 65537, 0x7fffffff, 0x80000000, 0xffffffff};
    for (const auto& [kind, file] : good) {
        // The untouched file must load first, otherwise a refusal of its cut versions would show
        // nothing.
        ASSERT_TRUE(LoadBytes(kind, file.bytes, vertexMesh));
        // Sizes run from empty to one byte short, and each must be refused, so the good files must
        // not carry spare bytes at the end.
        for (size_t size = 0; size < file.bytes.size(); ++size)
            EXPECT_FALSE(LoadBytes(kind, {file.bytes.begin(), file.bytes.begin() + ptrdiff_t(size)}, vertexMesh))
                << size;
        // The result is ignored here, because some replacements are legal, such as another value
        // in a float. What counts is that the loader returns. The step of 4 leaves out a tail
        // shorter than a word.
        for (size_t at = 0; at + 4 <= file.bytes.size(); at += 4)
            for (uint32_t value : extremes)
                LoadBytes(kind, With(file, at, value).bytes, vertexMesh);
    }
}
