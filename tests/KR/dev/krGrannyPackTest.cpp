/*
 * Builds small mesh and animation packs in memory, writes them out, loads them through
 * GrannyBinaryPack and checks what can then be found by name. Mesh records hold names, formats and
 * counts, while the vertices and indices lie in two files shared by all the meshes. Each mesh
 * takes its share of those files in record order, so the offsets expected of one mesh depend on
 * the records before it. The tests write their files first, then LoadPack runs the loading stages
 * in order, and the lookups come last.
 */
#include "GrannyModels.h"
#include "GrannyFixture.h"

#include "KR/dev/models/krGrannyBinaryPack.h"
#include "KR/dev/meshes/krMeshPropertiesEnum.h"
#include "KR/dev/models/krGrannyMesh.h"
#include "KSL/core/crTiming.h"
#include "tests/support/LogCapture.h"

using namespace grannytest;

namespace {

plat::MdlExtendedValue Real(const char* name, std::vector<float> values)
{
    return {name, plat::MdlValueType::Real32, {}, std::move(values), {}};
}

// A pack record: one preprocessed mesh of `vertices` vertices in `format` with `indices` indices.
std::vector<uint8_t> MeshRecord(const char* name, const char* format, int vertices, int indices)
{
    plat::MdlMesh mesh;
    mesh.name = "packed";
    mesh.materialBindings = {0};
    // The mesh gets no vertices of its own, just these four values. The box lists its minimum
    // corner and then its maximum.
    mesh.extendedData.values = {{"Vertex format", plat::MdlValueType::String, {}, {}, format},
                                Real("Box", {-1, -1, -1, 1, 1, 1}),
                                IntValue("NumVertices", vertices),
                                IntValue("NumIndices", indices)};
    plat::MdlFileInfo file = ModelFile({mesh}, {Material(0, 0, 0)});
    // This name is the key under which the tests later look for the mesh.
    file.fromFileName = name;
    return plat::MdlWriteImage(file);
}

// `names` may list several names separated by commas, and each becomes a key for the same
// animation.
std::vector<uint8_t> AnimRecord(const char* names)
{
    plat::MdlFileInfo file = ArmAnimation({0, 0, 2});
    file.fromFileName = names;
    return plat::MdlWriteImage(file);
}

// Puts a 32-bit byte count before each image and keeps the order given, which decides both the
// mesh offsets and which of two equal names comes first.
meshtest::FileBytes Records(std::initializer_list<std::vector<uint8_t>> images)
{
    meshtest::FileBytes file;
    for (const std::vector<uint8_t>& image : images) {
        file.U32(uint32_t(image.size()));
        file.bytes.insert(file.bytes.end(), image.begin(), image.end());
    }
    return file;
}

class GrannyPackTest : public GrannyTest {
protected:
    // Vertex bytes 0, 1, 2, ... and indices 0, 1, 0, 1, ...
    static void WriteGeometry(uint32_t vertexBytes, uint32_t indexCount)
    {
        meshtest::FileBytes vb, ib;
        // A byte equals its own offset up to 255, so reading one back tells where a mesh's
        // vertices begin.
        for (uint32_t i = 0; i < vertexBytes; ++i)
            vb.U8(uint8_t(i));
        for (uint32_t i = 0; i < indexCount; ++i)
            ib.U16(uint16_t(i % 2));
        Write("meshes.vb.bin", vb);
        Write("meshes.ib.bin", ib);
    }
    // The stages run in this order in every test. Their null results are expected for damaged
    // records and a missing vertex file too, so they do not show that a record was accepted; the
    // lookups afterwards do.
    static void LoadPack()
    {
        EXPECT_EQ(KR::GrannyBinaryPack::InitMeshes(), nullptr);
        EXPECT_EQ(KR::GrannyBinaryPack::LoadMeshes(), nullptr);
        EXPECT_EQ(KR::GrannyBinaryPack::LoadAnimations(), nullptr);
        KR::GrannyBinaryPack::EndLoad();
    }
};

} // namespace

