#include "stavel/layout/prepare/prepare_score.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "base/invariant.h"
#include "stavel/layout/attributes/accidental_glyphs.h"
#include "stavel/layout/attributes/accidental_state.h"
#include "stavel/layout/attributes/rhythmic_display.h"
#include "stavel/layout/attributes/staff_frame.h"
#include "stavel/layout/beams/arpeggio_beam_splits.h"
#include "stavel/layout/beams/beam_inference.h"
#include "stavel/layout/beams/beam_stem_directions.h"
#include "stavel/layout/chords/chord_solver.h"
#include "stavel/layout/chords/stems.h"
#include "stavel/layout/notation/arpeggios.h"
#include "stavel/layout/placement/word_owners.h"
#include "stavel/layout/prepare/curve_planning.h"
#include "stavel/layout/prepare/multirest_joins.h"
#include "stavel/layout/prepare/onset_groups.h"
#include "stavel/layout/prepare/opening_labels.h"
#include "stavel/layout/prepare/rest_glyphs.h"
#include "stavel/layout/prepare/shape_cache.h"
#include "stavel/layout/prepare/spanning_words.h"
#include "stavel/layout/prepare/staff_profiles.h"
#include "stavel/layout/prepare/stroke_shape.h"
#include "stavel/layout/prepare/tab_string.h"
#include "stavel/layout/prepare/tremolos.h"
#include "stavel/layout/prepare/voice_rest_offset.h"

