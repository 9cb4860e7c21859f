/*
 * Turns placed rests, clefs, keys, time signatures, repeats and tempo marks into scene objects and
 * ties each to the score event it shows. The score's events are first indexed under strings made
 * of kind, part, staff and the values to compare; a placed element builds the same kind of string
 * and takes the nearest event by x that is not used up. Uses are counted across the whole run, so
 * the order of the elements affects which event each one gets. An element that finds no event can
 * still be drawn, under a synthetic key. The strings of the two sides have to agree field by
 * field.
 */
#include "stavel/layout/notation/base_symbol_scene.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "base/overloaded.h"
#include "stavel/layout/notation/base_symbols.h"
#include "stavel/layout/notation/chord_scene.h"
#include "stavel/layout/notation/scene_frame.h"
#include "stavel/layout/placement/onset_x.h"
#include "stavel/layout/prepare/multirest_joins.h"

namespace stavel_layout::notation {

namespace {

namespace music = stavel_model::music;
namespace score = stavel_model::score;
using scene::AnchorRole;
using scene::AnchorSource;
using scene::Attachment;

// The limit of events that any number of symbols may show.
constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

// An event that a placed symbol may show.
struct Candidate {
    SourceId key;  ///< ordinal 0
    double x = 0.0;
    std::size_t measure = 0;
    Ratio time;
    // How many placed symbols may take this event before the search passes it over.
    std::size_t limit = 1;
    std::optional<std::uint8_t> voice;  ///< of a rest
    std::optional<scene::Rgba> colour;  ///< of a rest
};

// The events of each kind, by what a symbol must share with them: its part, staff and the compared fields; each
// list in x order, so that the nearest is found by search.
using Buckets = std::map<std::string, std::vector<Candidate>>;

// The colon after each field keeps neighbouring numbers apart: 1 and 23 give "1:23:", while 12 and
// 3 give "12:3:".
std::string signature(std::initializer_list<std::int64_t> fields) {
    std::string text;
    for (const std::int64_t field : fields) {
        text += std::to_string(field);
        text += ':';
    }
    return text;
}

// The symbol is passed in because a placed signature carries its own beside the time. After the
// symbol's number, 3+2 over 8 adds "|3+2+/8", so it does not match a plain 5 over 8, which adds
// "|5+/8".
std::string time_signature(const music::TimeSignature& time, music::TimeSymbol symbol) {
    if (const auto* free = std::get_if<music::SenzaMisura>(&time.form)) {
        return free->text ? "free:" + *free->text : std::string("free");
    }
    const auto& measured = std::get<music::MeasuredTime>(time.form);
    std::string text = "measured:" + std::to_string(static_cast<int>(symbol));
    for (const auto& component : measured.components) {
        text += '|';
        for (const std::uint32_t beat : component.beats) {
            text += std::to_string(beat) + '+';
        }
        text += '/' + std::to_string(component.beat_type);
    }
    return text;
}

// The first field of every bucket name, so that equal values of different kinds do not meet. Keys
// and time signatures each have two families, one for each way they can be placed.
enum class Family : std::uint8_t {
    Rest,
    MultiRest,
    MeasureRepeat,
    SlashRepeat,
    Clef,
    KeyRun,
    Key,
    TwoNumber,
    Time,
    Tempo
};

// A clef (family 4) of part 0 on staff index 1 is filed under "4:0:1:" followed by its own fields.
std::string bucket(Family family, std::size_t part, std::uint8_t staff, const std::string& fields) {
    return signature({static_cast<std::int64_t>(family), static_cast<std::int64_t>(part), staff}) + fields;
}

// The tempo is compared by its bits, so a placed mark has to carry exactly the event's value; a
// rounded one would not match.
std::string tempo_fields(double bpm, music::NoteBase unit) {
    return signature({static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(bpm)), static_cast<std::int64_t>(unit)});
}

std::string clef_fields(const music::Clef& clef) {
    // The flag before the line keeps a clef without a line apart from one whose line is 0.
    return signature(
        {static_cast<std::int64_t>(clef.sign), clef.octave_change, clef.line ? 1 : 0, clef.line.value_or(0)});
}

// Gives fields only for a time that is one plain number over another: 3 over 4 qualifies, while
// 3+2 over 8, several components, a special symbol or free time do not.
std::optional<std::string> two_number_fields(const music::TimeSignature& time) {
    const auto* measured = std::get_if<music::MeasuredTime>(&time.form);
    if (measured == nullptr || measured->symbol != music::TimeSymbol::Normal || measured->components.size() != 1 ||
        measured->components.front().beats.size() != 1) {
        return std::nullopt;
    }
    const auto& component = measured->components.front();
    return signature({component.beats.front(), component.beat_type});
}

music::TimeSymbol symbol_of(const music::TimeSignature& time) {
    const auto* measured = std::get_if<music::MeasuredTime>(&time.form);
    return measured != nullptr ? measured->symbol : music::TimeSymbol::Normal;
}

// Turns a staff number counted from 1 into an index counted from 0, held within the part. With two
// staves, number 0 gives 0, 2 gives 1 and 5 also gives 1.
std::uint8_t staff_index(const score::Part& part, std::uint8_t staff_number) {
    const int staves = std::max<int>(part.staves, 1);
    return static_cast<std::uint8_t>(std::clamp<int>(std::max<int>(staff_number, 1), 1, staves) - 1);
}

// Files the score's events by bucket when it is built and then answers searches without changing.
// It keeps a reference to the input, which has to outlive it.
class SourceIndex {
  public:
    explicit SourceIndex(const PrimarySceneInput& input) : input_(input) {
        for (std::size_t p = 0; p < input.score.parts.size(); ++p) {
            const score::Part& part = input.score.parts[p];
            // Events in measures beyond the laid-out ones are left out, since candidate reads the
            // layout measure to find an x.
            const std::size_t count = std::min(part.measures.size(), input.measures.size());
            for (std::size_t m = 0; m < count; ++m) {
                for (std::size_t e = 0; e < part.measures[m].events.size(); ++e) {
                    add_event(p, m, e);
                }
            }
        }
        for (auto& [name, list] : buckets_) {
            // The search in nearest relies on ascending x; the key settles the order of events at
            // the same x.
            std::ranges::stable_sort(list, [](const Candidate& a, const Candidate& b) {
                return std::tie(a.x, a.key) < std::tie(b.x, b.key);
            });
        }
    }

