// One edit a plug-in's own editor made to a parameter, as the component handler records it.
#pragma once

#include <cstdint>

namespace kavlo::controller {

struct ParameterEdit {
    enum class Kind : std::uint8_t { Begin, Perform, End };
    Kind kind = Kind::Begin;
    std::uint32_t id = 0;
    double value = 0.0;  // the normalized value of a Perform

    [[nodiscard]] static ParameterEdit begin(std::uint32_t id) { return {Kind::Begin, id, 0.0}; }
    [[nodiscard]] static ParameterEdit perform(std::uint32_t id, double value) { return {Kind::Perform, id, value}; }
    [[nodiscard]] static ParameterEdit end(std::uint32_t id) { return {Kind::End, id, 0.0}; }
    friend bool operator==(const ParameterEdit&, const ParameterEdit&) = default;
};

}  // namespace kavlo::controller
