/*
 * Checks how static meshes are shared and dropped by their cache. Each test writes a small quad
 * file, requests it by name through GetStaticMesh, and then compares object identity, reference
 * counts and the number of cached entries. One test shuts the factory down and has to start it
 * again before it ends.
 */
#include "MeshFixture.h"

#include "KR/dev/meshes/krMeshAccess.h"
#include "KR/dev/meshes/krMeshCache.h"
#include "KR/dev/meshes/krStaticMesh.h"

#include "../../support/LogCapture.h"

using meshtest::FileBytes;

namespace {

FileBytes Quad()
{
    FileBytes f;
    // The header is six 32-bit words and ten floats, 64 bytes in all: version 3, 4 vertices, 6
    // indices, vertex format 1.
    f.U32(KR::StaticMeshDefs::kMagic).U32(3).U32(4).U32(6).U32(1).U32(0).F32s({0, 0, 0, 2, -1, -1, 0, 1, 1, 0});
    // The low bit of v gives x and the next bit gives y, so the corners run (0,0), (1,0), (0,1),
    // (1,1). The two triangles share the edge between 1 and 2.
    for (int v = 0; v < 4; ++v)
        f.F32s({float(v & 1), float(v >> 1), 0, 0, 0, 1, float(v & 1), float(v >> 1)});
    f.U16s({0, 1, 2, 2, 1, 3});
    return f;
}

} // namespace

TEST_F(MeshTest, CacheSharesOneObjectPerExactNameAndOpensTheFileOnce)
{
    Write("a.smsh", Quad());
    Write("A.smsh", Quad());
    KSL::RCPtr<KR::IMesh> first = KR::GetStaticMesh("a.smsh", 1);
    ASSERT_TRUE(first);
    // With the file gone, a second request can succeed only from the cache.
    Remove("a.smsh");
    KSL::RCPtr<KR::IMesh> second = KR::GetStaticMesh("a.smsh", 1);
    EXPECT_EQ(first.Get(), second.Get()) << "served from the cache without the file";
    EXPECT_EQ(first->GetRefCount(), 3) << "the cache and two users";

    KSL::RCPtr<KR::IMesh> other = KR::GetStaticMesh("A.smsh", 1);
    ASSERT_TRUE(other);
    EXPECT_NE(other.Get(), first.Get()) << "names differing in case are different keys";
}

// A mesh given back for its changed file is read again at the next request, although a frame or
// an object still holds the old one.
TEST_F(MeshTest, AForgottenMeshIsReadAgainWhileItsHoldersKeepTheOldOne)
{
    Write("a.smsh", Quad());
    KR::StaticMeshCache& cache = *KR::StaticMeshFactory::GetCache();
    KSL::RCPtr<KR::IMesh> first = KR::GetStaticMesh("a.smsh", 1);
    KSL::RCPtr<KR::IMesh> second = first;
    // Three references exist here: the cache, first and second. Forgetting drops the first two and
    // leaves one.
    KR::ForgetMesh(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(cache.GetCount(), 0u) << "forgotten while another user still holds it";
    EXPECT_EQ(second->GetRefCount(), 1) << "the holder's is the last reference";
    KSL::RCPtr<KR::IMesh> again = KR::GetStaticMesh("a.smsh", 1);
    ASSERT_TRUE(again);
    EXPECT_NE(again.Get(), second.Get()) << "the file is read afresh";
    // The cache now holds a newer object under the same name, so this must go by the object and
    // not by the name, or the new entry would be lost.
    KR::ForgetMesh(second);
    EXPECT_TRUE(second) << "the old mesh is no longer the cache's: its holder keeps it";
    EXPECT_EQ(cache.GetCount(), 1u);

    // A mesh the cache does not hold keeps its reference.
    KSL::RCPtr<KR::IMesh> stranger(new KR::StaticMesh());
    KR::ForgetMesh(stranger);
    EXPECT_TRUE(stranger);
}

TEST_F(MeshTest, MissingOrRefusedFilesCacheNothingAndAreTriedAgain)
{
    EXPECT_FALSE(KR::GetStaticMesh("none.smsh", 1));
    FileBytes broken = Quad();
    // Keeps the 64-byte header and 6 bytes of the first vertex, so the header reads well and the
    // vertex data runs out.
    broken.bytes.resize(70);
    Write("a.smsh", broken);
    EXPECT_FALSE(KR::GetStaticMesh("a.smsh", 1));
    EXPECT_EQ(KR::StaticMeshFactory::GetCache()->GetCount(), 0u);
    Write("a.smsh", Quad());
    EXPECT_TRUE(KR::GetStaticMesh("a.smsh", 1));
}

TEST_F(MeshTest, DestroyedCacheReportsMeshesStillInUseWhichOutliveIt)
{
    testsupport::LogCapture log("mesh-cache");
    const bool wasEnabled = KSL::g_catDebug.enabled;
    // The message belongs to this category, so it is switched on for the capture and restored at
    // the end.
    KSL::g_catDebug.enabled = true;
    Write("a.smsh", Quad());
    KSL::RCPtr<KR::IMesh> held = KR::GetStaticMesh("a.smsh", 1);
    ASSERT_TRUE(held);
    KR::StaticMeshFactory::Done();
    EXPECT_EQ(held->GetRefCount(), 1);
    EXPECT_EQ(held->GetVertexCount(), 4);
    EXPECT_NE(log.Text().find("ResCache: object with ref count > 1"), std::string::npos);
    KSL::g_catDebug.enabled = wasEnabled;
    // The factory must be running again for whatever uses it after this test.
    KR::StaticMeshFactory::Init(KR::s_pDevice, vertexList.get(), indexList.get());
}
