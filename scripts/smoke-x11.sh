#!/usr/bin/env bash
# Starts the real program under a virtual X server on the demo images, checks
# that the colour composite shows in the image view, then uses the window with
# real X input as a user would: Shift-clicks, a drag, arrow keys and "Copy
# result to clipbaord" from the Edit menu. The X clipboard must then hold
# exactly what fociscope-cli measure prints for the same points. Then, at
# 400 %, a Shift-click beside a ROI adds one of its own, and a percentage
# typed that is not in force is marked in its box until the box is left.
#
#   scripts/smoke-x11.sh [--screenshot FILE] [FOCISCOPE [DEMO_DIR [FOCISCOPE_CLI]]]
#
# Exit 0: all as expected; 1: not (or a tool is missing, or the program failed).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

keep=""
if [ "${1:-}" = "--screenshot" ]; then
  keep=$2
  shift 2
fi
exe=${1:-$root/build/app/shell/fociscope}
demo=${2:-$root/build/demo}
cli=${3:-$root/build/cli/fociscope-cli}

if [ "${SMOKE_INSIDE_X:-}" != "1" ]; then
  # scripts/install-deps.sh installs every one of them.
  for tool in xvfb-run import convert xdotool xclip xwininfo; do
    if ! command -v "$tool" >/dev/null; then
      echo "smoke-x11: $tool is missing" >&2
      exit 1
    fi
  done
  for f in "$exe" "$cli" "$demo/green.tif" "$demo/red.tif" "$demo/blue.tif"; do
    if [ ! -e "$f" ]; then
      echo "smoke-x11: $f is missing" >&2
      exit 1
    fi
  done
  args=()
  [ -n "$keep" ] && args=(--screenshot "$(realpath -m -- "$keep")")
  SMOKE_INSIDE_X=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "${args[@]}" "$exe" "$demo" "$cli"
fi

# Inside the X server from here on; the test runner may have asked Qt for
# its offscreen platform, which would show nothing here.
export QT_QPA_PLATFORM=xcb
# Under AddressSanitizer: X's keyboard library copies its strings with a
# bounded strndup that the strict string check misreads as an overflow.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
"$exe" "$demo/green.tif" "$demo/red.tif" "$demo/blue.tif" >"$work/out.txt" 2>&1 &
pid=$!

# Without a window manager the window sits at the top left; the image view
# starts below the menu and the top panel. The composite is the only strongly
# coloured thing there: the window's own greys have no saturation.
saturated_share() {
  convert "$1" -crop 480x400+8+120 +repage -colorspace HSL -channel G -separate +channel \
    -threshold 40% -format "%[fx:mean]" info:
}

shown=0
for _ in $(seq 1 90); do
  sleep 0.5
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "smoke-x11: the program ended early:" >&2
    cat "$work/out.txt" >&2
    exit 1
  fi
  import -window root "$work/shot.png" 2>/dev/null || continue
  share=$(saturated_share "$work/shot.png")
  if awk -v s="$share" 'BEGIN { exit !(s > 0.05) }'; then
    shown=1
    # One more moment, so the screenshot has the whole window painted.
    sleep 1
    import -window root "$work/shot.png"
    break
  fi
done

if [ -n "$keep" ]; then
  # The window alone, without the empty rest of the virtual screen.
  size=$(xwininfo -root -tree | awk '/"Fociscope - v0.60"/ { for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+/) { print $i; exit } }')
  if [ -n "$size" ]; then
    convert "$work/shot.png" -crop "${size%%+*}+0+0" +repage "$keep"
  else
    cp "$work/shot.png" "$keep"
  fi
fi

if [ "$shown" != 1 ]; then
  echo "smoke-x11: no composite in the image view (saturated share ${share:-none})" >&2
  exit 1
fi
echo "smoke-x11: the composite shows (saturated share $share)"

# ---- Real input ----
# The image view's top left corner: at the window's left edge, below the
# light top panel, where the dark composite starts (the demo field's corner
# is background).
top=$(convert "$work/shot.png" -crop 1x400+1+0 +repage -colorspace Gray -depth 8 txt:- |
  awk -F'[,:() ]+' 'NR > 1 && !found && $3 + 0 < 60 { print $2; found = 1 }')
if [ -z "$top" ]; then
  echo "smoke-x11: the image view's top edge was not found" >&2
  exit 1
fi
wid=$(xdotool search --name "Fociscope - v0.60" | head -n 1)
xdotool windowfocus --sync "$wid" 2>/dev/null || true

