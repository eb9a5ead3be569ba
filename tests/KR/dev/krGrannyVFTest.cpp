/*
 * Checks the conversion of Granny vertices into packed formats: finding a format by name or by
 * layout, the sizes in the table, the quantisation of positions, and the exact bytes written.
 * SourceVertex builds one input vertex member by member, and Convert looks up the format, checks
 * the input size and returns the packed bytes. Positions depend on a GrannyQuantization computed
 * from a bounding box first, so each conversion test makes one before it converts. The expected
 * bytes are worked out by hand from small inputs.
 */
#include "NullDeviceFixture.h"

#include "KR/dev/models/krGrannyVFConvert.h"
#include "KR/dev/shaders/krGrannyVF.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numbers>
#include <vector>

namespace {

using plat::MdlMemberType;
using plat::MdlVertexMember;

constexpr float kPi = std::numbers::pi_v<float>;

// One source vertex: floats and the four skinning bytes laid out in member order.
struct SourceVertex {
    std::vector<uint8_t> bytes;
    // Appends without padding, so the bytes match a tightly packed source layout. Returning the
    // vertex itself lets calls be chained in member order.
    SourceVertex& F(std::initializer_list<float> values)
    {
        for (float v : values) {
            const size_t at = bytes.size();
            bytes.resize(at + 4);
            std::memcpy(&bytes[at], &v, 4);
        }
        return *this;
    }
    SourceVertex& B(std::initializer_list<uint8_t> values)
    {
        bytes.insert(bytes.end(), values);
        return *this;
    }
};

// Copies the two bytes instead of casting the pointer, which makes any byte offset valid to read.
int16_t S16(const uint8_t* at)
{
    int16_t v;
    std::memcpy(&v, at, 2);
    return v;
}

std::vector<uint8_t> Convert(const char* format, const SourceVertex& vertex, const KR::GrannyQuantization& q,
                             int wind = 0)
{
    const int id = KR::GrannyVF_Find(format);
    EXPECT_GE(id, 0) << format;
    // A vertex with a member too many or too few is caught here, before the converter reads the
    // input.
    EXPECT_EQ(vertex.bytes.size(), KR::GrannyVF_GetSourceSize(id)) << format;
    // The 0xCD fill makes bytes that the converter never writes stand out, which the padding check
    // in the noise test relies on.
    std::vector<uint8_t> out(KR::GrannyVF_GetPackedSize(id), 0xCD);
    EXPECT_TRUE(KR::GrannyVF_ConvertVertices(id, 1, vertex.bytes.data(), q, out.data(), wind));
    return out;
}

// A box from -1 to 1 has its centre at 0 and a half extent of 1, so positions scale straight to
// the 16-bit range.
KR::GrannyQuantization UnitQuantization()
{
    const float min[3] = {-1, -1, -1}, max[3] = {1, 1, 1};
    return KR::GrannyVF_ComputeQuantization(min, max);
}

} // namespace

