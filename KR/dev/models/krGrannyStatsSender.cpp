/*
 * Formats the model layer's current allocation and instance counts as two text lines, and writes
 * nothing at detail 0 or without a buffer.
 */
#include "KR/dev/models/krGrannyStatsSender.h"

#include "platform/model/mdlStats.h"

#include <cstdio>

namespace KR {

int GrannyStatsSender::GetStats(float, int, int detail, char* buffer, int bufferSize)
{
    if (detail < 1 || bufferSize <= 0)
        return 0;
    const plat::MdlStats stats = plat::MdlCaptureCurrentStats();
    const int written =
        std::snprintf(buffer, size_t(bufferSize),
                      "Granny: %d allocs, %d KB\nGranny: %d inst, %d max inst/model, %d bones, %d max bones/model\n",
                      stats.allocCount, int(stats.allocBytes / 1024), stats.instanceCount, stats.maxInstancesPerModel,
                      stats.boneCount, stats.maxBonesPerModel);
    // snprintf returns the untruncated length, which can exceed the buffer, so the result is not
    // returned directly.
    return KSL::StatsTextLength(written, bufferSize);
}

} // namespace KR
