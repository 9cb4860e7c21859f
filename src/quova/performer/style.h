// The nine playback styles a performance can be humanised in, the names they are known by and the parameter
// record each one fixes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "quova/performer/options.h"

namespace quova_performer::style {

/// Stored as one byte in sessions; the values are fixed.
enum class PlaybackStyle : std::uint8_t {
    Default = 0,
    Medieval = 1,
    Renaissance = 2,
    Baroque = 3,
    Classical = 4,
    Romantic = 5,
    PopRock = 6,
    JazzSwing = 7,
    AiPianist = 8,  // the style under which the AI pianist is asked for a reference performance
};

inline constexpr std::array<PlaybackStyle, 9> all_styles{
    PlaybackStyle::Default, PlaybackStyle::Medieval,  PlaybackStyle::Renaissance,
    PlaybackStyle::Baroque, PlaybackStyle::Classical, PlaybackStyle::Romantic,
    PlaybackStyle::PopRock, PlaybackStyle::JazzSwing, PlaybackStyle::AiPianist};

/// The English label shown for the style (translated by the caller): "Default", "Pop / Rock", "AI Pianist" ...
[[nodiscard]] std::string_view label(PlaybackStyle style);

/// The style a name stands for, with case, surrounding blanks and separators (space, underscore, slash, hyphen)
/// ignored, and a few spellings and synonyms accepted; none for any other text. Every label reads back.
[[nodiscard]] std::optional<PlaybackStyle> from_name(std::string_view name);

/// The parameter record the style fixes.
[[nodiscard]] HumanizeOptions options(PlaybackStyle style);

}  // namespace quova_performer::style
