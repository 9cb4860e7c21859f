/*
 * Turns the lowered voice timelines of one tune, with its header values and %%score directives,
 * into the finished score model. The layout comes first: a directive is read into parts of staves
 * of voice indices, unplaced voices are added, and repeated listings are cut to a budget. Each
 * listing is then converted to a voice in a single walk that emits score events and gathers
 * measure facts together. Timelines are consumed piece by piece, so use counts and instruments are
 * collected before conversion starts. The header metadata is moved out last. The semantic
 * functions at the end also convert a single voice or measure on its own.
 */
#include "orvik/lower/assembly.h"

#include <algorithm>
#include <map>
#include <string>

#include "base/checked.h"
#include "base/overloaded.h"
#include "orvik/lower/accidental.h"
#include "orvik/lower/meter.h"
#include "orvik/lower/tempo.h"
#include "orvik/syntax/chars.h"

namespace orvik_core::lower {

namespace {

using diagnostic::Span;
using model::Fraction;
using parse::field::ScoreTokenKind;

/// Parts of staves of voice indices.
using Layout = std::vector<std::vector<std::vector<std::size_t>>>;

/// The last %%score directive that names a voice, if any.
const model::ScoreDirectiveModel* last_directive_naming_a_voice(
    const std::vector<model::ScoreDirectiveModel>& directives) {
    const model::ScoreDirectiveModel* used = nullptr;
    for (const auto& directive : directives) {
        // Any word token qualifies here, even one that matches no voice id. A later directive made
        // only of unknown words therefore still replaces an earlier one, and the voices then get
        // their own parts through add_unplaced_voices.
        if (std::any_of(directive.tokens.begin(), directive.tokens.end(),
                        [](const auto& token) { return token.token == ScoreTokenKind::Word; })) {
            used = &directive;
        }
    }
    return used;
}

/// Reads the groups of a %%score directive: a voice alone is a part of one staff, voices in parentheses share a
/// staff, and the staves in braces make one part when their voices belong to one instrument (else one part
/// each). Words that name no voice are passed over.
class DirectiveGrouping {
  public:
    // Keeps a reference to the timelines and keys its map with views of their ids, so the
    // timelines must outlive this object and stay unchanged while it is in use.
    explicit DirectiveGrouping(const std::vector<model::VoiceTimeline>& timelines) : timelines_(timelines) {
        for (std::size_t i = 0; i < timelines.size(); ++i) {
            // emplace leaves an existing key alone, so when two timelines share an id a directive
            // reaches only the first. The other one is still unplaced after the read and gets a
            // part of its own.
            voice_index_.emplace(timelines[i].id.text, i);
        }
    }

    // Runs the tokens through a small state machine: voices collect in parenthesis_ or brace_
    // while such a group is open, and move to layout_ when it closes. For voices 0 to 2 with ids
    // V#1, V#2 and V#3, "{(V#1 V#2) V#3}" gives one part with the staves {0,1} and {2}. With ids A
    // and B, "{A B}" gives two parts of one staff each.
    Layout read(const model::ScoreDirectiveModel& directive) {
        for (const auto& token : directive.tokens) {
            switch (token.token) {
                case ScoreTokenKind::Word:
                    add_voice(token.word);
                    break;
                case ScoreTokenKind::Open:
                    // Only parentheses and braces change the grouping. Voices inside another kind
                    // of bracket are placed as if that bracket were not there.
                    if (token.bracket == '(') {
                        parenthesis_.clear();
                        parenthesis_open_ = true;
                    } else if (token.bracket == '{') {
                        brace_.clear();
                        brace_open_ = true;
                    }
                    break;
                case ScoreTokenKind::Close:
                    if (token.bracket == ')') {
                        close_parenthesis();
                    } else if (token.bracket == '}') {
                        // The parenthesis has to be flushed first, because close_brace decides on
                        // and then empties the staves gathered so far.
                        close_parenthesis_into_brace();
                        close_brace();
                    }
                    break;
                default:
                    break;
            }
        }
        // Groups left open at the end close there.
        close_parenthesis();
        // Runs after the parenthesis is closed, so that in "{A (B C" the staff of B and C still
        // joins the brace. In the other order brace_open_ would already be false and that staff
        // would become a separate part.
        close_brace();
        // A member is not moved implicitly on return, hence the explicit move. It takes the layout
        // out of the object, so one object reads one directive.
        return std::move(layout_);
    }

