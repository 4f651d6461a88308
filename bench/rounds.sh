# Sourced by the benchmark scripts: the median and the spread (lowest to
# highest) of a list of times separated by blanks.
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
spread() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk 'NR==1{lo=$1} {hi=$1} END {print lo "-" hi}'; }
# Prints the median and spread of every run named in the array runs
# ("name|command" entries) from the times recorded in times[name], and keeps
# the medians in med[name] (both associative arrays of the caller).
report_medians() {
  local entry name
  for entry in "${runs[@]}"; do
    name=${entry%%|*}
    med[$name]=$(median "${times[$name]}")
    printf '%-16s median %6s ms  (%s ms over %d rounds)\n' "$name" "${med[$name]}" "$(spread "${times[$name]}")" "$rounds"
  done
}
# Checks that every tool given is there, makes the scratch folder $work
# (removed on exit) named after the script, and points the XDG folders
# (the Trash, the settings) into it.
prepare_work() { # name tool...
  local name=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
  done
  work=$(mktemp -d "${TMPDIR:-/tmp}/tagsmith-$name-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
}
