#pragma once
// The statistics lines of the model layer: its allocations and its live instances and bones.
#include "KSL/mem/memStatsSender.h"

namespace KR {

class GrannyStatsSender final : public KSL::StatsSender {
public:
    static constexpr int kPriority = 950;

    GrannyStatsSender() : StatsSender(kPriority) {}
    int GetStats(float elapsedSeconds, int passThrough, int detail, char* buffer, int bufferSize) override;
};

} // namespace KR
