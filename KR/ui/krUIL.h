#pragma once
// Stands in until the interface layer is built: it draws nothing and caches no image; it keeps
// whether it was set up and the screen size it last took, which is what the engine and the
// application read back.
namespace KR::UIL {

void Init();
bool IsInitialised();
// The interface's frame step, drawn after the scene.
void Render();
// Takes the terminal's current screen size after a video-mode change.
void SetScreenSize();
void GetScreenSize(int& width, int& height);
void StopAllBinks();
// The draw lists' update on the "Lua" thread, once per rendered frame.
void UpdatePerFrame();
void ReleaseFontFaces();
bool IsImageCached(const char* name);
void RebuildCache();

} // namespace KR::UIL
