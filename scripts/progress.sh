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
# a block); nothing shows when nothing is built.
progress_lines() {
  local label=$1 tty=0 line n t tenth=-1 shown=0
  [ -t 1 ] && tty=1
  while IFS= read -r line; do
    [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
    n=$((10#${BASH_REMATCH[1]}))
    t=$((10#${BASH_REMATCH[2]}))
    if [ "$n" -eq 0 ] || [ "$t" -eq 0 ]; then continue; fi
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
