#pragma once
#include "KSL/data/crTranslation.h"

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

// Translation of the texts the program shows. A text is a key of the form
// "[[identifier][default text][comment]]"; the scripts' TranslateText gives its translation in the
// current language, whose numbered placeholders (%s1, %d2, %r3) are then filled from arguments.
namespace KSL {

// The table of the script layer: TranslateText of the scripts gives the translation.
class CTranslationTable : public ITranslationTable {
public:
    void Translate(std::string& out, const std::string& text) override;
    void TranslateCStr(std::string& out, const char* text) override;
    void Format(std::string& out, const char* text, ...) override;
    void SetOption(int32_t option) override;

private:
    int32_t m_option = 0;
};

using FormatArgs = std::vector<std::string>;

void ResetTranslationTable();
std::string Translate(const std::string& text);
std::string TranslateCStr(const char* text);
bool IsBracketedText(const std::string& text);
void FormatTranslated(const char* text, ITranslationTable* table, std::string& out, const FormatArgs& args);
std::string TranslateFormat(const char* text, ...);
void CollectFormatArgs(const char* text, va_list args, FormatArgs& out);
std::string TranslateTuple(const char* tuple);
// Reads a placeholder's number; returns the characters used (0 when there are no digits).
int ParsePlaceholderIndex(const char* text, uint32_t& number);

} // namespace KSL
