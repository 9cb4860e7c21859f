// The engraving score: header texts, credits, part groups and parts. The reader builds it once and hands it over
// whole; from then on layout, painting, the performance compiler and the MIDI lowering only read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stavel/model/model_warning.h"
#include "stavel/model/part.h"
#include "stavel/model/position.h"
#include "stavel/model/text_style.h"

namespace stavel_model::score {

/// One credit-words of a credit.
struct CreditWords {
    notation::ManualPosition position;
    notation::StyledText text;  ///< as written, role Credit

    friend bool operator==(const CreditWords&, const CreditWords&) = default;
};

/// One credit element: text placed on a page.
struct ScoreCredit {
    std::optional<std::uint32_t> page;      ///< at least 1 when present
    std::vector<std::string> credit_types;  ///< trimmed, non-empty, in order: title, subtitle, composer, ...
    std::vector<CreditWords> words;         ///< those with non-blank text, in order

    friend bool operator==(const ScoreCredit&, const ScoreCredit&) = default;
};

/// One creator of the identification.
struct ScoreCreator {
    std::optional<std::string> kind;  ///< the type attribute as written: composer, lyricist, arranger, ...
    notation::StyledText text;        ///< role Credit

    friend bool operator==(const ScoreCreator&, const ScoreCreator&) = default;
};

/// The score's texts: credits, creators and rights as written, and the three header texts derived from them.
struct ScoreTextMetadata {
    std::vector<ScoreCredit> credits;    ///< document order
    std::vector<ScoreCreator> creators;  ///< document order
    std::vector<notation::StyledText> rights;
    std::optional<notation::StyledText> title;
    std::optional<notation::StyledText> subtitle;
    std::optional<notation::StyledText> composer;

    friend bool operator==(const ScoreTextMetadata&, const ScoreTextMetadata&) = default;
};

enum class GroupSymbol : std::uint8_t { None, Brace, Bracket, Line, Square };
enum class GroupBarline : std::uint8_t { Yes, No, Mensurstrich };

/// A bracket, brace or barline join over a range of parts, in part-list order.
struct PartGroup {
    std::string number = "1";                 ///< as written; only pairs a group's start with its stop
    std::optional<std::string> name;          ///< trimmed; absent when empty
    std::optional<std::string> abbreviation;  ///< trimmed; absent when empty
    GroupSymbol symbol = GroupSymbol::None;
    std::optional<GroupBarline> barline;
    /// First and last score-part spanned, inclusive: first <= last, both below the part list's length.
    std::size_t first_part = 0;
    std::size_t last_part = 0;

    friend bool operator==(const PartGroup&, const PartGroup&) = default;
};

/// The warnings found up to a limit, and how many were found in all.
struct BoundedWarnings {
    std::vector<ModelWarning> warnings;
    std::uint64_t total = 0;  ///< saturating

    friend bool operator==(const BoundedWarnings&, const BoundedWarnings&) = default;
};

struct Score {
    ScoreTextMetadata text;
    std::optional<std::string> title;     ///< the plain title; never empty
    std::optional<std::string> subtitle;  ///< the plain subtitle; never empty
    std::vector<PartGroup> part_groups;   ///< in the order of their starts
    std::vector<Part> parts;              ///< document order; never empty as read

    /// The largest number of measures of any part: the score's measure columns. 0 without parts.
    [[nodiscard]] std::size_t measure_count() const;

    /// Every structural inconsistency of the parts, in the order found. Never fails and never stops early.
    [[nodiscard]] std::vector<ModelWarning> validate() const;

    /// The first `maximum` warnings of `validate` and the number found in all.
    [[nodiscard]] BoundedWarnings validate_with_maximum(std::uint32_t maximum) const;

    friend bool operator==(const Score&, const Score&) = default;
};

}  // namespace stavel_model::score
