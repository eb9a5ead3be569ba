/*
 * Builds small model files from in-memory descriptions, loads them as meshes and checks what comes
 * out: packed vertices, bounds, bones, default shaders, copied properties and refusals. Most tests
 * write a file first and then fetch it by path through the mesh cache; a few load straight into a
 * local mesh to choose the load flags themselves. The last tests hand loaded meshes to render
 * objects and check which draw operations result. Expected bytes and flags are worked out by hand,
 * so a change to the packing or to the flag layout shows up here.
 */
#include "GrannyModels.h"
#include "GrannyFixture.h"

#include "KR/dev/device/krGpuClass.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/models/krGrannyMesh.h"
#include "KR/dev/models/krGrannyRenderObj.h"
#include "KR/dev/shaders/krGrannyVF.h"
#include "KSL/fs/fsGlobal.h"
#include "tests/support/LogCapture.h"

#include <cmath>
#include <functional>

using namespace grannytest;
using meshtest::S16;

namespace {

class GrannyMeshTest : public GrannyTest {
protected:
    // The pointer is borrowed from the reference-counted one, so it must not outlive it. The cast
    // gives null for a null mesh or one of another type, which is why tests assert the mesh before
    // using the result.
    static KR::GrannyMesh* AsGranny(const KSL::RCPtr<KR::IMesh>& mesh)
    {
        return dynamic_cast<KR::GrannyMesh*>(mesh.Get());
    }

    // Loads straight from the file with the given flags, as the properties reader does.
    static bool LoadWithFlags(const char* path, int flags, KR::GrannyMesh& mesh)
    {
        // A null result from Open means success. EXPECT does not stop the function, so the return
        // line tests the file again before using it.
        KSL::RCPtr<KSL::IBlock> file;
        EXPECT_EQ(KSL::FS::Open(file, path, KSL::FS::kRead), nullptr);
        return file && mesh.LoadFromFile(file.Get(), path, flags, 1);
    }
};

} // namespace

// Follows one skinned triangle from file to vertex buffer and checks the data that skinning needs
// later: bone names, bone bindings, and the model itself with its skeleton.
TEST_F(GrannyMeshTest, SkinnedModelFillsItsBufferInTheSkinnedFormatAndKeepsItsModel)
{
    WriteModel("rig.gr2", SkinnedModel());
    KSL::RCPtr<KR::IMesh> mesh = KR::GetGrannyMesh("rig.gr2", 1);
    ASSERT_TRUE(mesh);
    KR::GrannyMesh* granny = AsGranny(mesh);
    EXPECT_EQ(mesh->GetType(), 50);
    EXPECT_EQ(mesh->GetVertexCount(), 3);
    EXPECT_EQ(mesh->GetTriangleCount(), 1);
    EXPECT_FALSE(mesh->IsStatic());
    EXPECT_TRUE(KR::IsGrannyMeshLoaded("rig.gr2"));
    ASSERT_EQ(granny->GetSubMeshCount(), 1);
    KR::GrannyMesh::SubMesh& sub = granny->GetSubMesh(0);
    EXPECT_EQ(sub.vertexFormat, KR::GrannyVF_Find("SKINNUVS"));
    EXPECT_EQ(sub.declaration, KR::GrannyVF_GetDeclaration(sub.vertexFormat));
    EXPECT_NE(sub.declaration, nullptr);
    EXPECT_EQ(sub.maxBonesPerVertex, 1);
    EXPECT_EQ(sub.boneBindingCount, 2);
    EXPECT_TRUE(sub.sourceVertices.empty()) << "the cache loads device buffers only";

    // Each packed vertex takes 28 bytes: position shorts from byte 0, with z at byte 4, texture
    // coordinates from byte 8, bone indices at 20 and weights at 24. The third vertex, the top
    // one, therefore starts at byte 56.
    const std::vector<uint8_t> v = VertexBytes(sub.vertices);
    ASSERT_EQ(v.size(), 3u * 28);
    const uint8_t* top = &v[2 * 28];
    // A packed coordinate is (value - centre) / half range * 32767. Here x = 0 gives (0 - 1) *
    // 32767 = -32767. For z, 0 and 1 give -16383.5 and 16383.5, and both lose their fraction
    // towards zero.
    EXPECT_EQ(S16(&v[0]), -32767) << "centre (1, 0, 0.5), half range 1";
    EXPECT_EQ(S16(&v[4]), -16383);
    EXPECT_EQ(S16(&top[4]), 16383);
    EXPECT_EQ(S16(&top[8]), 2000);
    EXPECT_EQ(S16(&top[14]), 2048) << "noise from the position";
    // The index is 3, not 1, because it names the bone's first matrix row: bone 1 times three
    // rows. Index and weight both sit in the third byte of their group of four, and 255 is full
    // weight.
    EXPECT_EQ((std::vector<uint8_t>(top + 20, top + 28)), (std::vector<uint8_t>{0, 0, 3, 0, 0, 0, 255, 0}));
    EXPECT_EQ(Indices(sub.indices), (std::vector<uint16_t>{0, 1, 2}));

    // The radius is the half diagonal of the box: half extents 1, 0 and 0.5 give sqrt(1 + 0 +
    // 0.25).
    EXPECT_FLOAT_EQ(granny->GetSphereRadius(), std::sqrt(1.25f));
    // The fourth value of the record is the unpacking scale, half range / 32767, which turns a
    // packed short back into model units.
    EXPECT_FLOAT_EQ(granny->GetQuantization().record[3], 1.0f / 32767);
    ASSERT_EQ(granny->GetBoneNames().size(), 2u);
    EXPECT_STREQ(granny->GetBoneNames()[1].c_str(), "arm");
    EXPECT_TRUE(granny->HasRootBone());
    ASSERT_NE(granny->GetModel(), nullptr);
    EXPECT_EQ(granny->GetModel()->skeleton.bones.size(), 2u);
}

