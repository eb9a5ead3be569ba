#pragma once
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

// Translation of the texts the program shows. A text is a key of the form
// "[[identifier][default text][comment]]"; the scripts' TranslateText gives its translation in the
// current language, whose numbered placeholders (%s1, %d2, %r3) are then filled from arguments.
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

class CTranslationTable : public ITranslationTable {
public:
    void Translate(std::string& out, const std::string& text) override;
    void TranslateCStr(std::string& out, const char* text) override;
    void Format(std::string& out, const char* text, ...) override;
    void SetOption(int32_t option) override;

private:
    int32_t m_option = 0;
};

extern ITranslationTable* g_pTranslationTable;
extern bool g_bAltLanguage;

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
