/*
 * Runs a loader to completion; one done after Begin skips Step.
 */
#include "KSL/core/crProgressiveLoad.h"

namespace KSL {

void RunProgressiveLoad(IProgressiveLoad& loader)
{
    loader.Begin();
    while (!loader.IsDone())
        loader.Step();
    loader.End();
}

} // namespace KSL
