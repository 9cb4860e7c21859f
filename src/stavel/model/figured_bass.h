// Figured bass: the figures of one figured-bass element with their display texts and extension lines.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "stavel/model/common_values.h"
#include "stavel/model/position.h"
#include "stavel/model/ratio.h"
#include "stavel/model/text_style.h"

namespace stavel_model::score {

/// The extension line of a figure.
struct FiguredBassExtend {
    std::optional<notation::SpannerPhase> phase;  ///< absent when not written or not start, stop or continue
    notation::ManualPosition position;

    friend bool operator==(const FiguredBassExtend&, const FiguredBassExtend&) = default;
};

/// One figure; at least one of prefix, number, suffix and extend is present.
struct FiguredBassFigure {
    std::optional<std::string> prefix;  ///< trimmed, as written, such as "flat"
    std::optional<std::string> figure_number;
    std::optional<std::string> suffix;
    std::optional<FiguredBassExtend> extend;
    /// Prefix symbol, number and suffix symbol, perhaps in parentheses, styled as the element; role FiguredBass.
    notation::StyledText text;

    friend bool operator==(const FiguredBassFigure&, const FiguredBassFigure&) = default;
};

struct FiguredBassMark {
    std::vector<FiguredBassFigure> figures;  ///< never empty
    std::optional<ratio::Ratio> duration;    ///< whole notes; absent unless a positive whole number of divisions
    bool parentheses = false;                ///< every figure's display text is in parentheses
    std::optional<notation::Placement> placement;
    bool print_object = true;
    notation::ManualPosition position;
    std::optional<std::string> id;

    friend bool operator==(const FiguredBassMark&, const FiguredBassMark&) = default;
};

}  // namespace stavel_model::score
