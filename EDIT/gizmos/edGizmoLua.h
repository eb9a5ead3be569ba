#pragma once
// The gizmo functions of the scripts' table `editor`; each acts only while its gizmo is the current
// brush.
struct lua_State;

namespace EDIT {

void RegisterGizmoEditorLua(lua_State* L);
// The selection's class filter and its inversion, handed on to the gizmos.
void SetGizmoClassFilters(const char* text);
void SetGizmoFilterExcludes(bool excludes);

} // namespace EDIT
