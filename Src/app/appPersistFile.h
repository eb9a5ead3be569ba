#pragma once
// Saved files (games, cameras) as streams of persisted values.
#include "KSL/data/crPersistStream.h"

namespace KGE {

// The file at `path`, created or emptied, as a stream to write. Null or the error.
const char* OpenPersistWriter(const char* path, KSL::RCPtr<KSL::CStreamPSWrite>& stream);
// The file at `path` as a stream to read; others may keep reading and writing it. Null or the error.
const char* OpenPersistReader(const char* path, KSL::RCPtr<KSL::CStreamPSRead>& stream);

} // namespace KGE