    // The nearest candidate of the bucket that is not used up and passes the filter; on equal distances the
    // smaller source key.
    template <class Filter>
    const Candidate* nearest(const std::string& name, double x, const std::map<SourceId, std::size_t>& uses,
                             const Filter& admits) const {
        const auto found = buckets_.find(name);
        if (found == buckets_.end()) {
            return nullptr;
        }
        const auto& list = found->second;
        const Candidate* best = nullptr;
        double best_distance = std::numeric_limits<double>::infinity();
        const auto consider = [&](const Candidate& candidate) {
            // Uses are looked up by the candidate's key with ordinal 0, so one event filed in two
            // buckets has a single count.
            const auto used = uses.find(candidate.key);
            if ((used != uses.end() && used->second >= candidate.limit) || !admits(candidate)) {
                return;
            }
            const double distance = std::abs(candidate.x - x);
            if (best == nullptr || distance < best_distance ||
                (distance == best_distance && candidate.key < best->key)) {
                best = &candidate;
                best_distance = distance;
            }
        };
        // Starts between the last candidate left of x and the first at or right of it, then walks
        // outwards, taking the closer side each time.
        const auto split = std::ranges::lower_bound(list, x, {}, &Candidate::x);
        auto right = split;
        auto left = split;
        while (right != list.end() || left != list.begin()) {
            const double right_distance =
                right != list.end() ? std::abs(right->x - x) : std::numeric_limits<double>::infinity();
            const double left_distance =
                left != list.begin() ? std::abs((left - 1)->x - x) : std::numeric_limits<double>::infinity();
            // The strict comparison lets candidates at the same distance through, so the smaller
            // key can still win. Rejected candidates leave the best distance alone, so the walk
            // goes on past them.
            if (std::min(left_distance, right_distance) > best_distance) {
                break;
            }
            // Looking from x 10 at events at 7, 9 and 12, the walk takes 9 first at distance 1;
            // the next closest is 12 at distance 2, so it stops without looking at 7.
            if (right_distance <= left_distance) {
                consider(*right++);
            } else {
                consider(*--left);
            }
        }
        return best;
    }

    [[nodiscard]] bool has_metronome_direction(std::size_t part, std::size_t measure, const Ratio& time) const {
        return metronome_directions_.contains({part, measure, time});
    }

