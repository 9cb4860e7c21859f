// One voice's music line: every event in order, with measure fills, measure-number carriers, tuplet openings,
// cross-voice slur carriers, barlines, endings, inline fields and the measure's overlays before its barline.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <compare>
#include <map>
#include <set>

#include "base/unicode.h"
#include "base/utf8.h"
#include "orvik/lower/voice/state.h"
#include "orvik/syntax/hex.h"
#include "orvik/syntax/text.h"
#include "orvik/to_abc/attachments.h"
#include "orvik/to_abc/voice_text.h"

namespace orvik_core::to_abc {

namespace {

using model::Fraction;

// Multiplying in 64 bits cannot overflow for two 32-bit factors, so the comparison with
// Fraction::saturated sees the true product before it is narrowed. A result above that limit
// becomes the limit instead of wrapping to a small number.
std::uint32_t saturating_product(std::uint32_t a, std::uint32_t b) {
    const std::uint64_t product = std::uint64_t{a} * b;
    return product > Fraction::saturated ? Fraction::saturated : static_cast<std::uint32_t>(product);
}

// Notes, chords and rests count; spacers, barlines, inline fields and labels do not. The answer
// drives three decisions: the note count of a tuplet, the event where a counted rest may start,
// and whether a rest is the sole content of its measure.
bool is_counted(const model::TimedEvent& event) {
    return std::holds_alternative<model::NoteEvent>(event.kind) ||
           std::holds_alternative<model::ChordEvent>(event.kind) ||
           std::holds_alternative<model::RestEvent>(event.kind);
}

/// The measure-number carrier of a measure whose label is not its default number.
std::optional<std::string> measure_number_carrier(const model::Measure& measure) {
    if (!measure.label) {
        return std::nullopt;
    }
    const std::string_view label = base::trim(*measure.label);
    const std::uint32_t index = measure.measure.index;
    // Measure indexes start at 0 and default labels at 1, so index 4 with the label "5" needs no
    // carrier, while "5a" gives n=5a. An index already at the saturation limit is compared as it
    // is, without adding 1.
    const std::uint32_t default_number = index == Fraction::saturated ? index : index + 1;
    if (label.empty() || label == std::to_string(default_number)) {
        return std::nullopt;
    }
    if (needs_hex(label)) {
        return "orvik-measure-number n-hex=" + hex::encode_hex_utf8(label);
    }
    bool spaced = false;
    for (const char32_t c : base::CodePoints(label)) {
        spaced = spaced || base::is_white_space(c);
    }
    // A label with white space inside, such as "5 a", needs quotes to stay one value. A label
    // without any is written bare.
    if (spaced) {
        return "orvik-measure-number n=\"" + abc_carrier_quoted(label) + "\"";
    }
    return "orvik-measure-number n=" + std::string(label);
}

// Numbers give "2" and ranges "1-3" whatever the flag says; `quote_text` matters for text parts
// alone. Quoted text is put on one line and has its backslashes and quotes escaped, so the text
// a"b comes out as "a\"b".
std::string ending_part_text(const model::RepeatEndingPartModel& part, bool quote_text) {
    if (const auto* number = std::get_if<model::EndingNumberPart>(&part)) {
        return std::to_string(number->number);
    }
    if (const auto* range = std::get_if<model::EndingRangePart>(&part)) {
        return fmt::format("{}-{}", range->first, range->last);
    }
    const std::string& text = std::get<model::EndingTextPart>(part).text;
    if (!quote_text) {
        return text;
    }
    std::string out = "\"";
    for (const char c : on_one_line(text)) {
        if (c == '\\' || c == '"') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out + "\"";
}

// Builds the line in two passes. prepare() looks over the whole voice and records, by event or
// measure index, which barlines merge, which events are swallowed, which rests become "Z", and
// which numbers and overlays each measure has. write() then walks the events once, in order, and
// appends to line_; enter_measure handles the change of measure before an event, and the
// write_kind overload for the event's kind appends its text. Items from one pass to the other
// travel through the member tables, so those must be complete before the first event is written.
class VoiceWriter {
  public:
    // The voice, score meter and emits are kept by reference and must outlive the writer;
    // write_voice builds and uses it within one expression.
    VoiceWriter(const model::Voice& voice, UnitLength unit, const std::optional<model::MeterModel>& score_meter,
                std::size_t voice_index, const XvoiceEmits& emits, std::string lead)
        : line_(std::move(lead)),
          voice_(voice),
          unit_(unit),
          score_meter_(score_meter),
          voice_index_(voice_index),
          emits_(emits),
          shift_(lower::voice::voice_octave_shift(voice.properties)),
          octave_param_(lower::voice::voice_octave_param(voice.properties)),
          clef_octave_(octave_param_) {}

    // Call it once per writer: prepare() adds to the overlay table, and the finished line is moved
    // out of line_ at the end.
    std::string write() {
        prepare();
        const std::vector<model::TimedEvent>& events = voice_.events;
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (!skipped_[i]) {
                write_event(i);
            }
        }
        // What is still in the table belongs to measures that no later barline or measure change
        // closed, typically a last measure without a final barline. The map hands them over in
        // measure order.
        for (auto& [index, segments] : overlays_) {
            write_overlays(segments);
        }
        // Event writers end their text with a space as separator, so the last one leaves a space
        // that belongs to nothing.
        trim_line_end();
        // An empty line would end the tune: a voice with nothing to write has no music line at all.
        std::string out = std::move(line_);
        // A part label with brackets may have closed the line already; a second line feed here
        // would make the empty line that ends a tune.
        if (!out.empty() && !out.ends_with('\n')) {
            out += '\n';
        }
        for (const std::string& line : lyric_and_symbol_lines(voice_)) {
            out += line;
            out += '\n';
        }
        return out;
    }

  private:
    void trim_line_end() {
        while (!line_.empty() && (line_.back() == ' ' || line_.back() == '\t')) {
            line_.pop_back();
        }
    }

    // The order of steps matters. Overlays and measure numbers come first because the rest
    // planners refuse measures that have them, barline merging comes next because
    // plan_counted_rest checks skipped_, and plan_measure_rests runs last because it passes over
    // rests already taken by a counted rest.
    void prepare() {
        const std::vector<model::TimedEvent>& events = voice_.events;
        for (const model::Measure& measure : voice_.measures) {
            for (const model::OverlaySegment& segment : measure.overlays) {
                // The key is the segment's own measure_index, not the index of the measure that
                // holds it. The stored pointers lead into voice_.measures, and segments of one
                // measure keep their order.
                overlays_[segment.measure_index].push_back(&segment);
            }
            if (auto carrier = measure_number_carrier(measure)) {
                measure_numbers_.emplace(measure.measure.index, std::move(*carrier));
            }
        }
        std::vector<TupletInput> inputs;
        inputs.reserve(events.size());
        for (const model::TimedEvent& event : events) {
            // The input points at the event's own attachment list, which stays in place for the
            // whole call. A chord counts as 1 however many members it has.
            inputs.push_back(TupletInput{&event.attachments.tuplets, is_counted(event) ? 1U : 0U});
        }
        tuplets_ = plan_tuplets(inputs, false);

        skipped_.assign(events.size(), false);
        merged_.assign(events.size(), {});
        // Two barline events in a row are joined when they share a span and the second is a repeat
        // start: "||" then "|:" becomes "||:", and "|]" then "|:" becomes "[|:". The joined text
        // is stored at the first event and the second is skipped, so nothing can come between them
        // in the line.
        for (std::size_t i = 0; i + 1 < events.size(); ++i) {
            const auto* first = std::get_if<model::MeasureBarline>(&events[i].kind);
            const auto* second = std::get_if<model::MeasureBarline>(&events[i + 1].kind);
            if (skipped_[i] || first == nullptr || second == nullptr || first->span != second->span ||
                second->kind != model::BarlineKind::RepeatStart) {
                continue;
            }
            if (first->kind == model::BarlineKind::Double) {
                merged_[i] = "||:";
                skipped_[i + 1] = true;
            } else if (first->kind == model::BarlineKind::ThickThin) {
                merged_[i] = "[|:";
                skipped_[i + 1] = true;
            }
        }
        for (const model::Measure& measure : voice_.measures) {
            if (measure.multi_rest && *measure.multi_rest > 1) {
                plan_counted_rest(measure, *measure.multi_rest);
            }
        }
        plan_measure_rests();
    }

    /// The measure length in force at event `i`: the last meter change before it, else the voice's own meter,
    /// else the header's; none in free meter.
    std::optional<Fraction> measure_length_at(std::size_t i) const {
        const std::vector<model::TimedEvent>& events = voice_.events;
        // The search runs backwards from the event before `i`, so the nearest meter change wins. A
        // change to free meter also ends the search and returns no length, rather than falling
        // back to an earlier meter.
        for (std::size_t k = i; k-- > 0;) {
            if (const auto* meter = std::get_if<model::MeterModel>(&events[k].kind)) {
                return meter->measure_length;
            }
        }
        const std::optional<model::MeterModel>& meter = voice_.meter ? voice_.meter : score_meter_;
        return meter ? meter->measure_length : std::nullopt;
    }

    /// A multimeasure rest of `count` measures from `opening` is written as one counted rest, "Z3", when that is all
    /// its measures hold: a plain rest of a full measure each, with plain barlines between them, and no measure
    /// number or overlay of their own; the counted rest reads back as the same rests. Otherwise its rests stay
    /// one by one.
    void plan_counted_rest(const model::Measure& opening, std::uint32_t count) {
        const std::vector<model::TimedEvent>& events = voice_.events;
        const std::uint32_t first = opening.measure.index;
        std::size_t start = 0;
        // Finds the first note, chord or rest of the opening measure; barlines and inline fields
        // before it stay outside the counted rest and are written as usual.
        while (start < events.size() && !(events[start].measure.index == first && is_counted(events[start]))) {
            ++start;
        }
        if (start == events.size() || overlays_.contains(first)) {
            return;
        }
        const std::optional<Fraction> length = measure_length_at(start);
        // The length is taken once, at the first rest. It holds for the whole run because the loop
        // below accepts nothing but a barline between two rests, so no meter change can slip in.
        const auto is_full_measure_rest = [&](std::size_t i, std::uint32_t measure) {
            const auto* rest = std::get_if<model::RestEvent>(&events[i].kind);
            return rest != nullptr && !rest->invisible && events[i].measure.index == measure &&
                   events[i].attachments.empty() && length && std::is_eq(events[i].duration <=> *length);
        };
        if (!is_full_measure_rest(start, first)) {
            return;
        }
        std::size_t at = start;
        // `at` steps from one accepted rest to the next, two events at a time. With a count of 3
        // and the first rest at event 4, it needs barlines at 5 and 7 and full rests at 6 and 8.
        // The first miss returns with nothing recorded, which leaves all the rests to be written
        // singly.
        for (std::uint32_t k = 1; k < count; ++k) {
            const std::uint32_t measure = first + k;
            const std::size_t barline = at + 1;
            const auto* plain =
                barline < events.size() ? std::get_if<model::MeasureBarline>(&events[barline].kind) : nullptr;
            // A later measure with its own number or overlay would have no place to show it inside
            // one "Z3". The opening measure may have a number, since enter_measure writes that
            // before the rest.
            if (plain == nullptr || plain->kind != model::BarlineKind::Regular || skipped_[barline] ||
                barline + 1 >= events.size() || !is_full_measure_rest(barline + 1, measure) ||
                measure_numbers_.contains(measure) || overlays_.contains(measure)) {
                return;
            }
            at = barline + 1;
        }
        // Everything after the first rest up to and including the last one is skipped, events 5 to
        // 8 in a run of 3 that starts at 4. The first stays unskipped, because writing it puts out
        // the counted rest.
        std::fill(skipped_.begin() + static_cast<std::ptrdiff_t>(start) + 1,
                  skipped_.begin() + static_cast<std::ptrdiff_t>(at) + 1, true);
        counted_rests_.emplace(start, count);
    }

    /// A measure's whole-measure rest is written "Z" ("X" unseen) when it reads back as the same rest: it is all
    /// its measure holds, it lasts as long as the meter in force says a measure does, and it carries nothing.
    void plan_measure_rests() {
        struct Rested {
            Fraction duration;
            std::uint32_t events = 0;  ///< notes, chords and rests of the measure
        };
        // Candidates by measure index, with the duration the measure declares for its rest.
        // Measures with an overlay are left out from the start.
        std::map<std::uint32_t, Rested> rested;
        for (const model::Measure& measure : voice_.measures) {
            if (measure.measure_rest && !overlays_.contains(measure.measure.index)) {
                rested.emplace(measure.measure.index, Rested{*measure.measure_rest});
            }
        }
        if (rested.empty()) {
            return;
        }
        const std::vector<model::TimedEvent>& events = voice_.events;
        for (const model::TimedEvent& event : events) {
            if (const auto found = rested.find(event.measure.index); found != rested.end() && is_counted(event)) {
                ++found->second.events;
            }
        }
        // The walk below keeps the meter in force up to date as it goes, which gives the same
        // answer as measure_length_at without searching back from every rest.
        const std::optional<model::MeterModel>& opening = voice_.meter ? voice_.meter : score_meter_;
        // The measure length in force; free meter has none, and no rest of it is a measure's.
        bool metered = opening && opening->measure_length;
        Fraction length = metered ? *opening->measure_length : Fraction{};
        for (std::size_t i = 0; i < events.size(); ++i) {
            const model::TimedEvent& event = events[i];
            if (const auto* meter = std::get_if<model::MeterModel>(&event.kind)) {
                metered = meter->measure_length.has_value();
                length = meter->measure_length.value_or(Fraction{});
                continue;
            }
            const auto found = rested.find(event.measure.index);
            // "Z" and "X" are written without prefix, suffix or length, so a rest that has
            // attachments, starts later than the measure's beginning or shares the measure with
            // another counted event must keep its plain form.
            if (found == rested.end() || found->second.events != 1 ||
                !std::holds_alternative<model::RestEvent>(event.kind) || skipped_[i] || counted_rests_.contains(i) ||
                !event.attachments.empty() || !event.start.is_zero() || !metered) {
                continue;
            }
            // The rest has to match both the measure's declared rest and the meter. A rest of 1/1
            // qualifies in 4/4, but under 3/4 it stays "z" with an explicit length, because "Z"
            // would read back as 3/4.
            if (std::is_eq(event.duration <=> found->second.duration) && std::is_eq(event.duration <=> length)) {
                measure_rests_.insert(i);
            }
        }
    }

    void write_overlays(std::vector<const model::OverlaySegment*>& segments) {
        for (const model::OverlaySegment* segment : segments) {
            line_ += overlay_str(*segment, unit_, shift_);
        }
        segments.clear();
    }

    // Removing the entry after writing makes a second call for the same measure do nothing, so a
    // measure with two barlines, or one left after its barline, does not repeat its overlays.
    void write_overlays_of(std::uint32_t measure) {
        if (const auto found = overlays_.find(measure); found != overlays_.end()) {
            write_overlays(found->second);
            overlays_.erase(found);
        }
    }

    /// Barlines after which a measure-number carrier is written rather than before.
    bool carries_number_after(std::size_t i) const {
        const auto* barline = std::get_if<model::MeasureBarline>(&voice_.events[i].kind);
        if (barline == nullptr) {
            return false;
        }
        // A merged barline qualifies whatever its own kind, since its text ends in a repeat start;
        // a plain "||" does not.
        return !merged_[i].empty() || barline->kind == model::BarlineKind::Regular ||
               barline->kind == model::BarlineKind::ThickThin || barline->kind == model::BarlineKind::RepeatStart;
    }

    // Runs before each written event. Within the current measure it acts on barlines alone,
    // putting the overlays in front of them. On a new measure it first finishes the old one's
    // overlays, then fills any gap, then deals with the new measure's number. A barline that opens
    // a measure takes the second path, so that measure's overlays wait for a later barline.
    void enter_measure(std::size_t i) {
        const model::TimedEvent& event = voice_.events[i];
        const std::uint32_t measure = event.measure.index;
        if (written_any_ && measure == current_measure_) {
            if (std::holds_alternative<model::MeasureBarline>(event.kind)) {
                write_overlays_of(measure);
            }
            return;
        }
        std::uint32_t missing = 0;
        if (written_any_) {
            write_overlays_of(current_measure_);
            missing = current_measure_ == Fraction::saturated ? current_measure_ : current_measure_ + 1;
        }
        // Measures without any event still need a place in the line, so each gets a spacer and a
        // barline. Going from measure 1 to 4 writes "y | " twice, for 2 and 3; a voice whose first
        // event lies in measure 2 also gets two, for 0 and 1.
        for (; missing < measure; ++missing) {
            line_ += "y | ";
        }
        if (const auto carrier = measure_numbers_.find(measure); carrier != measure_numbers_.end()) {
            // When the measure opens with such a barline, the carrier is held back and the same
            // write_event call puts it out right after the barline text.
            if (carries_number_after(i)) {
                pending_number_ = carrier->second;
            } else {
                line_ += "[I:" + carrier->second + "] ";
            }
        }
        current_measure_ = measure;
    }

    // The order in the line is measure change, tuplet opening, cross-voice carriers, then the
    // event itself. written_any_ is set after enter_measure, which needs it to tell the very first
    // event from one that stays in measure 0.
    void write_event(std::size_t i) {
        const model::TimedEvent& event = voice_.events[i];
        enter_measure(i);
        written_any_ = true;
        line_ += tuplets_.prefixes[i];

        const model::EventAttachments* attachments = &event.attachments;
        model::EventAttachments stripped;
        if (const auto found = emits_.find({voice_index_, i}); found != emits_.end()) {
            std::vector<std::size_t> removed;
            for (const XvoiceSlurEmit& emit : found->second) {
                line_ += fmt::format("[I:orvik-xvoice-slur pair={} role={}]", emit.pair,
                                     emit.role == model::SlurRole::Start ? "start" : "stop");
                removed.push_back(emit.slur_index);
            }
            stripped = event.attachments;
            // Erasing from the highest index down keeps the remaining indexes valid: for 0 and 2,
            // slot 2 goes first and 0 still names the same slur. Dropping duplicates matters too,
            // because a second erase at the same index would remove a neighbour.
            std::sort(removed.begin(), removed.end(), std::greater<>());
            removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
            for (const std::size_t index : removed) {
                if (index < stripped.slurs.size()) {
                    stripped.slurs.erase(stripped.slurs.begin() + static_cast<std::ptrdiff_t>(index));
                }
            }
            // The carriers replace these slur ends, so the event is written from the copy without
            // them; otherwise event_prefix and event_suffix would be given the same ends again.
            // The voice itself is not changed.
            attachments = &stripped;
        }

        // The overload is picked by the event's kind at compile time, so a new alternative in the
        // variant needs its own write_kind. The index goes along for the kinds that look up plans
        // by event: rests, spacers and barlines.
        std::visit([&](const auto& kind) { write_kind(kind, event, *attachments, tuplets_.scales[i], i); }, event.kind);
    }

    std::string length(Fraction duration, const TupletScale& scale) const {
        return length_text(duration, scale, unit_);
    }

    void write_kind(const model::NoteEvent& note, const model::TimedEvent& event,
                    const model::EventAttachments& attachments, const TupletScale& scale, std::size_t) {
        line_ += event_prefix(attachments);
        if (note.written_accidental) {
            line_ += accidental_str(note.written_accidental->code);
        }
        // The stored octave is reduced by the voice's shift, the same shift that write_overlays
        // hands to overlays, so both halves of a measure agree on their octaves.
        line_ += pitch_letter_str(note.letter, written_octave(note.octave, shift_));
        line_ += length(event.duration, scale);
        line_ += event_suffix(attachments);
        line_ += ' ';
    }

    void write_kind(const model::ChordEvent& chord, const model::TimedEvent&,
                    const model::EventAttachments& attachments, const TupletScale& scale, std::size_t) {
        // Slurs on single members are gathered on the chord as a whole and written outside the
        // brackets. One already there with the same id and role is not added again, so a slur
        // noted on three members appears once.
        model::EventAttachments copy = attachments;
        for (const model::ChordMemberEvent& member : chord.members) {
            for (const model::SlurAttachment& slur : member.attachments.slurs) {
                const bool known = std::any_of(copy.slurs.begin(), copy.slurs.end(), [&](const auto& other) {
                    return other.id == slur.id && other.role == slur.role;
                });
                if (!known) {
                    copy.slurs.push_back(slur);
                }
            }
        }
        // Each member writes its own tie inside the brackets; a tie after the closing bracket would tie them all.
        copy.ties.clear();
        line_ += event_prefix(copy);
        std::vector<std::string> lengths;
        lengths.reserve(chord.members.size());
        for (const model::ChordMemberEvent& member : chord.members) {
            lengths.push_back(length(member.duration, scale));
        }
        // Lengths are compared as written text. If no neighbours differ, one length follows the
        // bracket, as in [CE]2; if any do, each member has its own, as in [C2E4] for a quarter and
        // a half note with a unit of 1/8.
        const bool uniform = std::adjacent_find(lengths.begin(), lengths.end(), std::not_equal_to<>()) == lengths.end();
        line_ += '[';
        for (std::size_t m = 0; m < chord.members.size(); ++m) {
            const model::ChordMemberEvent& member = chord.members[m];
            for (const model::DecorationAttachment& decoration : member.attachments.decorations) {
                // A decoration on the first member that the chord also has by name went out with
                // the chord's prefix, so it is not repeated inside the brackets. Other members are
                // not compared.
                const bool written_before =
                    m == 0 && std::any_of(attachments.decorations.begin(), attachments.decorations.end(),
                                          [&](const auto& own) { return own.name == decoration.name; });
                if (!written_before) {
                    line_ += placed_decoration_str(decoration);
                }
            }
            if (member.written_accidental) {
                line_ += accidental_str(member.written_accidental->code);
            }
            line_ += pitch_letter_str(member.letter, written_octave(member.octave, shift_));
            if (!uniform) {
                line_ += lengths[m];
            }
            if (std::any_of(member.attachments.ties.begin(), member.attachments.ties.end(),
                            [](const auto& tie) { return tie.role == model::SlurRole::Start; })) {
                line_ += '-';
            }
        }
        line_ += ']';
        // A chord without members also counts as uniform, and then there is no front element to
        // read.
        if (uniform && !chord.members.empty()) {
            line_ += lengths.front();
        }
        line_ += event_suffix(copy);
        line_ += ' ';
    }

    void write_kind(const model::RestEvent& rest, const model::TimedEvent& event,
                    const model::EventAttachments& attachments, const TupletScale& scale, std::size_t i) {
        if (const auto counted = counted_rests_.find(i); counted != counted_rests_.end()) {
            line_ += "Z" + std::to_string(counted->second) + ' ';
            // The measures it counts are written with it.
            current_measure_ += counted->second - 1;
            return;
        }
        if (measure_rests_.contains(i)) {
            line_ += rest.invisible ? "X " : "Z ";
            return;
        }
        line_ += event_prefix(attachments);
        line_ += rest.invisible ? 'x' : 'z';
        line_ += length(event.duration, scale);
        line_ += event_suffix(attachments);
        line_ += ' ';
    }

    void write_kind(const model::SpacerEvent&, const model::TimedEvent&, const model::EventAttachments& attachments,
                    const TupletScale&, std::size_t i) {
        line_ += event_prefix(attachments);
        // Marks that end a measure need no spacer to stand on: read back, they sit at the barline all the same,
        // and a tie from the note before them still reaches the note after the barline.
        if (!(only_marks(attachments) && next_is_barline_or_end(i))) {
            line_ += 'y';
        }
        line_ += event_suffix(attachments);
        line_ += ' ';
    }

    // True when the attachments hold chord symbols, annotations or decorations and nothing else.
    // An empty set gives false, so a bare spacer keeps its "y".
    static bool only_marks(const model::EventAttachments& attachments) {
        model::EventAttachments rest = attachments;
        rest.chord_symbols.clear();
        rest.annotations.clear();
        rest.decorations.clear();
        return rest.empty() && !attachments.empty();
    }

    bool next_is_barline_or_end(std::size_t i) const {
        const std::vector<model::TimedEvent>& events = voice_.events;
        std::size_t next = i + 1;
        // Skipped events leave no text of their own, so they cannot be what follows in the line.
        while (next < events.size() && skipped_[next]) {
            ++next;
        }
        return next == events.size() || std::holds_alternative<model::MeasureBarline>(events[next].kind);
    }

    // The event's attachments are not written here. A dashed barline has its style in an
    // instruction just before the bar text, and a pending measure number follows the text.
    void write_kind(const model::MeasureBarline& barline, const model::TimedEvent&, const model::EventAttachments&,
                    const TupletScale&, std::size_t i) {
        if (barline.kind == model::BarlineKind::Dashed) {
            line_ += "[I:orvik-barline-style style=dashed] ";
        }
        line_ += merged_[i].empty() ? std::string(barline_str(barline.kind)) : merged_[i];
        line_ += ' ';
        if (pending_number_) {
            line_ += "[I:" + *pending_number_ + "] ";
            pending_number_.reset();
        }
    }

    // Parts are joined with commas after the bracket, so 1 and the range 3-4 give "[1,3-4 ".
    void write_kind(const model::EndingEvent& ending, const model::TimedEvent&, const model::EventAttachments&,
                    const TupletScale&, std::size_t) {
        std::vector<std::string> parts;
        parts.reserve(ending.parts.size());
        for (const model::RepeatEndingPartModel& part : ending.parts) {
            parts.push_back(ending_part_text(part, true));
        }
        line_ += fmt::format("[{} ", fmt::join(parts, ","));
    }

    void write_kind(const model::EndingCloseEvent& close, const model::TimedEvent&, const model::EventAttachments&,
                    const TupletScale&, std::size_t) {
        // A close without parts, or with any text part, writes nothing. The rest put bare numbers
        // and ranges into the one quoted n value, for example n="1,3-4", which is why the parts
        // are not quoted separately.
        if (close.parts.empty() || std::any_of(close.parts.begin(), close.parts.end(), [](const auto& part) {
                return std::holds_alternative<model::EndingTextPart>(part);
            })) {
            return;
        }
        std::vector<std::string> parts;
        parts.reserve(close.parts.size());
        for (const model::RepeatEndingPartModel& part : close.parts) {
            parts.push_back(ending_part_text(part, false));
        }
        line_ += fmt::format("[I:ov ec t={} l={} n=\"{}\"] ", close.close == model::EndingCloseType::Stop ? "s" : "d",
                             close.side == model::EndingSide::Left ? "l" : "r", fmt::join(parts, ","));
    }

    void write_kind(const model::KeySignatureModel& key, const model::TimedEvent&, const model::EventAttachments&,
                    const TupletScale&, std::size_t) {
        // The restatement mark goes directly before the field it belongs to.
        if (key.restatement) {
            line_ += "[I:ov kr] ";
        }
        line_ += "[K:" + on_one_line(key.text) + "] ";
    }

    void write_kind(const model::MeterModel& meter, const model::TimedEvent&, const model::EventAttachments&,
                    const TupletScale&, std::size_t) {
        // Up to three fields come out in a fixed order: the symbol instruction, the restatement
        // mark, then M: itself.
        if (auto symbol = time_symbol_instruction(meter)) {
            line_ += "[I:" + *symbol + "] ";
        }
        if (meter.restatement) {
            line_ += "[I:ov mr] ";
        }
        line_ += "[M:" + on_one_line(meter.text) + "] ";
    }

    void write_kind(const model::ClefEvent& clef, const model::TimedEvent&, const model::EventAttachments&,
                    const TupletScale&, std::size_t) {
        // A clef with a `back` value is written purely as a carrier with its offsets, and leaves
        // clef_octave_ alone because no K: field changes the octave.
        if (clef.back) {
            std::string carrier = "orvik-clef-cursor";
            if (needs_hex(clef.clef)) {
                carrier += " clef-hex=" + hex::encode_hex_utf8(clef.clef);
            } else {
                carrier += " clef=\"" + abc_carrier_quoted(clef.clef) + "\"";
            }
            carrier += fmt::format(" back-n={} back-d={}", clef.back->numerator, clef.back->denominator);
            if (clef.pre_back) {
                carrier +=
                    fmt::format(" pre-back-n={} pre-back-d={}", clef.pre_back->numerator, clef.pre_back->denominator);
            }
            line_ += "[I:" + carrier + "] ";
            return;
        }
        const std::string_view name = base::trim(clef.clef);
        // The name goes unquoted into an inline field, so a "]" would close the field early and a
        // control character could break the line; such a clef, or an empty one, is not written.
        bool writable = !name.empty();
        for (const char32_t c : base::CodePoints(name)) {
            writable = writable && c != ']' && !base::is_control(c);
        }
        if (!writable) {
            return;
        }
        // The octave that keeps the voice's written octaves where they were under its own clef.
        const int voice_clef_shift =
            voice_.properties.clef ? lower::voice::clef_octave_shift(voice_.properties.clef->value) : 0;
        // With a parameter of 0 and a voice clef that shifts by 0, a change to a clef that shifts
        // by 1 gives -1 and writes octave=-1. Going back to the first clef gives 0, which differs
        // from the stored -1, so octave=0 is written to undo it. An unchanged value is left out.
        const int octave = octave_param_ + voice_clef_shift - lower::voice::clef_octave_shift(name);
        if (octave == clef_octave_) {
            line_ += fmt::format("[K:clef={}] ", name);
        } else if (octave >= -9 && octave <= 9) {
            line_ += fmt::format("[K:clef={} octave={}] ", name, octave);
            clef_octave_ = octave;
        }
    }

    /// ABC has no place for marks on a tempo or a part label: the chord symbols, annotations and decorations that
    /// a MusicXML import left on one stand on a spacer just before it.
    void write_marks_on_spacer(const model::EventAttachments& attachments) {
        if (attachments.chord_symbols.empty() && attachments.annotations.empty() && attachments.decorations.empty()) {
            return;
        }
        model::EventAttachments marks;
        marks.chord_symbols = attachments.chord_symbols;
        marks.annotations = attachments.annotations;
        marks.decorations = attachments.decorations;
        line_ += event_prefix(marks) + "y ";
    }

    void write_kind(const model::TempoModel& tempo, const model::TimedEvent&,
                    const model::EventAttachments& attachments, const TupletScale&, std::size_t) {
        write_marks_on_spacer(attachments);
        // Three forms are tried in turn: a sound-only tempo with a beat becomes a carrier, text
        // that needs hex goes through tempo_instruction, and the rest is shown as Q:. A sound-only
        // tempo without a beat falls through to the last two.
        if (tempo.sound_only && tempo.beat) {
            line_ += fmt::format("[I:orvik-sound-tempo bpm={} beat-n={} beat-d={}", tempo.bpm, tempo.beat->numerator,
                                 tempo.beat->denominator);
            if (tempo.text) {
                if (needs_hex(*tempo.text)) {
                    line_ += " text-hex=" + hex::encode_hex_utf8(*tempo.text);
                } else {
                    line_ += " text=\"" + abc_carrier_quoted(*tempo.text) + "\"";
                }
            }
            line_ += "] ";
        } else if (tempo.text && needs_hex(*tempo.text)) {
            if (auto carrier = tempo_instruction(tempo)) {
                line_ += "[I:" + *carrier + "] ";
            }
        } else {
            line_ += "[Q:" + tempo_display(tempo) + "] ";
        }
    }

    void write_kind(const model::PartLabelEvent& label, const model::TimedEvent&,
                    const model::EventAttachments& attachments, const TupletScale&, std::size_t) {
        write_marks_on_spacer(attachments);
        std::string text;
        for (const char32_t c : base::CodePoints(label.text)) {
            // Control characters, line feeds among them, turn into spaces before trimming, so the
            // label cannot split the line it stands on.
            base::append_utf8(text, base::is_control(c) ? U' ' : c);
        }
        const std::string trimmed(base::trim(text));
        const std::string encoded = text::encode_text_string(trimmed, false);
        if (trimmed.find_first_of("[]") == std::string::npos) {
            line_ += "[P:" + encoded + "] ";
            return;
        }
        // A label with brackets would end an inline field early: it gets a P: line of its own.
        trim_line_end();
        // The line feed is added only to a line with content that is still open, which avoids an
        // empty line when the label comes first or follows another P: line. Later events carry on
        // after the label on a new line.
        if (!line_.empty() && !line_.ends_with('\n')) {
            line_ += '\n';
        }
        line_ += "P:" + encoded + "\n";
    }

    std::string line_;  // the music line, from the voice's leading inline fields on
    const model::Voice& voice_;
    UnitLength unit_;
    const std::optional<model::MeterModel>& score_meter_;
    std::size_t voice_index_;
    const XvoiceEmits& emits_;
    int shift_ = 0;
    // Must stay declared before clef_octave_, which the constructor initialises from it; members
    // are initialised in declaration order.
    int octave_param_ = 0;
    // The octave value in force for clef changes: the voice's own at first, then the last one
    // written in a K: field.
    int clef_octave_ = 0;

    TupletPlan tuplets_;
    // One flag per event, set for barlines merged into the previous one and for the tail of a
    // counted rest.
    std::vector<bool> skipped_;
    // Joined barline text by event index; an empty string means the barline writes its own kind.
    std::vector<std::string> merged_;
    /// The first rest of each multimeasure rest written as one counted rest, and the measures it counts.
    std::map<std::size_t, std::uint32_t> counted_rests_;
    std::set<std::size_t> measure_rests_;  ///< events written as a one-measure "Z" or "X"
    std::map<std::uint32_t, std::string> measure_numbers_;
    std::map<std::uint32_t, std::vector<const model::OverlaySegment*>> overlays_;
    // Means nothing until written_any_ is set, since its starting 0 is also a real measure index.
    std::uint32_t current_measure_ = 0;
    bool written_any_ = false;
    std::optional<std::string> pending_number_;
};

}  // namespace

// Factors accumulate, so nested tuplets multiply: 3:2 inside 3:2 gives 9/4. The products are
// formed in 128 bits and then reduced; if that yields no fraction the state turns Invalid and
// stays so, and length_text then writes the duration unscaled. A `normal` of 0 is treated as 1 to
// keep the denominator from becoming zero.
void TupletScale::multiply(std::uint32_t actual, std::uint32_t normal) {
    if (state == State::Invalid) {
        return;
    }
    const Fraction current = state == State::None ? Fraction{1, 1} : ratio;
    const auto product = Fraction::reduced(model::UInt128{current.numerator} * actual,
                                           model::UInt128{current.denominator} * std::max<std::uint32_t>(normal, 1));
    if (!product) {
        state = State::Invalid;
        return;
    }
    state = State::Scaled;
    ratio = *product;
}

// First finds the span of events each tuplet id covers, then writes one opening at the span's
// first event and scales everything inside it. `tuplets` must be set in each input, as it is read
// without a null check.
TupletPlan plan_tuplets(const std::vector<TupletInput>& events, bool only_started) {
    struct Extent {
        std::size_t lowest = 0;
        std::size_t highest = 0;
        std::uint32_t actual = 0;
        std::uint32_t normal = 0;
        bool started = false;
    };
    std::map<std::uint32_t, Extent> extents;
    // Running totals, so the count for any span is one subtraction. Two notes, a barline and a
    // note give 0, 1, 2, 2, 3; a tuplet over all four events counts 3 - 0 and opens as "(3:2:3".
    std::vector<std::uint32_t> counted_before(events.size() + 1, 0);
    for (std::size_t i = 0; i < events.size(); ++i) {
        counted_before[i + 1] = counted_before[i] + events[i].notes;
        for (const model::TupletAttachment& tuplet : *events[i].tuplets) {
            // The first sighting fixes `lowest`; events are visited in order, so each later one
            // simply moves `highest`. If attachments of one id disagree on their numbers, the last
            // one wins.
            auto [at, inserted] = extents.try_emplace(tuplet.id, Extent{i, i, 0, 0, false});
            at->second.highest = i;
            at->second.actual = tuplet.actual;
            at->second.normal = tuplet.normal;
            at->second.started = at->second.started || tuplet.role == model::TupletRole::Start;
        }
    }
    TupletPlan plan;
    plan.prefixes.resize(events.size());
    plan.scales.resize(events.size());
    for (const auto& [id, extent] : extents) {
        // Tuplets outside 2 to 9 get neither an opening nor a factor, so their notes keep their
        // sounding lengths.
        if (extent.actual < 2 || extent.actual > 9 || (only_started && !extent.started)) {
            continue;
        }
        const std::uint32_t notes = counted_before[extent.highest + 1] - counted_before[extent.lowest];
        // Tuplets that open on the same event are appended in order of id, because the map is
        // sorted by it.
        plan.prefixes[extent.lowest] += fmt::format("({}:{}:{}", extent.actual, extent.normal, notes);
        // The factor covers the whole span, including events inside it that have no attachment for
        // this tuplet, in step with the count, which includes them as well.
        for (std::size_t i = extent.lowest; i <= extent.highest; ++i) {
            plan.scales[i].multiply(extent.actual, extent.normal);
        }
    }
    return plan;
}

// Divides the written duration by the unit. A note of 1/12 in a 3:2 tuplet is written as 1/12 ×
// 3/2 = 1/8; with a unit of 1/8 that is 8/8, reduced to 1/1. If scaling the duration fails, the
// unscaled one is used.
std::string length_text(Fraction duration, const TupletScale& scale, UnitLength unit) {
    Fraction written = duration;
    if (scale.state == TupletScale::State::Scaled) {
        if (const auto scaled = model::checked_product(duration, scale.ratio)) {
            written = *scaled;
        }
    }
    const std::uint32_t numerator = saturating_product(written.numerator, unit.denominator);
    std::uint32_t denominator = saturating_product(written.denominator, unit.numerator);
    // A zero numerator in the unit would otherwise lead to a division by zero in the ratio.
    if (denominator == 0) {
        denominator = 1;
    }
    const Fraction reduced = Fraction::reduced_or_saturated(numerator, denominator);
    return length_ratio_str(reduced.numerator, reduced.denominator);
}

// An octave of 5 with a shift of 1 is written as 4. The subtraction is done in int and then held
// to the range of a signed byte.
int written_octave(std::int8_t octave, int shift) {
    return std::clamp(int{octave} - shift, -128, 127);
}

std::string_view barline_str(model::BarlineKind kind) {
    // Looked up by the numeric value of BarlineKind, so the entries must keep the enum's order,
    // and a new kind needs its text at the matching place. A value past the end gives a plain "|".
    static constexpr std::array<std::string_view, 11> texts{"|",  "||", "|]", "|",   "|:", ":|",
                                                            "::", ".|", "|",  "[|]", "|||"};
    const auto code = static_cast<std::size_t>(kind);
    return code < texts.size() ? texts[code] : "|";
}

std::string write_voice(const model::Voice& voice, UnitLength unit, const std::optional<model::MeterModel>& score_meter,
                        std::size_t voice_index, const XvoiceEmits& emits, std::string lead) {
    return VoiceWriter(voice, unit, score_meter, voice_index, emits, std::move(lead)).write();
}

}  // namespace orvik_core::to_abc
