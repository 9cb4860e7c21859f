/*
 * Reads the expressive marks of a MusicXML score and places them on a time axis in quarter notes.
 * A measure grid is settled first, either from the written signatures or from a given performance,
 * and all parts share it. Each part then gets a fresh reader that walks its measures in grid order
 * and collects notes, slurs, pedal and tempo marks, and loudness events. Once everything is read,
 * the loudness events are completed with hairpins given in words, sorted, and turned into a
 * gapless curve of segments, which the lookup function interpolates. Unreadable values are mostly
 * skipped or replaced by defaults instead of being reported.
 */
#include "quova/performer/expression.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "base/checked.h"
#include "base/number_text.h"
#include "base/text_case.h"
#include "base/unicode.h"
#include "quova/performer/words.h"

namespace quova_performer::expression {

namespace {

using articulation::SoundNote;
using base::XmlNode;

// Levels of the dynamic marks on the velocity scale; marks not listed (sffz, rfz, n ...) have none.
struct DynamicLevel {
    std::string_view mark;
    double level;
};
// The level stays in force until a later event changes it, and this holds for sf, fz and sfz as
// for the others.
constexpr std::array<DynamicLevel, 14> kDynamicLevels{{{"pppp", 14},
                                                       {"ppp", 20},
                                                       {"pp", 33},
                                                       {"p", 46},
                                                       {"mp", 60},
                                                       {"mf", 74},
                                                       {"fp", 90},
                                                       {"f", 90},
                                                       {"ff", 105},
                                                       {"fff", 118},
                                                       {"ffff", 125},
                                                       {"sf", 100},
                                                       {"fz", 100},
                                                       {"sfz", 100}}};

// MIDI note of each step in octave 0, so that C in octave 4 is note 60.
constexpr std::array<std::pair<char, int>, 7> kStepPitches{
    {{'C', 12}, {'D', 14}, {'E', 16}, {'F', 17}, {'G', 19}, {'A', 21}, {'B', 23}}};

constexpr std::array<std::pair<std::string_view, pedal::PedalMarkKind>, 4> kPedalTypes{
    {{"start", pedal::PedalMarkKind::Start},
     {"stop", pedal::PedalMarkKind::Stop},
     {"change", pedal::PedalMarkKind::Change},
     {"continue", pedal::PedalMarkKind::Continue}}};

// Also the value in force before a part states its divisions. Being at least 1, it can be divided
// by without a check.
constexpr double kMinimumDivisions = 1.0;
// These two bounds limit only hairpin ends computed from a depth; levels taken from the table are
// used as they stand.
constexpr double kLowestHairpinLevel = 8.0;
constexpr double kHighestHairpinLevel = 127.0;
/// A hairpin ends on a dynamic mark written up to this many quarter notes after its stop.
constexpr double kHairpinTargetReach = 0.5;
constexpr std::uint32_t kTextHairpinMeasures = 2;
constexpr std::uint32_t kPocoAPocoHairpinMeasures = 4;

// The match is exact, and a mark without a level yields nothing, so the caller can move on to the
// next mark instead of changing the loudness.
std::optional<double> dynamic_level(std::string_view mark) {
    for (const DynamicLevel& entry : kDynamicLevels) {
        if (entry.mark == mark) {
            return entry.level;
        }
    }
    return std::nullopt;
}

// The result is in divisions, not quarter notes; callers divide it by the divisions in force. A
// missing or unreadable duration counts as 0 and so moves no cursor.
double duration_of(XmlNode element) {
    return child_f64(element, "duration").value_or(0.0);
}

// Attributes without a readable divisions value leave the old one in force, since many attributes
// elements change only the key, clef or time.
void update_divisions(XmlNode attributes, double& divisions) {
    if (auto value = child_f64(attributes, "divisions")) {
        divisions = std::fmax(*value, kMinimumDivisions);
    }
}

struct Signature {
    std::uint8_t beats = 4;
    std::uint8_t beat_type = 4;
};

// Both numbers must be readable, otherwise the time element is treated as absent. A zero is raised
// to 1 so that a measure never gets zero length or a division by zero.
std::optional<Signature> signature_of(XmlNode attributes) {
    XmlNode time = attributes.child("time");
    if (!time) {
        return std::nullopt;
    }
    auto beats = child_u8(time, "beats");
    auto beat_type = child_u8(time, "beat-type");
    if (!beats || !beat_type) {
        return std::nullopt;
    }
    return Signature{std::max<std::uint8_t>(*beats, 1), std::max<std::uint8_t>(*beat_type, 1)};
}

// The length is in quarter notes: 6/8 gives 4 * 6 / 8 = 3, and 3/4 also gives 3.
double nominal_length(Signature s) {
    return 4.0 * static_cast<double>(s.beats) / static_cast<double>(std::max<std::uint8_t>(s.beat_type, 1));
}

// What all parts together say about one measure index. The signature at the start rules the
// measure itself, while the last one is carried into the measures after it; they differ when the
// time changes midway.
struct MeasureTiming {
    double length = 0.0;
    bool time_at_start = false;
    Signature start_signature;
    bool has_time = false;
    Signature last_signature;
    bool implicit = false;
};

std::vector<XmlNode> part_elements(const base::XmlDocument& document) {
    std::vector<XmlNode> parts;
    for (XmlNode part : document.document_node().descendant_elements("part")) {
        parts.push_back(part);
    }
    return parts;
}

/// The measure grid read from the text alone: every measure index any part reaches, in written order, each as long
/// as its signature says, or its longest content when it is marked implicit (a pickup).
void read_written_grid(const std::vector<XmlNode>& parts, ScoreExpression& out) {
    std::vector<MeasureTiming> timings;
    for (XmlNode part : parts) {
        double divisions = kMinimumDivisions;
        std::size_t index = 0;
        for (XmlNode measure : part.elements("measure")) {
            // The first part to reach an index creates its entry and alone decides whether the
            // measure is implicit. Later parts can only lengthen the content or supply a missing
            // signature.
            if (index == timings.size()) {
                MeasureTiming timing;
                timing.implicit = measure.attribute("implicit") == std::optional<std::string_view>("yes");
                timings.push_back(timing);
            }
            // This part's view of the measure is gathered apart and merged at the end, so that a
            // signature found by an earlier part is not overwritten halfway.
            MeasureTiming local;
            double position = 0.0;
            double longest = 0.0;
            for (XmlNode child : measure.elements()) {
                const std::string_view name = child.name();
                if (name == "attributes") {
                    update_divisions(child, divisions);
                    if (auto signature = signature_of(child)) {
                        local.has_time = true;
                        local.last_signature = *signature;
                        // A signature found after some notes must not change the length of the
                        // measure it stands in, so it is kept only as the last one.
                        if (position == 0.0) {
                            local.time_at_start = true;
                            local.start_signature = *signature;
                        }
                    }
                } else if (name == "backup") {
                    // Going back leaves the longest reach alone: a voice of 4 quarters, a backup
                    // of 4 and a second voice of 2 still give a content length of 4.
                    position -= duration_of(child) / divisions;
                } else if (name == "forward") {
                    position += duration_of(child) / divisions;
                    longest = std::fmax(longest, position);
                } else if (name == "note") {
                    // Chord members share the onset of the note before them and grace notes take
                    // no measured time, so neither moves the position.
                    if (!child.child("chord") && !child.child("grace")) {
                        position += duration_of(child) / divisions;
                        longest = std::fmax(longest, position);
                    }
                }
            }
            MeasureTiming& timing = timings[index];
            timing.length = std::fmax(timing.length, longest);
            // The first part with a signature in this measure wins, and its fields are taken
            // together so that start and last signature come from the same part.
            if (!timing.has_time) {
                timing.time_at_start = local.time_at_start;
                timing.start_signature = local.start_signature;
                timing.has_time = local.has_time;
                timing.last_signature = local.last_signature;
            }
            ++index;
        }
    }
    // Without a single measure the grid in the result keeps its initial values.
    if (timings.empty()) {
        return;
    }
    out.measure_starts.clear();
    Signature carried;
    double start = 0.0;
    for (const MeasureTiming& timing : timings) {
        // With an implicit first measure holding one quarter note in 3/4, the starts are 0, 1 and
        // 4: the pickup counts by its content, the next measure by the carried signature.
        const double length =
            timing.implicit ? timing.length : nominal_length(timing.time_at_start ? timing.start_signature : carried);
        out.measure_starts.push_back(start);
        start += length;
        out.last_measure_length = length;
        // Carrying happens after the length is settled, so a change midway takes effect from the
        // next measure. It also applies to implicit measures, which is how a pickup's signature
        // reaches the first full one.
        if (timing.has_time) {
            carried = timing.last_signature;
        }
    }
}

/// The first time signature of the document, in part order and then measure order.
std::optional<Signature> first_signature(const std::vector<XmlNode>& parts) {
    for (XmlNode part : parts) {
        for (XmlNode measure : part.elements("measure")) {
            for (XmlNode attributes : measure.elements("attributes")) {
                if (auto signature = signature_of(attributes)) {
                    return signature;
                }
            }
        }
    }
    return std::nullopt;
}

/// The grid of a played performance: one measure per pass, where and as long as it is played.
void read_played_grid(std::span<const PlayedMeasure> played, ScoreExpression& out) {
    // Entry i of the grid is pass i of the performance, so a repeated measure appears once per
    // pass. The caller builds its order list from the same span, which keeps the two aligned.
    out.measure_starts.clear();
    for (const PlayedMeasure& measure : played) {
        out.measure_starts.push_back(measure.start);
        out.last_measure_length = measure.length;
    }
}

enum class EventKind : std::uint8_t { Dynamic, HairpinStart, HairpinStop };
enum class WedgeKind : std::uint8_t { Crescendo, Diminuendo };

// The level has meaning only for a dynamic and the wedge only for a hairpin start; a stop takes
// its direction from the hairpin that is open. The last flag serves sorting alone.
struct Event {
    double position = 0.0;
    EventKind kind = EventKind::Dynamic;
    double level = 0.0;  // of a dynamic
    WedgeKind wedge = WedgeKind::Crescendo;
    bool ends_text_hairpin = false;
};

struct TextHairpin {
    double position = 0.0;
    WedgeKind wedge = WedgeKind::Crescendo;
    std::uint32_t span_measures = kTextHairpinMeasures;
};

// Crescendo is tested first, so words that hold both directions count as a crescendo.
std::optional<WedgeKind> text_hairpin_kind(const std::vector<std::string>& words) {
    if (any_word_begins(words, "cresc")) {
        return WedgeKind::Crescendo;
    }
    for (std::string_view prefix : {"dim", "decresc", "moren", "calando"}) {
        if (any_word_begins(words, prefix)) {
            return WedgeKind::Diminuendo;
        }
    }
    return std::nullopt;
}

struct OpenSlur {
    std::uint8_t number = 1;
    double start = 0.0;
};

// Reads one part and is good for a single call of read, which moves the result out. It keeps a
// reference to the measure starts, so that vector must outlive the reader and stay unchanged
// meanwhile.
class PartReader {
  public:
    PartReader(const std::vector<double>& measure_starts, double last_measure_length, double default_level,
               double hairpin_depth)
        : measure_starts_(measure_starts), last_measure_length_(last_measure_length), hairpin_depth_(hairpin_depth) {
        out_.default_level = default_level;
    }

