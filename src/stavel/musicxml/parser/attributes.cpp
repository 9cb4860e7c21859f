/*
 * Turns one attributes element into score events and updates to the part state. parse_attributes
 * builds a short-lived reader over the caller's event list, cursor, state and notes, and runs it
 * once. The staff count is settled before the children are walked, and the staff list made from it
 * decides where keys, times and measure styles without a readable number go. Divisions, the staff
 * count and the part symbol are written to the state, while the rest is appended as events at the
 * cursor, in document order. Values that cannot be used are dropped or replaced by a default, in
 * many cases with an entry in the notes.
 */
#include "stavel/musicxml/parser/attributes.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "stavel/musicxml/parser/text_values.h"
#include "stavel/musicxml/parser/values.h"

namespace stavel_musicxml::parser {
namespace {

namespace music = stavel_model::music;
namespace score = stavel_model::score;
using base::XmlNode;
using error::CapabilityStatus;

// Clamps before narrowing, so an out-of-range number lands on the nearest bound instead of
// wrapping: 200 becomes 127 and -300 becomes -128. The change is not reported.
std::int8_t saturate_i8(std::int64_t value) {
    return static_cast<std::int8_t>(std::clamp<std::int64_t>(value, -128, 127));
}

/// Where the notes of one attributes element go.
struct Locations {
    std::string attributes;
    std::string key;
    std::string time;
    std::string staff_details;
    // Hangs directly off the measure, without the "attributes" step that the other four locations
    // carry.
    std::string measure_style;
};

// The part and measure names are kept as views, and the events, cursor, state and notes as
// references, so all of them must outlive the reader. Only the locations and the staff list are
// its own.
class AttributesReader {
  public:
    AttributesReader(std::string_view part, std::string_view measure, std::vector<score::Event>& events,
                     const Ratio& cursor, PartState& state, ReaderNotes& notes)
        : part_(part), measure_(measure), events_(events), cursor_(cursor), state_(state), notes_(notes) {
        // The locations are put together once, so the readers below can hand a finished one to
        // each note.
        std::string base = measure_location(part, measure) + " attributes";
        where_ = Locations{base, base + " key", base + " time", base + " staff-details",
                           measure_location(part, measure) + " measure-style"};
    }

    void read(XmlNode element) {
        // A staves element may stand after a key or time that depends on its count, so it is
        // looked for before any child is read.
        settle_staff_count(element);
        for (XmlNode child : element.elements()) {
            std::string_view name = child.name();
            // Already taken by settle_staff_count. Without this branch the element would reach the
            // last one and be reported as skipped.
            if (name == "staves") {
                continue;
            } else if (name == "divisions") {
                read_divisions(child);
            } else if (name == "key") {
                read_key(child);
            } else if (name == "time") {
                read_time(child);
            } else if (name == "clef") {
                read_clef(child);
            } else if (name == "transpose") {
                read_transpose(child);
            } else if (name == "staff-details") {
                read_staff_details(child);
            } else if (name == "measure-style") {
                read_measure_style(child);
            } else if (name == "part-symbol") {
                read_part_symbol(child);
            } else {
                notes_.skipped(where_.attributes, std::string(name));
            }
        }
    }

  private:
    // The first readable count wins for as long as the state lives: later staves elements are
    // ignored without a note, in this attributes element or a following one. An unreadable count
    // leaves the state empty, so the next staves element gets its chance.
    void settle_staff_count(XmlNode element) {
        for (XmlNode staves : element.elements("staves")) {
            if (state_.staves) {
                break;
            }
            if (auto count = parse_integer<std::uint8_t>(trimmed_text(staves).value_or(""))) {
                state_.staves = count;
            }
        }
        staff_list_.clear();
        // A missing count and a stored 0 both mean one staff, so the list is never empty and an
        // unnumbered key or time gives at least one event. A count of 2 gives the list {1, 2}.
        unsigned count = state_.staves && *state_.staves >= 1 ? *state_.staves : 1;
        // The counter is wider than the stored byte on purpose of the end test: with a count of
        // 255, an 8-bit counter would wrap to 0 and the loop would not end.
        for (unsigned staff = 1; staff <= count; ++staff) {
            staff_list_.push_back(static_cast<std::uint8_t>(staff));
        }
    }

