#include "xtras/Ostrel/osProgress.h"

#include <algorithm>

namespace ostrel {

void Progress::Start(uint64_t size)
{
    m_size = size;
    m_written = 0;
    m_sinceReport = 0;
}

bool Progress::Add(uint64_t bytes, int32_t& percent)
{
    m_written += bytes;
    m_sinceReport += bytes;
    if (m_written >= m_size) {
        percent = 100;
        return true;
    }
    uint64_t step = std::max<uint64_t>(m_size / 100, 1);
    if (m_sinceReport < step) {
        return false;
    }
    m_sinceReport %= step;
    // Large files divide first so that the product cannot grow past 32 bits where the count is kept so.
    uint64_t exact = m_written > 20000000 ? m_written / step : m_written * 100 / m_size;
    percent = int32_t(std::min<uint64_t>(exact, 99));
    return true;
}

} // namespace ostrel
