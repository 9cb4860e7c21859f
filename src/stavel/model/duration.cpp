/*
 * Computes a written duration as an exact fraction of a whole note: base value, then dots, then
 * tuplet ratio.
 */
#include "stavel/model/duration.h"

#include <algorithm>

namespace stavel_model::music {

using ratio::Ratio;

Ratio undotted_value(NoteBase base) {
    // Breve is 2/1; each following value halves.
    const int halvings = static_cast<int>(base);
    // Relies on NoteBase running longest first: Quarter is 3, so the shift is 2 and the result
    // 1/4.
    return halvings == 0 ? Ratio(2, 1) : Ratio(1, std::int64_t{1} << (halvings - 1));
}

Ratio Duration::ratio() const {
    const Ratio undotted = undotted_value(base);
    const int counted = std::min<int>(dots, kMaximumCountedDots);
    // n dots make (2^(n+1) - 1) / 2^n of the undotted value.
    const Ratio dot_factor((std::int64_t{1} << (counted + 1)) - 1, std::int64_t{1} << counted);
    const Ratio dotted = undotted * dot_factor;
    if (!time_modification) {
        return dotted;
    }
    // Handled before the division because actual_notes becomes a denominator.
    if (time_modification->actual_notes == 0 || time_modification->normal_notes == 0) {
        return Ratio{};
    }
    return dotted * Ratio(time_modification->normal_notes, time_modification->actual_notes);
}

}  // namespace stavel_model::music
