#!/usr/bin/env python3
"""Runs a benchmark program with interleaved repetitions and prints, for each pair of an engine
benchmark and its peer, the min/median/max of both and the ratio of their medians (engine over
peer), in real time, CPU time and any counters asked for. The program runs pinned to two cores
(`--cores LIST` picks others, `--cores all` none), as on the machines the goals are set for, and the
load average before and after the run is printed beside the figures: a ratio means little on a
machine that was idle when the goal is for a busy one.

  bench/support/peer_ratios.py PROGRAM [--repetitions N] [--counter NAME]... [--cores LIST] ENGINE=PEER...

ENGINE and PEER are whole benchmark names as the program prints them, e.g.
`QueueBuildAndSort/1000/manual_time=PlainSortOfTheKeys/1000`. A name without a peer (a goal set in
seconds, not as a ratio) prints its own figures. Benchmarks that fail print their error instead of
figures.
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile


def escape(name):
    # The benchmark library's own regular expressions know no escapes of letters or '-'.
    return re.sub(r"([.^$|()\[\]{}*+?\\])", r"\\\1", name)


def run(program, names, repetitions, cores):
    pattern = "^(" + "|".join(escape(name.split("/manual_time")[0].split("/real_time")[0]) for name in names) + ")"
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        command = ([] if cores == "all" else ["taskset", "--cpu-list", cores]) + [
                   program, "--benchmark_filter=" + pattern, "--benchmark_repetitions=%d" % repetitions,
                   "--benchmark_enable_random_interleaving=true", "--benchmark_out_format=json",
                   "--benchmark_out=" + out.name]
        subprocess.run(command, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return json.load(open(out.name))["benchmarks"]


def figures(runs, name, key):
    values = [run[key] for run in runs if run.get("run_type") == "iteration" and run["name"] == name and key in run]
    return (min(values), statistics.median(values), max(values)) if values else None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("pairs", nargs="+", metavar="ENGINE=PEER")
    parser.add_argument("--repetitions", type=int, default=9)
    parser.add_argument("--counter", action="append", default=[])
    parser.add_argument("--cores", default="0,1", help="the cores to pin the program to (taskset's list), or all")
    arguments = parser.parse_args()
    pairs = [pair.split("=", 1) if "=" in pair else [pair] for pair in arguments.pairs]
    before = os.getloadavg()
    runs = run(arguments.program, [name for pair in pairs for name in pair], arguments.repetitions, arguments.cores)
    after = os.getloadavg()
    print("cores %s; load average %.2f before, %.2f after (1 min), %d cores on the machine" % (
        arguments.cores, before[0], after[0], os.cpu_count()))
    errors = {run["name"]: run["error_message"] for run in runs if run.get("error_occurred")}
    status = 0
    for pair in pairs:
        print(" / ".join(pair))
        for name in pair:
            if name in errors:
                print("  %s: ERROR %s" % (name, errors[name]))
                status = 1
        for key in ["real_time", "cpu_time"] + arguments.counter:
            found = [figures(runs, name, key) for name in pair]
            if not all(found):
                continue
            shown = ["/".join("%.4g" % v for v in values) for values in found]
            if len(pair) == 1:
                print("  %-10s engine %s" % (key, shown[0]))
            else:
                print("  %-10s engine %s  peer %s  ratio %.3f" % (key, shown[0], shown[1], found[0][1] / found[1][1]))
    return status


if __name__ == "__main__":
    sys.exit(main())
