// One end of a dynamic or hairpin that may join others into one gesture (p, crescendo, f), as the expressive
// scene hands it to chain linking. A dynamic has one endpoint, a hairpin segment two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "stavel/layout/collision/collision.h"
#include "stavel/model/ratio.h"

namespace stavel_layout::autoplace {

enum class ChainEndpointKind : std::uint8_t { Dynamic, HairpinStart, HairpinEnd };

enum class HairpinKind : std::uint8_t { Crescendo, Diminuendo };

struct ChainEndpoint {
    stavel_model::ratio::Ratio offset;  ///< within its measure, as the score gives it
    collision::ObjectId object = 0;     ///< the dynamic or hairpin segment in the scene
    std::size_t part = 0;
    std::size_t measure = 0;
    std::uint8_t staff = 0;  ///< within the part, from 0
    std::uint8_t voice = 0;
    ChainEndpointKind kind = ChainEndpointKind::Dynamic;
    bool above = false;
    std::optional<HairpinKind> hairpin;  ///< absent for a dynamic
    /// The mark's own score position: a dynamic, or a hairpin's real start or end, not the cut end of a
    /// segment at a system break.
    bool anchored = true;
};

}  // namespace stavel_layout::autoplace
