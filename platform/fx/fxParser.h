#pragma once
// Reads a preprocessed effect into its compiled form: parameter declarations with sampler blocks,
// GLSL blocks, and techniques whose passes name a vertex and a pixel block and assign states.
#include "platform/fx/fxCompiled.h"
#include "platform/fx/fxPreprocessor.h"

namespace plat {

// Errors are added to *messages as "file(line): error: text"; false when any occurred.
bool FxParse(const FxPreprocessed& source, FxCompiled* out, std::string* messages);

// Preprocess and parse in one go.
bool FxCompileSource(const std::string& source, const FxMacro* macros, FxInclude* include, FxCompiled* out,
                     std::string* messages);

} // namespace plat