    /// One staff when the number attribute reads, else every staff of the part.
    std::vector<std::uint8_t> target_staves(XmlNode element) const {
        // A readable number is taken as written and is not compared with the staff count. An
        // unreadable one falls through to the full list without a note.
        if (auto number = element.attribute("number")) {
            if (auto staff = parse_integer<std::uint8_t>(*number)) {
                return {*staff};
            }
        }
        return staff_list_;
    }

    // The payload comes in by value, so a loop over several staves can pass the same key, time or
    // style again, while callers with a single event move theirs in.
    template <class Payload>
    void append(Payload payload, std::uint8_t staff) {
        events_.push_back(score::Event{score::EventKind{std::move(payload)}, cursor_, staff, 1});
    }

    // A value that does not read or is below 1 is reported, and the divisions already in the state
    // stay in force.
    void read_divisions(XmlNode element) {
        auto value = parse_integer<std::int64_t>(trimmed_text(element).value_or(""));
        if (value && *value >= 1) {
            state_.divisions = value;
        } else {
            notes_.skipped(where_.attributes, "divisions");
        }
    }

    // Mode and octaves are read first, as both forms of key share them. A fifths value then makes
    // a traditional key; without one, key-step and key-alter pairs are collected. The finished key
    // is appended once for each target staff.
    void read_key(XmlNode element) {
        const std::string& location = where_.key;
        music::KeySignature key;
        auto mode = child_text_view(element, "mode");
        // A missing and an empty mode are both None. A word other than major or minor is kept as
        // text in Other, so it is neither lost nor reported.
        if (!mode || mode->empty()) {
            key.mode = music::key_mode::None{};
        } else if (*mode == "major") {
            key.mode = music::key_mode::Major{};
        } else if (*mode == "minor") {
            key.mode = music::key_mode::Minor{};
        } else {
            key.mode = music::key_mode::Other{std::string(*mode)};
        }
        for (XmlNode octave : element.elements("key-octave")) {
            // A missing or unreadable number becomes 0, which the check below rejects just as it
            // does a written 0.
            std::uint16_t number = parse_integer<std::uint16_t>(octave.attribute("number").value_or("")).value_or(0);
            auto value = parse_integer<std::int64_t>(trimmed_text(octave).value_or(""));
            if (number < 1 || !value) {
                notes_.skipped(location, "key-octave");
                continue;
            }
            key.octaves.push_back(music::KeyOctave{number, saturate_i8(*value), octave.attribute("cancel") == "yes"});
        }
        // This decides the form: when fifths gives a number, the key-step children are not looked
        // at.
        auto fifths = child_i64(element, "fifths");
        if (fifths) {
            music::TraditionalKey traditional;
            traditional.fifths = saturate_i8(*fifths);
            if (XmlNode cancel = element.child("cancel")) {
                // A cancel that does not read is reported and left out, but the key itself is
                // kept.
                if (auto cancelled = parse_integer<std::int64_t>(trimmed_text(cancel).value_or(""))) {
                    music::KeyCancel value;
                    value.fifths = saturate_i8(*cancelled);
                    // Only "right" and "before-barline" change the location. "left" and unknown
                    // words keep the value KeyCancel starts with, and of these only the unknown
                    // ones are reported.
                    if (auto where = cancel.attribute("location")) {
                        if (*where == "right") {
                            value.location = music::CancelLocation::Right;
                        } else if (*where == "before-barline") {
                            value.location = music::CancelLocation::BeforeBarline;
                        } else if (*where != "left") {
                            notes_.skipped(location, "cancel location " + quote(*where));
                        }
                    }
                    traditional.cancel = value;
                } else {
                    notes_.skipped(location, "cancel");
                }
            }
            key.kind = traditional;
        } else {
            music::NonTraditionalKey explicit_key;
            // The children are copied into a vector because the pairing below has to look one and
            // two siblings ahead.
            std::vector<XmlNode> children;
            for (XmlNode child : element.elements()) {
                children.push_back(child);
            }
            // Walks groups of key-step, key-alter and an optional key-accidental, which must
            // follow each other directly. For step, alter, accidental, step, alter the index goes
            // 0, 3, 5. Other elements between the groups are passed over one at a time.
            std::size_t i = 0;
            while (i < children.size()) {
                if (children[i].name() != "key-step") {
                    ++i;
                    continue;
                }
                if (i + 1 >= children.size() || children[i + 1].name() != "key-alter") {
                    notes_.skipped(location, "key-step without key-alter");
                    // Moves on by one only, so the element found in place of the key-alter gets
                    // its own turn; it may be the key-step of a complete pair.
                    ++i;
                    continue;
                }
                auto step = step_from_text(trimmed_text(children[i]).value_or(""));
                auto alter = decimal_ratio(trimmed_text(children[i + 1]).value_or(""));
                std::optional<music::KeyAccidental> accidental;
                std::size_t next = i + 2;
                if (next < children.size() && children[next].name() == "key-accidental") {
                    auto name = trimmed_text(children[next]);
                    // An unknown accidental is reported, but the alteration is kept without it.
                    // The index passes the element in both cases.
                    if (auto value = name ? accidental_from_name(*name) : std::nullopt) {
                        accidental = music::KeyAccidental{*value, attribute_copy(children[next], "smufl")};
                    } else {
                        notes_.skipped(location, "key-accidental");
                    }
                    ++next;
                }
                // Step and alter must both read. A bad pair is dropped alone, and the loop goes on
                // after it, so the other alterations survive.
                if (step && alter) {
                    explicit_key.alterations.push_back(music::KeyAlteration{*step, *alter, std::move(accidental)});
                } else {
                    notes_.skipped(location, "nontraditional key alteration");
                }
                i = next;
            }
            // Without a single usable alteration there is no key: the element is reported and no
            // event is appended. A key with neither a readable fifths nor a key-step ends here
            // too.
            if (explicit_key.alterations.empty()) {
                notes_.skipped(location, "key");
                return;
            }
            key.kind = std::move(explicit_key);
        }
        for (std::uint8_t staff : target_staves(element)) {
            append(key, staff);
        }
    }

