/*
 * Loads INI text in chunks, then reads, changes, enumerates and saves it. Sections and keys are
 * kept as an ordered list with comments and duplicates, so saving gives the text back in order,
 * while lookups ignore case and take the latest match. Failed calls leave their details in the
 * thread's error buffer, which the tests read directly afterwards. Enumerators are separate
 * objects that must cope with changes to the INI and with its end.
 */
#include "KSL/data/crHashIni.h"

#include "KSL/core/crThreadError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace KSL;

namespace {

RCPtr<CHashIni> Load(const std::string& text, size_t chunk = 32768)
{
    RCPtr<CHashIni> ini(new CHashIni());
    ini->BeginLoad();
    // The chunk size lets a test put borders in the middle of a line; it must not be zero, or the
    // loop would not advance.
    for (size_t at = 0; at < text.size(); at += chunk)
        ini->LoadChunk(text.data() + at, std::min(chunk, text.size() - at));
    ini->EndLoad();
    return ini;
}

std::vector<std::string> Names(RCPtr<IIni::IEnum> items)
{
    std::vector<std::string> names;
    // Next comes before the first GetName, since an enumerator starts ahead of its first item.
    // Once Next has failed, the name is null.
    while (items->Next())
        names.push_back(items->GetName());
    EXPECT_EQ(items->GetName(), nullptr);
    return names;
}

std::string Fixture(const char* name)
{
    // Binary mode keeps the line breaks as stored, which the byte comparison needs.
    std::ifstream file(std::string(getenv("ENGINE_FIXTURES")) + "/data/ini/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The example of the format: lines before the first section are ignored, blanks around keys and
// values are trimmed, a final line without a break still counts, and section names compare without
// regard to case (the later section wins).
const char kExample[] = "x=1\n[A] ;first\n k = v ;c\n;note\n\n[a]\nk=2";

} // namespace

TEST(HashIni, LoadsTheExampleAndSavesItCanonically)
{
    auto ini = Load(kExample);
    RCPtr<IIni::IEnum> sections;
    EXPECT_EQ(Names(*ini->EnumSections(&sections)), (std::vector<std::string>{"A", "a"}));
    // [A] and [a] are listed separately but name the same section in a lookup, so the later k=2
    // hides k=v.
    EXPECT_STREQ(ini->GetValue("A", "k"), "2");
    EXPECT_EQ(ini->GetValue("A", "x"), nullptr);
    EXPECT_EQ(ini->SaveToText(), "[A] ;first\r\nk=v ;c\r\n;note\r\n\r\n[a]\r\nk=2\r\n\r\n");
    // Chunk borders fall anywhere in a line.
    EXPECT_EQ(Load(kExample, 3)->SaveToText(), ini->SaveToText());
}

TEST(HashIni, FixtureRoundTripsByteForByte)
{
    const std::string text = Fixture("roundtrip.ini");
    ASSERT_FALSE(text.empty());
    auto ini = Load(text);
    EXPECT_EQ(ini->SaveToText(), text);
    // Duplicates: the latest section and the latest key win.
    EXPECT_EQ(ini->GetInt("Debug Categories", "render"), 1);
    EXPECT_STREQ(ini->GetValue("DEBUG", "MiniDump file"), "late.dmp");
    EXPECT_EQ(ini->GetValue("Debug", "Crash folder"), nullptr);
    RCPtr<IIni::IEnum> keys;
    // Enumeration lists both render entries, although a lookup answers with just the latest.
    EXPECT_EQ(Names(*ini->EnumKeys(&keys, "debug categories")), (std::vector<std::string>{"render", "render", "Core"}));
}

TEST(HashIni, Integers)
{
    auto ini = Load("[s]\nhex= 0x1F\nneg=-12\nbad=12a\nplus=+7\nempty=\nbare=0x\nwrap=4294967295\n");
    struct Case {
        const char* key;
        int value;
    };
    // Hex 0x1F is 31, and 4294967295 is 2^32 - 1, which wraps to -1 in a 32-bit int. Text with a
    // stray letter or without digits gives 0 as a missing key does, so the result alone does not
    // show an error.
    for (const Case& c : {Case{"hex", 31}, Case{"neg", -12}, Case{"bad", 0}, Case{"plus", 7}, Case{"empty", 0},
                          Case{"bare", 0}, Case{"wrap", -1}, Case{"missing", 0}})
        EXPECT_EQ(ini->GetInt("s", c.key), c.value) << c.key;
    // Asked again because the buffer holds the latest error, and the loop ended with the missing
    // key.
    ini->GetInt("s", "bad");
    EXPECT_STREQ(Debug::FindThreadMessageBuffer(), "Invalid Format -> no other information available");
    ini->GetInt("s", "missing");
    EXPECT_STREQ(Debug::FindThreadMessageBuffer(), "INI error -> key not found s - missing");
    EXPECT_EQ(ini->SetInt("s", "neg", -5), nullptr);
    EXPECT_STREQ(ini->GetValue("s", "neg"), "-5");
}

TEST(HashIni, ColoursAndFloats)
{
    auto ini = Load("[s]\nc=255,128,0\none=1\nrgba=1,2,3,4\nf=1.5, 2\n");
    // The numbers fill red, green and blue below a full alpha: 255,128,0 becomes FF FF 80 00.
    // Absent components count as 0 and a fourth is ignored, while a missing key gives 0, without
    // alpha.
    EXPECT_EQ(ini->GetColor("s", "c"), 0xFFFF8000u);
    EXPECT_EQ(ini->GetColor("s", "one"), 0xFF010000u);
    EXPECT_EQ(ini->GetColor("s", "rgba"), 0xFF010203u);
    EXPECT_EQ(ini->GetColor("s", "missing"), 0u);

    float values[3] = {0, 0, 9};
    // Two numbers for three places is a failure, yet the two that were read are stored.
    EXPECT_FALSE(ini->GetFloats("s", "f", values, 3));
    EXPECT_EQ(values[0], 1.5f);
    EXPECT_EQ(values[1], 2.0f);
    EXPECT_TRUE(ini->GetFloats("s", "f", values, 2));
    EXPECT_EQ(ini->GetFloat("s", "f"), 1.5f);
    EXPECT_EQ(ini->GetFloat("s", "missing"), 0.0f);
    float one = 0;
    EXPECT_TRUE(ini->GetFloatTo("s", "one", &one));
    EXPECT_EQ(one, 1.0f);

    const float written[3] = {1.5f, 0.1f, -3.0f};
    EXPECT_EQ(ini->SetFloats("s", "f", written, 3), nullptr);
    // The float is written with enough digits to read back as exactly the same value, which the
    // last check relies on.
    EXPECT_STREQ(ini->GetValue("s", "f"), "1.5, 0.10000000149011612, -3.");
    float back[3];
    EXPECT_TRUE(ini->GetFloats("s", "f", back, 3));
    EXPECT_EQ(back[1], 0.1f);
}

TEST(HashIni, SetAndRemoveKeepOrderAndComments)
{
    auto ini = Load("[s]\na=1 ;first\nb=2\n");
    // The match ignores case, so the existing line is changed in place: it keeps its position and
    // comment but takes the new spelling of the key. Unknown keys go to the end of their section,
    // unknown sections to the end of the file.
    EXPECT_EQ(ini->SetValue("s", "A", "9"), nullptr);
    EXPECT_EQ(ini->SetValue("s", "c", "3"), nullptr);
    EXPECT_EQ(ini->SetValue("new", "k", "v"), nullptr);
    EXPECT_EQ(ini->SaveToText(), "[s]\r\nA=9 ;first\r\nb=2\r\nc=3\r\n\r\n[new]\r\nk=v\r\n\r\n");

    // Changing calls return null on success and the error kind otherwise; the thread's buffer adds
    // which name was not found.
    EXPECT_STREQ(ini->RemoveKey("s", "zz"), "INI error");
    EXPECT_STREQ(Debug::FindThreadMessageBuffer(), "INI error -> key not found s - zz");
    EXPECT_STREQ(ini->RemoveSection("none"), "INI error");
    EXPECT_STREQ(Debug::FindThreadMessageBuffer(), "INI error -> section not found");
    EXPECT_EQ(ini->RemoveKey("s", "b"), nullptr);
    EXPECT_FALSE(ini->HasKey("s", "b"));
    EXPECT_EQ(ini->RemoveSection("S"), nullptr);
    EXPECT_FALSE(ini->HasSection("s"));
    EXPECT_TRUE(ini->HasSection("NEW"));
    EXPECT_EQ(ini->SaveToText(), "[new]\r\nk=v\r\n\r\n");
}

TEST(HashIni, KeyEnumeratorSkipsCommentLines)
{
    auto ini = Load("[s]\n;only a comment\nfirst=1\n;between\nsecond=2\n[empty]\n");
    RCPtr<IIni::IEnum> keys;
    // Comment lines are stored in the section for saving, so the enumerator has to step over them.
    // A missing section gives an enumerator that ends at once, not a null.
    EXPECT_EQ(Names(*ini->EnumKeys(&keys, "s")), (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(Names(*ini->EnumKeys(&keys, "empty")).empty());
    EXPECT_TRUE(Names(*ini->EnumKeys(&keys, "missing")).empty());
}

// An enumerator holds no reference to its INI: kept across removals it steps past what went and
// goes on with what is left; kept past a new load or past the INI itself it has ended.
TEST(HashIni, EnumeratorsKeptAcrossRemovalsStaySafe)
{
    auto ini = Load("[a]\nx=1\ny=2\nz=3\n[b]\nw=4\n[c]\n");
    RCPtr<IIni::IEnum> keys, sections;
    ini->EnumKeys(&keys, "a");
    ini->EnumSections(&sections);
    ASSERT_TRUE(keys->Next());
    EXPECT_STREQ(keys->GetName(), "x");
    ASSERT_TRUE(sections->Next());
    ASSERT_TRUE(sections->Next());
    EXPECT_STREQ(sections->GetName(), "b");
    // This removes the very key the enumerator stands on, so its position has to move on without
    // that record.
    ini->RemoveKey("a", "x");
    ASSERT_TRUE(keys->Next());
    EXPECT_STREQ(keys->GetName(), "y") << "the key after the removed one";
    ini->SetValue("a", "y", "20");
    ASSERT_TRUE(keys->Next());
    EXPECT_STREQ(keys->GetName(), "z") << "a new value for the current key is not met twice";
    ini->RemoveSection("b");
    ASSERT_TRUE(sections->Next());
    EXPECT_STREQ(sections->GetName(), "c");
    // With its section gone the key enumerator has nowhere to continue, so z is not followed by
    // anything and the name is null.
    ini->RemoveSection("a");
    EXPECT_FALSE(keys->Next());
    EXPECT_EQ(keys->GetName(), nullptr);

    ini->SetValue("c", "k", "1");
    ini->EnumKeys(&keys, "c");
    // The new text has a section and key of the same names, so an enumerator that merely searched
    // by name would wrongly go on.
    const std::string text = "[c]\nk=2\n";
    ini->BeginLoad();
    ini->LoadChunk(text.data(), text.size());
    ini->EndLoad();
    EXPECT_FALSE(keys->Next()) << "a load replaces every record";
    ini->EnumKeys(&keys, "c");
    ini->EnumSections(&sections);
    // This drops the last reference, so the INI is destroyed while both enumerators are still
    // held.
    ini = RCPtr<CHashIni>();
    EXPECT_FALSE(keys->Next()) << "the INI is gone";
    EXPECT_FALSE(sections->Next());
    EXPECT_EQ(sections->GetName(), nullptr);
}

// Lines are counted by their line feeds, whatever the breaks and chunks; a comment, a blank, a
// section or a line before any section is no setting without a value.
TEST(HashIni, LinesOfASectionWithoutAnEqualsSignAreListedWithTheirLineNumbers)
{
    const std::string text = "orphan\r\n[Settings] ;mine\r\nDeveloper 1\r\n;note\r\n\r\nWidth=2\nFull screen ; on\nk=";
    // Chunks of two bytes can part a carriage return from its line feed, and the pair must still
    // count as one break.
    for (const size_t chunk : {size_t(32768), size_t(2)}) {
        auto ini = Load(text, chunk);
        const auto& lines = ini->LinesWithoutValue();
        ASSERT_EQ(lines.size(), 2u) << chunk;
        EXPECT_EQ(lines[0].line, 3);
        EXPECT_EQ(lines[0].text, "Developer 1");
        EXPECT_EQ(lines[1].line, 7);
        EXPECT_EQ(lines[1].text, "Full screen");
        EXPECT_FALSE(ini->HasKey("Settings", "Developer")) << "the line is still not read as the key";
    }
    EXPECT_TRUE(Load("[s]\na=1\n")->LinesWithoutValue().empty());
}

TEST(HashIni, LongLinesAreSplit)
{
    // The first kMaxLineLength characters become a line of their own, the X at the limit is lost
    // in the split, and rest=1 is read as the next line.
    const std::string longKey(CHashIni::kMaxLineLength, 'k');
    auto ini = Load("[s]\n" + longKey + "Xrest=1\n");
    RCPtr<IIni::IEnum> keys;
    EXPECT_EQ(Names(*ini->EnumKeys(&keys, "s")), (std::vector<std::string>{longKey, "rest"}));
    EXPECT_STREQ(ini->GetValue("s", "rest"), "1");
}

TEST(HashIni, NameHashReadsSignedBytesAndIgnoresCase)
{
    EXPECT_EQ(CHashIni::HashName(""), 0u);
    // The values fit a sum of upper-case characters, each times 0x01010101: A is 0x41, and AB
    // gives 0x41 + 0x42 = 0x83 in each byte. The byte E9 counts as -23, and -23 times 0x01010101
    // wraps to 0xE8E8E8E9; read as unsigned it would give 0xE9E9E9E9.
    EXPECT_EQ(CHashIni::HashName("a"), 0x41414141u);
    EXPECT_EQ(CHashIni::HashName("A"), 0x41414141u);
    EXPECT_EQ(CHashIni::HashName("AB"), 0x83838383u);
    EXPECT_EQ(CHashIni::HashName("\xE9"), 0xE8E8E8E9u);
    EXPECT_EQ(CHashIni::HashName("Debug"), 0x68686867u);
}
