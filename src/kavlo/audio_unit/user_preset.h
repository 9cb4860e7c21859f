// Audio Unit user presets: the unit's class-information dictionary under a chosen name, as an XML property
// list. Exporting names the unit's present preset first, so that the document carries the name, and puts the
// unit's state back if anything fails; a document is checked before an editor applies it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "kavlo/audio_unit/discovery.h"
#include "kavlo/audio_unit/errors.h"
#include "kavlo/audio_unit/platform/audio_toolbox.h"

namespace kavlo::audio_unit {

/// The most bytes of a preset name and of a preset document.
inline constexpr std::size_t kMaxPresetNameBytes = 65536;
inline constexpr std::size_t kMaxPresetDocumentBytes = 268435456;

/// The preset's name, when the document is a user preset for the expected unit.
[[nodiscard]] base::Result<std::string, AudioUnitUserPresetError> validate_audio_unit_user_preset(
    std::span<const std::uint8_t> document, const AudioUnitComponentId& expected);

/// The document, none when the unit cannot take user presets, or why the unit's state was left as it is (or
/// could not be put back).
[[nodiscard]] base::Result<std::optional<std::vector<std::uint8_t>>, ComponentStateError> export_audio_unit_user_preset(
    platform::AudioUnit unit, const AudioUnitComponentId& id, std::string_view name);

/// Whether a name is something other than white space and at most 64 KiB.
[[nodiscard]] bool valid_preset_name(std::string_view name);

}  // namespace kavlo::audio_unit