    // Appends an unmeasured time when senza-misura is present, without looking at the other
    // children. Otherwise it collects beats and beat-type pairs into a measured time, again one
    // event for each target staff.
    void read_time(XmlNode element) {
        const std::string& location = where_.time;
        music::TimeSignature time;
        if (XmlNode senza = element.child("senza-misura")) {
            music::SenzaMisura unmeasured;
            if (auto text = trimmed_text(senza); text && !text->empty()) {
                unmeasured.text = std::string(*text);
            }
            time.form = std::move(unmeasured);
        } else {
            music::MeasuredTime measured;
            std::string_view symbol = element.attribute("symbol").value_or("normal");
            constexpr std::array<std::pair<std::string_view, music::TimeSymbol>, 4> symbols{{
                {"normal", music::TimeSymbol::Normal},
                {"common", music::TimeSymbol::Common},
                {"cut", music::TimeSymbol::Cut},
                {"single-number", music::TimeSymbol::SingleNumber},
            }};
            // An unknown symbol is reported and leaves the symbol MeasuredTime starts with. The
            // beats are still read.
            if (auto value = lookup(symbols, symbol)) {
                measured.symbol = *value;
            } else {
                notes_.skipped(location, "time symbol " + quote(symbol));
            }
            std::vector<XmlNode> children;
            for (XmlNode child : element.elements()) {
                children.push_back(child);
            }
            std::size_t i = 0;
            while (i < children.size()) {
                std::string_view name = children[i].name();
                // A pair counts only when beat-type directly follows beats. Two pairs, such as 3
                // over 8 and 2 over 8, become two components of the same time.
                if (name == "beats" && i + 1 < children.size() && children[i + 1].name() == "beat-type") {
                    read_time_component(children[i], children[i + 1], measured);
                    i += 2;
                } else if (name == "beats") {
                    notes_.skipped(location, "beats without beat-type");
                    ++i;
                } else if (name == "beat-type") {
                    // Reached only by a beat-type that no beats element directly before it has
                    // claimed. It is passed over without a note.
                    ++i;
                } else {
                    notes_.skipped(location, std::string(name));
                    ++i;
                }
            }
            // The symbol can stand in for components that are absent or did not read: common gives
            // 4 over 4 and cut gives 2 over 2. With another symbol there is no length to fall back
            // on, so the element is reported and no event is appended.
            if (measured.components.empty()) {
                if (measured.symbol == music::TimeSymbol::Common) {
                    measured.components.push_back(music::TimeSignatureComponent{{4}, 4});
                } else if (measured.symbol == music::TimeSymbol::Cut) {
                    measured.components.push_back(music::TimeSignatureComponent{{2}, 2});
                } else {
                    notes_.skipped(where_.attributes, "time");
                    return;
                }
            }
            time.form = std::move(measured);
        }
        for (std::uint8_t staff : target_staves(element)) {
            append(time, staff);
        }
    }

