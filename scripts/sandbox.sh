#!/usr/bin/env bash
# Tries corvane-gravlin without real servers: builds if needed, starts the stand-in Discord
# and Corvane services with the sample server in the background, and opens the tool against
# them in a scratch folder (config.yaml with no pacing delay). When the tool ends it can be
# opened again against the same sandbox; after the last run the sandbox is stopped and a summary of what reached the target community is printed; the
# scratch folder keeps target.json (the whole community), state.json and the logs.
# Extra arguments go to the sandbox, e.g. `bash scripts/sandbox.sh --429-rate corvane:0.1`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if [ ! -x "$root/build/corvane-gravlin" ] || [ ! -x "$root/build/corvane-gravlin-sandbox" ]; then
  bash "$root/scripts/install-deps.sh"
  bash "$root/scripts/build.sh" --target corvane-gravlin corvane-gravlin-sandbox
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/gravlin-sandbox.XXXXXX")"
sandbox_pid=""
stop_sandbox() {
  if [ -n "$sandbox_pid" ] && kill -0 "$sandbox_pid" 2>/dev/null; then
    kill -TERM "$sandbox_pid" 2>/dev/null || true
    wait "$sandbox_pid" 2>/dev/null || true
    echo
    sed -n '/^Target community/,$p' "$work/sandbox.log"
  fi
  echo "Scratch folder: $work"
}
trap stop_sandbox EXIT

# Its own session, so a Ctrl-C meant for the tool does not reach the sandbox before the
# summary can be taken.
setsid "$root/build/corvane-gravlin-sandbox" --env-file "$work/sandbox.env" --write-config "$work" \
  --delay 0 --dump "$work/target.json" "$@" >"$work/sandbox.log" 2>&1 &
sandbox_pid=$!

for _ in $(seq 1 100); do
  [ -s "$work/sandbox.env" ] && [ -s "$work/config.yaml" ] && break
  if ! kill -0 "$sandbox_pid" 2>/dev/null; then
    cat "$work/sandbox.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -s "$work/sandbox.env" ]; then
  echo "The sandbox did not start; its output is in $work/sandbox.log" >&2
  exit 1
fi

sed -n '1,/^$/p' "$work/sandbox.log"
# shellcheck disable=SC1091
set -a && . "$work/sandbox.env" && set +a
cd "$work"
# The sandbox outlives one run of the tool on request, so that a copy interrupted with Ctrl-C
# (or killed) can be continued against the same services and state.json.
while true; do
  status=0
  "$root/build/corvane-gravlin" || status=$?
  [ -t 0 ] || break
  printf '\nOpen the tool again against the same sandbox (to continue an interrupted copy, say)? [y/N] '
  read -r again || break
  case "$again" in
    y | Y | yes) ;;
    *) break ;;
  esac
done
exit "$status"
