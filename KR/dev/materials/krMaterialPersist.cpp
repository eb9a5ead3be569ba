#include "KR/dev/materials/krMaterialPersist.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/core/crThreadError.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace KR {

namespace {

const char* const kTextureElements[DescriptionTexture::Count] = {
    "DiffuseMap", "NormalMap", "CMaskMap", "ColorizationMap", "EnvMap", "EnvMaskMap", "AmbientOcclusionMap", "SIMap"};

// A value from a list of names, the default for anything else.
int Named(const char* text, std::initializer_list<std::pair<const char*, int>> names)
{
    for (const auto& [name, value] : names) {
        if (text && std::strcmp(text, name) == 0)
            return value;
    }
    return 0;
}

} // namespace

const char* MaterialPersist::OnElementStart(KSL::IXmlElement* element)
{
    const char* name = element->GetName();
    if (std::strcmp(name, "Material") == 0) {
        if (!m_current) {
            m_current = &m_record;
        } else {
            if (++m_depth > kMaxDepth)
                return KSL::Debug::SetThreadErrorF(KSL::Error::InvalidFormat, "Sub-materials nest deeper than %d",
                                                   kMaxDepth);
            m_current->subMaterials.push_back(std::make_unique<MaterialDescription>());
            m_current = m_current->subMaterials.back().get();
        }
        return nullptr;
    }
    // Elements before the first "Material" describe the record itself.
    MaterialDescription& record = m_current ? *m_current : m_record;
    for (int i = 0; i < DescriptionTexture::Count; ++i) {
        if (std::strcmp(name, kTextureElements[i]) != 0)
            continue;
        const char* path = element->GetAttribute(KSL::StrID("Name"));
        if (!path)
            KSL_ERROR(KSL::g_catKR, "Missing 'Name' attribute in the <'%s'> tag!", name);
        else
            record.textures[i] = path[0] == '/' ? path + 1 : path;
        record.mc[i] = std::clamp(element->GetAttributeInt(KSL::StrID("mc")), 0, 1);
        return nullptr;
    }
    if (std::strcmp(name, "Property") == 0) {
        ReadProperties(element);
    } else if (std::strcmp(name, "Shader") == 0 || std::strcmp(name, "ShaderNoShadow") == 0) {
        if (const char* effect = element->GetAttribute(KSL::StrID("Name")))
            record.shader = effect;
        else
            KSL_ERROR(KSL::g_catKR, "Missing 'Name' attribute in the <'ShaderShadow'> tag!");
    }
    return nullptr;
}

void MaterialPersist::ReadProperties(KSL::IXmlElement* element)
{
    MaterialDescription& r = m_current ? *m_current : m_record;
    auto integer = [&](const char* attribute, int& value) {
        const KSL::StrID id(attribute);
        if (element->GetAttribute(id))
            value = element->GetAttributeInt(id);
    };
    auto real = [&](const char* attribute, float& value) {
        const KSL::StrID id(attribute);
        if (element->GetAttribute(id))
            value = element->GetAttributeFloat(id);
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
    if (const char* blend = element->GetAttribute(KSL::StrID("AlphaBlend")))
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
    if (const char* dtm = element->GetAttribute(KSL::StrID("DtmDisable")))
        r.dtmDisable = strcasecmp(dtm, "true") == 0 || std::atoi(dtm) != 0;
    if (const char* compression = element->GetAttribute(KSL::StrID("Compression")))
        r.compression = Named(compression, {{"default", 0}, {"argb", 1}, {"dxt3", 2}});
    integer("EnvMapped", r.envMapped);
    integer("EyeSpecular", r.eyeSpecular);
    integer("SpecularPower", r.specularPower);
    integer("RimLighting", r.rimLighting);
    integer("MaskedCM", r.maskedCM);
}

} // namespace KR
