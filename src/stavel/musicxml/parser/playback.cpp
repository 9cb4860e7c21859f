/*
 * Reads playback data from a part-list entry, a sound element or a note into model values, keeping
 * actions in a list where their order matters. A value that is absent stays empty without comment,
 * while one that is malformed or out of range is normally left out and recorded with a dotted
 * code, a status, its source and its text, so one bad value rarely costs its neighbours. Sound
 * offsets and note attacks and releases are converted through the part's state, which must
 * therefore already hold the divisions in force at that element. Most other numbers keep the scale
 * in which they were written.
 */
#include "stavel/musicxml/parser/playback.h"

#include <array>
#include <utility>
#include <vector>

#include "stavel/musicxml/parser/text_values.h"
#include "stavel/musicxml/parser/values.h"

namespace stavel_musicxml::parser {
namespace {

namespace playback = stavel_model::playback;
namespace navigation = stavel_model::score::navigation;
using error::CapabilityStatus;

// An absent text stays absent in a note instead of turning into an empty one, so a reader of the
// note can tell the two apart.
std::optional<std::string> optional_string(std::optional<std::string_view> text) {
    if (!text) {
        return std::nullopt;
    }
    return std::string(*text);
}

SourceAt source_for(PlaybackContext where, std::string_view element) {
    return SourceAt{where.part, where.measure, element};
}

// Note codes use underscores where element and attribute names use hyphens, so "damper-pedal" ends
// up in the code "playback.sound.damper_pedal.invalid".
std::string underscored(std::string_view name) {
    std::string result(name);
    for (char& c : result) {
        if (c == '-') {
            c = '_';
        }
    }
    return result;
}

/// An inclusive range test by cross-multiplication.
bool within(const Ratio& value, const Ratio& lower, const Ratio& upper) {
    return lower <= value && value <= upper;
}

// The result is empty both for an absent attribute and for a rejected one, and only the second
// leaves a note. Without a minimum, whatever decimal_ratio can read is accepted, whatever its
// sign. With one, the minimum itself is still valid, so a dynamics of 0 passes.
std::optional<Ratio> parse_decimal_attribute(base::XmlNode element, std::string_view attribute,
                                             std::optional<Ratio> minimum, std::string_view code,
                                             const SourceAt& source, ReaderNotes& notes) {
    auto value = element.attribute(attribute);
    if (!value) {
        return std::nullopt;
    }
    auto parsed = decimal_ratio(*value);
    if (parsed && (!minimum || *parsed >= *minimum)) {
        return parsed;
    }
    notes.push_playback_capability(std::string(code), CapabilityStatus::Rejected, source.make(),
                                   std::string(element.name()) + " " + std::string(attribute), std::string(*value),
                                   "omit the invalid playback value");
    return std::nullopt;
}

// Both limits belong to the range, and a value beyond them is dropped instead of being clamped: a
// pan of 180 is kept, while 180.5 gives an empty result and a note. The caller must already know
// that the text exists, since this function has no silent case.
std::optional<Ratio> parse_bounded_decimal(std::string_view text, Ratio lower, Ratio upper, std::string code,
                                           const SourceAt& source, std::string subject, ReaderNotes& notes) {
    auto parsed = decimal_ratio(text);
    if (parsed && within(*parsed, lower, upper)) {
        return parsed;
    }
    notes.push_playback_capability(std::move(code), CapabilityStatus::Rejected, source.make(), std::move(subject),
                                   std::string(text), "omit the invalid parameter");
    return std::nullopt;
}

// The lower limit is fixed at 1 because the fields read here count from 1. The number is returned
// as written, so a midi-program of 128 stays 128, and code that needs numbers from 0 has to
// subtract one itself. A missing child is silent, and a 0 is rejected with a note.
std::optional<std::uint8_t> parse_bounded_u8_child(base::XmlNode element, std::string_view name, std::uint8_t maximum,
                                                   std::string_view code, const SourceAt& source, ReaderNotes& notes) {
    auto text = child_text_view(element, name);
    if (!text) {
        return std::nullopt;
    }
    auto value = parse_integer<std::uint8_t>(*text);
    if (value && *value >= 1 && *value <= maximum) {
        return value;
    }
    notes.push_playback_capability(std::string(code), CapabilityStatus::Rejected, source.make(), std::string(name),
                                   std::string(*text), "omit the invalid parameter");
    return std::nullopt;
}

// The two words are tested before the number, so only other texts are tried as a depth. A numeric
// 0 or 100 stays a Depth and does not turn into Up or Down, which means that code asking whether a
// pedal is down has to handle all three alternatives.
std::optional<playback::PedalPlayback> parse_pedal_playback(base::XmlNode element, std::string_view attribute,
                                                            const SourceAt& source, ReaderNotes& notes) {
    auto value = element.attribute(attribute);
    if (!value) {
        return std::nullopt;
    }
    if (*value == "yes") {
        return playback::pedal::Down{};
    }
    if (*value == "no") {
        return playback::pedal::Up{};
    }
    // The code is derived from the attribute name, so the three pedals share this function and
    // still report under codes of their own.
    auto depth = parse_bounded_decimal(*value, Ratio(0, 1), Ratio(100, 1),
                                       "playback.sound." + underscored(attribute) + ".invalid", source,
                                       std::string(attribute), notes);
    if (!depth) {
        return std::nullopt;
    }
    return playback::pedal::Depth{*depth};
}

// A swing is taken whole or not at all: the first bad count or type ends the reading with one note
// and an empty result, since a ratio with half its numbers missing has no meaning. The style is
// read first because both kinds of result carry it.
std::optional<playback::SwingPlayback> parse_swing(base::XmlNode swing, const SourceAt& source, ReaderNotes& notes) {
    auto style = child_text(swing, "swing-style");
    // This test wins over the counts: when a straight child is present, first and second are not
    // looked at and cannot cause a note.
    if (swing.child("straight")) {
        return playback::swing::Straight{std::move(style)};
    }
    std::uint32_t counts[2] = {0, 0};
    constexpr std::array<std::string_view, 2> names{"first", "second"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto text = child_text_view(swing, names[i]);
        auto count = text ? parse_integer<std::uint32_t>(*text) : std::nullopt;
        // A missing count is handled like a malformed one, because a swing that is not straight
        // needs both. A zero is refused too, so the two counts of a Swung are at least 1 and can
        // be used as a ratio, such as 2 to 1.
        if (!count || *count == 0) {
            notes.push_playback_capability("playback.swing." + std::string(names[i]) + ".invalid",
                                           CapabilityStatus::Rejected, source.make(), "swing " + std::string(names[i]),
                                           optional_string(text), "omit the malformed swing declaration");
            return std::nullopt;
        }
        counts[i] = *count;
    }
    // Stays empty when the element has no swing-type, which is accepted. Only a type that is
    // present and unknown discards the swing.
    std::optional<playback::SwingType> type;
    if (auto text = child_text_view(swing, "swing-type")) {
        if (*text == "eighth") {
            type = playback::SwingType::Eighth;
        } else if (*text == "16th") {
            type = playback::SwingType::Sixteenth;
        } else {
            notes.push_playback_capability("playback.swing.type.invalid", CapabilityStatus::Rejected, source.make(),
                                           "swing-type", std::string(*text), "omit the malformed swing declaration");
            return std::nullopt;
        }
    }
    return playback::swing::Swung{counts[0], counts[1], type, std::move(style)};
}

// The accepted words for mute and, below, for semi-pitched. They are compared exactly and with
// case, and an accepted word is stored as text, so a new word needs only an entry here and a
// larger array size.
constexpr std::array<std::string_view, 15> mute_values{
    "on",  "off",      "straight", "cup",       "harmon-no-stem", "harmon-stem", "bucket", "plunger",
    "hat", "solotone", "practice", "stop-mute", "stop-hand",      "echo",        "palm",
};
constexpr std::array<std::string_view, 6> semi_pitched_values{"high",       "medium-high", "medium",
                                                              "medium-low", "low",         "very-low"};

// The size is a template parameter so that both tables, which differ in length, can be searched by
// the same code.
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& values, std::string_view text) {
    for (auto value : values) {
        if (value == text) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Trims the text and turns each inner run of spaces, tabs and line breaks into one space, as XML
// does for token values. For example, two spaces, "A", a tab and "1" give "A 1". A text of nothing
// but white space gives an empty string, which the navigation reader relies on to detect an empty
// label.
std::string collapse_xml_token(std::string_view text) {
    std::string result;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
            ++at;
        }
        std::size_t start = at;
        while (at < text.size() && text[at] != ' ' && text[at] != '\t' && text[at] != '\n' && text[at] != '\r') {
            ++at;
        }
        // Trailing white space brings the scan to the end with no word found. Without this test a
        // space would be added after the last word.
        if (at > start) {
            if (!result.empty()) {
                result += ' ';
            }
            result.append(text.substr(start, at - start));
        }
    }
    return result;
}

// The result has three states: true, false, and empty for an attribute that is absent or was
// rejected with a note. Callers that act only on a stated yes must compare with true, because
// testing the optional itself would also succeed for "no".
std::optional<bool> parse_playback_yes_no_attribute(base::XmlNode element, std::string_view attribute,
                                                    std::string_view code, const SourceAt& source, ReaderNotes& notes) {
    auto value = element.attribute(attribute);
    if (!value) {
        return std::nullopt;
    }
    if (*value == "yes") {
        return true;
    }
    if (*value == "no") {
        return false;
    }
    notes.push_playback_capability(std::string(code), CapabilityStatus::Rejected, source.make(),
                                   std::string(element.name()) + " " + std::string(attribute), std::string(*value),
                                   "omit the invalid playback state");
    return std::nullopt;
}

// Returns the attribute as written even when it is malformed, so an engaged result does not prove
// a usable list of passes. The check only decides whether a note is recorded. A consumer has to
// parse the text again and cope with a bad one.
std::optional<std::string> preserve_time_only(base::XmlNode element, const SourceAt& source, ReaderNotes& notes) {
    auto value = element.attribute("time-only");
    if (!value) {
        return std::nullopt;
    }
    bool valid = true;
    std::uint32_t previous = 0;
    std::size_t start = 0;
    while (valid) {
        std::size_t comma = value->find(',', start);
        std::string_view piece =
            trim(value->substr(start, comma == std::string_view::npos ? value->npos : comma - start));
        auto pass = parse_integer<std::uint32_t>(piece);
        // Passes must rise strictly: "1, 2, 5" is accepted, because each piece is trimmed, while
        // "2,1" and "1,1" fail at their second number. One bad piece settles the outcome, so the
        // loop stops there and at most one note is written for the list.
        if (!pass || *pass == 0 || *pass <= previous) {
            valid = false;
        } else {
            previous = *pass;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        // After a trailing comma this equals the length of the text. substr still allows that
        // position and yields an empty piece, so the last round is well defined.
        start = comma + 1;
    }
    if (!valid) {
        notes.push_playback_capability("playback.time_only.invalid", CapabilityStatus::Rejected, source.make(),
                                       std::string(element.name()) + " time-only", std::string(*value),
                                       "preserve source provenance but reject the malformed pass filter during "
                                       "normalization");
    }
    return std::string(*value);
}

// Reads the decimal here instead of calling PartState::offset_ratio, so that a bad offset is
// reported under the caller's playback code and is left out. That other function would give an
// offset of 0, which could not be told from a real one.
std::optional<playback::PlaybackOffset> parse_musicxml_offset(base::XmlNode element, PlaybackContext where,
                                                              std::string_view code, PartState& state,
                                                              ReaderNotes& notes) {
    base::XmlNode offset = element.child("offset");
    if (!offset) {
        return std::nullopt;
    }
    SourceAt source = source_for(where, "offset");
    std::string_view text = trimmed_text(offset).value_or("");
    auto divisions = decimal_ratio(text);
    if (!divisions) {
        notes.push_playback_capability(std::string(code), CapabilityStatus::Rejected, source.make(),
                                       std::string(element.name()) + " offset", std::string(text),
                                       "omit the malformed offset");
        return std::nullopt;
    }
    // Conversion comes only after the text has proved readable, so a malformed offset does not
    // also cause a note about missing divisions. With divisions 4, an offset of 6 becomes 6/16, or
    // 3/8 of a whole note.
    playback::PlaybackOffset result;
    result.duration =
        state.division_units_ratio(where.part.value_or(""), where.measure.value_or(""), *divisions, notes);
    // An invalid sound attribute leaves just this field empty, and the converted duration is still
    // returned.
    result.sound = parse_playback_yes_no_attribute(offset, "sound", "playback.offset.sound.invalid", source, notes);
    return result;
}

// Works for whichever element carries these children, because its name supplies both the source
// and the middle part of the codes, as in "playback.instrument_change.ensemble.conflict". The
// instrument id serves only as the value shown in the conflict note. The result is returned even
// if nothing was found, with its fields left empty.
playback::InstrumentPlayback parse_instrument_playback(base::XmlNode element, PlaybackContext where,
                                                       std::string_view instrument_id, ReaderNotes& notes) {
    std::string element_name(element.name());
    std::string stem = underscored(element_name);
    SourceAt source = source_for(where, element_name);
    playback::InstrumentPlayback result;
    std::vector<base::XmlNode> declarations;
    for (base::XmlNode child : element.elements()) {
        if (child.name() == "solo" || child.name() == "ensemble") {
            declarations.push_back(child);
        }
    }
    // Solo and ensemble exclude each other, so two or more declarations, even of the same kind,
    // are a conflict. They are gathered in document order and the first is used, which loses
    // information but keeps a value, hence Degraded and not Rejected.
    if (declarations.size() >= 2) {
        notes.push_playback_capability("playback." + stem + ".ensemble.conflict", CapabilityStatus::Degraded,
                                       source.make(), element_name + " solo/ensemble", std::string(instrument_id),
                                       "preserve the first declaration in source order");
    }
    if (!declarations.empty()) {
        base::XmlNode first = declarations.front();
        if (first.name() == "solo") {
            result.performers = playback::performers::Solo{};
        } else {
            playback::performers::Ensemble ensemble;
            std::string_view text = trimmed_text(first).value_or("");
            // An ensemble without text is valid and simply has no size, so it gets no note. A size
            // of 0 or one that is not a number gets a note, yet the performers remain an ensemble.
            if (!text.empty()) {
                auto size = parse_integer<std::uint32_t>(text);
                if (size && *size > 0) {
                    ensemble.size = size;
                } else {
                    notes.push_playback_capability(
                        "playback." + stem + ".ensemble.size.invalid", CapabilityStatus::Degraded, source.make(),
                        "ensemble size", std::string(text), "preserve the ensemble declaration without a size");
                }
            }
            result.performers = ensemble;
        }
    }
    result.instrument_sound = child_text(element, "instrument-sound");
    if (base::XmlNode virtual_instrument = element.child("virtual-instrument")) {
        result.virtual_instrument = playback::VirtualInstrument{child_text(virtual_instrument, "virtual-library"),
                                                                child_text(virtual_instrument, "virtual-name")};
    }
    return result;
}

// Only a missing or empty id discards the whole declaration, since its settings could not be tied
// to an instrument. Any other bad value empties its own field and the rest is kept, so a caller
// may receive an instrument with nothing set but its id.
std::optional<playback::MidiInstrument> parse_midi_instrument(base::XmlNode element, PlaybackContext where,
                                                              ReaderNotes& notes) {
    SourceAt source = source_for(where, "midi-instrument");
    auto id = element.attribute("id");
    if (!id || id->empty()) {
        notes.push_playback_capability("playback.midi_instrument.id.missing", CapabilityStatus::Rejected, source.make(),
                                       "midi-instrument id", std::nullopt,
                                       "omit the unscoped MIDI instrument declaration");
        return std::nullopt;
    }
    playback::MidiInstrument result;
    result.id = std::string(*id);
    result.midi_channel =
        parse_bounded_u8_child(element, "midi-channel", 16, "playback.midi_instrument.channel.invalid", source, notes);
    result.midi_name = child_text(element, "midi-name");
    // The bank is checked here and not by the helper used for channel and program, because its
    // limit of 16384 does not fit in the eight bits that the helper returns. Like those, it counts
    // from 1 and is stored as written.
    if (auto text = child_text_view(element, "midi-bank")) {
        auto bank = parse_integer<std::uint16_t>(*text);
        if (bank && *bank >= 1 && *bank <= 16384) {
            result.midi_bank = bank;
        } else {
            notes.push_playback_capability("playback.midi_instrument.bank.invalid", CapabilityStatus::Rejected,
                                           source.make(), "midi-bank", std::string(*text),
                                           "omit the invalid parameter");
        }
    }
    result.midi_program =
        parse_bounded_u8_child(element, "midi-program", 128, "playback.midi_instrument.program.invalid", source, notes);
    result.midi_unpitched = parse_bounded_u8_child(element, "midi-unpitched", 128,
                                                   "playback.midi_instrument.unpitched.invalid", source, notes);
    if (auto text = child_text_view(element, "volume")) {
        // Volume has a range of its own, 0 to 100, and may be fractional. Pan and elevation below
        // are signed and run from -180 to 180.
        result.volume = parse_bounded_decimal(*text, Ratio(0, 1), Ratio(100, 1),
                                              "playback.midi_instrument.volume.invalid", source, "volume", notes);
    }
    if (auto text = child_text_view(element, "pan")) {
        result.pan = parse_bounded_decimal(*text, Ratio(-180, 1), Ratio(180, 1), "playback.midi_instrument.pan.invalid",
                                           source, "pan", notes);
    }
    if (auto text = child_text_view(element, "elevation")) {
        result.elevation =
            parse_bounded_decimal(*text, Ratio(-180, 1), Ratio(180, 1), "playback.midi_instrument.elevation.invalid",
                                  source, "elevation", notes);
    }
    return result;
}

// Always yields a device: a port outside 1 to 16 costs the port alone, and a device without port,
// id or name is still returned. Callers therefore append the result without a test, unlike that of
// parse_midi_instrument.
playback::MidiDevice parse_midi_device(base::XmlNode element, PlaybackContext where, ReaderNotes& notes) {
    playback::MidiDevice device;
    if (auto port = element.attribute("port")) {
        auto value = parse_integer<std::uint8_t>(*port);
        if (value && *value >= 1 && *value <= 16) {
            device.port = value;
        } else {
            notes.push_playback_capability("playback.midi_device.port.invalid", CapabilityStatus::Rejected,
                                           source_for(where, "midi-device").make(), "midi-device port",
                                           std::string(*port),
                                           "omit the invalid port while preserving the device declaration");
        }
    }
    device.id = attribute_copy(element, "id");
    device.name = std::string(element.text().value_or(""));
    return device;
}

// Collects the techniques in document order and skips each one it cannot accept, with a note. If
// none is accepted the directive is still returned, and callers store it, so an empty list of
// techniques has to be expected.
playback::PlayDirective parse_play_directive(base::XmlNode play, const SourceAt& source, ReaderNotes& notes) {
    playback::PlayDirective directive;
    for (base::XmlNode child : play.elements()) {
        std::string_view name = child.name();
        if (name == "ipa") {
            directive.techniques.emplace_back(playback::technique::Ipa{std::string(child.text().value_or(""))});
        } else if (name == "mute" || name == "semi-pitched") {
            std::string_view text = trimmed_text(child).value_or("");
            // The element name picks the table, so a word that is valid for one kind is still
            // rejected for the other: "palm" is a mute but not a semi-pitched value.
            bool accepted = name == "mute" ? contains(mute_values, text) : contains(semi_pitched_values, text);
            if (!accepted) {
                notes.push_playback_capability("playback.play." + std::string(name) + ".invalid",
                                               CapabilityStatus::Rejected, source.make(), std::string(name),
                                               std::string(text), "omit the invalid playback technique");
            } else if (name == "mute") {
                directive.techniques.emplace_back(playback::technique::Mute{std::string(text)});
            } else {
                directive.techniques.emplace_back(playback::technique::SemiPitched{std::string(text)});
            }
        } else if (name == "other-play") {
            auto type = child.attribute("type");
            // The type is what identifies a technique of this kind, so it is required, whereas its
            // text may be absent and is then stored as empty.
            if (!type || type->empty()) {
                notes.push_playback_capability("playback.play.other.type.missing", CapabilityStatus::Rejected,
                                               source.make(), "other-play type", std::nullopt,
                                               "omit the untyped playback technique");
            } else {
                directive.techniques.emplace_back(
                    playback::technique::OtherPlay{std::string(*type), std::string(child.text().value_or(""))});
            }
        } else {
            notes.push_playback_capability("playback.play.child.unsupported", CapabilityStatus::Unsupported,
                                           source.make(), std::string(name), optional_string(child.text()),
                                           "omit the unsupported playback technique");
        }
    }
    directive.id = attribute_copy(play, "id");
    return directive;
}

// Devices and instruments go into one list in document order, so which device came before which
// instrument is preserved. Other children of the entry are passed over without a note, because
// they hold more than playback data.
playback::PartPlayback parse_part_playback(base::XmlNode score_part, std::string_view part_id, ReaderNotes& notes) {
    playback::PartPlayback result;
    // An entry of the part list lies outside any measure, so notes raised from here name the part
    // only.
    PlaybackContext where{part_id, std::nullopt};
    for (base::XmlNode child : score_part.elements()) {
        if (child.name() == "midi-device") {
            result.actions.emplace_back(parse_midi_device(child, where, notes));
        } else if (child.name() == "midi-instrument") {
            if (auto instrument = parse_midi_instrument(child, where, notes)) {
                result.actions.emplace_back(std::move(*instrument));
            }
        }
    }
    return result;
}

// Attributes and single children fill fields, while instrument changes, devices, MIDI instruments
// and play directives join one action list in document order. Navigation attributes of the same
// element are not handled here but by parse_navigation_playback, so a caller that wants both has
// to call both.
playback::SoundPlayback parse_sound_playback(base::XmlNode sound, PlaybackContext where, PartState& state,
                                             ReaderNotes& notes) {
    SourceAt source = source_for(where, "sound");
    playback::SoundPlayback result;
    result.dynamics =
        parse_decimal_attribute(sound, "dynamics", Ratio(0, 1), "playback.sound.dynamics.invalid", source, notes);
    // This value is recorded for the model only. It does not touch the divisions in the part's
    // state, so the offset of this same sound is still converted with the part's own. Zero is
    // refused here, although dynamics and tempo accept it.
    if (auto value = sound.attribute("divisions")) {
        auto divisions = decimal_ratio(*value);
        if (divisions && *divisions > Ratio(0, 1)) {
            result.divisions = divisions;
        } else {
            notes.push_playback_capability("playback.sound.divisions.invalid", CapabilityStatus::Rejected,
                                           source.make(), "sound divisions", std::string(*value),
                                           "omit the invalid divisions declaration");
        }
    }
    result.pizzicato =
        parse_playback_yes_no_attribute(sound, "pizzicato", "playback.sound.pizzicato.invalid", source, notes);
    if (auto value = sound.attribute("pan")) {
        result.pan = parse_bounded_decimal(*value, Ratio(-180, 1), Ratio(180, 1), "playback.sound.pan.invalid", source,
                                           "pan", notes);
    }
    if (auto value = sound.attribute("elevation")) {
        result.elevation = parse_bounded_decimal(*value, Ratio(-180, 1), Ratio(180, 1),
                                                 "playback.sound.elevation.invalid", source, "elevation", notes);
    }
    for (base::XmlNode child : sound.elements()) {
        std::string_view name = child.name();
        if (name == "instrument-change") {
            auto id = child.attribute("id");
            if (!id || id->empty()) {
                notes.push_playback_capability("playback.instrument_change.id.missing", CapabilityStatus::Rejected,
                                               source.make(), "instrument-change id", std::nullopt,
                                               "omit the unscoped instrument change");
            } else {
                // The id goes into the change and is also passed on, so that a conflict note can
                // say which instrument it concerns.
                result.actions.emplace_back(
                    playback::InstrumentChange{std::string(*id), parse_instrument_playback(child, where, *id, notes)});
            }
        } else if (name == "midi-device") {
            result.actions.emplace_back(parse_midi_device(child, where, notes));
        } else if (name == "midi-instrument") {
            // An instrument rejected for its missing id has already been noted, so it is dropped
            // here without a second note.
            if (auto instrument = parse_midi_instrument(child, where, notes)) {
                result.actions.emplace_back(std::move(*instrument));
            }
        } else if (name == "play") {
            result.actions.emplace_back(parse_play_directive(child, source, notes));
        } else if (name != "swing" && name != "offset") {
            // Swing and offset are exempt because they are fields, not actions, and are read after
            // the loop. Without that exception valid children would be reported as unsupported. A
            // newly supported child needs a branch above or a place in this exception.
            notes.push_playback_capability("playback.sound.child.unsupported", CapabilityStatus::Unsupported,
                                           source.make(), std::string(name), optional_string(child.text()),
                                           "omit the unsupported sound action");
        }
    }
    result.id = attribute_copy(sound, "id");
    if (auto value = sound.attribute("tempo")) {
        auto tempo = decimal_ratio(*value);
        // A tempo of 0 is accepted and passed on, so code that divides by the tempo must check for
        // it first.
        if (tempo && *tempo >= Ratio(0, 1)) {
            result.tempo = tempo;
        } else {
            notes.push_playback_capability("playback.sound.tempo.invalid", CapabilityStatus::Rejected, source.make(),
                                           "sound tempo", std::string(*value), "omit the invalid tempo change");
        }
    }
    result.damper_pedal = parse_pedal_playback(sound, "damper-pedal", source, notes);
    result.soft_pedal = parse_pedal_playback(sound, "soft-pedal", source, notes);
    result.sostenuto_pedal = parse_pedal_playback(sound, "sostenuto-pedal", source, notes);
    if (base::XmlNode swing = sound.child("swing")) {
        result.swing = parse_swing(swing, source, notes);
    }
    // The state is passed along because the offset is counted in divisions. This is the one step
    // of the function that can add a note about missing or overflowing divisions.
    result.offset = parse_musicxml_offset(sound, where, "playback.sound.offset.invalid", state, notes);
    return result;
}

// The actions come out in a fixed order, whatever the order of the attributes in the source: da
// capo, then the named ones in table order, then forward repeat. A sound with fine written before
// segno still gives Segno first and Fine second.
stavel_model::score::NavigationPlayback parse_navigation_playback(base::XmlNode sound, PlaybackContext where,
                                                                  ReaderNotes& notes) {
    SourceAt source = source_for(where, "sound");
    stavel_model::score::NavigationPlayback result;
    // Comparing with true makes an absent attribute, a rejected one and a plain "no" all mean that
    // there is no action.
    if (parse_playback_yes_no_attribute(sound, "dacapo", "playback.navigation.dacapo.invalid", source, notes) == true) {
        result.actions.emplace_back(navigation::DaCapo{});
    }
    constexpr std::array<std::string_view, 5> named{"segno", "dalsegno", "coda", "tocoda", "fine"};
    for (std::string_view attribute : named) {
        auto value = sound.attribute(attribute);
        if (!value) {
            continue;
        }
        // Labels are normalised so that a jump and its target can be matched by plain comparison
        // even when their white space differs. A label that is empty afterwards could not be
        // matched to anything, so it is noted and skipped, and the remaining attributes are still
        // read.
        std::string token = collapse_xml_token(*value);
        if (token.empty()) {
            notes.push_playback_capability("playback.navigation." + std::string(attribute) + ".empty",
                                           CapabilityStatus::Rejected, source.make(), "sound " + std::string(attribute),
                                           std::string(*value), "omit the empty navigation action");
            continue;
        }
        if (attribute == "segno") {
            result.actions.emplace_back(navigation::Segno{std::move(token)});
        } else if (attribute == "dalsegno") {
            result.actions.emplace_back(navigation::DalSegno{std::move(token)});
        } else if (attribute == "coda") {
            result.actions.emplace_back(navigation::Coda{std::move(token)});
        } else if (attribute == "tocoda") {
            result.actions.emplace_back(navigation::ToCoda{std::move(token)});
        } else {
            // Whatever is not matched above lands here, so a name added to the table without a
            // branch of its own would silently become a Fine.
            result.actions.emplace_back(navigation::Fine{std::move(token)});
        }
    }
    if (parse_playback_yes_no_attribute(sound, "forward-repeat", "playback.navigation.forward_repeat.invalid", source,
                                        notes) == true) {
        result.actions.emplace_back(navigation::ForwardRepeat{});
    }
    // Kept beside the actions and not inside them, so one pass filter covers all actions of this
    // sound. A malformed one is stored too, with its note.
    result.time_only = preserve_time_only(sound, source, notes);
    return result;
}

// Gathers the playback side of a note without looking at its pitch or length. Instruments, play
// directives and ties are lists in document order, and repeated entries are kept.
playback::NotePlayback parse_note_playback(base::XmlNode note, PlaybackContext where, PartState& state,
                                           ReaderNotes& notes) {
    SourceAt source = source_for(where, "note");
    playback::NotePlayback result;
    for (base::XmlNode instrument : note.elements("instrument")) {
        auto id = instrument.attribute("id");
        if (!id || id->empty()) {
            notes.push_playback_capability("playback.note.instrument.id.missing", CapabilityStatus::Rejected,
                                           source.make(), "note instrument id", std::nullopt,
                                           "omit the invalid instrument reference");
        } else {
            // A note may refer to several instruments. The ids are stored as written, with no
            // check that the part list declares them.
            result.instruments.emplace_back(*id);
        }
    }
    auto part = where.part.value_or("");
    auto measure = where.measure.value_or("");
    // The conversion sits inside the test, so a note without an attack does not consult the
    // divisions and cannot raise the note about missing ones. No minimum is given, because a shift
    // may go either way. With divisions 8, an attack of 4 becomes 4/32, or 1/8 of a whole note.
    if (auto attack =
            parse_decimal_attribute(note, "attack", std::nullopt, "playback.note.attack.invalid", source, notes)) {
        result.attack = state.division_units_ratio(part, measure, *attack, notes);
    }
    if (auto release =
            parse_decimal_attribute(note, "release", std::nullopt, "playback.note.release.invalid", source, notes)) {
        result.release = state.division_units_ratio(part, measure, *release, notes);
    }
    // Dynamics may not be negative and have no upper limit. Unlike attack and release they are not
    // a time, so they are stored without conversion.
    result.dynamics =
        parse_decimal_attribute(note, "dynamics", Ratio(0, 1), "playback.note.dynamics.invalid", source, notes);
    result.end_dynamics =
        parse_decimal_attribute(note, "end-dynamics", Ratio(0, 1), "playback.note.end_dynamics.invalid", source, notes);
    result.pizzicato =
        parse_playback_yes_no_attribute(note, "pizzicato", "playback.note.pizzicato.invalid", source, notes);
    result.time_only = preserve_time_only(note, source, notes);
    for (base::XmlNode play : note.elements("play")) {
        result.plays.push_back(parse_play_directive(play, source, notes));
    }
    // A note in the middle of a chain has both a stop and a start, which become two entries in
    // source order. A tie with a missing or different type is skipped without a note.
    for (base::XmlNode tie : note.elements("tie")) {
        auto type = tie.attribute("type");
        if (type == "start" || type == "stop") {
            // The time-only text of a tie is copied as it stands. The check for rising passes that
            // is made on the note's own attribute is not applied here.
            result.ties.push_back(playback::PlaybackTie{
                type == "start" ? playback::PlaybackTieType::Start : playback::PlaybackTieType::Stop,
                attribute_copy(tie, "time-only")});
        }
    }
    return result;
}

}  // namespace stavel_musicxml::parser
