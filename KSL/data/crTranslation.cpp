/*
 * Turns keys into display text and fills their numbered placeholders. TranslateFormat first lets
 * CollectFormatArgs read the variadic arguments by the placeholders of the untranslated key, then
 * FormatTranslated translates the key and inserts them by number, so a translation may reorder or
 * repeat them. TranslateTuple reaches the same formatter with arguments split from one string. The
 * functions share the global table pointer, and with none installed they fall back on the key's
 * default text.
 */
#include "KSL/data/crTranslation.h"

#include "KSL/core/crDebug.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace KSL {

ITranslationTable* g_pTranslationTable = nullptr;
bool g_bAltLanguage = false;

namespace {

// A byte that may stand after a '%', before a placeholder's number or between its digits; parsing
// steps over it.
constexpr char kSkip = 0x7F;
// TranslateTuple hands over no more arguments than this; placeholders with higher numbers then
// insert nothing.
constexpr size_t kMaxTupleArgs = 10;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

char Lower(char c)
{
    // The cast matters: tolower is undefined for negative values other than EOF, which a signed
    // char can hold.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string WrongFormatting(const std::string& translated, size_t position)
{
    // Holds just the fixed tail with the position; the translated text goes into the string, so
    // its length is no concern here.
    char text[64];
    std::string result = "Wrong formatting of text '";
    result += translated;
    std::snprintf(text, sizeof text, "' at pos %u!!!", static_cast<unsigned>(position));
    return result + text;
}


// What a key stands for while no language table is installed: its default text. A text that is
// not a key stands for itself.
std::string DefaultText(const char* key)
{
    const char* open = strstr(key, "][");
    // The search resumes right behind the first separator, so an empty default text is found too:
    // "[[id][][note]]" gives "".
    const char* close = open ? strstr(open + 2, "][") : nullptr;
    if (strncmp(key, "[[", 2) != 0 || !close)
        return key;
    return std::string(open + 2, close);
}

} // namespace

std::string Translate(const std::string& text)
{
    if (!g_pTranslationTable)
        return DefaultText(text.c_str());
    std::string out;
    g_pTranslationTable->Translate(out, text);
    return out;
}

std::string TranslateCStr(const char* text)
{
    // Null counts as an empty text here, while an installed table gets the pointer as given.
    if (!g_pTranslationTable)
        return DefaultText(text ? text : "");
    std::string out;
    g_pTranslationTable->TranslateCStr(out, text);
    return out;
}

bool IsBracketedText(const std::string& text)
{
    // An empty text passes, so FormatTranslated does not report it as an error.
    if (text.empty())
        return true;
    size_t open = text.find("[[");
    size_t firstSeparator = text.find("][");
    size_t lastSeparator = text.rfind("][");
    size_t close = text.rfind("]]");
    if (open == std::string::npos || firstSeparator == std::string::npos || close == std::string::npos)
        return false;
    // The two separators must be distinct, so "[[id][text]]", which has one, is refused and
    // "[[id][text][]]" is accepted.
    return open < firstSeparator && firstSeparator < lastSeparator && lastSeparator < close;
}

int ParsePlaceholderIndex(const char* text, uint32_t& number)
{
    number = 0;
    int used = 0;
    int digits = 0;
    if (text[used] == kSkip)
        ++used;
    for (;;) {
        // Stepped over only when a digit follows; otherwise the byte ends the number and stays in
        // the text.
        if (text[used] == kSkip && IsDigit(text[used + 1]))
            ++used;
        if (!IsDigit(text[used]))
            break;
        // A number past 32 bits stays at the largest, which no argument list reaches, rather than
        // wrapping round to a small one.
        const uint64_t next = uint64_t(number) * 10 + static_cast<uint32_t>(text[used] - '0');
        number = next > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(next);
        ++used;
        ++digits;
    }
    // Without digits the result is 0 even if a leading skip byte was passed, so callers need test
    // only this value.
    return digits ? used : 0;
}

// With no table, "[[id][%s1 of %d2][]]" and the arguments "[[a][Page][]]" and "7" give "Page of
// 7". A malformed placeholder replaces the whole output with an error text. Inserted arguments are
// not scanned again, so a '%' in them is harmless.
void FormatTranslated(const char* text, ITranslationTable* table, std::string& out, const FormatArgs& args)
{
    if (!IsBracketedText(text)) {
        KSL_ERROR(g_catLocCat, "Given non-bracketed text for translation");
        // The refused text becomes the default text of a new key, so it remains readable in the
        // result.
        out = std::string("[[NOT_IN_BRACKETS][") + text + "][]]";
        return;
    }
    std::string translated;
    if (table)
        table->TranslateCStr(translated, text);
    else
        translated = DefaultText(text);
    out.clear();
    const char* p = translated.c_str();
    while (*p) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        const char* letter = p + 1;
        if (*letter == kSkip)
            ++letter;
        if (*letter == '%') {
            out += '%';
            p = letter + 1;
            continue;
        }
        char type = Lower(*letter);
        // A '%' at the very end has no letter; the pointer then stays on the terminator instead of
        // passing it.
        const char* afterLetter = *letter ? letter + 1 : letter;
        size_t position = static_cast<size_t>(afterLetter - translated.c_str());
        if (type != 's' && type != 'd' && type != 'r') {
            out = WrongFormatting(translated, position);
            return;
        }
        uint32_t number = 0;
        int used = ParsePlaceholderIndex(afterLetter, number);
        // Placeholder numbers start at 1, as number - 1 indexes the arguments below.
        if (used == 0 || number == 0) {
            out = WrongFormatting(translated, position);
            return;
        }
        // A skip byte directly before a placeholder is dropped from the output.
        if (!out.empty() && out.back() == kSkip)
            out.pop_back();
        // A number beyond the arguments inserts nothing. A %s argument is translated through the
        // global table, even when `table` is a different one.
        if (number <= args.size())
            out += type == 's' ? Translate(args[number - 1]) : args[number - 1];
        p = afterLetter + used;
    }
}

