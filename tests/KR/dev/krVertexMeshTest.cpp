/*
 * Follows a vertex animation from its file to the part of the buffer that is drawn. Loading packs
 * each frame with the next into one segment, together with the texture coordinates of the mesh it
 * is loaded for, so the mesh has to come first. The render object then turns its time into a
 * segment and a blend between that segment's two frames. Animations are cached by name, so the
 * object also has to cope with one that was packed for another mesh.
 */
#include "MeshFiles.h"

#include "KR/dev/meshes/krMeshAccess.h"
#include "KR/dev/meshes/krMeshCache.h"
#include "KR/dev/meshes/krSkinMeshAnim.h"
#include "KR/dev/meshes/krVertexMeshAnim.h"
#include "KR/dev/meshes/krVertexMeshRenderObj.h"

using meshtest::FileBytes;
using namespace meshtest;
using meshtest::S16;
using meshtest::U32At;

#include <cstdlib>
#include <fstream>
#include <iterator>

TEST_F(MeshTest, VertexAnimationPacksFramePairsWithItsMeshTextureCoordinates)
{
    Write("v.vmsh", VertexMeshFile());
    // Four frames over 900 ms, looped: the last segment blends from frame 2 back to frame 0.
    Write("loop.vanm", VertexAnimFile(4, true, 900));
    KSL::RCPtr<KR::IMesh> mesh = KR::GetVertexMesh("v.vmsh");
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->GetType(), 2);
    EXPECT_FALSE(mesh->IsStatic());
    KSL::RCPtr<KR::IRenderAnim> anim = KR::GetVertexMeshAnim(mesh.Get(), "loop.vanm");
    ASSERT_TRUE(anim);
    auto* vertexAnim = dynamic_cast<KR::VertexMeshAnim*>(anim.Get());
    const std::vector<uint8_t> v = VertexBytes(vertexAnim->GetVertexBuffer());
    ASSERT_EQ(v.size(), 3u * 2 * 32) << "a looped animation of 4 frames has 3 segments";
    // Three segments of two vertices at 32 bytes make 192 bytes, and this vertex starts at byte
    // 160. It holds the position of the segment's first frame at 0, that of its second frame at 8,
    // a packed normal at 16 and the texture coordinates at 24.
    const uint8_t* last = &v[(2 * 2 + 1) * 32]; // segment 2, vertex 1
    EXPECT_EQ(S16(last + 0), 3 * 300) << "frame 2";
    EXPECT_EQ(S16(last + 6), 1);
    EXPECT_EQ(S16(last + 8), 1 * 300) << "back to frame 0";
    // A normal component from -1 to 1 is packed into a byte, with 0x80 for zero and 0xff for one,
    // so this normal is (0, 0, 1).
    EXPECT_EQ(U32At(last + 16), 0x00ff8080u);
    EXPECT_EQ(S16(last + 24), 1500) << "the mesh's u";
    EXPECT_EQ(S16(last + 26), 2000);
    EXPECT_EQ(S16(last + 28), 1);

    // Without a mesh there are no texture coordinates to pack, so no animation is made.
    EXPECT_FALSE(KR::GetVertexMeshAnim(nullptr, "loop.vanm"));
}

// The file's first byte chose the fuzzer's reader (2: a vertex animation of the test mesh); the
// animation behind it stores NaN normals, which pack like a zero normal.
TEST_F(MeshTest, VertexAnimationNormalsThatAreNaNPackAsZero)
{
    std::ifstream file(std::string(std::getenv("ENGINE_FIXTURES")) + "/mesh/mesh_vanim_nan.bin", std::ios::binary);
    FileBytes nan;
    nan.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // A file that could not be opened reads as empty and stops here, before its first byte is
    // erased.
    ASSERT_GT(nan.bytes.size(), 1u);
    nan.bytes.erase(nan.bytes.begin());
    Write("v.vmsh", VertexMeshFile());
    Write("nan.vanm", nan);
    KSL::RCPtr<KR::IMesh> mesh = KR::GetVertexMesh("v.vmsh");
    ASSERT_TRUE(mesh);
    KSL::RCPtr<KR::IRenderAnim> anim = KR::GetVertexMeshAnim(mesh.Get(), "nan.vanm");
    ASSERT_TRUE(anim);
    const std::vector<uint8_t> v = VertexBytes(dynamic_cast<KR::VertexMeshAnim*>(anim.Get())->GetVertexBuffer());
    ASSERT_GE(v.size(), 32u);
    // Converting NaN to an integer is undefined in C++, so packing has to catch it first; each
    // component must come out as the 0x80 of zero.
    EXPECT_EQ(U32At(&v[16]), 0x00808080u) << "the first vertex's normal is (NaN, NaN, 0)";
}

