#include "KSL/data/crTranslation.h"

#include <cstring>

namespace KSL {

ITranslationTable* g_pTranslationTable = nullptr;
bool g_bAltLanguage = false;

namespace {

std::string DefaultText(const char* key)
{
    const char* open = strstr(key, "][");
    const char* close = open ? strstr(open + 2, "][") : nullptr;
    if (strncmp(key, "[[", 2) != 0 || !close)
        return key;
    return std::string(open + 2, close);
}

} // namespace

std::string TranslateKey(const char* key)
{
    if (g_pTranslationTable) {
        std::string translated;
        g_pTranslationTable->TranslateCStr(translated, key);
        if (!translated.empty())
            return translated;
    }
    return DefaultText(key);
}

} // namespace KSL
