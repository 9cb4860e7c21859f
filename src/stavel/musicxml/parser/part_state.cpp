/*
 * Turns counts of divisions into exact fractions of a whole note, using the divisions held in the
 * part's state at the moment of the call, so a change of divisions must be stored before the
 * elements after it are converted. The conversions share one denominator, and trouble with it goes
 * into the reader notes instead of stopping the read. The same state keeps the instruments of the
 * part list for lookup by id.
 */
#include "stavel/musicxml/parser/part_state.h"

#include <limits>

#include "stavel/musicxml/parser/text_values.h"
#include "stavel/musicxml/parser/values.h"

namespace stavel_musicxml::parser {

using stavel_model::ratio::Ratio;

std::string measure_location(std::string_view part, std::string_view measure) {
    std::string location = "part ";
    location += part;
    location += " measure ";
    location += measure;
    return location;
}

void PartState::add_instrument(std::string id, std::optional<std::uint8_t> unpitched) {
    if (unpitched) {
        // The id is copied here because the append below moves it away. emplace leaves an existing
        // key alone, so a repeated id keeps its first key.
        unpitched_by_id_.emplace(id, *unpitched);
    }
    instruments.emplace_back(std::move(id), unpitched);
}

std::optional<std::uint8_t> PartState::unpitched_key(std::string_view id) const {
    if (auto found = unpitched_by_id_.find(id); found != unpitched_by_id_.end()) {
        return found->second;
    }
    return std::nullopt;
}

std::int64_t PartState::whole_note_units(std::string_view part, std::string_view measure, ReaderNotes& notes) {
    if (!divisions) {
        // The flag lives in the state, so a part without divisions gets one note however many
        // durations it holds.
        if (!missing_divisions_reported) {
            missing_divisions_reported = true;
            notes.push(error::MissingDivisions{std::string(part), std::string(measure)});
        }
        return 4;
    }
    std::int64_t units = 0;
    // No flag guards this note, so it is repeated at each conversion while such divisions stay in
    // force.
    if (__builtin_mul_overflow(*divisions, std::int64_t{4}, &units)) {
        notes.skipped(measure_location(part, measure), "divisions " + std::to_string(*divisions) + " (overflow)");
        return std::numeric_limits<std::int64_t>::max();
    }
    return units;
}

Ratio PartState::duration_ratio(std::string_view part, std::string_view measure, std::int64_t duration,
                                ReaderNotes& notes) {
    return Ratio(duration, whole_note_units(part, measure, notes));
}

Ratio PartState::division_units_ratio(std::string_view part, std::string_view measure, Ratio value,
                                      ReaderNotes& notes) {
    return value * Ratio(1, whole_note_units(part, measure, notes));
}

Ratio PartState::offset_ratio(std::string_view part, std::string_view measure, std::string_view text,
                              ReaderNotes& notes) {
    auto value = decimal_ratio(text);
    if (!value) {
        notes.skipped(measure_location(part, measure) + " direction", "offset " + quote(text));
        return Ratio{};
    }
    // With divisions 2, an offset of 1.5 becomes 1.5 x 1/8 = 3/16 of a whole note.
    return division_units_ratio(part, measure, *value, notes);
}

}  // namespace stavel_musicxml::parser
