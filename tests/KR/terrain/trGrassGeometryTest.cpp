// Grass records become vertices: which records a density keeps, and the bytes one instance writes.
#include "KR/terrain/trGrassGeometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Tries records from 1 upward and returns the first with this hash. Nothing ends the search if no
// record has it, so ask only for values the hash can produce.
uint32_t FindRecordWithHash(uint32_t hash)
{
    for (uint32_t record = 1;; ++record)
        if (KR::GrassRecordHash(record) == hash)
            return record;
}

TEST(GrassGeometry, DensityKeepsRecordsBelowItsThreshold)
{
    // Hashes 4094 and 4095 lie on either side of the limit at density 100, so even full density
    // drops the latter. At density 1 the limit is already above 3, while 0 drops that one too.
    const uint32_t top = FindRecordWithHash(4095), below = FindRecordWithHash(4094), low = FindRecordWithHash(3);
    struct Case {
        uint32_t record;
        int32_t density;
        bool kept;
    } cases[] = {
        {below, 100, true}, {top, 100, false}, {low, 0, false}, {low, 1, true}, {below, 99, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KR::KeepGrassRecord(c.record, c.density), c.kept) << c.record << " at " << c.density;
}

// One triangle: its foot at the origin facing up, a vertex along x, and its tip one metre up.
KR::MeshProperties Triangle()
{
    KR::MeshProperties mesh;
    // Each row is one vertex of 15 floats: the position, then the normal, with the texture
    // coordinates in the last two.
    mesh.vertices = {
        0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,    0,    //
        1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f, 0,    //
        0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0.5f, //
    };
    mesh.indices = {0, 1, 2};
    mesh.centre[2] = 0.5f;
    mesh.radius = 1;
    return mesh;
}

TEST(GrassGeometry, AnInstanceIsWrittenAsQuantisedTintedVerticesWithWind)
{
    std::vector<KR::GrassVertex> vertices(16);
    std::vector<uint16_t> indices(16);
    KR::GrassSlotBuild slot;
    slot.vertices = vertices.data();
    slot.vertexCapacity = 16;
    slot.indices = indices.data();
    slot.indexCapacity = 16;
    slot.usedVertices = 2; // an earlier instance's vertices

    KR::GrassInstance instance;
    instance.position[0] = instance.position[1] = 1600;
    const float box[3] = {1600, 1600, 0};
    const KR::GrassQuantisation q = KR::GrassQuantisation::FromBox(box, box);
    EXPECT_FLOAT_EQ(q.centre[0], 21.0f) << "a single point spans the smallest extent, 1000 units";
    EXPECT_FLOAT_EQ(q.scale, 11.99f);

    ASSERT_TRUE(KR::AppendGrassInstance(slot, instance, Triangle(), q, 1, 0xff5d5d5du, 0xff6b6b6bu));
    EXPECT_EQ(slot.usedVertices, 5u);
    EXPECT_EQ(slot.usedIndices, 3u);
    // Mesh indices 0 to 2 are shifted by the two vertices already in the slot.
    EXPECT_EQ(indices[0], 2u);
    EXPECT_EQ(indices[2], 4u);

    const KR::GrassVertex& foot = vertices[2];
    // On each axis the foot lies 5 m below the box's centre, and this box gives 3597 steps to a
    // metre: -5 x 3597 = -17985. The vertex one metre along x is at -4 x 3597 = -14388.
    EXPECT_EQ(foot.position[0], -17985);
    EXPECT_EQ(foot.position[1], -17985);
    EXPECT_EQ(foot.position[2], -17985);
    EXPECT_EQ(foot.position[3], 1);
    EXPECT_EQ(vertices[3].position[0], -14388);
    // A normal component of 0 becomes 0x80 and 1 becomes 0xff, with x in the third byte and z in
    // the lowest.
    EXPECT_EQ(foot.colour0, 0x008080ffu) << "straight up";
    EXPECT_EQ(vertices[3].colour0, 0x00ff8080u) << "along x";
    EXPECT_EQ(foot.colour1, 0x69000000u) << "the tint's blue on top";
    EXPECT_EQ(foot.texture0, 0x69808068u) << "tint red and green; no wind at the foot";
    EXPECT_EQ(vertices[4].texture0, 0x695b0668u) << "the tip sways by the wind table's entry 280";
    // Texture coordinates are stored times 5000: 1.0 as 5000, 0.5 as 2500.
    EXPECT_EQ(vertices[3].uv[0], 5000);
    EXPECT_EQ(vertices[4].uv[1], 2500);
    EXPECT_TRUE(slot.boxValid);
    EXPECT_NEAR(slot.radius, 11.99f * 1.7320508f, 1e-3f) << "the sphere of the mesh's centre grows the box";
}

TEST(GrassGeometry, AnInstanceThatWouldFillTheSlotIsRefused)
{
    std::vector<KR::GrassVertex> vertices(8);
    std::vector<uint16_t> indices(8);
    const KR::MeshProperties mesh = Triangle();
    const float box[3] = {0, 0, 0};
    const KR::GrassQuantisation q = KR::GrassQuantisation::FromBox(box, box);
    struct Case {
        uint32_t vertexCapacity, indexCapacity;
        bool fits;
    } cases[] = {{4, 8, true}, {3, 8, false}, {8, 4, true}, {8, 3, false}};
    for (const Case& c : cases) {
        KR::GrassSlotBuild slot;
        slot.vertices = vertices.data();
        slot.vertexCapacity = c.vertexCapacity;
        slot.indices = indices.data();
        slot.indexCapacity = c.indexCapacity;
        // Used plus new must stay below the capacity: three vertices or indices fit in 4 but not
        // in 3. A refusal leaves the vertex count as it was.
        EXPECT_EQ(KR::AppendGrassInstance(slot, KR::GrassInstance(), mesh, q, 1, 0, 0), c.fits)
            << c.vertexCapacity << " vertices, " << c.indexCapacity << " indices";
        EXPECT_EQ(slot.usedVertices, c.fits ? 3u : 0u);
    }
}

} // namespace
