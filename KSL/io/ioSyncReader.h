#pragma once
#include "KSL/io/ioAsyncReader.h"

#include <memory>

namespace KSL {

// A reader without threads for code written against IAsyncReader: each request is served at once
// on the calling thread and its id reads kDone once. A request that fails gets no id (0), which
// reads kFailed. RequestEx drops its callback and its data: the read happens, no callback runs.
// ReadToBuffer is not offered here and answers kRefused, which reads kFailed.
std::unique_ptr<IAsyncReader> CreateSyncReader();

} // namespace KSL
