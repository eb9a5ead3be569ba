#pragma once
#include "KSL/data/crTranslation.h"

#include <cstdint>
#include <string>

// The script layer's language table: the scripts' TranslateText gives a key's translation in the
// current language.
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

// Installs a fresh script-layer table as the program's translation table.
void ResetTranslationTable();

} // namespace KSL
