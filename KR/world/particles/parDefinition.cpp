/*
 * Turns the text of particle definition elements into parameter values. An ElementReader wraps one
 * element, and a behaviour offers it each of its parameters in turn; the method whose key equals
 * the element's name writes the field, the others leave theirs alone. Numeric kinds first check
 * their attributes with AreNumbers, which notes bad text in m_problems and so keeps the field's
 * old value. The free functions do the unit conversion and bit packing.
 */
#include "KR/world/particles/parDefinition.h"

#include "KSL/data/crXml.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace KR::Particles {

int32_t SaturatingMs(float seconds)
{
    return SaturateToInt(seconds * 1000.0f);
}

int32_t SecondsToMs(float seconds)
{
    // Only exactly -1 is special: -1 stays -1, while -0.5 becomes -500 like any other time.
    return seconds == -1.0f ? -1 : SaturatingMs(seconds);
}

uint32_t ParseBins(const char* text)
{
    uint32_t mask = 0;
    for (const char* c = text; c && *c; ++c) {
        // Setting bit 0x20 makes an ASCII capital lower case. "AC" gives bits 0 and 2, a mask of
        // 5; characters outside the range, such as separators, are skipped.
        const char lower = char(*c | 0x20);
        if (lower >= 'a' && lower <= 'i')
            mask |= 1u << (lower - 'a');
    }
    return mask;
}

uint32_t PackColor(int32_t r, int32_t g, int32_t b)
{
    // Only the low byte of each channel counts, so 256 packs as 0 and cannot spill into its
    // neighbour. 255, 128, 0 gives 0xFFFF8000.
    return 0xFF000000u + (uint32_t(r) & 0xFF) * 65536u + (uint32_t(g) & 0xFF) * 256u + (uint32_t(b) & 0xFF);
}

uint32_t PackHsb(int32_t hueDegrees, int32_t saturationPercent, int32_t brightnessPercent)
{
    // Scales each part to 0..1023 in whole numbers, rounding down: a hue of 180 gives 511, and 360
    // wraps to 0. A saturation of 50 gives 511, one of 100 gives 1023.
    const uint32_t hue = uint32_t(hueDegrees) % 360u * 1023u / 360u;
    const uint32_t saturation = uint32_t(saturationPercent) * 1023u / 100u;
    const uint32_t brightness = uint32_t(brightnessPercent) * 1023u / 100u;
    return (hue & 0x3FF) << 20 | (saturation & 0x3FF) << 10 | (brightness & 0x3FF);
}

ElementReader::ElementReader(KSL::IXmlElement& element) : m_element(element), m_name(element.GetNameID()) {}

bool ElementReader::Is(const KSL::StrID& key)
{
    // Stays set once a key has matched, so that Known() can be asked after the whole visit.
    m_known = m_known || key == m_name;
    return key == m_name;
}

