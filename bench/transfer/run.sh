#!/usr/bin/env bash
# Downloads files of 100 MiB and 1 GiB from nginx on 127.0.0.1 with `nvrdl get` and with curl,
# alternating, several rounds, and prints each one's median wall time, the median ratio
# nvrdl/curl and each one's peak memory (maximum resident set size from /usr/bin/time -v).
#
#   bench/transfer/run.sh [path/to/nvrdl]
#
# Run it against a Release build without sanitizers, for example:
#   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DNVR_BUILD_TESTS=OFF
#   cmake --build build-release --target nvrdl
#   bench/transfer/run.sh build-release/cli/nvrdl
# Environment: ROUNDS (default 5), SIZES_MIB (default "100 1024"), OUT_DIR (where the
# downloads are written; default a temporary folder).
set -euo pipefail

nvrdl=$(realpath "${1:-build-release/cli/nvrdl}")
rounds=${ROUNDS:-5}
read -r -a sizes <<<"${SIZES_MIB:-100 1024}"
for tool in nginx curl /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (bash scripts/setup)" >&2; exit 1; }
done
[ -x "$nvrdl" ] || { echo "no nvrdl at $nvrdl" >&2; exit 1; }

work=$(mktemp -d)
out_dir=${OUT_DIR:-$work/out}
mkdir -p "$work/www" "$work/logs" "$out_dir"
chmod 755 "$work" "$work/www" # nginx workers may run as another user
cleanup() {
  if [ -f "$work/nginx.pid" ]; then kill "$(cat "$work/nginx.pid")" 2>/dev/null || true; fi
  rm -rf "$work"
  [ -z "${OUT_DIR:-}" ] || rm -f "$out_dir/bench-download.bin"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$work/nginx.conf" <<EOF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $work/logs/body;
  proxy_temp_path $work/logs/proxy;
  fastcgi_temp_path $work/logs/fastcgi;
  uwsgi_temp_path $work/logs/uwsgi;
  scgi_temp_path $work/logs/scgi;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
  }
}
EOF

for mib in "${sizes[@]}"; do
  echo "making a ${mib} MiB file..." >&2
  head -c "$((mib * 1024 * 1024))" /dev/urandom >"$work/www/file$mib.bin"
done
nginx -p "$work" -c "$work/nginx.conf"
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" -w '%{http_code}' | grep -q . && break
  sleep 0.05
done

target="$out_dir/bench-download.bin"
# Runs one download; prints "seconds peak_kib".
measure() {
  rm -f "$target"
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" ||
    { cat "$work/stderr.txt" >&2; echo "failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  local rss
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  echo "$(python3 -c "print(f'{$end - $start:.3f}')") $rss"
}

median() { python3 -c 'import sys,statistics; print(f"{statistics.median(map(float, sys.argv[1:])):.3f}")' "$@"; }

printf '%-8s %-6s %10s %10s %8s %12s %12s\n' size rounds "curl s" "nvrdl s" ratio "curl KiB" "nvrdl KiB"
for mib in "${sizes[@]}"; do
  url="http://127.0.0.1:$port/file$mib.bin"
  curl_t=() nvrdl_t=() ratios=() curl_m=0 nvrdl_m=0
  for r in $(seq "$rounds"); do
    read -r ct cm < <(measure curl -s -f -o "$target" "$url")
    read -r nt nm < <(measure "$nvrdl" get "$url" "$target")
    cmp -s "$target" "$work/www/file$mib.bin" || { echo "nvrdl's file differs" >&2; exit 1; }
    curl_t+=("$ct") nvrdl_t+=("$nt")
    ratios+=("$(python3 -c "print($nt / $ct)")")
    [ "$cm" -gt "$curl_m" ] && curl_m=$cm
    [ "$nm" -gt "$nvrdl_m" ] && nvrdl_m=$nm
    echo "  ${mib} MiB round $r: curl ${ct}s ${cm}KiB, nvrdl ${nt}s ${nm}KiB" >&2
  done
  printf '%-8s %-6s %10s %10s %8s %12s %12s\n' "${mib}MiB" "$rounds" "$(median "${curl_t[@]}")" \
    "$(median "${nvrdl_t[@]}")" "$(median "${ratios[@]}")" "$curl_m" "$nvrdl_m"
done
