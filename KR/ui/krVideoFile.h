#pragma once
// Videos read through the engine's file system, so that they play from packs as well as folders.
#include "platform/video/vidDecoder.h"

#include <memory>
#include <string>
#include <vector>

namespace KR {

// Null, with the reason in `error`, when the file cannot be opened or holds no video. The video
// plays the given sound tracks, or its first track when none are given.
std::unique_ptr<plat::VideoDecoder> OpenVideoFile(const char* name, std::string* error,
                                                  const std::vector<int32_t>& soundTracks = {});

} // namespace KR
