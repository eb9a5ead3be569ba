#pragma once
// The grid pathfinder's searches in another process, counted by the kernel: a uprobe on
// AStarPathfinder::FindPath in a copy of the game, placed through the tracing file system, whose
// uprobe profile keeps each probe's hits. Placing it needs the right to trace (root); without it
// nothing is counted.
#include <filesystem>

namespace units {

class SearchCounter {
public:
    explicit SearchCounter(const std::filesystem::path& program);
    ~SearchCounter();
    SearchCounter(const SearchCounter&) = delete;
    SearchCounter& operator=(const SearchCounter&) = delete;

    // The searches the program made since the probe was placed; -1 when it could not be placed.
    long Hits() const;

private:
    bool m_placed = false;
};

} // namespace units
