#pragma once
// Videos read through the engine's file system, so that they play from packs as well as folders.
#include "platform/video/vidDecoder.h"

#include <memory>
#include <string>

namespace KR {

// Null, with the reason in `error`, when the file cannot be opened or holds no video.
std::unique_ptr<plat::VideoDecoder> OpenVideoFile(const char* name, std::string* error);

} // namespace KR
