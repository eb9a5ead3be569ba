/*
 * Checks how static mesh files become packed vertex and index buffers, and how render objects use
 * the result. Most tests write a small file, load it through GetStaticMesh with a copy count, and
 * compare the buffers or the mesh's properties with values worked out by hand. Others bind meshes
 * and materials to StaticMeshRenderObj and check its flags, opacity, scrolling texture offset and
 * the shader constants that point at live data. Within one test a name already loaded yields the
 * cached mesh, so a fresh load needs a new name.
 */
#include "MeshFiles.h"

#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/meshes/krMeshAccess.h"
#include "KR/dev/meshes/krMeshVertexPack.h"
#include "KR/dev/materials/krRenderQueueInterface.h"
#include "KR/dev/meshes/krMeshCache.h"
#include "KR/dev/meshes/krStaticMesh.h"
#include "KR/dev/meshes/krStaticMeshRenderObj.h"
#include "platform/sys/sysLargePages.h"

#include <cmath>
#include <memory>
#include <vector>

using meshtest::FileBytes;
using namespace meshtest;
using meshtest::S16;
using meshtest::U32At;

namespace {

// Gives null when the mesh is of another type. The pointer is borrowed: it stays valid only while
// a reference to the mesh is held.
KR::StaticMesh* AsStatic(const KSL::RCPtr<KR::IMesh>& mesh)
{
    return dynamic_cast<KR::StaticMesh*>(mesh.Get());
}

} // namespace

TEST_F(MeshTest, StaticMeshOfFormatOnePacksFixedPointVerticesAndIndices)
{
    Write("m/tri.smsh", StaticFile(1, kTriangle1, {0, 1, 2}));
    KSL::RCPtr<KR::IMesh> mesh = KR::GetStaticMesh("m/tri.smsh", 1);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->GetType(), 1);
    EXPECT_TRUE(mesh->IsStatic());
    EXPECT_FALSE(mesh->HasTangents());
    EXPECT_EQ(mesh->GetVertexCount(), 3);
    EXPECT_EQ(mesh->GetTriangleCount(), 1);
    KR::StaticMesh* s = AsStatic(mesh);
    ASSERT_EQ(s->GetVertexBuffer().GetStride(), 24u);

    const std::vector<uint8_t> v = VertexBytes(s->GetVertexBuffer());
    ASSERT_EQ(v.size(), 3u * 24);
    // Positions are scaled by 300, so the first vertex (1, 2, 0.5) becomes 300, 600, 150.
    EXPECT_EQ(S16(&v[0]), 300);
    EXPECT_EQ(S16(&v[2]), 600);
    EXPECT_EQ(S16(&v[4]), 150);
    EXPECT_EQ(S16(&v[6]), 0) << "copy index";
    // A normal component of 0 is stored as 0x80 and 1 as 0xff. Z lands in the lowest byte, with y
    // and x above it.
    EXPECT_EQ(U32At(&v[8]), 0x008080ffu) << "normal (0, 0, 1) as a colour";
    // Texture coordinates are scaled by 5000: 0.25 gives 1250 and 0.5 gives 2500.
    EXPECT_EQ(S16(&v[12]), 1250);
    EXPECT_EQ(S16(&v[14]), 2500);
    EXPECT_EQ(S16(&v[16]), 1);
    EXPECT_EQ(S16(&v[18]), 1);
    // The sine at step 122 of 512 is about 0.9973; times z = 0.5 and 2048 that is about 1021.2,
    // which packs to 1021.
    EXPECT_EQ(S16(&v[20]), 1021) << "sway: sine of step 122 of 512 times z times 2048";
    EXPECT_EQ(S16(&v[22]), 75);
    EXPECT_EQ(S16(&v[24]), -32536) << "110 units scale to 33000, of which the low 16 bits stay";
    EXPECT_EQ(Indices(s->GetIndexBuffer()), (std::vector<uint16_t>{0, 1, 2}));
}

