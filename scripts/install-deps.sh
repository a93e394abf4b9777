#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Runs as root, or through sudo for a normal user; does nothing when all are present.
# Also generates the de_DE.UTF-8 locale, which the tests need.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libxkbcommon-dev
  libgtest-dev libgmock-dev libbenchmark-dev hyperfine
  libtiff-dev libtiff-tools imagemagick libpng-dev
  libzip-dev imagej libij-java
  nettle-dev nlohmann-json3-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  xvfb xauth x11-utils xclip xdotool fonts-dejavu-core
  locales
  python3-tifffile python3-skimage python3-pandas r-base-core
  snakemake slurm-wlm munge time parallel
  libopencv-dev
)

# The decimal-comma test switches the numeric format to this locale.
comma_locale=de_DE.UTF-8
has_comma_locale() {
  locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
needs=("${missing[@]}")
has_comma_locale || needs+=("the locale $comma_locale")
if [ ${#needs[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  echo "install-deps: these are missing and neither root nor sudo is available: ${needs[*]}" >&2
  exit 1
fi
if [ ${#missing[@]} -gt 0 ]; then
  log=${TMPDIR:-/tmp}/fociscope-install-deps.log
  echo "install-deps: installing ${#missing[@]} packages (${missing[*]}); apt's output goes to $log"
  if ! { "${sudo[@]}" apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    echo "install-deps: apt-get failed; the last lines of $log:" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
fi
if ! has_comma_locale; then
  echo "install-deps: generating the locale $comma_locale"
  # Listed in locale.gen, so that a later locale-gen keeps it.
  if ! grep -qx "$comma_locale UTF-8" /etc/locale.gen 2>/dev/null; then
    if grep -qx "# *$comma_locale UTF-8" /etc/locale.gen 2>/dev/null; then
      "${sudo[@]}" sed -i "s/^# *$comma_locale UTF-8\$/$comma_locale UTF-8/" /etc/locale.gen
    else
      echo "$comma_locale UTF-8" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
    fi
  fi
  "${sudo[@]}" locale-gen
fi
