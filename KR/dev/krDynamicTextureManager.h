#pragma once
// The dynamic texture manager's requests that the render loop serves. Stands in until the dynamic
// texture manager is built: it manages no video memory; it keeps the slot-recount request, which
// the render loop serves and clears.
namespace KR {

class CDynamicTextureManager {
public:
    // Asks the render thread to recompute the slot counts (any thread).
    static void RequestResetSlots();
    static bool IsResetSlotsRequested();
    // Render thread: recomputes the slot counts and clears the request.
    static void ResetSlots();
    // Render thread, after an interface frame: carries out a pending memory yield.
    static void ProcessMemoryYield();
};

} // namespace KR
