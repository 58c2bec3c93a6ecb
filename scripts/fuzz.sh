#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS, side by side, at most
# FUZZ_JOBS at once (default: the number of cores, at most 4). The target
# regex_python is a Python harness (atheris, libFuzzer's engine) that compares
# the native regular expressions, through the test-only coretest module, with
# Python's own re; it runs with the same options.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     (default 10 seconds, every target)
#
# Each run starts from its corpus in build-fuzz/corpus/<target>, which grows
# from run to run, plus the committed seeds (fuzz/seeds/<target>), the inputs
# of past findings (fuzz/regressions/<target>, all replayed first) and, for
# the subtitle readers, the sample files of ../shared/samples/subtitles.
# Prints per target the executions and whether it found anything. Exits
# non-zero on any finding; the input that triggered it stays in
# build-fuzz/findings/<target>/ and the full output in build-fuzz/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/progress.sh
default_path

RUN_SECONDS="${1:-10}"
[ $# -gt 0 ] && shift
ALL_TARGETS=(csv regex regex_python dict align regroup reassembly pairsheet office kuten polish scribe zipread)
PYTHON_TARGETS=" regex_python "
TARGETS=("${@:-${ALL_TARGETS[@]}}")
# Targets that read subtitle files; regroup, polish and scribe take a choice
# byte first.
SUBTITLE_TARGETS=" regroup reassembly pairsheet office kuten polish scribe "
SAMPLES="${FUZZ_SAMPLES:-../shared/samples}/subtitles"

BUILD=build-fuzz
[ -d .venv/bin ] && export PATH="$PWD/.venv/bin:$PATH"  # cmake and ninja of the set-up
CXX="${FUZZ_CXX:-clang++-14}"
PY=.venv/bin/python
[ -x "$PY" ] || PY="$(command -v python3)"
JOBS="${FUZZ_JOBS:-$(nproc)}"
[ "$JOBS" -gt 4 ] && [ -z "${FUZZ_JOBS:-}" ] && JOBS=4

mkdir -p "$BUILD"
log="$BUILD/build.log"
fail_build() { cat "$log"; echo "Building the fuzz targets failed; its output is in $log."; exit 1; }
[ -f "$BUILD/build.ninja" ] || echo "Configuring the fuzz targets' build…"
cmake -S fuzz -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER="$CXX" -DPython3_EXECUTABLE="$PY" > "$log" 2>&1 || fail_build
build_with_progress "Building the fuzz targets…" cmake --build "$BUILD" -j "$(nproc)" || fail_build

# The Python harnesses need the extension modules (coretest) and atheris.
for t in "${TARGETS[@]}"; do
  case "$PYTHON_TARGETS" in *" $t "*) ;; *) continue ;; esac
  scripts/build.sh || exit 1
  "$PY" -c "import atheris" 2>/dev/null || {
    echo "fuzz target $t needs atheris: scripts/setup.sh test installs it (requirements/test.txt)"
    exit 1
  }
  break
done

# The sample files as seeds; regroup's copies get the option byte 0 (no
# dictionaries) in front, polish's 0 (every line polished), scribe's 1 (read
# the file).
seed_samples() {
  local t=$1 dir="$BUILD/corpus/$1" f
  [ -d "$SAMPLES" ] || return 0
  case "$SUBTITLE_TARGETS" in *" $t "*) ;; *) return 0 ;; esac
  for f in "$SAMPLES"/*; do
    local dest
    dest="$dir/sample-$(basename "$f" | tr -c 'A-Za-z0-9._-' '_')"
    [ -e "$dest" ] && continue
    case "$t" in
      regroup | polish) { printf '\0'; cat "$f"; } > "$dest" ;;
      scribe) { printf '\1'; cat "$f"; } > "$dest" ;;
      *) cp "$f" "$dest" ;;
    esac
  done
}

run_target() {
  local t=$1
  local corpus="$BUILD/corpus/$t" findings="$BUILD/findings/$t" log="$BUILD/logs/$t.log"
  mkdir -p "$corpus" "$findings" "$BUILD/logs"
  seed_samples "$t"
  local dirs=("$corpus")
  [ -d "fuzz/seeds/$t" ] && dirs+=("fuzz/seeds/$t")
  [ -d "fuzz/regressions/$t" ] && dirs+=("fuzz/regressions/$t")
  local args=(-max_total_time="$RUN_SECONDS" -timeout=25 -rss_limit_mb=2048 -max_len=8192
              -print_final_stats=1 -artifact_prefix="$findings/")
  local rc=0
  case "$PYTHON_TARGETS" in
    *" $t "*)
      # Its input drives a grammar, so no dictionary.
      "$PY" "fuzz/targets/$t.py" "${args[@]}" "${dirs[@]}" > "$log" 2>&1 || rc=$?
      echo "$rc" > "$BUILD/logs/$t.rc"
      return
      ;;
  esac
  local dict=subtitle
  case "$t" in csv) dict=csv ;; regex | dict) dict=regex ;; esac
  args+=(-dict="fuzz/dicts/$dict.dict")
  "$BUILD/fuzz_$t" "${args[@]}" "${dirs[@]}" > "$log" 2>&1 || rc=$?
  echo "$rc" > "$BUILD/logs/$t.rc"
}

echo "Fuzzing ${#TARGETS[@]} targets, $RUN_SECONDS s each, $JOBS at a time…"
running=0
for t in "${TARGETS[@]}"; do
  [ -x "$BUILD/fuzz_$t" ] || [ -f "fuzz/targets/$t.py" ] || { echo "no fuzz target named $t"; exit 2; }
  rm -f "$BUILD/logs/$t.rc"
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

status=0
for t in "${TARGETS[@]}"; do
  log="$BUILD/logs/$t.log"
  rc=$(cat "$BUILD/logs/$t.rc" 2>/dev/null || echo 1)
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}' || true)
  if [ "$rc" = 0 ]; then
    printf 'fuzz %-11s %10s executions, no finding\n' "$t" "${execs:-?}"
  else
    status=1
    unit=$(grep -o 'Test unit written to .*' "$log" | tail -1 | sed 's/Test unit written to //' || true)
    printf 'fuzz %-11s %10s executions, FINDING %s (log %s)\n' "$t" "${execs:-?}" "${unit:-}" "$log"
    grep -E 'invariant broken|ERROR: |SUMMARY: |runtime error|AssertionError' "$log" | head -5 | sed 's/^/    /' || true
  fi
done
exit "$status"
