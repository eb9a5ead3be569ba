/*
 * Checks the transform type and the matrix, ray and plane helpers against values worked out by
 * hand. Points are row vectors multiplied from the left: the rows of a matrix are its axes and
 * elements 12 to 14 hold the move. A Transform keeps rotation rows, position and scale apart and
 * combines them only when a matrix is asked for or a point is transformed. Results are mostly
 * compared within 1e-5 because rotations and square roots round.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "KR/dev/materials/krTransform.h"
#include "KSL/core/crRefCounted.h"
#include "KSL/data/crPersist.h"
#include "platform/image/imgMatrix.h"

using namespace KR;

namespace {

// Records the floats it is given and fails from a chosen float on.
class FloatRecorder : public KSL::IPersistStream, public KSL::CRefCounted {
public:
    // failAt is the index of the first float to refuse. The default -1 equals no count, so nothing
    // fails.
    explicit FloatRecorder(int failAt = -1) : m_failAt(failAt) {}
    std::vector<float> floats;

    const char* PersistFloat(float* value) override
    {
        // A refused float is not stored, so the count stays where it is and later calls fail as
        // well. With failAt 4, floats 0 to 3 are kept and the size remains 4.
        if (int(floats.size()) == m_failAt)
            return "disk full";
        floats.push_back(*value);
        return nullptr;
    }
    // The other types are accepted without being recorded, so a value passed through one of these
    // would be missing from floats.
    const char* PersistRC(KSL::RCPtr<KSL::IPersistentRC>*) override { return nullptr; }
    const char* PersistPtr(KSL::IPersistent**) override { return nullptr; }
    const char* PersistInt(int32_t*) override { return nullptr; }
    const char* PersistShort(int16_t*) override { return nullptr; }
    const char* PersistChar(int8_t*) override { return nullptr; }
    const char* PersistUInt(uint32_t*) override { return nullptr; }
    const char* PersistUShort(uint16_t*) override { return nullptr; }
    const char* PersistUChar(uint8_t*) override { return nullptr; }
    const char* PersistBool(bool*) override { return nullptr; }
    const char* PersistBytes(void*, uint32_t) override { return nullptr; }
    const char* Reserved11(uint32_t) override { return nullptr; }
    // Reports a writing stream, so the values behind the pointers are to be read and not filled
    // in.
    int IsWriting() override { return 1; }
    const char* Close() override { return nullptr; }

private:
    int m_failAt;
};

// Compares elements row by row, and only as many as the list holds; a full check needs all
// sixteen.
void ExpectMatrix(const Matrix4& m, std::initializer_list<float> expected)
{
    int i = 0;
    for (float value : expected) {
        EXPECT_NEAR(m.m[i], value, 1e-5f) << "element " << i;
        ++i;
    }
}

void ExpectVec(const Vec3F& v, float x, float y, float z)
{
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

} // namespace

TEST(Transform, NewTransformIsNotPlacedUntilPositioned)
{
    Transform t;
    EXPECT_FALSE(t.IsPlaced());
    // The origin is a position like any other: being placed is tracked apart from the coordinates.
    t.SetPosition({0, 0, 0});
    EXPECT_TRUE(t.IsPlaced());
    t.ClearPosition();
    EXPECT_FALSE(t.IsPlaced());
}

TEST(Transform, MatricesScaleTheRowsAndTheInverseUndoesTheScaleAfterTheMove)
{
    Transform t;
    t.SetScale(2);
    t.SetPosition({4, 0, 0});
    // The scale goes into the rows but not into the move, which stays at 4.
    ExpectMatrix(t.ToMatrix(), {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 4, 0, 0, 1});
    ExpectMatrix(t.ToRotationMatrix(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    // The move is scaled too: x = 4 maps to 4 * 0.5 - 2 = 0. With the scale ignored, the rows keep
    // length 1 and the move is simply -4.
    ExpectMatrix(t.ToInverseMatrix(false), {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, -2, 0, 0, 1});
    ExpectMatrix(t.ToInverseMatrix(true), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -4, 0, 0, 1});
}

TEST(Transform, ATransformTimesItsInverseIsTheIdentity)
{
    struct Case {
        const char* name;
        Vec3F target, eye;
        float scale;
    };
    const Case cases[] = {
        {"translated", {5, 8, -1}, {5, 7, -1}, 1.0f},
        {"scaled", {0, 1, 0}, {0, 0, 0}, 2.5f},
        {"rotated, scaled and translated", {3, 7, 1}, {1, 2, 3}, 0.4f},
        {"rotated, scaled up and translated", {-6, 2, 9}, {10, -3, 4}, 7.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transform t;
        t.SetScale(c.scale);
        // LookAt sets rotation and position and keeps the scale set before it.
        t.LookAt(c.target, c.eye, {0, 0, 1});
        // With row vectors the left matrix applies first, so this places a point and then takes it
        // back.
        const Matrix4 product =
            FromPlatMatrix(plat::MatrixMultiply(ToPlatMatrix(t.ToMatrix()), ToPlatMatrix(t.ToInverseMatrix(false))));
        ExpectMatrix(product, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        // Ignoring the scale inverts the same placement at scale 1.
        Transform unscaled = t;
        // t keeps its scale, so its inverse has to leave the scale out by itself in order to undo
        // this copy.
        unscaled.SetScale(1);
        const Matrix4 rigid = FromPlatMatrix(
            plat::MatrixMultiply(ToPlatMatrix(unscaled.ToMatrix()), ToPlatMatrix(t.ToInverseMatrix(true))));
        ExpectMatrix(rigid, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        // And it maps a placed point back to where it was in the local frame.
        const Vec3F world = t.TransformPoint({0.5f, -2, 4});
        const Matrix4 inverse = t.ToInverseMatrix(false);
        ExpectVec({world.x * inverse.m[0] + world.y * inverse.m[4] + world.z * inverse.m[8] + inverse.m[12],
                   world.x * inverse.m[1] + world.y * inverse.m[5] + world.z * inverse.m[9] + inverse.m[13],
                   world.x * inverse.m[2] + world.y * inverse.m[6] + world.z * inverse.m[10] + inverse.m[14]},
                  0.5f, -2, 4);
    }
}

TEST(Transform, FromMatrixNormalisesOnlyAScaledMatrix)
{
    Transform nearOne;
    // Row 0 is so close to length 1 that it is not divided: the length is stored as the scale and
    // the row keeps its value.
    nearOne.FromMatrix({{1.000005f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}});
    EXPECT_FLOAT_EQ(nearOne.scale, 1.000005f);
    ExpectVec(nearOne.rows[0], 1.000005f, 0, 0);
    ExpectVec(nearOne.position, 5, 6, 7);

    Transform doubled;
    // Row 0 has length 2, which becomes the scale and divides all three rows. Row 2 had length 4
    // and so ends up with length 2, not 1.
    doubled.FromMatrix({{0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1}});
    EXPECT_FLOAT_EQ(doubled.scale, 2);
    ExpectVec(doubled.rows[0], 0, 1, 0);
    ExpectVec(doubled.rows[1], -1, 0, 0);
    ExpectVec(doubled.rows[2], 0, 0, 2); // every row takes the factor of row 0
    // The point is scaled to (2, 0, 0), turned along row 0 to (0, 2, 0) and moved by (1, 2, 3),
    // which gives (1, 4, 3).
    ExpectVec(doubled.TransformPoint({1, 0, 0}), 1, 4, 3);
}

TEST(Transform, LookAtBuildsALeftHandedFrame)
{
    Transform t;
    t.SetScale(3);
    // Looking along +y with z up makes row 2 the view direction and row 1 the up direction. Row 0
    // is up cross view, (0, 0, 1) x (0, 1, 0) = (-1, 0, 0). The scale of 3 does not show in the
    // rows.
    t.LookAt({0, 10, 0}, {0, 0, 0}, {0, 0, 1});
    ExpectVec(t.rows[2], 0, 1, 0);
    ExpectVec(t.rows[0], -1, 0, 0);
    ExpectVec(t.rows[1], 0, 0, 1);
    EXPECT_TRUE(t.IsPlaced());
    EXPECT_FLOAT_EQ(t.scale, 3);
}

TEST(Transform, PersistPassesThirteenFloatsAndStopsAtTheFirstFailure)
{
    Transform t;
    // The members are numbered in the order in which they must be written: the three rows, then
    // position, then scale. A change of order would show in the recorded list.
    t.rows[0] = {1, 2, 3};
    t.rows[1] = {4, 5, 6};
    t.rows[2] = {7, 8, 9};
    t.SetPosition({10, 11, 12});
    t.SetScale(13);
    FloatRecorder all;
    EXPECT_EQ(t.Persist(all), nullptr);
    EXPECT_EQ(all.floats, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));

    // Index 4 is the fifth float, the middle of the second row. The stream's own error text must
    // come back through Persist.
    FloatRecorder failing(4);
    EXPECT_STREQ(t.Persist(failing), "disk full");
    EXPECT_EQ(failing.floats.size(), 4u);
}

TEST(MatrixHelpers, ThreeByFourAndThreeByThreeAreTransposed)
{
    // Three rows of four with the move in the fourth column. Transposing takes 10, 20 and 30 to
    // elements 12 to 14. The way back only moves values, so it is compared exactly.
    const float m34[12] = {1, 2, 3, 10, 4, 5, 6, 20, 7, 8, 9, 30};
    const Matrix4 m = Matrix3x4ToMatrix(m34);
    ExpectMatrix(m, {1, 4, 7, 0, 2, 5, 8, 0, 3, 6, 9, 0, 10, 20, 30, 1});
    float back[12];
    MatrixToMatrix3x4(m, back);
    EXPECT_EQ(std::vector<float>(back, back + 12), std::vector<float>(m34, m34 + 12));

    const float m33[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ExpectMatrix(Matrix3x3ToMatrix(m33), {1, 4, 7, 0, 2, 5, 8, 0, 3, 6, 9, 0, 0, 0, 0, 1});
}

TEST(MatrixHelpers, InvertAffineHandlesRowsOfAnyLength)
{
    // Rows of lengths 2, 1 and 4, rotated about z, translated.
    const Matrix4 m{{0, 2, 0, 0, -1, 0, 0, 0, 0, 0, 4, 0, 3, 5, 8, 1}};
    // One common scale would not do here, as each row has to be divided by its own squared length:
    // row 0, (0, 2, 0), becomes column 0 of the inverse, (0, 0.5, 0).
    const Matrix4 inv = InvertAffineMatrix(m);
    // m * inv is the identity.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += m.m[r * 4 + k] * inv.m[k * 4 + c];
            EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-5f) << r << "," << c;
        }
}

TEST(MatrixHelpers, DirectionFromAnglesClampsAndPointsDownAtNinety)
{
    // Angles are in degrees and clamped, not wrapped: 400 becomes 360, which points the same way
    // as 0, where wrapping would give 40. The elevation of -5 becomes 0. A positive elevation
    // points down, so 45 gives z = -0.7071.
    struct Case {
        float azimuth, elevation, x, y, z;
    } cases[] = {{0, 0, 1, 0, 0},
                 {400, -5, 1, 0, 0},
                 {90, 0, 0, 1, 0},
                 {0, 90, 0, 0, -1},
                 {180, 45, -0.7071068f, 0, -0.7071068f}};
    for (const Case& c : cases) {
        // Four floats are written, the last of them 1, so the caller must provide room for all
        // four.
        float out[4];
        DirectionFromAngles(c.azimuth, c.elevation, out);
        EXPECT_NEAR(out[0], c.x, 1e-5f) << c.azimuth << " " << c.elevation;
        EXPECT_NEAR(out[1], c.y, 1e-5f) << c.azimuth << " " << c.elevation;
        EXPECT_NEAR(out[2], c.z, 1e-5f) << c.azimuth << " " << c.elevation;
        EXPECT_FLOAT_EQ(out[3], 1);
    }
}

TEST(MatrixHelpers, LevelDirectionBringsTheDirectionIntoTheHorizontalPlane)
{
    const Matrix4 identity{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    Matrix4 levelled, undo;
    LevelDirectionMatrices({1, 1, -1}, identity, levelled, undo);
    const float v[3] = {1, 1, -1};
    float out[3] = {};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k)
            out[c] += v[k] * levelled.m[k * 4 + c];
    // The height is gone while x and y stay equal and positive, so the direction was tilted
    // without changing its heading.
    EXPECT_NEAR(out[2], 0, 1e-5f);
    EXPECT_NEAR(out[0], out[1], 1e-5f);
    EXPECT_GT(out[0], 0);
    // A vertical direction has no heading: the matrices are left alone.
    LevelDirectionMatrices({0, 0, -1}, identity, levelled, undo);
    // levelled held a tilt from the first call, so the vertical case does write its results: both
    // matrices come back as the identity that was passed in.
    ExpectMatrix(levelled, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    ExpectMatrix(undo, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

TEST(MatrixHelpers, RayTriangleHitsEdgesButNotParallelOrBehind)
{
    const Vec3F a{1, 0, 0}, b{0, 1, 0}, c{0, 0, 0};
    // The triangle lies in the plane z = 0 and the rays that hit it run straight down, so a hit
    // keeps the x and y of its origin. The point (0.6, 0.6) misses because its coordinates add up
    // to 1.2, beyond the edge where they add up to 1.
    struct Case {
        Vec3F origin, dir;
        bool hits;
    } cases[] = {
        {{0.25f, 0.25f, 5}, {0, 0, -1}, true},   {{0, 0.5f, 5}, {0, 0, -1}, true},      // on the edge c-b
        {{0.5f, 0.5f, 5}, {0, 0, -1}, true},                                            // on the edge a-b
        {{0.6f, 0.6f, 5}, {0, 0, -1}, false},    {{0.25f, 0.25f, 5}, {1, 0, 0}, false}, // parallel to the plane
        {{0.25f, 0.25f, -5}, {0, 0, -1}, false},                                        // triangle behind the origin
    };
    for (const Case& k : cases) {
        Vec3F hit{-9, -9, -9};
        EXPECT_EQ(RayIntersectsTriangle(a, b, c, &hit, k.origin, k.dir), k.hits) << k.origin.x << "," << k.origin.y;
        if (k.hits)
            ExpectVec(hit, k.origin.x, k.origin.y, 0);
    }
    // The hit point is optional: null asks only whether the ray hits.
    EXPECT_TRUE(RayIntersectsTriangle(a, b, c, nullptr, {0.1f, 0.1f, 1}, {0, 0, -1}));
}

TEST(MatrixHelpers, BoxPlaneSide)
{
    AABB box;
    box.Assign(AABB{{0, 0, 0, 1, 1, 1}});
    // A side of 1 is in front, -1 behind and 0 crossing. The plane value of a corner is its dot
    // product with the normal plus d: for (0, 0, 1, -0.5) the corners give -0.5 and 0.5, so the
    // box crosses. A nearest corner at exactly 0 counts as in front.
    struct Case {
        PlaneF plane;
        int side;
    } cases[] = {
        {{0, 0, 1, 0}, 1},     // touching with its near corner
        {{0, 0, 1, -2}, -1},   // wholly behind
        {{0, 0, 1, -0.5f}, 0}, // crossing
        {{0, 0, -1, 1}, 1},    // negative normal takes the maximum as near corner
        {{0, 0, -1, -0.5f}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AABBPlaneSide(box, c.plane), c.side) << c.plane.nz << " " << c.plane.d;
}

TEST(EffectParam, StartsEmpty)
{
    EffectParam p;
    EXPECT_EQ(p.name, KSL::StrID());
    EXPECT_EQ(p.handle, 0u);
    EXPECT_EQ(p.value, 0u);
    EXPECT_EQ(p.a + p.b, 0);
}
