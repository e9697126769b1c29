#!/usr/bin/env bash
# The program measured against what a user would use instead, in one run:
#   1. 1 GiB from nginx on loopback: nvrdl get against curl (wall time, peak memory)
#   2. the same 1 GiB through the real window (offscreen, Download clicked by the bench)
#   3. start-up: process start to the ready window with the configuration fetched, against a
#      minimal Qt Widgets program showing an empty window
#   4. peak memory of the window during 100 MiB and 1 GiB downloads, against that program
# Prints a markdown table. Builds a Release tree in build-bench first.
#   bash bench/run.sh            ROUNDS=3 by default
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
rounds=${ROUNDS:-3}
build=$here/build-bench

bash scripts/setup >/dev/null
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  -DNVR_BUILD_TESTS=OFF -DNVR_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target nvrdl bench_window bench_minimal_qt >"$build/bench-build.log" || {
  tail -30 "$build/bench-build.log" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
state=$work/nginx
cleanup() { bash scripts/demo-publisher stop "$state" >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/www/config" "$work/www/files" "$work/out"
for mib in 100 1024; do
  head -c $((mib * 1024 * 1024)) /dev/urandom > "$work/www/files/file$mib.bin"
done
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
bash scripts/demo-publisher start "$work/www" "$port" "$state" >/dev/null
host=127.0.0.1:$port

serve_config() { # serve_config FILE_NAME
  cat > "$work/www/config/downloader.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<NVRDownloader><ActionInfo><ReturnCode>10000</ReturnCode></ActionInfo><ServiceInfo>
<Service><ID>17</ID><FileURL>http://$host/files/$1</FileURL><ManualURL>http://$host/</ManualURL></Service>
</ServiceInfo></NVRDownloader>
XML
}

export QT_QPA_PLATFORM=offscreen
secs() { python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.3f}')" "$@"; }
median() { python3 -c 'import sys,statistics; print(f"{statistics.median(map(float, sys.argv[1:])):.3f}")' "$@"; }
ratio() { python3 -c "import sys; print(f'{float(sys.argv[1]) / float(sys.argv[2]):.2f}')" "$@"; }
# timed CMD... -> "seconds peak_kib"
timed() {
  local s e
  s=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >"$work/stdout" 2>"$work/stderr" ||
    { cat "$work/stderr" >&2; echo "failed: $*" >&2; exit 1; }
  e=$(date +%s.%N)
  echo "$(secs "$s" "$e") $(cat "$work/rss")"
}

declare -A T M
for mib in 100 1024; do
  serve_config "file$mib.bin"
  url=http://$host/files/file$mib.bin
  ct=() nt=() wt=(); cm=0; nm=0; wm=0
  for r in $(seq "$rounds"); do
    rm -f "$work/out/f.bin"
    read -r t m < <(timed curl -s -f -o "$work/out/f.bin" "$url"); ct+=("$t"); [ "$m" -gt $cm ] && cm=$m
    rm -f "$work/out/f.bin"
    read -r t m < <(timed "$build/cli/nvrdl" get "$url" "$work/out/f.bin"); nt+=("$t"); [ "$m" -gt $nm ] && nm=$m
    cmp -s "$work/out/f.bin" "$work/www/files/file$mib.bin" || { echo "nvrdl file differs" >&2; exit 1; }
    rm -rf "$work/out/Norvane Games"
    read -r t m < <(timed "$build/bench/window/bench_window" download "$host" "$work/out")
    read -r wsec wpeak < "$work/stdout"; wt+=("$wsec"); [ "$m" -gt $wm ] && wm=$m
    cmp -s "$work/out/Norvane Games/file$mib.bin" "$work/www/files/file$mib.bin" ||
      { echo "window file differs" >&2; exit 1; }
    echo "  $mib MiB round $r: curl ${ct[-1]}s nvrdl ${nt[-1]}s window ${wsec}s" >&2
  done
  T[curl$mib]=$(median "${ct[@]}"); T[nvrdl$mib]=$(median "${nt[@]}"); T[win$mib]=$(median "${wt[@]}")
  M[curl$mib]=$cm; M[nvrdl$mib]=$nm; M[win$mib]=$wm
done
rm -f "$work/out/f.bin"; rm -rf "$work/out/Norvane Games"

serve_config file100.bin
st=() mt=() lt=(); mm=0; lm=0
for r in $(seq $((rounds * 3))); do
  read -r t m < <(timed "$build/bench/window/bench_window" startup "$host"); st+=("$t")
  read -r t m < <(timed "$build/bench/window/bench_minimal_qt"); mt+=("$t"); [ "$m" -gt $mm ] && mm=$m
  read -r t m < <(timed "$build/bench/window/bench_minimal_qt" label); lt+=("$t"); [ "$m" -gt $lm ] && lm=$m
done
T[start]=$(median "${st[@]}"); T[minimal]=$(median "${mt[@]}"); T[label]=$(median "${lt[@]}")

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')
echo
echo "Machine: $(nproc) cores, $cpu, $(free -g | awk '/Mem:/{print $2}') GiB; loopback nginx; Release build; medians of $rounds rounds."
echo
echo "| measure | ours | reference | ratio | goal |"
echo "|---|---|---|---|---|"
echo "| 1 GiB, nvrdl get vs curl (wall) | ${T[nvrdl1024]} s | ${T[curl1024]} s | $(ratio "${T[nvrdl1024]}" "${T[curl1024]}") | ≤ 1.15 |"
echo "| 1 GiB, peak memory nvrdl vs curl | $((M[nvrdl1024] / 1024)) MiB | $((M[curl1024] / 1024)) MiB | $(ratio "${M[nvrdl1024]}" "${M[curl1024]}") | < 20 MiB |"
echo "| 100 MiB, peak memory nvrdl | $((M[nvrdl100] / 1024)) MiB | $((M[curl100] / 1024)) MiB | $(ratio "${M[nvrdl100]}" "${M[curl100]}") | same as 1 GiB |"
echo "| 1 GiB through the window vs curl (wall) | ${T[win1024]} s | ${T[curl1024]} s | $(ratio "${T[win1024]}" "${T[curl1024]}") | ≤ 1.5 |"
echo "| start-up to the ready window vs minimal Qt | ${T[start]} s | ${T[minimal]} s | $(ratio "${T[start]}" "${T[minimal]}") | ≤ 1.5 |"
echo "| window peak memory, 100 MiB download vs minimal Qt | $((M[win100] / 1024)) MiB | $((mm / 1024)) MiB | $(ratio "${M[win100]}" "$mm") | ≤ 1.3 |"
echo "| window peak memory, 1 GiB download vs minimal Qt | $((M[win1024] / 1024)) MiB | $((mm / 1024)) MiB | $(ratio "${M[win1024]}" "$mm") | ≤ 1.3 |"
echo "| (for scale) start-up vs minimal Qt showing one text label | ${T[start]} s | ${T[label]} s | $(ratio "${T[start]}" "${T[label]}") | — |"
echo "| (for scale) window peak memory, 1 GiB vs minimal Qt with one label | $((M[win1024] / 1024)) MiB | $((lm / 1024)) MiB | $(ratio "${M[win1024]}" "$lm") | — |"