TEST(GrannyVertexFormats, FindAndMatchFollowTheTableOrderFlagsAndExactLayouts)
{
    EXPECT_EQ(KR::GrannyVF_Find("skinNUVs"), 7);
    EXPECT_EQ(KR::GrannyVF_Find("NUV3"), -1);
    // Member names are written in different case here and in the skinned layout, and both must
    // match.
    const std::vector<MdlVertexMember> rigid = {{MdlMemberType::Real32, "position", 3},
                                                {MdlMemberType::Real32, "Normal", 3},
                                                {MdlMemberType::Real32, "TextureCoordinates0", 2}};
    const std::vector<MdlVertexMember> skinned = {{MdlMemberType::Real32, "Position", 3},
                                                  {MdlMemberType::NormalUInt8, "BoneWeights", 4},
                                                  {MdlMemberType::UInt8, "BoneIndices", 4},
                                                  {MdlMemberType::Real32, "Normal", 3},
                                                  {MdlMemberType::Real32, "TextureCoordinates0", 2}};
    EXPECT_EQ(KR::GrannyVF_Match(rigid, 0), 0);
    // The flags narrow the choice: noise moves the rigid layout from row 0 to row 1. The skinned
    // layout still gives row 7 when noise is asked for.
    EXPECT_EQ(KR::GrannyVF_Match(rigid, KR::kGrannyVFNoise), 1);
    EXPECT_EQ(KR::GrannyVF_Match(rigid, KR::kGrannyVFInstanced), 0);
    EXPECT_EQ(KR::GrannyVF_Match(skinned, KR::kGrannyVFNoise), 7);
    EXPECT_EQ(KR::GrannyVF_Match(skinned, KR::kGrannyVFInstanced), -1) << "no skinned row may be instanced";

    std::vector<MdlVertexMember> prefix(rigid.begin(), rigid.begin() + 2);
    EXPECT_EQ(KR::GrannyVF_Match(prefix, 0), -1) << "shorter vertices than the converter reads";
    std::vector<MdlVertexMember> narrowUV = rigid;
    // The names still match in this case and the next, so the member's width and type have to be
    // compared too.
    narrowUV[2].width = 3;
    EXPECT_EQ(KR::GrannyVF_Match(narrowUV, 0), -1);
    std::vector<MdlVertexMember> shortPositions = rigid;
    shortPositions[0].type = MdlMemberType::Int16;
    EXPECT_EQ(KR::GrannyVF_Match(shortPositions, 0), -1);
}

TEST(GrannyVertexFormats, TableSizesAgreeWithTheirElements)
{
    // Both arrays are indexed by format id and hold 11 entries, so a format added to the table
    // needs an entry in each.
    const uint32_t source[] = {32, 32, 40, 56, 64, 64, 72, 40, 48, 64, 72};
    const uint32_t packed[] = {16, 24, 24, 24, 24, 32, 32, 28, 28, 32, 32};
    for (int id = 0; id < KR::GrannyVF_Count(); ++id) {
        EXPECT_EQ(KR::GrannyVF_GetSourceSize(id), source[id]) << id;
        EXPECT_EQ(KR::GrannyVF_GetPackedSize(id), packed[id]) << id;
        plat::GfxVertexElement elements[KR::kGrannyVFMaxElements];
        const int n = KR::GrannyVF_CopyElements(id, elements);
        // The last element starts at its offset and is allowed four bytes here, which must still
        // end inside the packed vertex.
        EXPECT_LE(elements[n - 1].offset + 4u, packed[id]) << id;
    }
    // Ids outside the table, on either side, give a size of 0 or a null name instead of reading
    // past it.
    EXPECT_EQ(KR::GrannyVF_GetPackedSize(11), 0u);
    EXPECT_EQ(KR::GrannyVF_GetName(-1), nullptr);
}

TEST(GrannyVertexFormats, QuantisationCoversTheBoxWithTheLargestHalfExtent)
{
    const float min[3] = {-0.3f, -2, 0}, max[3] = {0.3f, 2, 1};
    const KR::GrannyQuantization q = KR::GrannyVF_ComputeQuantization(min, max);
    // The half extents are 0.3, 2 and 0.5. The largest serves all three axes, so each scale is
    // 32767 / 2 = 16383.5.
    EXPECT_FLOAT_EQ(q.scale[0], 16383.5f);
    EXPECT_FLOAT_EQ(q.scale[2], 16383.5f);
    // The offset moves the centre to zero: -0.5 * 16383.5 = -8191.75.
    EXPECT_FLOAT_EQ(q.offset[2], -8191.75f);
    EXPECT_FLOAT_EQ(q.record[2], 0.5f);
    EXPECT_FLOAT_EQ(q.record[3], 2.0f / 32767);
    EXPECT_FLOAT_EQ(q.decode[0], 2.0f / 32767);
    EXPECT_FLOAT_EQ(q.decode[14], 0.5f) << "decoding translates by the centre";
    EXPECT_FLOAT_EQ(q.decode[15], 1);

    // With no extent the division would be by zero, so the half range falls back to 1 and the
    // centre of 4 gives an offset of -4 * 32767.
    const float point[3] = {4, 4, 4};
    const KR::GrannyQuantization flat = KR::GrannyVF_ComputeQuantization(point, point);
    EXPECT_FLOAT_EQ(flat.scale[0], 32767) << "a box without extent takes a half range of 1";
    EXPECT_FLOAT_EQ(flat.offset[0], -4 * 32767.0f);
}

