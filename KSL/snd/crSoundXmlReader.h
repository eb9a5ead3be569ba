#pragma once
#include "KSL/data/crXml.h"
#include "KSL/snd/crSound.h"

namespace KSL {

// Fills one sound description from its XML file. The elements are recognised by name wherever they
// stand; a "ref" attribute makes the file stand for another description instead.
class CSoundXmlReader : public IXmlReader {
public:
    CSoundXmlReader();

    const char* OnElementStart(IXmlElement* element) override;
    const char* OnElementEnd(IXmlElement*) override { return nullptr; }

    const RCPtr<CSound>& GetSound() const { return m_sound; }
    StrID GetReferencedId() const { return m_ref; }

private:
    RCPtr<CSound> m_sound;
    StrID m_ref;
};

} // namespace KSL