TEST_F(MeshTest, StaticMeshWithTangentFramePacksTheWideLayout)
{
    // position, tangent + handedness, binormal, u, v
    Write("m/nm.smsh", StaticFile(2, {{1, 1, 1, 1, 0, 0, -1, 0, 1, 0, 0.5f, 0.25f}}, {0, 0, 0}));
    KSL::RCPtr<KR::IMesh> mesh = KR::GetStaticMesh("m/nm.smsh", 1);
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(mesh->HasTangents());
    const std::vector<uint8_t> v = VertexBytes(AsStatic(mesh)->GetVertexBuffer());
    ASSERT_EQ(v.size(), 32u);
    EXPECT_EQ(S16(&v[0]), 300);
    // The wide layout puts the texture coordinates straight after the position and moves the copy
    // index from offset 6 to offset 14. Tangent and binormal components are scaled by 1000, not
    // turned into colour bytes as the normal is in the narrow layout.
    EXPECT_EQ(S16(&v[8]), 2500);
    EXPECT_EQ(S16(&v[10]), 1250);
    EXPECT_EQ(S16(&v[12]), 1);
    EXPECT_EQ(S16(&v[14]), 0) << "copy index";
    EXPECT_EQ(S16(&v[16]), 1000);
    EXPECT_EQ(S16(&v[22]), -1000) << "handedness";
    EXPECT_EQ(S16(&v[26]), 1000) << "binormal y";

    KR::StaticMeshRenderObj object;
    object.SetMesh(mesh.Get());
    KR::Material material;
    material.ownsTextures = false;
    object.SetMaterial({&material, 1});
    // Tangents in the mesh alone do not select the wide declaration; the material must have a
    // normal map too.
    EXPECT_EQ(object.GetVertexDecl(KR::QueuePass::Scene, false), KR::StaticMeshFactory::GetDeclaration(false))
        << "no normal map";
    // The id only has to be non-zero, as no texture is loaded for it here. The object sees the
    // change without a second SetMaterial because it looks at the material when asked for the
    // declaration.
    material.textures[KR::MaterialSlot::Normal] = 7;
    EXPECT_EQ(object.GetVertexDecl(KR::QueuePass::Scene, false), KR::StaticMeshFactory::GetDeclaration(true));
    EXPECT_NE(KR::StaticMeshFactory::GetDeclaration(true), KR::StaticMeshFactory::GetDeclaration(false));
}

TEST_F(MeshTest, StaticObjectTakesOptionsShadowsOpacityAndTextureScrollFromItsMaterial)
{
    KR::Material material;
    material.ownsTextures = false;
    material.options = KR::MaterialOption::kAlphaTested | 0x4;
    material.opacity = 50;
    material.textureScrollPeriod = 1000;
    KR::StaticMeshRenderObj object;
    object.SetMaterial({&material, 1});
    EXPECT_TRUE(object.IsAlphaTested());
    EXPECT_EQ(object.GetSortGroup(), 0) << "no depth writes";
    // Both bases have an IsTransparent, and they answer different questions, hence the casts. The
    // IRenderObj one follows option 0x4, while the IRenderOp one follows the effective opacity and
    // turns false below even though 0x4 is still set.
    EXPECT_TRUE(static_cast<KR::IRenderObj&>(object).IsTransparent()) << "option 0x4";
    EXPECT_EQ(static_cast<KR::IRenderObj&>(object).TestFlag200(), 0) << "casts no shadow";
    // The options are changed after SetMaterial, so these flags must be read from the material on
    // each call and not copied when it is bound.
    material.options |= KR::MaterialOption::kCastsShadows | KR::MaterialOption::kReceivesShadows;
    EXPECT_EQ(static_cast<KR::IRenderObj&>(object).TestFlag200(), 0x200);
    EXPECT_EQ(static_cast<KR::IRenderObj&>(object).TestFlag400(), 0x400);
    // The material's opacity is a percentage multiplied by the object's own: 50 / 100 * 0.8 = 0.4.
    // With 200 the product is 1.6, which is no longer below full opacity.
    object.SetOpacity(0.8f);
    EXPECT_FLOAT_EQ(object.GetEffectiveOpacity(), 0.4f);
    EXPECT_TRUE(static_cast<KR::IRenderOp&>(object).IsTransparent()) << "blended below full opacity";
    material.opacity = 200;
    EXPECT_FALSE(static_cast<KR::IRenderOp&>(object).IsTransparent());

    struct Case {
        int64_t gameTime;
        float offset;
    } cases[] = {{250, 0.25f}, {2500, 0.5f}, {1000, 1.0f}, {-40, 0.0f}};
    for (const Case& c : cases) {
        object.SetTime(c.gameTime);
        EXPECT_FLOAT_EQ(object.GetTextureOffset(), c.offset) << c.gameTime;
    }
    ASSERT_EQ(object.m_nConstantCount, 1u);
    EXPECT_STREQ(object.m_Constants[0].name.c_str(), "TexOffset");
    // The constant holds a pointer to the object's offset, not a copy, so it follows each SetTime
    // without being added again.
    EXPECT_FLOAT_EQ(*static_cast<const float*>(object.m_Constants[0].data), object.GetTextureOffset());
}

