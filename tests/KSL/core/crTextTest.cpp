/*
 * Pins the text helpers to exact results, mostly through tables of inputs and expected outputs.
 * Output buffers are often prefilled with a marker or passed with a tight limit, so a write past
 * the allowed end shows up. The helpers are tested one by one, except that the Base64 round trip
 * feeds the encoder's output to the decoder.
 */
#include "KSL/core/crText.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KSL;

TEST(Base64, EncodeTable)
{
    struct Case {
        std::string input;
        bool backslash;
        std::string expected;
    } cases[] = {
        {"abc", false, "YWJj"},
        {"a", false, "YQ=="},
        {"ab", false, "YWI="},
        {"", false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Base64Encode(c.input.data(), c.input.size(), c.backslash), c.expected) << c.input;
}

TEST(Base64, LineBreaksCountTheWholeOutput)
{
    // 57 bytes are 19 groups of three and give 76 symbols without padding. 56 bytes give 75
    // symbols and one "=". Both reach 76 characters, and the line break makes 77.
    const std::string bytes57(57, 'a'), bytes56(56, 'a');
    const std::string full = Base64Encode(bytes57.data(), 57, false);
    ASSERT_EQ(full.size(), 77u);
    EXPECT_EQ(full.substr(0, 76).find_first_of("=\n"), std::string::npos);
    EXPECT_EQ(full.back(), '\n');

    const std::string padded = Base64Encode(bytes56.data(), 56, false);
    ASSERT_EQ(padded.size(), 77u);
    EXPECT_EQ(padded.substr(75), "=\n");
    EXPECT_EQ(padded.substr(0, 75).find_first_of("=\n"), std::string::npos);

    // Later lines hold 75 symbols, or 74 when each break carries a backslash.
    const std::string longInput(300, 'z');
    const std::string plain = Base64Encode(longInput.data(), longInput.size(), false);
    // A break falls where the output so far, earlier breaks included, reaches a multiple of 76.
    // The first line and its break take 77 characters, so 75 symbols are left before 152.
    EXPECT_EQ(plain.find('\n', 77) - 77, 75u);
    const std::string quoted = Base64Encode(longInput.data(), longInput.size(), true);
    EXPECT_EQ(quoted.substr(76, 2), "\\\n");
    // Here the first break takes two characters, so the second line starts at 78 and holds 74
    // symbols before 152.
    EXPECT_EQ(quoted.find('\\', 78) - 78, 74u);
}

TEST(Base64, DecodeCountsAndCapacity)
{
    // Padding ends a group, not the text: "YQ==YWJj" gives "a" and then "abc", four bytes in all.
    // Spaces, line breaks and backslashes are skipped.
    struct Case {
        const char* text;
        int size;
        std::string bytes;
    } cases[] = {
        {"YWJj", 3, "abc"}, {"YQ==", 1, "a"}, {"YWI=", 2, "ab"},       {"YQ", 1, "a"}, // unpadded short groups count only their whole bytes
        {"QQ", 1, "A"},     {"YWI", 2, "ab"}, {"YQ==YWJj", 4, "aabc"}, {"YW\nJ j\\", 3, "abc"}, {"", 0, ""},
    };
    for (const Case& c : cases) {
        unsigned char out[16] = {};
        EXPECT_EQ(Base64Decode(c.text, out, sizeof out), c.size) << c.text;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), c.bytes.size()), c.bytes) << c.text;
        EXPECT_EQ(out[c.bytes.size()], 0) << c.text << ": nothing is written past the data";
        // With no buffer and capacity 0 the same size comes back, so a caller can measure first
        // and allocate afterwards.
        EXPECT_EQ(Base64Decode(c.text, nullptr, 0), c.size) << c.text;
    }
    unsigned char small[2] = {0xEE, 0xEE};
    unsigned char guard = 0xEE;
    // Eight symbols hold six bytes. The result is that full size even though the capacity lets
    // only the first byte be written, so a result above the capacity means the output was cut.
    EXPECT_EQ(Base64Decode("YWJjZGVm", small, 1), 6);
    EXPECT_EQ(small[0], 'a');
    EXPECT_EQ(small[1], 0xEE);
    EXPECT_EQ(guard, 0xEE);
}

TEST(Base64, RoundTripsEveryByte)
{
    std::vector<unsigned char> bytes(1000);
    // 7 is odd, so i * 7 + 3 runs through all 256 byte values in any 256 steps, and 1000 steps
    // cover them all.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    // The encoder's two kinds of line break must both be skipped on the way back.
    for (bool backslash : {false, true}) {
        const std::string text = Base64Encode(bytes.data(), bytes.size(), backslash);
        std::vector<unsigned char> back(bytes.size());
        EXPECT_EQ(Base64Decode(text.c_str(), back.data(), int(back.size())), int(bytes.size()));
        EXPECT_EQ(back, bytes);
    }
}

