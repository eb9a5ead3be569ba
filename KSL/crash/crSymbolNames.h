#pragma once
#include <cstddef>

namespace KSL {
namespace Debug {

// Names of functions as crash reports show them, from the symbol names the toolchain stores
// (mangled C++ names, plain C names, or already readable names). Signal-safe: no allocation.

// The function's own name without scopes or signature: "Update" for CFoo::Update.
void PlainSymbolName(const char* symbol, char* out, size_t size);
// The innermost scope and the name: "CFoo::Update"; a name without scope stays as it is.
void ShortSymbolName(const char* symbol, char* out, size_t size);

} // namespace Debug
} // namespace KSL
