/*
 * Keeps a per-thread stack of named callback scopes, linked through the objects themselves, so
 * scopes must end in reverse order of their start.
 */
#include "KGE/lua/luaCallbackScope.h"

namespace KGE {

namespace {

thread_local ScriptCallbackScope* s_innermost = nullptr;

} // namespace

ScriptCallbackScope::ScriptCallbackScope(const char* callback) : m_callback(callback), m_outer(s_innermost)
{
    s_innermost = this;
}

ScriptCallbackScope::~ScriptCallbackScope()
{
    s_innermost = m_outer;
}

const char* ScriptCallbackScope::Current()
{
    return s_innermost ? s_innermost->m_callback : nullptr;
}

} // namespace KGE
