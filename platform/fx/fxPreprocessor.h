#pragma once
// The effect preprocessor: includes through a callback, object- and function-like macros,
// conditionals. Its output keeps, for each line, the file and line it came from.
#include "platform/fx/fxTypes.h"

#include <string>
#include <vector>

namespace plat {

struct FxSourceLine {
    std::string text;
    uint32_t file = 0; // index into FxPreprocessed::files
    uint32_t line = 0; // 1-based
};

struct FxPreprocessed {
    std::vector<std::string> files; // files[0] is the main source
    std::vector<FxSourceLine> lines;
};

// Errors are added to *messages as "file(line): error: text" lines; false when any occurred.
bool FxPreprocess(const std::string& source, const FxMacro* macros, FxInclude* include, FxPreprocessed* out,
                  std::string* messages);

} // namespace plat