  private:
    void push(const std::string& name, Candidate candidate) { buckets_[name].push_back(candidate); }

    // The ordinal is left at its default here; it is set on a copy once a symbol takes the event.
    Candidate candidate(std::size_t p, std::size_t m, std::size_t e, std::uint64_t member, ComponentKind kind,
                        const Ratio& time, std::size_t limit) const {
        SourceId key;
        key.part = saturated_u32(p);
        key.measure = saturated_u32(m);
        key.event = saturated_u32(e);
        key.member = member;
        key.component = kind;
        return {key, placed::onset_x(input_.measures[m], time), m, time, limit, std::nullopt, std::nullopt};
    }

    void add_rest(std::size_t p, std::size_t m, std::size_t e, std::uint64_t member, const score::Note& note,
                  std::uint8_t staff_number, std::uint8_t voice, const Ratio& time) {
        // A note with a pitch or an unpitched position is not a rest and gets no entry.
        if (note.pitch || note.unpitched) {
            return;
        }
        const std::uint8_t staff = staff_index(input_.score.parts[p], staff_number);
        Candidate c = candidate(p, m, e, member, ComponentKind::Rest, time, 1);
        c.voice = voice;
        c.colour = note.color;
        push(bucket(Family::Rest, p, staff,
                    signature({static_cast<std::int64_t>(note.written.base), note.written.dots})),
             c);
    }

    void add_event(std::size_t p, std::size_t m, std::size_t e) {
        const score::Part& part = input_.score.parts[p];
        const score::Event& event = part.measures[m].events[e];
        // An offset below zero counts as the start of the measure.
        const Ratio time = event.offset <= Ratio(0, 1) ? Ratio(0, 1) : event.offset;
        const std::uint8_t staff = staff_index(part, event.staff);
        std::visit(
            base::overloaded{
                [&](const score::Note& note) { add_rest(p, m, e, 0, note, event.staff, event.voice, time); },
                [&](const score::event::Chord& chord) {
                    // The member index goes into the key, so the rests of one chord event stay
                    // separate sources, each with its own staff and voice.
                    for (std::size_t k = 0; k < chord.members.size(); ++k) {
                        add_rest(p, m, e, k, chord.members[k].note, chord.members[k].staff, chord.members[k].voice,
                                 time);
                    }
                },
                [&](const music::MeasureStyle& style) { add_measure_style(p, m, e, staff, style, time); },
                [&](const music::Clef& clef) {
                    push(bucket(Family::Clef, p, staff, clef_fields(clef)),
                         candidate(p, m, e, 0, ComponentKind::Clef, time, 1));
                },
                [&](const music::KeySignature& key) {
                    // A traditional key is filed twice, by its fifths for a placed run and without
                    // fields for a placed signature, which offers none to compare. Both entries
                    // share one source key, so a use through either counts against the other.
                    // Without a cancel the event may be shown twice.
                    const auto* traditional = std::get_if<music::TraditionalKey>(&key.kind);
                    const bool uncancelled = traditional != nullptr && !traditional->cancel;
                    if (traditional != nullptr) {
                        push(bucket(Family::KeyRun, p, staff, signature({traditional->fifths})),
                             candidate(p, m, e, 0, ComponentKind::KeySignature, time, uncancelled ? 2 : 1));
                    }
                    push(bucket(Family::Key, p, staff, ""),
                         candidate(p, m, e, 0, ComponentKind::KeySignature, time, uncancelled ? 2 : 1));
                },
                [&](const music::TimeSignature& signature_event) {
                    // A plain time is filed under both families, with the same source key and a
                    // limit of 1, so only one symbol can take it.
                    if (const auto fields = two_number_fields(signature_event)) {
                        push(bucket(Family::TwoNumber, p, staff, *fields),
                             candidate(p, m, e, 0, ComponentKind::TimeSignature, time, 1));
                    }
                    push(bucket(Family::Time, p, staff, time_signature(signature_event, symbol_of(signature_event))),
                         candidate(p, m, e, 0, ComponentKind::TimeSignature, time, 1));
                },
                [&](const score::event::Tempo& tempo) {
                    // Part and staff are fixed at 0, so a tempo of any part can be found; the
                    // filter in add_base_symbol_scene then decides which parts count.
                    push(bucket(Family::Tempo, 0, 0, tempo_fields(tempo.bpm, tempo.beat_unit)),
                         candidate(p, m, e, 0, ComponentKind::Tempo, time, 1));
                },
                [&](const score::DirectionMark& direction) {
                    for (const auto& component : direction.components) {
                        if (std::holds_alternative<score::direction::Metronome>(component)) {
                            // Noted only so that the tempo at the same part, measure and time is
                            // not drawn a second time.
                            metronome_directions_.emplace(p, m, time);
                        }
                    }
                },
                [](const auto&) {},
            },
            event.kind);
    }

