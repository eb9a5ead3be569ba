#pragma once
// Reads a material description (an XML document whose path is the material's name) into a
// record: textures with their "mc" flags, the effect and the properties, and nested
// sub-materials. The renderer itself loads only compiled sets; descriptions feed the tools
// that build them.
#include "KSL/data/crXml.h"

#include <memory>
#include <string>
#include <vector>

namespace KR {

// The texture elements of a description, in record order.
namespace DescriptionTexture {
enum : int { DiffuseMap, NormalMap, CMaskMap, ColorizationMap, EnvMap, EnvMaskMap, AmbientOcclusionMap, SIMap, Count };
}

// The AlphaBlend values; 1 to 4 are the blend-mode numbers of the material defines.
namespace AlphaBlendMode {
enum : int { None = 0, Blend = 1, Additive = 2, AdditiveLight = 3, Premultiplied = 4, TwoPass = 5 };
}

struct MaterialDescription {
    std::string textures[DescriptionTexture::Count];
    int mc[DescriptionTexture::Count] = {};
    std::string shader;
    int twoSided = 0, texScrollTime = 0, opacity = 100, selfIllum = 0, wind = 0, numInstances = 1;
    int terrainShaded = 0, castShadow = 0, receiveShadow = 0, water = 0, alphaBlend = AlphaBlendMode::None;
    int alphaTest = 0, depthWrite = 1, viewDependentOpacity = 0;
    float uOffset = 0.0f, vOffset = 0.0f, uSize = 1.0f, vSize = 1.0f;
    bool dtmDisable = false;
    int compression = 0; // 0 default, 1 argb, 2 dxt3
    int envMapped = 0, eyeSpecular = 0, specularPower = 0, rimLighting = 0, maskedCM = 0;
    std::vector<std::unique_ptr<MaterialDescription>> subMaterials;
};

class MaterialPersist : public KSL::IXmlReader {
public:
    // Sub-materials nest this deep at most; a deeper one is refused.
    static constexpr int kMaxDepth = 256;

    const char* OnElementStart(KSL::IXmlElement* element) override;
    const char* OnElementEnd(KSL::IXmlElement*) override { return nullptr; }

    MaterialDescription& GetRecord() { return m_record; }

private:
    void ReadProperties(KSL::IXmlElement* element);

    MaterialDescription m_record;
    MaterialDescription* m_current = nullptr;
    int m_depth = 0;
};

} // namespace KR
