#!/usr/bin/env bash
# Undo and Redo in the real program under a virtual X server, with real X
# input: Shift-clicks, a drag, arrow keys, a right click, a cell outline and
# "Clear all ROIs", then every step undone with Ctrl+Z and made again with
# Ctrl+Y and Ctrl+Shift+Z. After each step "Copy result to clipbaord" must
# put on the X clipboard exactly what fociscope-cli measure prints for the
# points that step leaves.
#
#   scripts/undo-x11.sh [FOCISCOPE [DEMO_DIR [FOCISCOPE_CLI]]]
#
# Exit 0: all as expected; 1: not (or a tool is missing, or the program failed).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exe=${1:-$root/build/app/shell/fociscope}
demo=${2:-$root/build/demo}
cli=${3:-$root/build/cli/fociscope-cli}

if [ "${UNDO_INSIDE_X:-}" != "1" ]; then
  for tool in xvfb-run import convert xdotool xclip; do
    if ! command -v "$tool" >/dev/null; then
      echo "undo-x11: $tool is missing" >&2
      exit 1
    fi
  done
  UNDO_INSIDE_X=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$exe" "$demo" "$cli"
fi

export QT_QPA_PLATFORM=xcb
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
"$exe" "$demo/green.tif" "$demo/red.tif" "$demo/blue.tif" >"$work/out.txt" 2>&1 &
pid=$!

wid=""
for _ in $(seq 1 60); do
  sleep 0.5
  wid=$(xdotool search --name "Fociscope - v0.60" 2>/dev/null | head -n 1 || true)
  [ -n "$wid" ] && break
done
if [ -z "$wid" ]; then
  echo "undo-x11: the window did not open" >&2
  cat "$work/out.txt" >&2
  exit 1
fi
sleep 2
xdotool windowfocus --sync "$wid" 2>/dev/null || true
import -window root "$work/shot.png"
# The image view's top edge: where the dark composite starts below the top panel.
top=$(convert "$work/shot.png" -crop 1x400+1+0 +repage -colorspace Gray -depth 8 txt:- |
  awk -F'[,:() ]+' 'NR > 1 && !found && $3 + 0 < 60 { print $2; found = 1 }')
if [ -z "$top" ]; then
  echo "undo-x11: the image view's top edge was not found" >&2
  exit 1
fi

# View pixels at half size: sample = 2 x view pixel.
at() { echo "$1 $(($2 + top))"; }
pause() { sleep 0.3; }
shift_click() {
  xdotool mousemove $(at "$1" "$2") keydown shift click 1 keyup shift
  pause
}

step=0
fail() {
  echo "undo-x11: $1" >&2
  import -window root /tmp/undo-x11.png 2>/dev/null && echo "(screenshot: /tmp/undo-x11.png)" >&2
  exit 1
}

# Copies the results through the Edit menu (its last item) and compares the
# clipboard with fociscope-cli for the points given as "x,y" arguments.
expect_points() {
  local label=$1
  shift
  printf '%s\n' "$@" >"$work/points.txt"
  "$cli" measure --green "$demo/green.tif" --red "$demo/red.tif" --blue "$demo/blue.tif" \
    --points "$work/points.txt" >"$work/expected.txt"
  printf 'stale' | xclip -selection clipboard
  xdotool mousemove 18 8 click 1
  pause
  xdotool key Right Right Up Return
  sleep 0.5
  xclip -o -selection clipboard >"$work/clipboard.txt" 2>/dev/null || true
  if ! cmp -s "$work/clipboard.txt" "$work/expected.txt"; then
    echo "-- clipboard:" >&2
    cat -A "$work/clipboard.txt" >&2
    echo "-- fociscope-cli:" >&2
    cat -A "$work/expected.txt" >&2
    fail "$label: the clipboard differs from fociscope-cli measure"
  fi
  echo "undo-x11: $label: the clipboard is what fociscope-cli measures"
}

# The states after each step: the points, or "-" for none (nothing to copy);
# each is checked as it is reached.
states=()
check_state() {
  local label=$1 state=$2
  if [ "$state" = "-" ]; then
    echo "undo-x11: $label: no points"
    return
  fi
  # shellcheck disable=SC2086
  expect_points "$label" $state
}
record() {
  states+=("$*")
  check_state "step $((${#states[@]} - 1))" "$*"
}

# ---- The edits ----
record "-"
shift_click 50 60
record "100,120"
shift_click 120 80
record "100,120 240,160"
shift_click 200 150
record "100,120 240,160 400,300"
# Drag the second ROI 10 view pixels right and 5 down.
xdotool mousemove $(at 120 80) mousedown 1
for s in 1 2 3 4 5; do
  xdotool mousemove $(at $((120 + 2 * s)) $((80 + s)))
  sleep 0.05
done
xdotool mouseup 1
pause
record "100,120 260,170 400,300"
# Three arrow presses on it: one step.
xdotool key Right Right Down
pause
record "100,120 264,172 400,300"
# A right click on the first deletes it.
xdotool mousemove $(at 50 60) click 3
pause
record "264,172 400,300"
# A cell outline, then one of its vertices moved: the points stay.
xdotool mousemove $(at 20 200) keydown ctrl click 1 keyup ctrl
pause
for p in "90 200" "90 260"; do
  xdotool mousemove $(at $p)
  pause
  xdotool click 1
  pause
done
xdotool mousemove $(at 20 260)
pause
xdotool click --repeat 2 --delay 80 1
pause
record "264,172 400,300"
xdotool mousemove $(at 90 260) mousedown 1 mousemove $(at 95 265) mousemove $(at 100 270) mouseup 1
pause
record "264,172 400,300"
# "Clear all ROIs" from the tool bar: its twelfth button (four loads and
# close, three shows, mask and report, round, square, clear: 41 pixels a
# button and 6 a separator, the middle of the button); the outline is not
# saved, so it asks first: Alt+Y answers Yes.
xdotool mousemove 489 41 click 1
sleep 0.5
xdotool key alt+y
sleep 0.5
# Without a window manager the keyboard does not come back to the window
# by itself when the box closes.
xdotool windowfocus --sync "$wid" 2>/dev/null || true
record "-"
last=$((${#states[@]} - 1))

# ---- Undo every step, then redo every step ----
for ((i = last; i > 0; i--)); do
  xdotool key ctrl+z
  pause
  check_state "undo to $((i - 1))" "${states[$((i - 1))]}"
done
for ((i = 1; i <= last; i++)); do
  if ((i % 2)); then xdotool key ctrl+y; else xdotool key ctrl+shift+z; fi
  pause
  check_state "redo to $i" "${states[$i]}"
done
# Past the last step, Redo does nothing.
xdotool key ctrl+y
pause
check_state "redo past the end" "${states[$last]}"
if ! kill -0 "$pid" 2>/dev/null; then
  cat "$work/out.txt" >&2
  fail "the program ended"
fi
echo "undo-x11: every step undone and redone as fociscope-cli measures it"
