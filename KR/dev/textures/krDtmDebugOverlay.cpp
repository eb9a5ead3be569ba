// The dynamic texture manager's debug overlay: the slots of one size in a grid of square cells,
// each framed in its format's colour and showing its state, content, priority and texture id.
#include "KR/dev/textures/krDtmDebugOverlay.h"

#include "KR/dev/textures/krDynamicTextureManager.h"
#include "KR/dev/textures/krTextureLowLevel.h"

#include <algorithm>
#include <cstdio>

namespace KR {

namespace {

// Not owned: the registered canvas has to stay alive until it is replaced here.
DtmDebugCanvas* s_canvas = nullptr;

// The bytes run alpha, red, green, blue, so the background is black at 0xbf of 0xff, about three
// quarters opaque.
constexpr uint32_t kBackground = 0xbf000000, kNotCurrent = 0xffffff00, kBlack = 0xff000000, kReading = 0xffff0000,
                   kWhite = 0xffffffff, kWantsLess = 0xff00ff00, kWantsSame = 0xffffff3f, kWantsMore = 0xffff3f3f;
// The text space holds two lines below a cell: 1 + 2 * 10 = 21 of its 22 pixels.
constexpr int kGap = 8, kTextSpace = 22, kMargin = 4, kLineHeight = 10;

uint32_t FormatColour(plat::GfxFormat format)
{
    switch (format) {
    case plat::GfxFormat::A8R8G8B8: return 0xbfff00ff;
    case plat::GfxFormat::DXT1: return 0xbf7f00ff;
    case plat::GfxFormat::DXT3:
    case plat::GfxFormat::DXT5: return 0xbf0000ff;
    default: return 0xbfffff00;
    }
}

// The cell edge for n cells in r rows.
int CellSize(int width, int height, int n, int rows)
{
    // Rounded up to make room for a part-filled last row: 7 cells in 2 rows take 4 columns.
    const int columns = (n + rows - 1) / rows;
    return std::min(width / columns - kGap, height / rows - kTextSpace);
}

} // namespace

void SetDtmDebugCanvas(DtmDebugCanvas* canvas)
{
    s_canvas = canvas;
}

void CDynamicTextureManager::DrawDebug(const plat::GfxRect& box, uint32_t size)
{
    DtmDebugCanvas* canvas = s_canvas;
    if (!canvas)
        return;
    canvas->FillRect(box, kBackground);
    const auto found = m_sizeTable.find(size);
    const int n = found == m_sizeTable.end() ? 0 : int(found->second.size());
    // Zero slots must end here: CellSize would divide by zero columns, and `found` may be the end
    // iterator.
    if (n == 0)
        return;
    // Rows are added while that enlarges the cell. Seven slots in an 800 x 400 box give edges of
    // 106, 178 and 111 for 1, 2 and 3 rows, so the search stops at 2.
    int rows = 1;
    while (rows < n && CellSize(box.Width(), box.Height(), n, rows + 1) > CellSize(box.Width(), box.Height(), n, rows))
        ++rows;
    const int cell = CellSize(box.Width(), box.Height(), n, rows);
    if (cell <= 0)
        return;

    int x = box.left + kMargin, y = box.top + kMargin;
    for (int32_t index : found->second) {
        const Slot& slot = m_slots[size_t(index)];
        const plat::GfxRect square{x, y, x + cell, y + cell};
        // An old copy, or a slot still being read, is not the one the id table points to and gets
        // the other frame colour.
        const bool current = slot.textureId == kNoTexture || GetLoadedSlot(slot.textureId) == index;
        canvas->FrameRect({x - 1, y - 1, x + cell + 1, y + cell + 1},
                          current ? FormatColour(slot.format) : kNotCurrent);
        canvas->FillRect(square, slot.state == DtmSlotState::Reading ? kReading : kBlack);
        if (slot.state == DtmSlotState::Loaded)
            canvas->DrawTexture(square, slot.textureId);

        uint32_t priorityColour = kWhite;
        // Idle slots and invalid ids keep the white text.
        if (slot.state != DtmSlotState::Idle && m_table.IsValid(slot.textureId)) {
            const int wanted = DtmWantedSize(m_table.GetEntry(slot.textureId).width, slot.priority);
            priorityColour = wanted < int(size) ? kWantsLess : wanted == int(size) ? kWantsSame : kWantsMore;
        }
        char text[32];
        std::snprintf(text, sizeof text, "%.01f", double(slot.priority));
        canvas->DrawText(kDtmDebugFont, x, y + cell + 1, priorityColour, text);
        std::snprintf(text, sizeof text, "%d", int(slot.textureId));
        canvas->DrawText(kDtmDebugFont, x, y + cell + 1 + kLineHeight, kWhite, text);

        x += cell + kGap;
        // Wraps when the next cell would pass the right edge: with the 178 pixel cells above and a
        // left edge of 0, x runs 4, 190, 376, 562 and wraps at 748.
        if (x + cell > box.right) {
            x = box.left + kMargin;
            y += cell + kTextSpace;
        }
    }
}

} // namespace KR
