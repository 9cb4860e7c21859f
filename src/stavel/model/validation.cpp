// Score validation: reports what is structurally inconsistent in a finished score without changing it. Per part:
// its playback, its length against the longest part, each measure's chords and lanes against the time signature,
// and the pairing of its spanner marks.
#include <algorithm>
#include <deque>
#include <map>
#include <numeric>
#include <tuple>

#include "stavel/model/score.h"
#include "stavel/model/slur_pairing.h"
#include "stavel/model/validation.h"

namespace stavel_model::score {

namespace {

using ratio::Ratio;

bool is_zero(const Ratio& value) {
    return value.num == 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Measures: time signatures, chords and lanes.

/// The measure length in effect at the start of each measure, and the signature the next measure inherits.
class TimeInEffect {
  public:
    TimeInEffect() = default;
    TimeInEffect(const TimeInEffect&) = delete;  // points into itself
    TimeInEffect& operator=(const TimeInEffect&) = delete;

    /// Advances to `measure` and returns the signature its length comes from: the current one, replaced by the last
    /// signature at offset 0. Every signature of the measure, at whatever offset, carries on to the next measures.
    const music::TimeSignature& enter(const std::vector<const Event*>& sorted) {
        const music::TimeSignature* at_start = current_;
        // The events must come in order of offset, so that the last signature seen is the latest
        // in time. With 4/4 in effect, a 3/4 at offset 0 is both returned and inherited, while a
        // 3/4 at offset 1/2 leaves this measure at 4/4 and governs the next one.
        for (const Event* event : sorted) {
            if (const auto* time = std::get_if<music::TimeSignature>(&event->kind)) {
                if (is_zero(event->offset)) {
                    at_start = time;
                }
                current_ = time;
            }
        }
        return *at_start;
    }

  private:
    const music::TimeSignature common_time_ = music::TimeSignature::simple(4, 4);
    // Points at common_time_ until the part writes a signature, then into one of the part's
    // events, so those events must stay where they are while this object is in use.
    const music::TimeSignature* current_ = &common_time_;
};

// Holds references only; check_measures builds one for each measure it visits.
struct MeasureContext {
    const Part& part;
    const Measure& measure;
    WarningCollector& collector;
};

void check_chord_durations(const MeasureContext& context) {
    for (const Event& event : context.measure.events) {
        const auto* chord = std::get_if<event::Chord>(&event.kind);
        if (chord == nullptr) {
            continue;
        }
        const auto differ = [](const ChordMember& a, const ChordMember& b) {
            return a.note.written.ratio() != b.note.written.ratio();
        };
        // Comparing neighbours is enough, because a chord in which no two neighbours differ has
        // one duration throughout. An empty chord or one with a single member has no neighbours
        // and passes.
        if (std::adjacent_find(chord->members.begin(), chord->members.end(), differ) != chord->members.end()) {
            context.collector.push(model_warning::ChordDurationMismatch{context.part.id, context.measure.number});
            // Leaves the whole measure, so it gets at most one such warning however many of its
            // chords disagree.
            return;
        }
    }
}

// Decides whether an event makes its lane count in check_lanes. A chord is judged by its first
// member, and a forward counts only when its duration is above 0. Events of other kinds never
// count, so a lane that holds nothing but directions or attributes is not reported as too short,
// too long or overlapping.
bool holds_content(const Event& event) {
    if (const auto* note = std::get_if<Note>(&event.kind)) {
        return !is_grace(note->kind);
    }
    if (const auto* chord = std::get_if<event::Chord>(&event.kind)) {
        return !chord->members.empty() && !is_grace(chord->members.front().note.kind);
    }
    if (const auto* forward = std::get_if<event::Forward>(&event.kind)) {
        return forward->duration > Ratio{};
    }
    return false;
}

using LaneKey = std::pair<std::uint8_t, std::uint8_t>;  // staff, voice

// Gathers the events into one entry for each pair of staff and voice. The map is ordered by staff
// and then voice, and check_lanes relies on that order both for the sequence of its warnings and
// for choosing between lanes of equal length.
std::map<LaneKey, LaneValidation> collect_lanes(const Measure& measure) {
    std::map<LaneKey, LaneValidation> lanes;
    for (const Event& event : measure.events) {
        // An event of any kind creates its lane here, with or without content, which is why
        // check_lanes tests has_content before it uses one.
        LaneValidation& lane = lanes[{event.staff, event.voice}];
        const Ratio duration = rhythmic_duration(event);
        const Ratio end = event.offset + duration;
        // Keeps the latest end and not the end of the last event, so a long note still counts when
        // a shorter one is stored after it. An event of no duration can also move the end, to its
        // own offset.
        lane.end = std::max(lane.end, end);
        lane.has_content = lane.has_content || holds_content(event);
        // Intervals of zero length are left out, because overlaps would report one that lies
        // inside a longer note: the pair 0 to 1 and 1/2 to 1/2 would fail its test.
        if (duration > Ratio{}) {
            lane.intervals.emplace_back(event.offset, end);
        }
    }
    return lanes;
}

// Takes a copy because it sorts the intervals. Once they are in order of start, a single pass can
// compare each start with the latest end reached so far.
bool overlaps(std::vector<std::pair<Ratio, Ratio>> intervals) {
    if (intervals.size() < 2) {
        return false;
    }
    std::sort(intervals.begin(), intervals.end());
    Ratio running_end = intervals.front().second;
    for (std::size_t i = 1; i < intervals.size(); ++i) {
        // Strictly less, so notes that only touch do not overlap: 0 to 1/4 followed by 1/4 to 1/2
        // passes. Two intervals with the same start always overlap, since collect_lanes stores
        // only positive lengths.
        if (intervals[i].first < running_end) {
            return true;
        }
        running_end = std::max(running_end, intervals[i].second);
    }
    return false;
}

void check_lanes(const MeasureContext& context, const Ratio& length) {
    const std::map<LaneKey, LaneValidation> lanes = collect_lanes(context.measure);
    // Fills in the place of a warning of whichever type is passed and hands it to the collector,
    // so all three warnings below locate a lane in the same way.
    const auto located = [&](const LaneKey& key, auto warning) {
        warning.part_id = context.part.id;
        warning.measure_number = context.measure.number;
        warning.staff = key.first;
        warning.voice = key.second;
        context.collector.push(std::move(warning));
    };

    // Only the longest lane is tested for being too short, so a second voice may stop early once
    // another lane fills the measure. In 4/4, lanes ending at 1 and 1/2 give no warning, while
    // lanes ending at 3/4 and 1/2 give one, for the first of them.
    const std::pair<const LaneKey, LaneValidation>* longest = nullptr;
    for (const auto& entry : lanes) {
        if (!entry.second.has_content) {
            continue;
        }
        if (entry.second.end > length) {
            located(entry.first, model_warning::MeasureOverfull{});
        }
        // The strict comparison keeps the earlier of two equally long lanes, which is the one with
        // the lower staff and then the lower voice.
        if (longest == nullptr || entry.second.end > longest->second.end) {
            longest = &entry;
        }
    }
    if (longest != nullptr && longest->second.end < length) {
        located(longest->first, model_warning::MeasureUnderfull{});
    }
    // A separate pass, so the overlap warnings of a measure follow all its length warnings.
    for (const auto& [key, lane] : lanes) {
        if (lane.has_content && overlaps(lane.intervals)) {
            located(key, model_warning::LaneOverlap{});
        }
    }
}

void check_measures(const Part& part, WarningCollector& collector) {
    TimeInEffect time;
    for (const Measure& measure : part.measures) {
        const MeasureContext context{part, measure, collector};
        // Must run for every measure, including implicit ones that the test below skips, because a
        // signature written there still applies to the measures after it.
        const music::TimeSignature& signature = time.enter(measure.sorted_events());
        check_chord_durations(context);
        // An implicit measure has its chords checked but not its lanes, so neither its length nor
        // its overlaps are reported.
        if (measure.implicit) {
            continue;
        }
        // Under senza misura there is no length to compare with, and the lanes are not checked at
        // all, overlaps included.
        if (const std::optional<Ratio> length = signature.measure_ratio()) {
            check_lanes(context, *length);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Spanners: which marks open, continue and close a spanner.

namespace names {
// These texts serve both as keys for pairing and as the name in spanner warnings. Two kinds that
// shared a text would close each other's spanners, and changing a text changes the warnings.
constexpr std::string_view kTie = "tie";
constexpr std::string_view kPlaybackTie = "playback-tie";
constexpr std::string_view kSlur = "slur";
constexpr std::string_view kTuplet = "tuplet";
constexpr std::string_view kWavyLine = "wavy-line";
constexpr std::string_view kTwoNoteTremolo = "two-note-tremolo";
constexpr std::string_view kGlissando = "glissando";
constexpr std::string_view kSlide = "slide";
constexpr std::string_view kHammerOn = "hammer-on";
constexpr std::string_view kPullOff = "pull-off";
constexpr std::string_view kHairpin = "hairpin";
constexpr std::string_view kPedal = "pedal";
constexpr std::string_view kOctaveShift = "octave-shift";
constexpr std::string_view kBracket = "bracket";
constexpr std::string_view kDashes = "dashes";
constexpr std::string_view kFiguredBassExtension = "figured-bass-extension";
}  // namespace names

/// Ties, playback ties and slurs may cross staves; every other spanner stays on its staff.
bool may_cross_staves(std::string_view name) {
    return name == names::kTie || name == names::kPlaybackTie || name == names::kSlur;
}

LifecyclePhase lifecycle(notation::SpannerPhase phase) {
    switch (phase) {
        case notation::SpannerPhase::Start:
            return LifecyclePhase::Start;
        case notation::SpannerPhase::Stop:
            return LifecyclePhase::Stop;
        case notation::SpannerPhase::Continue:
            return LifecyclePhase::Continue;
    }
    // Serves only a value that no case names. Since the switch has no default label, a compiler
    // can point out an enumerator that lacks a case.
    return LifecyclePhase::Start;
}

LifecyclePhase wedge_phase(WedgeType type) {
    switch (type) {
        case WedgeType::Crescendo:
        case WedgeType::Diminuendo:
            return LifecyclePhase::Start;
        case WedgeType::Stop:
            return LifecyclePhase::Stop;
        case WedgeType::Continue:
            return LifecyclePhase::Continue;
    }
    return LifecyclePhase::Start;
}

// Reduces the pedal types to three phases. Start, Discontinue, Resume, Stop therefore pairs as two
// closed spanners, while Start, Change, Stop is a single one whose middle mark must find the pedal
// open.
LifecyclePhase pedal_phase(PedalType type) {
    switch (type) {
        case PedalType::Start:
        case PedalType::Resume:
        case PedalType::Sostenuto:
            return LifecyclePhase::Start;
        case PedalType::Stop:
        case PedalType::Discontinue:
            return LifecyclePhase::Stop;
        case PedalType::Change:
        case PedalType::Continue:
            return LifecyclePhase::Continue;
    }
    return LifecyclePhase::Start;
}

// Every kind other than an octave shift or a bracket is called dashes, so a new alternative of
// LineKind needs its own test here.
std::string_view line_name(const LineKind& kind) {
    if (std::holds_alternative<line_kind::OctaveShift>(kind)) {
        return names::kOctaveShift;
    }
    return std::holds_alternative<line_kind::Bracket>(kind) ? names::kBracket : names::kDashes;
}

/// Calls `visit(name, number, phase)` for each spanner end a note carries, in pairing order. The sounding and
/// drawn ties also carry the note's pitch key; the caller adds it.
template <class Visit>
void visit_note_spanners(const Note& note, Visit&& visit, auto&& visit_tie) {
    // A note that ends one tie and begins the next is a middle link and gives one Continue, not a
    // Stop and a Start. Three tied notes thus yield Start, Continue, Stop. Playback ties have no
    // number of their own and use 0.
    if (note.ties.start && note.ties.stop) {
        visit_tie(names::kPlaybackTie, 0, LifecyclePhase::Continue);
    } else if (note.ties.start) {
        visit_tie(names::kPlaybackTie, 0, LifecyclePhase::Start);
    } else if (note.ties.stop) {
        visit_tie(names::kPlaybackTie, 0, LifecyclePhase::Stop);
    }
    for (const notation::TiedMark& tied : note.tied) {
        // A let-ring tie has no second end. If it were passed on, pair_spanners would treat it
        // like a stop, since it is not a Start, and would either report it or close another tie
        // with it.
        if (tied.phase != LifecyclePhase::LetRing) {
            visit_tie(names::kTie, tied.number, tied.phase);
        }
    }
    // Each slur mark must give exactly one end, in stored order and with no other kind in between,
    // because collect_endpoints finds a mark's end by counting from the note's first slur.
    for (const notation::SlurMark& slur : note.slurs) {
        visit(names::kSlur, slur.number, lifecycle(slur.phase));
    }
    for (const TupletMark& tuplet : note.tuplets) {
        visit(names::kTuplet, tuplet.number, lifecycle(tuplet.phase));
    }
    for (const notation::OrnamentMark& ornament : note.ornaments) {
        if (const auto* wavy = std::get_if<notation::ornament::WavyLine>(&ornament.kind)) {
            visit(names::kWavyLine, wavy->number, lifecycle(wavy->phase));
        } else if (const auto* tremolo = std::get_if<notation::ornament::Tremolo>(&ornament.kind)) {
            // Other tremolo types have no partner and give no end. The number is always 0, so a
            // second start in the same voice and staff counts as a duplicate while the first is
            // open.
            if (tremolo->tremolo_type == notation::TremoloType::Start) {
                visit(names::kTwoNoteTremolo, 0, LifecyclePhase::Start);
            } else if (tremolo->tremolo_type == notation::TremoloType::Stop) {
                visit(names::kTwoNoteTremolo, 0, LifecyclePhase::Stop);
            }
        }
    }
    for (const notation::PitchTransitionMark& transition : note.techniques.pitch_transitions) {
        const bool glissando = transition.kind == notation::PitchTransitionKind::Glissando;
        visit(glissando ? names::kGlissando : names::kSlide, transition.number, lifecycle(transition.phase));
    }
    for (const notation::TechnicalMark& technical : note.techniques.technical) {
        if (const auto* hammer = std::get_if<notation::technical::HammerOn>(&technical.kind)) {
            visit(names::kHammerOn, hammer->number, lifecycle(hammer->phase));
        } else if (const auto* pull = std::get_if<notation::technical::PullOff>(&technical.kind)) {
            visit(names::kPullOff, pull->number, lifecycle(pull->phase));
        }
    }
}

/// Calls `visit(name, number, phase)` for each spanner end of a direction.
template <class Visit>
void visit_direction_spanners(const DirectionMark& direction, Visit&& visit) {
    for (const DirectionComponent& component : direction.components) {
        if (const auto* wedge = std::get_if<direction::Wedge>(&component)) {
            visit(names::kHairpin, wedge->number, wedge_phase(wedge->wedge_type));
        } else if (const auto* pedal = std::get_if<direction::Pedal>(&component)) {
            // A pedal drawn only as signs is no spanner.
            if (pedal->line) {
                visit(names::kPedal, pedal->number, pedal_phase(pedal->pedal_type));
            }
        } else if (const auto* line = std::get_if<direction::Line>(&component)) {
            visit(line_name(line->kind), line->number, lifecycle(line->phase));
        }
    }
}

constexpr std::size_t kLargestFigureNumber = 255;

/// Calls `visit(name, number, phase)` for each extension line of a figured bass; a figure's number is its count
/// among all figures of the mark.
template <class Visit>
void visit_figured_bass_spanners(const FiguredBassMark& figured_bass, Visit&& visit) {
    std::size_t count = 0;
    for (const FiguredBassFigure& figure : figured_bass.figures) {
        // Counted before the test, so figures without an extension take a number too: a line on
        // the second figure has number 2 even when the first has none.
        ++count;
        if (figure.extend && figure.extend->phase) {
            // Capped before the cast, which would otherwise turn the 256th figure into number 0.
            visit(names::kFiguredBassExtension, static_cast<std::uint8_t>(std::min(count, kLargestFigureNumber)),
                  lifecycle(*figure.extend->phase));
        }
    }
}

// Uses the same visitor as collect_endpoints, so both always agree on what counts as a spanner
// end. The visitor cannot be stopped early; it runs through all the marks of the note.
bool note_has_spanner(const Note& note) {
    bool found = false;
    const auto any = [&found](std::string_view, std::uint8_t, LifecyclePhase) { found = true; };
    visit_note_spanners(note, any, any);
    return found;
}

bool event_has_spanner(const Event& event) {
    bool found = false;
    const auto any = [&found](std::string_view, std::uint8_t, LifecyclePhase) { found = true; };
    if (const auto* note = std::get_if<Note>(&event.kind)) {
        return note_has_spanner(*note);
    }
    if (const auto* chord = std::get_if<event::Chord>(&event.kind)) {
        return std::any_of(chord->members.begin(), chord->members.end(),
                           [](const ChordMember& member) { return note_has_spanner(member.note); });
    }
    if (const auto* direction = std::get_if<DirectionMark>(&event.kind)) {
        visit_direction_spanners(*direction, any);
    } else if (const auto* figured_bass = std::get_if<FiguredBassMark>(&event.kind)) {
        visit_figured_bass_spanners(*figured_bass, any);
    }
    return found;
}

// Lets validate_part skip collecting and pairing for a part without spanners. The search ends at
// the first event that has one.
bool has_spanner_marks(const Part& part) {
    return std::any_of(part.measures.begin(), part.measures.end(), [](const Measure& measure) {
        return std::any_of(measure.events.begin(), measure.events.end(), event_has_spanner);
    });
}

// ---------------------------------------------------------------------------------------------------------------
// Spanners: collecting the ends of one part.

/// The transposition each staff sounds under while the part is walked in endpoint order.
class TranspositionInEffect {
  public:
    // A transposition with a staff number overrides that staff alone, and one without a number
    // replaces everything, earlier staff settings included. After one for staff 2 and then a
    // part-wide one, staff 2 follows the part-wide one. Only pointers are kept, so the events must
    // outlive this object.
    void apply(const music::Transpose& transpose) {
        if (transpose.number) {
            per_staff_[*transpose.number] = &transpose;
        } else {
            per_staff_.clear();
            part_wide_ = &transpose;
        }
    }

    // Null until a transposition applies to the staff; pitch_key then uses the written pitch as it
    // stands.
    [[nodiscard]] const music::Transpose* for_staff(std::uint8_t staff) const {
        const auto found = per_staff_.find(staff);
        return found != per_staff_.end() ? found->second : part_wide_;
    }

  private:
    const music::Transpose* part_wide_ = nullptr;
    std::map<std::uint8_t, const music::Transpose*> per_staff_;
};

/// The sounding pitch of a note as semitones above C in octave 0, exact; none for unpitched notes and rests.
std::optional<Ratio> pitch_key(const Note& note, const music::Transpose* transpose) {
    if (!note.pitch) {
        return std::nullopt;
    }
    constexpr std::int64_t kSemitonesPerOctave = 12;
    const music::Pitch& pitch = *note.pitch;
    // B flat in octave 4 gives 12 * 4 + 11 - 1 = 58. The key is a Ratio so that a fractional
    // alteration such as 1/2 stays exact and compares equal only to itself.
    Ratio key = pitch.alter + Ratio(kSemitonesPerOctave * pitch.octave + music::semitone(pitch.step), 1);
    // Using the sounding pitch lets a tie match across a change of transposition: a written C4
    // with chromatic -2 gives 48 - 2 = 46, the same key as a B flat 3 that is not transposed.
    if (transpose != nullptr) {
        key = key + transpose->chromatic + Ratio(kSemitonesPerOctave * transpose->octave_change, 1);
    }
    return key;
}

/// The events of a measure in endpoint order: by offset, attributes first at an offset, then as stored.
std::vector<const Event*> endpoint_order(const Measure& measure) {
    std::vector<const Event*> ordered;
    ordered.reserve(measure.events.size());
    for (const Event& event : measure.events) {
        ordered.push_back(&event);
    }
    // False sorts before true, hence the negated test: a transposition is met before the notes at
    // its offset even when it is stored after them. The sort has to be stable, because the order
    // in which a stop and a start at one offset are stored decides whether they pair.
    std::stable_sort(ordered.begin(), ordered.end(), [](const Event* a, const Event* b) {
        return std::make_tuple(a->offset, !is_attribute(*a)) < std::make_tuple(b->offset, !is_attribute(*b));
    });
    return ordered;
}

/// The spanner ends of one part in pairing order, and its slur marks as the engraver pairs them: in time order,
/// each note's in `slur_pairing_order`, with the index of each among the ends.
struct PartEndpoints {
    std::vector<SpannerEndpoint> endpoints;
    std::vector<notation::SlurMarkEnd> slurs;
    // Grows in step with slurs, so the same index in both refers to the same mark.
    std::vector<std::size_t> slur_endpoint;
};

PartEndpoints collect_endpoints(const Part& part) {
    PartEndpoints collected;
    std::vector<SpannerEndpoint>& endpoints = collected.endpoints;
    // Declared outside the measure loop because a transposition stays in effect until another
    // replaces it.
    TranspositionInEffect transposition;
    for (std::size_t measure_index = 0; measure_index < part.measures.size(); ++measure_index) {
        const Measure& measure = part.measures[measure_index];
        for (const Event* event : endpoint_order(measure)) {
            // Fixes the place and pitch first and returns the visitor that appends the ends. The
            // inner lambda copies staff, voice and pitch because they are parameters of the outer
            // one and are gone by the time the visitor is called.
            const auto add = [&](std::uint8_t staff, std::uint8_t voice, std::optional<Ratio> pitch) {
                return [&endpoints, &measure, measure_index, event, staff, voice, pitch](
                           std::string_view name, std::uint8_t number, LifecyclePhase phase) {
                    endpoints.push_back(SpannerEndpoint{name, number, phase, pitch, measure_index, measure.number,
                                                        event->offset, staff, voice});
                };
            };
            const auto add_note = [&](const Note& note, std::uint8_t staff, std::uint8_t voice) {
                const std::size_t first = endpoints.size();
                // Only ties get the pitch key, so each tied note of a chord pairs with the note at
                // its own pitch. Slurs and the other kinds carry no pitch and can end on a
                // different one.
                visit_note_spanners(note, add(staff, voice, std::nullopt),
                                    add(staff, voice, pitch_key(note, transposition.for_staff(staff))));
                // The note's slur ends follow one another, in the order of its marks.
                const auto slur = std::find_if(endpoints.begin() + static_cast<std::ptrdiff_t>(first), endpoints.end(),
                                               [](const SpannerEndpoint& end) { return end.name == names::kSlur; });
                const auto first_slur = static_cast<std::size_t>(slur - endpoints.begin());
                // Here k is the mark's place as stored, whatever order the indices come in. If the
                // first slur end has index 7 and the order is 1, 0, the entries added are 8 and 7.
                for (const std::size_t k : notation::slur_pairing_order(note.slurs)) {
                    collected.slurs.push_back({.voice = voice,
                                               .measure = measure_index,
                                               .onset = event->offset,
                                               .number = note.slurs[k].number,
                                               .phase = note.slurs[k].phase});
                    collected.slur_endpoint.push_back(first_slur + k);
                }
            };
            if (const auto* transpose = std::get_if<music::Transpose>(&event->kind)) {
                transposition.apply(*transpose);
            } else if (const auto* note = std::get_if<Note>(&event->kind)) {
                add_note(*note, event->staff, event->voice);
            } else if (const auto* chord = std::get_if<event::Chord>(&event->kind)) {
                // Each member brings its own staff and voice, which may differ from those of the
                // chord event, and is transposed according to its own staff.
                for (const ChordMember& member : chord->members) {
                    add_note(member.note, member.staff, member.voice);
                }
            } else if (const auto* direction = std::get_if<DirectionMark>(&event->kind)) {
                visit_direction_spanners(*direction, add(event->staff, event->voice, std::nullopt));
            } else if (const auto* figured_bass = std::get_if<FiguredBassMark>(&event->kind)) {
                visit_figured_bass_spanners(*figured_bass, add(event->staff, event->voice, std::nullopt));
            }
        }
    }
    return collected;
}

// ---------------------------------------------------------------------------------------------------------------
// Spanners: pairing the ends of one part.

/// Open spanner ends, oldest first, indexed by what makes two ends identical and by name and number.
class OpenSpanners {
  public:
    /// Name, number, voice, staff (absent for kinds that may cross staves) and pitch key.
    using Identity =
        std::tuple<std::string_view, std::uint8_t, std::uint8_t, std::optional<std::uint8_t>, std::optional<Ratio>>;

    // Without the staff, a slur begun on staff 1 matches its stop on staff 2, whereas a hairpin in
    // the same position does not. The voice is part of the identity for every kind, so slurs that
    // change voice need the separate step in pair_spanners.
    static Identity identity(const SpannerEndpoint& end) {
        const std::optional<std::uint8_t> staff =
            may_cross_staves(end.name) ? std::nullopt : std::optional<std::uint8_t>(end.staff);
        return {end.name, end.number, end.voice, staff, end.pitch};
    }

    [[nodiscard]] bool empty() const { return open_.empty(); }

    [[nodiscard]] bool has_identical(const SpannerEndpoint& end) const { return by_identity_.contains(identity(end)); }

    // Ignores voice, staff and pitch, and so tells an end in the wrong place from one that has
    // nothing to close.
    [[nodiscard]] bool has_name_and_number(const SpannerEndpoint& end) const {
        return by_name_.contains({end.name, end.number});
    }

    // Enters the end in all three containers, which must always describe the same set of open
    // ends. Sequence numbers only rise and are not reused, so walking open_ gives the ends in the
    // order they were opened.
    void open(const SpannerEndpoint& end) {
        const std::uint64_t sequence = next_sequence_++;
        open_.emplace(sequence, end);
        by_identity_[identity(end)].push_back(sequence);
        ++by_name_[{end.name, end.number}];
    }

    /// Closes the oldest open end identical to `end`; false when there is none.
    bool close_oldest_identical(const SpannerEndpoint& end) {
        const auto found = by_identity_.find(identity(end));
        if (found == by_identity_.end()) {
            return false;
        }
        // Numbers are appended in rising order, so the front is the oldest.
        const std::uint64_t sequence = found->second.front();
        found->second.pop_front();
        // An emptied entry has to go, because has_identical tests only whether the key is present
        // and would otherwise go on reporting an open end. The same holds for the count by name
        // below.
        if (found->second.empty()) {
            by_identity_.erase(found);
        }
        // Always found: open raises this count for every end it files by identity, and an
        // identical end has the same name and number.
        const auto name = by_name_.find({end.name, end.number});
        if (--name->second == 0) {
            by_name_.erase(name);
        }
        open_.erase(sequence);
        return true;
    }

    /// Every end still open, oldest first.
    [[nodiscard]] const std::map<std::uint64_t, SpannerEndpoint>& remaining() const { return open_; }

  private:
    std::uint64_t next_sequence_ = 0;
    std::map<std::uint64_t, SpannerEndpoint> open_;
    std::map<Identity, std::deque<std::uint64_t>> by_identity_;
    std::map<std::pair<std::string_view, std::uint8_t>, std::size_t> by_name_;
};

void push_spanner(WarningCollector& collector, const Part& part, const SpannerEndpoint& end, SpannerProblem problem) {
    model_warning::Spanner warning;
    warning.problem = problem;
    warning.name = end.name;
    warning.part_id = part.id;
    warning.measure_number = end.measure_number;
    warning.number = end.number;
    warning.staff = end.staff;
    warning.voice = end.voice;
    collector.push(std::move(warning));
}

// Meant for a continue or a stop; pair_spanners deals with starts before it gets here.
SpannerProblem without_start(const SpannerEndpoint& end) {
    return end.phase == LifecyclePhase::Continue ? SpannerProblem::ContinueWithoutStart
                                                 : SpannerProblem::StopWithoutStart;
}

/// For each slur stop that closes a slur another voice began, the index of that start among the ends. The engraver
/// draws such a slur (`pair_slur_marks`, which the curve plan of the layout calls), so the checks pair it too.
std::map<std::size_t, std::size_t> cross_voice_slurs(const PartEndpoints& collected) {
    std::map<std::size_t, std::size_t> starts;
    // Both the positions in this list and the values it holds are indices into collected.slurs.
    // They are translated through slur_endpoint below, because pair_spanners counts in endpoints.
    const std::vector<std::optional<std::size_t>> closes = notation::pair_slur_marks(collected.slurs);
    for (std::size_t i = 0; i < closes.size(); ++i) {
        // Pairs within one voice are left out, as pair_spanners finds those by identity. If mark 5
        // in voice 2 closes mark 2 in voice 1, the entry leads from slur_endpoint[5] to
        // slur_endpoint[2].
        if (closes[i] && collected.slurs[*closes[i]].voice != collected.slurs[i].voice) {
            starts.emplace(collected.slur_endpoint[i], collected.slur_endpoint[*closes[i]]);
        }
    }
    return starts;
}

// Goes through the ends once, in pairing order. A start is opened; any other end first looks for
// an identical open one, then for a slur start in another voice, and is reported if both fail.
// Whatever is open after the last measure is reported as unterminated, so no single end gives more
// than one warning.
void pair_spanners(const Part& part, const PartEndpoints& collected, WarningCollector& collector) {
    const std::vector<SpannerEndpoint>& endpoints = collected.endpoints;
    const std::map<std::size_t, std::size_t> cross_voice = cross_voice_slurs(collected);
    OpenSpanners open;
    for (std::size_t index = 0; index < endpoints.size(); ++index) {
        const SpannerEndpoint& end = endpoints[index];
        if (end.phase == LifecyclePhase::Start) {
            // The second start is reported but not opened, so one stop closes the first and
            // nothing is left over. It also means that at most one end of each identity is open at
            // a time.
            if (open.has_identical(end)) {
                push_spanner(collector, part, end, SpannerProblem::DuplicateStart);
            } else {
                open.open(end);
            }
            continue;
        }
        // With nothing open no match is possible, and the steps below would come to the same
        // warning.
        if (open.empty()) {
            push_spanner(collector, part, end, without_start(end));
            continue;
        }
        // A mismatch is judged against what was open before this end.
        const bool same_name_open = open.has_name_and_number(end);
        if (open.close_oldest_identical(end)) {
            // The continue takes the place of the end it closed, so the spanner stays open, and a
            // later unterminated warning gives the position of the last continue and not of the
            // start.
            if (end.phase == LifecyclePhase::Continue) {
                open.open(end);
            }
            continue;
        }
        // The start is closed under its own identity, since the stop's voice differs and would not
        // match. If that start is no longer open, the call returns false and the stop is reported
        // below.
        if (const auto start = cross_voice.find(index);
            start != cross_voice.end() && open.close_oldest_identical(endpoints[start->second])) {
            continue;
        }
        // A hairpin 1 opened on staff 1 and stopped on staff 2 arrives here as a mismatch. Its
        // start stays open, so it is reported as unterminated as well.
        push_spanner(collector, part, end, same_name_open ? SpannerProblem::MismatchedEndpoint : without_start(end));
    }
    for (const auto& [sequence, end] : open.remaining()) {
        push_spanner(collector, part, end, SpannerProblem::Unterminated);
    }
}

// ---------------------------------------------------------------------------------------------------------------

void validate_part(const Part& part, std::size_t longest, WarningCollector& collector) {
    // Comes before the test for an empty part, so the playback of a part without measures is
    // checked too.
    validate_part_playback(part, collector);
    if (part.measures.empty()) {
        collector.push(model_warning::EmptyPart{part.id});
        // Without this return an empty part would also be reported as short whenever another part
        // has measures.
        return;
    }
    if (part.measures.size() < longest) {
        collector.push(model_warning::ShortPart{part.id});
    }
    check_measures(part, collector);
    if (has_spanner_marks(part)) {
        pair_spanners(part, collect_endpoints(part), collector);
    }
}

void validate_score(const Score& score, WarningCollector& collector) {
    const std::size_t longest = score.measure_count();
    for (const Part& part : score.parts) {
        validate_part(part, longest, collector);
    }
}

}  // namespace

std::vector<ModelWarning> Score::validate() const {
    WarningCollector collector;
    validate_score(*this, collector);
    return collector.take_warnings();
}

BoundedWarnings Score::validate_with_maximum(std::uint32_t maximum) const {
    // The walk is the same as in validate; the maximum is known only to the collector.
    WarningCollector collector(maximum);
    validate_score(*this, collector);
    // Read first, so the count does not depend on the state in which take_warnings leaves the
    // collector.
    const std::uint64_t total = collector.total();
    return BoundedWarnings{collector.take_warnings(), total};
}

}  // namespace stavel_model::score
