#pragma once
// The editor's copy of the EditorState.* variables. The editor takes them only when it syncs (never
// during a stroke) and writes back what it changed, so a brush sees one consistent set of settings.
#include <atomic>
#include <cstdint>
#include <string>

namespace EDIT {

struct EditorState {
    // Also asked by the render thread before it takes the game lock to draw the brush cursor.
    std::atomic<bool> Active{false};
    int32_t Mode = 0; // the editor handles the mouse only in mode 0
    // The brushes' radius in world units, within [0, kMaxBrushSize]: the widest realm is 409,600
    // units across, so the largest brush reaches over any map from any point on it, and the brushes'
    // reach (a point plus or minus the size) stays within 32 bits.
    int32_t BrushSize = 0;
    static constexpr int32_t kMaxBrushSize = 819200;
    int32_t BrushType = 0;
    int32_t HalfSize = 0;
    int32_t BrushPattern = 1;
    int32_t HorizontalType = 0, VerticalType = 0;
    int32_t SecHorizontalType = 0, SecVerticalType = 0;
    int32_t Size = 0;
    int32_t BrushStrength = 0;
    int32_t BrushHeightChange = 0;
    // The scatter brush's spacing in world units: 0 or less paints nothing.
    int32_t BrushObjectsDensity = 0;
    std::string ObjClassList;
    std::string StatusText1, StatusText2, StatusText3;
    std::string StatusIcon1, StatusIcon2;

    void ReadVars();
    // Stores each value that differs from its variable (not the secondary types), running the
    // variable's change callback.
    void WriteVars() const;
    bool ClassListChanged() const;
    // kind 1 StatusText1, 2 StatusText2, else StatusText3.
    bool StatusTextChanged(int kind) const;
    void ClearStrings();
};

} // namespace EDIT
