/*
 * Checks how a shader key turns into text, back into flags, and into macros for the effect
 * compiler. A variant packs its defines into bit fields, some holding single flags and some small
 * numbers, and free defines travel along as text. The text lists gpu, material, geometry and pass
 * defines, then the free ones, each led by a bar. The tests fix the exact bit values, because
 * stored lists and packs rely on text and fields agreeing.
 */
#include "KR/dev/shaders/krShaderKey.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using KR::ShaderVariant;
using KR::TShaderKey;

ShaderVariant Variant(uint32_t material, uint32_t geometry = 0, uint16_t pass = 0, uint16_t gpu = 0,
                      const char* defines = "")
{
    ShaderVariant v;
    v.defines = KSL::StrID(defines);
    v.materialFlags = material;
    v.geometryFlags = geometry;
    v.passFlags = pass;
    v.gpuFlags = gpu;
    return v;
}

// The size covers the longest text expected, so a text that is cut short counts as a failure here.
std::string Text(const ShaderVariant& v)
{
    char text[KR::kShaderKeyTextSize];
    EXPECT_TRUE(TShaderKey::WriteDefinesText(v, text, sizeof text));
    return text;
}

} // namespace

TEST(ShaderKey, FlagsWriteTheirDefinesInKeyOrder)
{
    // Number fields are read as a whole. Pass 0x60 is 3 shifted left by 5, giving POINTLIGHTS 3;
    // the top geometry byte 4 gives MAX_INST 5. AO differs: 0x20 and 0x40 are separate flags and
    // both are written.
    const struct {
        ShaderVariant variant;
        const char* text;
    } cases[] = {
        {Variant(0), ""},
        {Variant(0x3000000), "|BADDLIGHT"},
        {Variant(0x7000000), ""}, // no blend row has all three bits
        {Variant(0x60), "|AO|AO 2"},
        {Variant(0x1000001, 0, 0, 0x14), "|GPU_DX9|SHADOWNV|DIFFUSEMAP|BBLEND"},
        {Variant(0, 0x30000), ""},
        {Variant(0, 0x20000), "|INST_METHOD 2"},
        {Variant(0, 0, 0x60), "|POINTLIGHTS 3"},
        {Variant(0, 0x04000000, 0x60), "|MAX_INST 5|POINTLIGHTS 3"},
        {Variant(0, 5u << 7), "|VTSUV2"},
        {Variant(0x2, 0x1010, 0x2, 0x1, "|FOO|BAR 3"), "|SM3|NORMALMAP|VFSKIN|BONES1|SHADOW|FOO|BAR 3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(c.variant), c.text) << c.text;
}

TEST(ShaderKey, KeyTextsParseBackToTheSameFields)
{
    // These values all have defines to write. Fields without a text, such as material 0x7000000,
    // would be lost on the way, and a variant with no defines gives a bare path, which Parse
    // refuses.
    for (const ShaderVariant& v :
         {Variant(0x60), Variant(0x1000015, 0x10040, 0x1E, 0x94), Variant(0x800000, 0x05002000, 0xE0, 0x2),
          Variant(0x4, 10u << 7, 0, 0, "|FOO|BAR 3")}) {
        ShaderVariant parsed;
        ASSERT_TRUE(TShaderKey::Parse(("shaders/x.fx" + Text(v)).c_str(), parsed)) << Text(v);
        EXPECT_EQ(parsed, v) << Text(v);
    }

    ShaderVariant parsed;
    // NORMALMAP 2 sets 0x4 and NORMALMAP sets 0x2, together 0x6. Matching by the start of the name
    // alone would confuse the two.
    ASSERT_TRUE(TShaderKey::Parse("x.fx|NORMALMAP 2|NORMALMAP|MAX_INST 1", parsed));
    EXPECT_EQ(parsed.materialFlags, 0x6u) << "rows are matched by their full names";
    EXPECT_EQ(parsed.geometryFlags, 0u) << "MAX_INST holds the count, the byte the count minus one";

    // Filled beforehand to show that a refused text also resets the output.
    parsed.materialFlags = 7;
    EXPECT_FALSE(TShaderKey::Parse("shaders/x.fx", parsed));
    EXPECT_EQ(parsed, ShaderVariant{});
}

TEST(ShaderKey, VertexFormatDefinesParseByPrefix)
{
    const struct {
        const char* token;
        uint32_t format;
    } cases[] = {{"VTSUV2", 4}, {"VTSUV2S", 5}, {"VNU", 0}, {"V", 0}, {"VSKINTSUV2", 10}};
    // The field stores the format number plus one, so zero can mean that none is given: VTSUV2 is
    // format 4 and becomes 5 shifted left by 7, or 0x280. Shortened tokens such as V and VNU give
    // format 0.
    for (const auto& c : cases) {
        ShaderVariant parsed;
        ASSERT_TRUE(TShaderKey::Parse((std::string("x.fx|") + c.token).c_str(), parsed));
        EXPECT_EQ(parsed.geometryFlags, (c.format + 1) << 7) << c.token;
        EXPECT_STREQ(parsed.defines, "") << c.token;
    }
    ShaderVariant unknown;
    // Fits no vertex format, so the token is kept as a free define instead of being dropped.
    TShaderKey::Parse("x.fx|VXYZ", unknown);
    EXPECT_STREQ(unknown.defines, "|VXYZ");
}

TEST(ShaderKey, MacrosCarryValuesAndStopAtTheArraySize)
{
    plat::FxMacro macros[KR::kMaxShaderMacros];
    // The count of 4 includes the closing entry with a null name. A define without a value, such
    // as FOO, is given the definition 1.
    ASSERT_EQ(KR::FillEffectMacros(macros, Variant(0x40, 0, 0, 0, "|FOO|BAR 3")), 4);
    EXPECT_STREQ(macros[0].name, "AO");
    EXPECT_STREQ(macros[0].definition, "2");
    EXPECT_STREQ(macros[1].name, "FOO");
    EXPECT_STREQ(macros[1].definition, "1");
    EXPECT_STREQ(macros[2].name, "BAR");
    EXPECT_STREQ(macros[2].definition, "3");
    EXPECT_EQ(macros[3].name, nullptr);

    // 31 defines and the closing entry fill all 32 places. One more define returns 0 instead of a
    // shortened list.
    std::string defines;
    for (int i = 0; i < 31; ++i)
        defines += "|D" + std::to_string(i);
    EXPECT_EQ(KR::FillEffectMacros(macros, Variant(0, 0, 0, 0, defines.c_str())), 32);
    EXPECT_EQ(KR::FillEffectMacros(macros, Variant(0, 0, 0, 0, (defines + "|D31").c_str())), 0);

    // The first piece, |DIFFUSEMAP, needs 12 bytes with its terminator. The buffer stays a valid
    // empty string, and the blend define after it is not written either.
    char small[8];
    EXPECT_FALSE(TShaderKey::WriteDefinesText(Variant(0x1000001), small, sizeof small));
    EXPECT_STREQ(small, "") << "a piece that does not fit is left out";
}

TEST(ShaderKey, KeysOrderAndHashAsValues)
{
    const TShaderKey a{KSL::StrID("a.fx"), Variant(1)}, same{KSL::StrID("a.fx"), Variant(1)},
        otherFile{KSL::StrID("b.fx"), Variant(1)}, otherFlags{KSL::StrID("a.fx"), Variant(2)};
    EXPECT_EQ(a, same);
    EXPECT_FALSE(a < same || same < a);
    EXPECT_NE(a, otherFile);
    // Different files only need some fixed order between them; which comes first is left open.
    EXPECT_TRUE(a < otherFile || otherFile < a);
    EXPECT_TRUE(a < otherFlags) << "little-endian bytes: material 1 before 2";
    const KR::TShaderKeyHash hash;
    EXPECT_EQ(hash(a), hash(same));
    // The hash keeps its top bit clear, so it stays positive when held in a signed 32-bit integer.
    EXPECT_EQ(hash(a) & 0x80000000u, 0u);

    char text[KR::kShaderKeyTextSize];
    KR::FormatKeyText(text, {KSL::StrID("shaders/a.fx"), Variant(0x1000001, 0, 0, 0x14)});
    EXPECT_STREQ(text, "shaders/a.fx|GPU_DX9|SHADOWNV|DIFFUSEMAP|BBLEND");
}
