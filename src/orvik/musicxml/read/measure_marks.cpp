// What a measure holds besides notes: directions (tempo, words, dynamics, hairpins, segno, coda, rehearsal marks),
// chord symbols, barlines with their repeats and endings, and attribute changes inside the part.
#include <fmt/format.h>

#include <array>

#include "base/unicode.h"
#include "orvik/musicxml/direction_marks.h"
#include "orvik/musicxml/read/codes.h"
#include "orvik/musicxml/read/measure_walk.h"

namespace orvik_core::musicxml::read {

namespace {

/// The texts and marks a direction leaves on the voice's next event.
bool has_marks(const model::EventAttachments& attachments) {
    return !attachments.decorations.empty() || !attachments.chord_symbols.empty() || !attachments.annotations.empty();
}

struct BarlineRule {
    std::string_view style;
    std::optional<std::string_view> repeat;
    bool left_only = false;
    model::BarlineKind kind = model::BarlineKind::Regular;
};

/// Bar styles and repeats that have a barline kind; every other combination has none.
constexpr std::array<BarlineRule, 8> barline_rules{{
    {"light-light", std::nullopt, false, model::BarlineKind::Double},
    {"light-heavy", std::nullopt, false, model::BarlineKind::Final},
    {"heavy-light", std::nullopt, false, model::BarlineKind::ThickThin},
    {"dotted", std::nullopt, false, model::BarlineKind::Dotted},
    {"dashed", std::nullopt, false, model::BarlineKind::Dashed},
    {"none", std::nullopt, false, model::BarlineKind::Invisible},
    {"heavy-light", "forward", true, model::BarlineKind::RepeatStart},
    {"light-heavy", "backward", false, model::BarlineKind::RepeatEnd},
}};

}  // namespace

void MeasureWalk::add_pending(VoiceMeasureState& state, model::EventAttachments attachments) {
    if (!has_marks(state.pending)) {
        state.pending_since = state.events.size();
    }
    state.pending.extend(std::move(attachments));
}

void MeasureWalk::append_taking_pending(VoiceMeasureState& state, model::TimedEventKind kind) {
    model::TimedEvent event = event_at_cursor(std::move(kind));
    event.attachments = std::exchange(state.pending, {});
    state.pending_since.reset();
    state.events.push_back(std::move(event));
    state.position = cursor_;
}

// ---- Directions ----

namespace {

/// The marks and texts one direction collects for the voice's next event, each mark placed as the direction says.
struct DirectionMarks {
    std::optional<std::string_view> placement_attribute;
    std::optional<model::Placement> placement;
    model::EventAttachments collected;

