// The three pedals a performance controls, and what can go wrong in the life of one pedal press.
#pragma once

#include <cstdint>
#include <string_view>

namespace stavel_performance::plan {

enum class PedalKind : std::uint8_t { Damper, Soft, Sostenuto };

/// "Damper", "Soft" or "Sostenuto".
[[nodiscard]] std::string_view pedal_name(PedalKind pedal);

/// A press (attack) may change depth and is then released; these break that sequence.
enum class ControllerLifecycleIssue : std::uint8_t {
    DuplicateAttack,      ///< pressed again while held
    UnmatchedRelease,     ///< released while not held
    ChangeWithoutAttack,  ///< a change of depth while not held
    DanglingAttack,       ///< still held at the end
};

/// "DuplicateAttack", "UnmatchedRelease", "ChangeWithoutAttack" or "DanglingAttack".
[[nodiscard]] std::string_view issue_name(ControllerLifecycleIssue issue);

}  // namespace stavel_performance::plan
