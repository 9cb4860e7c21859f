/*
 * Turns the lyrics, dynamics, chord symbols, figured bass, sounded tempos and other marks of one
 * measure into ink records for horizontal spacing, part by part. The events of a part are first
 * sorted by offset and stripped of copies; each one left is measured from text or glyphs, moved
 * relative to its column and appended with its onset, part and staff. One glyph cache serves the
 * whole call. Ink that cannot be measured or placed adds no record and does not stop the rest.
 * Lyrics alone are resized to the staff scale here; the other kinds keep their full size.
 */
#include "stavel/layout/spacing/supplemental_ink.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stavel/layout/lyrics/lyric_component_text.h"
#include "stavel/layout/lyrics/lyric_elision.h"
#include "stavel/layout/prepare/plain_notehead.h"
#include "stavel/layout/spacing/marking_ink.h"

namespace stavel_layout::spacing {

namespace {

namespace score_model = stavel_model::score;

// Lyrics are measured at this text size, and texts and dynamics of marks at the direction size.
constexpr double kLyricTextSize = 2.2;
constexpr double kMarkingTextSize = 2.49;
// The tempo's "= 120" starts this far after its notehead.
constexpr double kTempoTextGap = 0.6;
// A staff size this close to 1 draws at full size.
constexpr double kUnitScaleTolerance = 1e-12;

stavel_model::notation::StyledText plain_text(std::string text) {
    return stavel_model::notation::StyledText{std::move(text), {}, {}};
}

// A whole tempo is written without decimals, within 1e-9 of the value cut to an integer. Otherwise
// the six decimals of to_string lose their trailing zeros, so 92.5 goes from "92.500000" to
// "92.5".
std::string tempo_number(double bpm) {
    if (std::abs(bpm - std::trunc(bpm)) < 1e-9) {
        return std::to_string(static_cast<long long>(std::trunc(bpm)));
    }
    std::string text = std::to_string(bpm);
    while (!text.empty() && text.back() == '0') {
        text.pop_back();
    }
    return text;
}

// The notehead of the beat unit stands at the column's x and the number follows it, offset by the
// style's notehead width and not by the glyph's measured one. When the text cannot be shaped or
// moved, the notehead alone still takes its room.
std::optional<shape::EngravingShape> sound_tempo_shape(const score_model::event::Tempo& tempo,
                                                       const MeasurePreparationInput& input,
                                                       prepare::ShapeCache& cache) {
    const std::string_view head = prepare::plain_notehead(tempo.beat_unit);
    auto glyph = cached_glyph_shape(cache, input.metrics, head, 0.0, 0.0, 1.0);
    const auto text = shaped_text_ink(plain_text("= " + tempo_number(tempo.bpm)), input.metrics, kMarkingTextSize);
    if (!text) {
        return glyph;
    }
    const auto moved = text->shape.translated(input.style.notehead_width + kTempoTextGap, 0.0);
    if (!moved) {
        return glyph;
    }
    return shape::EngravingShape::combined({&glyph, &*moved});
}

// Letters are set one after another from a moving pen: those with a dynamic glyph use it, the rest
// are shaped as text at the marking size. A letter that gives neither adds no ink and leaves the
// pen where it is.
std::optional<shape::EngravingShape> dynamics_shape(std::string_view text, const MeasurePreparationInput& input,
                                                    prepare::ShapeCache& cache) {
    // The run is measured before any letter is set, because the start depends on its centre: with
    // a notehead 1.2 wide and a centre at 1.0, the pen starts at 0.6 - 1.0 = -0.4.
    const DynamicRunMetrics run = dynamic_run_metrics(text, input.style, input.metrics);
    // The run's centre stands over the middle of a notehead.
    double pen = input.style.notehead_width / 2.0 - run.centre;
    std::vector<shape::EngravingShape> pieces;
    for (const char letter : text) {
        if (const auto glyph = dynamic_letter_glyph(letter)) {
            pieces.push_back(cached_glyph_shape(cache, input.metrics, *glyph, pen, 0.0, 1.0));
            pen += cache.glyph(input.metrics, *glyph).metrics.advance_width;
        } else if (const auto ink =
                       shaped_text_ink(plain_text(std::string(1, letter)), input.metrics, kMarkingTextSize)) {
            if (auto moved = ink->shape.translated(pen, 0.0)) {
                pieces.push_back(std::move(*moved));
            }
            // The advance counts even when the letter's ink could not be moved, so the letters
            // after it keep their places.
            pen += ink->advance;
        }
    }
    return shape::EngravingShape::union_of(pieces);
}

// Figures of figured bass stand this far apart.
constexpr double kFigureLineStep = 1.1;

// Places ink that may carry a written position, taking the column as anchor unless that position
// decides otherwise. The record's last field tells whether the anchor came out as manual; ink that
// cannot be placed is left out.
void push_positioned(std::vector<SupplementalGridShape>& records, const score_model::Event& event, std::size_t part,
                     std::uint8_t staff, const shape::EngravingShape& ink,
                     const stavel_model::notation::ManualPosition& position) {
    if (auto placed = position_marking_shape(ink, position, HorizontalObjectAnchor::Grid, 0.0)) {
        records.push_back({non_negative(event.offset), part, std::move(placed->second), 0, staff, ObjectClass::Text,
                           placed->first == HorizontalObjectAnchor::Manual});
    }
}

/// Events of the measure in (offset, position) order, without the single-kind copies of a direction mark.
std::vector<const score_model::Event*> events_in_order(const score_model::Measure& measure) {
    // The pointers lead into the measure's own events, so the caller can work out an event's index
    // from its address. They hold only while that vector is neither resized nor replaced.
    std::vector<const score_model::Event*> events;
    events.reserve(measure.events.size());
    for (const score_model::Event& event : measure.events) {
        events.push_back(&event);
    }
    // The sort must be stable: copies of a direction mark are recognised below by following it
    // directly, which holds only if events of equal offset keep their written order.
    std::ranges::stable_sort(
        events, [](const auto* a, const auto* b) { return non_negative(a->offset) < non_negative(b->offset); });
    // Collected in a pass of its own, so that a tempo is also dropped when it comes before the
    // metronome mark at its offset.
    std::set<Ratio> metronome_offsets;
    for (const score_model::Event* event : events) {
        if (const auto* mark = std::get_if<score_model::DirectionMark>(&event->kind)) {
            for (const auto& component : mark->components) {
                if (std::holds_alternative<score_model::direction::Metronome>(component)) {
                    metronome_offsets.insert(non_negative(event->offset));
                }
            }
        }
    }
    std::vector<const score_model::Event*> kept;
    // How many of the events that follow the last direction mark may still be its copies. With a
    // count of 2, the run words, dynamics, words after a mark loses its first two and keeps the
    // third.
    std::size_t to_skip = 0;
    for (const score_model::Event* event : events) {
        const auto& kind = event->kind;
        if (const auto* mark = std::get_if<score_model::DirectionMark>(&kind)) {
            // A new mark replaces whatever count the mark before it left over.
            to_skip = mark->legacy_projection_count();
            kept.push_back(event);
            continue;
        }
        const bool single_kind = std::holds_alternative<score_model::event::Tempo>(kind) ||
                                 std::holds_alternative<score_model::event::Dynamics>(kind) ||
                                 std::holds_alternative<score_model::event::Words>(kind) ||
                                 std::holds_alternative<score_model::event::Wedge>(kind);
        if (to_skip > 0 && single_kind) {
            --to_skip;
            continue;
        }
        // Any event of another kind ends the run of copies, so a note after a mark keeps later
        // words or dynamics from being taken for copies of that mark.
        to_skip = 0;
        // A metronome mark at the same offset already shows the tempo, so keeping both would
        // reserve room twice.
        if (std::holds_alternative<score_model::event::Tempo>(kind) &&
            metronome_offsets.contains(non_negative(event->offset))) {
            continue;
        }
        kept.push_back(event);
    }
    return kept;
}

/// The ink of a syllable that its word continues, with room for the hyphen after it: the clearance between
/// syllables then stands on either side of the hyphen, which reads as one, instead of squeezing it between two
/// syllables that read as one word. The room has the syllable's height, so it meets only what the syllable meets.
std::optional<shape::EngravingShape> with_hyphen_room(const shape::EngravingShape& syllable,
                                                      const stavel_model::notation::StyledText& last_text,
                                                      const metrics::EngravingMetrics& metrics) {
    // The hyphen is measured in the style and role of the text it follows, since its width depends
    // on them.
    const auto hyphen = shaped_text_ink(stavel_model::notation::StyledText{"-", last_text.style, last_text.role},
                                        metrics, kLyricTextSize);
    const auto& box = syllable.bounds();
    if (!hyphen || !(hyphen->advance > 0.0)) {
        return syllable;
    }
    // The room begins at the right edge of the ink: a box from -1 to 1 with a hyphen advance of
    // 0.5 gets room from 1 to 1.5.
    auto room =
        shape::ShapeGeometry::from_bounds(shape::Bounds{box.max_x, box.min_y, box.max_x + hyphen->advance, box.max_y});
    if (!room) {
        return syllable;
    }
    const shape::EngravingShape parts[] = {
        syllable, shape::EngravingShape::local(std::make_shared<const shape::ShapeGeometry>(std::move(*room)))};
    return shape::EngravingShape::combined(parts);
}

/// A lyric's ink as the lyric scene sets it: its components one after another, each elision as its undertie, with
/// the widest undertie's width; the lyric's own text when it has no components.
struct LyricInk {
    TextInk ink;
    double undertie_width = 0.0;
};

// Components are laid along one baseline from x 0, each starting where the advances before it end.
// The total advance is returned with the ink.
std::optional<LyricInk> lyric_ink(const score_model::Lyric& lyric, const metrics::EngravingMetrics& metrics,
                                  prepare::ShapeCache& cache) {
    if (lyric.components.empty()) {
        const stavel_model::notation::StyledText whole{lyric.text, lyric.style,
                                                       stavel_model::notation::TextRole::Lyric};
        auto ink = shaped_sequence_ink({&whole, 1}, metrics, kLyricTextSize);
        return ink ? std::optional(LyricInk{std::move(*ink)}) : std::nullopt;
    }
    std::vector<shape::EngravingShape> pieces;
    double pen = 0.0;
    double undertie_width = 0.0;
    for (const auto& component : lyric.components) {
        std::optional<shape::EngravingShape> piece;
        double advance = 0.0;
        // An elision for which no undertie can be made falls through to the text branch and is
        // measured like any other component.
        const auto undertie = component.kind == score_model::LyricComponentKind::Elision
                                  ? lyrics::elision_undertie(metrics, cache, component.text, kLyricTextSize)
                                  : std::nullopt;
        if (undertie) {
            piece = undertie->ink_at({pen, 0.0});
            // The pen moves by the undertie's room, while its width is kept apart for the room
            // that is later put around the whole group.
            advance = undertie->room;
            undertie_width = std::max(undertie_width, undertie->width);
        } else if (auto text = shaped_text_ink(lyrics::lyric_component_text(component), metrics, kLyricTextSize)) {
            piece = text->shape.translated(pen, 0.0);
            advance = text->advance;
        }
        // One component without ink gives up the whole lyric, as the rest would otherwise be
        // measured with a part missing.
        if (!piece) {
            return std::nullopt;
        }
        pieces.push_back(std::move(*piece));
        pen += advance;
    }
    auto combined = shape::EngravingShape::union_of(pieces);
    if (!combined) {
        return std::nullopt;
    }
    return LyricInk{TextInk{std::move(*combined), pen}, undertie_width};
}

/// The ink of syllables joined by undertie with room on either side as wide as the undertie: the gap to the
/// syllables of the notes beside them then stays wider than the undertie's room inside the group, so the group
/// reads as the syllables of one note. The room has the ink's height, so it meets only what the ink meets.
std::optional<shape::EngravingShape> with_group_room(const shape::EngravingShape& syllables, double width) {
    const auto& box = syllables.bounds();
    // Both sides grow by the same amount: ink from 0 to 3 with a width of 0.8 gets room from -0.8
    // to 0 and from 3 to 3.8. If either side fails, neither is added, which keeps the ink
    // symmetric.
    auto before = shape::ShapeGeometry::from_bounds(shape::Bounds{box.min_x - width, box.min_y, box.min_x, box.max_y});
    auto after = shape::ShapeGeometry::from_bounds(shape::Bounds{box.max_x, box.min_y, box.max_x + width, box.max_y});
    if (!before || !after) {
        return syllables;
    }
    const shape::EngravingShape parts[] = {
        syllables, shape::EngravingShape::local(std::make_shared<const shape::ShapeGeometry>(std::move(*before))),
        shape::EngravingShape::local(std::make_shared<const shape::ShapeGeometry>(std::move(*after)))};
    return shape::EngravingShape::combined(parts);
}

// Adds one record for each printed lyric of a note. The order of steps matters: the position comes
// from the bare ink, the rooms are added next, then the shape is scaled, and the move to its x
// comes last.
void add_lyrics(const score_model::Note& note, const SourceId& source, const score_model::Event& event,
                std::size_t part, std::uint8_t staff, double scale, const MeasurePreparationInput& input,
                prepare::ShapeCache& cache, std::vector<SupplementalGridShape>& records) {
    if (!note.print_lyric || !note.print_spacing || note.lyrics.empty()) {
        return;
    }
    // A notehead without a recorded centre has its lyrics centred on the column's x itself.
    const auto found = input.notehead_centres.find(source);
    const double centre = found == input.notehead_centres.end() ? 0.0 : found->second;
    for (const score_model::Lyric& lyric : note.lyrics) {
        if (!lyric.print_object) {
            continue;
        }
        const auto measured = lyric_ink(lyric, input.metrics, cache);
        if (!measured) {
            continue;
        }
        const TextInk& ink = measured->ink;
        // Centred under the notehead from the unscaled ink, then drawn at the staff's size.
        const auto& box = ink.shape.bounds();
        // The centring x is what the lyric's own position is resolved against. For a notehead
        // centre of 0.6 and ink from 0 to 2 it is 0.6 - 1 = -0.4. The rooms added below do not
        // enter it, so a hyphen does not push its syllable off centre.
        const double x = lyric.position.resolve_x(centre, centre - (box.min_x + box.max_x) / 2.0);
        const bool hyphenated =
            lyric.syllabic == score_model::Syllabic::Begin || lyric.syllabic == score_model::Syllabic::Middle;
        std::optional<shape::EngravingShape> placed = ink.shape;
        // Group room goes on before hyphen room, so the hyphen's space starts beyond the space to
        // the right of the group.
        if (measured->undertie_width > 0.0) {
            placed = with_group_room(*placed, measured->undertie_width);
        }
        if (hyphenated && placed) {
            const auto last = lyric.components.empty()
                                  ? stavel_model::notation::StyledText{lyric.text, lyric.style,
                                                                       stavel_model::notation::TextRole::Lyric}
                                  : lyrics::lyric_component_text(lyric.components.back());
            placed = with_hyphen_room(*placed, last, input.metrics);
        }
        if (placed && std::abs(scale - 1.0) > kUnitScaleTolerance) {
            // Scaling works from the origin, so it has to precede the move; done afterwards it
            // would scale x as well. Ink and added rooms shrink or grow together.
            placed = placed->transformed(shape::ShapeTransform{scale, 0.0, 0.0, scale, 0.0, 0.0});
        }
        if (placed) {
            placed = placed->translated(x, 0.0);
        }
        if (placed) {
            // The verse number fills the field that other kinds leave at 0, which tells the verses
            // of one staff apart.
            records.push_back(SupplementalGridShape{non_negative(event.offset), part, std::move(*placed),
                                                    static_cast<std::int16_t>(lyric.verse), staff, ObjectClass::Lyric,
                                                    false});
        }
    }
}

}  // namespace

// Records come out part by part, and within a part in the order of the sorted events. A part with
// too few measures to reach this one is passed over.
std::vector<SupplementalGridShape> supplemental_shapes(const MeasurePreparationInput& input, StaffScales& scales) {
    prepare::ShapeCache cache;
    std::vector<SupplementalGridShape> records;
    for (std::size_t p = 0; p < input.score.parts.size(); ++p) {
        const auto& part = input.score.parts[p];
        if (input.measure >= part.measures.size()) {
            continue;
        }
        const auto& measure = part.measures[input.measure];
        for (const score_model::Event* event : events_in_order(measure)) {
            const std::uint8_t staff = event_staff(*event, part);
            // The index is the event's place in the measure as stored, not in the sorted list,
            // because the source built from it is the key for looking up notehead centres.
            const auto event_index = static_cast<std::size_t>(event - measure.events.data());
            const auto note_source = [&](std::size_t member) {
                return SourceId{.part = static_cast<std::uint32_t>(std::min<std::size_t>(p, UINT32_MAX)),
                                .measure = static_cast<std::uint32_t>(std::min<std::size_t>(input.measure, UINT32_MAX)),
                                .event = static_cast<std::uint32_t>(std::min<std::size_t>(event_index, UINT32_MAX)),
                                .member = member,
                                .component = stavel_model::identity::ComponentKind::Notehead};
            };
            if (const auto* note = std::get_if<score_model::Note>(&event->kind)) {
                // A single note counts as member 0, so its source has the same form as that of a
                // chord's first member.
                add_lyrics(*note, note_source(0), *event, p, staff, scales.at(p, staff), input, cache, records);
            } else if (const auto* chord = std::get_if<score_model::event::Chord>(&event->kind)) {
                // Each chord member brings its own lyrics, centred under its own notehead, though
                // all share the chord's offset and staff.
                for (std::size_t m = 0; m < chord->members.size(); ++m) {
                    add_lyrics(chord->members[m].note, note_source(m), *event, p, staff, scales.at(p, staff), input,
                               cache, records);
                }
            } else if (const auto* mark = std::get_if<score_model::DirectionMark>(&event->kind)) {
                // Words and metronome marks take room through the word requirements instead.
                const bool shifted = mark->offset && mark->offset->duration != Ratio(0, 1);
                // One mark can yield several shapes, and each names the component it came from,
                // which decides below whether it is recorded. An offset of zero duration counts as
                // not shifted.
                for (DirectionShape& ink : direction_marking_shapes(mark->components, input.metrics, cache, shifted)) {
                    const auto& component = mark->components[ink.component];
                    if (std::holds_alternative<score_model::direction::Words>(component) ||
                        std::holds_alternative<score_model::direction::Metronome>(component)) {
                        continue;
                    }
                    records.push_back({non_negative(event->offset), p, std::move(ink.shape), 0, staff, ink.object_class,
                                       ink.anchor == HorizontalObjectAnchor::Manual});
                }
            } else if (const auto* harmony = std::get_if<score_model::HarmonyMark>(&event->kind)) {
                if (!harmony->print_object) {
                    continue;
                }
                if (const auto ink = shaped_text_ink(harmony->text, input.metrics, kMarkingTextSize)) {
                    push_positioned(records, *event, p, staff, ink->shape, harmony->position);
                }
            } else if (const auto* figures = std::get_if<score_model::FiguredBassMark>(&event->kind)) {
                if (!figures->print_object) {
                    continue;
                }
                // Figures stack downwards, one line of figures apart.
                std::vector<shape::EngravingShape> stacked;
                for (std::size_t n = 0; n < figures->figures.size(); ++n) {
                    const auto ink = shaped_text_ink(figures->figures[n].text, input.metrics, kMarkingTextSize);
                    if (!ink) {
                        continue;
                    }
                    // The line follows the figure's place in the list, so a figure that cannot be
                    // measured leaves its line empty: the third still stands at 2.2.
                    if (auto moved = ink->shape.translated(0.0, kFigureLineStep * static_cast<double>(n))) {
                        stacked.push_back(std::move(*moved));
                    }
                }
                // The stack is joined before it is placed, so a written position moves all its
                // figures together.
                if (const auto joined = shape::EngravingShape::union_of(stacked)) {
                    push_positioned(records, *event, p, staff, *joined, figures->position);
                }
            } else if (const auto* tempo = std::get_if<score_model::event::Tempo>(&event->kind)) {
                // A tempo that gets here was neither a copy of a direction mark nor at the offset
                // of a metronome mark.
                if (auto shape = sound_tempo_shape(*tempo, input, cache)) {
                    records.push_back(
                        {non_negative(event->offset), p, std::move(*shape), 0, staff, ObjectClass::Text, false});
                }
            } else if (const auto* dynamics = std::get_if<score_model::event::Dynamics>(&event->kind)) {
                // Dynamics here stand apart from any direction mark. Words and wedges that are
                // events of their own match no branch and add no record.
                if (auto shape = dynamics_shape(dynamics->text, input, cache)) {
                    records.push_back(
                        {non_negative(event->offset), p, std::move(*shape), 0, staff, ObjectClass::Dynamic, false});
                }
            }
        }
    }
    return records;
}

}  // namespace stavel_layout::spacing
