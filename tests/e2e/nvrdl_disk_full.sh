#!/usr/bin/env bash
# A download that the disk cannot take (a file-size limit, SIGXFSZ ignored so the write fails
# with EFBIG): a clear failure with the local file error status 3, never a completed download, and the bytes
# written before stay.
nvrdl=$1
source "$(dirname "$0")/lib.sh"
mkdir -p "$work/www"
head -c $((4 * 1024 * 1024)) /dev/urandom > "$work/www/game.bin"
port=$(free_port)
start_nginx "$work/www" "$port"
out=$work/out.bin
set +e
( trap '' XFSZ; ulimit -f 1024; exec "$nvrdl" get "http://127.0.0.1:$port/game.bin" "$out" ) \
  2>"$work/log"
rc=$?
set -e
cat "$work/log"
[ $rc = 3 ] || fail "exit status $rc, expected 3"
! grep -q "concluído com sucesso" "$work/log" || fail "a failed download was reported complete"
kept=$(size_of "$out")
[ "$kept" -gt 0 ] && [ "$kept" -le $((1024 * 1024)) ] || fail "kept $kept bytes"
cmp -n "$kept" "$out" "$work/www/game.bin" || fail "the kept bytes differ"
echo "1 passed, 0 failed"
