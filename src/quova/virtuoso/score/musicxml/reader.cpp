// Reading a score measure by measure in playing order: the order the performance plays, or the score's own
// repeats, first endings and da capo followed while reading, so a measure played twice is read twice.
#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "base/checked.h"
#include "base/debug_text.h"
#include "base/number_text.h"
#include "base/unicode.h"
#include "base/xml.h"
#include "quova/virtuoso/score/musicxml/document.h"

namespace quova_virtuoso::score::musicxml {

namespace {

using base::XmlNode;

// The cursor of the reading: position counts in divisions and time in seconds, and move_by and a
// backup shift both together. unfold copies the whole struct by value and puts the copy back to
// undo a measure it read but does not play, so any new value that changes while reading has to
// live here to be undone too.
struct ReadingState {
    // Divisions per quarter note. read_attributes rejects values below 1, which matters because
    // seconds divides by this.
    std::int64_t divisions = 1;
    double tempo = 120.0;
    // Always 60 / tempo: read_direction changes the two together, so a tempo of 90 gives about
    // 0.667.
    double seconds_per_quarter = 0.5;
    double time = 0.0;
    std::int64_t position = 0;
    // Semitones added to each pitch as it is read. read_part sets it back to 0, so one part's
    // transposition does not reach the next.
    std::int64_t transposition = 0;
    // Length and, below, start of the last note read. A chord note takes both as its own instead
    // of moving the position.
    std::int64_t last_duration = 0;
    std::int64_t last_start = 0;
    std::int64_t chord_count = 0;
    std::int64_t measure_index = 0;
    // Set when a first ending is discontinued. It outlives the measure and stays set until a
    // direction with a bracket stop closes the ending.
    bool discontinue_pending = false;
    bool beam_begin = false;
    bool beam_continue = false;
    bool beam_end = false;
};

// The result of each step that can fail. TRY hands a failure straight up, so the first error ends
// the whole reading and no partly filled Document comes out.
template <class T>
using Read = base::Result<T, ScoreError>;

ScoreError out_of_range() {
    return unsupported("a position or duration is out of range");
}

// Sums and products of positions go through add, subtract and multiply because the numbers come
// from the score and may lie near the 64-bit limit. Signed overflow is undefined in C++, so it is
// turned into an error of the reading here.
Read<std::int64_t> add(std::int64_t a, std::int64_t b) {
    if (const auto sum = base::checked_add(a, b)) {
        return *sum;
    }
    return base::fail(out_of_range());
}

Read<std::int64_t> subtract(std::int64_t a, std::int64_t b) {
    if (const auto difference = base::checked_sub(a, b)) {
        return *difference;
    }
    return base::fail(out_of_range());
}

Read<std::int64_t> multiply(std::int64_t a, std::int64_t b) {
    if (const auto product = base::checked_mul(a, b)) {
        return *product;
    }
    return base::fail(out_of_range());
}

/// A whole number, or a decimal one truncated toward zero ("2.7" reads 2, "1e3" reads 1000).
Read<std::int64_t> parse_int(std::optional<std::string_view> text, std::string_view label) {
    // Missing text is handled like empty text, so callers can pass the result of child_text
    // without checking that the element exists.
    const std::string_view trimmed = base::trim(text.value_or(""));
    // The integer parse comes first so that large whole numbers keep every digit; a double holds
    // whole numbers exactly only up to 2^53.
    if (const auto whole = base::parse_integer<std::int64_t>(trimmed)) {
        return *whole;
    }
    // The limit of 9.2e18 lies just under 2^63 (about 9.22e18), since casting a double outside the
    // 64-bit range is undefined.
    if (const auto real = base::parse_float(trimmed)) {
        // Only values that truncate to a 64-bit integer; infinities and NaN are not integers.
        if (std::isfinite(*real) && std::abs(*real) < 9.2e18) {
            return static_cast<std::int64_t>(std::trunc(*real));
        }
    }
    return base::fail(unsupported(fmt::format("{}: {} is not an integer", label, base::quoted(trimmed))));
}

std::optional<std::string_view> child_text(XmlNode node, std::string_view name) {
    const XmlNode child = node.child(name);
    return child ? child.text() : std::nullopt;
}

// Returns an owned string, so what is stored in the document does not point into the XML tree.
std::string attribute_or(XmlNode node, std::string_view name, std::string_view fallback) {
    return std::string(node.attribute(name).value_or(fallback));
}

/// The exact order of operations of the model's clock.
double seconds(const ReadingState& state, std::int64_t duration) {
    // The quotient duration / divisions is the length in quarters: 2 at 4 divisions is half a
    // quarter, 0.25 s at tempo 120. The two 220s cancel on paper, but simplifying them away can
    // change the rounding of the last bits. A negative duration gives negative seconds, which
    // read_as_played uses to step back.
    return state.seconds_per_quarter *
           ((220.0 / static_cast<double>(state.divisions)) * static_cast<double>(duration) / 220.0);
}

// Reads one score and is then spent, since read moves document_ out. The parse methods advance
// state_ and append to document_; the order of measures is decided one level up, in read_as_played
// or unfold, and notes get their final times only after all parts are read.
class Reader {
  public:
    explicit Reader(std::span<const PlayedMeasure> played) : played_(played) {}
    Read<Document> read(const base::XmlDocument& xml);

