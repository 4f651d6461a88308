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
