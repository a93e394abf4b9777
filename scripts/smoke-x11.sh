#!/usr/bin/env bash
# Starts the real program under a virtual X server on the demo images, takes a
# screenshot and checks that the colour composite shows in the image view.
#
#   scripts/smoke-x11.sh [--screenshot FILE] [FOCISCOPE [DEMO_DIR]]
#
# Exit 0: the composite shows; 1: it does not (or the program failed);
# 77: no X server or screenshot tool here, the check is skipped.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

keep=""
if [ "${1:-}" = "--screenshot" ]; then
  keep=$2
  shift 2
fi
exe=${1:-$root/build/app/shell/fociscope}
demo=${2:-$root/build/demo}

if [ "${SMOKE_INSIDE_X:-}" != "1" ]; then
  for tool in xvfb-run import convert; do
    if ! command -v "$tool" >/dev/null; then
      echo "smoke-x11: $tool is missing, skipped"
      exit 77
    fi
  done
  for f in "$exe" "$demo/green.tif" "$demo/red.tif" "$demo/blue.tif"; do
    if [ ! -e "$f" ]; then
      echo "smoke-x11: $f is missing" >&2
      exit 1
    fi
  done
  args=()
  [ -n "$keep" ] && args=(--screenshot "$(realpath -m -- "$keep")")
  SMOKE_INSIDE_X=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "${args[@]}" "$exe" "$demo"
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
