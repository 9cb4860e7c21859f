// The pianist's own reading of a MusicXML score: parts as measure sequences in playing order (repeats, endings
// and jumps unfolded), a flat list of notes with positions in divisions and in seconds, slurs, wavy lines,
// direction marks, sound tempos and time signatures. All cross references are indices into the lists.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "quova/virtuoso/score/score_error.h"

namespace quova_virtuoso::score::musicxml {

struct TimeSignature {
    std::int64_t numerator = 0;    // -1 for a meter given only by an unrecognised symbol
    std::int64_t denominator = 0;  // -1 likewise
    double time = 0.0;             // seconds, when the enclosing attributes began
    std::int64_t position = 0;     // divisions, when the enclosing attributes began
    std::int64_t divisions = 0;    // divisions per quarter in force at the time element

    friend bool operator==(const TimeSignature&, const TimeSignature&) = default;
};

struct TempoMark {
    double tempo = 120.0;  // quarter notes per minute
    std::int64_t position = 0;
    std::int64_t divisions = 1;
    double time = 0.0;
};

enum class Repeat { None, Forward, Backward };

struct Measure {
    std::optional<TimeSignature> time_signature;
    std::vector<std::size_t> notes;
    std::vector<std::size_t> directions;
    std::vector<TempoMark> tempos;
    std::int64_t start = 0;
    bool implicit = false;  // marked in the file, or of a length other than its time signature's
    bool dacapo = false;
    bool fine = false;
    bool first_ending_start = false;
    bool first_ending_stop = false;
    Repeat repeat = Repeat::None;
};

struct Part {
    std::vector<Measure> measures;
};

struct Slur {
    std::string type;
    std::string number = "1";
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t voice = 0;
};

struct WavyLine {
    std::string type;
    std::string number = "1";
    std::int64_t start = 0;
    std::int64_t end = 0;  // 0 while no stop has been matched
    std::int64_t pitch = 0;
};

struct XmlNote {
    std::optional<std::int64_t> pitch;  // MIDI note number; none for rests and unpitched notes
    std::vector<std::size_t> slurs;
    std::optional<WavyLine> wavy_line;
    bool accent = false;
    bool arpeggiate = false;
    bool fermata = false;
    bool staccato = false;
    bool tenuto = false;
    bool tie_start = false;
    bool tie_stop = false;
    bool trill = false;
    bool strong_accent = false;
    bool cue = false;
    bool beam_begin = false;
    bool beam_continue = false;
    bool beam_end = false;
    bool slur_start = false;
    bool slur_stop = false;
    bool slur_continue = false;
    bool grace_slash = false;
    std::int64_t voice = 1;
    std::int64_t staff = 1;
    std::int64_t chord_index = 0;  // 0 for a chord head or single note, k for the k-th added member
    std::int64_t measure_index = 0;
    std::int64_t part_index = 0;
    std::int64_t duration = 0;
    double duration_seconds = 0.0;
    double start_seconds = 0.0;
    std::int64_t start = 0;
    std::int64_t grace_order = 0;
    std::int64_t grace_count = 0;
    std::int64_t divisions = 1;
    double tempo = 120.0;
    std::int64_t following_rest = 0;
    bool rest = false;
    bool chord = false;
    bool overlapped = false;
    bool unpitched = false;
    bool print_object = true;
    bool grace = true;  // until a duration follows the last grace element
    bool preceded_by_grace = false;
    bool followed_by_fermata_rest = false;
};

/// A wedge's number: not a wedge at all, a wedge without a number, or a wedge with its number text.
struct NotAWedge {
    friend auto operator<=>(NotAWedge, NotAWedge) = default;
};
struct UnnumberedWedge {
    friend auto operator<=>(UnnumberedWedge, UnnumberedWedge) = default;
};
using WedgeNumber = std::variant<NotAWedge, UnnumberedWedge, std::string>;

struct Direction {
    std::optional<double> end;
    std::optional<std::string> kind;  // "pedal", "crescendo", "diminuendo", "none", "dynamic", "words", ...
    std::optional<std::string> content;
    std::optional<std::string> placement;
    std::optional<std::string> staff;
    WedgeNumber wedge_number = NotAWedge{};
    double position = 0.0;
};

/// The most measures one part may unfold to (repeats, endings and da capo included).
inline constexpr std::size_t max_unfolded_measures = 65536;

/// One pass of the performance through a written measure: the `measure` element it plays, counted from 0 in every
/// part, and for how long. The pianist shapes a performance that has unrolled the score's repeats, endings and jumps
/// by rules of its own and plays each measure as long as its music, so it reads the score pass by pass as that
/// performance plays it, and each note it reads stands where the note sounds.
struct PlayedMeasure {
    std::size_t measure = 0;
    double length = 0.0;  // quarter notes
    friend bool operator==(const PlayedMeasure&, const PlayedMeasure&) = default;
};

struct Document {
    std::vector<Part> parts;
    std::vector<XmlNote> notes;
    std::vector<Slur> slurs;
    std::vector<Direction> directions;

    /// Reads MusicXML text; fails as `Malformed` when it is not XML and as `Unsupported` otherwise. Every part is
    /// read in the `played` order, each measure lasting its played length; with none given, the reader unfolds the
    /// score's forward and backward repeats, first endings and da capo itself, and a measure ends where its
    /// last-written voice does.
    [[nodiscard]] static base::Result<Document, ScoreError> parse(std::string_view text,
                                                                  std::span<const PlayedMeasure> played = {});

    /// Every measure's time signature, part after part, skipping one equal in numerator, denominator and time to
    /// one already taken.
    [[nodiscard]] std::vector<TimeSignature> time_signatures() const;
};

}  // namespace quova_virtuoso::score::musicxml