    /// Reads the part's measures in the order the grid plays them: grid entry i is written measure `order[i]`.
    /// Divisions are those in force where a measure is written, whatever was played before it.
    PartExpression read(XmlNode part, std::span<const std::size_t> order) {
        // This first pass notes the divisions in force before each written measure. The playing
        // order may jump back over a change, and the value left by the last played measure would
        // then be the wrong one.
        std::vector<XmlNode> measures;
        std::vector<double> divisions_at;
        double divisions = kMinimumDivisions;
        for (XmlNode measure : part.elements("measure")) {
            measures.push_back(measure);
            divisions_at.push_back(divisions);
            for (XmlNode attributes : measure.elements("attributes")) {
                update_divisions(attributes, divisions);
            }
        }
        // An order entry without a grid start cannot be placed in time, so the shorter of the two
        // lists sets the limit.
        const std::size_t played = std::min(order.size(), measure_starts_.size());
        for (std::size_t index = 0; index < played; ++index) {
            const std::size_t written = order[index];
            if (index > 0 && written != order[index - 1] + 1) {
                // A slur leads on to the bar written after it. A pass that goes elsewhere (back to a repeat, past
                // an ending, to a jump's target) never plays the rest of it, and left open it would bind every
                // later note of the part; the bar where it is written opens it again on the next pass.
                open_slurs_.clear();
            }
            // A part may have fewer measures than the grid; it is simply silent in the ones it
            // lacks.
            if (written < measures.size()) {
                divisions_ = divisions_at[written];
                read_measure(measures[written], measure_starts_[index]);
            }
        }
        // This must wait until all measures are read, because the end of a hairpin in words
        // depends on later dynamics and dashes. It must also come before the event sort, as it
        // appends its starts and stops unsorted.
        add_text_hairpins();
        // Backups write the voices of a measure one after another, so the notes are not yet in
        // time order. A stable sort keeps chord members in their written order.
        std::ranges::stable_sort(out_.notes, base::FloatTotalLess{}, &SoundNote::onset);
        std::ranges::stable_sort(out_.slurs, base::FloatTotalLess{}, &SlurSpan::start);
        // Events at one position keep the order they were found in, except that a text hairpin ends before the
        // dynamic it runs into, so that it leads to that dynamic instead of being cancelled by it.
        std::ranges::stable_sort(events_, [](const Event& a, const Event& b) {
            if (auto order = base::total_order(a.position, b.position); order != 0) {
                return order < 0;
            }
            return a.ends_text_hairpin && !b.ends_text_hairpin;
        });
        build_segments();
        return std::move(out_);
    }

