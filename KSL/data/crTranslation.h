#pragma once
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

// Translation of the texts the program shows. A text is a key of the form
// "[[identifier][default text][comment]]". The table that translates keys into the current language
// belongs to the script layer, which installs it; the system library's own texts (dates, messages)
// go through the same functions and show their default texts until then.
namespace KSL {

class ITranslationTable {
public:
    virtual ~ITranslationTable() = default;
    virtual void Translate(std::string& out, const std::string& text) = 0;
    virtual void TranslateCStr(std::string& out, const char* text) = 0;
    // One variadic argument per placeholder number: an int for %d, a C string for %s and %r.
    virtual void Format(std::string& out, const char* text, ...) = 0;
    virtual void SetOption(int32_t option) = 0;
};

extern ITranslationTable* g_pTranslationTable;
extern bool g_bAltLanguage;

using FormatArgs = std::vector<std::string>;

// A key's translation through the installed table; its default text while no table is installed.
std::string Translate(const std::string& text);
std::string TranslateCStr(const char* text);
bool IsBracketedText(const std::string& text);
// Translates `text` and fills its numbered placeholders (%sN translated, %dN and %rN as they are);
// `table` may be null (default texts).
void FormatTranslated(const char* text, ITranslationTable* table, std::string& out, const FormatArgs& args);
// One variadic argument per placeholder number of `text`: an int for %d, a C string for %s and %r.
std::string TranslateFormat(const char* text, ...);
void CollectFormatArgs(const char* text, va_list args, FormatArgs& out);
// "text@@@arg1@@@arg2...": the arguments fill the text's placeholders.
std::string TranslateTuple(const char* tuple);
// Reads a placeholder's number; returns the characters used (0 when there are no digits).
int ParsePlaceholderIndex(const char* text, uint32_t& number);

} // namespace KSL