    // Splits the beats text at each plus sign, so "3+2" with beat-type 8 becomes one component
    // with beats {3, 2} over 8. Nothing is added to the time unless all pieces and the beat type
    // read and are at least 1.
    void read_time_component(XmlNode beats, XmlNode beat_type, music::MeasuredTime& measured) {
        std::string_view text = trimmed_text(beats).value_or("");
        music::TimeSignatureComponent component;
        bool valid = true;
        std::size_t start = 0;
        while (true) {
            std::size_t plus = text.find('+', start);
            // For "3+2+2" the pieces start at 0, 2 and 4, and the last one runs to the end of the
            // text. Text without a plus sign is a single piece.
            std::string_view piece =
                trim(text.substr(start, plus == std::string_view::npos ? text.npos : plus - start));
            auto count = parse_integer<std::uint32_t>(piece);
            if (!count || *count == 0) {
                // One bad piece spoils the whole component, because leaving it out would give a
                // bar of another length.
                valid = false;
            } else {
                component.beats.push_back(*count);
            }
            if (plus == std::string_view::npos) {
                break;
            }
            start = plus + 1;
        }
        auto type = parse_integer<std::uint32_t>(trimmed_text(beat_type).value_or(""));
        if (!valid || !type || *type < 1) {
            notes_.skipped(where_.time, "time component");
            return;
        }
        component.beat_type = *type;
        measured.components.push_back(std::move(component));
    }

    // Appends exactly one clef, or none. A clef without a readable number goes to staff 1, not to
    // all staves as a key or time would.
    void read_clef(XmlNode element) {
        std::uint8_t staff = 1;
        if (auto number = element.attribute("number")) {
            staff = parse_integer<std::uint8_t>(*number).value_or(1);
        }
        constexpr std::array<std::pair<std::string_view, music::ClefSign>, 6> signs{{
            {"G", music::ClefSign::G},
            {"F", music::ClefSign::F},
            {"C", music::ClefSign::C},
            {"percussion", music::ClefSign::Percussion},
            {"TAB", music::ClefSign::Tab},
            {"none", music::ClefSign::None},
        }};
        auto sign_text = child_text_view(element, "sign");
        auto line_text = child_text_view(element, "line");
        auto sign = sign_text ? lookup(signs, *sign_text) : std::nullopt;
        if (!sign) {
            // Without a known sign there is no event. The note keeps the sign and line as written,
            // with an empty string for a missing one.
            notes_.push(error::UnsupportedClef{std::string(measure_), std::string(sign_text.value_or("")),
                                               std::string(line_text.value_or(""))});
            return;
        }
        music::Clef clef;
        clef.sign = *sign;
        // A line that is missing or does not read leaves no line number on the clef, and the clef
        // is still appended.
        if (line_text) {
            clef.line = parse_integer<std::int16_t>(*line_text);
        }
        clef.octave_change = saturate_i8(child_i64(element, "clef-octave-change").value_or(0));
        append(clef, staff);
    }

    // Adds the source built from part, measure and element, so read_transpose gives only what
    // differs. The recovery text tells what the reader does instead, so it must be changed
    // together with the branch that passes it.
    void capability(std::string code, CapabilityStatus status, std::string_view element, std::string subject,
                    std::optional<std::string> value, std::string_view recovery) {
        notes_.push_playback_capability(std::move(code), status, capability_source(part_, measure_, element),
                                        std::move(subject), std::move(value), recovery);
    }

