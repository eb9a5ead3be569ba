#pragma once
// Code outside the renderer draws its own parts of a frame through hooks, called on the render
// thread at fixed points of the frame.
namespace KR {

// The call points of a frame.
namespace RenderPhase {
constexpr int kSceneBegin = 0;      // right after BeginScene, before any view
constexpr int kReflectionBegin = 1; // reflection target bound, before the reflection view
constexpr int kReflectionEnd = 2;   // after the reflection view, before its resolve
constexpr int kShadowBegin = 3;     // shadow target bound and cleared
constexpr int kShadowEnd = 4;       // after the shadow casters
constexpr int kViewCleared = 5;     // a view's target cleared
constexpr int kViewOpaqueDone = 6;  // after terrain, opaque objects, billboards, water and sky
constexpr int kViewBlendedDone = 7; // after the blended objects
constexpr int kMainViewDone = 8;    // after the main view and its post-processing
constexpr int kInterfaceDone = 9;   // after the interface and the cursor
} // namespace RenderPhase

class IRenderHook {
public:
    // Removes the hook from the registry.
    virtual ~IRenderHook();
    virtual void OnRenderPhase(int phase) = 0;
};

} // namespace KR
