#pragma once
// The full-screen video player: intro and cut-scene videos drawn over everything, scaled to cover
// the screen, with a fading desaturation; the scripts learn of the end through the terminal
// functions "OnBinkStopped" and "OnBinkLooped". Scripts post requests under a lock; the render
// thread carries them out in Update.
#include <cstdint>

namespace KR::BinkPlayer {

// Render thread: the player's shaders (interface start-up), and their release.
void Init();
void Shutdown();
// Render thread, once per frame before the interface: requests, decoding and drawing.
void Update();

// Script side.
void RequestPlay(const char* file, bool loop, int32_t volumePercent);
void RequestStop();
bool IsPlaying();
void SetVolume(int32_t percent);
// A fade of the desaturation from its last target to target / 1000 over `durationMs`.
void SetDesaturation(int32_t target, int32_t durationMs);

} // namespace KR::BinkPlayer