TEST(Utf, EncodeAndDecode)
{
    char out[16];
    const char16_t euro[] = {0x20AC, 0};
    // A null result means success; otherwise it is the kind of error. The last argument points one
    // past the end of the buffer.
    ASSERT_EQ(WideToUtf8(euro, out, out + sizeof out), nullptr);
    EXPECT_EQ(std::string(out), "\xE2\x82\xAC");
    EXPECT_EQ(WideToUtf8(euro, out, out + 3), Error::Utf8BufferOverflow) << "the terminator must fit";

    // One, two and three bytes in turn: 0x800 is the first value that needs three. The lone
    // surrogate 0xD800 is not refused but encoded like any other unit, as ED A0 80.
    const char16_t mixed[] = {u'A', 0xE9, 0x800, 0xD800, 0};
    EXPECT_EQ(WideToUtf8String(mixed), "A\xC3\xA9\xE0\xA0\x80\xED\xA0\x80");

    char16_t wide[4] = {};
    ASSERT_EQ(Utf8ToWide("\xC3\xA9", wide, wide + 4), nullptr);
    EXPECT_EQ(wide[0], 0x00E9);
    EXPECT_EQ(wide[1], 0);

    // The letter alone would fit, but there is no room for the terminator, so the call fails.
    char16_t one[1];
    EXPECT_EQ(Utf8ToWide("x", one, one + 1), Error::Utf8BufferOverflow);
    // The failure also leaves a readable text in the calling thread's message buffer.
    EXPECT_STREQ(Debug::FindThreadMessageBuffer(), "UTF8 buffer overflow -> no other information available");
}

TEST(Utf, TruncatedSequencesNeverReadPastTheTerminator)
{
    // The buffer continues after the terminator with bytes that must not be decoded.
    const char text[] = "\xE2\x82\0\x41\x42";
    char16_t wide[8];
    for (char16_t& unit : wide)
        unit = 0xFFFF;
    // The first byte announces three, but the third is the terminator. The broken sequence yields
    // one unit, the terminator follows at index 1, and index 2 keeps its marker. The value of the
    // first unit is left open.
    EXPECT_EQ(Utf8ToWide(text, wide, wide + 8, 5), nullptr);
    EXPECT_EQ(wide[1], 0);
    EXPECT_EQ(wide[2], 0xFFFF);
}

TEST(Utf, LengthAndAdvance)
{
    // The characters start at bytes 0, 1, 3 and 6, and the text ends at 7. The literal is split
    // because "b" would otherwise be read as a further digit of the hex escape.
    const char* text = "a\xC3\xA9\xE2\x82\xAC"
                       "b";
    EXPECT_EQ(Utf8Length(text), 4);
    EXPECT_EQ(Utf8Advance(text, 2), text + 3);
    EXPECT_EQ(Utf8Advance(text, 4), text + 7);
    // A negative count walks back over whole characters: from 7 to "b" at 6, then across three
    // bytes to 3.
    EXPECT_EQ(Utf8Advance(text + 7, -2), text + 3);
    EXPECT_EQ(Utf8Advance(text + 3, -1), text + 1);
}