    void add_measure_style(std::size_t p, std::size_t m, std::size_t e, std::uint8_t staff,
                           const music::MeasureStyle& style, const Ratio& time) {
        const auto make = [&](std::size_t limit) {
            return candidate(p, m, e, 0, ComponentKind::MeasureStyle, time, limit);
        };
        if (const auto* rest = std::get_if<music::measure_style::MultipleRest>(&style)) {
            // A multiple rest that joins no measures gets no entry, so no placed symbol can match
            // it.
            if (prepare::joins_no_measures(*rest)) {
                return;
            }
            push(bucket(Family::MultiRest, p, staff, signature({rest->count})), make(1));
        } else if (const auto* repeat = std::get_if<music::measure_style::MeasureRepeat>(&style)) {
            // The stop of a repeat gets no entry, so a symbol cannot be tied to the event that
            // ends it.
            if (repeat->phase != music::MeasureStylePhase::Stop) {
                push(bucket(Family::MeasureRepeat, p, staff, signature({repeat->measures, repeat->slashes})), make(1));
            }
        } else if (const auto* beats = std::get_if<music::measure_style::BeatRepeat>(&style)) {
            if (beats->phase != music::MeasureStylePhase::Stop) {
                // One beat repeat can stand behind many slashes, hence no limit. The dots shrink
                // to a flag because the placed symbol is compared by a flag too.
                push(bucket(Family::SlashRepeat, p, staff, signature({beats->slashes, beats->slash_dots > 0 ? 1 : 0})),
                     make(kUnlimited));
            }
        }
    }

    const PrimarySceneInput& input_;
    Buckets buckets_;
    std::set<std::tuple<std::size_t, std::size_t, Ratio>> metronome_directions_;
};

// The bucket a placed symbol looks in; none for kinds drawn elsewhere.
std::optional<std::string> bucket_of(const placed::PlacedElement& element) {
    // Each case has to list the same fields in the same order as the matching push in SourceIndex;
    // a difference raises no error, but the symbol would no longer find its event.
    const std::size_t p = element.part;
    const std::uint8_t s = element.staff;
    return std::visit(
        base::overloaded{
            [&](const placed::kind::Rest& rest) -> std::optional<std::string> {
                return bucket(Family::Rest, p, s, signature({static_cast<std::int64_t>(rest.duration), rest.dots}));
            },
            [&](const placed::kind::MultiMeasureRest& rest) -> std::optional<std::string> {
                return bucket(Family::MultiRest, p, s, signature({rest.count}));
            },
            [&](const placed::kind::MeasureRepeat& repeat) -> std::optional<std::string> {
                return bucket(Family::MeasureRepeat, p, s, signature({repeat.measures, repeat.slashes}));
            },
            [&](const placed::kind::SlashRepeat& repeat) -> std::optional<std::string> {
                return bucket(Family::SlashRepeat, p, s, signature({repeat.slashes, repeat.dots ? 1 : 0}));
            },
            [&](const placed::kind::Clef& clef) -> std::optional<std::string> {
                return bucket(Family::Clef, p, s, clef_fields(clef.clef));
            },
            [&](const placed::kind::KeyRun& run) -> std::optional<std::string> {
                return bucket(Family::KeyRun, p, s, signature({run.fifths}));
            },
            [&](const placed::kind::KeySignature&) -> std::optional<std::string> {
                return bucket(Family::Key, p, s, "");
            },
            [&](const placed::kind::TwoNumberTime& time) -> std::optional<std::string> {
                return bucket(Family::TwoNumber, p, s, signature({time.beats, time.beat_type}));
            },
            [&](const placed::kind::TimeSignature& time) -> std::optional<std::string> {
                return bucket(Family::Time, p, s, time_signature(time.time, time.symbol));
            },
            [&](const placed::kind::NoteEquals& mark) -> std::optional<std::string> {
                return bucket(Family::Tempo, 0, 0, tempo_fields(mark.bpm, mark.beat_unit));
            },
            [](const auto&) -> std::optional<std::string> { return std::nullopt; },
        },
        element.kind);
}

}  // namespace