# View pixels at half size: sample = 2 x view pixel.
at() { echo "$1 $(($2 + top))"; }
shift_click() {
  xdotool mousemove $(at "$1" "$2") keydown shift click 1 keyup shift
  sleep 0.3
}
shift_click 50 60
shift_click 120 80
shift_click 200 150
# Drag the second ROI 10 view pixels right and 5 down, then move it with the keys.
xdotool mousemove $(at 120 80) mousedown 1
for step in 1 2 3 4 5; do
  xdotool mousemove $(at $((120 + 2 * step)) $((80 + step)))
  sleep 0.05
done
xdotool mouseup 1
sleep 0.3
xdotool key Right Right Down
sleep 0.3
# Edit is the third menu: open File, step right twice, take the last item.
xdotool mousemove 18 8 click 1
sleep 0.3
xdotool key Right Right Up Return
sleep 0.5
xclip -o -selection clipboard >"$work/clipboard.txt" 2>/dev/null || true

# The points as they must stand after the clicks, the drag and the keys.
printf '100,120\n264,172\n400,300\n' >"$work/points.txt"
"$cli" measure --green "$demo/green.tif" --red "$demo/red.tif" --blue "$demo/blue.tif" \
  --points "$work/points.txt" >"$work/expected.txt"
if ! cmp -s "$work/clipboard.txt" "$work/expected.txt"; then
  echo "smoke-x11: the clipboard differs from fociscope-cli measure" >&2
  echo "-- clipboard:" >&2
  cat -A "$work/clipboard.txt" >&2
  echo "-- fociscope-cli:" >&2
  cat -A "$work/expected.txt" >&2
  import -window root "$work/input.png" 2>/dev/null && cp "$work/input.png" /tmp/smoke-x11-input.png &&
    echo "(screenshot: /tmp/smoke-x11-input.png)" >&2
  exit 1
fi
echo "smoke-x11: Shift-clicks, a drag, the arrow keys and the copy give what fociscope-cli measures"

# ---- Zoomed in, a ROI is grabbed where it is drawn ----
# 1:1, then four steps in about the view's middle: 400 %, four screen pixels
# a sample. Round ROIs of size 8 are 64 screen pixels wide there, so a
# Shift-click 40 pixels beside one adds a ROI of its own, 10 samples on (it
# used to toggle the first one, whose zone reached 15 samples).
xdotool key ctrl+1
sleep 0.3
for _ in 1 2 3 4; do
  xdotool key ctrl+equal
  sleep 0.2
done
shift_click 200 256
shift_click 240 256
xdotool mousemove 18 8 click 1
sleep 0.3
xdotool key Right Right Up Return
sleep 0.5
xclip -o -selection clipboard >"$work/zoomed.txt" 2>/dev/null || true
# The earlier rows as before, and two more on one row, 10 samples apart.
head -c "$(wc -c <"$work/clipboard.txt")" "$work/zoomed.txt" >"$work/zoomed-head.txt"
if ! cmp -s "$work/zoomed-head.txt" "$work/clipboard.txt" ||
  ! awk 'BEGIN { RS = "\r\n"; FS = "\t" } { x[NR] = $1; y[NR] = $2 }
    END { exit !(NR == 6 && x[6] - x[5] == 10 && y[5] == y[6] && $3 != "") }' "$work/zoomed.txt"; then
  echo "smoke-x11: at 400 % a Shift-click beside a ROI did not add one of its own" >&2
  cat -A "$work/zoomed.txt" >&2
  import -window root /tmp/smoke-x11-zoomed.png 2>/dev/null && echo "(screenshot: /tmp/smoke-x11-zoomed.png)" >&2
  exit 1
fi
echo "smoke-x11: at 400 % a Shift-click beside a ROI adds one of its own"

# ---- A box's text that is not in force is marked until the box is left ----
# Tab reaches the Green percentage box first; "100" is no percentage the
# background takes (10 stays in force), so the box turns pink; Tab again
# leaves it, showing "10 %" unmarked.
marked_pixels() {
  import -window root "$work/box.png"
  convert "$work/box.png" -crop 1000x150+0+0 +repage txt:- | grep -ci '#FFD0D0' || true
}
xdotool key Tab ctrl+a
xdotool type --delay 50 100
sleep 0.3
typed=$(marked_pixels)
xdotool key Tab
sleep 0.3
left=$(marked_pixels)
if [ "$typed" -lt 100 ] || [ "$left" -ne 0 ]; then
  echo "smoke-x11: the percentage box was not marked while it held \"100\" ($typed pixels), or still after it was left ($left)" >&2
  cp "$work/box.png" /tmp/smoke-x11-box.png && echo "(screenshot: /tmp/smoke-x11-box.png)" >&2
  exit 1
fi
echo "smoke-x11: a percentage not in force is marked in its box ($typed pixels) until the box is left"