    explicit DirectionMarks(base::XmlNode direction)
        : placement_attribute(direction.attribute("placement")), placement(mark_placement(placement_attribute)) {}
    void mark(std::string name) {
        collected.decorations.push_back(model::DecorationAttachment{.name = std::move(name), .placement = placement});
    }
};

/// A hairpin's start or stop as the decoration that opens or closes it.
void read_wedge(Reader& reader, base::XmlNode wedge, DirectionMarks& marks) {
    const std::optional<std::string_view> type = wedge.attribute("type");
    if (type == "crescendo") {
        marks.mark("crescendo(");
    } else if (type == "diminuendo") {
        marks.mark("diminuendo(");
    } else if (type == "stop") {
        marks.mark("crescendo)");
    } else {
        reader.warn(codes::unsupported_wedge,
                    fmt::format("<wedge type={}> has no ABC decoration inverse; skipped", quoted_value(type)));
    }
}

/// Words without a placement are a chord symbol when no white space surrounds them, else an annotation; placed
/// words are an annotation above or below.
void read_words(base::XmlNode words, DirectionMarks& marks) {
    const std::string_view text = raw_text(words);
    if (!marks.placement_attribute && base::trim(text).size() == text.size()) {
        marks.collected.chord_symbols.push_back(model::TextAttachment{.text = std::string(text)});
    } else if (!marks.placement_attribute) {
        marks.collected.annotations.push_back(model::TextAttachment{.text = std::string(text)});
    } else {
        const bool below = marks.placement_attribute == "below";
        marks.collected.annotations.push_back(
            model::TextAttachment{.text = (below ? "_" : "^") + std::string(text),
                                  .placement = below ? model::TextPlacement::Below : model::TextPlacement::Above});
    }
}

/// A mark between two grace notes belongs to the grace note before it: the decorations go to it, and true;
/// false where no grace note stands before the mark.
bool attach_to_last_grace(VoiceMeasureState& target, std::vector<model::DecorationAttachment>& decorations) {
    if (!target.grace_builder || target.grace_builder->events.empty()) {
        return false;
    }
    model::GraceEvent& last = target.grace_builder->events.back();
    std::vector<model::DecorationAttachment>* marks = nullptr;
    if (auto* note = std::get_if<model::GraceNoteEvent>(&last.kind)) {
        marks = &note->decorations;
    } else if (auto* chord = std::get_if<model::GraceChord>(&last.kind); chord && !chord->members.empty()) {
        marks = &chord->members.back().decorations;
    }
    if (marks == nullptr) {
        return false;
    }
    marks->insert(marks->end(), std::make_move_iterator(decorations.begin()),
                  std::make_move_iterator(decorations.end()));
    return true;
}

/// Whether a `<sound>` attribute sends the player on: da capo is a yes-or-no value that jumps only when "yes"; a dal
/// segno and a to coda name their target and a fine may give the last note's length, so they jump with any value.
bool takes_the_jump(std::string_view attribute, std::string_view value) {
    return attribute != "dacapo" || value == "yes";
}

/// The jump decoration a direction stands for when it says just what the writer writes for one: the jump's words
/// (with the coda sign after "Da"), and the jump in a `<sound>` that sets no tempo.
const direction::JumpDecoration* written_jump(base::XmlNode direction) {
    const base::XmlNode sound = child_element(direction, "sound");
    if (!sound || sound.attribute("tempo")) {
        return nullptr;
    }
    std::vector<base::XmlNode> content;
    for (const base::XmlNode type : direction.elements("direction-type")) {
        for (const base::XmlNode element : type.elements()) {
            content.push_back(element);
        }
    }
    for (const direction::JumpDecoration& jump : direction::jump_decorations()) {
        const std::size_t parts = jump.coda_sign ? 2 : 1;
        const std::optional<std::string_view> value = sound.attribute(jump.sound_attribute);
        if (value && takes_the_jump(jump.sound_attribute, *value) && content.size() == parts &&
            content[0].name() == "words" && trimmed_text(content[0]) == jump.words &&
            (!jump.coda_sign || content[1].name() == "coda")) {
            return &jump;
        }
    }
    return nullptr;
}

/// The jumps and jump targets of a `<sound>` that ABC keeps no decoration for: a jump beside other words than its
/// own, or a segno or coda target without its sign. Each is reported: written back, the music no longer jumps.
void report_lost_navigation(Reader& reader, base::XmlNode sound, base::XmlNode direction) {
    constexpr std::array<std::string_view, 4> jumps{"dacapo", "dalsegno", "tocoda", "fine"};
    const auto shows = [&](std::string_view sign) {
        if (!direction) {
            return false;
        }
        for (const base::XmlNode type : direction.elements("direction-type")) {
            if (type.child(sign)) {
                return true;
            }
        }
        return false;
    };
    for (const base::XmlAttribute& attribute : sound.attributes()) {
        const std::string_view name = attribute.local_name;
        const bool lost =
            (std::find(jumps.begin(), jumps.end(), name) != jumps.end() && takes_the_jump(name, attribute.value)) ||
            ((name == "segno" || name == "coda") && !shows(name));
        if (lost && attribute.namespace_uri.empty()) {
            reader.warn(codes::unsupported_navigation,
                        fmt::format("<sound {}={}> has no ABC decoration inverse; skipped", name,
                                    quoted_value(attribute.value)));
        }
    }
}

}  // namespace

void MeasureWalk::read_direction(base::XmlNode direction) {
    DirectionMarks marks(direction);
    if (const direction::JumpDecoration* jump = written_jump(direction)) {
        marks.mark(std::string(jump->name));
        place_marks(direction, std::move(marks.collected));
        return;
    }
    if (const base::XmlNode sound = child_element(direction, "sound")) {
        report_lost_navigation(reader_, sound, direction);
    }
    std::optional<model::TempoModel> tempo;
    if (!child_element(direction, "voice")) {
        tempo = reader_.read_direction_tempo(direction);
    }
    for (const base::XmlNode type : direction.elements("direction-type")) {
        for (const base::XmlNode element : type.elements()) {
            const std::string_view name = element.name();
            if (name == "coda" || name == "segno") {
                marks.mark(std::string(name));
            } else if (name == "wedge") {
                read_wedge(reader_, element, marks);
            } else if (name == "dynamics") {
                reader_.read_dynamics(element, marks.placement, marks.collected.decorations);
            } else if (name == "words") {
                if (!tempo) {  // else the words are the tempo's text
                    read_words(element, marks);
                }
            } else if (name == "metronome" && tempo) {
                continue;
            } else if (name == "rehearsal") {
                // A rehearsal mark stands alone: whatever else the direction said is dropped.
                VoiceMeasureState& state = voice_state(current_voice_);
                append_taking_pending(state, model::PartLabelEvent{std::string(raw_text(element))});
                content_seen_ = true;
                return;
            } else {
                reader_.warn(codes::unsupported_direction_type,
                             fmt::format("<direction-type> child <{}> is not reconstructed; skipped", name));
            }
        }
    }

    if (tempo) {
        place_tempo(std::move(*tempo));
    }
    place_marks(direction, std::move(marks.collected));
}

void MeasureWalk::place_marks(base::XmlNode direction, model::EventAttachments marks) {
    if (!has_marks(marks)) {
        return;
    }
    current_voice_ =
        trimmed_text(child_element(direction, "voice")).empty() ? voice_of_next_note(direction) : voice_of(direction);
    VoiceMeasureState& target = voice_state(current_voice_);
    target.position = cursor_;
    const bool only_decorations = marks.chord_symbols.empty() && marks.annotations.empty();
    if (only_decorations && attach_to_last_grace(target, marks.decorations)) {
        return;
    }
    add_pending(target, std::move(marks));
}

void MeasureWalk::read_sound(base::XmlNode sound) {
    report_lost_navigation(reader_, sound, base::XmlNode{});
    // Only the tempo is read; a sound without a usable one leaves nothing, as inside a direction.
    const std::optional<std::string_view> attribute = sound.attribute("tempo");
    if (!attribute) {
        return;
    }
    const std::optional<std::uint32_t> bpm = reader_.parse_tempo_bpm(*attribute, "sound tempo");
    if (!bpm) {
        return;
    }
    place_tempo(model::TempoModel{.beat = model::Fraction{1, 4}, .bpm = *bpm, .sound_only = true});
}

void MeasureWalk::place_tempo(model::TempoModel tempo) {
    if (context_.first_of_score && !content_seen_ && !result_.tempo) {
        result_.tempo = std::move(tempo);
    } else {
        append_taking_pending(voice_state(current_voice_), std::move(tempo));
    }
}

std::string MeasureWalk::voice_of_next_note(base::XmlNode element) const {
    for (base::XmlNode next = element.next_element_sibling(); next; next = next.next_element_sibling()) {
        if (next.name() == "harmony" || next.name() == "direction") {
            continue;
        }
        if (next.name() == "note") {
            return voice_of(next);
        }
        break;
    }
    return current_voice_;
}

// ---- Chord symbols ----

void MeasureWalk::read_harmony(base::XmlNode harmony) {
    const base::XmlNode kind = child_element(harmony, "kind");
    const std::optional<std::string_view> kind_text = kind ? kind.attribute("text") : std::nullopt;
    model::TextAttachment symbol;
    if (kind_text) {
        // A kind text that begins with a root letter, or with a bracket before one ("(E7)", an optional chord), is
        // the whole chord symbol as written.
        std::string_view shown = base::trim_start(*kind_text);
        if (shown.starts_with('(')) {
            shown.remove_prefix(1);
        }
        if (!shown.empty() && shown.front() >= 'A' && shown.front() <= 'G') {
            symbol.text = std::string(*kind_text);
        } else if (child_element(harmony, "root")) {
            std::optional<std::string> text = reader_.synthesise_chord_symbol(harmony);
            if (!text) {
                return;
            }
            symbol.text = std::move(*text);
            symbol.harmony_kind_text = model::KindText{std::string(*kind_text)};
        } else {
            symbol.text = std::string(*kind_text);
        }
    } else {
        std::optional<std::string> text = reader_.synthesise_chord_symbol(harmony);
        if (!text) {
            return;
        }
        symbol.text = std::move(*text);
        symbol.harmony_kind_text = model::EmptyKindText{};
    }
    if (child_element(harmony, "frame")) {
        reader_.warn(codes::harmony_unsupported_detail, "<frame> (a chord diagram) has no ABC form; skipped");
    }
    VoiceMeasureState& state = voice_state(voice_of_next_note(harmony));
    state.position = cursor_;
    model::EventAttachments attachments;
    attachments.chord_symbols.push_back(std::move(symbol));
    add_pending(state, std::move(attachments));
}

// ---- Barlines ----

void MeasureWalk::read_barline(base::XmlNode barline) {
    const std::optional<std::string_view> location = barline.attribute("location");
    const bool left = location == "left";
    std::optional<std::string_view> style;
    if (const std::string_view written = trimmed_text(child_element(barline, "bar-style")); !written.empty()) {
        style = written;
    }
    std::optional<std::string_view> repeat;
    if (const base::XmlNode element = child_element(barline, "repeat")) {
        repeat = element.attribute("direction").value_or("");
        // ABC plays a repeated section twice; a section played more often keeps only its repeat barline.
        if (const std::optional<std::string_view> times = element.attribute("times");
            times && base::trim(*times) != "2") {
            reader_.warn(
                codes::unsupported_barline_mark,
                fmt::format("<repeat times={}> has no ABC form; the section is played twice", quoted_value(times)));
        }
    }
    // A mark on the barline itself, a fermata or a segno, and a jump target named on it have no ABC form: ABC
    // gives its marks to notes.
    for (const base::XmlNode child : barline.elements()) {
        const std::string_view name = child.name();
        if (name != "bar-style" && name != "repeat" && name != "ending") {
            reader_.warn(codes::unsupported_barline_mark,
                         fmt::format("<barline> child <{}> has no ABC form; skipped", name));
        }
    }
    for (const std::string_view target : {"segno", "coda"}) {
        if (const std::optional<std::string_view> name = barline.attribute(target)) {
            reader_.warn(
                codes::unsupported_navigation,
                fmt::format("<barline {}={}> has no ABC decoration inverse; skipped", target, quoted_value(name)));
        }
    }

    for (const base::XmlNode ending : barline.elements("ending")) {
        const std::optional<std::string_view> type = ending.attribute("type");
        if (type == "start") {
            if (auto parts = reader_.read_ending(ending)) {
                result_.endings.push_back(model::RepeatEndingModel{.parts = std::move(*parts)});
            }
        } else if (type == "stop" || type == "discontinue") {
            if (auto parts = reader_.read_ending(ending)) {
                result_.ending_closes.push_back(model::RepeatEndingCloseModel{
                    .parts = std::move(*parts),
                    .close = type == "discontinue" ? model::EndingCloseType::Discontinue : model::EndingCloseType::Stop,
                    .side = left ? model::EndingSide::Left : model::EndingSide::Right});
            }
        }
    }

    if (style || repeat) {
        const auto rule = std::find_if(barline_rules.begin(), barline_rules.end(), [&](const BarlineRule& entry) {
            return entry.style == style && entry.repeat == repeat && (!entry.left_only || left);
        });
        if (rule == barline_rules.end()) {
            reader_.warn(
                codes::unsupported_barline,
                fmt::format("<barline location={}> bar-style {} / repeat {} has no BarlineKind inverse; ignored",
                            quoted_value(location), quoted_value(style), quoted_value(repeat)));
        } else {
            // Barlines at the start of the measure stand at position 0; the others count up from 1.
            std::size_t position = 0;
            if (!left && rule->kind != model::BarlineKind::RepeatStart) {
                position = next_right_barline_;
                next_right_barline_ =
                    next_right_barline_ == model::Fraction::saturated ? next_right_barline_ : next_right_barline_ + 1;
            }
            result_.barlines.push_back(model::MeasureBarline{.span = {position, position}, .kind = rule->kind});
        }
    }
    content_seen_ = true;
}

// ---- Attributes ----

void MeasureWalk::read_attributes(base::XmlNode attributes) {
    if (const base::XmlNode element = child_element(attributes, "divisions")) {
        if (const auto value = reader_.parse_u32(element); value && *value != 0) {
            divisions_ = *value;
        }
    }
    for (const base::XmlNode style : attributes.elements("measure-style")) {
        for (const base::XmlNode child : style.elements()) {
            if (child.name() != "multiple-rest") {
                // Slashes, measure and beat repeats: ABC writes the notes themselves.
                reader_.warn(codes::unsupported_attribute,
                             fmt::format("<measure-style> child <{}> has no ABC form; skipped", child.name()));
            } else if (const auto count = parse_u32_text(trimmed_text(child)); count && *count >= 2) {
                result_.multiple_rest = count;
            }
        }
    }
    if (leading_attributes_) {
        // The part's opening attributes were read for the part itself.
        leading_attributes_ = false;
        return;
    }
    voice_state(current_voice_).position = cursor_;
    for (const base::XmlNode child : attributes.elements()) {
        const std::string_view name = child.name();
        if (name == "key") {
            if (!reader_.later_staff_key(child)) {
                voice_state(current_voice_).events.push_back(event_at_cursor(reader_.read_key(child)));
            }
        } else if (name == "time") {
            if (auto meter = reader_.read_meter(child)) {
                voice_state(current_voice_).events.push_back(event_at_cursor(std::move(*meter)));
            }
        } else if (name == "clef") {
            const std::string_view sign = trimmed_text(child_element(child, "sign"));
            const std::string_view line = trimmed_text(child_element(child, "line"));
            std::int8_t octave = 0;
            if (const std::string_view change = trimmed_text(child_element(child, "clef-octave-change"));
                !change.empty()) {
                octave = reader_.parse_i8(change, "clef-octave-change").value_or(0);
            }
            std::string clef =
                clef_text_from(sign.empty() ? "G" : sign, line.empty() ? "2" : line, octave).value_or("treble");
            std::string target = current_voice_;
            if (const auto staff = parse_u32_text(child.attribute("number").value_or(""));
                staff && context_.staff_voices != nullptr) {
                if (const auto found = context_.staff_voices->find(*staff); found != context_.staff_voices->end()) {
                    target = found->second;
                }
            }
            VoiceMeasureState& state = voice_state(target);
            state.position = cursor_;
            state.events.push_back(event_at_cursor(model::ClefEvent{.clef = std::move(clef)}));
            state.unplaced_clefs[cursor_].push_back(state.events.size() - 1);
        } else if (name != "divisions" && name != "measure-style") {
            reader_.warn(codes::unsupported_mid_measure_attribute,
                         fmt::format("<attributes> child <{}> mid-measure has no Score event inverse; skipped", name));
        }
    }
    content_seen_ = true;
}

}  // namespace orvik_core::musicxml::read
