/*
 * Reads the local clock into a DateTime and turns a DateTime into localised text. Format picks
 * translatable entries for day, month, year and hour from name tables built once on first use,
 * adds the minute, the second and an am or pm mark, and hands them all to FormatTranslated with
 * the translatable pattern.
 */
#include "KSL/data/crDateTime.h"

#include "KSL/core/crText.h"
#include "KSL/data/crTranslation.h"
#include "platform/sys/sysClock.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace KSL {

namespace {

constexpr char kAm[] = "[[KSL_1537][am][datetime_am]]";
constexpr char kPm[] = "[[KSL_1538][pm][datetime_pm]]";
constexpr char kFormat[] = "[[KSL_1647][%s1-%s2-%s3 %s4:%r5:%r6 %s7][datetime_format]]";
constexpr int kFirstYear = 2000;

// The ids follow each other without a gap: days 1539-1569, months 1570-1581, years 1582-1622,
// hours 1623-1646, then 1647 in kFormat.
struct NameTables {
    // Slot 0 of days and months stays empty, so that the calendar number itself is the index.
    std::array<std::string, 32> days;
    std::array<std::string, 13> months;
    std::array<std::string, 41> years;
    std::array<std::string, 24> hours;

    NameTables()
    {
        static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        for (int d = 1; d <= 31; ++d)
            days[d] = FormatString("[[KSL_%d][%02d][datetime_day]]", 1538 + d, d);
        for (int m = 1; m <= 12; ++m)
            months[m] = FormatString("[[KSL_%d][%s][datetime_month]]", 1569 + m, kMonths[m - 1]);
        // The 41 entries cover 2000 to 2040; 2008 is entry 8 with id 1590.
        for (int y = 0; y < 41; ++y)
            years[y] = FormatString("[[KSL_%d][%04d][datetime_year]]", 1582 + y, kFirstYear + y);
        for (int h = 0; h < 24; ++h)
            hours[h] = FormatString("[[KSL_%d][%02d][datetime_hour]]", 1623 + h, h);
    }
};

const NameTables& Tables()
{
    static const NameTables tables;
    return tables;
}

// The table's entry at `index`, or the field's value as a number where the table has none.
template <size_t N>
std::string Entry(const std::array<std::string, N>& table, int index, int value, const char* numberFormat)
{
    // The year 1999 arrives as index -1 and is written as a number instead.
    if (index >= 0 && index < static_cast<int>(N))
        return table[static_cast<size_t>(index)];
    return FormatString(numberFormat, value);
}

} // namespace

DateTime DateTime::Now()
{
    const plat::LocalTime now = plat::Now();
    DateTime time;
    time.year = static_cast<uint16_t>(now.year);
    time.month = static_cast<uint16_t>(now.month);
    time.dayOfWeek = static_cast<uint16_t>(now.dayOfWeek);
    time.day = static_cast<uint16_t>(now.day);
    time.hour = static_cast<uint16_t>(now.hour);
    time.minute = static_cast<uint16_t>(now.minute);
    time.second = static_cast<uint16_t>(now.second);
    time.milliseconds = static_cast<uint16_t>(now.millisecond);
    return time;
}

std::string DateTime::Format(const DateTime& time)
{
    const NameTables& tables = Tables();
    // The order is that of the numbered arguments in kFormat, day first. The hour stays on the
    // 24-hour clock: 14 goes with pm.
    const FormatArgs args = {
        Entry(tables.days, time.day, time.day, "%02d"),
        Entry(tables.months, time.month, time.month, "%02d"),
        Entry(tables.years, time.year - kFirstYear, time.year, "%04d"),
        Entry(tables.hours, time.hour, time.hour, "%02d"),
        FormatString("%02d", time.minute),
        FormatString("%02d", time.second),
        time.hour >= 12 ? kPm : kAm,
    };
    std::string out;
    FormatTranslated(kFormat, g_pTranslationTable, out, args);
    return out;
}

} // namespace KSL
