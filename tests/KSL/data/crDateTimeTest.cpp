/*
 * Formats dates and resolves translation keys, first with the default texts built into the keys
 * and then with a table installed. A key has the form [[id][default][comment]], and
 * DateTime::Format gets its month names through such keys, so a table changes dates too. The
 * installed table is a global pointer, which the test must clear again.
 */
#include "KSL/data/crDateTime.h"

#include "KSL/data/crTranslation.h"

#include <gtest/gtest.h>

using KSL::DateTime;

namespace {

DateTime At(int year, int month, int day, int hour, int minute, int second)
{
    DateTime time;
    time.year = static_cast<uint16_t>(year);
    time.month = static_cast<uint16_t>(month);
    time.day = static_cast<uint16_t>(day);
    time.hour = static_cast<uint16_t>(hour);
    time.minute = static_cast<uint16_t>(minute);
    time.second = static_cast<uint16_t>(second);
    return time;
}

} // namespace

TEST(DateTime, FormatsWithTheDefaultTexts)
{
    // The hour stays in 24-hour form and the suffix is just added: 12 and above give pm, so 14 is
    // "14:07:09 pm" and 0 is "00:05:09 am". Day and month 0 print as nothing, which leaves
    // "--2024".
    struct Case {
        DateTime time;
        const char* text;
    };
    for (const Case& c : {Case{At(2008, 3, 5, 14, 7, 9), "05-Mar-2008 14:07:09 pm"},
                          Case{At(2040, 12, 31, 11, 59, 59), "31-Dec-2040 11:59:59 am"},
                          Case{At(2000, 1, 1, 12, 0, 0), "01-Jan-2000 12:00:00 pm"},
                          Case{At(2010, 6, 15, 0, 5, 9), "15-Jun-2010 00:05:09 am"},
                          // Outside the name tables the numbers stand for themselves.
                          Case{At(1999, 6, 15, 8, 0, 0), "15-Jun-1999 08:00:00 am"},
                          Case{At(2041, 13, 32, 24, 0, 0), "32-13-2041 24:00:00 pm"},
                          Case{At(2024, 0, 0, 1, 2, 3), "--2024 01:02:03 am"}})
        EXPECT_EQ(DateTime::Format(c.time), c.text);
}

TEST(DateTime, NowAndCopies)
{
    const DateTime now = DateTime::Now();
    EXPECT_GE(now.year, 2000);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    DateTime copy;
    copy.Assign(now);
    EXPECT_EQ(DateTime::Format(copy), DateTime::Format(now));
}

TEST(Translation, WithoutATableKeysGiveTheirDefaultTexts)
{
    EXPECT_EQ(KSL::TranslateCStr("[[KSL_1570][Jan][datetime_month]]"), "Jan");
    EXPECT_EQ(KSL::TranslateCStr("[[id][][comment]]"), "");
    EXPECT_EQ(KSL::TranslateCStr("plain"), "plain");
    // The digit after the letter is the argument's number. A string argument that is itself a key
    // is translated before it is inserted, so the first one becomes Jan.
    EXPECT_EQ(KSL::TranslateFormat("[[id][%s1 of %d2][c]]", "[[KSL_1570][Jan][m]]", 7), "Jan of 7");
}

namespace {

// Translates one month the way a language table would and answers every other key with its default.
class GermanJanuary : public KSL::ITranslationTable {
public:
    void Translate(std::string& out, const std::string& text) override { TranslateCStr(out, text.c_str()); }
    void TranslateCStr(std::string& out, const char* text) override
    {
        // The table is taken out while the default is fetched; KSL::TranslateCStr would otherwise
        // call this method again without end.
        KSL::ITranslationTable* self = KSL::g_pTranslationTable;
        KSL::g_pTranslationTable = nullptr;
        // The closing bracket is part of the search, so a longer id with the same beginning does
        // not match.
        out = strstr(text, "[[KSL_1570]") ? "Januar" : KSL::TranslateCStr(text);
        KSL::g_pTranslationTable = self;
    }
    void Format(std::string&, const char*, ...) override {}
    void SetOption(int32_t) override {}
};

} // namespace

TEST(Translation, DatesGoThroughTheInstalledTable)
{
    GermanJanuary table;
    KSL::g_pTranslationTable = &table;
    EXPECT_EQ(KSL::TranslateCStr("[[KSL_1570][Jan][datetime_month]]"), "Januar");
    EXPECT_EQ(DateTime::Format(At(2000, 1, 1, 12, 0, 0)), "01-Januar-2000 12:00:00 pm");
    // The table lives on this test's stack, so the pointer must be cleared before it goes. The
    // checks above do not stop the test, so this line is reached even if one fails.
    KSL::g_pTranslationTable = nullptr;
}
