/*
 * Translates a parsed material description into the flag words and plain values of a stored
 * record. ReadDescription fills the reader from XML, Problems checks what was read, and Compile
 * works on the reader's record alone. Compile reports nothing itself, so a caller has to ask
 * Problems whether the result may be used.
 */
#include "mtlsetCompile.h"

#include "KR/dev/materials/krMaterial.h"
#include "KSL/data/crXmlParser.h"

namespace mtlset {

namespace {

namespace T = KR::DescriptionTexture;

// Where a slot's texture comes from, and the bit it sets when its map's mc value is zero (define)
// or not (secondDefine).
struct SlotSource {
    // Indexes both the description's textures and its mc values.
    int texture;
    uint32_t define, secondDefine;
};
// Define bits of the effects' material field.
const SlotSource kSlots[KR::MaterialSlot::Count] = {
    {T::DiffuseMap, 0x1, 0x1},       {T::NormalMap, 0x2, 0x4},
    {T::CMaskMap, 0x8, 0x10},        {T::ColorizationMap, 0x800, 0x800},
    {T::EnvMaskMap, 0x400, 0x80000}, {T::AmbientOcclusionMap, 0x20, 0x40},
    {T::SIMap, 0x80, 0x100},
};
// Bits that come from switches in the description rather than from a filled slot.
constexpr uint32_t kEnvMap = 0x200, kSpecPower = 0x1000, kEyeSpecular = 0x2000, kRim = 0x4000,
                   kViewDependentOpacity = 0x8000, kTerrainShaded = 0x20000, kSelfIllum = 0x40000;
constexpr int kBlendShift = 24;
constexpr uint32_t kGeometryWind = 0x40;

} // namespace

StoredMaterial Compile(const KR::MaterialDescription& d, const std::string& name)
{
    using namespace KR::MaterialOption;
    StoredMaterial m;
    m.name = name;
    m.effect = d.shader;
    m.materialFlags = 0;
    for (int slot = 0; slot < KR::MaterialSlot::Count; ++slot) {
        const SlotSource& source = kSlots[slot];
        m.textures[slot] = d.textures[source.texture];
        // An empty slot sets no bit, whatever its mc says. A CMask map sets 0x8 with mc 0 and 0x10
        // otherwise; a diffuse map sets 0x1 either way.
        if (!m.textures[slot].empty())
            m.materialFlags |= d.mc[source.texture] ? source.secondDefine : source.define;
    }
    if (!d.textures[T::EnvMap].empty() || d.envMapped)
        m.materialFlags |= kEnvMap;
    if (d.specularPower)
        m.materialFlags |= kSpecPower;
    if (d.eyeSpecular)
        m.materialFlags |= kEyeSpecular;
    if (d.rimLighting)
        m.materialFlags |= kRim;
    if (d.viewDependentOpacity)
        m.materialFlags |= kViewDependentOpacity;
    if (d.terrainShaded)
        m.materialFlags |= kTerrainShaded;
    if (d.selfIllum)
        m.materialFlags |= kSelfIllum;
    // Modes outside this range leave the bits from 24 up at zero; within it the mode's own number
    // is stored there, so a value of 2 would give 0x2000000.
    if (d.alphaBlend >= KR::AlphaBlendMode::Blend && d.alphaBlend <= KR::AlphaBlendMode::Premultiplied)
        m.materialFlags |= uint32_t(d.alphaBlend) << kBlendShift;
    m.geometryFlags = d.wind ? kGeometryWind : 0;

    // Clears the record's default of 0xA, so that an option turned off in the description stays
    // off.
    m.options = 0;
    const std::pair<int, uint32_t> options[] = {{d.twoSided, kTwoSided},          {d.alphaTest, kAlphaTested},
                                                {d.depthWrite, kDepthWrite},      {d.water, kWater},
                                                {d.castShadow, kCastsShadows},    {d.receiveShadow, kReceivesShadows},
                                                {d.maskedCM, kMaskedColorization}};
    for (const auto& [on, bit] : options) {
        if (on)
            m.options |= bit;
    }
    m.opacity = d.opacity;
    m.instanceCount = d.numInstances;
    m.scrollPeriod = d.texScrollTime;
    m.wind = d.wind;
    m.uOffset = d.uOffset, m.vOffset = d.vOffset, m.uSize = d.uSize, m.vSize = d.vSize;
    m.noDynamicTextures = d.dtmDisable ? 1 : 0;
    return m;
}

const char* ReadDescription(const std::string& text, KR::MaterialPersist& reader)
{
    KSL::RCPtr<KSL::CXmlParser> parser(new KSL::CXmlParser());
    reader.SetParser(parser.Get());
    return parser->ParseText(text.data(), text.size(), &reader);
}

std::vector<std::string> Problems(const KR::MaterialPersist& reader, const std::filesystem::path& effects)
{
    // Starts from a copy of the fields the reader did not know, so the reader keeps its own list.
    std::vector<std::string> problems = reader.unknownFields;
    const std::string& effect = reader.GetRecord().shader;
    // An empty effect name passes, and a folder of the right name does not count as an effect
    // file.
    if (!effects.empty() && !effect.empty() && !std::filesystem::is_regular_file(effects / effect))
        problems.push_back("line " + std::to_string(reader.effectLine) + ": <Shader Name=\"" + effect +
                           "\"> names no effect file in " + effects.string());
    return problems;
}

} // namespace mtlset
