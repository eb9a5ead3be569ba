#pragma once
// Integer expressions of `#if` lines, after macro expansion and `defined` replacement.
#include <cstdint>
#include <string>

namespace plat {

// False with a reason on a malformed expression or a division by zero.
bool FxEvaluate(const std::string& expression, int64_t* value, std::string* error);

} // namespace plat