namespace stavel_layout::prepare {

namespace {

using attributes::RhythmicDisplay;
using chords::PreparedSimultaneous;
using chords::StemDirection;
using collision::ObjectClass;
using spacing::PreparedGridShape;
using stavel_model::identity::ComponentKind;
using stavel_model::notation::StemValue;
using stavel_model::score::Event;
using stavel_model::score::Note;
using stavel_model::score::Part;
using stavel_model::score::Score;

namespace rhythmic = attributes::rhythmic;
namespace measure_style = stavel_model::music::measure_style;

// A note without written length is spaced and solved as a quarter.
const Ratio kQuarter(1, 4);
// Grace onsets keep at least this much room between them, however small the segment padding.
constexpr double kLeastGraceGap = 0.15;
// The pitch a slash copy carries; only its staff position, the middle of the staff, is drawn.
const stavel_model::music::Pitch kSlashPitch{stavel_model::music::Step::B, Ratio(), 4};
// Tablature strings count down from the top line, two staff positions apart.
constexpr std::int32_t kTabTopString = 10;
// The room an arpeggio keeps before its chord: this far left of the chord's ink, and this far beyond its outer heads.
constexpr double kArpeggioGap = 0.5;
constexpr double kArpeggioOverhang = 0.35;

std::uint32_t saturated(std::size_t value) {
    return value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(value);
}

Ratio clamped_offset(const Event& event) {
    return event.offset < Ratio() ? Ratio() : event.offset;
}

Ratio written_or_quarter(const Note& note) {
    const Ratio written = note.written.ratio();
    return written == Ratio() ? kQuarter : written;
}

std::uint8_t staff_index(const Part& part, std::uint8_t staff_number) {
    const int staves = std::max<int>(part.staves, 1);
    const int index = std::max<int>(staff_number, 1) - 1;
    return static_cast<std::uint8_t>(std::min(index, staves - 1));
}

// The notes of a note or chord event with the staff and voice each was written with.
struct Member {
    const Note* note = nullptr;
    std::uint8_t staff = 1;
    std::uint8_t voice = 1;
};

std::vector<Member> members_of(const Event& event) {
    if (const auto* note = std::get_if<Note>(&event.kind)) {
        return {{note, event.staff, event.voice}};
    }
    std::vector<Member> members;
    if (const auto* chord = std::get_if<stavel_model::score::event::Chord>(&event.kind)) {
        for (const auto& member : chord->members) {
            members.push_back({&member.note, member.staff, member.voice});
        }
    }
    return members;
}

// Per measure column, the shortest written value of the notes starting at each position, over all parts; grace
// notes count for nothing. Grace-only onsets are spaced by it.
std::vector<std::map<Ratio, Ratio>> shortest_durations(const Score& score, std::size_t measure_count) {
    std::vector<std::map<Ratio, Ratio>> table(measure_count);
    for (const Part& part : score.parts) {
        for (std::size_t m = 0; m < part.measures.size(); ++m) {
            for (const Event& event : part.measures[m].events) {
                std::optional<Ratio> shortest;
                for (const Member& member : members_of(event)) {
                    if (!stavel_model::score::is_grace(member.note->kind)) {
                        const Ratio d = written_or_quarter(*member.note);
                        shortest = shortest ? std::min(*shortest, d) : d;
                    }
                }
                if (!shortest) {
                    continue;
                }
                const auto [entry, inserted] = table[m].try_emplace(clamped_offset(event), *shortest);
                if (!inserted) {
                    entry->second = std::min(entry->second, *shortest);
                }
            }
        }
    }
    return table;
}

std::set<SourceId> spanning_word_lines(const Score& score) {
    std::set<SourceId> lines;
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        const Part& part = score.parts[p];
        for (std::size_t m = 0; m < part.measures.size(); ++m) {
            const auto& events = part.measures[m].events;
            for (std::size_t e = 0; e < events.size(); ++e) {
                const auto* direction = std::get_if<stavel_model::score::DirectionMark>(&events[e].kind);
                if (direction == nullptr) {
                    continue;
                }
                for (std::size_t c = 0; c < direction->components.size(); ++c) {
                    if (is_spanning_words(direction->components[c])) {
                        lines.insert({.part = saturated(p),
                                      .measure = saturated(m),
                                      .event = saturated(e),
                                      .component = ComponentKind::DirectionLine,
                                      .ordinal = c});
                    }
                }
            }
        }
    }
    return lines;
}

std::optional<StemDirection> written_stem(const Note& note) {
    if (!note.stem) {
        return std::nullopt;
    }
    if (note.stem->value == StemValue::Up) {
        return StemDirection::Up;
    }
    if (note.stem->value == StemValue::Down) {
        return StemDirection::Down;
    }
    return std::nullopt;
}

// What a slash-notation passage draws in place of a note: a slash on the middle of the staff, keeping its stem and
// beams only where the style asks for them. Without stems the slash says so, as a written stem of none does, so that
// neither the stem rule nor automatic beaming gives it one. Slashes with stems show the rhythm, dots and all; slashes
// without them keep their dots only where the style asks for dots.
Note slash_copy(const Note& note, const rhythmic::Slash& slash) {
    Note copy = note;
    copy.pitch = kSlashPitch;
    copy.unpitched.reset();
    copy.notehead.reset();
    if (!slash.use_stems) {
        copy.stem = stavel_model::notation::StemMark{.value = StemValue::None};
        copy.beams.clear();
    }
    if (!slash.use_stems && !slash.use_dots) {
        copy.dots.clear();
        copy.written.dots = 0;
    }
    return copy;
}

bool takes_curve(const Note& note) {
    return !note.tied.empty() || !note.slurs.empty();
}

bool grace_slashed(const Note& note) {
    using namespace stavel_model::score::note_kind;
    if (const auto* grace = std::get_if<Grace>(&note.kind)) {
        return grace->grace.slash == true;
    }
    if (const auto* grace = std::get_if<GraceCue>(&note.kind)) {
        return grace->grace.slash == true;
    }
    return false;
}

// Each voice of a part is at home on the staff that prints most of its notes and rests through the part (the upper of
// equals); a note of it on another staff visits there, as a hand's notes cross to the other staff of a piano.
std::vector<std::map<std::uint8_t, std::uint8_t>> home_staves_of(const Score& score) {
    std::vector<std::map<std::uint8_t, std::uint8_t>> homes;
    for (const Part& part : score.parts) {
        std::map<std::uint8_t, std::map<std::uint8_t, std::size_t>> printed;  // voice → staff → notes and rests
        for (const auto& measure : part.measures) {
            for (const Event& event : measure.events) {
                for (const Member& member : members_of(event)) {
                    const Note& note = *member.note;
                    if (note.print_object && note.print_spacing && !stavel_model::score::is_grace(note.kind)) {
                        ++printed[member.voice][staff_index(part, member.staff)];
                    }
                }
            }
        }
        auto& home = homes.emplace_back();
        for (const auto& [voice, staves] : printed) {
            home[voice] = std::ranges::max_element(staves, {}, [](const auto& entry) { return entry.second; })->first;
        }
    }
    return homes;
}

struct Preparation {
    const PrepareScoreInput& input;
    ShapeCache cache;
    attributes::RhythmicDisplays displays;
    std::vector<std::map<Ratio, Ratio>> shortest;
    PreparedScore& prepared;
    bool has_curves = false;
    /// The heads' ink on their ledger lines, which recurs through a score as the clearances do.
    chords::LedgerCutMemory ledger_cuts;
    /// The staves' line counts: a whole or half rest beyond its staff takes the room of its ledger line.
    StaffProfiles profiles = StaffProfiles::build(input.score);
    /// Per part, voice → the staff the voice is at home on.
    std::vector<std::map<std::uint8_t, std::uint8_t>> home_staves = home_staves_of(input.score);
    /// Per part, the voices that write their own beams, which no measure of theirs takes from the time signature.
    std::vector<std::set<std::uint8_t>> voices_writing_beams = [&] {
        std::vector<std::set<std::uint8_t>> voices;
        for (const Part& part : input.score.parts) {
            voices.push_back(beams::voices_writing_beams(part));
        }
        return voices;
    }();