TEST_F(GrannyPackTest, MeshesAttachAtThirtyTwoByteBlocksAndAnimationsRegisterEveryName)
{
    // A SKINNUVS vertex packs into 28 bytes, so the first mesh's 5 vertices take 140 bytes and the
    // second mesh's 2 start at the next multiple of 32, which is 160.
    WriteGeometry(160 + 2 * 28, 32 + 3);
    // The third record repeats the first name in another format, so the format found later tells
    // which of the two was kept.
    Write("meshes.gr2.bin", Records({MeshRecord("a.gr2", "SKINNUVS", 5, 3), MeshRecord("b.gr2", "SKINNUVS", 2, 3),
                                     MeshRecord("a.gr2", "NUV", 1, 0)}));
    Write("animations.bin", Records({AnimRecord("walk.gr2,run.gr2"), AnimRecord("run.gr2")}));
    testsupport::LogCapture log("granny_pack");
    const KSL::TimingHook* hook = KSL::FindTimingHook("GrannyAnim :: LoadInplace");
    // The hook may not exist before the first timed call, and its counter may already hold calls
    // from earlier tests, so the test compares the difference.
    const uint32_t callsBefore = hook ? hook->calls.load() : 0;
    LoadPack();
    // Each packed animation is loaded in place under its timing hook, which the engine reports.
    hook = KSL::FindTimingHook("GrannyAnim :: LoadInplace");
    ASSERT_NE(hook, nullptr);
    // Two records mean two loads, although they list three names between them.
    EXPECT_EQ(hook->calls - callsBefore, 2u);

    // The record says "a.gr2", so this lookup also shows that case does not matter.
    KSL::RCPtr<KR::IMesh> a = KR::GetGrannyMesh("A.gr2", 1);
    KSL::RCPtr<KR::IMesh> b;
    ASSERT_TRUE(a);
    ASSERT_TRUE(KR::GrannyBinaryPack::FindMesh("b.gr2", b));
    EXPECT_TRUE(KR::IsGrannyMeshLoaded("b.gr2"));
    auto* first = static_cast<KR::GrannyMesh*>(a.Get());
    // Format 7 is SKINNUVS; a mesh taken from the third record would show the number of NUV
    // instead.
    EXPECT_EQ(first->GetSubMesh(0).vertexFormat, 7) << "the later record of the same name was dropped";
    KR::GrannyMesh::SubMesh& second = static_cast<KR::GrannyMesh*>(b.Get())->GetSubMesh(0);
    EXPECT_EQ(second.vertices.GetOffset(), 160) << "140 bytes round up to 160";
    EXPECT_EQ(second.indices.GetOffset(), 32);
    EXPECT_EQ(VertexBytes(second.vertices)[0], 160);
    EXPECT_EQ(b->GetTriangleCount(), 1);

    KSL::RCPtr<KR::IRenderAnim> walk = KR::GetGrannyAnim("walk.gr2");
    KSL::RCPtr<KR::IRenderAnim> run = KR::GetGrannyAnim("Run.gr2");
    ASSERT_TRUE(walk);
    EXPECT_EQ(walk.Get(), run.Get()) << "one animation under both names";
    EXPECT_NE(log.Text().find("packed animation 'run.gr2' already loaded!"), std::string::npos);
    EXPECT_EQ(log.Text().find("a.gr2' already"), std::string::npos) << "meshes drop duplicates silently";
}

TEST_F(GrannyPackTest, DamagedRecordsAreSkippedWithoutReadingOutsideThePack)
{
    // NUV packs into 16 bytes, so 64 bytes hold four vertices, far fewer than the 100 that far.gr2
    // claims.
    WriteGeometry(64, 6);
    meshtest::FileBytes meshes = Records({MeshRecord("far.gr2", "NUV", 100, 0), // beyond the vertex file
                                          MeshRecord("wild.gr2", "NUV", 1, 3),  // index 1 of 1 vertex
                                          MeshRecord("nope.gr2", "NUV7", 1, 0), MeshRecord("ok.gr2", "NUV", 1, 0)});
    // The 4 skips the first record's length, so this flips byte 20 of the image itself.
    meshes.bytes[4 + 20] ^= 0xFF; // the first image's header no longer checks out
    meshes.U32(1000).U8(1);       // a length running past the end
    Write("meshes.gr2.bin", meshes);
    meshtest::FileBytes anims;
    // The length of 3 is true here, but the three bytes are no model image, so the animation
    // loader has to turn down a complete record.
    anims.U32(3).U8(1).U8(2).U8(3);
    Write("animations.bin", anims);
    LoadPack();
    KSL::RCPtr<KR::IMesh> found;
    for (const char* name : {"far.gr2", "wild.gr2", "nope.gr2"})
        EXPECT_FALSE(KR::GrannyBinaryPack::FindMesh(name, found)) << name;
    EXPECT_TRUE(KR::GrannyBinaryPack::FindMesh("ok.gr2", found));
    KSL::RCPtr<KR::IRenderAnim> anim;
    // The rejected record must not leave an animation behind under an empty name.
    EXPECT_FALSE(KR::GrannyBinaryPack::FindAnim("", anim));
}

