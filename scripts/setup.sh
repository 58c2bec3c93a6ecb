#!/usr/bin/env bash
# Installs what is missing and builds the extension modules in place.
#
#   scripts/setup.sh [app]   what serving the page needs (scripts/run_app.sh)
#   scripts/setup.sh test    that, and the test tools (scripts/test.sh)
#
# Debian packages come from apt (through sudo when not root), Python packages
# go into the virtual environment .venv at the versions pinned in
# requirements/constraints.txt. Safe to run again: it only does what is
# missing or changed. PYTHON chooses the interpreter of a new .venv
# (default: python3).
#
# It shows one line per stage; what apt and pip say goes to build/setup.log,
# whose end is shown, with its place, when a stage fails. Ctrl+C stops it at
# the stage under way, which it names.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/progress.sh
default_path
stage="Starting the set-up"
stop_on_interrupt
mkdir -p build
log=build/setup.log
: > "$log"
# Runs a stage's command with its output in the log.
logged() {
  local what=$1
  shift
  "$@" >> "$log" 2>&1 && return 0
  tail -n 15 "$log" >&2
  echo "「$what」に失敗しました。原因を直してから、同じコマンドをもう一度実行してください。" \
    "($what failed; its full output is in $PWD/$log. Run the same command again once the cause is mended.)" >&2
  exit 1
}

mode="${1:-app}"
case "$mode" in
  app) lists=(-r requirements/runtime.txt -r requirements/build.txt) ;;
  test) lists=(-r requirements/test.txt) ;;
  *) echo "usage: scripts/setup.sh [app|test]" >&2; exit 2 ;;
esac
PYTHON="${PYTHON:-python3}"

# Debian packages by use; add a package to the list of its use.
APP_DEBS=(ffmpeg)                            # media conversion for transcription
BUILD_DEBS=(g++)                             # compiling the extension modules
# test speech, the page in a browser, C++ format check, C++ unit tests, fuzzing,
# the core's unit tests against LLVM's C++ library
TEST_DEBS=(espeak-ng chromium clang-format doctest-dev clang-14 libclang-rt-14-dev libc++-14-dev libc++abi-14-dev)

apt_updated=""
apt_install() {
  [ $# -gt 0 ] || return 0
  stage="Installing Debian packages"
  echo "Installing Debian packages… ($*)"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Installing $* needs root: run this as root or install sudo." >&2; exit 1; }
    sudo="sudo"
  fi
  if [ -z "$apt_updated" ]; then
    logged "Updating Debian's package lists" $sudo apt-get update -q
    apt_updated=1
  fi
  # Through env, which sudo would otherwise drop from the environment.
  logged "Installing Debian packages" \
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@"
}

# The interpreter first: the packages it lacks depend on which one it is.
if ! command -v "$PYTHON" >/dev/null; then
  [ "$PYTHON" = python3 ] || { echo "$PYTHON not found" >&2; exit 1; }
  apt_install python3
fi

stage="Checking what is installed"
debs=("${APP_DEBS[@]}" "${BUILD_DEBS[@]}")
[ "$mode" = test ] && debs+=("${TEST_DEBS[@]}")
missing=()
for p in "${debs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Debian ships venv/ensurepip and the C headers (Python.h, which the build
# needs) apart from its interpreter, as python3.X-venv and python3.X-dev.
{ read -r pyver; read -r pybase; read -r pyinclude; } < <("$PYTHON" -c 'import sys, sysconfig
print("%d.%d" % sys.version_info[:2], sys.base_prefix, sysconfig.get_path("include"), sep="\n")')
# A .venv without pip (made before venv support was installed) is made anew.
need_venv=""
[ -x .venv/bin/python ] && [ -x .venv/bin/pip ] || need_venv=1
if [ -n "$need_venv" ] && ! "$PYTHON" -c "import venv, ensurepip" 2>/dev/null; then
  missing+=("python$pyver-venv")
fi
if [ ! -f "$pyinclude/Python.h" ]; then
  if [ "$pybase" != /usr ]; then
    echo "$PYTHON has no C headers ($pyinclude/Python.h is missing): install its development" \
      "files, or name an interpreter that has them in PYTHON." >&2
    exit 1
  fi
  missing+=("python$pyver-dev")
fi
apt_install "${missing[@]}"

# The virtual environment, with pip and setuptools at their pinned versions.
if [ -n "$need_venv" ]; then
  stage="Making the virtual environment"
  echo "Making the virtual environment .venv…"
  logged "Making the virtual environment" "$PYTHON" -m venv --clear .venv
fi
stamp_of() {  # the pins and lists that make up the environment of a mode
  local mode=$1
  local -a files=(requirements/constraints.txt requirements/runtime.txt requirements/build.txt)
  [ "$mode" = test ] && files+=(requirements/test.txt)
  cat "${files[@]}" | sha256sum | cut -d' ' -f1
}
current() { [ -f ".venv/.installed-$1" ] && [ "$(cat ".venv/.installed-$1")" = "$(stamp_of "$1")" ]; }
# The test environment holds the page's: once it is current, so is the page's.
if ! current "$mode" && ! current test; then
  stage="Installing Python packages"
  echo "Installing Python packages (a few minutes on the first start)…"
  logged "Installing pip" .venv/bin/python -m pip install -c requirements/constraints.txt pip setuptools
  logged "Installing Python packages" .venv/bin/python -m pip install --progress-bar off "${lists[@]}"
  stamp_of "$mode" > ".venv/.installed-$mode"
fi

stage=""  # the build names its own stages
scripts/build.sh "$mode"