TEST_F(MeshTest, StaticObjectsMadeByTheThousandKeepTheirOwnValuesAcrossReuse)
{
    KR::Material material;
    material.ownsTextures = false;
    material.textureScrollPeriod = 100000;
    // More than one run of blocks (a run fills a large page), made again after half are gone and
    // more were reserved.
    const size_t perRun = plat::kLargePageBytes / sizeof(KR::StaticMeshRenderObj);
    // The 300 extra objects force a second run of blocks.
    std::vector<std::unique_ptr<KR::StaticMeshRenderObj>> objects(perRun + 300);
    // Each object's time is its own index, so its offset identifies it. The period of 100000 is
    // long enough to keep the indices from wrapping, which the expected i / 100000 relies on.
    const auto make = [&](size_t i) {
        objects[i] = std::make_unique<KR::StaticMeshRenderObj>();
        objects[i]->SetMaterial({&material, 1});
        objects[i]->SetTime(int(i));
    };
    for (size_t i = 0; i < objects.size(); ++i)
        make(i);
    // Freeing every other object leaves holes between live ones, so the objects made later can
    // land in used memory beside neighbours that must not change.
    for (size_t i = 0; i < objects.size(); i += 2)
        objects[i].reset();
    // The reserved count exceeds the number of objects ever alive here, so reserving has to cope
    // with blocks that are partly in use.
    KR::StaticMeshRenderObj::Reserve(perRun + 400);
    for (size_t i = 0; i < objects.size(); i += 2)
        make(i);
    // Odd entries have lived through the freeing, the reserve and the refill, while even ones were
    // made twice. Reading through the constant's pointer as well shows that it leads to this
    // object's offset and not to that of an earlier occupant.
    for (size_t i = 0; i < objects.size(); ++i) {
        EXPECT_FLOAT_EQ(objects[i]->GetTextureOffset(), float(i) / 100000.0f) << i;
        EXPECT_FLOAT_EQ(*static_cast<const float*>(objects[i]->m_Constants[0].data), float(i) / 100000.0f) << i;
    }
}

