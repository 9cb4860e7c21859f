// What every layout pass over the same input prepares alike, before it reads its requirements: the input
// checked, measure lengths, attribute maps, staff profiles, the prepared score, each measure's horizontal
// preparation and the accidentals placement packs in each measure.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "stavel/layout/attributes/attribute_maps.h"
#include "stavel/layout/chords/measure_accidentals.h"
#include "stavel/layout/driver/pipeline.h"
#include "stavel/layout/pages/staff_content.h"
#include "stavel/layout/placement/element_placement.h"
#include "stavel/layout/prepare/prepare_score.h"
#include "stavel/layout/prepare/staff_profiles.h"
#include "stavel/layout/spacing/measure_preparation.h"
#include "stavel/layout/spacing/pair_rules.h"

namespace stavel_layout::pipeline {

namespace music = stavel_model::music;
using spacing::HorizontalError;
using spacing::PreparedMeasureX;
using stavel_model::ratio::Ratio;

/// The measures that show more accidentals where they open a line, prepared again as the first measure of a line:
/// those with a note that a tie holds over the barline, altered against the key with no sign of its own, and the
/// pieces of long bars whose notes restate the signs the bar set on the line before. There the player reading the
/// line does not have the notes that set them before them. A measure that comes to open a line is laid out and drawn
/// from this preparation, with the room its accidentals take.
struct LineOpeners {
    std::vector<std::size_t> measures;  ///< ascending
    std::vector<std::size_t> holding;   ///< those that open on a held note, ascending
    prepare::PreparedScore prepared;    ///< of these measures only
    /// Each measure's horizontal preparation for a system that it starts.
    std::map<std::size_t, PreparedMeasureX> horizontal;
    /// Each measure's accidentals packed for placement, by measure and then part.
    std::map<std::size_t, std::vector<std::optional<chords::PreparedMeasureAccidentals>>> accidentals;
    /// The measures, ascending, that open the score's own systems where the layout follows them and restate a held
    /// note's accidental there from the start, with the room these take.
    std::vector<std::size_t> at_written_breaks;

    [[nodiscard]] bool holds(std::size_t m) const { return std::ranges::binary_search(measures, m); }
};

/// Pieces of long bars in lines that start inside their bar, after the piece that starts the line, prepared again
/// to go on from that start, where their notes show other accidentals than after the bar's own start.
struct PiecesAfterLineStarts {
    std::vector<std::size_t> measures;  ///< ascending
    prepare::PreparedScore prepared;    ///< of these measures only
    /// Each measure's accidentals packed for placement, by measure and then part.
    std::map<std::size_t, std::vector<std::optional<chords::PreparedMeasureAccidentals>>> accidentals;
};

/// Whether a measure is prepared as it stands within a line or as the measure that opens one.
enum class LinePlace : std::uint8_t { Within, Opening };

struct PassPreparation {
    style::LayoutStyle style;
    /// The styles of the pieces of a measure cut for being longer than a system, by whether the piece runs on into
    /// the next (bit 0) and continues the one before (bit 1): where no barline stands between two pieces there is no
    /// room for one at either side, so the notes on both sides are spaced as the notes within a piece.
    std::array<style::LayoutStyle, 4> piece_styles;
    std::size_t measure_count = 0;
    std::vector<music::TimeSignature> time_signatures;
    /// Each measure's length under its time signature: what its spacing and its whole-measure rests go by.
    std::vector<Ratio> durations;
    /// How long each measure lasts, which places it in time: its duration, except that a measure marked implicit,
    /// as a pickup is, lasts what its music holds, so that the first full measure begins where the pickup ends.
    std::vector<Ratio> lengths;
    attributes::AttrMaps attributes;
    prepare::StaffProfiles profiles;
    prepare::PreparedScore prepared;
    pages::StaffContentIndex content;
    /// The clearances between the ink of neighbouring columns, by pair of classes, that every measure is spaced by.
    spacing::HorizontalPairRules pair_rules;
    /// Each measure prepared for a system that starts with it, before any requirement of a pass is added.
    std::vector<PreparedMeasureX> prepared_measures;
    /// Each measure's accidentals packed for placement, which lays them out at the measure's columns.
    placed::PartAccidentals accidentals;
    /// The measures drawn inside the bar of an earlier measure's multimeasure rest.
    std::vector<bool> under_multirest;
    LineOpeners openers;
};

/// A layout error for timings that do not add up, with what was found.
[[nodiscard]] LayoutError timing_error(std::string detail);

/// A layout error for a failure of horizontal layout, after the context that says where it failed.
[[nodiscard]] LayoutError horizontal_failure(std::string_view context, HorizontalError error);

/// Whether the measure is a piece of a cut bar after its first: it follows the piece before without a barline.
[[nodiscard]] bool continues_a_cut(const PassInput& in, std::size_t m);

/// The room, in staff spaces, that measure `m` keeps before its first column, where `place` puts it, for a tie
/// carried into the line it opens; 0 where it keeps none.
[[nodiscard]] double carried_tie_room(const PassPreparation& common, std::size_t m, LinePlace place);

/// Measure `m` prepared for a system that starts at `system_start`, spaced as the piece of a measure cut for a
/// system that it is; `place` says whether it opens that system, which only the line openers heed.
[[nodiscard]] base::Result<PreparedMeasureX, HorizontalError> prepare_measure_at(
    const PassInput& in, const PassPreparation& common, std::size_t m, std::size_t system_start,
    LinePlace place = LinePlace::Within, shape::DisplacementMemory* clearances = nullptr);

/// Measure `m` prepared from the prepared score `prepared` for a system that starts at `system_start`, spaced as
/// the piece of a measure cut for a system that it is.
[[nodiscard]] base::Result<PreparedMeasureX, HorizontalError> prepare_measure_from(
    const PassInput& in, const PassPreparation& common, const prepare::PreparedScore& prepared, std::size_t m,
    std::size_t system_start, shape::DisplacementMemory* clearances = nullptr);

/// The accidentals placement packs in measure `m` of every part, from the maps and prepared score given.
[[nodiscard]] std::vector<std::optional<chords::PreparedMeasureAccidentals>> measure_accidentals_of_parts(
    const PassInput& in, const PassPreparation& common, const attributes::AttrMaps& maps,
    const prepare::PreparedScore& prepared, std::size_t m, shape::DisplacementMemory* clearances = nullptr);

/// Everything a pass prepares before it reads its requirements.
[[nodiscard]] base::Result<std::unique_ptr<PassPreparation>, LayoutError> prepare_pass(const PassInput& in);

}  // namespace stavel_layout::pipeline
