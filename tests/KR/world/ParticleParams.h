/*
 * Carries behaviour parameters between definition text, live behaviours and plain strings, so that
 * a test can check that nothing is lost on the way. BehaviorReader turns text into behaviours, and
 * the three visitors are passed to a behaviour's VisitParams, which hands them references to its
 * fields. ParamFiller changes the fields, ParamWriter turns them into elements and ParamFlattener
 * into lines. A round trip fills a behaviour, writes it, reads the text back inside a behaviour
 * element and compares the flattened forms of both. The writer and the flattener append in
 * visiting order and don't clear their text, so each behaviour needs a fresh one.
 */
#pragma once
// Behaviours' parameters seen from a test: read from definition text without finishing the load
// (times stay milliseconds), written back as definition text, filled with chosen values, and
// flattened into text for comparison.
#include "KR/world/particles/parBehavior.h"
#include "KR/world/particles/parBehaviorRegistry.h"
#include "KSL/data/crXmlParser.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace partest {

using KR::Particles::ParamVisitor;
using KR::Particles::Vec3;
using KR::Particles::WordList;

// The behaviours of a definition text as the file gives them: created, read, not yet loaded.
class BehaviorReader final : public KSL::IXmlReader {
public:
    // Returning null lets the parser go on; a message reports an error, which Read turns into a
    // test failure.
    const char* OnElementStart(KSL::IXmlElement* element) override
    {
        if (element->GetNameID() == KR::Particles::Key::Behavior) {
            m_current.reset(KR::Particles::CreateBehavior(element->GetAttribute(KR::Particles::Attr::Type)));
            return m_current ? nullptr : "Invalid Behavior";
        }
        // Elements outside a behaviour, such as the root of the definition, find no current
        // behaviour and are skipped.
        if (m_current)
            m_current->ReadElement(*element);
        return nullptr;
    }
    const char* OnElementEnd(KSL::IXmlElement* element) override
    {
        // The ends of parameter elements come here too, so the name is checked. Moving the
        // behaviour out leaves m_current null, and nothing is read into it after its end.
        if (element->GetNameID() == KR::Particles::Key::Behavior && m_current)
            behaviors.push_back(std::move(m_current));
        return nullptr;
    }

    static std::vector<std::unique_ptr<KR::Particles::Behavior>> Read(const std::string& text)
    {
        BehaviorReader reader;
        KSL::CXmlParser parser;
        EXPECT_EQ(parser.ParseText(text.data(), text.size(), &reader), nullptr) << text;
        // The move is needed: a member of a local is not moved by a plain return, and a vector of
        // unique_ptr can't be copied. After a parse error the list holds the behaviours completed
        // before it.
        return std::move(reader.behaviors);
    }

    std::vector<std::unique_ptr<KR::Particles::Behavior>> behaviors;

private:
    std::unique_ptr<KR::Particles::Behavior> m_current;
};

inline std::string Number(float value)
{
    char text[32];
    // Nine significant digits are enough to give back exactly the same float when the text is
    // read.
    snprintf(text, sizeof text, "%.9g", double(value));
    return text;
}

// Seconds whose conversion gives back the milliseconds: the half millisecond keeps truncation on
// the right side of the whole number.
inline std::string SecondsText(int32_t ms)
{
    char text[48];
    // 1500 becomes "1.500500", which times 1000 is 1500.5 and is cut to 1500; -250 becomes
    // "-0.250500" and is cut to -250.
    snprintf(text, sizeof text, "%.6f", (double(ms) + (ms < 0 ? -0.5 : 0.5)) / 1000.0);
    return text;
}

