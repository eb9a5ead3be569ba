#include "KGE/lua/text/luaTranslation.h"

#include "KGE/lua/luaCalls.h"

namespace KSL {

void CTranslationTable::Translate(std::string& out, const std::string& text)
{
    // The text goes to the script as a value: it is never written into script source.
    out = KGE::LuaEvalCallString("", "TranslateText", text);
}

void CTranslationTable::TranslateCStr(std::string& out, const char* text)
{
    if (!text || !*text) {
        out.clear();
        return;
    }
    Translate(out, text);
}

void CTranslationTable::Format(std::string& out, const char* text, ...)
{
    FormatArgs args;
    va_list list;
    va_start(list, text);
    CollectFormatArgs(text, list, args);
    va_end(list);
    FormatTranslated(text, this, out, args);
}

void CTranslationTable::SetOption(int32_t option)
{
    m_option = option;
    g_bAltLanguage = option != 0;
}

void ResetTranslationTable()
{
    delete g_pTranslationTable;
    g_pTranslationTable = new CTranslationTable;
}

} // namespace KSL
