#!/usr/bin/env bash
# nvrdl get killed with SIGKILL at three points of a download from nginx, run again each time:
# the last run says it resumes, asks for the rest only, and the final file equals the served one
# byte for byte.
nvrdl=$1
source "$(dirname "$0")/lib.sh"
mkdir -p "$work/www"
head -c $((24 * 1024 * 1024)) /dev/urandom > "$work/www/game.bin"
port=$(free_port)
NVR_SLOW_RATE=6m start_nginx "$work/www" "$port"
url=http://127.0.0.1:$port/slow/game.bin
out=$work/game.bin
total=$(size_of "$work/www/game.bin")

last=0
for pct in 15 45 75; do
  "$nvrdl" get "$url" "$out" 2>>"$work/log" &
  pid=$!
  until [ "$(size_of "$out")" -ge $((total * pct / 100)) ]; do
    kill -0 $pid 2>/dev/null || fail "nvrdl ended before $pct%"
    sleep 0.02
  done
  kill -KILL $pid; wait $pid 2>/dev/null || true
  now=$(size_of "$out")
  [ "$now" -gt "$last" ] || fail "no progress after a kill at $pct% ($now bytes)"
  [ "$now" -lt "$total" ] || fail "the kill at $pct% came too late"
  cmp -n "$now" "$out" "$work/www/game.bin" || fail "the kept part differs after the kill at $pct%"
  last=$now
  echo "killed at $now bytes"
done
"$nvrdl" get "$url" "$out" 2>"$work/last.log" || fail "the last run failed: $(tail -3 "$work/last.log")"
grep -q "Resumindo download\.\.\." "$work/last.log" || fail "the last run did not say it resumes"
cmp "$out" "$work/www/game.bin" || fail "final file differs"
grep -q "range=bytes=$last-" "$nginx_state/access.log" || fail "the last run did not resume from $last"
echo "1 passed, 0 failed"
