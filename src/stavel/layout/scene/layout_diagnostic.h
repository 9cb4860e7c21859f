// A finding that a layout stage reports into the scene: a stable dotted code, a sentence, and the score element it
// concerns when there is one. Each stage names its own codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "stavel/model/source_id.h"

namespace stavel_layout::scene {

struct LayoutDiagnostic {
    std::string_view code;  ///< static text such as "layout.beam.hook_without_plane"
    std::string message;
    std::optional<stavel_model::identity::SourceId> source;
    std::optional<std::uint32_t> part;
    std::optional<std::uint8_t> staff;
    std::optional<std::uint8_t> voice;
    friend bool operator==(const LayoutDiagnostic&, const LayoutDiagnostic&) = default;
};

}  // namespace stavel_layout::scene
