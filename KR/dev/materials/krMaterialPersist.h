#pragma once
// Reads a material description (an XML document whose path is the material's name) into a
// record: textures with their "mc" flags, the effect and the properties, and nested
// sub-materials. The renderer itself loads only compiled sets; descriptions feed the tools
// that build them.
#include "KSL/data/crXml.h"
#include "KSL/data/crXmlParser.h"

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
    const MaterialDescription& GetRecord() const { return m_record; }
    // The parser reading the description, whose line each unknown field is named with.
    void SetParser(KSL::CXmlParser* parser) { m_parser = parser; }

    // "line N: ..." for each element and attribute the reader does not know: the game reads past
    // them, and the description's author wants to hear of them.
    std::vector<std::string> unknownFields;
    // The line of the description's effect element (0 when it names none or no parser was set).
    int32_t effectLine = 0;

private:
    // The element's attributes the reader looked for, so that the others can be named.
    class Asked {
    public:
        explicit Asked(KSL::IXmlElement* element) : m_element(element) {}
        const char* operator()(const char* attribute);
        std::vector<std::string> Unasked() const;

    private:
        KSL::IXmlElement* m_element;
        std::vector<std::string> m_asked;
    };

    void ReadProperties(KSL::IXmlElement* element, Asked& get);
    void NoteUnknown(const std::string& what);

    KSL::CXmlParser* m_parser = nullptr;
    MaterialDescription m_record;
    MaterialDescription* m_current = nullptr;
    int m_depth = 0;
};

} // namespace KR