void add_base_symbol_scene(scene::EngravingSceneBuilder& builder, const PrimarySceneInput& input) {
    const SourceIndex sources(input);
    const auto profiles = prepare::StaffProfiles::build(input.score);
    prepare::ShapeCache cache;
    const BaseSymbolContext context{input.measures, input.lanes, profiles, input.metrics, cache};
    // Lives for the whole loop, so a second symbol that shows the same event gets the next ordinal
    // or, at the limit, another event.
    std::map<SourceId, std::size_t> uses;
    for (std::size_t i = 0; i < input.elements.size(); ++i) {
        const placed::PlacedElement& element = input.elements[i];
        const auto name = bucket_of(element);
        if (!name) {
            continue;
        }
        const bool tempo = std::holds_alternative<placed::kind::NoteEquals>(element.kind);
        const Candidate* found = sources.nearest(*name, element.x, uses, [&](const Candidate& candidate) {
            // A metronome mark takes its tempo from the later measures of its own part, or, on the first part,
            // from the first measure of any part.
            return !tempo || (candidate.key.part == element.part && candidate.measure > 0) ||
                   (element.part == 0 && candidate.measure == 0);
        });
        std::optional<Candidate> source;
        if (found != nullptr) {
            // The count before the increment becomes the ordinal, so two symbols of one event get
            // 0 and 1 and their keys differ. The ordinal goes on a copy; the index itself keeps 0.
            std::size_t& count = uses[found->key];
            source = *found;
            source->key.ordinal = count++;
        }
        // The tempo has already been counted as used at this point, so a later metronome mark
        // cannot take it and be drawn after all.
        if (source && tempo && sources.has_metronome_direction(source->key.part, source->measure, source->time)) {
            continue;  // drawn with its direction
        }
        ObjectOwner owner;
        ObjectKey key;
        std::optional<std::size_t> measure;
        if (source && element.x < input.measures[source->measure].x) {
            // Drawn ahead of its event's measure (a clef changed at a bar's start stands before that bar's
            // barline): it belongs to the measure it stands in, so that a system break between the two leaves it at
            // the end of the system before, not at the start of the next.
            const auto column = scene::owner_from_x(input.measures, element.x);
            measure = column.measure;
            // Only the owner moves to the earlier measure; the key below still names the event's
            // own measure. If no measure is found at this x, the owner falls back to the event's.
            owner = measure_owner(column.measure.value_or(source->measure), column.segment, element.part, source->voice,
                                  element.staff);
            key = ObjectKey::source(source->key);
        } else if (source) {
            measure = source->measure;
            owner = measure_owner(source->measure, segment_index(input.measures[source->measure], source->time),
                                  element.part, source->voice, element.staff);
            key = ObjectKey::source(source->key);
        } else {
            // Without an event, the position alone decides the measure and segment, and the owner
            // gets no voice.
            const auto column = scene::owner_from_x(input.measures, element.x);
            if (column.measure) {
                measure = *column.measure;
            }
            owner.measure = column.measure;
            owner.segment = column.segment;
            owner.lane = saturated_u32(element.part);
            owner.staff = element.staff;
            // The element's index is part of the key, so several unmatched symbols in one measure
            // and part stay distinct.
            key = ObjectKey::synthetic(
                {column.measure, 0, saturated_u32(element.part), saturated_u32(i), scene::SyntheticKind::BaseSymbol});
        }
        auto geometry = base_symbol_geometry(element, measure, context);
        // An element without geometry is skipped after its event was counted, so the use stands
        // and later symbols get a higher ordinal.
        if (!geometry) {
            continue;
        }
        const auto id = builder.insert_object(
            key, geometry->object_class, owner, same_shapes(geometry->shape),
            shape::share(std::vector<Attachment>{{geometry->anchor, AnchorRole::Reference, AnchorSource::Automatic}}),
            fixed_placement());
        if (!id) {
            continue;
        }
        builder.replace_owned_paint(*id, geometry->paint);
        // Only add_rest fills in a colour, so other kinds keep the paint of their geometry. The
        // colour goes on after the paint has been set, as it works on the object's own paint.
        if (source && std::holds_alternative<placed::kind::Rest>(element.kind)) {
            colour_paint(builder, *id, source->colour);
        }
    }
}

}  // namespace stavel_layout::notation