  private:
    void read_measure(XmlNode measure, double start) {
        // Both cursors count divisions from the start of the measure and become quarter notes only
        // when added to it. The second remembers where the latest note outside a chord began, for
        // the chord members that follow.
        double cursor = 0.0;
        double chord_onset = 0.0;
        for (XmlNode child : measure.elements()) {
            const std::string_view name = child.name();
            if (name == "forward") {
                cursor += duration_of(child);
            } else if (name == "backup") {
                cursor -= duration_of(child);
            } else if (name == "attributes") {
                update_divisions(child, divisions_);
            } else if (name == "direction") {
                read_direction(child, start + cursor / divisions_);
            } else if (name == "note") {
                read_note(child, start, cursor, chord_onset);
            }
        }
    }

    // A tempo change can come from a sound element or a metronome mark, and a direction with both
    // records its position twice.
    void read_direction(XmlNode direction, double at) {
        for (XmlNode sound : direction.elements("sound")) {
            if (sound.attribute("tempo")) {
                out_.tempo_marks.tempo_changes.push_back(at);
                break;
            }
        }
        for (XmlNode type : direction.elements("direction-type")) {
            for (XmlNode mark : type.elements()) {
                read_direction_mark(mark, at);
            }
        }
    }

    void read_direction_mark(XmlNode mark, double at) {
        const std::string_view name = mark.name();
        const std::string_view type = mark.attribute("type").value_or("");
        if (name == "metronome") {
            out_.tempo_marks.tempo_changes.push_back(at);
        } else if (name == "dynamics") {
            // Only the first mark with a known level counts, so one dynamics element gives at most
            // one event.
            for (XmlNode level_mark : mark.elements()) {
                if (auto level = dynamic_level(level_mark.name())) {
                    events_.push_back({at, EventKind::Dynamic, *level});
                    break;
                }
            }
        } else if (name == "wedge") {
            if (type == "crescendo") {
                events_.push_back({at, EventKind::HairpinStart, 0.0, WedgeKind::Crescendo});
            } else if (type == "diminuendo") {
                events_.push_back({at, EventKind::HairpinStart, 0.0, WedgeKind::Diminuendo});
            } else if (type == "stop") {
                // The direction is left at its default here, because the stop follows whichever
                // hairpin is open when the curve is built.
                events_.push_back({at, EventKind::HairpinStop});
            }
        } else if (name == "words") {
            const std::string_view text = mark.text().value_or("");
            // The two tests are independent: the same words can be recorded as a tempo word and
            // also open a hairpin.
            if (auto word = tempo_words::classify(text)) {
                out_.tempo_marks.words.emplace_back(at, *word);
            }
            const std::vector<std::string> words = lowercase_words(text);
            if (auto wedge = text_hairpin_kind(words)) {
                const bool poco_a_poco = base::to_lowercase(text).find("poco a poco") != std::string::npos;
                text_hairpins_.push_back({at, *wedge, poco_a_poco ? kPocoAPocoHairpinMeasures : kTextHairpinMeasures});
            }
        } else if (name == "pedal") {
            for (auto [written, kind] : kPedalTypes) {
                if (type == written) {
                    out_.pedal_marks.push_back({at, kind});
                }
            }
        } else if (name == "dashes") {
            // Only the end of the dashes matters, as a possible end for a hairpin in words; their
            // start is not needed.
            if (type == "stop") {
                out_.tempo_marks.dash_ends.push_back(at);
            }
        }
    }

