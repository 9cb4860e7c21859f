#include "stavel/layout/driver/pass_preparation.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "stavel/layout/attributes/attribute_maps.h"
#include "stavel/layout/chords/measure_accidentals.h"
#include "stavel/layout/driver/measure_lengths.h"
#include "stavel/layout/pages/staff_content.h"
#include "stavel/layout/placement/element_placement.h"
#include "stavel/layout/prepare/prepare_score.h"
#include "stavel/layout/prepare/staff_profiles.h"
#include "stavel/layout/spacing/fixed_widths.h"
#include "stavel/layout/spacing/measure_preparation.h"
#include "stavel/layout/spacing/multirest_runs.h"
#include "stavel/layout/spacing/pair_rules.h"
#include "stavel/layout/spacing/pass_requirements.h"

namespace stavel_layout::pipeline {

namespace score = stavel_model::score;

namespace {

// The room, in staff spaces, that a measure opening a line on a held note's restated accidental, or on a held note
// after a start repeat, keeps before its first column besides its leading space: the tie carried into the line runs
// there, from the opening signatures or the repeat's dots to the note, where the leading space alone left it too
// short to read as a tie, over or under the sign.
constexpr double kCarriedTieRoom = 0.75;

/// Refuses a measure that no engraver could set at a cost in step with it: more notes starting at one time on one
/// staff than can be placed against each other, or a lyric longer than any song's. Every head of every voice and
/// chord counts, but no grace note, which stands in a column of its own before its note; a lyric counts by the
/// characters of its text.
std::optional<LayoutError> unsettable_content(const score::Score& score) {
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        const auto& measures = score.parts[p].measures;
        for (std::size_t m = 0; m < measures.size(); ++m) {
            std::map<std::pair<std::uint8_t, Ratio>, std::uint64_t> heads;
            std::optional<LayoutError> overlong;
            const auto note_at = [&](const score::Note& note, std::uint8_t staff, const Ratio& offset) {
                if (!score::is_grace(note.kind)) {
                    ++heads[{staff, offset}];
                }
                for (const auto& lyric : note.lyrics) {
                    const std::uint64_t characters = base::code_point_count(lyric.text);
                    if (characters > kLongestLyric && !overlong) {
                        overlong = LayoutError{LayoutError::OverlongLyric{measures[m].number, p, characters}};
                    }
                }
            };
            for (const score::Event& event : measures[m].events) {
                if (const auto* note = std::get_if<score::Note>(&event.kind)) {
                    note_at(*note, event.staff, event.offset);
                } else if (const auto* chord = std::get_if<score::event::Chord>(&event.kind)) {
                    for (const auto& member : chord->members) {
                        note_at(member.note, member.staff, event.offset);
                    }
                }
            }
            for (const auto& [at, count] : heads) {
                if (count > kMostNotesAtOnce) {
                    return LayoutError{LayoutError::CrowdedOnset{measures[m].number, p, at.first, count}};
                }
            }
            if (overlong) {
                return overlong;
            }
        }
    }
    return std::nullopt;
}

base::Result<void, LayoutError> check_inputs(const PassInput& in) {
    if (in.score.parts.empty()) {
        return base::fail(LayoutError{LayoutError::NoParts{}});
    }
    const std::size_t count = in.score.measure_count();
    if (count == 0) {
        return base::fail(LayoutError{LayoutError::NoMeasures{}});
    }
    // Options made by hand rather than by `horizontal_layout_options` are held to the same rules here.
    if (auto fault = spacing::horizontal_options_fault(in.options, count)) {
        return base::fail(LayoutError{LayoutError::InvalidHorizontalOptions{spacing::debug_text_of(*fault)}});
    }
    if (auto refused = unsettable_content(in.score)) {
        return base::fail(std::move(*refused));
    }
    return {};
}

/// The pieces of long bars whose notes show more accidentals where they open a line than within one, ascending.
std::vector<std::size_t> pieces_restating_at_line_starts(const PassInput& in, const PassPreparation& common) {
    std::vector<std::size_t> pieces;
    for (std::size_t m = 0; m < common.measure_count; ++m) {
        if (continues_a_cut(in, m)) {
            pieces.push_back(m);
        }
    }
    if (pieces.empty()) {
        return pieces;
    }
    attributes::AttrMaps opening = common.attributes;
    opening.open_lines_at(in.score, pieces);
    return common.attributes.pieces_shown_otherwise(in.score, opening);
}

/// Whether the measure opens with a start repeat drawn where it stands: at a line's start its lines and dots stand
/// between the opening signatures and the first note.
bool opens_with_a_start_repeat(const score::Score& score, std::size_t m) {
    return std::ranges::any_of(score.parts, [&](const score::Part& part) {
        return m < part.measures.size() &&
               std::ranges::any_of(part.measures[m].barlines, [](const score::BarlineMark& mark) {
                   return mark.print_object && mark.location == score::BarlineLocation::Left && mark.repeat &&
                          mark.repeat->direction == score::RepeatDirection::Forward;
               });
    });
}

/// The measures, ascending, that open with a start repeat on a note a tie holds into them from the bar before: the
/// tie carried into a line that such a measure opens starts after the repeat's dots, and the leading space after
/// them alone left it a fifth to two thirds of a space long, too short to read as a tie.
std::vector<std::size_t> held_notes_after_start_repeats(const PassInput& in, const PassPreparation& common) {
    std::vector<std::size_t> measures;
    for (const std::size_t m : common.attributes.measures_holding_notes_from_the_start()) {
        if (opens_with_a_start_repeat(in.score, m)) {
            measures.push_back(m);
        }
    }
    return measures;
}

/// Prepares the measures that show more accidentals when they open a line, or keep more room for the tie carried
/// into it, as they then stand.
base::Result<void, LayoutError> prepare_line_openers(const PassInput& in, PassPreparation& common,
                                                     shape::DisplacementMemory* clearances) {
    LineOpeners& openers = common.openers;
    std::ranges::set_union(common.attributes.measures_with_altered_holds(), held_notes_after_start_repeats(in, common),
                           std::back_inserter(openers.holding));
    std::ranges::set_union(openers.holding, pieces_restating_at_line_starts(in, common),
                           std::back_inserter(openers.measures));
    std::erase_if(openers.measures, [&](std::size_t m) { return common.under_multirest[m]; });
    if (openers.measures.empty()) {
        return {};
    }
    attributes::AttrMaps restating = common.attributes;
    restating.open_lines_at(in.score, openers.measures);
    // A piece of a long bar that opens on a note tied from the piece before gives the tie room, as a held note does.
    for (const std::size_t m : openers.measures) {
        if (restating.restates_a_held_note(in.score, m)) {
            openers.holding.insert(std::ranges::upper_bound(openers.holding, m), m);
        }
    }
    openers.prepared = prepare::prepare_measures(
        {in.score, common.measure_count, restating, common.time_signatures, common.style, in.metrics, clearances},
        openers.measures);
    for (const std::size_t m : openers.measures) {
        auto prepared = prepare_measure_at(in, common, m, m, LinePlace::Opening, clearances);
        if (!prepared) {
            return base::fail(horizontal_failure("horizontal layout failed: ", prepared.error()));
        }
        openers.horizontal.emplace(m, std::move(*prepared));
        openers.accidentals[m] = measure_accidentals_of_parts(in, common, restating, openers.prepared, m, clearances);
    }
    return {};
}

/// The measures after the first that the score starts a new system or page at, ascending.
std::vector<std::size_t> measures_opening_written_systems(const score::Score& score) {
    std::vector<std::size_t> measures;
    for (std::size_t m = 1; m < score.measure_count(); ++m) {
        if (std::ranges::any_of(score.parts, [&](const score::Part& part) {
                return m < part.measures.size() && (part.measures[m].new_system || part.measures[m].new_page);
            })) {
            measures.push_back(m);
        }
    }
    return measures;
}

}  // namespace