  private:
    void add_voice(std::string_view word) {
        const auto found = voice_index_.find(word);
        if (found == voice_index_.end()) {
            return;
        }
        const std::size_t index = found->second;
        // The parenthesis is tested before the brace because it is the inner group: inside "{(" a
        // voice belongs to the shared staff, not to a staff of its own in the brace.
        if (parenthesis_open_) {
            parenthesis_.push_back(index);
        } else if (brace_open_) {
            brace_.push_back({index});
        } else {
            layout_.push_back({{index}});
        }
    }

    void close_parenthesis() {
        // A stray closing parenthesis or an empty pair adds nothing, so no staff without voices
        // comes from here.
        if (parenthesis_open_ && !parenthesis_.empty()) {
            if (brace_open_) {
                brace_.push_back(parenthesis_);
            } else {
                layout_.push_back({parenthesis_});
            }
        }
        parenthesis_.clear();
        parenthesis_open_ = false;
    }

    /// A closing brace closes a parenthesis still open inside it as one of its staves.
    void close_parenthesis_into_brace() {
        // Does not ask whether a brace is open. In "(A B }" the staff of A and B goes through
        // brace_ all the same, and close_brace turns it into a part of one staff.
        if (parenthesis_open_ && !parenthesis_.empty()) {
            brace_.push_back(parenthesis_);
        }
        parenthesis_.clear();
        parenthesis_open_ = false;
    }

    void close_brace() {
        if (!brace_.empty()) {
            // A brace of one staff gets false here, and the branch below then stores it as a part
            // of one staff, which is the same result.
            if (brace_is_one_part(brace_, timelines_)) {
                layout_.push_back(brace_);
            } else {
                for (auto& staff : brace_) {
                    layout_.push_back({staff});
                }
            }
        }
        brace_.clear();
        brace_open_ = false;
    }