    // Places the note and then moves the cursor. With a C of 4 divisions at 0 and an E marked as
    // chord, both start at 0 and the cursor ends at 4. Rests and notes without a usable pitch add
    // no sound but still move the cursor, or everything after them would come too early.
    void read_note(XmlNode note, double start, double& cursor, double& chord_onset) {
        const bool chord = static_cast<bool>(note.child("chord"));
        const bool grace = static_cast<bool>(note.child("grace"));
        const bool rest = static_cast<bool>(note.child("rest"));
        const double duration = duration_of(note);
        if (!chord) {
            chord_onset = cursor;
        }
        const double onset_cursor = chord_onset;
        bool tie_stop = false;
        bool tie_start = false;
        for (XmlNode tie : note.elements("tie")) {
            const auto type = tie.attribute("type");
            tie_stop = tie_stop || type == std::optional<std::string_view>("stop");
            tie_start = tie_start || type == std::optional<std::string_view>("start");
        }
        const bool sounds = !grace && !rest && !(tie_stop && !tie_start);
        if (sounds) {
            if (auto pitch = pitch_of(note)) {
                add_sound_note(note, start + onset_cursor / divisions_, duration / divisions_, *pitch);
            }
        }
        if (!chord) {
            cursor += duration;
        }
    }

    // F sharp in octave 4 gives 17 + 12 * 4 + 1 = 66. The alteration is rounded to whole
    // semitones, with halves going away from zero, so 0.5 becomes 1.
    static std::optional<std::uint8_t> pitch_of(XmlNode note) {
        XmlNode pitch = note.child("pitch");
        if (!pitch) {
            return std::nullopt;
        }
        XmlNode step = pitch.child("step");
        if (!step) {
            return std::nullopt;
        }
        const std::string_view letter = base::trim(step.text().value_or(""));
        if (letter.size() != 1) {
            return std::nullopt;
        }
        std::optional<int> step_pitch;
        for (auto [name, value] : kStepPitches) {
            if (letter[0] == name) {
                step_pitch = value;
            }
        }
        auto octave = child_f64(pitch, "octave");
        if (!step_pitch || !octave) {
            return std::nullopt;
        }
        const double alter = std::round(child_f64(pitch, "alter").value_or(0.0));
        const double midi = static_cast<double>(*step_pitch) + 12.0 * std::trunc(*octave) + alter;
        // The range is checked before the cast, because a value outside 0 to 127 is no MIDI note
        // and might not fit the result type.
        if (!(midi >= 0.0 && midi <= 127.0)) {
            return std::nullopt;
        }
        return static_cast<std::uint8_t>(midi);
    }

