#pragma once
// Labels that scripts anchor at points of the world: a short text in the labels' bitmap font or an
// image at its pixel size, facing the viewer and not scaled by distance, shown in every frame until
// the scripts remove them. The scene renderer hands them to the label renderer each frame.
#include <cstdint>
#include <string>
#include <vector>

namespace KR {

struct WorldLabel {
    float position[3] = {0, 0, 0}; // metres
    uint32_t colour = 0xFFFFFFFFu; // ARGB
    // A text label's lines ('\n' between them), or the file of an image label.
    std::string text, image;
};

// Bounds on what scripts may add: labels at once, and characters of a text.
constexpr size_t kMaxWorldLabels = 4096;
constexpr size_t kMaxWorldLabelText = 256;

// Script thread. The id of the new label (from 1), or 0 when kMaxWorldLabels are shown already.
int32_t AddWorldLabel(const WorldLabel& label);
// False when no label has that id.
bool RemoveWorldLabel(int32_t id);
// Device thread, each frame: the labels shown.
std::vector<WorldLabel> CopyWorldLabels();

} // namespace KR