// Writes every visited parameter as the element the definition format gives it.
class ParamWriter final : public ParamVisitor {
public:
    // -1 is a special value and is written as it stands; as seconds it would come out as
    // "-0.001500".
    void Time(const KSL::StrID& key, int32_t& ms) override { Value(key, ms == -1 ? "-1" : SecondsText(ms)); }
    void TimeRange(const KSL::StrID& key, int32_t& minMs, int32_t& maxMs) override
    {
        // Each end is tested for -1 on its own, so a range may have one special end and one in
        // seconds.
        Element(key, {{"my:min", minMs == -1 ? "-1" : SecondsText(minMs)},
                      {"my:max", maxMs == -1 ? "-1" : SecondsText(maxMs)}});
    }
    // Unlike Time, this has no special case for -1.
    void Seconds(const KSL::StrID& key, int32_t& ms) override { Value(key, SecondsText(ms)); }
    void Int(const KSL::StrID& key, int32_t& value) override { Value(key, std::to_string(value)); }
    void Flag(const KSL::StrID& key, bool& value) override { Value(key, value ? "1" : "0"); }
    void Float(const KSL::StrID& key, float& value) override { Value(key, Number(value)); }
    void FloatRange(const KSL::StrID& key, float& min, float& max) override
    {
        Element(key, {{"my:min", Number(min)}, {"my:max", Number(max)}});
    }
    void IntRange(const KSL::StrID& key, int32_t& min, int32_t& max) override
    {
        Element(key, {{"my:min", std::to_string(min)}, {"my:max", std::to_string(max)}});
    }
    void Vector(const KSL::StrID& key, Vec3& v) override
    {
        Element(key, {{"my:x", Number(v.x)}, {"my:y", Number(v.y)}, {"my:z", Number(v.z)}});
    }
    void Color(const KSL::StrID& key, uint32_t& argb) override
    {
        // Alpha is not written, so only the three colour bytes reach the text: 0xFF040C14 gives 4,
        // 12 and 20.
        Element(key, {{"my:r", std::to_string(argb >> 16 & 0xFF)},
                      {"my:g", std::to_string(argb >> 8 & 0xFF)},
                      {"my:b", std::to_string(argb & 0xFF)}});
    }
    // The degrees and percentages that pack to the same 10-bit parts.
    void HsbColor(const KSL::StrID& key, uint32_t& packed) override
    {
        // Undoes the packing by trying whole numbers from 0 up and taking the first that gives the
        // part. With a scale of 100, part 511 gives 50, as 50 * 1023 / 100 is 511. Percentages go
        // past 100 because parts wrap at 1024: part 9 is found at 101, where 1033 & 0x3FF is 9.
        auto find = [](uint32_t part, uint32_t scale, uint32_t limit) {
            for (uint32_t v = 0; v < limit; ++v)
                if ((v * 1023u / scale & 0x3FF) == part)
                    return std::to_string(v);
            // The test is marked as failed but goes on, with "0" as a stand-by text that keeps the
            // element well formed.
            ADD_FAILURE() << "no text packs to " << part;
            return std::string("0");
        };
        Element(key, {{"my:r", find(packed >> 20 & 0x3FF, 360, 360)},
                      {"my:g", find(packed >> 10 & 0x3FF, 100, 2000)},
                      {"my:b", find(packed & 0x3FF, 100, 2000)}});
    }
    void Text(const KSL::StrID& key, std::string& value) override { Value(key, value); }
    void Bins(const KSL::StrID& key, uint32_t& mask) override
    {
        std::string letters;
        // Bit 0 is bin a and bit 8 is bin i, so mask 5 gives "ac". Higher bits are not written.
        for (int bit = 0; bit < 9; ++bit)
            if (mask >> bit & 1)
                letters += char('a' + bit);
        Value(key, letters);
    }
    void Word(const KSL::StrID& key, int32_t& value, const WordList& words) override
    {
        // An index outside the list gives an empty value instead of reading past the words.
        Value(key, value >= 0 && value < words.count ? words.words[value] : "");
    }

    std::string text;

private:
    void Value(const KSL::StrID& key, const std::string& value) { Element(key, {{"my:value", value}}); }
    // Keys and values go in without XML escaping, so a text parameter must not hold a quote, an
    // ampersand or an angle bracket.
    void Element(const KSL::StrID& key, const std::vector<std::pair<std::string, std::string>>& attributes)
    {
        text += "<" + std::string(key.c_str());
        for (const auto& [name, value] : attributes)
            text += " " + name + "=\"" + value + "\"";
        text += "/>";
    }
};

