#pragma once
#include <string>
#include <utility>
#include <vector>

namespace KSL {
namespace Terminal {

// Every key name with its virtual key, in the order the table was built.
using KeyNameTable = std::vector<std::pair<std::string, int>>;

void BuildKeyNameTable();
void ClearKeyNameTable();
const KeyNameTable& GetKeyNameTable();

// The virtual key of a name (names longer than one character are not case-sensitive); 0 when
// unknown or empty.
int GetKeyCode(const char* name);
// Every name of the key in table order, joined by ","; empty for an unknown key.
std::string GetKeyNames(int virtualKey);

} // namespace Terminal
} // namespace KSL
