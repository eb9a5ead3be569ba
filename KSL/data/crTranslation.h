#pragma once
#include <cstdint>
#include <string>

// Translation of the texts the program shows. A text is a key of the form
// "[[identifier][default text][comment]]". The table that translates keys into the current language
// belongs to the script layer, which installs it; the system library's own texts (dates, messages)
// reach it through TranslateKey.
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

// The key's translation through the installed table; its default text while no table is installed
// or the table gives nothing. A text that is not a key stands for itself.
std::string TranslateKey(const char* key);

} // namespace KSL
