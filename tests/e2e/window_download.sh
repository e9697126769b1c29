#!/usr/bin/env bash
# The real program under Xvfb against nginx, driven as a user would.
#   window_download.sh PROGRAM CONFIG_HOST yes|no|refused
#   yes / no: a partial installer is already in the save folder; Download is clicked and the
#             resume question answered; the finish panel must appear and the file must equal
#             the served one. yes resumes from the partial size, no starts from zero.
#   refused:  nothing listens on the configuration host: the configuration message appears,
#             is answered, and the program ends by itself.
program=$1; host=$2; mode=$3
source "$(dirname "$0")/lib.sh"
port=${host##*:}
export HOME=$work/home
export TMPDIR=$work/tmp
mkdir -p "$HOME/Documents" "$TMPDIR"
start_xvfb

if [ "$mode" = refused ]; then
  "$program" >"$work/log" 2>&1 &
  pid=$!; pids+=($pid)
  box=""
  for _ in $(seq 1 300); do
    box=$(xdotool search --onlyvisible --name '^NVRLauncher$' 2>/dev/null | head -n1 || true)
    [ -n "$box" ] && break
    kill -0 $pid 2>/dev/null || fail "the program ended without showing the message"
    sleep 0.1
  done
  [ -n "$box" ] || fail "no configuration message"
  xdotool windowfocus --sync "$box" 2>/dev/null || true
  xdotool key --clearmodifiers Return
  for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then fail "the program did not end by itself"; fi
  wait $pid || true
  echo "1 passed, 0 failed"
  exit 0
fi

demo=${NVR_BINARY_DIR:?}/e2e-demo
NVR_DEMO_SIZE_MB=${NVR_E2E_SIZE_MB:-12} bash "$src/scripts/make-demo-content" "$demo" "$port" >/dev/null
start_nginx "$demo/www" "$port"
served=$demo/www/files/HollowCrownSetup.exe
saved="$HOME/Documents/Norvane Games/HollowCrownSetup.exe"
mkdir -p "$(dirname "$saved")"
partial=$(( $(size_of "$served") / 3 ))
head -c $partial "$served" > "$saved"

bash "$src/scripts/drive-window" "$program" "$work/shots" "$mode" || {
  cat "$work/shots/program.log" >&2; fail "the window did not reach the finish panel"; }
cmp "$saved" "$served" || fail "the downloaded installer differs from the served one"
if [ "$mode" = yes ]; then
  grep -q "GET /files/HollowCrownSetup.exe 206 range=bytes=$partial-" "$nginx_state/access.log" ||
    fail "Yes did not resume from $partial: $(cat "$nginx_state/access.log")"
else
  grep -q "GET /files/HollowCrownSetup.exe 200 range=-" "$nginx_state/access.log" ||
    fail "No did not start from zero: $(cat "$nginx_state/access.log")"
fi
shots=${NVR_BINARY_DIR}/e2e-screenshots/$mode
mkdir -p "$shots" && cp "$work/shots/"*.png "$shots/" 2>/dev/null || true
echo "1 passed, 0 failed"
