#!/usr/bin/env bash
# Whether cost grows in step with the score: writes one ABC tune and the same tune four times as long, and times
# the `layout` and `midi` stages of quova-bench on both, each the best of several runs, beside the reference
# time Y (xmllint over the quartet fugue of the corpus) measured in the same run.
#   bench/scaling.sh [BUILD_DIR] [RUNS]
set -euo pipefail

build=${1:-build}
runs=${2:-5}
reference=${QUOVA_REFERENCE_SCORE:-/work/shared/corpus/scores/beethoven-opus133.musicxml}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# 64 lines of four bars (256 measures) and 256 lines (1024 measures).
for lines in 64 256; do
    {
        printf 'X:1\nT:Scale study\nM:4/4\nL:1/8\nQ:1/4=120\nK:G\n'
        for _ in $(seq "$lines"); do printf 'GABc dedB|dBAG FGAF|GFGA B2 AG|FDEF G4|\n'; done
    } >"$dir/tune$lines.abc"
done

best_ms() { # the smallest of the milliseconds quova-bench reports over $runs runs
    local best=""
    for _ in $(seq "$runs"); do
        local ms
        ms=$("$build/quova-bench" "$1" --out "$dir/out" "$2" | awk -F'\t' '$2 == "ok" { print $3 }')
        [ -n "$ms" ] || { echo "quova-bench $1 failed on $2" >&2; exit 1; }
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

for stage in layout midi; do
    one=$(best_ms "$stage" "$dir/tune64.abc")
    four=$(best_ms "$stage" "$dir/tune256.abc")
    ratio=$(awk -v a="$one" -v b="$four" 'BEGIN { printf "%.2f", b / a }')
    if [ -n "$y_ms" ]; then
        in_y=$(awk -v a="$one" -v b="$four" -v y="$y_ms" 'BEGIN { printf " (%.2f Y, %.2f Y)", a / y, b / y }')
    else
        in_y=""
    fi
    echo "$stage: 256 measures $one ms, 1024 measures $four ms$in_y, ratio $ratio"
done
