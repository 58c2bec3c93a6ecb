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
# (default: python3); APT_GET the apt-get to run (default: apt-get; the
# tests name a stand-in).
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
# pip's temporary directory (below); what a killed run left there goes now.
pip_tmp=build/pip-tmp
rm -rf "$pip_tmp"
# Runs a stage's command with its output in the log and without the terminal
# as its input: sudo under Debian's stock sudoers (use_pty) would otherwise
# put the terminal in raw mode and hand Ctrl+C to apt, which stops and
# succeeds, so that the set-up would go on. sudo still asks for its password
# on the terminal itself. The shell's own notice of a command killed by a
# signal ("line N: PID Killed ...") is not shown: killed_note names the stage.
logged() {
  local what=$1 status=0
  shift
  { "$@" < /dev/null >> "$log" 2>&1; } 2> /dev/null || status=$?
  [ "$status" -ne 0 ] || return 0
  tail -n 15 "$log" >&2
  killed_note "$what" "$status"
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
APT_GET="${APT_GET:-apt-get}"

# Debian packages by use; add a package to the list of its use.
APP_DEBS=(ffmpeg)                            # media conversion for transcription
BUILD_DEBS=(g++)                             # compiling the extension modules
# test speech, the page in a browser, C++ format check, C++ unit tests, fuzzing,
# the set-up's test of Ctrl+C through sudo, the normal user's way to the interpreter,
# the core's unit tests against LLVM's C++ library
TEST_DEBS=(espeak-ng chromium clang-format doctest-dev clang-14 libclang-rt-14-dev sudo acl
  libc++-14-dev libc++abi-14-dev)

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
    logged "Updating Debian's package lists" $sudo "$APT_GET" update -q
    apt_updated=1
  fi
  # Through env, which sudo would otherwise drop from the environment.
  logged "Installing Debian packages" \
    $sudo env DEBIAN_FRONTEND=noninteractive "$APT_GET" install -y -q --no-install-recommends "$@"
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
  # pip unpacks and builds in the temporary directory: under build/, where
  # what a killed run left is cleared by the next one.
  mkdir -p "$pip_tmp"
  TMPDIR="$PWD/$pip_tmp" logged "Installing pip" \
    .venv/bin/python -m pip install -c requirements/constraints.txt pip setuptools
  TMPDIR="$PWD/$pip_tmp" logged "Installing Python packages" \
    .venv/bin/python -m pip install --progress-bar off "${lists[@]}"
  rm -rf "$pip_tmp"
  stamp_of "$mode" > ".venv/.installed-$mode"
fi

stage=""  # the build names its own stages
scripts/build.sh "$mode"
