// KR::LogError and its result namer keep the renderer's names; they live here so that every layer
// below the renderer can log graphics results.
#pragma once
#include "KSL/core/crDebug.h"

#include <cstdint>

namespace KSL {
extern DebugCategory g_catDX9, g_catKR;
}

namespace KR {

// Names a graphics result code for log lines; installed by the graphics layer. Until then codes
// print as eight hexadecimal digits.
using ResultNamer = const char* (*)(int32_t result);
void SetResultNamer(ResultNamer namer);

// A renderer error line on "DX9": the result's name and a line break (when the result is not 0),
// then the formatted message.
void LogError(int32_t result, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The fatal message for a graphics device the game cannot run on.
void LogUnsupportedVideoCard();

} // namespace KR
