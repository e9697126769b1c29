#!/usr/bin/env bash
# The program measured against what a user would use instead, in pairs, in one run:
#   1. a 1 GiB download from nginx on loopback: curl, then `nvrdl get`, then the real window
#      (offscreen, Download clicked by the bench), round after round; each round's times are
#      divided by that round's curl time, and the table shows the median of those per-round
#      ratios with their spread (lowest to highest), wall time and user and system CPU
#   2. the same with a 100 MiB file, fewer rounds, for the peak memory at the smaller size
#   3. start-up: process start to the ready window with the configuration fetched, paired with
#      a minimal Qt Widgets program showing a window of the same size; the window's peak memory
#      during the 1 GiB download against that program's
# Pairing is what makes the figures fair on a shared machine: a busy moment slows both sides of
# a pair, and the ratio stays. Prints a markdown table; rows that miss their goal say so.
#
#   bash bench/run.sh
# Environment: PAIRS (1 GiB rounds, default 9; at least 7), SMALL_PAIRS (100 MiB rounds,
# default 3), START_PAIRS (start-up pairs, default 15), BIG_MIB (default 1024), OUT_DIR
# (where downloads are written; default a folder in /dev/shm so that disk writeback of earlier
# rounds does not land in later ones), BUILD (the Release tree, default build-bench), SKIP_BUILD=1
# (measure the tree in BUILD as it is, for example one built from an earlier commit).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
pairs=${PAIRS:-9}
small_pairs=${SMALL_PAIRS:-3}
start_pairs=${START_PAIRS:-15}
big=${BIG_MIB:-1024}
small=100
build=${BUILD:-$here/build-bench}
[ "$pairs" -ge 7 ] || { echo "PAIRS must be at least 7" >&2; exit 2; }

