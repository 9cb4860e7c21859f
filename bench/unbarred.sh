#!/usr/bin/env bash
# Whether music without barlines costs in step with its length: writes one ABC tune of 1,000 notes in a single bar
# and the same of 4,000, times the `layout` stage of quova-bench on both, each the best of several runs, and prints
# the ratio, which stays within 5, beside the reference time Y (xmllint over the quartet fugue of the corpus).
#   bench/unbarred.sh [BUILD_DIR] [RUNS]
set -euo pipefail

build=${1:-build}
runs=${2:-3}
reference=${QUOVA_REFERENCE_SCORE:-/work/shared/corpus/scores/beethoven-opus133.musicxml}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# Eight notes a group, no barline anywhere: 125 groups are 1,000 notes, 500 groups 4,000.
for groups in 125 500; do
    {
        printf 'X:1\nT:Chant\nM:none\nL:1/8\nK:D\n'
        for _ in $(seq "$groups"); do printf 'DEFG AGFE '; done
        printf '\n'
    } >"$dir/chant$groups.abc"
done

best_ms() { # the smallest of the milliseconds quova-bench reports over $runs runs
    local best=""
    for _ in $(seq "$runs"); do
        local ms
        ms=$("$build/quova-bench" layout --out "$dir/out" "$1" | awk -F'\t' '$2 == "ok" { print $3 }')
        [ -n "$ms" ] || { echo "quova-bench layout failed on $1" >&2; exit 1; }
        if [ -z "$best" ] || awk -v a="$ms" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$ms; fi
    done
    echo "$best"
}

y_ms=""
if [ -f "$reference" ]; then
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        xmllint --noout "$reference"
        ms=$(( ($(date +%s%N) - start) / 1000000 ))
        if [ -z "$y_ms" ] || [ "$ms" -lt "$y_ms" ]; then y_ms=$ms; fi
    done
    echo "Y = $y_ms ms"
fi
echo "load: $(uptime)"

one=$(best_ms "$dir/chant125.abc")
four=$(best_ms "$dir/chant500.abc")
ratio=$(awk -v a="$one" -v b="$four" 'BEGIN { printf "%.2f", b / a }')
in_y=""
if [ -n "$y_ms" ]; then
    in_y=$(awk -v a="$one" -v b="$four" -v y="$y_ms" 'BEGIN { printf " (%.2f Y, %.2f Y)", a / y, b / y }')
fi
echo "layout, one bar: 1,000 notes $one ms, 4,000 notes $four ms$in_y, ratio $ratio"