TEST_F(GrannyPackTest, WithoutTheVertexFileNoMeshIsPacked)
{
    // The record itself is sound. WriteGeometry is not called, so there is nothing to attach it
    // to, yet loading still has to reach its end.
    Write("meshes.gr2.bin", Records({MeshRecord("a.gr2", "NUV", 1, 0)}));
    LoadPack();
    KSL::RCPtr<KR::IMesh> found;
    EXPECT_FALSE(KR::GrannyBinaryPack::FindMesh("a.gr2", found));
    EXPECT_TRUE(KR::GrannyBinaryPack::GetProgress().loadEnded);
}

namespace {

// Two classes: "Hero" (important normal map) draws a.gr2 and b.gr2, "Rock" draws b.gr2 last.
class TwoClasses final : public KGE::IClassManager, public KR::IClassMeshSource {
public:
    bool HasAncestor(KSL::StrID, KSL::StrID) override { return false; }
    bool HasAnyAncestor(KSL::StrID, const KGE::ClassList&) override { return false; }
    void GetParents(KSL::StrID, KGE::ClassList&) override {}
    void GetAncestors(KSL::StrID, KGE::ClassList&) override {}
    bool ClassExists(KSL::StrID) override { return true; }
    void EnumClasses(KGE::IClassEnum* callback) override
    {
        // The order matters: Rock comes after Hero, so its flags are the last applied to b.gr2.
        // Ghost is listed too, but VisitClassMeshes returns false for it.
        for (const char* name : {"Hero", "Rock", "Ghost"})
            callback->OnClass(KSL::StrID(name));
    }
    bool VisitClassMeshes(KSL::StrID className, uint32_t& classFlags,
                          const std::function<void(const char*)>& visit) override
    {
        const std::string name = className.c_str();
        if (name == "Hero") {
            classFlags = KR::MeshPropertiesClassEnum::kImportantNM;
            visit("a.gr2");
            visit("b.gr2");
        } else if (name == "Rock") {
            // Written out rather than left alone, so that Rock's meshes get a definite zero
            // whatever the caller's variable held.
            classFlags = 0;
            visit("b.gr2");
            visit("missing.gr2");
        } else {
            return false;
        }
        return true;
    }
};

} // namespace

TEST_F(GrannyPackTest, TheEndOfLoadingCopiesTheClassesImportantMarkOntoTheirMeshes)
{
    // Each mesh is one 16-byte vertex. The second starts at the 32-byte boundary and ends at 48,
    // inside the 64 bytes; with no indices the index file can be empty.
    WriteGeometry(64, 0);
    Write("meshes.gr2.bin", Records({MeshRecord("a.gr2", "NUV", 1, 0), MeshRecord("b.gr2", "NUV", 1, 0)}));
    TwoClasses classes;
    KGE::IClassManager* saved = KGE::g_pClassManager;
    // Both pointers must be in place before loading, because the marks are copied while LoadPack
    // runs.
    KGE::g_pClassManager = &classes;
    KR::SetClassMeshSource(&classes);
    LoadPack();
    // `classes` lives on this test's stack, so both globals let go of it before the assertions
    // below, which can leave the test early.
    KR::SetClassMeshSource(nullptr);
    KGE::g_pClassManager = saved;
    KSL::RCPtr<KR::IMesh> a, b;
    ASSERT_TRUE(KR::GrannyBinaryPack::FindMesh("a.gr2", a));
    ASSERT_TRUE(KR::GrannyBinaryPack::FindMesh("b.gr2", b));
    EXPECT_TRUE(a->IsImportantNM());
    EXPECT_FALSE(b->IsImportantNM()) << "the last class drawing a mesh decides";
    EXPECT_FALSE(KR::IsGrannyMeshLoaded("missing.gr2")) << "names outside the pack load nothing lasting";
}
