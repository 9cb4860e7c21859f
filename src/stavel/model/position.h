// Authored positions: the offsets a score gives for an element, which layout resolves against its own choice.
#pragma once

#include <optional>

namespace stavel_model::notation {

/// Four optional offsets in staff spaces (MusicXML tenths divided by 10). The y values were negated on the way in,
/// so a positive y lies lower on the page.
struct ManualPosition {
    std::optional<double> default_x;
    std::optional<double> default_y;
    std::optional<double> relative_x;
    std::optional<double> relative_y;

    /// (origin + default x when it is set, else the automatic position) + relative x. The origin is the anchor the
    /// default offset is measured from (the element's note, direction or measure); the automatic position is the one
    /// layout would choose by itself.
    [[nodiscard]] constexpr double resolve_x(double origin, double automatic) const {
        return resolve(default_x, relative_x, origin, automatic);
    }
    /// The same with the vertical offsets.
    [[nodiscard]] constexpr double resolve_y(double origin, double automatic) const {
        return resolve(default_y, relative_y, origin, automatic);
    }

    friend constexpr bool operator==(const ManualPosition&, const ManualPosition&) = default;

  private:
    static constexpr double resolve(const std::optional<double>& by_default, const std::optional<double>& relative,
                                    double origin, double automatic) {
        const double base = by_default ? origin + *by_default : automatic;
        return base + relative.value_or(0.0);
    }
};

}  // namespace stavel_model::notation