LayoutError timing_error(std::string detail) {
    return LayoutError{LayoutError::InconsistentTimings{std::move(detail)}};
}

LayoutError horizontal_failure(std::string_view context, HorizontalError error) {
    return timing_error(std::string(context) + std::string(spacing::name(error)));
}

bool continues_a_cut(const PassInput& in, std::size_t m) {
    return m > 0 && std::ranges::binary_search(in.runs_on, m - 1);
}

base::Result<PreparedMeasureX, HorizontalError> prepare_measure_at(const PassInput& in, const PassPreparation& common,
                                                                   std::size_t m, std::size_t system_start,
                                                                   LinePlace place,
                                                                   shape::DisplacementMemory* clearances) {
    const bool opening = place == LinePlace::Opening && common.openers.holds(m);
    PreparedMeasureX measure = TRY(prepare_measure_from(in, common, opening ? common.openers.prepared : common.prepared,
                                                        m, system_start, clearances));
    if (const double room = carried_tie_room(common, m, place); room > 0.0) {
        spacing::open_a_line(measure, room);
    }
    return measure;
}

double carried_tie_room(const PassPreparation& common, std::size_t m, LinePlace place) {
    const bool opening = place == LinePlace::Opening && common.openers.holds(m);
    return (opening && std::ranges::binary_search(common.openers.holding, m)) ||
                   std::ranges::binary_search(common.openers.at_written_breaks, m)
               ? kCarriedTieRoom
               : 0.0;
}