    void add_sound_note(XmlNode note, double onset, double duration, std::uint8_t pitch) {
        SoundNote sound{.onset = onset, .duration = duration, .pitch = pitch};
        const double note_end = onset + duration;
        bool touches_slur = false;
        for (XmlNode notations : note.elements("notations")) {
            read_articulations(notations, sound);
            std::vector<std::uint8_t> closing;
            for (XmlNode slur : notations.elements("slur")) {
                // A number that cannot be read counts as 1, for starts and stops alike, so
                // unnumbered slurs still pair up.
                const std::uint8_t number =
                    base::parse_integer<std::uint8_t>(slur.attribute("number").value_or("")).value_or(1);
                const std::string_view type = slur.attribute("type").value_or("");
                if (type == "start") {
                    open_slurs_.push_back({number, onset});
                    touches_slur = true;
                } else if (type == "stop") {
                    closing.push_back(number);
                    touches_slur = true;
                }
            }
            for (std::uint8_t number : closing) {
                // The search runs backwards, so among open slurs with the same number the latest
                // one is closed. A stop without a matching start is ignored.
                auto open = std::find_if(open_slurs_.rbegin(), open_slurs_.rend(),
                                         [number](const OpenSlur& s) { return s.number == number; });
                if (open == open_slurs_.rend()) {
                    continue;
                }
                const double slur_start = open->start;
                // A reverse iterator points one past its element in forward terms, so it is
                // advanced once before the conversion to make erase hit the slur that was found.
                open_slurs_.erase(std::next(open).base());
                if (slur_start < note_end) {
                    out_.slurs.push_back({slur_start, note_end});
                }
            }
        }
        // The open list is tested after the closings, so the note that ends the last slur finds it
        // empty; the flag set above is what still marks that note as slurred.
        sound.slurred = touches_slur || !open_slurs_.empty();
        out_.notes.push_back(sound);
        for (XmlNode notations : note.elements("notations")) {
            if (notations.child("fermata")) {
                out_.tempo_marks.fermatas.push_back(onset);
            }
        }
        // The end is a maximum because a long note in one voice may outlast notes that are read
        // after it.
        out_.end = std::fmax(out_.end, note_end);
    }

