// How far the file being written has come, reported in whole percent steps: at once when the file is
// complete, otherwise each time at least a hundredth of it has been written since the last report.
#pragma once

#include <cstdint>

namespace ostrel {

class Progress {
public:
    void Start(uint64_t size);
    // Counts written bytes; true with the percent to report when a report is due.
    bool Add(uint64_t bytes, int32_t& percent);

private:
    uint64_t m_size = 0;
    uint64_t m_written = 0;
    uint64_t m_sinceReport = 0;
};

} // namespace ostrel