TEST_F(MeshTest, VertexMeshObjectChoosesSegmentAndBlendFromItsTime)
{
    Write("v.vmsh", VertexMeshFile());
    Write("five.vanm", VertexAnimFile(5, false, 1000));
    KSL::RCPtr<KR::IMesh> mesh = KR::GetVertexMesh("v.vmsh");
    KSL::RCPtr<KR::IRenderAnim> anim = KR::GetVertexMeshAnim(mesh.Get(), "five.vanm");
    ASSERT_TRUE(anim);
    KR::VertexMeshRenderObj object;
    EXPECT_FALSE(object.ChooseSegment()) << "nothing to draw yet";
    object.SetMesh(mesh.Get());
    // The last two arguments are the current time and the start time, so the animation stands at
    // 999 ms. Five frames make four segments of 250 ms, and 999 / 250 = 3.996 gives segment 3 with
    // a blend of 0.996.
    object.SetAnim(anim.Get(), 5000, 5000 - 999);
    ASSERT_TRUE(object.ChooseSegment());
    EXPECT_EQ(object.GetFirstVertex(), 3u * 2) << "segment 3";
    EXPECT_NEAR(object.GetBlendFactor(), 0.996f, 1e-6);
    float tween[4];
    object.GetTweenFactor(tween);
    // The first tween value is the weight left for the segment's first frame, 1 - 0.996.
    EXPECT_NEAR(tween[0], 0.004f, 1e-6);

    // The speed is a percentage and applies from here on: 402 ms at 50 add 201 to the 999 already
    // passed. GetAnimTime reports the unwrapped 1200, and only the choice of segment wraps it to
    // 200.
    object.SetAnimSpeed(50);
    object.SetTime(5000 + 402);
    EXPECT_EQ(object.GetAnimTime(), 999 + 201);
    ASSERT_TRUE(object.ChooseSegment());
    EXPECT_EQ(object.GetFirstVertex(), 0u) << "wrapped to 200 ms";
    EXPECT_NEAR(object.GetBlendFactor(), 200.0f / 250.0f, 1e-6);

    const float bone[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    FileBytes skin;
    skin.U32(KR::SkinMeshAnim::kMagic).U32(3).U32(0).U32(1).U32(1).U32(100).F32s({0, 0, 0, 1}).Bone("b", -1, bone);
    skin.Zeros(48);
    Write("s.skanm", skin);
    KSL::RCPtr<KR::IRenderAnim> skinAnim = KR::GetSkinMeshAnim("s.skanm");
    ASSERT_TRUE(skinAnim);
    object.SetAnim(skinAnim.Get(), 0, 0);
    EXPECT_EQ(object.GetBoundSphere()[3], 5.0f) << "a skin animation leaves the vertex animation in place";
}

TEST_F(MeshTest, VertexAnimationCachedForAnotherMeshIsNotDrawnPastItsSegments)
{
    FileBytes wide;
    // A mesh of three vertices, one more than the mesh the animation gets packed for.
    wide.U32(KR::VertexMeshDefs::kMagic).U32(1).U32(3).U32(3).F32s({0, 0, 0, 0, 0, 0}).U16s({0, 1, 2});
    Write("two.vmsh", VertexMeshFile());
    Write("three.vmsh", wide);
    Write("a.vanm", VertexAnimFile(3, false, 300));
    KSL::RCPtr<KR::IMesh> two = KR::GetVertexMesh("two.vmsh");
    KSL::RCPtr<KR::IMesh> three = KR::GetVertexMesh("three.vmsh");
    KSL::RCPtr<KR::IRenderAnim> anim = KR::GetVertexMeshAnim(two.Get(), "a.vanm");
    ASSERT_TRUE(anim);
    // The mesh is not part of the cache key, so the second mesh receives the buffer packed for two
    // vertices per segment.
    EXPECT_EQ(KR::GetVertexMeshAnim(three.Get(), "a.vanm").Get(), anim.Get()) << "cached by name";
    KR::VertexMeshRenderObj object;
    object.SetMesh(three.Get());
    object.SetAnim(anim.Get(), 0, 0);
    // Two segments of two vertices hold four vertices, but segments of three would need six. The
    // object refuses even at time 0, where the first three would still fit in the buffer.
    EXPECT_FALSE(object.ChooseSegment());
}