    // Flags are only ever raised, so marks spread over several notations elements add up on the
    // same note.
    static void read_articulations(XmlNode notations, SoundNote& sound) {
        for (XmlNode articulations : notations.elements("articulations")) {
            for (XmlNode mark : articulations.elements()) {
                const std::string_view name = mark.name();
                sound.staccato = sound.staccato || name == "staccato";
                sound.staccatissimo = sound.staccatissimo || name == "staccatissimo";
                sound.tenuto = sound.tenuto || name == "tenuto" || name == "detached-legato";
                sound.accent = sound.accent || name == "accent";
                sound.strong_accent = sound.strong_accent || name == "strong-accent";
            }
        }
        // These names are searched at any depth below the notations. They set only the note's own
        // flag and add no event to the loudness curve.
        for (std::string_view name : {"sf", "fz", "sfz", "sforzato"}) {
            if (!notations.descendant_elements(name).empty()) {
                sound.sforzando = true;
            }
        }
    }

    /// A "cresc." or "dim." in words runs to the next dynamic mark, the end of its dashes, or two measures on
    /// (four for "poco a poco"), whichever comes first.
    void add_text_hairpins() {
        if (text_hairpins_.empty()) {
            return;
        }
        std::vector<double> dynamics;
        for (const Event& event : events_) {
            if (event.kind == EventKind::Dynamic) {
                dynamics.push_back(event.position);
            }
        }
        std::ranges::sort(dynamics, base::FloatTotalLess{});
        // The dash ends stay in document order; the first one past a position is where their running maximum
        // first passes it.
        const std::vector<double>& dashes = out_.tempo_marks.dash_ends;
        // For dash ends 8, 4, 12 the running maximum is 8, 8, 12. It is ascending, so it can be
        // searched by halving: past position 9 the search lands on index 2, whose dash end is 12.
        std::vector<double> running_max;
        running_max.reserve(dashes.size());
        for (double dash : dashes) {
            running_max.push_back(running_max.empty() ? dash : std::fmax(running_max.back(), dash));
        }
        for (const TextHairpin& hairpin : text_hairpins_) {
            const double p = hairpin.position;
            double end = kInfinity;
            // The small tolerance skips a dynamic written at the hairpin's own position; that one
            // is its starting level, not its goal.
            if (auto next = std::ranges::upper_bound(dynamics, p + kSamePosition); next != dynamics.end()) {
                end = *next;
            }
            if (auto passed = std::ranges::upper_bound(running_max, p + kSamePosition); passed != running_max.end()) {
                end = std::fmin(end, dashes[static_cast<std::size_t>(passed - running_max.begin())]);
            }
            // Finds the measure that holds the position. The tolerance lets a hairpin on a barline
            // belong to the measure that begins there, and a position before the first start falls
            // to measure 0.
            auto after = std::ranges::upper_bound(measure_starts_, p + kSamePosition);
            const std::size_t containing =
                after == measure_starts_.begin() ? 0 : static_cast<std::size_t>(after - measure_starts_.begin()) - 1;
            const std::size_t target = containing + hairpin.span_measures;
            // With starts 0, 4, 8, 12 and a span of 2, a hairpin at 5 lies in measure 1 and ends
            // by 12. One at 9 would need measure 4, which the grid lacks, so the last measure's
            // length stands in: 9 + 4 * 2 = 17.
            end = std::fmin(end, target < measure_starts_.size()
                                     ? measure_starts_[target]
                                     : p + last_measure_length_ * static_cast<double>(hairpin.span_measures));
            if (p + kSamePosition < end) {
                events_.push_back({p, EventKind::HairpinStart, 0.0, hairpin.wedge});
                events_.push_back({end, EventKind::HairpinStop, 0.0, hairpin.wedge, true});
            }
        }
    }