    const std::vector<model::VoiceTimeline>& timelines_;
    // Ordered by the text of the id; the views borrow that text from the timelines.
    std::map<std::string_view, std::size_t> voice_index_;  // the first timeline of each id
    Layout layout_;
    std::vector<std::size_t> parenthesis_;
    bool parenthesis_open_ = false;
    std::vector<std::vector<std::size_t>> brace_;
    bool brace_open_ = false;
};

/// Every voice the layout leaves out becomes a part of one staff of its own, in voice order.
void add_unplaced_voices(Layout& layout, std::size_t voice_count) {
    // Indices in the layout must be below voice_count, since they index this vector unchecked.
    // Listings that repeat a voice merely set its flag again.
    std::vector<bool> placed(voice_count, false);
    for (const auto& part : layout) {
        for (const auto& staff : part) {
            for (const std::size_t voice : staff) {
                placed[voice] = true;
            }
        }
    }
    for (std::size_t i = 0; i < voice_count; ++i) {
        if (!placed[i]) {
            layout.push_back({{i}});
        }
    }
}

/// Parts and staves as the last %%score directive that names a voice groups them; without one, or where it
/// names no voice there is, each voice is a part of its own.
Layout part_layouts(const std::vector<model::ScoreDirectiveModel>& directives,
                    const std::vector<model::VoiceTimeline>& timelines) {
    Layout layout;
    if (const model::ScoreDirectiveModel* used = last_directive_naming_a_voice(directives)) {
        layout = DirectiveGrouping(timelines).read(*used);
        add_unplaced_voices(layout, timelines.size());
    }
    // Reached with an empty layout when no directive was used or when there are no timelines at
    // all. In the second case the loop adds nothing either, and build_score_model supplies a
    // placeholder part.
    if (layout.empty()) {
        for (std::size_t i = 0; i < timelines.size(); ++i) {
            layout.push_back({{i}});
        }
    }
    return layout;
}

// The part of an id before the first '#', or the whole id when it has none, because substr accepts
// npos as a length. "V#1" and "V#2" both give "V". The result borrows the caller's text.
std::string_view id_prefix(std::string_view id) {
    return id.substr(0, id.find('#'));
}

// Moves most of the text collections out of the inputs, so nothing may read those fields
// afterwards. The titles, tempo text and span are copied.
model::ScoreMetadata metadata_of(ScoreInputs& inputs) {
    const parse::field::FieldState& header = *inputs.header_state;
    model::ScoreMetadata metadata{.reference = std::move(inputs.reference),
                                  .composers = std::move(inputs.composers),
                                  .score_directives = std::move(inputs.score_directives),
                                  .preserved_directives = std::move(inputs.preserved_directives),
                                  .words = std::move(inputs.text_lines),
                                  .title = inputs.title,
                                  .subtitles = std::move(inputs.subtitles),
                                  .tempo_text = inputs.tempo_text,
                                  .span = inputs.span};
    if (inputs.tempo_text) {
        // The beat handed to the tempo parser is the unit note length, or 1/8 when the header
        // gives none.
        std::pair<std::uint32_t, std::uint32_t> beat{1, 8};
        if (header.unit_note_length) {
            const auto& unit = header.unit_note_length->value;
            beat = {unit.numerator, unit.denominator};
            // A denominator of 0 or 1 is treated as 1 before reducing. A unit of 2/4 becomes the
            // beat 1/2; if the reduction yields nothing, the pair stays as written.
            if (auto reduced = Fraction::reduced(unit.numerator, unit.denominator < 2 ? 1 : unit.denominator)) {
                beat = {reduced->numerator, reduced->denominator};
            }
        }
        metadata.tempo = tempo::parse_tempo_model(inputs.tempo_text->value, inputs.tempo_text->span, beat);
    }
    if (header.meter) {
        // A meter that has no duration is marked free, so the missing measure length and the free
        // flag go together.
        const auto length = meter_duration(header.meter->value);
        metadata.meter = model::MeterModel{.text = header.meter->value.text,
                                           .symbol = inputs.time_symbol,
                                           .span = header.meter->span,
                                           .measure_length = length,
                                           .free = !length,
                                           .restatement = false};
    }
    if (header.key) {
        metadata.key = key_signature_model(header.key->value, header.key->span);
    }
    return metadata;
}

}  // namespace

// Tells whether the staves of a brace belong to one instrument: there are at least two, and all
// their voices share the id prefix before '#'. Empty staves are passed over, and if no staff has a
// voice the answer is false. Voice indices must be valid for the timelines.
bool brace_is_one_part(const std::vector<std::vector<std::size_t>>& staves,
                       const std::vector<model::VoiceTimeline>& timelines) {
    if (staves.size() < 2) {
        return false;
    }
    auto first = std::find_if(staves.begin(), staves.end(), [](const auto& staff) { return !staff.empty(); });
    if (first == staves.end()) {
        return false;
    }
    // Any voice could serve as the reference, since all must agree. The view borrows the id of
    // that timeline for the length of the check.
    const std::string_view prefix = id_prefix(timelines[first->front()].id.text);
    for (auto staff = first; staff != staves.end(); ++staff) {
        for (const std::size_t voice : *staff) {
            if (id_prefix(timelines[voice].id.text) != prefix) {
                return false;
            }
        }
    }
    return true;
}

namespace {

/// The mode a K: value names, as the model keeps it; pipes and explicit-only keys name none.
std::optional<model::KeyModeModel> named_mode(parse::field::KeyMode mode) {
    using parse::field::KeyMode;
    // There is no default case, so compilers that check switches over enumerations can point out a
    // mode added later. The return after the switch covers values outside the enumerators.
    switch (mode) {
        case KeyMode::Major:
            return model::KeyModeModel::Major;
        case KeyMode::Ionian:
            return model::KeyModeModel::Ionian;
        case KeyMode::Minor:
            return model::KeyModeModel::Minor;
        case KeyMode::Aeolian:
            return model::KeyModeModel::Aeolian;
        case KeyMode::Mixolydian:
            return model::KeyModeModel::Mixolydian;
        case KeyMode::Dorian:
            return model::KeyModeModel::Dorian;
        case KeyMode::Phrygian:
            return model::KeyModeModel::Phrygian;
        case KeyMode::Lydian:
            return model::KeyModeModel::Lydian;
        case KeyMode::Locrian:
            return model::KeyModeModel::Locrian;
        case KeyMode::ExplicitAccidentals:
        case KeyMode::NoKey:
        case KeyMode::HighlandPipesHP:
        case KeyMode::HighlandPipesHp:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// Builds the model of a key from its parsed form. Explicit accidentals are carried over in the
// order written, with their letters in upper case.
model::KeySignatureModel key_signature_model(const parse::field::KeySignature& key, Span span) {
    model::KeySignatureModel model{.text = key.text, .span = span, .restatement = false};
    for (const auto& accidental : key.accidentals) {
        // The cast maps accidentals by numeric value, so the parser's enumeration and the model's
        // must keep the same numbering.
        model.accidentals.push_back({accidental.span, chars::ascii_upper(accidental.letter),
                                     static_cast<model::Accidental>(accidental.accidental)});
    }
    // A key for which no count of fifths can be given is stored with 0, the same number as a key
    // without sharps or flats.
    model.fifths = accidental::key_fifths(key).value_or(0);
    // The mode is set only where the text named one, so a key written without a mode stays
    // distinguishable from one that spells it out.
    if (key.mode_named) {
        model.mode = named_mode(key.mode);
    }
    return model;
}

// Merges the instruments of the given voices in the order first met. The id decides what counts as
// the same instrument, and the first one with an id wins. Indices past the timelines are skipped,
// and a voice listed twice contributes its instruments once.
std::vector<model::MusicXmlPartInstrumentModel> part_musicxml_instruments(
    const std::vector<model::VoiceTimeline>& timelines, const std::vector<std::size_t>& voices) {
    std::vector<model::MusicXmlPartInstrumentModel> instruments;
    for (const std::size_t voice : voices) {
        if (voice >= timelines.size()) {
            continue;
        }
        for (const auto& instrument : timelines[voice].instruments) {
            if (std::none_of(instruments.begin(), instruments.end(),
                             [&](const auto& known) { return known.id == instrument.id; })) {
                instruments.push_back(instrument);
            }
        }
    }
    return instruments;
}

// A voice that the layout lists more than once is copied for every further listing. The copies share a budget of
// events in step with the events of the voices themselves, far above what any real grouping needs, so that a short
// directive naming one voice thousands of times cannot multiply a tune into gigabytes.
constexpr std::size_t repeated_listing_budget_factor = 4;
// This is 65536 events, granted on top of the multiple so that small tunes can repeat voices
// freely.
constexpr std::size_t repeated_listing_allowance = std::size_t{1} << 16;

// Counts overlay events as well, because a copied voice carries its overlays along.
std::size_t timeline_events(const model::VoiceTimeline& timeline) {
    std::size_t events = 0;
    for (const auto& measure : timeline.measures) {
        events += measure.events.size();
        for (const auto& overlay : measure.overlays) {
            events += overlay.events.size();
        }
    }
    return events;
}

/// Leaves out the further listings of a voice past the budget, and the staves and parts that lose all their voices
/// by that.
void drop_listings_past_budget(Layout& layout, const std::vector<model::VoiceTimeline>& timelines) {
    // Event counts are taken once per voice, so a long layout costs one lookup per listing instead
    // of a new walk through the timeline.
    std::vector<std::size_t> events(timelines.size());
    std::size_t total = 0;
    for (std::size_t voice = 0; voice < timelines.size(); ++voice) {
        events[voice] = timeline_events(timelines[voice]);
        total = base::saturating_add(total, events[voice]);
    }
    // A tune of one voice with 10000 events gets 4 * 10000 + 65536 = 105536. Ten further listings
    // use 100000 of that, the eleventh no longer fits in the remaining 5536, and so the voice is
    // kept eleven times in all. The saturating arithmetic keeps a huge total from wrapping round
    // to a tiny budget.
    std::size_t budget =
        base::saturating_add(base::saturating_mul(total, repeated_listing_budget_factor), repeated_listing_allowance);
    std::vector<bool> listed(timelines.size(), false);
    Layout kept;
    for (const auto& part : layout) {
        std::vector<std::vector<std::size_t>> staves;
        for (const auto& staff : part) {
            std::vector<std::size_t> voices;
            for (const std::size_t voice : staff) {
                // The first listing is free and is kept whatever the budget, so no voice vanishes
                // from the score through this function.
                if (!listed[voice]) {
                    listed[voice] = true;
                } else if (events[voice] <= budget) {
                    budget -= events[voice];
                } else {
                    // Skips this listing alone. A shorter voice later in the layout may still fit
                    // in what is left.
                    continue;
                }
                voices.push_back(voice);
            }
            // A staff that was empty from the start is kept; only one emptied by the cuts is
            // dropped. The same rule holds for parts below.
            if (staff.empty() || !voices.empty()) {
                staves.push_back(std::move(voices));
            }
        }
        if (part.empty() || !staves.empty()) {
            kept.push_back(std::move(staves));
        }
    }
    layout = std::move(kept);
}

// Takes the inputs by value because it uses them up: timelines voice by voice, then the
// diagnostics, then the metadata fields.
model::Score build_score_model(ScoreInputs inputs) {
    Layout layout = part_layouts(inputs.score_directives, inputs.timelines);
    drop_listings_past_budget(layout, inputs.timelines);
    // Counted on the layout after the budget cut. Counting earlier would include dropped listings,
    // the count would never reach zero for such a voice, and its last conversion would copy
    // instead of move.
    std::vector<std::size_t> uses(inputs.timelines.size(), 0);
    for (const auto& part : layout) {
        for (const auto& staff : part) {
            for (const std::size_t voice : staff) {
                ++uses[voice];
            }
        }
    }
    // Instruments and the part's voices are gathered before the timelines are used up.
    std::vector<std::vector<model::MusicXmlPartInstrumentModel>> instruments;
    // Entry p of instruments belongs to part p of the layout; the loop below relies on the two
    // having the same order and length.
    for (const auto& part : layout) {
        std::vector<std::size_t> voices;
        for (const auto& staff : part) {
            voices.insert(voices.end(), staff.begin(), staff.end());
        }
        instruments.push_back(part_musicxml_instruments(inputs.timelines, voices));
    }
    const std::size_t timeline_count = inputs.timelines.size();
    std::vector<model::Part> parts;
    for (std::size_t p = 0; p < layout.size(); ++p) {
        model::Part part{.id = "P" + std::to_string(p + 1), .span = inputs.span};
        for (std::size_t s = 0; s < layout[p].size(); ++s) {
            const std::uint32_t number = s + 1 <= Fraction::saturated ? static_cast<std::uint32_t>(s + 1) : 1;
            model::Staff staff{.span = inputs.span, .number = number};
            for (const std::size_t voice : layout[p][s]) {
                const model::StaffRef staff_ref{number, inputs.span};
                // A timeline is used up by its last voice; a voice the layout lists twice is copied before.
                if (--uses[voice] == 0) {
                    part.voices.push_back(semantic::semantic_voice_from_timeline(std::move(inputs.timelines[voice]),
                                                                                 staff_ref, *inputs.header_state));
                } else {
                    part.voices.push_back(semantic::semantic_voice_from_timeline(inputs.timelines[voice], staff_ref,
                                                                                 *inputs.header_state));
                }
                // Reading the id here is fine even after the move above, since the consuming
                // conversion takes only attachments and overlays out of the timeline and copies
                // the rest.
                staff.voices.push_back(inputs.timelines[voice].id);
            }
            part.staves.push_back(std::move(staff));
        }
        part.instruments = std::move(instruments[p]);
        if (!part.voices.empty()) {
            // The first voice in layout order names the part, with name preferred over nm. The
            // tune title stands in only when the tune has a single timeline, so that several parts
            // do not all carry it.
            const model::VoicePropertiesModel& properties = part.voices.front().properties;
            if (properties.name) {
                part.name = properties.name;
            } else if (properties.nm) {
                part.name = properties.nm;
            } else if (timeline_count == 1) {
                part.name = inputs.title;
            }
        }
        parts.push_back(std::move(part));
    }
    // Without any voice the score still gets one part with one empty staff.
    if (parts.empty()) {
        parts.push_back(model::Part{.id = "P1",
                                    .span = inputs.span,
                                    .name = inputs.title,
                                    .staves = {model::Staff{.span = inputs.span, .number = 1}}});
    }
    const Span span = inputs.span;
    const std::uint32_t divisions = inputs.divisions;
    std::vector<diagnostic::Diagnostic> diagnostics = std::move(inputs.diagnostics);
    // Must come after the layout is built, because it moves the score directives out of the
    // inputs.
    model::ScoreMetadata metadata = metadata_of(inputs);
    return model::Score{.metadata = std::move(metadata),
                        .parts = std::move(parts),
                        .diagnostics = std::move(diagnostics),
                        .span = span,
                        .divisions = divisions};
}

}  // namespace orvik_core::lower

namespace orvik_core::lower::semantic {

namespace {

using diagnostic::Span;
using model::Fraction;

/// A copy, or the value itself when the source is being used up.
template <bool Consume, class T>
T take(T& value) {
    // Consume is fixed at compile time, so the copying instantiation also works on const sources.
    if constexpr (Consume) {
        return std::move(value);
    } else {
        return value;
    }
}

// An accidental without a span of its own is given the span of the note.
std::optional<model::WrittenAccidental> written(const model::TimelineNote& note, Span note_span) {
    if (!note.written_accidental) {
        return std::nullopt;
    }
    return model::WrittenAccidental{*note.written_accidental, note.accidental_span.value_or(note_span), true};
}

/// Everything of a measure but its overlays, from its events' kinds and times, gathered one event at a time so
/// that the walk that makes the measure's score events can gather it as well: a measure of hundreds of thousands of
/// piled-up barlines is then read once, not once more after its start has left the cache.
class MeasureStructure {
  public:
    MeasureStructure(const model::VoiceMeasureTimeline& measure, std::uint32_t index, std::uint32_t number,
                     std::optional<Fraction> expected)
        : result_{.measure = model::MeasureId{index, number},
                  .label = measure.label,
                  .span = measure.span,
                  .expected = expected} {}

    void add(const model::VoiceTimedEvent& event) {
        if (std::holds_alternative<model::TimelineNote>(event.kind) ||
            std::holds_alternative<model::TimelineRest>(event.kind)) {
            // The measure is filled up to the latest end of any note or rest, not by a sum of
            // durations, so chord members at one onset count once. Notes at 0 and 1/4, each
            // lasting 1/4, fill 1/2.
            result_.filled = std::max(result_.filled, model::saturating_sum(event.start, event.duration));
        }
        if (const auto* rest = std::get_if<model::TimelineRest>(&event.kind)) {
            // The first multiple-measure rest sets the count; later ones in the same measure leave
            // it alone.
            if (rest->multi_measure && !result_.multi_rest) {
                result_.multi_rest = rest->measure_count;
            }
            // Every measure of a "Z" or "X" rest is rested through whole; a "z" never makes a measure rest.
            if (rest->measure_count > 0 && event.start == Fraction{0, 1}) {
                result_.measure_rest = event.duration;
            }
        }
        if (const auto* barline = std::get_if<model::TimelineBarline>(&event.kind)) {
            result_.barlines.push_back({event.span, barline->kind});
        } else if (const auto* ending = std::get_if<model::EndingEvent>(&event.kind)) {
            result_.endings.push_back({ending->parts, event.span});
        } else if (const auto* close = std::get_if<model::EndingCloseEvent>(&event.kind)) {
            result_.ending_closes.push_back({close->parts, event.span, close->close, close->side});
        }
    }

    // Call it once, after the last add: it derives the flags from the final fill and moves the
    // result out.
    [[nodiscard]] model::Measure finish() && {
        const std::optional<Fraction>& expected = result_.expected;
        // Completeness needs an exact match, so an overfull measure is not complete either.
        // Without an expected length each measure counts as complete.
        result_.complete = !expected || result_.filled == *expected;
        // Only the measure with index 0 can be a pickup, and an empty one is not. With 1/1
        // expected and 1/4 filled, index 0 gives a pickup, while index 3 is merely incomplete.
        result_.pickup =
            expected && result_.measure.index == 0 && result_.filled != Fraction{0, 1} && result_.filled < *expected;
        return std::move(result_);
    }

  private:
    model::Measure result_;
};

// Uses the same class as the full voice conversion, so a measure built alone follows the same
// rules.
model::Measure measure_structure(const model::VoiceMeasureTimeline& measure, std::uint32_t index, std::uint32_t number,
                                 std::optional<Fraction> expected) {
    MeasureStructure structure(measure, index, number, expected);
    for (const model::VoiceTimedEvent& event : measure.events) {
        structure.add(event);
    }
    return std::move(structure).finish();
}

/// The score events of one measure: a run of notes sharing an onset and an ordinal becomes one chord. Each event is
/// shown to `structure`, when there is one, before it is taken.
template <bool Consume, class Measure>
void append_measure_events(Measure& measure, std::uint32_t index, std::uint32_t number,
                           std::vector<model::TimedEvent>& events, MeasureStructure* structure) {
    const model::MeasureId id{index, number};
    auto& source = measure.events;
    for (std::size_t i = 0; i < source.size();) {
        auto& event = source[i];
        if (const auto* note = std::get_if<model::TimelineNote>(&event.kind)) {
            // Finds the end of the run beginning at i. The first note needs no continuation flag,
            // but each further one does, so two separate notes at the same onset stay separate.
            // Any event that is not a note ends the run.
            std::size_t end = i + 1;
            while (end < source.size()) {
                const auto* member = std::get_if<model::TimelineNote>(&source[end].kind);
                if (member == nullptr || source[end].ordinal != event.ordinal || source[end].start != event.start ||
                    !member->chord_continuation) {
                    break;
                }
                ++end;
            }
            if (structure != nullptr) {
                // Each member is shown, not just the first, since members may differ in duration
                // and the longest one decides how far the measure is filled.
                for (std::size_t m = i; m < end; ++m) {
                    structure->add(source[m]);
                }
            }
            // Start, duration and the joined flag come from the first note of the run. Members of
            // a chord keep their own durations besides.
            model::TimedEvent timed{.measure = id,
                                    .start = event.start,
                                    .duration = event.duration,
                                    .span = event.span,
                                    .written_joined = event.written_joined};
            if (end == i + 1) {
                // Takes only the attachments, so the note pointer into event.kind remains valid
                // for the lines below.
                timed.attachments = take<Consume>(event.attachments);
                timed.kind = model::NoteEvent{.written_accidental = written(*note, event.span),
                                              .span = event.span,
                                              .letter = note->letter,
                                              .alter = model::alteration(note->effective_accidental),
                                              .octave = note->octave,
                                              .chord_continuation = note->chord_continuation};
            } else {
                model::ChordEvent chord{.span = event.span};
                chord.members.reserve(end - i);
                for (std::size_t m = i; m < end; ++m) {
                    auto& member_event = source[m];
                    const auto& member = std::get<model::TimelineNote>(member_event.kind);
                    chord.members.push_back(
                        model::ChordMemberEvent{.attachments = take<Consume>(member_event.attachments),
                                                .span = member_event.span,
                                                .letter = member.letter,
                                                .alter = model::alteration(member.effective_accidental),
                                                .octave = member.octave,
                                                .written_accidental = written(member, member_event.span),
                                                .duration = member_event.duration});
                    // Widens the chord to cover its members: spans 10 to 12 and 13 to 15 give 10
                    // to 15.
                    chord.span = Span{std::min(chord.span.start, member_event.span.start),
                                      std::max(chord.span.end, member_event.span.end)};
                }
                // A copy, so the first member keeps its attachments while the chord carries them
                // too. It reads from chord.members because the source events may already have been
                // emptied.
                timed.attachments = chord.members.front().attachments;
                // Starts at 1 because the first member's groups came with the copy above. If the
                // members have the after-grace groups [a], [b] and none, the chord ends up with
                // [a, b] in member order.
                for (std::size_t m = 1; m < chord.members.size(); ++m) {
                    const auto& after = chord.members[m].attachments.carrier->after_grace_groups;
                    if (!after.empty()) {
                        auto& lead_after = timed.attachments.carrier.set().after_grace_groups;
                        lead_after.insert(lead_after.end(), after.begin(), after.end());
                    }
                }
                timed.span = chord.span;
                timed.kind = std::move(chord);
            }
            events.push_back(std::move(timed));
            i = end;
            continue;
        }
        if (structure != nullptr) {
            structure->add(event);
        }
        model::TimedEvent timed{.attachments = take<Consume>(event.attachments),
                                .measure = id,
                                .start = event.start,
                                .duration = event.duration,
                                .span = event.span,
                                .written_joined = event.written_joined};
        // Notes never arrive here, but their empty handler is needed, as the generic one at the
        // end would otherwise be picked for them. Rests keep only their invisibility, their
        // measure counts having gone to the structure. The generic handler assigns other kinds
        // unchanged, so a new kind must be assignable to the score event's kind or be given a
        // handler.
        std::visit(base::overloaded{
                       [&](const model::TimelineNote&) {},
                       [&](const model::TimelineRest& rest) { timed.kind = model::RestEvent{rest.invisible}; },
                       [&](const model::TimelineBarline& barline) {
                           timed.kind = model::MeasureBarline{event.span, barline.kind};
                       },
                       [&](const auto& same) { timed.kind = same; },
                   },
                   event.kind);
        events.push_back(std::move(timed));
        ++i;
    }
}

// Shared body of both overloads below. Events of the whole voice go into one flat list, while
// measures get one entry each; the measure id in an event links the two.
template <bool Consume, class Timeline>
model::Voice voice_from_timeline(Timeline& timeline, model::StaffRef staff,
                                 const parse::field::FieldState& header_state) {
    // Stays empty without a header meter, in which case no measure is marked as a pickup.
    std::optional<Fraction> expected;
    if (header_state.meter) {
        expected = meter_duration(header_state.meter->value);
    }
    model::Voice voice{.id = timeline.id,
                       .key = timeline.key,
                       .meter = timeline.meter,
                       .initial_properties = timeline.initial_properties,
                       .properties = timeline.properties,
                       .midi = timeline.midi,
                       .staff = staff,
                       .definition_span = timeline.definition_span,
                       .midi_transpose = timeline.midi_transpose};
    // An upper bound for the reservation, since a chord folds several timeline events into one.
    std::size_t total = 0;
    for (const auto& measure : timeline.measures) {
        total += measure.events.size();
    }
    voice.events.reserve(total);
    voice.measures.reserve(timeline.measures.size());
    for (auto& measure : timeline.measures) {
        const std::uint32_t index = measure.index;
        // Numbers start at 1 while indices start at 0. At the largest index the number stays at
        // the maximum instead of wrapping to 0.
        const std::uint32_t number = base::saturating_add(index, 1U);
        MeasureStructure structure(measure, index, number, expected);
        append_measure_events<Consume>(measure, index, number, voice.events, &structure);
        model::Measure made = std::move(structure).finish();
        // Overlays are not seen by the structure and are added whole once it is finished.
        made.overlays = take<Consume>(measure.overlays);
        voice.measures.push_back(std::move(made));
    }
    return voice;
}

}  // namespace

model::Voice semantic_voice_from_timeline(const model::VoiceTimeline& timeline, model::StaffRef staff,
                                          const parse::field::FieldState& header_state) {
    return voice_from_timeline<false>(timeline, staff, header_state);
}

// The parameter is an lvalue inside the function, so the template sees a non-const timeline and
// the true flag alone makes it move. Afterwards the caller's timeline lacks its attachments and
// overlays.
model::Voice semantic_voice_from_timeline(model::VoiceTimeline&& timeline, model::StaffRef staff,
                                          const parse::field::FieldState& header_state) {
    return voice_from_timeline<true>(timeline, staff, header_state);
}

// Index, number and expected length come from the caller, not from the measure's own index. The
// source is left untouched and its overlays are copied.
model::Measure semantic_measure_from_timeline(const model::VoiceMeasureTimeline& measure, std::uint32_t index,
                                              std::uint32_t number, std::optional<Fraction> expected) {
    model::Measure result = measure_structure(measure, index, number, expected);
    result.overlays = measure.overlays;
    return result;
}

std::vector<model::TimedEvent> semantic_events_for_measure(const model::VoiceMeasureTimeline& measure,
                                                           std::uint32_t index, std::uint32_t number) {
    std::vector<model::TimedEvent> events;
    events.reserve(measure.events.size());
    // No structure is passed, as only the events are wanted here; the source keeps its
    // attachments.
    append_measure_events<false>(measure, index, number, events, nullptr);
    return events;
}

}  // namespace orvik_core::lower::semantic