TEST(GrannyVertexFormats, BoundsStepByTheVertexSize)
{
    // Each vertex is 16 bytes, a position and one more float. The 99 and -99 would show up in the
    // bounds if the step or the number of floats read were wrong.
    const SourceVertex v = SourceVertex().F({1, -2, 3, 99}).F({-1, 5, 0, -99});
    float min[3], max[3];
    KR::GrannyVF_GetBounds(v.bytes.data(), 2, 16, min, max);
    EXPECT_EQ((std::vector<float>{min[0], min[1], min[2], max[0], max[1], max[2]}),
              (std::vector<float>{-1, -2, 0, 1, 5, 3}));
}

TEST(GrannyVertexFormats, RigidVertexPacksPositionTexCoordsAndNormalBytes)
{
    const float min[3] = {-0.3f, -2, 0}, max[3] = {0.3f, 2, 1};
    const KR::GrannyQuantization q = KR::GrannyVF_ComputeQuantization(min, max);
    const std::vector<uint8_t> out = Convert("NUV", SourceVertex().F({0.3f, 2, 1, 0, 0, 1, 0.5f, -0.25f}), q);
    // 0.3 * 16383.5 is about 4915.05 and 2 * 16383.5 is 32767. The z gives (1 - 0.5) * 16383.5 =
    // 8191.75, which is cut to 8191 and not rounded up.
    EXPECT_EQ(S16(&out[0]), 4915);
    EXPECT_EQ(S16(&out[2]), 32767);
    EXPECT_EQ(S16(&out[4]), 8191);
    EXPECT_EQ(S16(&out[6]), 0);
    // Texture coordinates are scaled by 4000: 0.5 becomes 2000 and -0.25 becomes -1000.
    EXPECT_EQ(S16(&out[8]), 2000);
    EXPECT_EQ(S16(&out[10]), -1000);
    // A normal component maps from -1..1 to 0..254, so 1 gives 254 and 0 gives 127. The fourth
    // byte is zero.
    EXPECT_EQ((std::vector<uint8_t>(out.begin() + 12, out.end())), (std::vector<uint8_t>{254, 127, 127, 0}))
        << "z, y, x so that a colour fetch reads x, y, z";
}

TEST(GrannyVertexFormats, TangentFramesCarryHandednessInBothEncodings)
{
    const KR::GrannyQuantization q = UnitQuantization();
    // Position, normal along z, tangent along x, binormal along y, then one pair of texture
    // coordinates. Flipping the binormal's sign mirrors the frame.
    auto frame = [](float binormalY) { return SourceVertex().F({0, 0, 0, 0, 0, 1, 1, 0, 0, 0, binormalY, 0, 0, 0}); };
    std::vector<uint8_t> out = Convert("TSUVS", frame(1), q);
    // The tangent comes first in z, y, x order with the handedness as its fourth byte, 254 for a
    // frame that is not mirrored. The binormal follows with a zero fourth byte.
    EXPECT_EQ((std::vector<uint8_t>(out.begin() + 16, out.end())),
              (std::vector<uint8_t>{127, 127, 254, 254, 127, 254, 127, 0}));
    out = Convert("TSUVS", frame(-1), q);
    EXPECT_EQ(out[19], 0) << "a mirrored frame";

    // Two more floats bring the source to the 64 bytes of this format. Here 0 is stored as 128, 1
    // as 238, and positive handedness as 255.
    SourceVertex wide = frame(1).F({0, 0});
    out = Convert("TSUV2", wide, q);
    EXPECT_EQ((std::vector<uint8_t>(out.begin() + 16, out.end())),
              (std::vector<uint8_t>{128, 128, 238, 255, 128, 238, 128, 0}));
}

