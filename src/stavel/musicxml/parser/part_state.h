// The reading state of one part: its current divisions and the few part-wide facts the element readers need, and
// the conversion of division counts into exact whole notes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stavel/model/attributes.h"
#include "stavel/model/ratio.h"
#include "stavel/musicxml/parser/reader_notes.h"

namespace stavel_musicxml::parser {

struct PartState {
    /// Units per quarter note; only values of 1 or more are ever stored.
    std::optional<std::int64_t> divisions;
    bool missing_divisions_reported = false;
    /// The first readable staves of the part.
    std::optional<std::uint8_t> staves;
    /// The first valid part-symbol of the part.
    std::optional<stavel_model::music::PartSymbol> part_symbol;
    /// The part-list instruments in order: id and MIDI unpitched key.
    std::vector<std::pair<std::string, std::optional<std::uint8_t>>> instruments;

    /// Appends a part-list instrument.
    void add_instrument(std::string id, std::optional<std::uint8_t> unpitched);
    /// The MIDI unpitched key of the first instrument of this id that has one.
    [[nodiscard]] std::optional<std::uint8_t> unpitched_key(std::string_view id) const;

    /// A duration in divisions, as whole notes.
    [[nodiscard]] stavel_model::ratio::Ratio duration_ratio(std::string_view part, std::string_view measure,
                                                            std::int64_t duration, ReaderNotes& notes);
    /// An exact, possibly fractional, number of divisions as whole notes.
    [[nodiscard]] stavel_model::ratio::Ratio division_units_ratio(std::string_view part, std::string_view measure,
                                                                  stavel_model::ratio::Ratio value, ReaderNotes& notes);
    /// A decimal text of divisions as whole notes; an unusable text records "offset \"text\"" and gives 0.
    [[nodiscard]] stavel_model::ratio::Ratio offset_ratio(std::string_view part, std::string_view measure,
                                                          std::string_view text, ReaderNotes& notes);

    /// Divisions per whole note: 4 x divisions, saturated with a note, or 4 (one division a quarter) with the
    /// part's one missing-divisions note when the part has stated none.
    [[nodiscard]] std::int64_t whole_note_units(std::string_view part, std::string_view measure, ReaderNotes& notes);

  private:
    std::map<std::string, std::uint8_t, std::less<>> unpitched_by_id_;
};

/// "part {} measure {}".
[[nodiscard]] std::string measure_location(std::string_view part, std::string_view measure);

}  // namespace stavel_musicxml::parser
