#!/usr/bin/env bash
# Runs a test program under a private Xvfb on a display number Xvfb chooses
# itself (so parallel runs never collide), and stops the server afterwards.
# LUMORA_XVFB_SCREEN sets the screen (1024x768x24 unless set).
# Exit 77 (skipped) when Xvfb is not installed.
set -u
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "Xvfb is not installed: skipped"
  exit 77
fi
dir=$(mktemp -d)
# -noreset: by default the server resets when its last client goes, and a
# client that connects during the reset is turned away; a test that closes
# its display and opens it again (or starts one X tool after another) would
# then fail to connect now and then.
Xvfb -displayfd 1 -screen 0 "${LUMORA_XVFB_SCREEN:-1024x768x24}" -nolisten tcp -noreset >"$dir/number" 2>"$dir/xvfb.log" &
pid=$!
cleanup() {
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
for _ in $(seq 1 600); do  # up to 30 s on a loaded machine
  [ -s "$dir/number" ] && break
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "Xvfb did not start:"
    cat "$dir/xvfb.log"
    exit 1
  fi
  sleep 0.05
done
number=$(head -n1 "$dir/number")
if [ -z "$number" ]; then
  echo "Xvfb gave no display number"
  exit 1
fi
# The program under test keeps its settings for the desktop (an autostart
# entry, a link handler, recent files) here, not in the caller's home; a
# test that looks at them sets its own.
mkdir -p "$dir/config" "$dir/data"
XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" DISPLAY=":$number" "$@"
status=$?
# A server that went away under the test explains failures to connect.
if [ $status -ne 0 ] && ! kill -0 "$pid" 2>/dev/null; then
  echo "Xvfb :$number ended during the test:"
  cat "$dir/xvfb.log"
fi
exit $status
