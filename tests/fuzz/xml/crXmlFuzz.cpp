// Feeds arbitrary bytes to the XML parser with a reader that touches every element's attributes
// and text, as the description readers do.
#include "KSL/data/crXml.h"
#include "KSL/data/crXmlParser.h"

namespace {

class TouchingReader final : public KSL::IXmlReader {
public:
    const char* OnElementStart(KSL::IXmlElement* element) override
    {
        for (uint32_t i = 0; i < element->GetAttributeCount(); ++i) {
            element->GetAttributeName(i);
            element->GetAttributeValue(i);
            const KSL::StrID name = element->GetAttributeNameID(i);
            element->GetAttributeInt(name);
            element->GetAttributeFloat(name);
        }
        element->GetAttributeNameID(element->GetAttributeCount());
        return nullptr;
    }
    const char* OnElementEnd(KSL::IXmlElement* element) override
    {
        element->GetText();
        element->GetTextLength();
        return nullptr;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KSL::RCPtr<KSL::CXmlParser> parser = new KSL::CXmlParser();
    TouchingReader reader;
    parser->ParseText(reinterpret_cast<const char*>(data), size, &reader);
    return 0;
}