bash scripts/setup >/dev/null
if [ "${SKIP_BUILD:-0}" != 1 ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DNVR_BUILD_TESTS=OFF -DNVR_BUILD_BENCH=ON >"$build/bench-configure.log" 2>&1 ||
    { tail -30 "$build/bench-configure.log" >&2; exit 1; }
  cmake --build "$build" -j "$(nproc)" --target nvrdl bench_window bench_minimal_qt \
    >"$build/bench-build.log" || { tail -30 "$build/bench-build.log" >&2; exit 1; }
fi

work=$(mktemp -d)
chmod 755 "$work"
if [ -n "${OUT_DIR:-}" ]; then
  out=$(mktemp -d "$OUT_DIR/nvr-bench.XXXXXX")
elif [ -d /dev/shm ] && [ -w /dev/shm ]; then
  out=$(mktemp -d /dev/shm/nvr-bench.XXXXXX)
else
  out=$work/out
fi
state=$work/nginx
cleanup() {
  bash scripts/demo-publisher stop "$state" >/dev/null 2>&1 || true
  rm -rf "$work" "$out"
}
trap cleanup EXIT
mkdir -p "$work/www/config" "$work/www/files" "$out"
for mib in "$small" "$big"; do
  head -c $((mib * 1024 * 1024)) /dev/urandom >"$work/www/files/file$mib.exe"
done
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
bash scripts/demo-publisher start "$work/www" "$port" "$state" >/dev/null
host=127.0.0.1:$port

serve_config() { # serve_config FILE_NAME
  cat >"$work/www/config/downloader.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<NVRDownloader><ActionInfo><ReturnCode>10000</ReturnCode></ActionInfo><ServiceInfo>
<Service><ID>17</ID><FileURL>http://$host/files/$1</FileURL><ManualURL>http://$host/</ManualURL></Service>
</ServiceInfo></NVRDownloader>
XML
}

export QT_QPA_PLATFORM=offscreen
results=$work/results.tsv
: >"$results"
# run SECTION ROUND TOOL CMD...: one process, timed; appends "section round tool wall user sys
# peak_kib" to the results (CPU and peak memory from the kernel's accounting of the child).
run() {
  local section=$1 round=$2 tool=$3
  shift 3
  python3 - "$@" >"$work/measure" 2>"$work/stderr" 3>"$work/stdout" <<'RUN' ||
import os, subprocess, sys, time
with open("/proc/self/fd/3", "w") as out:
    start = time.perf_counter()
    child = subprocess.Popen(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=out, stderr=sys.stderr)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
if os.waitstatus_to_exitcode(status) != 0:
    sys.exit(1)
print(f"{wall:.3f} {usage.ru_utime:.3f} {usage.ru_stime:.3f} {usage.ru_maxrss}")
RUN
    { cat "$work/stderr" >&2; echo "failed: $*" >&2; exit 1; }
  echo "$section $round $tool $(cat "$work/measure")" >>"$results"
}
# The window measures its own transfer (click to finish panel) and its own CPU for it; the
# process's start-up is measured apart.
run_window() {
  local section=$1 round=$2
  rm -rf "$out/Norvane Games"
  run "$section" "$round" window-process "$build/bench/window/bench_window" download "$host" "$out"
  read -r wall user sys peak <"$work/stdout"
  echo "$section $round window $wall $user $sys $peak" >>"$results"
}
check() { # check FILE MIB WHO
  cmp -s "$1" "$work/www/files/file$2.exe" || { echo "$3: downloaded file differs" >&2; exit 1; }
}

download_rounds() { # download_rounds MIB ROUNDS
  local mib=$1 rounds=$2 url=http://$host/files/file$1.exe
  serve_config "file$mib.exe"
  for r in $(seq 0 "$rounds"); do # round 0 warms the caches and is not counted
    rm -f "$out/f.exe"
    run "dl$mib" "$r" curl curl -s -f -o "$out/f.exe" "$url"
    check "$out/f.exe" "$mib" curl
    rm -f "$out/f.exe"
    run "dl$mib" "$r" nvrdl "$build/cli/nvrdl" get "$url" "$out/f.exe"
    check "$out/f.exe" "$mib" "nvrdl get"
    rm -f "$out/f.exe"
    run_window "dl$mib" "$r"
    check "$out/Norvane Games/file$mib.exe" "$mib" window
    rm -rf "$out/Norvane Games"
    run "dl$mib" "$r" minimal "$build/bench/window/bench_minimal_qt"
    echo "  $mib MiB round $r: $(grep "^dl$mib $r " "$results" | awk '{printf "%s %ss  ", $3, $4}')" >&2
  done
}

download_rounds "$big" "$pairs"
download_rounds "$small" "$small_pairs"

serve_config "file$small.exe"
for r in $(seq 0 "$start_pairs"); do
  run start "$r" window "$build/bench/window/bench_window" startup "$host"
  run start "$r" minimal "$build/bench/window/bench_minimal_qt"
  run start "$r" label "$build/bench/window/bench_minimal_qt" label
done
echo "  start-up: $start_pairs pairs done" >&2

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')
echo
echo "Machine: $(nproc) cores, $cpu, $(free -g | awk '/Mem:/{print $2}') GiB; nginx on loopback;" \
  "Release build; load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)."
echo
python3 - "$results" "$big" "$small" "$pairs" "$small_pairs" "$start_pairs" <<'PY'
import statistics, sys
path, big, small, pairs, small_pairs, start_pairs = sys.argv[1], *map(int, sys.argv[2:])
rows = {}
for line in open(path):
    section, rnd, tool, wall, user, sys_, peak = line.split()
    if int(rnd) == 0:
        continue  # the warm-up round
    rows.setdefault((section, tool), {})[int(rnd)] = dict(
        wall=float(wall), user=float(user), sys=float(sys_), cpu=float(user) + float(sys_),
        peak=int(peak))

def paired(section, ours, ref, key):
    a, b = rows[(section, ours)], rows[(section, ref)]
    return [a[r][key] / b[r][key] for r in sorted(a) if r in b and b[r][key] > 0]

def med(section, tool, key):
    return statistics.median(v[key] for v in rows[(section, tool)].values())

def ratio_cell(ratios):
    return f"{statistics.median(ratios):.2f} ({min(ratios):.2f}–{max(ratios):.2f})"

def verdict(value, goal):
    if goal is None:
        return "—"
    return f"≤ {goal:.2f}: met" if value <= goal else f"≤ {goal:.2f}: **NOT MET**"

print("| measure | ours (median) | reference (median) | paired ratio, median (range) | goal |")
print("|---|---|---|---|---|")
B, S = f"dl{big}", f"dl{small}"
gib = f"{big} MiB" if big != 1024 else "1 GiB"

def row(label, section, ours, ref, key, goal, unit="s"):
    r = paired(section, ours, ref, key)
    o, f = med(section, ours, key), med(section, ref, key)
    if unit == "MiB":
        oc, fc = f"{o / 1024:.1f} MiB", f"{f / 1024:.1f} MiB"
    else:
        oc, fc = f"{o:.3f} s", f"{f:.3f} s"
    print(f"| {label} | {oc} | {fc} | {ratio_cell(r)} | {verdict(statistics.median(r), goal)} |")

row(f"{gib}: nvrdl get vs curl, wall", B, "nvrdl", "curl", "wall", 1.0)
row(f"{gib}: nvrdl get vs curl, user CPU", B, "nvrdl", "curl", "user", None)
row(f"{gib}: nvrdl get vs curl, system CPU", B, "nvrdl", "curl", "sys", None)
row(f"{gib}: through the window vs curl, wall", B, "window", "curl", "wall", 1.2)
row(f"{gib}: through the window vs curl, user CPU", B, "window", "curl", "user", None)
row(f"{gib}: through the window vs curl, system CPU", B, "window", "curl", "sys", None)
row("start-up to the ready window vs minimal Qt, wall", "start", "window", "minimal", "wall", 1.3)
row(f"window peak memory, {gib} download vs minimal Qt", B, "window", "minimal", "peak", 1.3, "MiB")

# Peak memory against size: the largest peak at each size.
def peak(section, tool):
    return max(v["peak"] for v in rows[(section, tool)].values())
for tool, label in (("nvrdl", "nvrdl get"), ("window", "window")):
    p_small, p_big = peak(S, tool), peak(B, tool)
    flat = p_big <= p_small + 1024
    print(f"| peak memory, {label}: {gib} vs {small} MiB | {p_big / 1024:.1f} MiB | "
          f"{p_small / 1024:.1f} MiB | {p_big / p_small:.2f} | flat (within 1 MiB): "
          f"{'met' if flat else '**NOT MET**'} |")
print(f"| (for scale) curl peak memory, {gib} | {peak(B, 'curl') / 1024:.1f} MiB | — | — | — |")
row("(for scale) start-up vs minimal Qt showing one text label", "start", "window", "label", "wall",
    None)
print(f"| (for scale) window peak memory, {gib} download vs minimal Qt showing one text label | "
      f"{peak(B, 'window') / 1024:.1f} MiB | {peak('start', 'label') / 1024:.1f} MiB | "
      f"{peak(B, 'window') / peak('start', 'label'):.2f} | — |")
print()
print(f"Pairs: {pairs} of {gib}, {small_pairs} of {small} MiB, {start_pairs} start-up pairs, "
      "each after one warm-up round that is not counted. Ratio = ours / reference within the "
      "same round; the window's download time runs from the click to the finish panel.")
PY