    PreparedGlyph glyph(std::string_view name) { return cache.glyph(input.metrics, name); }
    SharedGlyph shared_glyph(std::string_view name) { return cache.shared_glyph(input.metrics, name); }
};

shape::EngravingShape placed(const PreparedGlyph& glyph, double scale, Point origin) {
    auto shape = placed_glyph_shape(glyph, scale, origin);
    base::invariant(shape.has_value() && shape->bounds().is_valid(), "prepared glyph shape");
    return *shape;
}

// A rest takes the room of its whole glyph where it is drawn, `lift` below the middle of its staff of `lines` lines
// (negative is up): the slanted short rests would otherwise tuck into one another, each one's foot under the last
// one's hooks, and print as a tangle. A whole or half rest beyond the staff takes the room of its ledger line too.
shape::EngravingShape rest_room(Preparation& run, const PreparedGlyph& glyph, stavel_model::music::NoteBase base,
                                double scale, std::uint8_t lines, double lift = 0.0) {
    const std::string_view name = rest_glyph(base);
    const Point origin{0.0, rest_origin_y(name, attributes::middle_y(lines) + lift, lines)};
    shape::Bounds box = placed(glyph, scale, origin).bounds();
    if (rest_takes_ledger_line(name, origin.y, lines)) {
        const LedgerRestInk with_line = ledger_rest_ink(run.input.metrics, name, glyph.metrics.bounds());
        if (const auto& line = with_line.ledger) {
            box = box.united({scale * line->min_x, origin.y + scale * line->min_y, scale * line->max_x,
                              origin.y + scale * line->max_y});
        } else {
            box = placed(run.glyph(with_line.glyph), scale, origin).bounds();
        }
    }
    auto room = shape::ShapeGeometry::from_bounds(box);
    base::invariant(room.has_value(), "prepared glyph shape");
    return shape::EngravingShape::local(std::make_shared<const shape::ShapeGeometry>(std::move(*room)));
}

// One solved onset before it takes its place in the prepared score.
struct OnsetRecord {
    OnsetGroupKey key;
    SharedList<chords::SimultaneousNoteInput> inputs;
    std::shared_ptr<const PreparedSimultaneous> solved;
    Ratio shortest;
    double x_offset = 0.0;
};

// The preparation of one measure of one part: its notes into onset groups, their beams and stem directions, the
// solve, and the ink of the measure column.
class MeasurePreparation {
  public:
    MeasurePreparation(Preparation& run, std::size_t part, std::size_t measure)
        : run_(run),
          part_index_(part),
          measure_index_(measure),
          part_(run.input.score.parts[part]),
          tracker_(run.input.attributes.tracker_for(part, measure)) {}

    void prepare() {
        gather_shared_staves();
        find_after_graces();
        for (const std::size_t e : events_by_offset()) {
            add_event(e, part_.measures[measure_index_].events[e]);
        }
        stem_unmarked_graces();
        gather_voice_beams();
        settle_beams();
        std::vector<OnsetRecord> records = solve_onsets();
        place_grace_onsets(records);
        record_ink(records);
    }