    // Only chromatic is required. The staff number, diatonic, octave-change and double can each
    // fail alone: each has its own capability code, and the transposition is still appended.
    void read_transpose(XmlNode element) {
        auto chromatic_text = child_text_view(element, "chromatic");
        auto chromatic = chromatic_text ? decimal_ratio(*chromatic_text) : std::nullopt;
        if (!chromatic) {
            // The written text is passed on only if there was any, so the note tells an absent
            // chromatic from an unreadable one.
            capability("playback.transpose.chromatic.invalid", CapabilityStatus::Rejected, "transpose",
                       "transpose chromatic",
                       chromatic_text ? std::optional<std::string>(*chromatic_text) : std::nullopt,
                       "omit the unusable transpose declaration");
            return;
        }
        music::Transpose transpose;
        transpose.chromatic = *chromatic;
        std::uint8_t staff = 1;
        if (auto number = element.attribute("number")) {
            auto value = parse_integer<std::uint8_t>(*number);
            // The number must name a staff the part has: with two staves 1 and 2 pass while 0 and
            // 3 are rejected, and without a settled count only 1 passes.
            unsigned highest = state_.staves && *state_.staves > 1 ? *state_.staves : 1;
            if (value && *value >= 1 && *value <= highest) {
                // Set only for a valid number. The event says staff 1 both for a transposition of
                // staff 1 and for one of the whole part, so this field is what tells them apart.
                transpose.number = value;
                staff = *value;
            } else {
                capability("playback.transpose.staff.invalid", CapabilityStatus::Rejected, "transpose",
                           "transpose staff", std::string(*number), "apply the transposition to the whole part");
            }
        }
        if (auto diatonic = child_text_view(element, "diatonic")) {
            // Assigned before the check, so an unreadable diatonic leaves the field empty rather
            // than zero. octave-change below keeps its starting value instead.
            transpose.diatonic = parse_integer<std::int32_t>(*diatonic);
            if (!transpose.diatonic) {
                capability("playback.transpose.diatonic.invalid", CapabilityStatus::Degraded, "transpose",
                           "transpose diatonic", std::string(*diatonic),
                           "omit the unavailable sounding spelling displacement");
            }
        }
        if (auto octave = child_text_view(element, "octave-change")) {
            if (auto value = parse_integer<std::int8_t>(*octave)) {
                transpose.octave_change = *value;
            } else {
                capability("playback.transpose.octave_change.invalid", CapabilityStatus::Degraded, "transpose",
                           "transpose octave-change", std::string(*octave), "use zero additional octave displacement");
            }
        }
        // The presence of the element already means below; only above="yes" turns it round. An
        // unknown word keeps below and is reported.
        if (XmlNode doubled = element.child("double")) {
            transpose.double_octave = music::TransposeDouble::Below;
            if (auto above = doubled.attribute("above")) {
                if (*above == "yes") {
                    transpose.double_octave = music::TransposeDouble::Above;
                } else if (*above != "no") {
                    capability("playback.transpose.double.above.invalid", CapabilityStatus::Degraded, "double",
                               "transpose double above", std::string(*above), "use the normative below-octave default");
                }
            }
        }
        transpose.id = attribute_copy(element, "id");
        append(std::move(transpose), staff);
    }