// Every parameter as "key=value" lines.
class ParamFlattener final : public ParamVisitor {
public:
    void Time(const KSL::StrID& key, int32_t& ms) override { Add(key, std::to_string(ms)); }
    void TimeRange(const KSL::StrID& key, int32_t& a, int32_t& b) override
    {
        Add(key, std::to_string(a) + "," + std::to_string(b));
    }
    void Seconds(const KSL::StrID& key, int32_t& ms) override { Add(key, std::to_string(ms)); }
    void Int(const KSL::StrID& key, int32_t& value) override { Add(key, std::to_string(value)); }
    void Flag(const KSL::StrID& key, bool& value) override { Add(key, value ? "1" : "0"); }
    void Float(const KSL::StrID& key, float& value) override { Add(key, Number(value)); }
    void FloatRange(const KSL::StrID& key, float& a, float& b) override { Add(key, Number(a) + "," + Number(b)); }
    void IntRange(const KSL::StrID& key, int32_t& a, int32_t& b) override
    {
        Add(key, std::to_string(a) + "," + std::to_string(b));
    }
    void Vector(const KSL::StrID& key, Vec3& v) override
    {
        Add(key, Number(v.x) + "," + Number(v.y) + "," + Number(v.z));
    }
    void Color(const KSL::StrID& key, uint32_t& argb) override { Add(key, std::to_string(argb)); }
    void HsbColor(const KSL::StrID& key, uint32_t& packed) override { Add(key, std::to_string(packed)); }
    void Text(const KSL::StrID& key, std::string& value) override { Add(key, value); }
    void Bins(const KSL::StrID& key, uint32_t& mask) override { Add(key, std::to_string(mask)); }
    // The index is compared, not the word, so this also works for an index outside the list.
    void Word(const KSL::StrID& key, int32_t& value, const WordList&) override { Add(key, std::to_string(value)); }

    // The behaviour can't be const because VisitParams hands out writable references; this visitor
    // only reads them.
    static std::string Of(KR::Particles::Behavior& behavior)
    {
        ParamFlattener flat;
        behavior.VisitParams(flat);
        return flat.text;
    }

    std::string text;

private:
    void Add(const KSL::StrID& key, const std::string& value) { text += std::string(key.c_str()) + "=" + value + "\n"; }
};

// Gives every parameter a value of its own, different from its default and from its neighbours'.
class ParamFiller final : public ParamVisitor {
public:
    void Time(const KSL::StrID&, int32_t& ms) override { ms = Next() * 37; }
    void TimeRange(const KSL::StrID&, int32_t& a, int32_t& b) override
    {
        // The second end is derived from the first, so that the range is in order: the first call
        // gives 44 and 294.
        a = Next() * 11;
        b = a + 250;
    }
    void Seconds(const KSL::StrID&, int32_t& ms) override { ms = Next() * 113; }
    void Int(const KSL::StrID&, int32_t& value) override { value = Next(); }
    // Turning the value over is the only way to differ from the default, and it uses up no number.
    void Flag(const KSL::StrID&, bool& value) override { value = !value; }
    void Float(const KSL::StrID&, float& value) override { value = float(Next()) * 0.37f - 1.5f; }
    void FloatRange(const KSL::StrID&, float& a, float& b) override
    {
        a = float(Next()) * 0.25f;
        b = a + 0.125f;
    }
    void IntRange(const KSL::StrID&, int32_t& a, int32_t& b) override
    {
        a = Next();
        b = a + 7;
    }
    void Vector(const KSL::StrID&, Vec3& v) override
    {
        // Braces evaluate from left to right, so x, y and z take successive numbers: 4, 7 and 10
        // give (2, -7, 1).
        v = {float(Next()) * 0.5f, -float(Next()), 0.1f * float(Next())};
    }
    // Alpha is set in full because ParamWriter doesn't write it. The factor gives each channel its
    // own value: 4 gives 0xFF040C14.
    void Color(const KSL::StrID&, uint32_t& argb) override { argb = 0xFF000000u | uint32_t(Next()) * 0x010305u; }
    void HsbColor(const KSL::StrID&, uint32_t& packed) override
    {
        // The language leaves open in which order the three arguments are evaluated, so a test
        // must not count on one particular packed value.
        packed = KR::Particles::PackHsb(Next() * 7, Next() % 101, Next() % 101);
    }
    void Text(const KSL::StrID&, std::string& value) override { value = "textures/fx/t" + std::to_string(Next()); }
    void Bins(const KSL::StrID&, uint32_t& mask) override { mask = uint32_t(Next()) & 0x1FF; }
    // The remainder keeps the index inside the list, where ParamWriter has a word for it; the list
    // must not be empty.
    void Word(const KSL::StrID&, int32_t& value, const WordList& words) override { value = Next() % words.count; }

private:
    // Gives 4, 7, 10 and so on, which keeps clear of 0, 1 and the special -1.
    int Next() { return ++m_counter * 3 + 1; }

    int m_counter = 0;
};

} // namespace partest
