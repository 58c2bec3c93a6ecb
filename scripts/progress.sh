# Shell functions of the set-up scripts (sourced, not run).

# A start with no PATH at all (env -i, cron, some service managers) gets the
# usual one: bash looks commands up without one, but the programs it starts
# (Python, pip, CMake) find nothing.
default_path() {
  [[ "$(declare -p PATH 2>/dev/null)" == "declare -x"* ]] ||
    export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
}

# progress_lines LABEL: reads a build's output and shows its Ninja status
# lines ("[n/N] ...") as "LABEL [n/N]": on a terminal one line updated in
# place, elsewhere a line per tenth of the build. Each line is shown as it
# comes (bash's read takes a pipe a byte at a time, where awk would wait for
# a block); nothing shows when nothing is built. A line $BUILD_SUCCEEDED at
# the end shows the count complete: Ninja counts steps that it does not
# report when they end (CMake's check of the globbed source folders).
BUILD_SUCCEEDED="--- the build succeeded ---"
progress_lines() {
  local label=$1 tty=0 line n t done=0 total=0 tenth=-1 shown=0
  [ -t 1 ] && tty=1
  while IFS= read -r line; do
    if [ "$line" = "$BUILD_SUCCEEDED" ] && [ "$done" -lt "$total" ]; then
      line="[$total/$total]"
    fi
    [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
    n=$((10#${BASH_REMATCH[1]}))
    t=$((10#${BASH_REMATCH[2]}))
    if [ "$n" -eq 0 ] || [ "$t" -eq 0 ]; then continue; fi
    done=$n
    total=$t
    if [ "$tty" = 1 ]; then
      printf '\r%s [%d/%d]' "$label" "$n" "$t"
      shown=1
    elif [ $((10 * n / t)) -gt "$tenth" ]; then
      printf '%s [%d/%d]\n' "$label" "$n" "$t"
      tenth=$((10 * n / t))
    fi
  done
  if [ "$shown" = 1 ]; then echo; fi
  return 0
}

# build_with_progress LABEL COMMAND...: runs a build with its output added to
# $log and shows how far it is (progress_lines), the last step included once
# the build has succeeded; the build is the $stage under way.
build_with_progress() {
  local label=$1
  stage=${label%…}
  shift
  { "$@" 2>&1 | tee -a "$log" && echo "$BUILD_SUCCEEDED"; } | progress_lines "$label"
}

# stop_on_interrupt: Ctrl+C reaches the whole process group, the script and
# the command it waits for (apt through sudo, pip, CMake). That command may
# stop and still end in success (apt does), or fail in its own words; the
# script stops once it has ended, with a line that names the stage under way
# ($stage; none when a script it runs tells it) and status 130. The line goes
# to the script's standard error as it was when it started, also when the
# trap runs inside a group whose error output goes elsewhere.
stop_on_interrupt() {
  exec {interrupt_err}>&2
  trap interrupted INT
}
interrupted() {
  trap - INT
  if [ -n "${stage:-}" ]; then
    echo >&"$interrupt_err"
    echo "「$stage」の途中で中断しました。同じコマンドをもう一度実行すると、そこから続けます。" \
      "($stage was interrupted: run the same command again to go on from there.)" >&"$interrupt_err"
  fi
  exit 130
}

# killed_note WHAT STATUS: a stage's command that ended by a signal (status
# 128+N, as the shell gives it) is named with that signal; SIGKILL is what
# the kernel sends when memory runs out. Says nothing for other ends.
killed_note() {
  local what=$1 status=$2 signal hint_ja="" hint=""
  [ "$status" -gt 128 ] && [ "$status" -le 192 ] || return 0
  signal=$((status - 128))
  if [ "$signal" -eq 9 ]; then
    hint_ja="メモリ不足の可能性があります。"
    hint=" — out of memory?"
  fi
  echo "「$what」はシグナル $signal で強制終了されました。$hint_ja" \
    "($what was killed by signal $signal$hint)" >&2
}

# open_the_way USER: lets USER run the interpreter .venv/bin/python of the
# checkout (the working directory) and list the checkout, as tests run by
# USER do. Walking from / down, only a folder that is closed to USER gets an
# ACL entry for USER alone: to pass through it, and to list it too when it
# is the checkout or USER could list it before (a named user's entry takes
# the place of the "other" permissions for that user). Folders USER can
# already pass and list are left alone. close_the_way puts back the ACLs of
# the folders it changed, as they were.
acl_backup=""
open_the_way() {
  local user=$1 target dir perms
  local -a way
  command -v setfacl > /dev/null || return 0
  for target in "$(readlink -f .venv/bin/python)" "$PWD/.venv/bin/python"; do
    way=()
    dir=$(dirname "$target")
    while :; do
      way=("$dir" "${way[@]}")
      [ "$dir" != / ] || break
      dir=$(dirname "$dir")
    done
    for dir in "${way[@]}"; do
      if runuser -u "$user" -- test -x "$dir" &&
        { [ "$dir" != "$PWD" ] || runuser -u "$user" -- test -r "$dir"; }; then
        continue
      fi
      perms=x
      if [ "$dir" = "$PWD" ] || runuser -u "$user" -- test -r "$dir"; then perms=rx; fi
      acl_backup+="$(getfacl -p -- "$dir")"$'\n\n'
      setfacl -m "u:$user:$perms" -- "$dir"
    done
  done
}
close_the_way() {
  [ -z "$acl_backup" ] || printf '%s' "$acl_backup" | setfacl --restore=- || true
  acl_backup=""
}
