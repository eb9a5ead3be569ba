/*
 * Builds one CSound from the start tags of an XML file: a sound element sets its fields, while
 * sample and silence elements add weighted entries to the same object. Unsuitable entries are
 * skipped without an error, as no callback returns one.
 */
#include "KSL/snd/crSoundXmlReader.h"

namespace KSL {

namespace {

const StrID s_sound("sound"), s_type("type"), s_offset("offset"), s_delay("delay"), s_looping("looping"),
    s_minDistance("mindistance"), s_ref("ref"), s_sample("sample"), s_file("file"), s_frequency("frequency"),
    s_silence("silence");

} // namespace

CSoundXmlReader::CSoundXmlReader() : m_sound(new CSound) {}

const char* CSoundXmlReader::OnElementStart(IXmlElement* element)
{
    const StrID name = element->GetNameID();
    if (name == s_sound) {
        if (const char* ref = element->GetAttribute(s_ref)) {
            // The element's other attributes are not read once it has a reference, so the sound
            // keeps what it had.
            m_ref = StrID(ref);
            return nullptr;
        }
        const char* type = element->GetAttribute(s_type);
        m_sound->type = StrID(type ? type : "");
        m_sound->offset = element->GetAttributeInt(s_offset);
        m_sound->delay = element->GetAttributeInt(s_delay);
        m_sound->looping = element->GetAttributeInt(s_looping) != 0;
        const int minDistance = element->GetAttributeInt(s_minDistance);
        // 0 selects the default, so a file cannot ask for a distance of 0.
        m_sound->minDistance = minDistance != 0 ? minDistance : CSound::kDefaultMinDistance;
    } else if (name == s_sample) {
        const char* file = element->GetAttribute(s_file);
        const int weight = element->GetAttributeInt(s_frequency);
        if (file && weight >= 1)
            m_sound->AddSample(file, weight);
    } else if (name == s_silence) {
        const int weight = element->GetAttributeInt(s_frequency);
        if (weight >= 1)
            m_sound->AddSilence(weight);
    }
    return nullptr;
}

} // namespace KSL