  private:
    std::vector<std::size_t> events_by_offset() const {
        const auto& events = part_.measures[measure_index_].events;
        std::vector<std::size_t> order(events.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        std::ranges::stable_sort(order,
                                 [&](std::size_t a, std::size_t b) { return events[a].offset < events[b].offset; });
        return order;
    }

    // Grace notes lead to the note after them; those that end a voice's measure, with no note after them, end the
    // note before instead (a trill's closing notes). They stand in that note's column, after its ink.
    void find_after_graces() {
        const auto& events = part_.measures[measure_index_].events;
        std::map<std::uint8_t, std::optional<Ratio>> last_note;
        std::map<std::uint8_t, std::vector<std::size_t>> trailing;
        for (const std::size_t e : events_by_offset()) {
            const auto members = members_of(events[e]);
            if (members.empty()) {
                continue;
            }
            const Note& first = *members.front().note;
            const std::uint8_t voice = events[e].voice;
            if (stavel_model::score::is_grace(first.kind)) {
                trailing[voice].push_back(e);
                continue;
            }
            trailing[voice].clear();
            last_note[voice] = first.pitch || first.unpitched ? std::optional(clamped_offset(events[e])) : std::nullopt;
        }
        for (const auto& [voice, graces] : trailing) {
            const auto note = last_note.find(voice);
            if (note == last_note.end() || !note->second) {
                continue;
            }
            for (const std::size_t e : graces) {
                after_graces_[e] = *note->second;
                run_.prepared.after_grace_positions[{part_index_, measure_index_, e}] = *note->second;
            }
        }
    }

    void add_event(std::size_t index, const Event& event) {
        if (const auto* style = std::get_if<stavel_model::music::MeasureStyle>(&event.kind)) {
            add_measure_style(*style, event);
        } else if (std::holds_alternative<stavel_model::music::KeySignature>(event.kind)) {
            tracker_.reset_staff(part_index_, event.staff);
        } else {
            const auto members = members_of(event);
            for (std::size_t m = 0; m < members.size(); ++m) {
                prepare_note(index, m, members[m], event);
            }
        }
    }

    void add_measure_style(const stavel_model::music::MeasureStyle& style, const Event& event) {
        std::optional<std::string_view> name;
        ObjectClass object_class = ObjectClass::Other;
        if (const auto* rest = std::get_if<measure_style::MultipleRest>(&style)) {
            if (joins_no_measures(*rest)) {
                return;  // its measures show their own rests
            }
            name = "restHBar";
            object_class = ObjectClass::Rest;
        } else if (const auto* repeat = std::get_if<measure_style::MeasureRepeat>(&style)) {
            if (repeat->phase != stavel_model::music::MeasureStylePhase::Stop) {
                name = repeat->measures == 2 ? "repeat2Bars" : repeat->measures == 4 ? "repeat4Bars" : "repeat1Bar";
            }
        } else if (const auto* beats = std::get_if<measure_style::BeatRepeat>(&style)) {
            if (beats->phase != stavel_model::music::MeasureStylePhase::Stop) {
                name = "repeatBarSlash";
            }
        }
        if (name) {
            add_grid_shape(clamped_offset(event), kQuarter, staff_index(part_, event.staff),
                           placed(run_.glyph(*name), 1.0, {}), object_class, false);
        }
    }

    void add_grid_shape(const Ratio& time, const Ratio& duration, std::uint8_t staff, shape::EngravingShape ink,
                        ObjectClass object_class, bool main_onset, bool grace = false) {
        run_.prepared.grid_shapes[measure_index_].push_back(
            {time, duration, part_index_, std::move(ink), 0, staff, object_class, main_onset, grace});
    }

    SourceId identity(std::size_t event, std::size_t member, ComponentKind component) const {
        return {.part = saturated(part_index_),
                .measure = saturated(measure_index_),
                .event = saturated(event),
                .member = member,
                .component = component};
    }

    void prepare_note(std::size_t event_index, std::size_t member_index, const Member& member, const Event& event) {
        const Note& written = *member.note;
        if (!written.print_spacing) {
            return;
        }
        const Ratio position = clamped_offset(event);
        const std::uint8_t staff = staff_index(part_, member.staff);
        const double scale = chords::glyph_scale(written.kind, written.size);
        const RhythmicDisplay display =
            run_.displays.rhythmic_display(part_index_, measure_index_, member.staff, position);
        if (!written.print_object) {
            reserve_hidden_note(written, position, staff, scale);
            return;
        }
        if (std::holds_alternative<rhythmic::Suppressed>(display) ||
            std::holds_alternative<rhythmic::BeatRepeat>(display)) {
            return;
        }
        const auto* slash = std::get_if<rhythmic::Slash>(&display);
        const Note note = slash != nullptr ? slash_copy(written, *slash) : written;
        const auto display_pitch = note.display_pitch();
        if (!display_pitch) {
            add_rest(note, event_index, member_index, member, position, staff, scale);
            return;
        }
        chords::SimultaneousNoteInput input;
        if (slash == nullptr) {
            input.accidental = accidental_of(note, member.staff, position);
        }
        input.tremolos = shape::share(prepared_tremolos(note, run_.cache, run_.input.metrics));
        run_.has_curves = run_.has_curves || takes_curve(note);
        input.staff_lines = line_count(staff, position);
        input.staff_position = slash != nullptr ? attributes::middle_position(input.staff_lines)
                                                : staff_position_of(note, *display_pitch, member.staff, position);
        input.stem_direction = written_stem(note);
        input.voice_side = voice_side(member.voice, staff);
        input.notehead = slash != nullptr
                             ? run_.cache.rhythmic_slash(run_.input.metrics, rhythmic_slash_glyph(note.written.base))
                             : run_.cache.notehead(run_.input.metrics, note);
        if (note.notehead && note.notehead->parentheses) {
            input.left_parenthesis = run_.shared_glyph("noteheadParenthesisLeft");
            input.right_parenthesis = run_.shared_glyph("noteheadParenthesisRight");
        }
        input.augmentation_dot = run_.glyph("augmentationDot");
        input.display_pitch = *display_pitch;
        input.source = identity(event_index, member_index, ComponentKind::Notehead);
        input.staff = staff;
        input.voice = member.voice;
        input.note = note;
        const std::uint32_t grace = stavel_model::score::is_grace(note.kind)
                                        ? (event_index >= std::numeric_limits<std::uint32_t>::max()
                                               ? std::numeric_limits<std::uint32_t>::max()
                                               : static_cast<std::uint32_t>(event_index + 1))
                                        : 0;
        const auto after = after_graces_.find(event_index);
        groups_[{after != after_graces_.end() ? after->second : position, staff, grace}].push_back(std::move(input));
    }

    // A note that takes space but is not printed keeps its room: the ink of its notehead, or of its rest.
    void reserve_hidden_note(const Note& note, const Ratio& position, std::uint8_t staff, double scale) {
        const bool rest = !note.pitch && !note.unpitched;
        const PreparedGlyph glyph = rest ? run_.glyph(rest_glyph(note.written.base)) : run_.glyph(notehead_glyph(note));
        add_grid_shape(position, written_or_quarter(note), staff,
                       rest ? rest_room(run_, glyph, note.written.base, scale, line_count(staff, position))
                            : placed(glyph, scale, {}),
                       rest ? ObjectClass::Rest : ObjectClass::Notehead, true);
    }

    void add_rest(const Note& note, std::size_t event_index, std::size_t member_index, const Member& member,
                  const Ratio& position, std::uint8_t staff, double scale) {
        const PreparedGlyph glyph = run_.glyph(rest_glyph(note.written.base));
        shape::EngravingShape room = rest_room(run_, glyph, note.written.base, scale, line_count(staff, position));
        if (const double lift = voice_rest_lift(room.bounds(), member.voice, staff, position); lift != 0.0) {
            room = rest_room(run_, glyph, note.written.base, scale, line_count(staff, position), lift);
        }
        add_grid_shape(position, written_or_quarter(note), staff, std::move(room), ObjectClass::Rest, true);
        run_.prepared.rest_tuplet_inputs.push_back({
            .source = identity(event_index, member_index, ComponentKind::Rest),
            .part = part_index_,
            .measure = measure_index_,
            .staff = staff,
            .voice = member.voice,
            .position = position,
            .written = note.written,
            .tuplets = note.tuplets,
            .beamed = !note.beams.empty(),
        });
    }

    std::shared_ptr<const chords::PreparedAccidental> accidental_of(const Note& note, std::uint8_t staff_number,
                                                                    const Ratio& position) {
        const auto& maps = run_.input.attributes;
        std::optional<stavel_model::notation::Accidental> shown =
            maps.shown_accidental(tracker_, part_index_, measure_index_, position, staff_number, note);
        bool courtesy = false;
        if (!shown && note.pitch) {
            shown = maps.courtesy(run_.input.style.courtesy_accidentals, part_index_, measure_index_, position,
                                  staff_number, attributes::diatonic_number(note.pitch->step, note.pitch->octave));
            courtesy = shown.has_value();
        }
        if (!shown) {
            return nullptr;
        }
        const auto& presentation = note.accidental_presentation;
        const std::string name = presentation && presentation->smufl
                                     ? *presentation->smufl
                                     : std::string(attributes::available_accidental_name(run_.input.metrics, *shown));
        chords::PreparedAccidental accidental{.glyph = run_.glyph(name), .presentation = presentation, .value = *shown};
        if (presentation && presentation->bracket == true) {
            accidental.left_enclosure = run_.shared_glyph("accidentalBracketLeft");
            accidental.right_enclosure = run_.shared_glyph("accidentalBracketRight");
        } else if (courtesy || (presentation && presentation->parentheses == true)) {
            accidental.left_enclosure = run_.shared_glyph("accidentalParensLeft");
            accidental.right_enclosure = run_.shared_glyph("accidentalParensRight");
        }
        return std::make_shared<const chords::PreparedAccidental>(std::move(accidental));
    }

    std::int32_t staff_position_of(const Note& note, const stavel_model::music::Pitch& pitch, std::uint8_t staff_number,
                                   const Ratio& position) const {
        const auto clef = run_.input.attributes.note_clef_at(part_index_, staff_number, measure_index_, position);
        if (clef.sign == stavel_model::music::ClefSign::Tab) {
            if (const auto string = tab_string(note)) {
                return kTabTopString - 2 * static_cast<std::int32_t>(*string);
            }
        }
        return attributes::staff_position(pitch.step, pitch.octave, clef);
    }

    // The lowest note of each voice at an onset stands for its chord in beaming; it takes the voice's marks.
    void gather_voice_beams() {
        for (auto& [key, inputs] : groups_) {
            std::map<std::uint8_t, std::vector<std::size_t>> voices;
            for (std::size_t i = 0; i < inputs.size(); ++i) {
                voices[inputs[i].voice].push_back(i);
            }
            for (const auto& [voice, members] : voices) {
                base::invariant(!members.empty(), "a voice group has one note");
                const std::size_t lowest = *std::ranges::min_element(members, [&](std::size_t a, std::size_t b) {
                    return std::tie(inputs[a].staff_position, inputs[a].source) <
                           std::tie(inputs[b].staff_position, inputs[b].source);
                });
                const auto beamed =
                    std::ranges::find_if(members, [&](std::size_t i) { return !inputs[i].note.beams.empty(); });
                if (beamed != members.end() && *beamed != lowest) {
                    inputs[lowest].note.beams = inputs[*beamed].note.beams;
                }
            }
        }
    }

    // Grace notes stand apart from the pitch rule: in a staff that one voice holds through the measure, a grace
    // note without a written stem stems up wherever it lies, and on a staff that keeps its voices to their sides it
    // takes its voice's side, as if its stem were written so, which also turns its beam and slash with it. Where
    // voices share the staff otherwise the voice rules decide.
    void stem_unmarked_graces() {
        std::map<std::uint8_t, std::set<std::uint8_t>> voices;
        for (const auto& [key, inputs] : groups_) {
            for (const auto& input : inputs) {
                voices[input.staff].insert(input.voice);
            }
        }
        for (auto& [key, inputs] : groups_) {
            for (auto& input : inputs) {
                if (!stavel_model::score::is_grace(input.note.kind) || input.note.stem) {
                    continue;
                }
                std::optional<StemDirection> side = input.voice_side;
                if (!side && voices[input.staff].size() == 1) {
                    side = StemDirection::Up;
                }
                if (side) {
                    input.note.stem = stavel_model::notation::StemMark{
                        .value = *side == StemDirection::Up ? StemValue::Up : StemValue::Down};
                    input.stem_direction = side;
                }
            }
        }
    }

    void settle_beams() {
        const auto& time = time_signature();
        beams::infer_automatic_beams(groups_, time, run_.voices_writing_beams[part_index_]);
        beams::normalize_beam_stem_directions(groups_, time);
        if (beams::split_beams_at_cross_staff_arpeggios(groups_)) {
            for (auto& [key, inputs] : groups_) {
                for (auto& input : inputs) {
                    input.stem_direction = written_stem(input.note);
                }
            }
            beams::normalize_beam_stem_directions(groups_, time);
        }
    }

    const stavel_model::music::TimeSignature& time_signature() const {
        base::invariant(measure_index_ < run_.input.time_signatures.size(),
                        "every measure has an effective time signature");
        return run_.input.time_signatures[measure_index_];
    }

    std::vector<OnsetRecord> solve_onsets() {
        std::vector<OnsetRecord> records;
        records.reserve(groups_.size());
        const auto& defaults = run_.input.metrics.engraving_defaults();
        for (auto& [key, inputs] : groups_) {
            std::optional<Ratio> shortest;
            for (auto& input : inputs) {
                prepare_strokes(input);
                if (!stavel_model::score::is_grace(input.note.kind)) {
                    const Ratio d = written_or_quarter(input.note);
                    shortest = shortest ? std::min(*shortest, d) : d;
                }
            }
            if (!shortest) {
                const auto& column = run_.shortest[measure_index_];
                const auto found = column.find(key.position);
                shortest = found == column.end() ? kQuarter : found->second;
            }
            auto shared_inputs = shape::share(std::move(inputs));
            auto solved = std::make_shared<const PreparedSimultaneous>(chords::solve_simultaneous(
                *shared_inputs, run_.input.style, defaults, run_.input.displacements, &run_.ledger_cuts));
            record_stem_directions(key, *solved);
            records.push_back({key, std::move(shared_inputs), std::move(solved), *shortest, 0.0});
        }
        return records;
    }

    void prepare_strokes(chords::SimultaneousNoteInput& input) {
        const auto& font = run_.input.metrics;
        if (const auto up = flag_glyph(input.note, false, font)) {
            input.flag_up = run_.shared_glyph(*up);
        }
        if (const auto down = flag_glyph(input.note, true, font)) {
            input.flag_down = run_.shared_glyph(*down);
        }
        if (stavel_model::score::is_grace(input.note.kind) && grace_slashed(input.note)) {
            const bool down = input.note.stem && input.note.stem->value == StemValue::Down;
            input.grace_slash = run_.shared_glyph(down ? "graceNoteSlashStemDown" : "graceNoteSlashStemUp");
        }
    }

    void record_stem_directions(const OnsetGroupKey& key, const PreparedSimultaneous& solved) {
        if (!solved.noteheads) {
            return;
        }
        for (const auto& head : *solved.noteheads) {
            run_.prepared.stem_directions.try_emplace(
                placed::StemGroupKey{part_index_, measure_index_, head.staff, head.voice, key.position, key.is_grace()},
                head.stem_down ? StemDirection::Down : StemDirection::Up);
        }
    }

    bool is_after_grace(const OnsetGroupKey& key) const {
        return key.is_grace() && after_graces_.contains(key.grace_ordinal - 1);
    }

    // Grace onsets stand before their main note, right to left from the last, each clear of the next and the last
    // clear of the main note's ink, its accidentals included; the graces that end a note stand after it, left to
    // right from the first.
    void place_grace_onsets(std::vector<OnsetRecord>& records) const {
        const double padding = run_.input.style.segment_padding;
        const double gap = std::max(padding, kLeastGraceGap);
        struct Place {
            std::vector<OnsetRecord*> before;
            std::vector<OnsetRecord*> after;
            double main_left = 0.0;   ///< the left extent of the main onset there
            double main_right = 0.0;  ///< the right extent of the main onset there
        };
        std::map<std::pair<Ratio, std::uint8_t>, Place> places;
        for (OnsetRecord& record : records) {
            Place& place = places[{record.key.position, record.key.staff}];
            if (!record.key.is_grace()) {
                place.main_left = record.solved->left_extent;
                place.main_right = record.solved->right_extent;
            } else {
                (is_after_grace(record.key) ? place.after : place.before).push_back(&record);
            }
        }
        const auto by_ordinal = [](const OnsetRecord* r) { return r->key.grace_ordinal; };
        for (auto& [at, place] : places) {
            std::ranges::stable_sort(place.before, {}, by_ordinal);
            double x = -place.main_left - padding;
            for (auto it = place.before.rbegin(); it != place.before.rend(); ++it) {
                x -= (*it)->solved->right_extent;
                (*it)->x_offset = x;
                x -= (*it)->solved->left_extent + gap;
            }
            std::ranges::stable_sort(place.after, {}, by_ordinal);
            x = place.main_right + padding;
            for (OnsetRecord* record : place.after) {
                x += record->solved->left_extent;
                record->x_offset = x;
                x += record->solved->right_extent + gap;
            }
        }
    }

    void record_ink(const std::vector<OnsetRecord>& records) {
        for (const OnsetRecord& record : records) {
            const auto add = [&](shape::EngravingShape ink, ObjectClass object_class) {
                add_grid_shape(record.key.position, record.shortest, record.key.staff, std::move(ink), object_class,
                               !record.key.is_grace(), record.key.is_grace());
            };
            const double dx = record.x_offset;
            const PreparedSimultaneous& solved = *record.solved;
            for (const auto& head : *solved.noteheads) {
                auto moved = head.shape().translated(dx, 0.0);
                base::invariant(moved.has_value() && moved->bounds().is_valid(), "finite notehead grid shape");
                const shape::Bounds bounds = moved->bounds();
                base::invariant(std::isfinite(bounds.min_x) && std::isfinite(bounds.max_x),
                                "finite notehead lyric-anchor shape");
                run_.prepared.lyric_anchors[head.source] = 0.5 * (bounds.min_x + bounds.max_x);
                add(std::move(*moved), ObjectClass::Notehead);
            }
            for (const auto& stem : *solved.stems) {
                if (auto ink = stroke_shape({stem.start.x + dx, stem.start.y}, {stem.end.x + dx, stem.end.y},
                                            stem.thickness)) {
                    add(std::move(*ink), ObjectClass::Stem);
                }
            }
            add_tremolo_strokes(record, add);
            for (const auto& flag : *solved.flags) {
                add(placed(flag.glyph, flag.scale, {flag.origin.x + dx, flag.origin.y}), ObjectClass::Stem);
                // Stem ink, which spacing keeps further from the next note than the stem.
                run_.prepared.grid_shapes[measure_index_].back().flag = true;
            }
            for (const auto& accidental : *solved.accidentals) {
                std::vector<shape::EngravingShape> parts{
                    placed(accidental.glyph, accidental.scale, {accidental.x + dx, accidental.y})};
                for (const auto& enclosure : {accidental.left_enclosure, accidental.right_enclosure}) {
                    if (enclosure) {
                        parts.push_back(placed(enclosure->glyph, accidental.scale,
                                               {enclosure->origin.x + dx, enclosure->origin.y}));
                    }
                }
                auto united = shape::EngravingShape::union_of(parts);
                base::invariant(united.has_value(), "prepared glyph shape");
                add(std::move(*united), ObjectClass::Accidental);
            }
            for (const auto& dot : *solved.dots) {
                add(placed(dot.glyph, dot.scale, {dot.x + dx, dot.y}), ObjectClass::Dot);
            }
            for (const auto& ledger : *solved.ledger_segments) {
                if (auto ink = stroke_shape({ledger.start.x + dx, ledger.start.y}, {ledger.end.x + dx, ledger.end.y},
                                            ledger.thickness)) {
                    add(std::move(*ink), ObjectClass::LedgerLine);
                }
            }
            add_arpeggio_room(record, add);
            run_.prepared.onsets.push_back({record.inputs, record.solved, part_index_, measure_index_,
                                            record.key.position, record.x_offset, record.key.staff});
        }
    }

    // The sign of the first note that carries an arpeggio, upright before the chord's ink and a little taller than
    // its heads, so that spacing leaves it room.
    template <class Add>
    void add_arpeggio_room(const OnsetRecord& record, const Add& add) const {
        const auto marked = std::ranges::find_if(*record.inputs, [](const chords::SimultaneousNoteInput& input) {
            return !input.note.arpeggiations.empty();
        });
        if (marked == record.inputs->end()) {
            return;
        }
        const auto sign = notation::arpeggio::resolve(marked->note.arpeggiations.front());
        const double width = notation::arpeggio::width(sign, run_.input.metrics);
        double top = std::numeric_limits<double>::infinity();
        double bottom = -std::numeric_limits<double>::infinity();
        for (const auto& head : *record.solved->noteheads) {
            const shape::Bounds box = head.shape().bounds();
            top = std::min(top, box.min_y);
            bottom = std::max(bottom, box.max_y);
        }
        const double right = record.x_offset - record.solved->left_extent - kArpeggioGap;
        auto geometry = shape::ShapeGeometry::from_bounds(
            {right - width, top - kArpeggioOverhang, right, bottom + kArpeggioOverhang});
        base::invariant(geometry.has_value(), "validated local geometry");
        add(shape::EngravingShape::local(std::make_shared<const shape::ShapeGeometry>(std::move(*geometry))),
            ObjectClass::Arpeggio);
    }

    // Single-note tremolo strokes, centred on their note's stem beyond its heads.
    template <class Add>
    void add_tremolo_strokes(const OnsetRecord& record, const Add& add) const {
        using stavel_model::notation::TremoloType;
        const auto& stems = *record.solved->stems;
        for (const auto& input : *record.inputs) {
            if (!input.tremolos || input.tremolos->empty()) {
                continue;
            }
            const chords::ResolvedStem* stem = chords::stem_of_note(stems, input);
            if (stem == nullptr) {
                continue;
            }
            const double scale = chords::glyph_scale(input.note.kind, input.note.size);
            const auto flags = record.solved->flags ? std::span<const chords::ResolvedFlag>(*record.solved->flags)
                                                    : std::span<const chords::ResolvedFlag>();
            const Point centre = chords::tremolo_stroke_centre(*stem, *record.solved->noteheads, flags);
            const Point middle{centre.x + record.x_offset, centre.y};
            for (const auto& tremolo : *input.tremolos) {
                if (tremolo.mark.tremolo_type == TremoloType::Start || tremolo.mark.tremolo_type == TremoloType::Stop) {
                    continue;
                }
                const shape::Bounds box = tremolo.glyph.metrics.bounds();
                const auto& offset = tremolo.mark.position;
                const Point origin{middle.x - scale * (box.min_x + box.max_x) / 2.0 + offset.default_x.value_or(0.0) +
                                       offset.relative_x.value_or(0.0),
                                   middle.y - scale * (box.min_y + box.max_y) / 2.0 + offset.default_y.value_or(0.0) +
                                       offset.relative_y.value_or(0.0)};
                add(placed(tremolo.glyph, scale, origin), ObjectClass::Tremolo);
            }
        }
    }

    // The voices that print notes or rests on each staff of the measure, and the staff positions of the heads printed
    // at each onset there: a rest of a staff that several voices share stands off its line, and spacing measures it
    // there. A voice rests or sounds at an onset, so the heads at a rest's onset are the other voices'; kept as
    // positions, however many voices print them, they stay as few as the lines and spaces they stand on.
    void gather_shared_staves() {
        const auto& events = part_.measures[measure_index_].events;
        for (const Event& event : events) {
            for (const Member& member : members_of(event)) {
                const Note& note = *member.note;
                if (!note.print_object || !note.print_spacing || stavel_model::score::is_grace(note.kind)) {
                    continue;
                }
                const std::uint8_t staff = staff_index(part_, member.staff);
                voices_on_staff_[staff].insert(member.voice);
                if (const auto pitch = note.display_pitch()) {
                    const Ratio position = clamped_offset(event);
                    heads_at_[{staff, position}].insert(staff_position_of(note, *pitch, member.staff, position));
                }
            }
        }
        find_voice_sides();
    }

    // A staff keeps its voices to their sides in a measure where two of the voices at home on it print there, an
    // upper voice and a lower one: numbered odd and even, as the stems of two voices at one onset are. A voice that
    // only visits the staff makes no side.
    void find_voice_sides() {
        for (const auto& [staff, voices] : voices_on_staff_) {
            std::set<StemDirection> sides;
            for (const std::uint8_t voice : voices) {
                if (is_home(voice, staff)) {
                    sides.insert(side_of_voice(voice));
                }
            }
            if (sides.size() > 1) {
                staves_with_sides_.insert(staff);
            }
        }
    }

    bool is_home(std::uint8_t voice, std::uint8_t staff) const {
        const auto& homes = run_.home_staves[part_index_];
        const auto home = homes.find(voice);
        return home != homes.end() && home->second == staff;
    }

    static StemDirection side_of_voice(std::uint8_t voice) {
        return voice % 2 == 1 ? StemDirection::Up : StemDirection::Down;
    }

    std::optional<StemDirection> voice_side(std::uint8_t voice, std::uint8_t staff) const {
        if (!is_home(voice, staff) || !staves_with_sides_.contains(staff)) {
            return std::nullopt;
        }
        return side_of_voice(voice);
    }

    std::uint8_t line_count(std::uint8_t staff, const Ratio& position) const {
        return run_.input.attributes.line_count_at(part_index_, static_cast<std::uint8_t>(std::min(staff + 1, 255)),
                                                   measure_index_, position);
    }

    // How far the scene will move a rest of this voice off its line: none in a staff that one voice holds, else
    // clear of the heads the other voices print at its onset.
    double voice_rest_lift(const shape::Bounds& rest, std::uint8_t voice, std::uint8_t staff,
                           const Ratio& position) const {
        const auto voices = voices_on_staff_.find(staff);
        if (voices == voices_on_staff_.end() || voices->second.size() < 2) {
            return 0.0;
        }
        std::vector<OtherVoiceInk> heads;
        if (const auto found = heads_at_.find({staff, position}); found != heads_at_.end()) {
            for (const std::int32_t staff_position : found->second) {
                const double y = (8.0 - staff_position) * 0.5;
                heads.push_back({{rest.min_x, y - 0.5, rest.max_x, y + 0.5}});
            }
        }
        return voice_rest_offset(rest, heads, voice == *voices->second.begin());
    }

    Preparation& run_;
    std::size_t part_index_;
    std::size_t measure_index_;
    const Part& part_;
    attributes::AccidentalTracker tracker_;
    OnsetGroups groups_;
    std::map<std::size_t, Ratio> after_graces_;  ///< event index → the position of the note the grace ends
    std::map<std::uint8_t, std::set<std::uint8_t>> voices_on_staff_;
    std::set<std::uint8_t> staves_with_sides_;  ///< staves where an upper and a lower voice at home on them print
    std::map<std::pair<std::uint8_t, Ratio>, std::set<std::int32_t>> heads_at_;
};

void sort_grid_shapes(std::vector<std::vector<PreparedGridShape>>& columns) {
    for (auto& column : columns) {
        std::ranges::stable_sort(column, [](const PreparedGridShape& a, const PreparedGridShape& b) {
            return std::tie(a.time, a.part, a.staff, a.lane, a.object_class) <
                   std::tie(b.time, b.part, b.staff, b.lane, b.object_class);
        });
    }
}

/// Prepares the measures `measures` names, every one when it names none; whether any note takes a tie or slur.
bool prepare_measures_into(PreparedScore& prepared, const PrepareScoreInput& input,
                           std::optional<std::span<const std::size_t>> measures) {
    const Score& score = input.score;
    for (const Part& part : score.parts) {
        base::invariant(part.measures.size() <= input.measure_count, "no part has more measures than the layout");
    }
    prepared.grid_shapes.resize(input.measure_count);
    prepared.time_signatures.assign(input.time_signatures.begin(), input.time_signatures.end());
    Preparation run{input,
                    {},
                    attributes::RhythmicDisplays::build(score),
                    shortest_durations(score, input.measure_count),
                    prepared};
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        const std::size_t count = score.parts[p].measures.size();
        if (!measures) {
            for (std::size_t m = 0; m < count; ++m) {
                MeasurePreparation(run, p, m).prepare();
            }
            continue;
        }
        for (const std::size_t m : *measures) {
            if (m < count) {
                MeasurePreparation(run, p, m).prepare();
            }
        }
    }
    sort_grid_shapes(prepared.grid_shapes);
    std::ranges::stable_sort(prepared.onsets, precedes_in_onset_order);
    return run.has_curves;
}

}  // namespace

PreparedScore prepare_measures(const PrepareScoreInput& input, std::span<const std::size_t> measures) {
    PreparedScore prepared;
    (void)prepare_measures_into(prepared, input, measures);
    return prepared;
}

PreparedScore prepare_score(const PrepareScoreInput& input) {
    const Score& score = input.score;
    PreparedScore prepared;
    prepared.spanning_word_lines = spanning_word_lines(score);
    prepared.word_owners = placed::score_wide_word_owners(score);
    if (prepare_measures_into(prepared, input, std::nullopt)) {
        prepared.curve_plan = plan_curves(prepared.onsets);
    }
    prepared.opening_labels = prepare_opening_labels(score, input.metrics);
    return prepared;
}

}  // namespace stavel_layout::prepare
