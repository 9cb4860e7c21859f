// What a performer reads in the score, taken from its MusicXML text: the bar grid shared by all parts and, per
// part, the dynamics curve, pedal marks, written notes with their articulations, slurs and tempo marks. Positions
// are quarter notes from the start of the score, levels on the MIDI velocity scale. The reader never fails:
// markup it does not know is skipped and unreadable values count as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/xml.h"
#include "quova/performer/articulation.h"
#include "quova/performer/pedal.h"
#include "quova/performer/played_measure.h"
#include "quova/performer/segment.h"
#include "quova/performer/tempo_words.h"

namespace quova_performer::expression {

struct SlurSpan {
    double start = 0.0;  // onset of the note that opened the slur
    double end = 0.0;    // end of the note that closed it
    friend bool operator==(const SlurSpan&, const SlurSpan&) = default;
};

struct PartExpression {
    std::vector<Segment> segments;  // the dynamics curve: contiguous, never empty, the last piece open-ended
    std::vector<pedal::PedalMark> pedal_marks;
    std::vector<articulation::SoundNote> notes;  // by onset
    std::vector<SlurSpan> slurs;                 // by start
    tempo_words::TempoMarks tempo_marks;
    double default_level = 0.0;
    double end = 0.0;  // the latest end of a sounding note
};

struct ScoreExpression {
    std::vector<PartExpression> parts;  // one per part element, in document order
    std::vector<double> measure_starts{0.0};
    double last_measure_length = 4.0;
    std::uint8_t beats = 4;  // the first time signature of the document
    std::uint8_t beat_type = 4;
};

/// Reads a MusicXML text; `default_level` is a part's level before its first dynamic mark and `hairpin_depth` the
/// change of a hairpin that ends without one. A text that is not XML gives no parts and the default grid. With no
/// performance to ask, the measures are read in written order, each as long as its meter says, or its content when
/// it is marked implicit.
[[nodiscard]] ScoreExpression parse_expression_with(std::string_view musicxml, double default_level,
                                                    double hairpin_depth);
/// The same over a parsed document, read in the order the performance plays it: the grid holds one measure per
/// pass, where and as long as the performance plays it, and each part's marks and notes are read again on every
/// pass through their measure. With no played measures, as above.
[[nodiscard]] ScoreExpression parse_expression_with(const base::XmlDocument& document,
                                                    std::span<const PlayedMeasure> played, double default_level,
                                                    double hairpin_depth);

/// The level of a dynamics curve at a position: inside the piece that ends after it, past the last piece its
/// final value, `fallback` for an empty curve.
[[nodiscard]] double level_at(const std::vector<Segment>& curve, double position, double fallback);

/// The first child element with the name, its text trimmed and read as a number; none when the child, its text
/// or a readable number is missing.
[[nodiscard]] std::optional<std::uint8_t> child_u8(base::XmlNode element, std::string_view name);
[[nodiscard]] std::optional<double> child_f64(base::XmlNode element, std::string_view name);

}  // namespace quova_performer::expression
