/*
 * Copies the EditorState.* script variables into an EditorState and back. ReadVars takes all of
 * them at once, clamps the brush size and derives the two size fields; the editor then works on
 * its copy, and WriteVars hands its changes back to the scripts. The two change tests compare the
 * copy with the live variables, so their answer holds only until the next read or write.
 */
#include "EDIT/core/edEditorState.h"

#include "KSL/settings/crConfigVar.h"

#include <algorithm>

namespace EDIT {

namespace {

// The variables live as long as the program and are shared by each EditorState, so two copies
// written one after the other overwrite each other's values.
KGE::LuaInt g_Active("EditorState.Active", nullptr, 0, KGE::kOnOff);
KGE::LuaInt g_Mode("EditorState.Mode", nullptr, 0);
KGE::LuaInt g_BrushType("EditorState.BrushType", nullptr, 0);
KGE::LuaInt g_BrushSize("EditorState.BrushSize", nullptr, 0);
KGE::LuaInt g_BrushPattern("EditorState.BrushPattern", nullptr, 0);
KGE::LuaInt g_HorizontalType("EditorState.BrushHorizontalTerrainType", nullptr, 0);
KGE::LuaInt g_SecHorizontalType("EditorState.BrushSecHorizontalTerrainType", nullptr, 0);
KGE::LuaInt g_VerticalType("EditorState.BrushVerticalTerrainType", nullptr, 0);
KGE::LuaInt g_SecVerticalType("EditorState.BrushSecVerticalTerrainType", nullptr, 0);
KGE::LuaInt g_BrushStrength("EditorState.BrushStrength", nullptr, 0);
KGE::LuaInt g_BrushHeightChange("EditorState.BrushHeightChange", nullptr, 0);
KGE::LuaInt g_BrushObjectsDensity("EditorState.BrushObjectsDensity", nullptr, 0);
KGE::LuaStr g_ObjClassList("EditorState.ObjClassList", nullptr, "");
KGE::LuaStr g_StatusText1("EditorState.StatusText1", nullptr, "");
KGE::LuaStr g_StatusText2("EditorState.StatusText2", nullptr, "");
KGE::LuaStr g_StatusText3("EditorState.StatusText3", nullptr, "");
KGE::LuaStr g_StatusIcon1("EditorState.StatusIcon1", nullptr, "");
KGE::LuaStr g_StatusIcon2("EditorState.StatusIcon2", nullptr, "");

} // namespace

// Overwrites the whole copy: a change made to it and not yet passed to WriteVars is lost.
void EditorState::ReadVars()
{
    Active = g_Active.GetValue() != 0;
    Mode = g_Mode;
    BrushType = g_BrushType;
    // Scripts can set any number, so it is cut to the allowed range here: -5 becomes 0 and 1000000
    // becomes 819200. The next WriteVars puts the cut value back into the variable.
    BrushSize = std::clamp(int32_t(g_BrushSize), 0, kMaxBrushSize);
    BrushPattern = g_BrushPattern;
    HorizontalType = g_HorizontalType;
    SecHorizontalType = g_SecHorizontalType;
    VerticalType = g_VerticalType;
    SecVerticalType = g_SecVerticalType;
    BrushStrength = g_BrushStrength;
    BrushHeightChange = g_BrushHeightChange;
    BrushObjectsDensity = g_BrushObjectsDensity;
    ObjClassList = g_ObjClassList.GetValue();
    StatusText1 = g_StatusText1.GetValue();
    StatusText2 = g_StatusText2.GetValue();
    StatusText3 = g_StatusText3.GetValue();
    StatusIcon1 = g_StatusIcon1.GetValue();
    StatusIcon2 = g_StatusIcon2.GetValue();
    // Size and HalfSize come from the clamped value, and the half is rounded down: 7 gives 3. They
    // are set only here, so code that changes BrushSize in the copy has to update them as well.
    Size = BrushSize;
    HalfSize = BrushSize / 2;
}

void EditorState::WriteVars() const
{
    // Each setter stores only a value that differs and then runs the variable's callback.
    g_Active.SetValue(Active ? 1 : 0);
    g_Mode.SetValue(Mode);
    g_BrushType.SetValue(BrushType);
    g_BrushSize.SetValue(BrushSize);
    g_BrushPattern.SetValue(BrushPattern);
    g_HorizontalType.SetValue(HorizontalType);
    g_VerticalType.SetValue(VerticalType);
    g_BrushStrength.SetValue(BrushStrength);
    g_BrushHeightChange.SetValue(BrushHeightChange);
    g_BrushObjectsDensity.SetValue(BrushObjectsDensity);
    g_ObjClassList.Assign(ObjClassList);
    g_StatusText1.Assign(StatusText1);
    g_StatusText2.Assign(StatusText2);
    g_StatusText3.Assign(StatusText3);
    g_StatusIcon1.Assign(StatusIcon1);
    g_StatusIcon2.Assign(StatusIcon2);
}

// True while the script's list differs from the copy. Ask before ReadVars, which makes the two
// equal.
bool EditorState::ClassListChanged() const
{
    return ObjClassList != g_ObjClassList.GetValue();
}

bool EditorState::StatusTextChanged(int kind) const
{
    if (kind == 1)
        return StatusText1 != g_StatusText1.GetValue();
    if (kind == 2)
        return StatusText2 != g_StatusText2.GetValue();
    // Any kind other than 1 or 2 ends up here, including values out of range.
    return StatusText3 != g_StatusText3.GetValue();
}

// Empties the copy only. The variables keep their texts until WriteVars, and until then the change
// tests report a difference for each text that was not empty.
void EditorState::ClearStrings()
{
    ObjClassList.clear();
    StatusText1.clear();
    StatusText2.clear();
    StatusText3.clear();
    StatusIcon1.clear();
    StatusIcon2.clear();
}

} // namespace EDIT