  private:
    Read<Part> read_part(XmlNode part);
    Read<Part> read_as_played(const std::vector<XmlNode>& elements);
    Read<Part> unfold(const std::vector<XmlNode>& elements);
    Read<Measure> read_measure(XmlNode measure);
    Read<void> read_note(XmlNode element, Measure& measure);
    Read<void> read_pitch(XmlNode pitch, XmlNote& note);
    void read_notations(XmlNode notations, XmlNote& note);
    void read_barline(XmlNode barline, Measure& measure);
    static void read_implied_repeat(XmlNode sound, Measure& measure);
    void read_direction(XmlNode element, Measure& measure);
    void read_direction_type(XmlNode type, Direction& direction);
    Read<void> read_attributes(XmlNode attributes, Measure& measure);
    Read<void> move_by(std::int64_t duration);
    Read<void> append_rest(std::int64_t duration, Measure& measure);
    Read<void> unify_divisions();
    void set_times();

    // Borrowed, not copied: the caller's list has to outlive the reader. Empty means that the
    // score's own repeats decide the order.
    std::span<const PlayedMeasure> played_;
    // Notes, directions and slurs lie in flat lists here, and measures and notes refer to them by
    // index. Indices stay valid while the lists grow, where pointers or references would not.
    Document document_;
    ReadingState state_;
};

// Advances seconds and divisions together, with the tempo and divisions in force at this moment. A
// tempo or divisions change therefore has to be read before the durations it applies to. The
// duration may be negative.
Read<void> Reader::move_by(std::int64_t duration) {
    state_.time += seconds(state_, duration);
    state_.position = TRY(add(state_.position, duration));
    return {};
}

// ---- parts and the order of their measures ----

/// A part that unfolds, by the score's own marks or as played, to more measures than the bound.
ScoreError too_many_measures() {
    return unsupported(fmt::format("a part unfolds to more than {} measures", max_unfolded_measures));
}

/// A played length in the divisions in force, to the nearest division.
Read<std::int64_t> in_divisions(double quarters, std::int64_t divisions) {
    const double length = std::round(quarters * static_cast<double>(divisions));
    // NaN and infinity fail the first test. The upper limit stays under 2^63 so that the cast
    // below is defined.
    if (!std::isfinite(length) || length < 0.0 || length >= 9.2e18) {
        return base::fail(out_of_range());
    }
    return static_cast<std::int64_t>(length);
}

Read<Document> Reader::read(const base::XmlDocument& xml) {
    // A played list yields at most one measure per entry and part, so its size can be checked once
    // up front. unfold has to count while it runs instead, because its length depends on the marks
    // it meets.
    if (played_.size() > max_unfolded_measures) {
        return base::fail(too_many_measures());
    }
    for (const XmlNode part : xml.root().elements("part")) {
        document_.parts.push_back(TRY(read_part(part)));
    }
    // Both later steps take the front of the part list, so it must not be empty from here on.
    if (document_.parts.empty()) {
        return base::fail(unsupported("the score has no <part>"));
    }
    // Parts can be compared by position only on one common scale. A lone part needs none and skips
    // this, so it may change its divisions midway, which unify_divisions refuses. The step has to
    // come before set_times, which places all parts on the first part's tempo map.
    if (document_.parts.size() >= 2) {
        TRY(unify_divisions());
    }
    set_times();
    return std::move(document_);
}

Read<Part> Reader::read_part(XmlNode part_element) {
    std::vector<XmlNode> elements;
    for (const XmlNode measure : part_element.elements("measure")) {
        elements.push_back(measure);
    }

    // Each part starts again from the beginning of the piece. Tempo and divisions are not reset:
    // until a part states its own, it goes on with those left by the part before.
    state_.time = 0.0;
    state_.position = 0;
    state_.transposition = 0;
    return played_.empty() ? unfold(elements) : read_as_played(elements);
}

/// Each pass reads its measure again; the next pass starts where the performance starts it, also when the last
/// voice written in the measure ends earlier or later, or when this part lacks the measure.
Read<Part> Reader::read_as_played(const std::vector<XmlNode>& elements) {
    Part part;
    // Repeat, ending, da capo and fine marks are still read into the measures, but nothing here
    // acts on them: played_ alone gives the order.
    for (const PlayedMeasure& pass : played_) {
        const std::int64_t start = state_.position;
        if (pass.measure < elements.size()) {
            // The index of the written measure, not of the pass: two passes over measure 3 give
            // separate notes that all carry 3.
            state_.measure_index = static_cast<std::int64_t>(pass.measure);
            part.measures.push_back(TRY(read_measure(elements[pass.measure])));
        }
        // Counted from the start of the pass, in the divisions in force after the measure was
        // read. With 480 divisions, a pass of 4 quarters from 1920 ends at 3840. If the last voice
        // stopped at 2880 the move below is +960; if it ran past 3840 the move is negative.
        const std::int64_t end = TRY(add(start, TRY(in_divisions(pass.length, state_.divisions))));
        TRY(move_by(TRY(subtract(end, state_.position))));
    }
    return part;
}

// Walks the measures with an index that jumps at the marks. Take measure 0 with a forward repeat,
// measure 1 as first ending with a backward repeat, then measure 2. Measure 1 sends k back to 0;
// on the second arrival it is found in first_ending_starts and skipped, so the order is 0, 1, 0,
// 2.
Read<Part> Reader::unfold(const std::vector<XmlNode>& elements) {
    Part part;
    std::vector<std::size_t> forward_repeats;
    // The "taken" lists and the ending lists are not cleared within a part. Each backward jump
    // thus happens once, and after a da capo the music runs through without repeats and past its
    // first endings.
    std::vector<std::size_t> backward_repeats_taken;
    std::vector<std::size_t> first_ending_starts;
    // Paired with first_ending_starts by place: entry i here closes entry i there.
    std::vector<std::size_t> first_ending_stops;
    std::vector<std::size_t> dacapos_taken;
    bool after_dacapo = false;
    std::optional<ReadingState> saved;
    const auto in = [](const std::vector<std::size_t>& list, std::size_t k) {
        return std::ranges::find(list, k) != list.end();
    };

    std::size_t readings = 0;
    std::size_t k = 0;
    while (k < elements.size()) {
        // Counts each reading, also that of a first ending which is then skipped, so the work is
        // bounded and not just the length of the result.
        if (++readings > max_unfolded_measures) {
            return base::fail(too_many_measures());
        }
        // Taken before the measure is read, because only reading it shows whether it opens a first
        // ending that has to be skipped.
        const ReadingState before = state_;
        state_.measure_index = static_cast<std::int64_t>(k);
        Measure measure = TRY(read_measure(elements[k]));

        if (measure.first_ending_start) {
            if (const auto place = std::ranges::find(first_ending_starts, k); place != first_ending_starts.end()) {
                // The second arrival at a first ending goes on after the ending's last measure.
                if (!saved) {
                    saved = state_;
                }
                // Undoes the clock, tempo and divisions changes of the skipped measure, so that
                // the next one starts where this one would have. The notes just read stay in
                // document_.notes without a measure that lists them, so the notes of a part have
                // to be reached through its measures.
                state_ = before;
                const auto i = static_cast<std::size_t>(place - first_ending_starts.begin());
                if (i >= first_ending_stops.size()) {
                    return base::fail(unsupported("first ending without an end"));
                }
                const std::size_t after_ending = first_ending_stops[i] + 1;
                // The jump has to lead forward. Going to k or before it would read the same
                // measures again until the bound stops it.
                if (after_ending <= k) {
                    return base::fail(unsupported("a first ending ends before it starts"));
                }
                k = after_ending;
                continue;
            }
            first_ending_starts.push_back(k);
        }
        // Copied out because the measure is moved into the part below, before the jumps are
        // decided.
        const Repeat repeat = measure.repeat;
        const bool dacapo = measure.dacapo;
        const bool fine = measure.fine;
        if (measure.first_ending_stop) {
            first_ending_stops.push_back(k);
        }
        part.measures.push_back(std::move(measure));

        if (repeat == Repeat::Forward) {
            // A stack of open forward repeats. A backward repeat takes the latest one off, and
            // that measure puts itself back when it is read again, so the entry is still there for
            // a later backward repeat without a forward one of its own.
            forward_repeats.push_back(k);
            ++k;
            continue;
        }
        if (repeat == Repeat::Backward && !in(backward_repeats_taken, k)) {
            backward_repeats_taken.push_back(k);
            // A backward repeat closes a first ending left open.
            if (first_ending_starts.size() != first_ending_stops.size()) {
                first_ending_stops.push_back(k);
            }
            // Without an open forward repeat, the music repeats from the start of the part.
            if (forward_repeats.empty()) {
                k = 0;
            } else {
                k = forward_repeats.back();
                forward_repeats.pop_back();
            }
            continue;
        }
        // Reached on the way past a backward repeat only once that repeat has been taken, so a
        // measure with both plays its repeat first and the da capo on the later arrival.
        if (dacapo && !in(dacapos_taken, k)) {
            dacapos_taken.push_back(k);
            after_dacapo = true;
            k = 0;
            continue;
        }
        // On the first time through, a fine is passed over; it ends the part only after the jump
        // back to the start.
        if (fine && after_dacapo) {
            break;
        }
        ++k;
    }
    if (saved) {
        state_ = *saved;
    }
    return part;
}

// ---- measures ----

Read<Measure> Reader::read_measure(XmlNode element) {
    Measure measure;
    measure.start = state_.position;
    measure.implicit = !element.attribute("implicit").value_or("").empty();

    // A list of the children, so that a lone forward can be taken out before the elements are read
    // in order.
    std::vector<XmlNode> work;
    std::optional<std::int64_t> rest;
    std::size_t forwards = 0;
    bool has_note = false;
    for (const XmlNode child : element.elements()) {
        work.push_back(child);
        forwards += child.name() == "forward" ? 1 : 0;
        has_note = has_note || child.name() == "note";
    }
    // A measure of nothing but a forward is a whole rest, read after everything else in it.
    if (!has_note && forwards == 1) {
        const auto forward = std::ranges::find(work, "forward", &XmlNode::name);
        rest = TRY(parse_int(child_text(*forward, "duration"), "forward duration"));
        // Taken out so that the loop below does not move over it as well, which would count its
        // length twice. Its length is turned into seconds only in append_rest, after any divisions
        // or tempo in the same measure have been read.
        work.erase(forward);
    }

    // Document order matters: backup and forward move the position at which the next note,
    // direction or time signature is placed. Elements with other names are passed over.
    for (const XmlNode child : work) {
        const std::string_view name = child.name();
        if (name == "note") {
            TRY(read_note(child, measure));
        } else if (name == "backup") {
            const auto duration = TRY(parse_int(child_text(child, "duration"), "backup duration"));
            // The mirror of move_by: seconds and position both go back, so that another voice can
            // be written over the same stretch. Negating the duration is checked too, since the
            // lowest 64-bit value has no positive counterpart.
            state_.time -= seconds(state_, duration);
            state_.position = TRY(add(state_.position, TRY(multiply(duration, -1))));
        } else if (name == "forward") {
            TRY(move_by(TRY(parse_int(child_text(child, "duration"), "forward duration"))));
        } else if (name == "barline") {
            read_barline(child, measure);
        } else if (name == "sound") {
            read_implied_repeat(child, measure);
        } else if (name == "direction") {
            read_direction(child, measure);
        } else if (name == "attributes") {
            TRY(read_attributes(child, measure));
        }
    }
    if (rest) {
        TRY(append_rest(*rest, measure));
    }
    return measure;
}

// Adds a rest that no note element stands for. It leaves the state as read_note would after a
// plain note: position moved on, last start and duration set, chord count back to 0.
Read<void> Reader::append_rest(std::int64_t duration, Measure& measure) {
    XmlNote note;
    note.rest = true;
    note.grace = false;
    note.start = state_.position;
    note.duration = duration;
    note.duration_seconds = seconds(state_, duration);
    note.measure_index = state_.measure_index;
    note.divisions = state_.divisions;
    note.tempo = state_.tempo;
    const std::int64_t old_position = state_.position;
    TRY(move_by(duration));
    state_.last_duration = duration;
    state_.last_start = old_position;
    state_.chord_count = 0;
    document_.notes.push_back(std::move(note));
    measure.notes.push_back(document_.notes.size() - 1);
    return {};
}

/// A sound that says a forward repeat is implied here (where a lone backward repeat goes back to, as the ABC side
/// writes for a `:|` after a part label or a double bar) repeats from this measure, as the performance does.
void Reader::read_implied_repeat(XmlNode sound, Measure& measure) {
    if (sound.attribute("forward-repeat") == "yes") {
        measure.repeat = Repeat::Forward;
    }
}

void Reader::read_barline(XmlNode barline, Measure& measure) {
    if (const XmlNode repeat = barline.child("repeat")) {
        const auto direction = repeat.attribute("direction");
        if (direction == "forward") {
            measure.repeat = Repeat::Forward;
        }
        if (direction == "backward") {
            measure.repeat = Repeat::Backward;
        }
    }
    const XmlNode ending = barline.child("ending");
    // The number has to be exactly "1". Second endings need no mark of their own, because unfold
    // reaches them by going on after the first ending.
    if (!ending || ending.attribute("number") != "1") {
        return;
    }
    const auto type = ending.attribute("type");
    if (type == "start") {
        measure.first_ending_start = true;
    }
    if (type == "stop") {
        measure.first_ending_stop = true;
    }
    if (type == "discontinue") {
        // The ending is not closed yet. read_direction closes it in the measure where it finds the
        // bracket's stop.
        state_.discontinue_pending = true;
    }
}

// ---- directions ----

void Reader::read_direction(XmlNode element, Measure& measure) {
    bool awaiting_bracket_stop = state_.discontinue_pending;
    for (const XmlNode child : element.elements()) {
        if (child.name() == "sound") {
            read_implied_repeat(child, measure);
            if (const auto tempo_text = child.attribute("tempo")) {
                // A tempo of 0 stands for 120, which also keeps the division below from giving
                // infinity. The mark records the position and divisions it was read at, from which
                // set_times builds its map.
                const auto value = base::parse_float(base::trim(*tempo_text));
                // A tempo that is not a number (infinities and NaN included) is skipped.
                if (value && std::isfinite(*value)) {
                    const double tempo = *value == 0.0 ? 120.0 : *value;
                    measure.tempos.push_back({tempo, state_.position, state_.divisions, state_.time});
                    state_.tempo = tempo;
                    state_.seconds_per_quarter = 60.0 / tempo;
                }
            } else if (child.attribute("dacapo")) {
                measure.dacapo = true;
            } else if (child.attribute("fine")) {
                measure.fine = true;
            }
        }
        // Marks the measure being read now, which may come after the one whose barline
        // discontinued the ending.
        if (awaiting_bracket_stop && child.name() == "direction-type") {
            const XmlNode bracket = child.child("bracket");
            if (bracket && bracket.attribute("type") == "stop") {
                measure.first_ending_stop = true;
                state_.discontinue_pending = false;
                awaiting_bracket_stop = false;
            }
        }
    }

    // A direction is stored for each element, even one that only carries a sound. Its kind, staff
    // and placement are filled in only if there is a direction type with something in it.
    Direction direction;
    direction.position = static_cast<double>(state_.position);
    const XmlNode type = element.child("direction-type");
    if (type && !type.elements().empty()) {
        if (const auto staff = child_text(element, "staff")) {
            direction.staff = std::string(*staff);
        }
        if (const auto placement = element.attribute("placement")) {
            direction.placement = std::string(*placement);
        }
        read_direction_type(type, direction);
    }
    document_.directions.push_back(std::move(direction));
    measure.directions.push_back(document_.directions.size() - 1);
}

// Replaces kind, content and wedge number together, so nothing of an earlier sibling is left
// unless the caller passes it back in, as the words cases do with the wedge number.
void set_direction_type(Direction& direction, std::string kind, std::optional<std::string> content,
                        WedgeNumber wedge_number) {
    direction.kind = std::move(kind);
    direction.content = std::move(content);
    direction.wedge_number = std::move(wedge_number);
}

/// Dynamics written as symbols inside other-dynamics text.
std::string replace_dynamic_symbols(std::string text) {
    struct Symbol {
        std::string_view written;
        std::string_view letters;
    };
    static constexpr Symbol symbols[] = {
        {"<sym>dynamicPiano</sym>", "p"},       {"<sym>dynamicForte</sym>", "f"},
        {"<sym>dynamicMezzo</sym>", "m"},       {"<sym>dynamicSforzando</sym>", "sf"},
        {"<sym>dynamicRinforzando</sym>", "r"}, {"<sym>dynamicNiente</sym>", "n"},
        {"<sym>dynamicZ</sym>", "z"},
    };
    for (const auto& [written, letters] : symbols) {
        // The search goes on behind the letters just put in, so replaced text is not scanned again
        // for the same symbol. Mezzo followed by Forte comes out as "mf".
        for (std::size_t at = text.find(written); at != std::string::npos;
             at = text.find(written, at + letters.size())) {
            text.replace(at, written.size(), letters);
        }
    }
    return text;
}

// Folds all children into one Direction. Words add to content that is already there and leave the
// kind alone: a dynamic p followed by the words "dolce" stays of kind "dynamic" with the content
// "pdolce". The other kinds replace what came before.
void Reader::read_direction_type(XmlNode type, Direction& direction) {
    for (const XmlNode child : type.elements()) {
        const std::string_view name = child.name();
        if (name == "pedal") {
            set_direction_type(direction, "pedal", attribute_or(child, "type", ""), NotAWedge{});
        } else if (name == "wedge") {
            const std::string wedge_type = attribute_or(child, "type", "");
            const auto number = child.attribute("number");
            const WedgeNumber wedge_number =
                number ? WedgeNumber(std::string(*number)) : WedgeNumber(UnnumberedWedge{});
            if (wedge_type == "crescendo" || wedge_type == "diminuendo") {
                set_direction_type(direction, wedge_type, "start", wedge_number);
            } else {
                // A closing wedge does not say whether it ends a crescendo or a diminuendo. Type
                // "stop" with number "1" gives kind "none", content "stop" and number "1", so the
                // number is what ties it to its start.
                set_direction_type(direction, "none", wedge_type, wedge_number);
            }
        } else if (name == "words" || name == "other-dynamics") {
            // Words append to what the direction already says.
            const auto text = child.text();
            if (text && direction.content) {
                *direction.content += *text;
            } else if (text) {
                set_direction_type(direction, "words", std::string(*text), direction.wedge_number);
            } else if (!direction.content) {
                set_direction_type(direction, "words", std::nullopt, direction.wedge_number);
            }
        } else if (name == "dynamics") {
            const auto marks = child.elements();
            if (marks.empty()) {
                continue;
            }
            const XmlNode first = *marks.begin();
            if (first.name() == "other-dynamics") {
                if (const auto text = first.text()) {
                    set_direction_type(direction, "words", replace_dynamic_symbols(std::string(*text)), NotAWedge{});
                }
            } else {
                set_direction_type(direction, "dynamic", std::string(first.name()), NotAWedge{});
            }
        } else if (name == "metronome") {
            // The content is an empty string rather than none, so words that follow are appended
            // and the kind stays "metronome".
            set_direction_type(direction, "metronome", std::string(), NotAWedge{});
        } else if (name == "octave-shift") {
            set_direction_type(direction, "octave-shift", attribute_or(child, "type", ""), NotAWedge{});
        }
    }
}

// ---- attributes ----

Read<void> Reader::read_attributes(XmlNode attributes, Measure& measure) {
    const double began_time = state_.time;
    const std::int64_t began_position = state_.position;
    for (const XmlNode child : attributes.elements()) {
        const std::string_view name = child.name();
        if (name == "divisions") {
            const auto divisions = TRY(parse_int(child.text(), "divisions"));
            // Zero would divide by zero in seconds, and a negative value would run the clock
            // backwards.
            if (divisions < 1) {
                return base::fail(unsupported(fmt::format("divisions must be positive, got {}", divisions)));
            }
            state_.divisions = divisions;
        } else if (name == "transpose") {
            state_.transposition = TRY(parse_int(child_text(child, "chromatic"), "transpose"));
        } else if (name == "time" && !measure.time_signature) {
            TimeSignature signature{.time = began_time, .position = began_position, .divisions = state_.divisions};
            if (const auto symbol = child.attribute("symbol")) {
                const bool cut = *symbol == "cut";
                const bool common = *symbol == "common";
                // With a symbol the beats are not read: cut is 2/2, common is 4/4, and any other
                // symbol leaves -1 in both fields.
                signature.numerator = cut ? 2 : common ? 4 : -1;
                signature.denominator = cut ? 2 : common ? 4 : -1;
            } else {
                const auto beats = child_text(child, "beats");
                const auto beat_type = child_text(child, "beat-type");
                // A time element with neither value sets no signature, so a later one in the
                // measure can still do so. With just one of the two missing, the missing one goes
                // to parse_int as empty text.
                if (!beats && !beat_type) {
                    continue;
                }
                signature.numerator = TRY(parse_int(beats, "time signature beats"));
                signature.denominator = TRY(parse_int(beat_type, "time signature beat-type"));
            }
            measure.time_signature = signature;
        }
    }
    return {};
}

// ---- notes ----

Read<void> Reader::read_pitch(XmlNode pitch, XmlNote& note) {
    // Semitones above C, looked up by letter. Octave numbers change at C, so A and B are the high
    // steps 9 and 11 of their octave.
    static constexpr std::int64_t steps[] = {9, 11, 0, 2, 4, 5, 7};  // A to G
    const std::string_view step = base::trim(child_text(pitch, "step").value_or(""));
    if (step.size() != 1 || step[0] < 'A' || step[0] > 'G') {
        return base::fail(unsupported(fmt::format("unknown pitch step {}", base::quoted(step))));
    }
    std::int64_t alter = 0;
    const auto alter_text = child_text(pitch, "alter");
    const std::string_view alter_trimmed = base::trim(alter_text.value_or(""));
    if (!alter_trimmed.empty()) {
        const auto value = base::parse_float(alter_trimmed);
        // The bound keeps the plain addition of step and alter below far from overflow, so only
        // the sums with transposition and octave need checking. Fractions are cut off: "0.5" gives
        // 0 and "-1" gives -1.
        if (!value || !std::isfinite(*value) || std::abs(*value) > 1e6) {
            return base::fail(unsupported(fmt::format("invalid alter {}", base::quoted(*alter_text))));
        }
        alter = static_cast<std::int64_t>(std::trunc(*value));
    }
    const auto octave = TRY(parse_int(child_text(pitch, "octave"), "octave"));
    const auto octaves = TRY(multiply(octave, 12));
    // MIDI numbering, where C4 is 60; that is why one octave is added. A4 without transposition is
    // 9 + 48 + 12 = 69, and with a transposition of -2 it is 67.
    note.pitch = TRY(add(TRY(add(state_.transposition, steps[step[0] - 'A'] + alter)), TRY(add(octaves, 12))));
    return {};
}

void Reader::read_notations(XmlNode notations, XmlNote& note) {
    for (const XmlNode child : notations.elements()) {
        const std::string_view name = child.name();
        if (name == "tied") {
            const auto type = child.attribute("type");
            if (type == "start") {
                note.tie_start = true;
            }
            if (type == "stop") {
                note.tie_stop = true;
            }
        } else if (name == "slur") {
            // A slur without a number counts as number "1". The note keeps only the index into the
            // document's list.
            document_.slurs.push_back({attribute_or(child, "type", ""), attribute_or(child, "number", "1")});
            note.slurs.push_back(document_.slurs.size() - 1);
        } else if (name == "fermata") {
            note.fermata = true;
        } else if (name == "arpeggiate") {
            note.arpeggiate = true;
        } else if (name == "ornaments") {
            for (const XmlNode ornament : child.elements()) {
                if (ornament.name() == "wavy-line") {
                    note.wavy_line =
                        WavyLine{attribute_or(ornament, "type", ""), attribute_or(ornament, "number", "1")};
                } else if (ornament.name() == "trill-mark") {
                    note.trill = true;
                }
            }
        } else if (name == "articulations") {
            const auto first = child.elements().begin();
            if (first == child.elements().end()) {
                continue;
            }
            const std::string_view mark = (*first).name();
            // Joined with the old value so that a mark set by an earlier element, such as a
            // fermata written on its own, is not cleared again.
            note.accent = note.accent || mark == "accent";
            note.tenuto = note.tenuto || mark == "tenuto";
            note.fermata = note.fermata || mark == "fermata";
            note.staccato = note.staccato || mark == "staccato";
            note.arpeggiate = note.arpeggiate || mark == "arpeggiate";
            note.strong_accent = note.strong_accent || mark == "strong-accent";
        }
    }
}

// Handles the children in document order and relies on it: chord has to come before duration, as
// MusicXML prescribes, or the note would move the position like a note of its own. The seconds set
// here are provisional, since set_times replaces them for the notes that measures list.
Read<void> Reader::read_note(XmlNode element, Measure& measure) {
    XmlNote note;
    note.measure_index = state_.measure_index;
    note.divisions = state_.divisions;
    note.tempo = state_.tempo;
    note.print_object = element.attribute("print-object") != "no";
    for (const XmlNode child : element.elements()) {
        const std::string_view name = child.name();
        if (name == "chord") {
            note.chord = true;
            // Counts within one chord: the second note gets 1 and the third 2. The next note
            // without a chord element sets the count back to 0.
            ++state_.chord_count;
            note.chord_index = state_.chord_count;
            note.beam_begin = state_.beam_begin;
            note.beam_continue = state_.beam_continue;
            note.beam_end = state_.beam_end;
        } else if (name == "pitch") {
            TRY(read_pitch(child, note));
        } else if (name == "voice") {
            note.voice = TRY(parse_int(child.text(), "voice"));
        } else if (name == "staff") {
            note.staff = TRY(parse_int(child.text(), "staff"));
        } else if (name == "rest") {
            note.rest = true;
        } else if (name == "cue") {
            note.cue = true;
        } else if (name == "unpitched") {
            note.unpitched = true;
        } else if (name == "beam") {
            const auto text = child.text();
            if (text == "begin") {
                note.beam_begin = state_.beam_begin = true;
            }
            if (text == "continue") {
                note.beam_continue = state_.beam_continue = true;
            }
            if (text == "end") {
                note.beam_end = state_.beam_end = true;
            }
        } else if (name == "grace") {
            if (note.chord) {
                note.duration = state_.last_duration;
                note.start = state_.last_start;
                note.duration_seconds = seconds(state_, state_.last_duration);
            } else {
                // A grace note takes no time and does not move the position, so the note after it
                // has the same start.
                note.duration = 0;
                note.start = state_.position;
                note.duration_seconds = 0.0;
            }
            note.grace = true;
            note.grace_slash = child.attribute("slash") == "yes";
        } else if (name == "duration") {
            std::int64_t duration = TRY(parse_int(child.text(), "note duration"));
            if (note.chord) {
                // A chord note sounds with the note before it. If that one starts at 960 and lasts
                // 480, the position is already 1440, yet this note starts at 960 as well. Its own
                // written duration has to be a valid number but is otherwise not used.
                duration = state_.last_duration;
                note.start = state_.last_start;
            } else {
                note.start = state_.position;
                TRY(move_by(duration));
            }
            note.duration = duration;
            note.duration_seconds = seconds(state_, duration);
            note.grace = false;
        } else if (name == "notations") {
            read_notations(child, note);
        }
    }
    if (!note.chord) {
        state_.chord_count = 0;
    }
    // Also set after a chord note, with the values it took over, so a third or fourth note of the
    // chord finds the same start and duration.
    state_.last_duration = note.duration;
    state_.last_start = note.start;
    document_.notes.push_back(std::move(note));
    measure.notes.push_back(document_.notes.size() - 1);
    return {};
}

// ---- after reading ----

Read<void> Reader::unify_divisions() {
    std::vector<std::int64_t> part_divisions;
    for (const Part& part : document_.parts) {
        std::vector<std::int64_t> values;
        for (const Measure& measure : part.measures) {
            for (const std::size_t note : measure.notes) {
                values.push_back(document_.notes[note].divisions);
            }
        }
        std::ranges::sort(values);
        values.erase(std::unique(values.begin(), values.end()), values.end());
        // A single factor per part works only if the part never changes its divisions. A part in
        // which no measure lists a note gives no value at all and fails here too.
        if (values.size() != 1) {
            return base::fail(unsupported("every part must use a single <divisions> value"));
        }
        part_divisions.push_back(values.front());
    }
    std::int64_t common = part_divisions.front();
    for (const std::int64_t divisions : part_divisions) {
        // Dividing by the greatest common divisor before multiplying keeps the intermediate value
        // small, so only a result that is itself too large fails.
        common = TRY(multiply(common / std::gcd(common, divisions), divisions));
    }
    for (std::size_t p = 0; p < document_.parts.size(); ++p) {
        const std::int64_t factor = common / part_divisions[p];
        for (Measure& measure : document_.parts[p].measures) {
            for (const std::size_t index : measure.notes) {
                // Each reading of a measure made new notes, directions and marks, so no entry is
                // listed by two measures and none is scaled twice.
                XmlNote& note = document_.notes[index];
                note.duration = TRY(multiply(note.duration, factor));
                note.start = TRY(multiply(note.start, factor));
                note.divisions = common;
            }
            for (const std::size_t index : measure.directions) {
                document_.directions[index].position *= static_cast<double>(factor);
            }
            for (TempoMark& mark : measure.tempos) {
                mark.position = TRY(multiply(mark.position, factor));
                mark.divisions = common;
            }
            measure.start = TRY(multiply(measure.start, factor));
            if (measure.time_signature) {
                measure.time_signature->position = TRY(multiply(measure.time_signature->position, factor));
                measure.time_signature->divisions = common;
            }
        }
    }
    // set_times takes this for its default mark when the first part has no tempo.
    state_.divisions = common;
    return {};
}

/// The tempo map of the first part sets every note's time in seconds.
void Reader::set_times() {
    std::vector<TempoMark> marks;
    // Works on copies. The marks stored in the measures keep the time they were read at, while the
    // times below are worked out afresh from positions and tempos.
    for (const Measure& measure : document_.parts.front().measures) {
        marks.insert(marks.end(), measure.tempos.begin(), measure.tempos.end());
    }
    if (marks.empty()) {
        marks.push_back({state_.tempo, 0, state_.divisions, 0.0});
    }
    // Marks can be read out of order after a backup. Being stable, the sort leaves marks at one
    // position in reading order, and the lookup below then takes the last of them.
    std::ranges::stable_sort(marks, {}, &TempoMark::position);
    // The stretch before the first mark plays at 120. If that mark stands at 960 with 480
    // divisions, two quarters come before it and its time becomes 960 / 120 * 60 / 480 = 1 second.
    if (marks.front().position != 0) {
        marks.insert(marks.begin(), {120.0, 0, marks.front().divisions, 0.0});
    }
    marks.front().time = 0.0;
    // Each time builds on the one before, so the order of the marks and the zero at the front must
    // be settled first.
    for (std::size_t j = 1; j < marks.size(); ++j) {
        const TempoMark& previous = marks[j - 1];
        marks[j].time =
            previous.time + (((static_cast<double>(marks[j].position) - static_cast<double>(previous.position)) /
                              previous.tempo * 60.0) /
                             static_cast<double>(previous.divisions));
    }
    for (const Part& part : document_.parts) {
        for (const Measure& measure : part.measures) {
            for (const std::size_t index : measure.notes) {
                XmlNote& note = document_.notes[index];
                // The segment whose span holds the onset; an onset outside every span takes the last mark.
                const auto after = std::ranges::upper_bound(marks, note.start, {}, &TempoMark::position);
                const TempoMark& mark = after == marks.begin() ? marks.back() : *(after - 1);
                // Divisions per second: tempo 120 at 480 divisions gives 960, so a note 480 after
                // its mark starts half a second later.
                const double rate = (mark.tempo / 60.0) * static_cast<double>(mark.divisions);
                note.start_seconds =
                    (static_cast<double>(note.start) - static_cast<double>(mark.position)) / rate + mark.time;
                // The tempo at the onset holds for the whole note, even if the tempo changes while
                // it sounds.
                note.duration_seconds = static_cast<double>(note.duration) / rate;
                note.tempo = mark.tempo;
            }
        }
    }
}

}  // namespace

// Text that is not well-formed XML is reported as Malformed, with the parser's own message; a
// document that parses but cannot be read as a score fails inside Reader::read. The XML tree lives
// until the reading is done, as its nodes are used throughout.
base::Result<Document, ScoreError> Document::parse(std::string_view text, std::span<const PlayedMeasure> played) {
    auto xml = base::XmlDocument::parse(text);
    if (!xml) {
        return base::fail(ScoreError{ScoreErrorKind::Malformed, xml.error().display()});
    }
    return Reader(played).read(*xml);
}

}  // namespace quova_virtuoso::score::musicxml
