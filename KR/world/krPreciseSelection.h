#pragma once
// Stands in until precise selection is built: no id pass is drawn, so picking falls back to the
// coarse tests; it keeps whether it is set up and the frame parity the builder flips.
#include <cstdint>

namespace KR {

class IRenderObj;

namespace PreciseSelection {

void Init();
void Done();
bool IsInitialised();
// Gives an object drawn this frame its selection id.
void AssignId(IRenderObj* object);
// Builder, at the end of a build: flips the frame parity and marks the frame's list complete.
void CompleteFrame();
int GetFrameParity();
// The id pass of the main view and the read-back under the cursor.
void Render();

} // namespace PreciseSelection

} // namespace KR
