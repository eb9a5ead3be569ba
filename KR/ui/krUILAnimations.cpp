// Frame animations: which cell of an image sheet each animated draw call shows now.
#include "KR/ui/krUILState.h"

namespace KR::UIL {

namespace {

void Advance(AnimationRecord& a, uint32_t sessionRealTime, uint32_t tickNow)
{
    // A start time ahead of the session clock would wrap the unsigned difference below, so such an
    // animation runs on the tick clock too.
    const bool realtime = (a.flags & AnimationFlags::kRealtime) || a.startTime > sessionRealTime;
    const uint32_t clock = realtime ? tickNow : sessionRealTime;
    const uint32_t cells = uint32_t(a.columns) * a.rows;
    if (cells == 0 || a.interval == 0)
        return;
    // With 2 frames per interval of 1000, start frame 1 and 2500 elapsed, this gives 2 * 2500 /
    // 1000 + 1 = 6; on a sheet of 4 cells that is cell 2 of pass 1.
    const uint32_t frame = a.framesPerInterval * (clock - a.startTime) / a.interval + a.startFrame;
    uint32_t cell = frame % cells;
    const uint32_t passes = frame / cells;
    // Sequential animations move on by one cell a call, however far the clock has run ahead.
    if ((a.flags & AnimationFlags::kSequential) && int32_t(cell) != a.currentCell)
        cell = uint32_t(a.currentCell + 1) % cells;
    const bool reverse = (a.flags & AnimationFlags::kReverse) != 0;
    if (a.loops != 0 && passes >= a.loops) {
        a.currentCell = int16_t(reverse && a.loops % 2 == 0 ? 0 : cells - 1);
        return;
    }
    // Odd passes run backwards: 0 1 2 3, then 3 2 1 0.
    if (reverse && passes % 2 == 1)
        cell = cells - 1 - cell;
    if (int32_t(cell) != a.currentCell) {
        a.currentCell = int16_t(cell);
        // Records tied to one cell are sorted out in the fill, which must run again; the others
        // look up their cell when drawn.
        if (a.activeFrame != -1)
            g_State.redraw = true;
    }
}

} // namespace

// Every animation record, those of second textures included, in recording order.
void AdvanceAnimations(uint32_t sessionRealTime, uint32_t tickNow)
{
    for (AnimationRecord& animation : g_State.animations)
        Advance(animation, sessionRealTime, tickNow);
}

void GetAnimationCellBox(KSL::Box& box, const AnimationRecord* animation, int32_t width, int32_t height)
{
    if (!animation || animation->columns == 0 || animation->rows == 0)
        return;
    const KSL::Point size = box.Size();
    const bool ownSheet = box.IsValid() && !(size.x == 0 && size.y == 0);
    const int32_t sheetWidth = ownSheet ? size.x : width, sheetHeight = ownSheet ? size.y : height;
    const int32_t cellWidth = sheetWidth / animation->columns, cellHeight = sheetHeight / animation->rows;
    const int32_t cell = animation->currentCell < 0 ? 0 : animation->currentCell;
    // On a 256 by 128 sheet of 4 columns and 2 rows, cell 5 is column 1, row 1: the box moves by
    // (64, 64).
    box.min.x += cellWidth * (cell % animation->columns);
    box.min.y += cellHeight * (cell / animation->columns);
    box.max = {box.min.x + cellWidth, box.min.y + cellHeight, box.max.z};
}

} // namespace KR::UIL
