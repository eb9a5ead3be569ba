#pragma once
#include <string>
#include <utility>
#include <vector>

namespace KSL {

// An object that can describe its own resource use in a line or two. Constructing one registers it
// in the process-wide list, kept in ascending priority (equal priorities in order of construction);
// destroying it unregisters it.
class StatsSender {
public:
    explicit StatsSender(int priority);
    virtual ~StatsSender();
    StatsSender(const StatsSender&) = delete;
    StatsSender& operator=(const StatsSender&) = delete;

    virtual void Tick() {}
    // Writes the sender's text into `buffer` and returns the characters written (the buffer size when
    // the text was cut). Nothing is written below detail level 1.
    virtual int GetStats(float elapsedSeconds, int passThrough, int detail, char* buffer, int bufferSize) = 0;
    virtual bool Reserved3() { return false; }
    virtual const char* GetName() { return ""; }
};

// The registered senders with their priorities, in list order.
std::vector<std::pair<int, StatsSender*>> GetStatsSenders();
// Every sender's text, concatenated in list order.
std::string CollectStats(float elapsedSeconds, int passThrough, int detail);

// Clamps a vsnprintf-style result to the convention of GetStats: the count written, or the buffer
// size when the text did not fit.
int StatsTextLength(int formatted, int bufferSize);

} // namespace KSL