TEST(GrannyVertexFormats, SkinningBytesHoldRegisterIndicesAndReorderedWeights)
{
    const std::vector<uint8_t> out =
        Convert("SKINNUVS", SourceVertex().F({0, 0, 0}).B({10, 20, 30, 195}).B({1, 2, 3, 0}).F({1, 0, 0, 0, 0}),
                UnitQuantization());
    // Bone indices are multiplied by 3, since each bone takes three registers: 1, 2, 3 become 3,
    // 6, 9. The first and third entries then change places in both the indices and the weights,
    // and the fourth stays.
    EXPECT_EQ((std::vector<uint8_t>(out.begin() + 20, out.end())), (std::vector<uint8_t>{9, 6, 3, 0, 30, 20, 10, 195}));
}

TEST(GrannyVertexFormats, NoiseComesFromThePositionOrTheSyntheticPointOfWindThree)
{
    const float min[3] = {-8, -8, -8}, max[3] = {8, 8, 8};
    const KR::GrannyQuantization q = KR::GrannyVF_ComputeQuantization(min, max);
    struct Case {
        float x, y, z;
        int wind;
        // A coordinate of pi is 128 of 512 table entries, and -128 wraps to 384. With wind 1 the
        // amplitude is z * 2048, so z = 0.5 gives 1024. With wind 3 it is 20 * 2048 = 40960, which
        // is cut to 32767 at a quarter turn and gives 28963 at an eighth.
        int16_t sine, cosine;
    } cases[] = {
        {0, 0, 1, 1, 0, 2048},
        {kPi, 0, 0.5f, 1, 1024, 0},         // entry 128: a quarter turn
        {-kPi, 0, 1, 1, -2048, 0},          // negative entries wrap to 384
        {kPi / 3, 0, 7, 3, 32767, 0},       // (3x, 5y, 20): saturates rather than wrapping
        {0, kPi / 10, -3, 3, 28963, 28963}, // 5y = an eighth turn; the z of -3 is not used
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> out = Convert("NUVS", SourceVertex().F({c.x, c.y, c.z, 0, 0, 1, 0, 0}), q, c.wind);
        EXPECT_EQ(S16(&out[12]), c.sine) << c.x << "," << c.y << " wind " << c.wind;
        EXPECT_EQ(S16(&out[14]), c.cosine) << c.x << "," << c.y << " wind " << c.wind;
        // The last four bytes must be written as zeros, since they would otherwise still show the
        // 0xCD fill.
        EXPECT_EQ((std::vector<uint8_t>(out.begin() + 20, out.end())), (std::vector<uint8_t>(4, 0))) << "padding";
    }
}

TEST_F(NullRenderDevice, GrannyDeclarationsAreMadeOnTheDeviceAndReleased)
{
    KR::GrannyVF_Init(KR::s_pDevice);
    for (int id = 0; id < KR::GrannyVF_Count(); ++id) {
        EXPECT_NE(KR::GrannyVF_GetDeclaration(id), nullptr) << id;
        EXPECT_TRUE(KR::GrannyVF_ArePositionsQuantised(id)) << id;
    }
    KR::GrannyVF_Done();
    EXPECT_EQ(KR::GrannyVF_GetDeclaration(0), nullptr);
    // Without a device no declaration can be made, and the Done that follows has to cope with a
    // table of nulls.
    KR::GrannyVF_Init(nullptr);
    EXPECT_EQ(KR::GrannyVF_GetDeclaration(3), nullptr) << "a refused declaration stays null";
    KR::GrannyVF_Done();
}
