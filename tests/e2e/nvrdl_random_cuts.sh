#!/usr/bin/env bash
# nvrdl get against a server that cuts the body twenty times at random offsets (half of them
# with a reset): with automatic restarts the file ends complete and byte-identical.
nvrdl=$1
test_server=$2
source "$(dirname "$0")/lib.sh"
head -c $((6 * 1024 * 1024)) /dev/urandom > "$work/game.bin"
"$test_server" --file "$work/game.bin" --port-file "$work/port" --cuts 20 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(cat "$work/port")
out=$work/out.bin
"$nvrdl" get "http://127.0.0.1:$port/game.bin" "$out" --auto-retry --wait 0 --max-restarts 0 \
  2>"$work/log" || fail "nvrdl failed: $(tail -5 "$work/log")"
cmp "$out" "$work/game.bin" || fail "file differs"
grep -q "Download concluído com sucesso!" "$work/log" || fail "no success text"
echo "cuts survived: $(grep -c 'reiniciado' "$work/log") restart texts"
echo "1 passed, 0 failed"