// A fresh object taking over what another fresh object held once bound gets the same mesh,
// material, shader choice and constant handles, with the constants that lay in the other object or
// its owner pointing into itself and its own owner, and its owner as the draws' callback; then the
// shaders and handles its first layer mask chose.
TEST_F(MeshTest, AFreshObjectTakesOverAnotherOnesBindingWithItsOwnValues)
{
    Write("m/tri.smsh", StaticFile(1, kTriangle1, {0, 1, 2}));
    KSL::RCPtr<KR::IMesh> mesh = KR::GetStaticMesh("m/tri.smsh", 1);
    ASSERT_TRUE(mesh);
    KR::Material material;
    material.ownsTextures = false;
    material.options = KR::MaterialOption::kAlphaTested;
    material.textureScrollPeriod = 1000;
    // Both owners have the same type, so a constant's position inside the first is also its
    // position inside the second. That is what allows a saved pointer to be moved from one to the
    // other.
    struct Owner final : KR::IRenderObjCallback {
        void OnRender(KR::Shader*, const KR::Material*) override {}
        float color[4] = {};
        float misc[4] = {};
    } first, second;
    static const float shared[4] = {};
    // Shaders and handles stand for what a device would choose: they are only carried over.
    int shaders[16] = {};
    const auto shader = [&](int i) { return reinterpret_cast<KR::Shader*>(&shaders[i]); };

    for (const bool callback : {true, false}) {
        SCOPED_TRACE(callback ? "with a callback" : "without");
        KR::StaticMeshRenderObj bound;
        bound.SetMesh(mesh.Get());
        bound.SetMaterial({&material, 1});
        // SetMaterial has already added TexOffset as constant 0 because the material scrolls, so
        // these become constants 1 to 3. Together they cover the three places data can lie: in the
        // object, in its owner, and elsewhere.
        bound.AddShaderConstantToOps(KSL::StrID("Color"), first.color);
        bound.AddShaderConstantToOps(KSL::StrID("MiscInstancedParams"), first.misc);
        bound.AddShaderConstantToOps(KSL::StrID("Shared"), shared);
        for (int pass = 0; pass < KR::kRenderQueuePasses; ++pass) {
            bound.m_pShaders[pass] = shader(pass);
            // Odd passes get no instanced shader or handles, so that null entries are seen to be
            // carried over as well.
            bound.m_pInstancedShaders[pass] = pass % 2 ? nullptr : shader(4 + pass);
            for (uint32_t i = 0; i < bound.m_nConstantCount; ++i) {
                bound.m_Constants[i].handles[pass] = &shaders[8 + i];
                bound.m_Constants[i].instancedHandles[pass] = pass % 2 ? nullptr : &shaders[12 + i % 4];
            }
        }
        if (callback)
            bound.SetOpsCallback(&first);
        KR::StaticMeshRenderObj::BoundState state;
        // The owner's address and size mark out the range in which constant data counts as
        // belonging to the owner.
        bound.SaveBoundState(state, &first, sizeof(first));

        KR::StaticMeshRenderObj taken;
        // The second owner is passed twice, as the new base for owner data and as the callback.
        // Without a callback in the saved state, the one passed here must be left unused.
        taken.LoadBoundState(state, &second, &second);
        EXPECT_EQ(taken.GetMesh(), mesh.Get());
        EXPECT_EQ(taken.GetMaterial(), &material);
        EXPECT_TRUE(taken.IsAlphaTested());
        EXPECT_EQ(taken.GetSortGroup(), bound.GetSortGroup());
        EXPECT_EQ(taken.m_nSortKey, bound.m_nSortKey);
        // Each of the two bases has its own m_nLayerMask, so both need checking.
        EXPECT_EQ(taken.MeshRenderOp::m_nLayerMask, bound.MeshRenderOp::m_nLayerMask);
        EXPECT_EQ(taken.IRenderObj::m_nLayerMask.load(), bound.IRenderObj::m_nLayerMask.load());
        EXPECT_EQ(taken.m_pCallback, callback ? &second : nullptr);
        for (int pass = 0; pass < KR::kRenderQueuePasses; ++pass) {
            EXPECT_EQ(taken.m_pShaders[pass], bound.m_pShaders[pass]) << pass;
            EXPECT_EQ(taken.m_pInstancedShaders[pass], bound.m_pInstancedShaders[pass]) << pass;
        }
        ASSERT_EQ(taken.m_nConstantCount, 4u);
        for (uint32_t i = 0; i < taken.m_nConstantCount; ++i) {
            EXPECT_EQ(taken.m_Constants[i].name, bound.m_Constants[i].name) << i;
            EXPECT_EQ(taken.m_Constants[i].kind, bound.m_Constants[i].kind) << i;
            EXPECT_EQ(taken.m_Constants[i].count, bound.m_Constants[i].count) << i;
            for (int pass = 0; pass < KR::kRenderQueuePasses; ++pass) {
                EXPECT_EQ(taken.m_Constants[i].handles[pass], bound.m_Constants[i].handles[pass]);
                EXPECT_EQ(taken.m_Constants[i].instancedHandles[pass], bound.m_Constants[i].instancedHandles[pass]);
            }
        }
        // The time is set on the new object only: 250 of 1000 must appear as 0.25 through its
        // constant. A pointer still leading into the first object would miss it.
        taken.SetTime(250);
        const auto* own = static_cast<const unsigned char*>(taken.m_Constants[0].data);
        EXPECT_TRUE(own > reinterpret_cast<const unsigned char*>(&taken) &&
                    own < reinterpret_cast<const unsigned char*>(&taken + 1))
            << "its own texture offset";
        EXPECT_FLOAT_EQ(*static_cast<const float*>(taken.m_Constants[0].data), 0.25f);
        EXPECT_EQ(taken.m_Constants[1].data, second.color);
        EXPECT_EQ(taken.m_Constants[2].data, second.misc);
        EXPECT_EQ(taken.m_Constants[3].data, shared) << "data elsewhere stays where it is";

        // The first layer mask's choice, made by the first object, is taken over by the other.
        bound.m_pShaders[1] = shader(9);
        bound.m_Constants[2].handles[1] = &shaders[15];
        bound.MeshRenderOp::m_nLayerMask = bound.IRenderObj::m_nLayerMask = 0x11;
        KR::StaticMeshRenderObj::MaskChoice choice;
        bound.SaveMaskChoice(choice);
        ASSERT_TRUE(taken.LoadMaskChoice(choice));
        EXPECT_EQ(taken.m_pShaders[1], shader(9));
        EXPECT_EQ(taken.m_pShaders[0], shader(0));
        EXPECT_EQ(taken.m_Constants[2].handles[1], &shaders[15]);
        // A mask choice brings handles but leaves data pointers alone, so this one still leads
        // into the second owner.
        EXPECT_EQ(taken.m_Constants[2].data, second.misc);
        EXPECT_EQ(taken.MeshRenderOp::m_nLayerMask, 0x11u);
        EXPECT_EQ(taken.IRenderObj::m_nLayerMask.load(), 0x11u);
        // A fifth constant means that the saved handles, made for four, no longer match the
        // object's list, and the choice is refused.
        taken.AddShaderConstantToOps(KSL::StrID("Extra"), shared);
        EXPECT_FALSE(taken.LoadMaskChoice(choice)) << "bound with other constants";
    }
}