TEST(Wildcard, Table)
{
    // The pattern must cover the whole text, and case is ignored. "*" may match nothing, while "?"
    // needs exactly one character, so "*?*?*?" wants at least three. In "abcbd" against "a*b?" the
    // star must grow past the first "b" to take "bc", or "bd" would be left over.
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    } cases[] = {
        {"Main.LUA", "*.lua", true},
        {"a", "??", false},
        {"xb", "*?b", true},
        {"b", "*?b", false},
        {"", "", true},
        {"a", "", false},
        {"", "*", true},
        {"", "**", true},
        {"abc", "a*", true},
        {"abc", "*c", true},
        {"abc", "a?c", true},
        {"abc", "a?d", false},
        {"abcbd", "a*b?", true},
        {"abc", "*?*?*?", true},
        {"ab", "*?*?*?", false},
        {"aXbXc", "a*b*c", true},
        {"abc", "?*", true},
        {"x.lua.bak", "*.lua", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchWildcard(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}

TEST(Text, ComparisonAndCase)
{
    EXPECT_EQ(StrNICmp("Hello", "hELLo", 5), 0);
    // The result is exactly -1, 0 or 1, not just a number with the right sign.
    EXPECT_EQ(StrNICmp("abc", "abd", 3), -1);
    EXPECT_EQ(StrNICmp("abd", "ABC", 3), 1);
    // The limit of 2 stops the comparison before the letters that differ.
    EXPECT_EQ(StrNICmp("abd", "ABC", 2), 0);
    EXPECT_TRUE(CharEqualNoCase("Q", "q"));
    // These two differ by 0x20, just like a letter's two cases, so folding without a check for
    // letters would make them equal.
    EXPECT_FALSE(CharEqualNoCase("[", "{"));
    EXPECT_EQ(ToLower("MiXeD 123"), "mixed 123");
    EXPECT_EQ(FormatString("%s-%04d", "x", 42), "x-0042");
    // Long results are cut to 16383 characters instead of failing.
    EXPECT_EQ(FormatString("%s", std::string(20000, 'y').c_str()).size(), 16383u);
}

TEST(Text, PathPieces)
{
    // An empty path gives null, whereas a path that ends in a slash gives an empty name. Callers
    // must handle both.
    EXPECT_EQ(GetFileName(""), nullptr);
    const char* bare = "file.txt";
    // The result points into the caller's text, so it lives only as long as that text does.
    EXPECT_EQ(GetFileName(bare), bare);
    EXPECT_STREQ(GetFileName("a/b\\c.lua"), "c.lua");
    EXPECT_STREQ(GetFileName("folder/"), "");
    EXPECT_EQ(GetFileExt(""), nullptr);
    EXPECT_EQ(GetFileExt("noext"), nullptr);
    // Only what follows the last dot counts, and it comes back without the dot.
    EXPECT_STREQ(GetFileExt("a.b/c.tar.gz"), "gz");

    char out[32];
    MakePath("name", out, "folder", sizeof out);
    EXPECT_STREQ(out, "folder/name");
    // A slash of either kind at the end of the folder is kept, and no second one is added.
    MakePath("name", out, "folder\\", sizeof out);
    EXPECT_STREQ(out, "folder\\name");
    MakePath("name", out, "", sizeof out);
    EXPECT_STREQ(out, "name");
    strcpy(out, "in/place");
    // Output and folder are the same buffer here, so the folder must not be overwritten before it
    // has been used.
    MakePath("x", out, out, sizeof out);
    EXPECT_STREQ(out, "in/place/x");
    // A size of 10 leaves nine characters and the terminator: "folder/" takes seven, so two of the
    // name remain.
    MakePath("a-very-long-name-that-does-not-fit", out, "folder", 10);
    EXPECT_STREQ(out, "folder/a-");
}

TEST(Text, HashBufferFixtures)
{
    struct Case {
        std::string bytes;
        uint32_t hash;
    } cases[] = {
        {"", 0},
        {"a", 0x4866210b},
        {"ab", 0x8d55535e},
        {"abc", 0x1d272c17},
        {"abcd", 0x1cb7712c},
        {"Hello, world!", 0xc3330aef},
        {"\xff\x80\x7f", 0xd6ca5857}, // tail bytes are unsigned
    };
    for (const Case& c : cases)
        EXPECT_EQ(HashBuffer(c.bytes.data(), c.bytes.size()), c.hash) << c.bytes;
    // Null gives 0 whatever the length says, the same as an empty buffer, and is not read.
    EXPECT_EQ(HashBuffer(nullptr, 10), 0u);
    std::string all;
    // The text starts with a zero byte, so the hash must go by the length and not stop at a
    // terminator.
    for (int i = 0; i < 256; ++i)
        all += char(i);
    EXPECT_EQ(HashBuffer(all.data(), all.size()), 0x9e5a293eu);
}

TEST(Text, FindFileLineInText)
{
    // The last reference in the message wins: "a.lua:5 then b.lua:6" gives b.lua and 6. The number
    // may follow a colon or stand in brackets, with spaces around it, and a closing bracket is not
    // part of the rest. 123456789012 does not fit an int, so that message counts as having no
    // reference.
    struct Case {
        const char* message;
        const char* name; // null: no reference
        int line;
        const char* rest;
    } cases[] = {
        {"data/ui/main.lua:42: attempt to call a nil value", "data/ui/main.lua", 42, ": attempt to call a nil value"},
        {"Scripts/Menu.lua(7) failed", "Scripts/Menu.lua", 7, " failed"},
        {"[string] x.lua : 12 : y", "x.lua", 12, " : y"},
        {"Menu.lua( 9 ) here", "Menu.lua", 9, " here"},
        {"no reference 42 here", nullptr, 0, nullptr},
        {"other.txt:5: nope", nullptr, 0, nullptr},
        {"a.lua:5 then b.lua:6", "b.lua", 6, ""},
        {"big.lua:123456789012", nullptr, 0, nullptr},
        {"42", nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        char name[64] = "unchanged";
        int line = -1;
        const char* rest = nullptr;
        const char* found = FindFileLineInText("lua", c.message, name, sizeof name, &line, &rest);
        if (!c.name) {
            EXPECT_EQ(found, nullptr) << c.message;
            // Without a match only the null result is checked, and what the outputs then hold is
            // left open.
            continue;
        }
        ASSERT_NE(found, nullptr) << c.message;
        EXPECT_STREQ(name, c.name) << c.message;
        EXPECT_EQ(line, c.line) << c.message;
        EXPECT_STREQ(rest, c.rest) << c.message;
        // The returned pointer leads into the message, to the first letter of the file name, so a
        // caller can split the text there.
        EXPECT_EQ(std::string(found, strlen(c.name)), c.name);
    }
}
