#pragma once
#include <string>

namespace KSL {

// The text a translation key "[[identifier][default text][comment]]" stands for. For now this is
// the key's default text; a text that is not a key stands for itself. The one place where the
// system library's own texts meet the language tables.
std::string TranslateKey(const char* key);

} // namespace KSL
