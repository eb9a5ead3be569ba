/*
 * Fills a tree of material descriptions from the start events of an XML parser. The first Material
 * element selects the root record; each further one adds a child to the current record and becomes
 * current itself, so the elements that follow fill it. Each attribute lookup goes through Asked,
 * which remembers the name, and whatever was not looked up is reported once the element has been
 * handled. Unknown names are only noted; of the checks here, just the nesting limit returns an
 * error.
 */
#include "KR/dev/materials/krMaterialPersist.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/core/crThreadError.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <strings.h>

namespace KR {

namespace {

// The order must match DescriptionTexture, because the position found here indexes both the
// textures and the mc flags of a record.
const char* const kTextureElements[DescriptionTexture::Count] = {
    "DiffuseMap", "NormalMap", "CMaskMap", "ColorizationMap", "EnvMap", "EnvMaskMap", "AmbientOcclusionMap", "SIMap"};

// A value from a list of names, the default for anything else.
int Named(const char* text, std::initializer_list<std::pair<const char*, int>> names)
{
    // The comparison is case-sensitive: for AlphaBlend, "2pass" gives 5 while "blend" falls
    // through to 0, the same as a null text.
    for (const auto& [name, value] : names) {
        if (text && std::strcmp(text, name) == 0)
            return value;
    }
    return 0;
}

} // namespace

const char* MaterialPersist::Asked::operator()(const char* attribute)
{
    // The name is noted even when the element lacks the attribute; a repeated name does no harm.
    m_asked.emplace_back(attribute);
    return m_element->GetAttribute(KSL::StrID(attribute));
}

std::vector<std::string> MaterialPersist::Asked::Unasked() const
{
    std::vector<std::string> unasked;
    // Case is ignored, so an attribute that differs from a known name only in case is not
    // reported.
    for (uint32_t i = 0; i < m_element->GetAttributeCount(); ++i)
        if (std::none_of(m_asked.begin(), m_asked.end(), [&](const std::string& asked) {
                return strcasecmp(asked.c_str(), m_element->GetAttributeName(i)) == 0;
            }))
            unasked.emplace_back(m_element->GetAttributeName(i));
    return unasked;
}

void MaterialPersist::NoteUnknown(const std::string& what)
{
    // Without a parser the line is given as 0.
    unknownFields.push_back("line " + std::to_string(m_parser ? m_parser->GetCurrentLine() : 0) + ": " + what);
}

const char* MaterialPersist::OnElementStart(KSL::IXmlElement* element)
{
    const char* name = element->GetName();
    Asked get(element);
    if (std::strcmp(name, "Material") == 0) {
        if (!m_current) {
            m_current = &m_record;
        } else {
            // Only sub-materials count towards the depth, not the root: the 256th is accepted and
            // the 257th ends with an error.
            if (++m_depth > kMaxDepth)
                return KSL::Debug::SetThreadErrorF(KSL::Error::InvalidFormat, "Sub-materials nest deeper than %d",
                                                   kMaxDepth);
            m_current->subMaterials.push_back(std::make_unique<MaterialDescription>());
            // Children are held by pointer, so this address stays valid when the parent's vector
            // grows.
            m_current = m_current->subMaterials.back().get();
        }
    } else if (const char* const* texture = std::find_if(
                   std::begin(kTextureElements), std::end(kTextureElements),
                   [&](const char* known) { return std::strcmp(name, known) == 0; });
               texture != std::end(kTextureElements)) {
        // Elements before the first "Material" describe the record itself.
        MaterialDescription& record = m_current ? *m_current : m_record;
        // The distance from the start of the name table is the slot, for example 1 for
        // "NormalMap".
        const size_t i = size_t(texture - std::begin(kTextureElements));
        const char* path = get("Name");
        if (!path)
            KSL_ERROR(KSL::g_catKR, "Missing 'Name' attribute in the <'%s'> tag!", name);
        else
            record.textures[i] = path[0] == '/' ? path + 1 : path;
        get("mc");
        // The lookup just before only marks "mc" as known; the value is read here and limited, so
        // 7 becomes 1 and -1 becomes 0. It is stored even when the name is missing.
        record.mc[i] = std::clamp(element->GetAttributeInt(KSL::StrID("mc")), 0, 1);
    } else if (std::strcmp(name, "Property") == 0) {
        ReadProperties(element, get);
    } else if (std::strcmp(name, "Shader") == 0 || std::strcmp(name, "ShaderNoShadow") == 0) {
        // Both element names write the same field, so the later one in a record replaces the
        // earlier effect and its line.
        MaterialDescription& record = m_current ? *m_current : m_record;
        if (const char* effect = get("Name")) {
            record.shader = effect;
            effectLine = m_parser ? m_parser->GetCurrentLine() : 0;
        }
        else
            KSL_ERROR(KSL::g_catKR, "Missing 'Name' attribute in the <'ShaderShadow'> tag!");
    } else if (std::strcmp(name, "ShaderShadow") == 0) {
        // The shadow pass draws with the material's own effect: the element is known, and passed by.
        get("Name");
    } else {
        // Returning here skips the attribute report, so an unknown element yields one note however
        // many attributes it has. The null result lets parsing go on.
        NoteUnknown(std::string("unknown element <") + name + ">");
        return nullptr;
    }
    for (const std::string& attribute : get.Unasked())
        NoteUnknown("unknown attribute \"" + attribute + "\" of <" + name + ">");
    return nullptr;
}

// Takes the caller's Asked by reference, so the names looked up here count as known when the
// caller lists the rest.
void MaterialPersist::ReadProperties(KSL::IXmlElement* element, Asked& get)
{
    MaterialDescription& r = m_current ? *m_current : m_record;
    // An absent attribute leaves the field alone, which keeps defaults such as opacity 100 and
    // lets a second Property element change only what it names.
    auto integer = [&](const char* attribute, int& value) {
        if (get(attribute))
            value = element->GetAttributeInt(KSL::StrID(attribute));
    };
    auto real = [&](const char* attribute, float& value) {
        if (get(attribute))
            value = element->GetAttributeFloat(KSL::StrID(attribute));
    };
    integer("TwoSided", r.twoSided);
    integer("TexScrollTime", r.texScrollTime);
    integer("Opacity", r.opacity);
    integer("SelfIllum", r.selfIllum);
    integer("Wind", r.wind);
    integer("NumInstances", r.numInstances);
    integer("TerrainShaded", r.terrainShaded);
    integer("CastShadow", r.castShadow);
    integer("ReceiveShadow", r.receiveShadow);
    integer("Water", r.water);
    // A present but unknown value resets the mode to None, unlike an absent attribute, which keeps
    // it.
    if (const char* blend = get("AlphaBlend"))
        r.alphaBlend = Named(blend, {{"Blend", AlphaBlendMode::Blend},
                                     {"Additive", AlphaBlendMode::Additive},
                                     {"AdditiveLight", AlphaBlendMode::AdditiveLight},
                                     {"Premultiplied", AlphaBlendMode::Premultiplied},
                                     {"2pass", AlphaBlendMode::TwoPass}});
    integer("AlphaTest", r.alphaTest);
    integer("DepthWrite", r.depthWrite);
    integer("ViewDependentOpacity", r.viewDependentOpacity);
    real("UOffset", r.uOffset);
    real("VOffset", r.vOffset);
    real("USize", r.uSize);
    real("VSize", r.vSize);
    // "TRUE" and "2" both disable it; "yes" and "0" do not, since atoi gives 0 for text that is
    // not a number.
    if (const char* dtm = get("DtmDisable"))
        r.dtmDisable = strcasecmp(dtm, "true") == 0 || std::atoi(dtm) != 0;
    if (const char* compression = get("Compression"))
        r.compression = Named(compression, {{"default", 0}, {"argb", 1}, {"dxt3", 2}});
    integer("EnvMapped", r.envMapped);
    integer("EyeSpecular", r.eyeSpecular);
    integer("SpecularPower", r.specularPower);
    integer("RimLighting", r.rimLighting);
    integer("MaskedCM", r.maskedCM);
}

} // namespace KR