    struct OpenHairpin {
        bool open = false;
        WedgeKind wedge = WedgeKind::Crescendo;
        double start = 0.0;
        double start_level = 0.0;
    };

    // Walks the sorted events and closes a segment up to each. With a default of 74, a p at 4 and
    // a crescendo from 8 to 12 with depth 20, the pieces are 74 up to 4, 46 up to 8, a rise from
    // 46 to 66 up to 12, and 66 from there on.
    void build_segments() {
        std::vector<Segment>& segments = out_.segments;
        double previous = 0.0;
        double level = out_.default_level;
        OpenHairpin hairpin;
        auto flat_to = [&](double x) {
            // Events that share a position would give empty pieces, which are left out.
            if (x > previous) {
                segments.push_back({previous, x, level, level});
            }
        };
        for (std::size_t i = 0; i < events_.size(); ++i) {
            const Event& event = events_[i];
            const double x = event.position;
            switch (event.kind) {
                case EventKind::Dynamic:
                    // The level is still the one from before an open hairpin, so if this dynamic
                    // cancels it, the stretch since the hairpin's start becomes flat.
                    flat_to(x);
                    level = event.level;
                    hairpin.open = false;  // a dynamic inside a hairpin cancels it
                    break;
                case EventKind::HairpinStart:
                    flat_to(x);
                    hairpin = {true, event.wedge, x, level};
                    break;
                case EventKind::HairpinStop:
                    // A stop may find nothing open because a dynamic has cancelled its hairpin;
                    // the current level then just goes on.
                    if (!hairpin.open) {
                        flat_to(x);
                        break;
                    }
                    {
                        const double target = hairpin_target(i, hairpin);
                        if (x > hairpin.start) {
                            segments.push_back({hairpin.start, x, hairpin.start_level, target});
                        }
                        // The level reached becomes the new base, so a following hairpin starts
                        // from it and no jump appears.
                        level = target;
                        hairpin.open = false;
                    }
                    break;
            }
            previous = x;
        }
        // The last piece has no end, so the curve covers any later time, and a part without events
        // still gets one flat piece.
        segments.push_back({previous, kInfinity, level, level});
    }

    /// Where a hairpin leads: the dynamic written at (or just after) its stop, else its depth from where it began.
    double hairpin_target(std::size_t stop_index, const OpenHairpin& hairpin) const {
        const double x = events_[stop_index].position;
        // Relies on the sorted order to look ahead and stop early. For a stop at 12, a p at 12.5
        // is within reach, so the hairpin arrives at 46 by 12; a p at 13 is not, and the depth
        // decides. A diminuendo from 20 with depth 20 would reach 0 and is held at 8.
        for (std::size_t j = stop_index + 1; j < events_.size(); ++j) {
            const Event& next = events_[j];
            if (next.position > x + kHairpinTargetReach) {
                break;
            }
            if (next.kind == EventKind::Dynamic && next.position >= x - kSamePosition) {
                return next.level;
            }
        }
        const double change = hairpin.wedge == WedgeKind::Crescendo ? hairpin_depth_ : -hairpin_depth_;
        return std::clamp(hairpin.start_level + change, kLowestHairpinLevel, kHighestHairpinLevel);
    }

