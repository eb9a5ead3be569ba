#pragma once
// Short test and sample clips written with FFmpeg's encoders: every frame a plain colour from a
// fixed palette (red, green, blue, white in turn) crossed by a white bar that moves four pixels a
// frame, lossless (FFV1 in AVI) so that decoded pixels can be compared. Sound tracks, when asked
// for, are mono 16-bit sine tones at 22,050 Hz: track k at ToneHz(k).
#include <cstdint>
#include <string>

namespace clipmake {

struct ClipLayout {
    int width = 64, height = 64;
    int frames = 30;
    int framesPerSecond = 25;
    int soundTracks = 0;
};

constexpr int kToneRate = 22050;
constexpr int kToneAmplitude = 16000;
inline int ToneHz(int track)
{
    return 441 * (track + 1);
}

// The colour of frame `index` (from 0) away from its bar, as 0xRRGGBB.
uint32_t FrameColour(int index);
// The first column of frame `index`'s bar.
int BarColumn(const ClipLayout& layout, int index);

// Writes the clip; false with the reason in `error`.
bool WriteClip(const std::string& path, const ClipLayout& layout, std::string* error);

} // namespace clipmake