namespace {

// A number as the element's readers take it: a decimal comma is a point, and nothing follows.
bool IsNumber(const char* text)
{
    // Works on a copy, since the comma has to be replaced: "1,5" passes as 1.5, while "1.5s" fails
    // on what follows the number.
    std::string number = text;
    std::replace(number.begin(), number.end(), ',', '.');
    char* end = nullptr;
    std::strtod(number.c_str(), &end);
    while (end && std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    return end != number.c_str() && end && *end == '\0';
}

} // namespace

bool ElementReader::AreNumbers(std::initializer_list<KSL::StrID> attributes)
{
    bool all = true;
    // An absent attribute is no problem here. The loop goes on after a bad one, so that every bad
    // attribute of the element gets its own note.
    for (const KSL::StrID& attribute : attributes)
        if (const char* text = m_element.GetAttribute(attribute); text && !IsNumber(text)) {
            m_problems.push_back(std::string(attribute.c_str()) + "=\"" + text + "\" is not a number");
            all = false;
        }
    return all;
}

// A value that is not a finite number reads as 0, so that no later conversion meets one.
float ElementReader::FloatOf(const KSL::StrID& attribute) const
{
    const float value = m_element.GetAttributeFloat(attribute);
    // IsNumber lets through what strtod accepts, and that includes "inf" and "nan".
    return std::isfinite(value) ? value : 0.0f;
}

int32_t ElementReader::IntOf(const KSL::StrID& attribute) const
{
    return m_element.GetAttributeInt(attribute);
}

void ElementReader::Time(const KSL::StrID& key, int32_t& ms)
{
    // Is() must come first: it stops AreNumbers from checking the element against parameters it
    // does not name, which would note the same bad text again and again.
    if (Is(key) && AreNumbers({Attr::Value}))
        ms = SecondsToMs(FloatOf(Attr::Value));
}

void ElementReader::TimeRange(const KSL::StrID& key, int32_t& minMs, int32_t& maxMs)
{
    // Both ends are checked before either is written, so a bad maximum cannot leave a new minimum
    // beside an old maximum.
    if (!Is(key) || !AreNumbers({Attr::Min, Attr::Max}))
        return;
    minMs = SecondsToMs(FloatOf(Attr::Min));
    maxMs = SecondsToMs(FloatOf(Attr::Max));
}

void ElementReader::Seconds(const KSL::StrID& key, int32_t& ms)
{
    // Here -1 is an ordinary number and becomes -1000.
    if (Is(key) && AreNumbers({Attr::Value}))
        ms = SaturatingMs(FloatOf(Attr::Value));
}

void ElementReader::Int(const KSL::StrID& key, int32_t& value)
{
    if (Is(key) && AreNumbers({Attr::Value}))
        value = IntOf(Attr::Value);
}

void ElementReader::Flag(const KSL::StrID& key, bool& value)
{
    if (Is(key) && AreNumbers({Attr::Value}))
        value = IntOf(Attr::Value) == 1;
}

void ElementReader::Float(const KSL::StrID& key, float& value)
{
    if (Is(key) && AreNumbers({Attr::Value}))
        value = FloatOf(Attr::Value);
}

void ElementReader::FloatRange(const KSL::StrID& key, float& min, float& max)
{
    if (!Is(key) || !AreNumbers({Attr::Min, Attr::Max}))
        return;
    min = FloatOf(Attr::Min);
    max = FloatOf(Attr::Max);
}

void ElementReader::IntRange(const KSL::StrID& key, int32_t& min, int32_t& max)
{
    if (!Is(key) || !AreNumbers({Attr::Min, Attr::Max}))
        return;
    min = IntOf(Attr::Min);
    max = IntOf(Attr::Max);
}

void ElementReader::Vector(const KSL::StrID& key, Vec3& value)
{
    if (Is(key) && AreNumbers({Attr::X, Attr::Y, Attr::Z}))
        value = {FloatOf(Attr::X), FloatOf(Attr::Y), FloatOf(Attr::Z)};
}

void ElementReader::Color(const KSL::StrID& key, uint32_t& argb)
{
    if (Is(key) && AreNumbers({Attr::R, Attr::G, Attr::B}))
        argb = PackColor(IntOf(Attr::R), IntOf(Attr::G), IntOf(Attr::B));
}

void ElementReader::HsbColor(const KSL::StrID& key, uint32_t& packed)
{
    if (Is(key) && AreNumbers({Attr::R, Attr::G, Attr::B}))
        packed = PackHsb(IntOf(Attr::R), IntOf(Attr::G), IntOf(Attr::B));
}

void ElementReader::Text(const KSL::StrID& key, std::string& value)
{
    if (Is(key))
        m_element.GetAttributeString(value, Attr::Value);
}

void ElementReader::Bins(const KSL::StrID& key, uint32_t& mask)
{
    // Without the attribute ParseBins gets null and the mask becomes 0; the old bins are not kept.
    if (Is(key))
        mask = ParseBins(m_element.GetAttribute(Attr::Value));
}

void ElementReader::Word(const KSL::StrID& key, int32_t& value, const WordList& words)
{
    if (!Is(key))
        return;
    const char* text = m_element.GetAttribute(Attr::Value);
    // The position of the word in the list is the value stored; the comparison is case-sensitive.
    for (int i = 0; i < words.count; ++i)
        if (text && strcmp(text, words.words[i]) == 0) {
            value = i;
            return;
        }
    if (text)
        m_problems.push_back(std::string(Attr::Value.c_str()) + "=\"" + text + "\" is not one of its words");
    // Also reached when the attribute is absent, which takes the fallback value but is not noted
    // as a problem.
    if (!words.keepOnUnknown)
        value = words.otherwise;
}

} // namespace KR::Particles
