# Reading the program's window on an X display by its pixels; sourced by drive-window and the
# end-to-end window tests. Needs xdotool and ImageMagick's import.
#
# Only the panels' bottom row is read (the links and buttons): a message box, centred on the
# window, never reaches down there, so the state can be told while a box is open.
win=""; wx=0; wy=0; WIDTH=0; HEIGHT=0
slate=76,82,86

find_window() { # find_window PID: waits for the main window; fails when the program ends
  win=""
  for _ in $(seq 1 300); do
    win=$(xdotool search --onlyvisible --name '^DOWNLOAD : $' 2>/dev/null | head -n1)
    [ -n "$win" ] && break
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.1
  done
  [ -n "$win" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$win")"   # X, Y, WIDTH, HEIGHT
  wx=$X; wy=$Y
}

pixel() { # pixel X Y -> "r,g,b"
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'
}
colours() { # colours W H X Y -> how many colours the area holds
  import -window root -crop "$1x$2+$3+$4" -format %k info: 2>/dev/null || echo 0
}
button_at() { # a button picture (not the panel, not an unpainted window) at X Y
  local p; p=$(pixel "$1" "$2")
  [ -n "$p" ] && [ "$p" != "$slate" ] && [ "$p" != "0,0,0" ]
}

state() { # ready | downloading | stalled | finished | none
  # The right-hand button (Cancel or OK) is there in every state once the window is painted.
  button_at $((wx + 397)) $((wy + 353)) || { echo none; return; }
  local link; link=$(colours 100 12 $((wx + 19)) $((wy + 351)))
  if [ "${link:-0}" -le 1 ]; then echo finished
  elif button_at $((wx + 281)) $((wy + 352)); then echo ready
  elif button_at $((wx + 301)) $((wy + 352)); then echo stalled
  else echo downloading
  fi
}

wait_state() { # wait_state STATE SECONDS PID
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ]; do
    [ "$(state)" = "$1" ] && return 0
    kill -0 "$3" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

find_box() { # the program's message box, if one is open
  xdotool search --onlyvisible --name '^Norvane Game Downloader$' 2>/dev/null | head -n1
}

shot() { import -window root -crop "${WIDTH}x${HEIGHT}+$wx+$wy" "$1"; }
shot_screen() { import -window root "$1"; }

click_download() { # 275,179 on the ready panel (1,160), 110 x 27
  xdotool mousemove $((wx + 1 + 275 + 55)) $((wy + 160 + 179 + 13)) click 1
}
click_ok() { # 391,179 on the finish panel (1,161), 90 x 27
  xdotool mousemove $((wx + 1 + 391 + 45)) $((wy + 161 + 179 + 13)) click 1
}
key_to() { # key_to WINDOW KEY...
  local w=$1; shift
  xdotool windowfocus --sync "$w" 2>/dev/null || true
  xdotool key --clearmodifiers "$@"
}
