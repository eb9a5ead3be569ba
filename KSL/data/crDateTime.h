#pragma once
#include <cstdint>
#include <string>

namespace KSL {

// A calendar date and time in the 16-byte layout of the file-time properties.
struct DateTime {
    uint16_t year = 0;
    uint16_t month = 0;     // 1-12
    uint16_t dayOfWeek = 0; // 0-6, Sunday = 0
    uint16_t day = 0;       // 1-31
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;

    // The current local time.
    static DateTime Now();
    void DateTimeCopy(const DateTime& other) { *this = other; }
    void Assign(const DateTime& other) { *this = other; }

    // The localised text, by default "05-Mar-2008 14:07:09 pm". Fields outside the name tables
    // (years outside 2000-2040 among them) appear as plain numbers.
    static std::string Format(const DateTime& time);
};
static_assert(sizeof(DateTime) == 16);

} // namespace KSL
