#pragma once

namespace KSL {

// Number conversions with the C library's rules in the "C" locale, whatever locale the process runs
// in, so that data files read the same on every machine.
double StrToDoubleC(const char* text, char** end = nullptr);
// atoi's rules (leading blanks, optional sign, decimal digits); out-of-range values clamp.
int AtoiC(const char* text);

} // namespace KSL