// A rigid mesh has no model left after loading, unlike a skinned one. The second half loads the
// same file outside the cache to show that source geometry and device buffers are chosen by
// separate flags.
TEST_F(GrannyMeshTest, RigidModelLetsGoOfItsModelAndKeepsSourceGeometryOnRequest)
{
    WriteModel("box.gr2", RigidModel());
    KSL::RCPtr<KR::IMesh> mesh = KR::GetGrannyMesh("box.gr2", 2);
    ASSERT_TRUE(mesh);
    KR::GrannyMesh* granny = AsGranny(mesh);
    EXPECT_EQ(granny->GetModel(), nullptr);
    EXPECT_TRUE(mesh->IsStatic());
    EXPECT_EQ(mesh->GetInstanceCount(), 2);
    EXPECT_EQ(granny->GetSubMesh(0).vertexFormat, 0) << "the first instanced row of the rigid layout";
    EXPECT_EQ(granny->GetSubMesh(0).materialIndex, 2);

    KR::GrannyMesh cpu;
    ASSERT_TRUE(LoadWithFlags("box.gr2", KR::GrannyMesh::kKeepSourceGeometry, cpu));
    KR::GrannyMesh::SubMesh& sub = cpu.GetSubMesh(0);
    EXPECT_EQ(sub.sourceVertices.size(), 3u * 32);
    EXPECT_EQ(sub.sourceIndices, (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(sub.vertices.GetCount(), 0u) << "no device buffers without flag 2";
}

// The submeshes use the material list crosswise, submesh 0 at index 1 and submesh 1 at index 0, so
// code that took the submesh number for the material index would fail here.
TEST_F(GrannyMeshTest, DefaultShadersGoToShaderlessMaterialsAtTheSubmeshesIndices)
{
    // Submesh 0 rigid at material 1, submesh 1 skinned (two bones a vertex) at material 0.
    plat::MdlMesh skinned = SkinnedTriangle();
    skinned.materialBindings = {1};
    WriteModel("two.gr2",
               ModelFile({RigidTriangle(0), skinned}, {Material(1, 0, 0), Material(0, 0, 2)}, TwoBoneSkeleton()));
    KSL::RCPtr<KR::IMesh> mesh = KR::GetGrannyMesh("two.gr2", 1);
    ASSERT_TRUE(mesh);
    // The cap is a global that other tests also see. Only EXPECT checks stand between this change
    // and the restore at the end, because a failing ASSERT would return early and leave the cap at
    // 4.
    const int savedCap = KR::g_MaxInstances;
    KR::g_MaxInstances = 4;
    // The format row is stored plus one from bit 7, so row 0 gives 128 and stays distinct from a
    // material with no format. The 3 from bit 24 is the cap of 4 less one.
    const uint32_t rigidFlags = (0u + 1) << 7 | 3u << 24;
    const uint32_t skinnedFlags = uint32_t(KR::GrannyVF_Find("SKINNUVS") + 1) << 7 | 2u << 12;
    struct Case {
        const char* what;
        uint32_t options;
        const char* effect; // already there, or null
        bool listed;
        const char* expectedEffect;
        uint32_t expectedFlags;
    };
    // Each case alters only the skinned submesh's material. Water gets its own effect and no
    // geometry flags, an effect already set is left alone, and a null list entry is passed over
    // without making the call fail.
    const Case cases[] = {
        {"skinned", 0, nullptr, true, "shaders/kr/MeshShader.fx", skinnedFlags},
        {"water", KR::MaterialOption::kWater, nullptr, true, "shaders/kr/GrannyWaterObj.fx", 0},
        {"has an effect", 0, "own.fx", true, "own.fx", 0},
        {"not in the list", 0, nullptr, false, "", 0},
    };
    for (const Case& c : cases) {
        KR::Material rigid, other;
        other.options = c.options;
        if (c.effect)
            other.key.effect = KSL::StrID(c.effect);
        KR::Material* list[] = {c.listed ? &other : nullptr, &rigid};
        EXPECT_TRUE(mesh->AssignDefaultShaders(list, 2)) << c.what;
        EXPECT_STREQ(other.key.effect.c_str(), c.expectedEffect) << c.what;
        EXPECT_EQ(other.key.variant.geometryFlags, c.expectedFlags) << c.what;
        EXPECT_STREQ(rigid.key.effect.c_str(), "shaders/kr/MeshShader.fx") << c.what;
        EXPECT_EQ(rigid.key.variant.geometryFlags, rigidFlags) << "rigid submeshes take the instance cap: " << c.what;
    }
    KR::Material only;
    KR::Material* shortList[] = {&only};
    EXPECT_TRUE(mesh->AssignDefaultShaders(shortList, 1));
    EXPECT_EQ(only.key.variant.geometryFlags, skinnedFlags) << "the rigid submesh's index lies past the list";
    KR::g_MaxInstances = savedCap;
}

// The properties reader fills a plain copy of the geometry that needs no mesh afterwards. It must
// leave the cache as it found it, both in content and in the way later meshes load.
TEST_F(GrannyMeshTest, MeshPropertiesCopyTheGeometryOfOneRigidSubmesh)
{
    WriteModel("tri.gr2", RigidModel());
    WriteModel("rig.gr2", SkinnedModel());
    KR::MeshProperties properties;
    KR::ReadGrannyMeshProperties("tri.gr2", properties);
    ASSERT_EQ(properties.vertexCount, 3);
    EXPECT_EQ(properties.tangentFlag, 0);
    EXPECT_EQ(properties.indices, (std::vector<uint16_t>{0, 1, 2}));
    // Vertices lie in one flat float array, so the third vertex starts at twice the floats per
    // vertex, and the k constants are offsets within it. Adding 2 picks z, adding 1 picks v.
    const float* top = &properties.vertices[2 * KR::MeshProperties::kFloatsPerVertex];
    EXPECT_EQ(top[KR::MeshProperties::kPosition + 2], 1.0f);
    EXPECT_EQ(top[KR::MeshProperties::kNormal + 2], 1.0f);
    EXPECT_EQ(top[KR::MeshProperties::kTexture + 1], 1.0f);
    EXPECT_FLOAT_EQ(properties.centre[0], 1.0f);
    EXPECT_FALSE(KR::IsGrannyMeshLoaded("tri.gr2")) << "the cache keeps nothing";

    // One object goes through both failing reads, a skinned model and a missing file, so a count
    // still at 0 shows that neither wrote to it.
    KR::MeshProperties untouched;
    KR::ReadGrannyMeshProperties("rig.gr2", untouched);
    KR::ReadGrannyMeshProperties("missing.gr2", untouched);
    EXPECT_EQ(untouched.vertexCount, 0) << "a skinned layout is not described";
    EXPECT_TRUE(KR::GetGrannyMesh("tri.gr2", 1)) << "the cache loads device buffers again afterwards";
}

// Only 16-bit indices are read. A mesh that has just 32-bit ones still loads, with no triangles
// and a line in the log, so callers must cope with a mesh that draws nothing.
TEST_F(GrannyMeshTest, MeshWithoutSixteenBitIndicesLoadsWithoutTriangles)
{
    plat::MdlMesh wide = RigidTriangle();
    wide.indices32 = {0, 1, 2};
    wide.indices16.clear();
    WriteModel("wide.gr2", ModelFile({wide}, {Material(0, 0, 0)}));
    testsupport::LogCapture log("granny_wide");
    KSL::RCPtr<KR::IMesh> mesh = KR::GetGrannyMesh("wide.gr2", 1);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->GetTriangleCount(), 0);
    EXPECT_NE(log.Text().find("GrannyMesh::Load(wide.gr2) - no 16-bit indices found for mesh 'tri'!"),
              std::string::npos);
}

TEST_F(GrannyMeshTest, FaultyModelsAreRefusedWithTheirReason)
{
    // Models are made by functions so that each is built only when its case runs. Sixty-five
    // meshes is one past the limit of 64, and the skinned model fails only because two instances
    // are asked for.
    struct Case {
        const char* what;
        std::function<plat::MdlFileInfo()> make;
        int instances;
        const char* message;
    } cases[] = {
        {"65 meshes", [] { return ModelFile(std::vector<plat::MdlMesh>(65, RigidTriangle()), {Material(0, 0, 0)}); }, 1,
         "too many (65>64) meshes in a model!"},
        {"no mesh", [] { return ModelFile({}, {}); }, 1, "no mesh found inside the file!"},
        {"two materials",
         [] {
             plat::MdlMesh mesh = RigidTriangle();
             mesh.materialBindings = {0, 1};
             return ModelFile({mesh}, {Material(0, 0, 0), Material(1, 0, 0)});
         },
         1, "multiple materials (2) per mesh (tri)!"},
        {"bare material", [] { return ModelFile({RigidTriangle()}, {plat::MdlMaterial{}}); }, 1,
         "material for mesh (tri) don't contain extended data!"},
        {"instanced skin", [] { return SkinnedModel(); }, 2,
         "unable to find appropriate vertex format for mesh 'skin'!"},
        {"unknown packed format",
         [] {
             plat::MdlFileInfo file = RigidModel();
             file.meshes[0].extendedData.values = {{"Vertex format", plat::MdlValueType::String, {}, {}, "NUV9"}};
             return file;
         },
         1, "can not locate the right vertex format by its name 'NUV9'!"},
        {"packed format of another size",
         [] {
             plat::MdlFileInfo file = RigidModel();
             file.meshes[0].extendedData.values = {{"Vertex format", plat::MdlValueType::String, {}, {}, "NUV"}};
             return file;
         },
         1, "are not packed as 'NUV'!"},
    };
    // One capture spans the whole loop and its text is searched from the start each time. That
    // works because the messages differ; a new case needs a message no earlier case logs.
    testsupport::LogCapture log("granny_faults");
    for (const Case& c : cases) {
        const std::string path = std::string(c.what) + ".gr2";
        WriteModel(path, c.make());
        EXPECT_FALSE(KR::GetGrannyMesh(path.c_str(), c.instances)) << c.what;
        EXPECT_FALSE(KR::IsGrannyMeshLoaded(path.c_str())) << c.what;
        EXPECT_NE(log.Text().find(c.message), std::string::npos) << c.what;
    }
}

// Vertices packed beforehand must reach the buffer byte for byte. The lower-case name "nuv" is
// accepted here, so the format lookup ignores case.
TEST_F(GrannyMeshTest, PreprocessedMeshCopiesItsPackedVerticesAndRefusesCpuLoads)
{
    plat::MdlFileInfo file = RigidModel();
    plat::MdlMesh& mesh = file.meshes[0];
    // The layout adds up to 16 bytes a vertex: 8 for position, 4 for texture coordinates and 4 for
    // the normal. Three vertices fill 48 bytes, which must match the size of the named format.
    mesh.vertexLayout = {{MdlMemberType::Int16, "Position", 4},
                         {MdlMemberType::Int16, "TextureCoordinates0", 2},
                         {MdlMemberType::UInt8, "Normal", 4}};
    mesh.vertices.assign(3 * 16, 0);
    // One byte that is not zero tells a real copy from a buffer that was merely cleared.
    mesh.vertices[0] = 0x7F;
    // The box holds the minimum corner and then the maximum, so the fourth number, 3, is the
    // maximum x checked below. The nearly zero vertices could not give that value.
    plat::MdlExtendedValue box{"Box", plat::MdlValueType::Real32, {}, {-1, -1, -1, 3, 1, 1}, {}};
    mesh.extendedData.values = {{"Vertex format", plat::MdlValueType::String, {}, {}, "nuv"}, box};
    WriteModel("packed.gr2", file);

    KSL::RCPtr<KR::IMesh> loaded = KR::GetGrannyMesh("packed.gr2", 1);
    ASSERT_TRUE(loaded);
    KR::GrannyMesh* granny = AsGranny(loaded);
    EXPECT_EQ(VertexBytes(granny->GetSubMesh(0).vertices), mesh.vertices);
    EXPECT_FLOAT_EQ(granny->GetBoxMax()[0], 3) << "the box comes from the extended data";

    KR::GrannyMesh cpu;
    EXPECT_FALSE(LoadWithFlags("packed.gr2", KR::GrannyMesh::kLoadEverything, cpu));
}

// The file is cut to half its length, so it begins like a proper model but ends too soon. Both
// this and a missing file must give a null mesh.
TEST_F(GrannyMeshTest, DamagedFilesAreRefused)
{
    std::vector<uint8_t> image = plat::MdlWriteImage(SkinnedModel());
    meshtest::FileBytes cut;
    cut.bytes.assign(image.begin(), image.begin() + image.size() / 2);
    Write("cut.gr2", cut);
    EXPECT_FALSE(KR::GetGrannyMesh("cut.gr2", 1));
    EXPECT_FALSE(KR::GetGrannyMesh("missing.gr2", 1));
}

TEST_F(GrannyMeshTest, RenderObjectsTakeGrannyMeshesOnly)
{
    WriteModel("box.gr2", RigidModel());
    KSL::RCPtr<KR::IMesh> mesh = KR::GetGrannyMesh("box.gr2", 1);
    ASSERT_TRUE(mesh);
    // The caller owns the object that CreateRenderObj returns. It is declared after the mesh and
    // so destroyed before it, which matters because its operations point into the mesh's
    // submeshes.
    std::unique_ptr<KR::IRenderObj> object(mesh->CreateRenderObj());
    auto* granny = dynamic_cast<KR::GrannyRenderObj*>(object.get());
    ASSERT_NE(granny, nullptr);
    EXPECT_EQ(granny->GetTypeID(), 23089);
    granny->SetMesh(mesh.Get());
    ASSERT_EQ(granny->GetOpCount(), 1);
    // Addresses are compared, not contents: the operation refers to the mesh's own submesh and
    // holds no copy.
    EXPECT_EQ(granny->GetOp(0)->GetSubMesh(), &AsGranny(mesh)->GetSubMesh(0));
    granny->SetMesh(nullptr);
    EXPECT_EQ(granny->GetOpCount(), 0);
}

TEST_F(GrannyMeshTest, RenderObjectsRefuseSkeletonsTooLargeToSample)
{
    // 512 bones is the largest skeleton accepted and 513 the first refused. The mesh loads in both
    // cases; it is the render object that ends up with no operations.
    for (int bones : {512, 513}) {
        plat::MdlFileInfo file = SkinnedModel();
        plat::MdlSkeleton& skeleton = file.models[0].skeleton;
        // The skeleton starts with two bones, so the first added one is "extra2". Numbering by the
        // current size keeps the names distinct, and parent 0 hangs each one directly on the first
        // bone.
        while (int(skeleton.bones.size()) < bones) {
            plat::MdlBone extra;
            extra.name = "extra" + std::to_string(skeleton.bones.size());
            extra.parent = 0;
            skeleton.bones.push_back(extra);
        }
        const std::string path = "big" + std::to_string(bones) + ".gr2";
        WriteModel(path, file);
        KSL::RCPtr<KR::IMesh> mesh = KR::GetGrannyMesh(path.c_str(), 1);
        ASSERT_TRUE(mesh) << bones;
        std::unique_ptr<KR::GrannyRenderObj> object(static_cast<KR::GrannyRenderObj*>(mesh->CreateRenderObj()));
        object->SetMesh(mesh.Get());
        EXPECT_EQ(object->GetOpCount(), bones <= 512 ? 1 : 0) << bones;
        // Sampling also runs on the object that refused its mesh, since callers may animate it
        // without looking at the operation count. There is nothing to compare; the calls only have
        // to return.
        object->SetTime(10);
        object->SampleAnim();
    }
}
