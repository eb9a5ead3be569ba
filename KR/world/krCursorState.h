#pragma once
// Where the mouse cursor points in the shown realm, and the debug drawing around it. Stands in
// until picking is built: nothing refreshes the points, no object is picked and nothing is drawn;
// it keeps the record the game frame fills.
#include "KSL/math/crPoint.h"

#include <cstdint>

namespace KGE {
class Realm;
struct GameObject;
} // namespace KGE

namespace KR {

struct CursorState {
    KGE::Realm* realm = nullptr;
    void* terrain = nullptr;
    // The terrain point under the cursor first; without height until refreshed.
    KSL::Point points[4];
};

// Render thread, after the main view: the marker at the terrain point under the cursor.
void DrawCursorMarker(const CursorState& state);
// The object under the cursor, or null.
KGE::GameObject* PickObjectUnderCursor(const CursorState& state);

} // namespace KR
