// How the layout driver cast each system off and what stands before its first measure: the packer's widths of the
// system, and the room of labels, group symbols, indent and boundary attributes at its opening.
#pragma once

#include <cstddef>
#include <cstdint>

namespace stavel_layout {

struct SystemCastingOff {
    std::uint32_t system = 0;
    std::uint32_t first_measure = 0;
    std::uint32_t end_measure = 0;  ///< one past its last measure
    double target_width = 0.0;      ///< the width the packer filled
    double width = 0.0;             ///< of its measures as solved, before justification
    double minimum_width = 0.0;
    double stretched_width = 0.0;
    double fitted_width = 0.0;  ///< after justification
    bool justified = false;
    bool next_starts_new_system = false;  ///< the score asks for the break after it
    double system_width = 0.0;            ///< the whole width of a system of the layout
    double first_measure_width = 0.0;     ///< the packing width of its first measure
};

struct SystemOpeningLayout {
    std::uint32_t system = 0;
    double label_width = 0.0;     ///< the widest full name on the first system, abbreviation on the others
    double symbol_reserve = 0.0;  ///< room of part-group and staff symbols
    double indent = 0.0;          ///< never negative
    double opening_width = 0.0;   ///< from the system's left edge to its first measure
    double boundary_width = 0.0;  ///< the boundary attributes before the first measure; 0 on the first system
    double courtesy_width = 0.0;  ///< the courtesy attributes drawn after its last measure
    double opening_x = 0.0;       ///< where the system's first measure starts on its page
    double fitted_width = 0.0;    ///< of its measures, from the packer
    bool continuation = false;    ///< every system but the first
};

}  // namespace stavel_layout
