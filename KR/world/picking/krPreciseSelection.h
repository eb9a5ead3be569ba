#pragma once
// Which object's drawn pixels lie under the cursor. While a frame is built, each object of the main
// view that the cursor ray meets gets an even id (2 to 254) that the scene draws into the stencil;
// the render thread reads the id under the cursor back, and any thread turns it into the object.
// Two object lists alternate, so that the list being filled is never the one being read.
#include <cstdint>

namespace KGE {
class GameObject;
}

namespace KR {

namespace PreciseSelection {

constexpr int kMaxObjects = 127;
// An object past the 127th of a frame, and one whose sphere the cursor ray misses.
constexpr uint8_t kListFull = 0, kMissed = 255;

void Init();
void Done();
bool IsInitialised();
// Builder, for each game render object submitted to the main view: gives it its id for the frame
// being built. `sphere` is its bounding sphere (centre, radius; metres).
void AssignId(uint8_t& id, KGE::GameObject* object, const float sphere[4]);
// Builder, at the end of a build: the list just filled becomes the one read.
void CompleteFrame();
int GetFrameParity();
// Render thread, after the main view's objects: sums the stencil bits 1 to 7 under the cursor
// into the target's alpha there and reads that pixel back as the current list's id. Reads nothing
// while switched off or when the cursor's pixel has no right or lower neighbour in the target.
void Render();
// Render thread: the id read back under the cursor for the current list.
void StoreReadBackId(uint8_t id);
// The object under the cursor, or null (off, no id, an object gone since, or one waiting for the
// collector).
KGE::GameObject* GetObject();
bool RayHitsSphere(const float origin[3], const float direction[3], const float centre[3], float radius);
// A number scripts keep here; the selection does not consult it.
void SetFilter(int32_t filter);
int32_t GetFilter();

} // namespace PreciseSelection

} // namespace KR