// Variadic arguments can be read only in order and by their exact type, so a first pass records
// the type of each number and the highest one. Numbers left out of the text are read as C strings:
// "%d1 %s3" takes an int and then two strings. A malformed placeholder leaves `out` empty and
// reads no argument.
void CollectFormatArgs(const char* text, va_list args, FormatArgs& out)
{
    out.clear();
    std::vector<bool> isInteger;
    uint32_t highest = 0;
    for (const char* p = text; *p; ++p) {
        if (*p != '%')
            continue;
        const char* letter = p + 1;
        if (*letter == kSkip)
            ++letter;
        if (*letter == '%') {
            // The loop's own increment then passes the second '%', so it cannot start a
            // placeholder.
            p = letter;
            continue;
        }
        char type = Lower(*letter);
        if (type != 's' && type != 'd' && type != 'r')
            return;
        uint32_t number = 0;
        int used = ParsePlaceholderIndex(letter + 1, number);
        // The largest number is refused because number + 1 below would wrap to 0.
        if (used == 0 || number == UINT32_MAX)
            return;
        if (number > highest)
            highest = number;
        if (isInteger.size() < number + 1)
            isInteger.resize(number + 1, false);
        // When a number occurs more than once, its last placeholder decides the type.
        isInteger[number] = type == 'd';
        p = letter + used;
    }
    va_list copy;
    // Reading from a copy leaves the caller's list where it was.
    va_copy(copy, args);
    for (uint32_t n = 1; n <= highest; ++n) {
        if (isInteger[n]) {
            // Enough for the longest 32-bit value, "-2147483648", and its terminator.
            char number[16];
            std::snprintf(number, sizeof number, "%d", va_arg(copy, int));
            out.emplace_back(number);
        } else {
            const char* value = va_arg(copy, const char*);
            out.emplace_back(value ? value : "");
        }
    }
    va_end(copy);
}

std::string TranslateFormat(const char* text, ...)
{
    FormatArgs args;
    va_list list;
    va_start(list, text);
    CollectFormatArgs(text, list, args);
    va_end(list);
    std::string out;
    FormatTranslated(text, g_pTranslationTable, out, args);
    return out;
}

std::string TranslateTuple(const char* tuple)
{
    if (!tuple || !*tuple)
        return std::string();
    std::string whole = tuple;
    std::vector<std::string> pieces;
    size_t start = 0;
    // Empty pieces are kept, so "text@@@@@@b" has an empty first argument and "b" as its second.
    for (size_t at; (at = whole.find("@@@", start)) != std::string::npos; start = at + 3)
        pieces.push_back(whole.substr(start, at - start));
    pieces.push_back(whole.substr(start));

    // The arguments are texts already, so integer placeholders insert them raw.
    std::string& text = pieces[0];
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || i + 1 >= text.size())
            continue;
        if (text[i + 1] == 'd')
            text[i + 1] = 'r';
        // Passes the character after the '%' as well, so the 'd' in "%%d" is left alone.
        ++i;
    }
    // Without arguments the text is only translated: placeholders and "%%" stay as written.
    if (pieces.size() == 1)
        return TranslateCStr(text.c_str());
    FormatArgs args(pieces.begin() + 1, pieces.begin() + 1 + std::min(pieces.size() - 1, kMaxTupleArgs));
    std::string out;
    FormatTranslated(text.c_str(), g_pTranslationTable, out, args);
    return out;
}

} // namespace KSL
