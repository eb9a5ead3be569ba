#pragma once
#include "KSL/io/ioAsyncReader.h"

#include <memory>

namespace KSL {

// A reader without threads for code written against IAsyncReader: each request is served at once
// on the calling thread and its id reads kDone once. A request that fails gets no id (0), which
// reads kFailed. Callbacks run on the calling thread right after their read. ReadToBuffer is not
// offered here and always answers 0.
std::unique_ptr<IAsyncReader> CreateSyncReader();

} // namespace KSL