TEST_F(MeshTest, StaticMeshCopiesAreTaggedAndIndexedPerCopyAndCachedWithTheirFirstCount)
{
    Write("m/tri.smsh", StaticFile(1, kTriangle1, {0, 1, 2}));
    KSL::RCPtr<KR::IMesh> mesh = KR::GetStaticMesh("m/tri.smsh", 3);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->GetInstanceCount(), 3);
    EXPECT_EQ(mesh->GetVertexCount(), 3) << "of one copy";
    KR::StaticMesh* s = AsStatic(mesh);
    // Each copy's indices are shifted by the vertex count: copy 2 turns 0, 1, 2 into 6, 7, 8.
    EXPECT_EQ(Indices(s->GetIndexBuffer()), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    const std::vector<uint8_t> v = VertexBytes(s->GetVertexBuffer());
    ASSERT_EQ(v.size(), 9u * 24);
    // Vertex 1 of copy 2 is vertex 7 of the buffer; its tag lies 6 bytes in, after the three
    // position components.
    EXPECT_EQ(S16(&v[(2 * 3 + 1) * 24 + 6]), 2) << "copy 2 tags its vertices";

    KR::StaticMeshRenderObj object;
    object.SetMesh(mesh.Get());
    EXPECT_EQ(object.GetPassMask(), 3);
    KR::RenderOpGeometry geometry;
    object.GetGeometry(geometry);
    EXPECT_EQ(geometry.indexCount, 3u) << "the operation describes one copy";

    Write("m/one.smsh", StaticFile(1, kTriangle1, {0, 1, 2}));
    ASSERT_TRUE(KR::GetStaticMesh("m/one.smsh", 1));
    // The name is already cached, so asking for 4 copies builds nothing: neither the mesh's count
    // nor the load count becomes 4.
    EXPECT_EQ(KR::GetStaticMesh("m/one.smsh", 4)->GetInstanceCount(), 1) << "the cached mesh keeps its count";
    EXPECT_EQ(KR::StaticMesh::GetLoadInstanceCount(), 1);
}

TEST_F(MeshTest, StaticMeshSmallSphereIsRebuiltAboutTheOrigin)
{
    struct Case {
        float radius;
        float centre, expectedRadius;
    } cases[] = {{0.3f, 0.0f, std::sqrt(110.0f * 110.0f)}, {0.4f, 0.5f, 0.4f}};
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own name, or the second would receive the first one's cached mesh.
        const std::string name = "m/s" + std::to_string(n++) + ".smsh";
        Write(name, StaticFile(1, kTriangle1, {0, 1, 2}, c.radius));
        KSL::RCPtr<KR::IMesh> mesh = KR::GetStaticMesh(name.c_str(), 1);
        ASSERT_TRUE(mesh);
        const float* sphere = AsStatic(mesh)->GetSphere();
        EXPECT_FLOAT_EQ(sphere[0], c.centre) << c.radius;
        EXPECT_FLOAT_EQ(sphere[3], c.expectedRadius) << c.radius;
    }
}

