#!/usr/bin/env bash
# A second start against the real window, idle on its ready panel: every time, the second copy
# ends by itself with status 0, shows no box and opens no window of its own.
#   window_second_start.sh PROGRAM CONFIG_HOST
program=$1; host=$2
source "$(dirname "$0")/lib.sh"
source "$src/scripts/window-probe.sh"
port=${host##*:}
own_desktop
start_xvfb

demo=${NVR_BINARY_DIR:?}/e2e-demo
NVR_DEMO_SIZE_MB=${NVR_E2E_SIZE_MB:-12} bash "$src/scripts/make-demo-content" "$demo" "$port" >/dev/null
start_nginx "$demo/www" "$port"

"$program" >"$work/first.log" 2>&1 &
pid=$!; pids+=($pid)
find_window $pid || fail "no window: $(cat "$work/first.log")"
wait_state ready 20 $pid || fail "the ready panel did not appear"

for i in 1 2 3 4 5 6; do
  "$program" >"$work/second$i.log" 2>&1 &
  second=$!; pids+=($second)
  for _ in $(seq 1 150); do kill -0 $second 2>/dev/null || break; sleep 0.1; done
  if kill -0 $second 2>/dev/null; then
    [ -n "$(find_box)" ] && fail "start $i: the second copy showed a box"
    fail "start $i: the second copy did not end"
  fi
  ended_cleanly $second "$work/second$i.log"
  [ "$(xdotool search --onlyvisible --name '^DOWNLOAD : $' | wc -l)" = 1 ] ||
    fail "start $i: a second window appeared"
done
kill -0 $pid 2>/dev/null || fail "the first copy ended"
kill $pid; wait $pid || true
echo "1 passed, 0 failed"
