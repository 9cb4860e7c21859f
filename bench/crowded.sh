#!/usr/bin/env bash
# Whether a measure of many voices and a long lyric cost in step with their size: writes one MusicXML measure of
# N voices, a whole note each on one staff, and one note whose lyric is one word of N letters, each at N and 4N,
# both below the engraver's bounds (256 notes at one time, 4,096 characters of lyric) and far above them, where the
# score is refused. Times the `layout` stage of quova-bench and measures its peak memory, each the best of several
# runs, and prints both ratios for 4N against N, which stay within 5, beside the reference time Y.
#   bench/crowded.sh [BUILD_DIR] [RUNS]
set -euo pipefail

build=${1:-build}
runs=${2:-3}
reference=${QUOVA_REFERENCE_SCORE:-/work/shared/corpus/scores/beethoven-opus133.musicxml}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

head_xml() {
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<score-partwise version="4.0"><part-list><score-part id="P1">'
    printf '<part-name>P</part-name></score-part></part-list><part id="P1"><measure number="1"><attributes>'
    printf '<divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time><clef><sign>G</sign>'
    printf '<line>2</line></clef></attributes>\n'
}
tail_xml() { printf '</measure></part></score-partwise>\n'; }

voices() { # $1 voices, a whole note each, over three octaves
    local steps=(C D E F G A B)
    head_xml
    for ((v = 1; v <= $1; v++)); do
        printf '<note><pitch><step>%s</step><octave>%d</octave></pitch><duration>4</duration><voice>%d</voice>' \
            "${steps[$((v % 7))]}" $((3 + (v / 7) % 3)) "$v"
        printf '<type>whole</type></note>'
        ((v < $1)) && printf '<backup><duration>4</duration></backup>'
        printf '\n'
    done
    tail_xml
}

lyric() { # one note sung to a word of $1 letters
    head_xml
    printf '<note><pitch><step>C</step><octave>5</octave></pitch><duration>4</duration><type>whole</type>'
    printf '<lyric number="1"><syllabic>single</syllabic><text>'
    head -c "$1" /dev/zero | tr '\0' 'a'
    printf '</text></lyric></note>\n'
    tail_xml
}

best() { # "milliseconds kilobytes": the smallest time and the smallest peak memory of $runs runs
    local best_ms="" best_kb=""
    for _ in $(seq "$runs"); do
        local line ms kb
        line=$({ /usr/bin/time -f 'peak %M' "$build/quova-bench" layout --out "$dir/out" "$1" || true; } 2>&1)
        ms=$(awk -F'\t' '$2 == "ok" || $2 == "error" { print $3 }' <<<"$line")
        kb=$(awk '$1 == "peak" { print $2 }' <<<"$line")
        [ -n "$ms" ] && [ -n "$kb" ] || { echo "quova-bench layout failed on $1: $line" >&2; exit 1; }
        if [ -z "$best_ms" ] || awk -v a="$ms" -v b="$best_ms" 'BEGIN { exit !(a < b) }'; then best_ms=$ms; fi
        if [ -z "$best_kb" ] || [ "$kb" -lt "$best_kb" ]; then best_kb=$kb; fi
    done
    echo "$best_ms $best_kb"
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

compare() { # $1 kind, $2 N, $3 what is measured
    "$1" "$2" >"$dir/one.musicxml"
    "$1" $(($2 * 4)) >"$dir/four.musicxml"
    read -r one_ms one_kb <<<"$(best "$dir/one.musicxml")"
    read -r four_ms four_kb <<<"$(best "$dir/four.musicxml")"
    awk -v what="$3" -v n="$2" -v a="$one_ms" -v b="$four_ms" -v ka="$one_kb" -v kb="$four_kb" -v y="$y_ms" 'BEGIN {
        in_y = y != "" ? sprintf(" (%.2f Y, %.2f Y)", a / y, b / y) : ""
        printf "%s, %d and %d: %.0f ms, %.0f ms%s, ratio %.2f; peak %.0f MB, %.0f MB, ratio %.2f\n",
            what, n, 4 * n, a, b, in_y, b / a, ka / 1024, kb / 1024, kb / ka
    }'
}

compare voices 64 "one measure, voices engraved"
compare voices 5000 "one measure, voices refused"
compare lyric 1024 "one lyric, letters engraved"
compare lyric 225000 "one lyric, letters refused"
