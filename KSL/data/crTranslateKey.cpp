/*
 * Cuts the default text, the part between the first two "][" separators, out of a bracketed key.
 */
#include "KSL/data/crTranslateKey.h"

#include <cstring>

namespace KSL {

std::string TranslateKey(const char* key)
{
    const char* open = strstr(key, "][");
    const char* close = open ? strstr(open + 2, "][") : nullptr;
    if (strncmp(key, "[[", 2) != 0 || !close)
        return key;
    return std::string(open + 2, close);
}

} // namespace KSL
