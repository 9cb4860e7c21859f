// Describing a bundle that holds only effects without loading it: from the module description file it ships, or
// from the manifest of one vendor's older effect bundles. The probe mode tries these before the full probe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace quova_app_catalog {

/// The probe line built from "Contents/Resources/moduleinfo.json" (or "Contents/moduleinfo.json"); none when
/// the file is missing, malformed, or describes anything but effects.
[[nodiscard]] std::optional<std::string> effect_metadata_json(const std::filesystem::path& bundle);

/// Not such a bundle, its probe line, or the error that makes the probe fail.
struct LegacyEffectError {
    std::string text;
};
using LegacyEffectJson = std::variant<std::monostate, std::string, LegacyEffectError>;
[[nodiscard]] LegacyEffectJson legacy_uad_effect_json(const std::filesystem::path& bundle);

}  // namespace quova_app_catalog
