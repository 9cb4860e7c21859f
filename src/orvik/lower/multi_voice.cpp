/*
 * Lowers the written music of a tune into one event list per voice. Each item of a music line goes
 * to the state of the voice named by current_voice, which a "V" inline field switches and which is
 * made on first use. Inline instructions mostly leave a pending value in that state, and a later
 * note, grace group, decoration, barline or field change takes it, so source order matters.
 * Barlines, written or implied, first run the same boundary steps and then add a marker. Ordinals,
 * cross-voice slur ids and the budget of rest measures are shared by all voices, while key, meter
 * and unit length are kept per voice.
 */
#include "orvik/lower/multi_voice.h"

#include <algorithm>

#include "base/checked.h"
#include "base/overloaded.h"
#include "orvik/lower/accidental.h"
#include "orvik/lower/assembly.h"
#include "orvik/lower/carrier.h"
#include "orvik/lower/diagnostics.h"
#include "orvik/lower/meter.h"
#include "orvik/lower/tempo.h"
#include "orvik/parse/field/key.h"
#include "orvik/parse/field/meter.h"
#include "orvik/syntax/chars.h"
#include "orvik/syntax/options.h"
#include "orvik/syntax/text.h"

namespace orvik_core::lower {

namespace {

namespace music = syntax::music;
using diagnostic::Span;
using model::Fraction;
using parse::field::KeyMode;
using parse::field::KeySignature;
using parse::field::SpannedText;
using voice::LoweringState;

// Decodes the text but keeps the span of the source as written, so the span can be longer than the
// decoded value. An unset text stays unset rather than becoming an empty one.
std::optional<SpannedText> decoded(const std::optional<SpannedText>& text) {
    if (!text) {
        return std::nullopt;
    }
    return SpannedText{text::decode_text_string(text->value), text->span};
}

/// The nine modes from major to locrian: a K: value with one of them and nothing else names no key change.
bool is_church_mode(KeyMode mode) {
    // Relies on the order of the enumerators: whatever sits at or before Locrian counts as a
    // church mode, so a mode of another sort has to be placed after it.
    return static_cast<std::uint8_t>(mode) <= static_cast<std::uint8_t>(KeyMode::Locrian);
}

// A denominator of 0 is read as 1, so 3 over 0 gives 3/1, and 2 over 16 gives 1/8.
Fraction reduced_unit(std::uint32_t numerator, std::uint32_t denominator) {
    return *Fraction::reduced(numerator, denominator == 0 ? 1 : denominator);
}

/// The clef text of a property set, or none.
std::optional<std::string> clef_text(const model::VoicePropertiesModel& properties) {
    if (!properties.clef) {
        return std::nullopt;
    }
    return properties.clef->value;
}

}  // namespace

// ---- Voice properties ----

model::VoicePropertiesModel voice_properties_model(const VoiceDefinition& definition) {
    const parse::field::VoiceProperties& properties = definition.value.properties;
    // Only the four name texts go through decoding; the clef and the other settings are passed on
    // as parsed.
    return model::VoicePropertiesModel{.name = decoded(properties.name),
                                       .nm = decoded(properties.nm),
                                       .subname = decoded(properties.subname),
                                       .snm = decoded(properties.snm),
                                       .clef = properties.clef,
                                       .stem = properties.stem,
                                       .octave = properties.octave,
                                       .transpose = properties.transpose,
                                       .middle = properties.middle};
}

// Keeps just the settings a K: field may change. Names and stem stay unset, so empty() on the
// result tells whether the field carried any clef setting at all, and merging the result cannot
// disturb a voice's names or stem.
model::VoicePropertiesModel key_clef_properties_model(const parse::field::VoiceProperties& properties) {
    return model::VoicePropertiesModel{.clef = properties.clef,
                                       .octave = properties.octave,
                                       .transpose = properties.transpose,
                                       .middle = properties.middle};
}

// Lays source over target: a set value of source wins and an unset one leaves target as it was. A
// voice with name "Alto" and clef "treble" merged with a source that holds only clef "bass" keeps
// its name and gets the bass clef. No event is pushed here, so callers that must report a clef
// change compare the clefs before they merge.
void merge_voice_properties(model::VoicePropertiesModel& target, const model::VoicePropertiesModel& source) {
    const auto overlay = [](std::optional<SpannedText>& into, const std::optional<SpannedText>& from) {
        if (from) {
            into = from;
        }
    };
    overlay(target.name, source.name);
    overlay(target.nm, source.nm);
    overlay(target.subname, source.subname);
    overlay(target.snm, source.snm);
    overlay(target.clef, source.clef);
    overlay(target.octave, source.octave);
    overlay(target.transpose, source.transpose);
    overlay(target.middle, source.middle);
    if (source.stem) {
        target.stem = source.stem;
    }
}

// Stands in for a V: field where music begins without one. The voice gets the id "1" with no
// properties, and the empty properties text sits at the end of the given range.
VoiceDefinition default_voice_definition(std::size_t start, std::size_t end) {
    VoiceDefinition definition;
    definition.value.id = SpannedText{"1", Span{start, end}};
    definition.value.properties_text = SpannedText{"", Span{end, end}};
    definition.span = Span{start, end};
    return definition;
}

// ---- Voices ----

std::optional<std::size_t> MultiVoiceLowering::find_state(std::string_view id) const {
    auto found = state_index.find(id);
    if (found == state_index.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Returns the index of the voice, making it when the id is new. A known id has the new properties
// merged over its old ones and takes the span of the latest definition; its events and its key,
// meter and unit length stay untouched.
std::size_t MultiVoiceLowering::ensure_voice(VoiceDefinition definition) {
    if (auto found = find_state(definition.value.id.value)) {
        merge_voice_properties(states[*found].properties, voice_properties_model(definition));
        states[*found].definition_span = definition.span;
        return *found;
    }
    // A new voice starts from the tune's unit length, key and meter, not from those an inline
    // field has set in another voice.
    states.emplace_back(definition.value.id.value, definition.value.id.span, voice_properties_model(definition),
                        unit_numerator, unit_denominator, header_key, measure_duration, compound_meter);
    // The index is that of the state just appended, so this must follow the emplace_back. Both
    // containers have to grow together, or find_state would lead to the wrong voice.
    state_index.emplace(definition.value.id.value, states.size() - 1);
    return states.size() - 1;
}

// Makes the voice current and records a clef change if the definition brings one. A voice that is
// new gets no event, since its clef is already part of its starting properties.
std::size_t MultiVoiceLowering::switch_voice(VoiceDefinition definition) {
    const auto existing = find_state(definition.value.id.value);
    std::optional<std::string> remembered_clef;
    if (existing) {
        // Read before ensure_voice merges the definition; afterwards the old clef would be gone
        // and no change could be seen.
        remembered_clef = clef_text(states[*existing].properties);
    }
    current_voice = definition.value.id.value;
    // Copied out because the definition is moved away on the next line.
    const std::optional<SpannedText> new_clef = definition.value.properties.clef;
    const std::size_t index = ensure_voice(std::move(definition));
    // A voice with no clef so far counts as changed when one is given. Naming "bass" again for a
    // voice already in "bass" pushes nothing.
    if (existing && new_clef && new_clef->value != remembered_clef) {
        states[index].events.push_back(
            voice::LoweredEvent{voice::ClefChange{model::ClefEvent{.clef = new_clef->value, .span = new_clef->span}}});
    }
    return index;
}

// Finds the voice that the next item belongs to. If current_voice names none that exists, it falls
// back to voice "1" and makes it if needed, so callers always get a state to write to.
LoweringState& MultiVoiceLowering::current_state() {
    if (auto found = find_state(current_voice)) {
        return states[*found];
    }
    current_voice = "1";
    return states[ensure_voice(default_voice_definition(0, 0))];
}

// One counter serves all voices, so ordinals follow the order of the source across voice switches.
// At the largest value it stays there instead of wrapping to 0, which would put late events before
// early ones.
std::uint32_t MultiVoiceLowering::take_ordinal() {
    const std::uint32_t ordinal = next_ordinal;
    next_ordinal = base::saturating_add(next_ordinal, 1U);
    return ordinal;
}

// Maps a written pair number to an id, handing out ids in order of first use. Written numbers 5,
// 2, 5 give ids n, n + 1, n. The table belongs to the whole lowering and not to a voice, so the
// two ends of a slur get the same id even when they stand in different voices.
std::uint32_t MultiVoiceLowering::xvoice_slur_pair_id(std::uint32_t pair) {
    for (const auto& [number, id] : xvoice_pairs) {
        if (number == pair) {
            return id;
        }
    }
    const std::uint32_t id = next_xvoice_pair;
    next_xvoice_pair = base::saturating_add(next_xvoice_pair, 1U);
    xvoice_pairs.emplace_back(pair, id);
    return id;
}

// Leaves the decision to the shared diagnostic options, with carriers_enabled as the one setting
// this lowering supplies.
bool MultiVoiceLowering::should_warn(std::string_view name) const {
    const options::DiagnosticOptions policy{.accept_orvik_carriers = carriers_enabled};
    return policy.should_emit_orvik_carrier_warning(name);
}

// ---- Music lines ----

void MultiVoiceLowering::apply_music_line(const music::MusicLine& line) {
    const std::uint64_t line_id = line.line;
    // Most items lower to one event of the voice they are written in: room for the whole line at once spares a
    // long line the chain of ever larger copies that growing one event at a time makes. A voice the line is the
    // first to use is made by its first item, as before.
    if (const auto found = find_state(current_voice)) {
        std::vector<voice::LoweredEvent>& events = states[*found].events;
        if (const std::size_t needed = events.size() + line.items.size(); needed > events.capacity()) {
            // Growing to at least twice the capacity keeps the cost low over many short lines.
            // With 95 events, room for 100 and a line of 10 items, 105 are needed and 200 are
            // reserved; reserving just 105 could force a fresh copy on nearly every following
            // line.
            events.reserve(std::max(needed, 2 * events.capacity()));
        }
    }
    std::optional<std::size_t> previous_end;
    for (const music::MusicItem& item : line.items) {
        const Span span = music::item_span(item);
        // True when there is a gap in the source before this item: after an item that ends at 10,
        // one that starts at 11 is spaced and one that starts at 10 is not. The first item of a
        // line is never spaced. Grace groups record this.
        const bool spaced = previous_end && *previous_end < span.start;
        // Moved on for every item, including reserved and malformed ones that lower to nothing, so
        // a gap is measured from the direct neighbour.
        previous_end = span.end;
        std::visit(
            base::overloaded{
                [&](const music::NoteSyntax& note) {
                    // Each note, rest or chord takes one ordinal, and the state gets it together
                    // with the line id.
                    const std::uint32_t ordinal = take_ordinal();
                    current_state().push_note_group(note, line_id, ordinal);
                },
                [&](const music::RestSyntax& rest) {
                    const std::uint32_t ordinal = take_ordinal();
                    current_state().push_rest_group(rest, line_id, ordinal);
                },
                [&](const music::ChordSyntax& chord) {
                    const std::uint32_t ordinal = take_ordinal();
                    current_state().push_chord_group(chord, line_id, ordinal);
                },
                [&](const music::MultiMeasureRestSyntax& rest) { apply_multi_measure_rest(rest, line_id); },
                [&](const music::SpacerSyntax& spacer) {
                    LoweringState& state = current_state();
                    // A spacer with nothing waiting to be attached is a plain marker and uses no
                    // ordinal.
                    if (state.pending_chord_symbols.empty() && state.pending_annotations.empty() &&
                        state.pending_decorations.empty()) {
                        state.events.push_back(voice::LoweredEvent{voice::Marker{model::EventSpacer{spacer.span}}});
                        return;
                    }
                    const std::uint32_t ordinal = take_ordinal();
                    std::vector<voice::TimeGroupEntry> group;
                    // With attachments waiting, the spacer becomes a time group of length 0 that
                    // carries them. They keep their place in the music without moving the voice's
                    // time forward.
                    group.push_back({model::LoweredEventAtom{model::AtomSpacer{spacer.span, Fraction{0, 1}}}, false,
                                     state.take_timed_attachments(music::AttachmentBundle{})});
                    state.push_time_group(std::move(group), line_id, ordinal);
                },
                [&](const music::GraceGroupSyntax& group) {
                    LoweringState& state = current_state();
                    // The exchange clears the flag, so an after-grace instruction marks one grace
                    // group and not those that follow it.
                    const bool after = std::exchange(state.pending_after_grace, false);
                    state.pending_grace_groups.push_back({group, group.span, spaced, after});
                },
                [&](const music::ChordSymbolSyntax& symbol) {
                    LoweringState& state = current_state();
                    // The pending harmony text is taken by the first chord symbol after the
                    // instruction; a second symbol gets none unless another instruction comes
                    // between. The symbol itself waits in the state for a following event to carry
                    // it.
                    state.pending_chord_symbols.push_back(model::TextAttachment{
                        .text = symbol.text,
                        .harmony_kind_text = std::exchange(state.pending_harmony_kind, std::nullopt),
                        .span = symbol.span});
                },
                [&](const music::AnnotationSyntax& annotation) {
                    current_state().pending_annotations.push_back(annotation);
                },
                [&](const music::DecorationSyntax& decoration) {
                    LoweringState& state = current_state();
                    // The placement works in the same one-shot way: it applies to the next
                    // decoration alone.
                    state.pending_decorations.push_back(model::DecorationAttachment{
                        .name = decoration.name,
                        .span = decoration.span,
                        .form = decoration.form,
                        .placement = std::exchange(state.pending_decoration_placement, std::nullopt)});
                },
                [&](const music::TupletSyntax& tuplet) { current_state().start_tuplet(tuplet); },
                [&](const music::SlurSyntax& slur) { current_state().apply_slur(slur); },
                [&](const music::TieSyntax& tie) { current_state().apply_tie(tie); },
                [&](const music::BrokenRhythmSyntax& marker) { current_state().apply_broken_rhythm(marker); },
                [&](const music::OverlaySyntax& overlay) {
                    current_state().events.push_back(voice::LoweredEvent{voice::OverlayStart{overlay.span}});
                },
                [&](const music::VariantEndingSyntax& ending) {
                    // If a group is still open, an implied barline closes it first, so the ending
                    // starts on a measure boundary with the tuplets and accidentals of the old
                    // measure settled.
                    if (current_state().last_group_open) {
                        push_implicit_regular_barline(ending.span.start, ending.span.end);
                    }
                    current_state().events.push_back(voice::LoweredEvent{
                        voice::VariantEndingStart{ending.parts, ending.span, ending.after_barline}});
                },
                [&](const music::BarlineSyntax& barline) { apply_barline(barline, line_id); },
                [&](const music::InlineFieldSyntax& field) { apply_inline_field(field); },
                [](const music::ReservedSyntax&) {},
                [](const music::MalformedSyntax&) {},
            },
            item);
    }
}

// Lowers a multi-measure rest in one of two ways. With a known measure length it becomes that many
// full-measure rests with implied barlines between them; in free meter it becomes a single rest of
// count times the unit length. Counts over the limits are cut down with a warning.
void MultiVoiceLowering::apply_multi_measure_rest(const music::MultiMeasureRestSyntax& rest, std::uint64_t line) {
    LoweringState& state = current_state();
    // A missing count and a count of 0 both mean one measure.
    const std::uint32_t written = std::max<std::uint32_t>(rest.count ? rest.count->value : 1, 1);
    std::uint32_t count = written;
    if (written > diagnostics::most_multirest_measures) {
        state.diagnostics.push_back(diagnostics::multirest_too_long_warning(rest.span, written));
        count = diagnostics::most_multirest_measures;
    }
    if (state.measure_length) {
        // rest_measures_left is a budget for the whole tune, not per voice. At least one measure
        // is granted even when it is used up, so a rest never vanishes. With 5 left, a rest of 8
        // becomes 5 and leaves 0; a following rest of 3 then becomes 1.
        const std::uint32_t allowed = std::max<std::uint32_t>(rest_measures_left, 1);
        if (count > allowed) {
            state.diagnostics.push_back(diagnostics::multirest_too_long_warning(rest.span, written, allowed));
            count = allowed;
        }
        // Subtracting the smaller of the two stops the unsigned budget from wrapping round when
        // one measure is granted with nothing left.
        rest_measures_left -= std::min(rest_measures_left, count);
        // One ordinal covers all measures of the rest, because they come from a single item of the
        // source.
        const std::uint32_t ordinal = take_ordinal();
        for (std::uint32_t measure = 0; measure < count; ++measure) {
            // Barlines go between the measures only: a rest of 3 gives three rests and two implied
            // barlines. The barline after the last measure is left to the source.
            if (measure > 0) {
                push_implicit_regular_barline(rest.span.start, rest.span.end);
            }
            // Only the first measure of a visible rest of two or more is marked multi_measure,
            // while measure_count is the same on each one.
            model::AtomRest atom{.multi_measure = measure == 0 && count >= 2 && !rest.invisible,
                                 .measure_count = count,
                                 .span = rest.span,
                                 .invisible = rest.invisible,
                                 .duration = *state.measure_length};
            std::vector<voice::TimeGroupEntry> group;
            // Pending attachments belong to the start of the rest. They are taken once, for the
            // first measure, and the later measures get empty ones.
            group.push_back(
                {model::LoweredEventAtom{atom}, false,
                 measure == 0 ? state.take_timed_attachments(music::AttachmentBundle{}) : model::EventAttachments{}});
            state.push_time_group(std::move(group), line, ordinal);
        }
        return;
    }
    state.diagnostics.push_back(diagnostics::free_meter_multirest_warning(rest.span));
    const std::uint32_t ordinal = take_ordinal();
    // Doubles as the fallback length if the full product below cannot be represented.
    const Fraction unit{unit_numerator, unit_denominator};
    Fraction duration = unit;
    // The product is formed in 128 bits, so the multiplication cannot wrap before it is reduced. A
    // count of 4 with a unit of 1/8 gives 4/8, reduced to 1/2. If no reduced fraction fits, the
    // rest keeps the length of one unit and a warning is recorded.
    if (auto total =
            Fraction::reduced(model::UInt128{count} * unit_numerator, unit_denominator == 0 ? 1 : unit_denominator)) {
        duration = *total;
    } else {
        state.diagnostics.push_back(diagnostics::duration_overflow_warning(rest.span));
    }
    model::AtomRest atom{.span = rest.span, .invisible = rest.invisible, .duration = duration};
    std::vector<voice::TimeGroupEntry> group;
    group.push_back({model::LoweredEventAtom{atom}, false, state.take_timed_attachments(music::AttachmentBundle{})});
    state.push_time_group(std::move(group), line, ordinal);
}

// Settles what may not cross a barline, and runs before the barline marker is pushed. Waiting
// grace groups are offered to the previous note first, then broken rhythm and open tuplets are
// finished. The accidentals are reset last, so the earlier steps still run under those of the
// ending measure.
void MultiVoiceLowering::run_boundary(LoweringState& state) {
    state.attach_pending_grace_groups_to_previous_note();
    state.attach_pending_grace_groups_to_previous_note_if_measure_complete();
    state.finish_pending_broken_at_boundary();
    state.finish_open_tuplets_at_boundary();
    state.reset_measure_accidentals_at_barline();
}

// Adds a barline that the source implies but does not spell, using the span of the item that
// caused it. It takes no ordinal and leaves pending_barline_style alone, so a style instruction
// still reaches the next written barline.
void MultiVoiceLowering::push_implicit_regular_barline(std::size_t start, std::size_t end) {
    LoweringState& state = current_state();
    run_boundary(state);
    state.events.push_back(
        voice::LoweredEvent{voice::Marker{model::EventBarline{music::BarlineKind::Regular, Span{start, end}}}});
}

void MultiVoiceLowering::apply_barline(const music::BarlineSyntax& barline, std::uint64_t line) {
    // Each spelling of a run is a barline of its own, lowered in turn. While nothing comes between them their
    // markers stand as one marker of the run, which the timeline reads again as one barline a spelling.
    std::optional<std::size_t> run_marker;
    for (std::size_t index = 0; index < barline.count; ++index) {
        const Span span = music::spelling_span(barline, index);
        LoweringState& state = current_state();
        // The style is used up by the first spelling of the run. It replaces the kind only of a
        // regular barline; any other kind keeps its own and the style is dropped.
        const auto style = std::exchange(state.pending_barline_style, std::nullopt);
        const music::BarlineKind kind =
            barline.kind != music::BarlineKind::Regular ? barline.kind : style.value_or(music::BarlineKind::Regular);
        const std::uint32_t ordinal = take_ordinal();
        // Directions still waiting are flushed while the measure is open, before run_boundary
        // closes it.
        state.flush_pending_barline_directions(line, ordinal, span, kind);
        if (kind == music::BarlineKind::Dotted || kind == music::BarlineKind::Dashed ||
            kind == music::BarlineKind::Invisible) {
            state.diagnostics.push_back(diagnostics::barline_export_policy_info(span, kind));
        }
        run_boundary(state);
        const auto marker = [&](music::BarlineKind marker_kind) {
            // The run is extended only if its marker is still the last event. Anything pushed
            // since then, by the flush or by the boundary steps, has come between, and a new
            // marker is needed. The same check makes the std::get calls below valid, as the last
            // event is then known to be a barline marker.
            if (index > 0 && run_marker && *run_marker + 1 == state.events.size()) {
                auto& run = std::get<model::EventBarline>(std::get<voice::Marker>(state.events.back().form).event);
                // A different kind starts a marker of its own. For equal kinds the span grows to
                // the end of this spelling and the count goes up by one, so three regular barlines
                // in a row give one marker raised twice.
                if (run.kind == marker_kind) {
                    run.span.end = span.end;
                    ++run.count;
                    return;
                }
            }
            run_marker = state.events.size();
            state.events.push_back(voice::LoweredEvent{voice::Marker{model::EventBarline{marker_kind, span}}});
        };
        if (kind == music::BarlineKind::RepeatStart) {
            // A start repeat spelled "||:", "[|:" or with a "]" closes the previous part with a barline of its own.
            std::string_view written = barline.text;
            // A leading dot is skipped so that the tests below see the bars themselves: ".||:" is
            // read as "||:" and yields a double barline before the repeat.
            if (written.starts_with('.')) {
                written.remove_prefix(1);
            }
            // The search for "]" comes first and looks at the whole spelling, so it wins over both
            // prefix tests. A plain "|:" matches none of them and gets no closing barline.
            if (written.find(']') != std::string_view::npos) {
                marker(music::BarlineKind::Final);
            } else if (written.starts_with("||")) {
                marker(music::BarlineKind::Double);
            } else if (written.starts_with("[|")) {
                marker(music::BarlineKind::ThickThin);
            }
        }
        // The closing barline and the repeat start share one ordinal and one run of the boundary
        // steps.
        marker(kind);
    }
}

// ---- Inline fields ----

void MultiVoiceLowering::apply_inline_field(const music::InlineFieldSyntax& field) {
    // Every field here acts on the current voice only, and a letter without a case is passed over
    // with no diagnostic.
    const SpannedText& value = field.value;
    switch (field.letter) {
        case 'V':
            // "[V:]" names no voice and so defines none.
            if (field.voice && !field.voice->id.value.empty()) {
                VoiceDefinition definition;
                definition.value.id = field.voice->id;
                definition.value.properties_text = field.voice->properties_text;
                definition.value.properties = field.voice->properties;
                definition.span = value.span;
                switch_voice(std::move(definition));
            }
            return;
        case 'K': {
            const KeySignature key = parse::field::key::parse_key(value.value, value.span);
            // With no tonic, no accidentals and the mode Major, the value holds no key to change
            // to. It is then either a change of clef settings alone or, if it has none of those
            // either, invalid.
            if (key.tonic || !key.accidentals.empty() || key.mode != KeyMode::Major) {
                apply_current_voice_key_change(key, value.span);
            } else if (key_clef_properties_model(key.properties).empty()) {
                diagnostics.push_back(diagnostics::invalid_key_change_warning(value.span));
            } else {
                apply_current_voice_key_properties(key.properties);
            }
            return;
        }
        case 'L': {
            auto unit = parse::field::meter::parse_unit_note_length(value.value);
            if (!unit) {
                // An unreadable length leaves the voice's unit as it was.
                diagnostics.push_back(diagnostics::invalid_unit_change_warning(value.span));
                return;
            }
            current_state().unit_length = reduced_unit(unit->numerator, unit->denominator);
            return;
        }
        case 'M':
            apply_current_voice_meter_change(parse::field::meter::parse_meter(value.value), value.span);
            return;
        case 'P':
            current_state().events.push_back(
                voice::LoweredEvent{voice::PartLabel{text::decode_text_string(value.value), value.span}});
            return;
        case 'Q':
            apply_tempo_change(value.value, value.span);
            return;
        case 'I':
            apply_instruction(field);
            return;
        default:
            return;
    }
}

// Tries each known instruction in turn, and the first reader that accepts the text wins. Some push
// an event at once; others store a pending value that a later item or field takes. A text that no
// reader accepts changes nothing in the voice and may give a warning.
void MultiVoiceLowering::apply_instruction(const music::InlineFieldSyntax& field) {
    const std::string_view written = field.value.value;
    const Span span = field.value.span;
    // A compact spelling is expanded so that the readers below have just one form to know. A text
    // that is not compact may be a long spelling that has a compact code, which is still accepted
    // but reported as deprecated.
    std::optional<std::string> expanded = carrier::expand_compact_carrier(written);
    if (!expanded) {
        if (auto long_form = carrier::compact_code_for_long(written)) {
            const auto [long_name, code] = *long_form;
            // Each long name is reported at most once per lowering. The name is recorded even when
            // the policy keeps the warning back.
            const bool first_time = warned_names.insert(std::string(long_name)).second;
            if (first_time && should_warn(long_name)) {
                diagnostics.push_back(diagnostics::deprecated_carrier_spelling_warning(span, long_name, code));
            }
        }
    }
    // A view into expanded when there is an expansion, so that string has to stay alive and
    // unchanged until the end of the function.
    const std::string_view text = chars::trim(expanded ? std::string_view(*expanded) : written);
    LoweringState& state = current_state();

    if (auto meter = read_initial_meter_carrier(text)) {
        const parse::field::Meter display = parse::field::meter::parse_meter(meter->display);
        const auto length = meter_duration(display);
        // This sets the meter the voice starts with, so it goes into the state and pushes no
        // MeterChange event. A meter with no computable measure length is marked free.
        state.measure_length = length;
        state.compound_meter = is_compound_meter(display);
        state.meter_model = model::MeterModel{.text = meter->display,
                                              .symbol = meter->symbol,
                                              .span = span,
                                              .measure_length = length,
                                              .free = !length,
                                              .restatement = false};
    } else if (auto key = read_initial_key_carrier(text, span)) {
        model::KeySignatureModel initial{
            .accidentals = std::move(key->accidentals), .span = span, .restatement = false, .fifths = key->fifths};
        // Worked out before the next line moves the model away.
        state.key_policy = accidental::key_accidental_policy_from_model(initial);
        state.key_model = std::move(initial);
        // With no parsed key in the state, a later K: of accidentals alone finds no tonic to build
        // on and is not merged.
        state.key.reset();
    } else if (auto instrument = read_note_instrument_carrier(text)) {
        // Single pending values like this one are overwritten if the instruction comes twice
        // before it is taken, whereas the lyric extends and duplicates below pile up.
        state.pending_note_instrument = SpannedText{std::move(*instrument), span};
    } else if (auto harmony = read_harmony_text_carrier(text)) {
        state.pending_harmony_kind = std::move(*harmony);
    } else if (auto placement = read_direction_placement_carrier(text)) {
        state.pending_decoration_placement = placement;
    } else if (auto verse = read_lyric_extend_carrier(text)) {
        state.pending_lyric_extends.push_back(*verse);
    } else if (auto duplicate = read_lyric_duplicate_carrier(text)) {
        state.pending_lyric_duplicates.push_back(model::AlignedLyric{
            .text = std::move(duplicate->text), .span = span, .verse = duplicate->verse, .extend = duplicate->extend});
    } else if (parse_musicxml_forward_instruction(text)) {
        state.pending_forward = true;
    } else if (auto backup = parse_musicxml_sequence_backup_instruction(text)) {
        state.pending_backup = backup;
    } else if (auto tuplet = parse_musicxml_tuplet_instruction(text)) {
        state.push_musicxml_tuplet(tuplet->id, tuplet->actual, tuplet->normal, tuplet->role, span);
    } else if (auto slur = parse_xvoice_slur_instruction(text)) {
        // The written number is turned into the shared id here, so the state never holds the raw
        // pair number.
        const std::uint32_t id = xvoice_slur_pair_id(slur->pair);
        current_state().pending_xvoice_slurs.push_back({id, slur->role, span});
    } else if (parse_musicxml_after_grace_instruction(text)) {
        state.pending_after_grace = true;
    } else if (auto clef = parse_clef_cursor_instruction(text, span)) {
        state.events.push_back(voice::LoweredEvent{voice::ClefChange{std::move(*clef)}});
    } else if (auto style = parse_barline_style_instruction(text)) {
        state.pending_barline_style = style;
    } else if (auto tempo = parse_tempo_instruction(text, span)) {
        state.events.push_back(voice::LoweredEvent{voice::TempoChange{std::move(*tempo)}});
    } else if (auto sound = parse_sound_tempo_instruction(text, span)) {
        state.events.push_back(voice::LoweredEvent{voice::TempoChange{std::move(*sound)}});
    } else if (parse_meter_restatement_instruction(text)) {
        state.meter_restated = true;
    } else if (parse_key_restatement_instruction(text)) {
        state.key_restated = true;
    } else if (auto symbol = parse_time_symbol_instruction(text)) {
        // Held until the next meter change of this voice, which takes it as its symbol.
        state.pending_meter_fact = std::move(symbol);
    } else if (auto label = parse_measure_number_instruction(text)) {
        state.events.push_back(voice::LoweredEvent{voice::MeasureLabel{std::move(*label)}});
    } else if (auto close = parse_ending_close_instruction(text, span)) {
        state.events.push_back(voice::LoweredEvent{voice::EndingCloseChange{std::move(*close)}});
    } else {
        // The name comes from the text as written, not from the expansion, so the warning shows
        // what the author of the tune typed. Unlike the deprecation warning it is given for each
        // occurrence.
        const std::string name = carrier::unknown_directive_name(written);
        if (should_warn(name)) {
            diagnostics.push_back(diagnostics::inline_instruction_ignored_warning(field.span, name));
        }
    }
}

// ---- Key, meter and tempo changes ----

void MultiVoiceLowering::apply_current_voice_key_change(const KeySignature& key, Span span) {
    // Applies a key to the current voice: it may first complete the key from the one in force,
    // then refuses values that name no key, updates the state and records an event if the key text
    // has changed.
    LoweringState& state = current_state();
    if (!key.tonic) {
        if (!key.accidentals.empty() && state.key && state.key->tonic) {
            // Accidentals alone modify the key in force.
            const KeySignature& current = *state.key;
            // Tonic, mode and explicit_only come from the key in force and the new accidentals are
            // added to its own. The text is joined as well, so "D" followed by "^g" becomes "D ^g"
            // and is seen as a change.
            KeySignature merged;
            merged.tonic = current.tonic;
            merged.tonic_accidental = current.tonic_accidental;
            merged.mode = current.mode;
            merged.explicit_only = current.explicit_only;
            merged.accidentals = merge_key_modification(current.accidentals, key.accidentals);
            merged.accidentals.insert(merged.accidentals.end(), key.accidentals.begin(), key.accidentals.end());
            merged.text = std::string(chars::trim(current.text)) + " " + std::string(chars::trim(key.text));
            // Only the new field's settings are passed on; those of the earlier key do not need to
            // be applied again.
            merged.properties = key.properties;
            // The merged key has a tonic, so the second call skips this branch and the recursion
            // goes one level deep.
            apply_current_voice_key_change(merged, span);
            return;
        }
        // Reached without a tonic and without a key to modify. A church mode needs a tonic, so the
        // value is refused unless it carries clef settings; modes after Locrian may stand alone
        // and go on.
        if (key_clef_properties_model(key.properties).empty() && is_church_mode(key.mode)) {
            diagnostics.push_back(diagnostics::invalid_key_change_warning(span));
            return;
        }
    }
    if (key.compact_accidentals_ignored) {
        diagnostics.push_back(diagnostics::compact_key_accidentals_ignored_warning(span));
    }
    if (key.tonic_trailing_junk) {
        diagnostics.push_back(diagnostics::key_tonic_trailing_junk_ignored_warning(span));
    }
    if (!key.tonic && key.accidentals.empty() && key.mode == KeyMode::Major) {
        apply_current_voice_key_properties(key.properties);
        return;
    }
    model::KeySignatureModel keyed = key_signature_model(key, span);
    const bool restated = std::exchange(state.key_restated, false);
    // Done whether or not an event follows, so the notes after it are always read under this key.
    state.set_key(key);
    // The comparison is with the last change recorded in this voice or, before the first one, with
    // the header key. After a header of "G", "D" is recorded, a second "D" is not, and a return to
    // "G" is.
    const std::optional<std::string>& previous =
        state.last_key_change_text ? state.last_key_change_text : header_key_text;
    if (restated || previous != keyed.text) {
        keyed.restatement = restated;
        state.last_key_change_text = keyed.text;
        state.events.push_back(voice::LoweredEvent{voice::KeyChange{std::move(keyed)}});
    }
    // Comes last so that the key change stands before a clef change brought by the same field.
    apply_current_voice_key_properties(key.properties);
}

void MultiVoiceLowering::apply_current_voice_key_properties(const parse::field::VoiceProperties& properties) {
    const model::VoicePropertiesModel clef_properties = key_clef_properties_model(properties);
    if (clef_properties.empty()) {
        return;
    }
    LoweringState& state = current_state();
    // Compared before the merge below overwrites the old clef. A change of octave, transpose or
    // middle alone updates the properties without an event.
    if (clef_properties.clef && clef_text(state.properties) != clef_properties.clef->value) {
        state.events.push_back(voice::LoweredEvent{voice::ClefChange{
            model::ClefEvent{.clef = clef_properties.clef->value, .span = clef_properties.clef->span}}});
    }
    merge_voice_properties(state.properties, clef_properties);
}

void MultiVoiceLowering::apply_current_voice_meter_change(const parse::field::Meter& meter, Span span) {
    LoweringState& state = current_state();
    // Both values are taken before the meter is checked, so a meter that is refused uses them up
    // and they cannot stick to a later one.
    const bool restated = std::exchange(state.meter_restated, false);
    std::optional<std::string> symbol = std::exchange(state.pending_meter_fact, std::nullopt);
    const bool complex = meter.kind == parse::field::MeterKind::Other;
    // A meter of kind Other must contain at least one of "/", "+" and "(" to be treated as a
    // complex meter; any other text is refused and the old meter stays.
    if (complex && meter.text.find_first_of("/+(") == std::string::npos) {
        diagnostics.push_back(diagnostics::invalid_meter_change_warning(span));
        return;
    }
    const auto length = meter_duration(meter);
    // A complex meter whose length cannot be worked out is still applied, but as a free one, so
    // multi-measure rests after it take the free-meter path.
    if (complex && !length) {
        diagnostics.push_back(diagnostics::unsupported_complex_meter_warning(span));
    }
    // Noted now because the symbol is moved into the model just below.
    const bool has_symbol = symbol.has_value();
    model::MeterModel changed{.text = meter.text,
                              .symbol = std::move(symbol),
                              .span = span,
                              .measure_length = length,
                              .free = !length,
                              .restatement = restated};
    // Tuplets left open are finished before the new measure length comes into force.
    state.finish_open_tuplets_at_boundary();
    state.measure_length = length;
    state.compound_meter = is_compound_meter(meter);
    const std::optional<std::string>& previous =
        state.last_meter_change_text ? state.last_meter_change_text : header_meter_text;
    // The length has been updated by now; only the event is left out. Repeating the header's "3/4"
    // inside the music records nothing, unless a symbol or a restatement instruction came before
    // it.
    if (!has_symbol && !restated && previous == meter.text) {
        return;
    }
    state.last_meter_change_text = meter.text;
    state.events.push_back(voice::LoweredEvent{voice::MeterChange{std::move(changed)}});
}

void MultiVoiceLowering::apply_tempo_change(std::string_view text, Span span) {
    // The warning does not stop the parse: a tempo that can still be read is recorded, and one
    // that cannot leaves no event.
    if (tempo::has_unterminated_quote(text)) {
        diagnostics.push_back(diagnostics::unterminated_tempo_quote_warning(span));
    }
    if (auto parsed = tempo::parse_tempo_model(text, span, {unit_numerator, unit_denominator})) {
        current_state().events.push_back(voice::LoweredEvent{voice::TempoChange{std::move(*parsed)}});
    }
}

}  // namespace orvik_core::lower
