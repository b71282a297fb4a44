#!/usr/bin/env bash
# Builds the benchmarks in Release and prints one table: each subject beside its anchor and the ratio,
# once plainly and once with glibc's huge pages (closer to a desktop's first-touch cost).
set -euo pipefail
cd "$(dirname "$0")/.."
. cmake/setup.sh
xom_install_deps libbenchmark-dev
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DXOM_BUILD_BENCHMARKS=ON -DXOM_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(xom_jobs)" >/dev/null

# Every benchmark names its runs "<case>/subject" and "<case>/anchor"; the table pairs them
# (the median of the repetitions). A case may report another quantity as manual time (e.g. MiB of peak memory);
# its ratio is then one of that quantity.
table() {
    python3 -c '
import json, re, sys
rows = {}
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
        continue
    # Drop the suffixes Google Benchmark appends for run options (e.g. "/iterations:1/manual_time").
    name = [p for p in b.get("run_name", b["name"]).split("/")
            if not re.fullmatch(r"(real|manual|process)_time|(iterations|repeats|threads|min_time):[0-9.]+", p)]
    case, role = "/".join(name[:-1]), name[-1]
    rows.setdefault(case, {})[role] = b["real_time"]
for case, r in rows.items():
    if "subject" in r and "anchor" in r:
        s, a = r["subject"], r["anchor"]
        print(f"{case:50s} {s:12.2f} {a:12.2f} {s / a:8.2f}x")
'
}

printf '%-50s %12s %12s %9s\n' "case" "subject" "anchor" "ratio"
for b in build-bench/bench/bench_*; do
    [ -f "$b" ] && [ -x "$b" ] || continue
    # The window's cases report freezes and memory, not subject and anchor: run it on its own
    # (build-bench/bench/bench_window --benchmark_filter='_6MB|_55k').
    [ "$(basename "$b")" = bench_window ] && continue
    echo "# $(basename "$b")"
    "$b" --benchmark_format=json --benchmark_repetitions=3 2>/dev/null | table
    echo "# $(basename "$b") with glibc.malloc.hugetlb=1"
    GLIBC_TUNABLES=glibc.malloc.hugetlb=1 "$b" --benchmark_format=json --benchmark_repetitions=3 2>/dev/null | table
done
