#!/usr/bin/env bash
# The single-file XML and CSV forms at the size of a photo library.
#
#   bench/singlefile_library.sh [BUILD_DIR] [image counts] [rounds]
#       default: build/default "10000 20000" 3
#
# Makes a folder of camera-like JPEGs per count (the camera files of
# tests/fixtures with their maker notes, repeated as hard links), then runs
# bench_singlefile (the window's single-file transfer, a step at a time as
# its worker runs it; these runs are not on the command line) in a process
# of its own per run: the XML export of the whole folder, the XML import of
# that file, the same for the CSV form. An import of the images' own file
# takes every record back without writing an image again. Runs are
# interleaved: a round runs every count once, the order turned each round.
#
# Prints per run the median time of the transfer and its spread, the median
# processor time it took (user and system: less swayed by the machine's load
# than the time), the highest peak resident memory (the process's whole, from
# /usr/bin/time), the size of the file and the records written or taken back;
# then, for each run, the median time, the median processor time and the
# lowest time of the first count over those of the last, with the ratio of
# the counts (time linear in the images: 0.5 within 10 % for 10,000 against
# 20,000). On a loaded machine the lowest times, the runs least held up by
# others, tell it best.
# A run that fails, or does not take every record, is named on standard
# error. Not a test: the numbers depend on the machine and its load.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build/default}
read -r -a counts <<<"${2:-10000 20000}"
rounds=${3:-3}
single=$build/bench/bench_singlefile
source "$here/bench/rounds.sh"
prepare_work singlefile "$single" /usr/bin/time python3

cameras=(camera canon nikon olympus olympus_subdirs pentax)
for n in "${counts[@]}"; do
  python3 - "$here/tests/fixtures" "$work/images$n" "$n" "${cameras[@]}" <<'PY'
import os, sys
fixtures, folder, count, names = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
os.makedirs(folder)
for i in range(count):
    os.link(os.path.join(fixtures, names[i % len(names)] + ".jpg"), os.path.join(folder, "img%05d.jpg" % i))
PY
done
echo "images: the camera JPEGs of tests/fixtures (${cameras[*]}) as hard links, ${counts[*]} per folder"
echo "load before: $(uptime | sed 's/.*load average: //')"

steps=(export-xml import-xml export-csv import-csv)
declare -A times cpus peaks sizes records
run_once() { # count step
  local n=$1 step=$2 file out
  file=$work/all$n.${step#*-}
  out=$(/usr/bin/time -f 'peak-kb %M' "$single" "$step" "$work/images$n" "$file" 2>&1) || {
    echo "failed: $step over $n images: $out" >&2
  }
  times["$n $step"]+="$(awk '/ images: /{for (i = 1; i < NF; i++) if ($(i + 1) == "s,") print int($i * 1000)}' <<<"$out") "
  cpus["$n $step"]+="$(awk '/ images: /{for (i = 1; i < NF; i++) if ($(i + 1) == "s" && $(i + 2) == "processor,") print int($i * 1000)}' <<<"$out") "
  local kb
  kb=$(awk '/^peak-kb/{print $2}' <<<"$out")
  ((kb > ${peaks["$n $step"]:-0})) && peaks["$n $step"]=$kb
  sizes["$n $step"]=$(awk '/ images: /{for (i = 1; i < NF; i++) if ($(i + 1) == "MB" && $(i + 2) == "file,") print $i}' <<<"$out")
  records["$n $step"]=$(awk '/ images: /{for (i = 1; i < NF; i++) if ($(i + 1) == "records,") print $i}' <<<"$out")
}
for ((round = 0; round < rounds; round++)); do
  for ((k = 0; k < ${#counts[@]}; k++)); do
    n=${counts[$(((k + round) % ${#counts[@]}))]}
    for step in "${steps[@]}"; do run_once "$n" "$step"; done
  done
done
echo "load after:  $(uptime | sed 's/.*load average: //')"

printf '%-7s %-11s %9s %15s %9s %9s %9s %8s\n' images run median-ms spread-ms cpu-ms peak-MB file-MB records
declare -A med cpu
for n in "${counts[@]}"; do
  for step in "${steps[@]}"; do
    med["$n $step"]=$(median "${times["$n $step"]}")
    cpu["$n $step"]=$(median "${cpus["$n $step"]}")
    printf '%-7s %-11s %9s %15s %9s %9.1f %9s %8s\n' "$n" "$step" "${med["$n $step"]}" "$(spread "${times["$n $step"]}")" \
      "${cpu["$n $step"]}" "$(awk -v kb="${peaks["$n $step"]}" 'BEGIN {print kb / 1024}')" "${sizes["$n $step"]}" \
      "${records["$n $step"]}"
  done
done
if ((${#counts[@]} > 1)); then
  first=${counts[0]} last=${counts[-1]}
  for step in "${steps[@]}"; do
    lo_first=$(spread "${times["$first $step"]}") lo_last=$(spread "${times["$last $step"]}")
    awk -v a="${med["$first $step"]}" -v b="${med["$last $step"]}" -v c="${cpu["$first $step"]}" \
      -v d="${cpu["$last $step"]}" -v e="${lo_first%-*}" -v f="${lo_last%-*}" -v n="$first" -v m="$last" -v s="$step" \
      'BEGIN {printf "%-11s %d / %d images: time %.3f, processor %.3f, lowest times %.3f (images %.3f)\n",
              s, n, m, a / b, c / d, e / f, n / m}'
  done
fi