    const std::vector<double>& measure_starts_;
    double last_measure_length_;
    double hairpin_depth_;
    double divisions_ = kMinimumDivisions;
    PartExpression out_;
    std::vector<Event> events_;
    std::vector<TextHairpin> text_hairpins_;
    std::vector<OpenSlur> open_slurs_;
};

}  // namespace

std::optional<std::uint8_t> child_u8(XmlNode element, std::string_view name) {
    XmlNode child = element.child(name);
    if (!child) {
        return std::nullopt;
    }
    auto text = child.text();
    if (!text) {
        return std::nullopt;
    }
    return base::parse_integer<std::uint8_t>(base::trim(*text));
}

// Nothing is returned for a missing child, a child without text or an unreadable number alike, so
// each caller chooses its own default.
std::optional<double> child_f64(XmlNode element, std::string_view name) {
    XmlNode child = element.child(name);
    if (!child) {
        return std::nullopt;
    }
    auto text = child.text();
    if (!text) {
        return std::nullopt;
    }
    auto value = base::parse_float(base::trim(*text));
    // "inf" and "nan" are no durations or divisions a score can mean.
    if (!value || !std::isfinite(*value)) {
        return std::nullopt;
    }
    return value;
}

// Needs the segments in ascending order of their ends. A time on a boundary belongs to the later
// piece, and one past the last end keeps the final value. In a rise from 46 to 66 between 8 and
// 12, time 9 is a quarter of the way and gives 51.
double level_at(const std::vector<Segment>& curve, double t, double fallback) {
    if (curve.empty()) {
        return fallback;
    }
    auto piece = std::ranges::partition_point(curve, [t](const Segment& s) { return !(s.end > t); });
    if (piece == curve.end()) {
        return curve.back().to_value;
    }
    // An empty piece has no slope, and the division below would be by zero.
    if (!(piece->start < piece->end)) {
        return piece->from_value;
    }
    const double x = std::clamp((t - piece->start) / (piece->end - piece->start), 0.0, 1.0);
    return piece->from_value + x * (piece->to_value - piece->from_value);
}

// Text that does not parse gives a default result without parts. The empty span asks for the
// written order, with each measure once.
ScoreExpression parse_expression_with(std::string_view musicxml, double default_level, double hairpin_depth) {
    auto document = base::XmlDocument::parse(musicxml);
    if (!document) {
        return {};
    }
    return parse_expression_with(*document, {}, default_level, hairpin_depth);
}

ScoreExpression parse_expression_with(const base::XmlDocument& document, std::span<const PlayedMeasure> played,
                                      double default_level, double hairpin_depth) {
    ScoreExpression out;
    const std::vector<XmlNode> parts = part_elements(document);
    // Without a readable signature the result keeps its own default beats.
    if (auto signature = first_signature(parts)) {
        out.beats = signature->beats;
        out.beat_type = signature->beat_type;
    }
    std::vector<std::size_t> order;
    // Either branch leaves one order entry per grid measure. The grid must be complete before the
    // loop over the parts, since the readers refer to it directly.
    if (played.empty()) {
        read_written_grid(parts, out);
        for (std::size_t measure = 0; measure < out.measure_starts.size(); ++measure) {
            order.push_back(measure);
        }
    } else {
        read_played_grid(played, out);
        for (const PlayedMeasure& measure : played) {
            order.push_back(measure.measure);
        }
    }
    out.parts.reserve(parts.size());
    // A new reader per part keeps open slurs, divisions and loudness from leaking into the next,
    // and the results stand in the document order of the parts.
    for (XmlNode part : parts) {
        out.parts.push_back(
            PartReader(out.measure_starts, out.last_measure_length, default_level, hairpin_depth).read(part, order));
    }
    return out;
}

}  // namespace quova_performer::expression
