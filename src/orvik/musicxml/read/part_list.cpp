// The part list: score parts with their names, score instruments and MIDI settings, and part groups.
#include "orvik/musicxml/read/part_list.h"

#include <fmt/format.h>

#include <cmath>

#include "base/number_text.h"
#include "base/unicode.h"
#include "orvik/musicxml/read/codes.h"

namespace orvik_core::musicxml::read {

namespace {

/// Part groups a part list may open. Scores group a handful of parts; a file that opens more is not followed
/// further, so that the groups and their nesting stay small.
constexpr std::uint64_t most_part_groups = 64;

// A part group whose start has been read and whose stop has not. read_part_list keeps these in the
// order they opened, and a stop turns one into a PartGroupEntry. Numbers may repeat among open
// groups, so the number alone does not identify one.
struct OpenGroup {
    std::string number;
    std::size_t first_entry = 0;  ///< every score part from this one on is a member while the group is open
    std::optional<std::string> symbol;
    std::uint64_t order = 0;
};

// An absent symbol equals none of the literals and so falls through to no mark, as "line" or an
// unknown word does. The group itself is still kept, only without a mark.
std::optional<char> group_symbol_mark(const std::optional<std::string>& symbol) {
    if (symbol == "bracket" || symbol == "square") {
        return '[';
    }
    if (symbol == "brace") {
        return '{';
    }
    return std::nullopt;
}

/// A MusicXML percentage or angle as a controller value 0 to 127.
std::optional<std::uint8_t> controller_value(Reader& reader, std::string_view name, std::string_view text,
                                             double (*to_controller)(double)) {
    // The caller's function scales the number first; rounding and the range check come after. A
    // volume of 50 gives 63.5 and becomes 64; a pan of -90, 0 or 90 gives 0, 63.5 or 127 and
    // becomes 0, 64 or 127.
    const std::optional<double> value = base::parse_float(text);
    if (!value) {
        reader.warn(codes::invalid_float, fmt::format("<{}> `{}` is not a number; ignored", name, text));
        return std::nullopt;
    }
    // std::round takes halves away from zero.
    const double controller = std::round(to_controller(*value));
    // Written as a negated range test so that a NaN, which fails both comparisons, is rejected
    // too. The check must stay ahead of the cast, since converting a double that does not fit the
    // integer type is undefined.
    if (!(controller >= 0 && controller <= 127)) {
        reader.warn(codes::cc_out_of_range,
                    fmt::format("<{}> `{}` maps to CC {}, outside the valid 0-127 range; ignored", name, text,
                                base::float_text(controller)));
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(controller);
}

// Each setting is read on its own: a bad one stays unset while the others are still taken. The
// result is none when nothing usable was found, so the caller can skip the element.
std::optional<model::MidiInstrumentModel> read_midi_settings(Reader& reader, base::XmlNode instrument) {
    model::MidiInstrumentModel midi;
    if (const std::string_view text = trimmed_text(child_element(instrument, "midi-channel")); !text.empty()) {
        midi.channel = base::parse_integer<std::uint8_t>(text);
        if (!midi.channel) {
            reader.warn(codes::invalid_integer, fmt::format("<midi-channel> `{}` is not a valid 0-255 integer", text));
        }
    }
    if (const std::string_view text = trimmed_text(child_element(instrument, "midi-program")); !text.empty()) {
        if (const auto program = reader.parse_u16(text, "midi-program")) {
            // The file counts programs from 1, so 1 is stored as 0 and 128 as 127. Testing the
            // range first keeps a 0 from wrapping round in the subtraction.
            if (*program >= 1 && *program <= 128) {
                midi.program = static_cast<std::uint8_t>(*program - 1);  // the model counts programs from 0
            } else {
                reader.warn(codes::invalid_midi_program,
                            fmt::format("<midi-program> `{}` is out of the 1-based GM range; ignored", *program));
            }
        }
    }
    if (const std::string_view text = trimmed_text(child_element(instrument, "volume")); !text.empty()) {
        midi.volume = controller_value(reader, "volume", text, [](double percent) { return percent * 1.27; });
    }
    if (const std::string_view text = trimmed_text(child_element(instrument, "pan")); !text.empty()) {
        midi.pan = controller_value(reader, "pan", text, [](double degrees) { return (degrees + 90) * 127 / 180; });
    }
    if (const std::string_view text = trimmed_text(child_element(instrument, "midi-unpitched")); !text.empty()) {
        if (const auto key = reader.parse_u16(text, "midi-unpitched")) {
            // Unlike the program, this number keeps its 1-based value.
            if (*key >= 1 && *key <= 128) {
                midi.unpitched = static_cast<std::uint8_t>(*key);
            } else {
                reader.warn(codes::invalid_midi_unpitched,
                            fmt::format("<midi-unpitched> `{}` is outside the valid 1-128 range; ignored", *key));
            }
        }
    }
    if (!midi.has_value()) {
        return std::nullopt;
    }
    return midi;
}

PartListEntry read_score_part(Reader& reader, base::XmlNode score_part) {
    PartListEntry entry{.id = std::string(score_part.attribute("id").value_or(""))};
    const base::XmlNode part_name = child_element(score_part, "part-name");
    // A missing `<part-name>` counts as printed; only an explicit "no" hides the name. The flag is
    // set before the name is read because a hidden name must not be stored.
    entry.name_printed = !part_name || part_name.attribute("print-object") != "no";
    if (const std::string_view name = trimmed_text(part_name); !name.empty() && entry.name_printed) {
        entry.name = std::string(name);
    }
    const base::XmlNode abbreviation = child_element(score_part, "part-abbreviation");
    if (const std::string_view text = trimmed_text(abbreviation);
        !text.empty() && abbreviation.attribute("print-object") != "no") {
        entry.abbreviation = std::string(text);
    }
    // Score instruments are collected before any MIDI settings, so the loop below can find their
    // owners whatever order the elements have in the file.
    for (const base::XmlNode instrument : score_part.elements("score-instrument")) {
        const std::string_view id = base::trim(instrument.attribute("id").value_or(""));
        if (id.empty()) {
            continue;
        }
        model::MusicXmlPartInstrumentModel model{.id = std::string(id)};
        // The name is kept untrimmed, and an element without text gives an empty name rather than
        // none.
        if (const base::XmlNode name = child_element(instrument, "instrument-name")) {
            model.name = std::string(raw_text(name));
        }
        entry.instruments.push_back(std::move(model));
    }
    for (const base::XmlNode instrument : score_part.elements("midi-instrument")) {
        const std::string_view id = base::trim(instrument.attribute("id").value_or(""));
        if (id.empty()) {
            continue;
        }
        std::optional<model::MidiInstrumentModel> midi = read_midi_settings(reader, instrument);
        if (!midi) {
            continue;
        }
        // Both ids were trimmed, so they compare equal despite stray white space. A second
        // `<midi-instrument>` with the same id replaces the earlier settings as a whole; settings
        // whose id no instrument has get a new entry without a name.
        const auto owner =
            std::find_if(entry.instruments.begin(), entry.instruments.end(),
                         [&](const model::MusicXmlPartInstrumentModel& known) { return known.id == id; });
        if (owner != entry.instruments.end()) {
            owner->midi = midi;
        } else {
            entry.instruments.push_back(model::MusicXmlPartInstrumentModel{.id = std::string(id), .midi = midi});
        }
    }
    return entry;
}

}  // namespace

PartListResult read_part_list(Reader& reader, base::XmlNode part_list) {
    PartListResult result;
    if (!part_list) {
        return result;
    }
    std::vector<OpenGroup> open;
    std::uint64_t starts = 0;
    for (const base::XmlNode child : part_list.elements()) {
        if (child.name() == "score-part") {
            result.entries.push_back(read_score_part(reader, child));
        } else if (child.name() == "part-group") {
            const std::optional<std::string_view> type = child.attribute("type");
            const std::string number(child.attribute("number").value_or("1"));
            // The count covers every group opened so far, closed ones included, so the 65th start
            // is ignored without a warning even if all the others have closed.
            if (type == "start" && starts < most_part_groups) {
                // The index of the next score part to be read: a group that starts after two parts
                // has 2 here. Entries are only ever appended, so the index stays valid.
                OpenGroup group{.number = number, .first_entry = result.entries.size(), .order = starts++};
                if (const std::string_view symbol = trimmed_text(child_element(child, "group-symbol"));
                    !symbol.empty()) {
                    group.symbol = std::string(symbol);
                }
                open.push_back(std::move(group));
            } else if (type == "stop") {
                // Searching from the back picks the newest open group with this number. A stop
                // that matches none is ignored.
                const auto match = std::find_if(open.rbegin(), open.rend(),
                                                [&](const OpenGroup& group) { return group.number == number; });
                if (match != open.rend()) {
                    OpenGroup closed = std::move(*match);
                    // A reverse iterator's base is one element further on, hence the step before
                    // taking it: for the match at index 1, `match.base()` is index 2 and this
                    // erases index 1. The group is moved out first because erasing destroys it.
                    open.erase(std::next(match).base());
                    // A group that closes before any part followed its start is dropped silently.
                    if (closed.first_entry < result.entries.size()) {
                        PartGroupEntry group{.order = closed.order, .symbol = group_symbol_mark(closed.symbol)};
                        // Membership is settled only now: with a start after one part and a stop
                        // after three, the members are entries 1 and 2. Groups may overlap, and a
                        // part then belongs to each of them.
                        for (std::size_t i = closed.first_entry; i < result.entries.size(); ++i) {
                            group.members.push_back(result.entries[i].id);
                        }
                        result.groups.push_back(std::move(group));
                    }
                }
            }
        }
    }
    for (const OpenGroup& group : open) {
        reader.warn(codes::unbalanced_part_group,
                    fmt::format("<part-group number=\"{}\" type=\"start\"> has no matching stop; the group is dropped",
                                group.number));
    }
    return result;
}

}  // namespace orvik_core::musicxml::read
