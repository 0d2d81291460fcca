# Shared by the package tests (sourced): a work folder removed at exit, the sample game served
# by PHP's built-in server on loopback, and the byte-for-byte comparison of a game folder.

work=$(mktemp -d)
php_pid=""
cleanups=()
finish() {
  local step
  for step in "${cleanups[@]}"; do eval "$step" || true; done
  if [ -n "$php_pid" ]; then kill "$php_pid" 2>/dev/null || true; wait "$php_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT

skip() { echo "SKIP: $*"; exit 0; }
fail() { echo "FAILED: $*" >&2; exit 1; }

# ended STATUS: how a program ended, from its shell exit status.
ended() {
  if [ "$1" -gt 128 ]; then echo "signal $(($1 - 128)) ($(kill -l $(($1 - 128))))"; else echo "exit code $1"; fi
}

# run LOG COMMAND...: runs COMMAND with its output in LOG; when it fails, shows LOG and fails the
# test with how COMMAND ended.
run() {
  local log=$1 status=0
  shift
  "$@" >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] && return 0
  sed 's/^/  /' "$log" >&2
  fail "$* ended with $(ended "$status")"
}

# publish_and_serve PUBLISH_PROGRAM SAMPLE_GAME_PROGRAM: generates the sample game (no files
# over 9 MiB) into $work/game, publishes it into $work/server and serves it; sets $url.
publish_and_serve() {
  run "$work/game.log" "$here/../../sample/make-sample-game" "$work/game" --game-exe "$2" --no-large
  run "$work/publish.log" "$1" "$work/game" "$work/server" \
    --critical "/Game/anticheat/rules & checks.dat" --once "/Game/config/user settings.cfg"
  local port
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  php -d display_errors=0 -S "127.0.0.1:$port" -t "$work/server" >"$work/php.log" 2>&1 &
  php_pid=$!
  url="http://127.0.0.1:$port/"
  for _ in $(seq 100); do curl -s -o /dev/null "${url}files.xml" && return 0; sleep 0.1; done
  cat "$work/php.log" >&2
  fail "php -S did not start"
}

# same_as_published CLIENT_DIR IGNORED_PATH...: the client folder holds exactly the published
# game, byte for byte, apart from the ignored paths (files, or folders with everything in them).
same_as_published() {
  python3 - "$work/game" "$@" <<'PY'
import filecmp, os, sys
game, client, ignored = sys.argv[1], sys.argv[2], sys.argv[3:]
def files(root):
    out = set()
    for folder, _, names in os.walk(root):
        for name in names:
            rel = os.path.relpath(os.path.join(folder, name), root)
            if not any(rel == i or rel.startswith(i + "/") for i in ignored):
                out.add(rel)
    return out
published, updated = files(game), files(client)
wrong = sorted(p for p in published & updated
               if not filecmp.cmp(os.path.join(game, p), os.path.join(client, p), shallow=False))
for label, paths in (("missing", published - updated), ("unexpected", updated - published),
                     ("different", wrong)):
    for p in sorted(paths)[:10]:
        print(f"{label}: {p}")
if published != updated or wrong:
    sys.exit(f"FAILED: {client} does not equal the published game")
print(f"OK: {len(updated)} files equal the published game, byte for byte")
PY
}