base::Result<PreparedMeasureX, HorizontalError> prepare_measure_from(const PassInput& in, const PassPreparation& common,
                                                                     const prepare::PreparedScore& prepared,
                                                                     std::size_t m, std::size_t system_start,
                                                                     shape::DisplacementMemory* clearances) {
    const auto& grid = prepared.grid_shapes;
    const std::span<const spacing::PreparedGridShape> shapes =
        m < grid.size() ? std::span<const spacing::PreparedGridShape>(grid[m])
                        : std::span<const spacing::PreparedGridShape>();
    const bool runs_on = std::ranges::binary_search(in.runs_on, m);
    const bool continues = continues_a_cut(in, m);
    const style::LayoutStyle& style = common.piece_styles[(runs_on ? 1 : 0) + (continues ? 2 : 0)];
    return spacing::prepare_measure_x_at_system({in.score, m, system_start, common.durations[m], common.attributes,
                                                 common.profiles, style, in.metrics, shapes, prepared.lyric_anchors,
                                                 clearances, &common.pair_rules, continues});
}

std::vector<std::optional<chords::PreparedMeasureAccidentals>> measure_accidentals_of_parts(
    const PassInput& in, const PassPreparation& common, const attributes::AttrMaps& maps,
    const prepare::PreparedScore& prepared, std::size_t m, shape::DisplacementMemory* clearances) {
    std::vector<std::optional<chords::PreparedMeasureAccidentals>> accidentals;
    for (std::size_t p = 0; p < in.score.parts.size(); ++p) {
        const score::Part& part = in.score.parts[p];
        accidentals.push_back(
            m < part.measures.size()
                ? chords::prepare_measure_accidentals(
                      part.measures[m], {p, m, std::max<std::uint8_t>(part.staves, 1), maps, prepared.stem_directions,
                                         common.style, in.metrics, clearances, &prepared.after_grace_positions})
                : std::nullopt);
    }
    return accidentals;
}

base::Result<std::unique_ptr<PassPreparation>, LayoutError> prepare_pass(const PassInput& in) {
    TRY(check_inputs(in));
    auto common = std::make_unique<PassPreparation>();
    common->measure_count = in.score.measure_count();
    common->style = style::effective_style(in.style, in.metrics.beam_gap(), in.mode);
    common->piece_styles.fill(common->style);
    common->piece_styles[1].trailing_space = 0.0;
    common->piece_styles[2].measure_leading_space = 0.0;
    common->piece_styles[3].trailing_space = 0.0;
    common->piece_styles[3].measure_leading_space = 0.0;
    settle_durations(in, *common);
    common->attributes = attributes::AttrMaps::build(in.score, in.runs_on);
    if (in.mode.honours_source_breaks()) {
        const std::vector<std::size_t> written = measures_opening_written_systems(in.score);
        std::vector<std::size_t> held;
        std::ranges::set_union(common->attributes.measures_with_altered_holds(),
                               held_notes_after_start_repeats(in, *common), std::back_inserter(held));
        std::ranges::set_intersection(held, written, std::back_inserter(common->openers.at_written_breaks));
        common->attributes.open_lines_at(in.score, written);
    }
    common->profiles = prepare::StaffProfiles::build(in.score);
    common->content = pages::StaffContentIndex::build(in.score);
    common->under_multirest = spacing::measures_under_multirest(in.score);
    // The same ink side by side, an accidental beside its note or the notes of neighbouring columns, recurs through a
    // score; its clearances are measured once.
    shape::DisplacementMemory clearances;
    common->prepared = prepare::prepare_score({in.score, common->measure_count, common->attributes,
                                               common->time_signatures, common->style, in.metrics, &clearances});
    common->accidentals = placed::prepare_part_accidentals(
        {in.score, common->attributes, common->prepared, common->style, in.metrics, &clearances});
    common->pair_rules = spacing::engraving_horizontal_pair_rules(common->style);
    common->prepared_measures.reserve(common->measure_count);
    for (std::size_t m = 0; m < common->measure_count; ++m) {
        auto prepared = prepare_measure_at(in, *common, m, m, LinePlace::Within, &clearances);
        if (!prepared) {
            return base::fail(horizontal_failure("horizontal layout failed: ", prepared.error()));
        }
        common->prepared_measures.push_back(std::move(*prepared));
    }
    if (in.mode.packs_pages()) {
        TRY(prepare_line_openers(in, *common, &clearances));
    }
    return common;
}

}  // namespace stavel_layout::pipeline
