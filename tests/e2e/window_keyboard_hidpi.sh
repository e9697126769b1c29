#!/usr/bin/env bash
# The real program under Xvfb at scale 2, driven from the keyboard alone: Enter starts the
# download, the finish panel appears with OK focused, Enter closes the program. Screenshots of
# the ready, downloading and finished panels at scale 2 are kept beside the 1x ones.
#   window_keyboard_hidpi.sh PROGRAM CONFIG_HOST
program=$1; host=$2
source "$(dirname "$0")/lib.sh"
port=${host##*:}
export HOME=$work/home
export TMPDIR=$work/tmp
mkdir -p "$HOME/Documents" "$TMPDIR"
start_xvfb

demo=${NVR_BINARY_DIR:?}/e2e-demo
NVR_DEMO_SIZE_MB=${NVR_E2E_SIZE_MB:-12} bash "$src/scripts/make-demo-content" "$demo" "$port" >/dev/null
start_nginx "$demo/www" "$port"
served=$demo/www/files/HollowCrownSetup.exe
saved="$HOME/Documents/Norvane Games/HollowCrownSetup.exe"
shots=$work/shots
mkdir -p "$shots"

QT_SCALE_FACTOR=2 "$program" >"$shots/program.log" 2>&1 &
pid=$!; pids+=($pid)

win=""
for _ in $(seq 1 200); do
  win=$(xdotool search --onlyvisible --name '^DOWNLOAD : $' 2>/dev/null | head -n1 || true)
  [ -n "$win" ] && break
  kill -0 $pid 2>/dev/null || { cat "$shots/program.log" >&2; fail "the program ended before its window appeared"; }
  sleep 0.1
done
[ -n "$win" ] || fail "no window"
eval "$(xdotool getwindowgeometry --shell "$win")"   # X, Y, WIDTH, HEIGHT
[ "$WIDTH" = 1000 ] && [ "$HEIGHT" = 760 ] || fail "the window is ${WIDTH}x${HEIGHT} at scale 2"
wx=$X; wy=$Y
# The desktop entry finds the window by its class.
wm_class=$(sed -n 's/^StartupWMClass=//p' "$src/resources/nvrdownload.desktop")
xprop -id "$win" WM_CLASS | grep -q "\"$wm_class\"" ||
  fail "the window's class ($(xprop -id "$win" WM_CLASS)) is not the entry's StartupWMClass $wm_class"

pixel() { # pixel X Y (logical, scale 1) -> "r,g,b" of the device pixel there
  import -window root -crop "1x1+$((wx + 2 * $1))+$((wy + 2 * $2))" -depth 8 txt:- 2>/dev/null |
    sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'
}
state() {
  local field bar
  field=$(pixel 24 208)
  bar=$(pixel 40 209)
  if [ "$field" = "255,255,255" ]; then echo ready
  elif [ "$bar" = "76,82,86" ]; then echo finished
  else echo downloading
  fi
}
shot() { import -window root -crop "${WIDTH}x${HEIGHT}+$wx+$wy" "$shots/$1.png"; }

for _ in $(seq 1 100); do [ "$(state)" = ready ] && break; sleep 0.1; done
[ "$(state)" = ready ] || fail "the ready panel did not appear"
shot ready-2x

# The window system gives the new window the keyboard; Enter presses Download.
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key --clearmodifiers Return

deadline=$((SECONDS + ${NVR_DRIVE_TIMEOUT:-600}))
seen_downloading=0
while [ $SECONDS -lt $deadline ]; do
  kill -0 $pid 2>/dev/null || fail "the program ended during the download"
  s=$(state)
  if [ "$s" = downloading ] && [ $seen_downloading = 0 ]; then
    sleep 1
    seen_downloading=1
    shot downloading-2x
  fi
  [ "$s" = finished ] && break
  sleep 0.2
done
[ "$(state)" = finished ] || fail "the finish panel did not appear"
cmp "$saved" "$served" || fail "the downloaded installer differs from the served one"

# Nothing here can open a Windows installer: the program says so in a box, answered No (do not
# open the folder) from the keyboard.
box=""
for _ in $(seq 1 25); do
  box=$(xdotool search --onlyvisible --name '^Norvane Game Downloader$' 2>/dev/null | head -n1 || true)
  [ -n "$box" ] && break
  sleep 0.2
done
if [ -n "$box" ]; then
  sleep 0.3
  import -window root -crop "${WIDTH}x${HEIGHT}+$wx+$wy" "$shots/cannot-open-2x.png"
  xdotool windowfocus --sync "$box" 2>/dev/null || true
  xdotool key --clearmodifiers alt+n
  for _ in $(seq 1 25); do
    xdotool search --onlyvisible --name '^Norvane Game Downloader$' >/dev/null 2>&1 || break
    sleep 0.2
  done
fi

sleep 0.3
shot finished-2x

# OK has the focus: Enter ends the program.
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key --clearmodifiers Return
for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then fail "Enter on the finish panel did not end the program"; fi
ended_cleanly $pid "$shots/program.log"

out=${NVR_BINARY_DIR}/e2e-screenshots/hidpi
mkdir -p "$out" && cp "$shots/"*.png "$out/"
echo "1 passed, 0 failed"
