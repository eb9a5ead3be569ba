#pragma once
// What the navigation mesh's benchmarks share: whether they run as the quick check.
namespace pfbench {

// Set from --check before any benchmark runs: smaller batches, one run each.
extern bool g_check;

} // namespace pfbench