    // Collects all details into one event for one staff, which is 1 when no number reads. A type,
    // line count, capo or size that does not read is reported and left out, and the event is
    // appended all the same.
    void read_staff_details(XmlNode element) {
        const std::string& location = where_.staff_details;
        std::uint8_t staff = 1;
        if (auto number = element.attribute("number")) {
            staff = parse_integer<std::uint8_t>(*number).value_or(1);
        }
        music::StaffDetails details;
        if (auto type = child_text_view(element, "staff-type")) {
            constexpr std::array<std::pair<std::string_view, music::StaffType>, 5> types{{
                {"regular", music::StaffType::Regular},
                {"ossia", music::StaffType::Ossia},
                {"cue", music::StaffType::Cue},
                {"editorial", music::StaffType::Editorial},
                {"alternate", music::StaffType::Alternate},
            }};
            details.staff_type = lookup(types, *type);
            if (!details.staff_type) {
                notes_.skipped(location, "staff-type " + quote(*type));
            }
        }
        if (auto lines = child_text_view(element, "staff-lines")) {
            auto value = parse_integer<std::uint8_t>(*lines);
            // Zero lines are refused here, whereas a capo of 0 is accepted further down.
            if (value && *value >= 1) {
                details.staff_lines = value;
            } else {
                notes_.skipped(location, "staff-lines " + quote(*lines));
            }
        }
        if (auto capo = child_text_view(element, "capo")) {
            details.capo = parse_integer<std::uint8_t>(*capo);
            if (!details.capo) {
                notes_.skipped(location, "capo " + quote(*capo));
            }
        }
        if (auto size = child_text_view(element, "staff-size")) {
            auto value = decimal_ratio(*size);
            if (value && *value > Ratio(0, 1)) {
                details.staff_size = value;
            } else {
                notes_.skipped(location, "staff-size " + quote(*size));
            }
        }
        details.print_object = parse_yes_no_attribute(element, "print-object", location, notes_);
        details.print_spacing = parse_yes_no_attribute(element, "print-spacing", location, notes_);
        if (auto frets = element.attribute("show-frets")) {
            if (*frets == "numbers") {
                details.show_frets = music::ShowFrets::Numbers;
            } else if (*frets == "letters") {
                details.show_frets = music::ShowFrets::Letters;
            } else {
                notes_.skipped(location, "show-frets " + quote(*frets));
            }
        }
        for (XmlNode tuning : element.elements("staff-tuning")) {
            // 0 marks a missing or unreadable line, which the check below rejects.
            std::uint8_t line = parse_integer<std::uint8_t>(tuning.attribute("line").value_or("")).value_or(0);
            auto step = step_from_text(child_text_view(tuning, "tuning-step").value_or(""));
            auto alter_text = child_text_view(tuning, "tuning-alter");
            // There are three cases. Without a tuning-alter element a default Ratio is used, a
            // readable one gives its value, and one that is present but does not read gives
            // nullopt, so the tuning is dropped rather than kept at a wrong pitch.
            auto alter = tuning.child("tuning-alter") ? (alter_text ? decimal_ratio(*alter_text) : std::nullopt)
                                                      : std::optional<Ratio>(Ratio{});
            auto octave = child_i64(tuning, "tuning-octave");
            // A tuning needs all four values. An incomplete one is dropped and reported, and the
            // other strings stay.
            if (line < 1 || !step || !alter || !octave) {
                notes_.skipped(location, "staff-tuning");
                continue;
            }
            details.staff_tunings.push_back(music::StaffTuning{line, *step, *alter, saturate_i8(*octave)});
        }
        append(std::move(details), staff);
    }

    // "start" and a missing type give Start. Every other word gives Stop, and any word but "stop"
    // is reported as well.
    music::MeasureStylePhase parse_measure_style_phase(XmlNode child) {
        std::string_view type = child.attribute("type").value_or("start");
        if (type == "start") {
            return music::MeasureStylePhase::Start;
        }
        if (type != "stop") {
            notes_.skipped(where_.measure_style, std::string(child.name()) + " type " + quote(type));
        }
        return music::MeasureStylePhase::Stop;
    }

