#pragma once
// The script core's C interface for engine code. The core is built with 32-bit integer numbers;
// its configuration header is forced into every unit that links the core, so lua_Number is int.
extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

static_assert(sizeof(lua_Number) == 4, "the script core must be configured with 32-bit integer numbers");
