#pragma once
#include "KSL/core/crStrID.h"
#include "KSL/data/crPersist.h"

#include <string>

namespace KSL {

// Texts in a persistence stream: a 32-bit length, then that many bytes without a terminator.
// Reading never trusts the length further than the bytes the stream actually holds.

// Reading stores a new text allocated through the global allocator in `*text` (the caller frees it);
// a null text is written as the empty one.
const char* PersistCString(IPersistStream* stream, char** text);
const char* PersistStdString(IPersistStream* stream, std::string* text);
const char* PersistStrID(IPersistStream* stream, StrID* id);

} // namespace KSL