TEST_F(MeshTest, StaticMeshContainerPicksTheFormatFromItsBlocks)
{
    // Positions, normals, both texture sets and 32-bit indices: format 3.
    FileBytes f;
    // The two counts are 2 vertices and 3 indices. The flags announce which blocks follow, and the
    // format is derived from them instead of being stated.
    f.U32(0x80122500).U32(1).U32(2).U32(3).U32(0x1 | 0x2 | 0x8 | 0x10 | 0x800);
    f.F32s({0, 0, 0, 1, -1, -1, -1, 1, 1, 1});
    f.F32s({1, 0, 0, 0, 1, 0});       // positions
    f.F32s({0, 0, 1, 0, 0, 1});       // normals
    f.F32s({0.1f, 0.2f, 0.3f, 0.4f}); // texture set 0
    f.F32s({0.5f, 0.6f, 0.7f, 0.8f}); // texture set 1
    f.U32(0).U32(1).U32(0x10001);     // the last index keeps its low 16 bits
    Write("m/c.smsh", f);
    KSL::RCPtr<KR::IMesh> mesh = KR::GetStaticMesh("m/c.smsh", 1);
    ASSERT_TRUE(mesh);
    KR::StaticMesh* s = AsStatic(mesh);
    EXPECT_EQ(s->GetFormat(), 3);
    // The file stores each attribute as a separate block, while the buffer interleaves them at 24
    // bytes a vertex. Vertex 1, at (0, 1, 0), therefore has its y of 300 at byte 26.
    const std::vector<uint8_t> v = VertexBytes(s->GetVertexBuffer());
    EXPECT_EQ(S16(&v[24 + 0]), 0);
    EXPECT_EQ(S16(&v[24 + 2]), 300);
    EXPECT_EQ(S16(&v[12]), 500);
    EXPECT_EQ(S16(&v[16]), 2500) << "second texture set";
    EXPECT_EQ(S16(&v[18]), 3000);
    EXPECT_EQ(Indices(s->GetIndexBuffer()), (std::vector<uint16_t>{0, 1, 1}));
}

TEST_F(MeshTest, MeshPropertiesHoldGeometryWithoutBuffers)
{
    Write("m/grass.smsh", StaticFile(1, kTriangle1, {0, 2, 1}));
    KR::MeshProperties properties;
    const int chunksBefore = vertexList->GetChunksInUse();
    KR::ReadMeshProperties("m/grass.smsh", properties);
    EXPECT_EQ(vertexList->GetChunksInUse(), chunksBefore);
    EXPECT_EQ(KR::StaticMeshFactory::GetCache()->GetCount(), 0u) << "nothing is kept";
    EXPECT_EQ(properties.vertexCount, 3);
    EXPECT_EQ(properties.indexCount, 3);
    EXPECT_EQ(properties.tangentFlag, 0);
    // Three vertices of 15 floats each. The values stay unpacked, so the x of 110 that overflows
    // 16 bits in a vertex buffer is exact here.
    ASSERT_EQ(properties.vertices.size(), 45u);
    EXPECT_EQ(properties.vertices[15 + 0], 110.0f);
    EXPECT_EQ(properties.vertices[15 + 3], 1.0f) << "normal x";
    EXPECT_EQ(properties.vertices[13], 0.25f);
    EXPECT_EQ(properties.indices, (std::vector<uint16_t>{0, 2, 1}));
    // The radius reaches from the origin around the whole sphere: a centre of (0.5, 0.5, 0.5) is
    // about 0.866 away, and the sphere's radius of 2 is added.
    EXPECT_FLOAT_EQ(properties.radius, std::sqrt(0.75f) + 2.0f);
}

TEST(MeshVertexPack, ScaledValuesRoundHalvesToEvenAndKeepTheirLow16Bits)
{
    struct Case {
        float value, scale;
        // The pair 2.5 and 3.5 tells rounding to even from rounding up, which would give 3 for the
        // first. 110 * 300 = 33000 exceeds 32767 and wraps to 33000 - 65536 = -32536.
        int16_t packed;
    } cases[] = {{2.5f, 1, 2},  {3.5f, 1, 4},          {-2.5f, 1, -2},
                 {0.49f, 1, 0}, {110.0f, 300, -32536}, {-1.0f, 5000, -5000}};
    for (const Case& c : cases)
        EXPECT_EQ(KR::PackShort(c.value, c.scale), c.packed) << c.value << " x " << c.scale;
}