    // Each child gives a style of its own, so one element can append several, each for every
    // target staff. The staves come from the number on the measure-style element, not on its
    // children.
    void read_measure_style(XmlNode element) {
        std::vector<std::uint8_t> staves = target_staves(element);
        for (XmlNode child : element.elements()) {
            std::uint8_t slashes = 1;
            if (auto text = child.attribute("slashes")) {
                // Missing, unreadable and zero counts all become 1, so a repeat always has at
                // least one slash.
                slashes = std::max<std::uint8_t>(parse_integer<std::uint8_t>(*text).value_or(1), 1);
            }
            std::optional<music::NoteBase> slash_type;
            if (auto text = child_text_view(child, "slash-type")) {
                slash_type = note_base_from_name(*text);
            }
            std::uint8_t slash_dots = count_children(child, "slash-dot");
            std::string_view name = child.name();
            // The parameter type turns a concrete style such as MultipleRest into the common
            // MeasureStyle. append then takes a copy for each staff.
            auto emit = [&](const music::MeasureStyle& style) {
                for (std::uint8_t staff : staves) {
                    append(style, staff);
                }
            };
            if (name == "multiple-rest") {
                auto count = parse_integer<std::uint32_t>(trimmed_text(child).value_or(""));
                // A multiple rest has no count to fall back on, so without one of at least 1
                // nothing is emitted for this child.
                if (!count || *count == 0) {
                    continue;
                }
                music::measure_style::MultipleRest rest;
                rest.count = *count;
                // Only "yes" and "no" set the field; other words leave it at its starting value.
                if (auto symbols = child.attribute("use-symbols")) {
                    if (*symbols == "yes") {
                        rest.use_symbols = true;
                    } else if (*symbols == "no") {
                        rest.use_symbols = false;
                    }
                }
                emit(rest);
            } else if (name == "measure-repeat") {
                music::measure_style::MeasureRepeat repeat;
                repeat.phase = parse_measure_style_phase(child);
                repeat.slashes = slashes;
                auto measures = parse_integer<std::uint32_t>(trimmed_text(child).value_or(""));
                // Missing, unreadable and zero all become 1, so a stop without text still gives a
                // complete repeat.
                repeat.measures = measures && *measures > 0 ? *measures : 1;
                emit(repeat);
            } else if (name == "beat-repeat") {
                music::measure_style::BeatRepeat repeat;
                repeat.phase = parse_measure_style_phase(child);
                repeat.slashes = slashes;
                repeat.slash_type = slash_type;
                repeat.slash_dots = slash_dots;
                repeat.use_dots = child.attribute("use-dots") == "yes";
                emit(repeat);
            } else if (name == "slash") {
                music::measure_style::Slash slash;
                slash.phase = parse_measure_style_phase(child);
                slash.slash_type = slash_type;
                slash.slash_dots = slash_dots;
                slash.use_stems = child.attribute("use-stems") == "yes";
                slash.use_dots = child.attribute("use-dots") == "yes";
                emit(slash);
            } else {
                notes_.skipped(where_.measure_style, std::string(name));
            }
        }
    }

    // The first symbol that is settled holds for as long as the state lives, and later elements
    // are ignored. An unknown word is reported but settles nothing, so a later element can still
    // do so.
    void read_part_symbol(XmlNode element) {
        if (state_.part_symbol) {
            return;
        }
        auto text = trimmed_text(element);
        constexpr std::array<std::pair<std::string_view, music::PartSymbol>, 5> symbols{{
            {"none", music::PartSymbol::None},
            {"brace", music::PartSymbol::Brace},
            {"bracket", music::PartSymbol::Bracket},
            {"line", music::PartSymbol::Line},
            {"square", music::PartSymbol::Square},
        }};
        // An element without text settles the symbol as None. That differs from leaving it unset,
        // because later part-symbol elements are then ignored.
        if (!text) {
            state_.part_symbol = music::PartSymbol::None;
            return;
        }
        if (auto symbol = lookup(symbols, *text)) {
            state_.part_symbol = symbol;
        } else {
            notes_.skipped(where_.attributes, "part-symbol " + quote(*text));
        }
    }

    std::string_view part_;
    std::string_view measure_;
    std::vector<score::Event>& events_;
    const Ratio& cursor_;
    PartState& state_;
    ReaderNotes& notes_;
    Locations where_;
    // Empty until settle_staff_count has run, so target_staves must not be called before it.
    std::vector<std::uint8_t> staff_list_;
};

}  // namespace

// Events are added behind those already in the caller's list. Changes to the state outlast the
// call, so passing the same state for later measures carries the staff count, divisions and part
// symbol forward.
void parse_attributes(XmlNode element, std::string_view part, std::string_view measure,
                      std::vector<score::Event>& events, const Ratio& cursor, PartState& state, ReaderNotes& notes) {
    AttributesReader reader(part, measure, events, cursor, state, notes);
    reader.read(element);
}

}  // namespace stavel_musicxml::parser
