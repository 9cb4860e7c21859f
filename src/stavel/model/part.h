// A part: its labels, instruments and playback set-up from the part list, its staves, and its measures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stavel/model/attributes.h"
#include "stavel/model/measure.h"
#include "stavel/model/playback.h"
#include "stavel/model/text_style.h"

namespace stavel_model::score {

/// The label of one score instrument of a part.
struct InstrumentLabel {
    std::string id;                                    ///< empty when missing
    std::optional<notation::StyledText> name;          ///< role Label
    std::optional<notation::StyledText> abbreviation;  ///< role Label
    playback::InstrumentPlayback playback;
    /// The midi-unpitched key of the part's first midi-instrument with this instrument's id.
    std::optional<std::uint8_t> unpitched;

    friend bool operator==(const InstrumentLabel&, const InstrumentLabel&) = default;
};

/// What the part list says about showing and playing a part. A part without a part-list entry has no names, both
/// print flags set, no instruments and no playback declarations.
struct PartLabels {
    std::optional<notation::StyledText> name;          ///< the display text when it has content, else the name
    std::optional<notation::StyledText> abbreviation;  ///< the same for the abbreviation
    bool print_name = true;
    bool print_abbreviation = true;
    std::vector<InstrumentLabel> instruments;  ///< one per score-instrument, in order
    playback::PartPlayback playback;

    friend bool operator==(const PartLabels&, const PartLabels&) = default;
};

struct Part {
    std::string id;    ///< as written
    std::string name;  ///< the part-list name; a copy of `id` when the part list has no entry for it
    std::optional<std::string> abbreviation;
    PartLabels labels;
    std::uint8_t staves = 1;  ///< from the first valid staves of the part; 1 when it never states one
    std::optional<music::PartSymbol> part_symbol;
    std::vector<Measure> measures;  ///< document order; parts of one score may differ in count

    friend bool operator==(const Part&, const Part&) = default;
};

}  // namespace stavel_model::score
