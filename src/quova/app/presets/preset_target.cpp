/*
 * Builds the key that ties a preset to its plug-in, from explicit identifiers or from a rack.
 * Class id text goes through one check that trims it and folds its case, so two spellings of the
 * same id compare equal. Audio Unit codes are taken as they come, so that path cannot fail.
 */
#include "quova/app/presets/preset_target.h"

#include <algorithm>

#include "base/hex.h"
#include "base/overloaded.h"
#include "base/text_case.h"
#include "base/unicode.h"
#include "quova/app/racks/instrument_rack.h"

namespace quova_app_presets {

namespace {

constexpr std::size_t class_id_digits = 32;

}  // namespace

std::optional<PresetTarget> PresetTarget::vst3(std::string_view class_id) {
    const std::string_view trimmed = base::trim(class_id);
    if (trimmed.size() != class_id_digits || !std::ranges::all_of(trimmed, base::is_hex_digit)) {
        return std::nullopt;
    }
    return PresetTarget{Vst3PresetClass{base::ascii_uppercase(trimmed)}};
}

PresetTarget PresetTarget::audio_unit(std::uint32_t type, std::uint32_t subtype, std::uint32_t manufacturer) {
    return PresetTarget{AudioUnitPresetComponent{type, subtype, manufacturer}};
}

std::optional<PresetTarget> PresetTarget::for_rack(const quova_app_racks::InstrumentRack& rack) {
    // With no component, the uid text is all there is to go by; text that is not 32 hexadecimal
    // digits gives no target.
    if (!rack.component) {
        return vst3(rack.uid.text());
    }
    return std::visit(
        base::overloaded{
            [](const quova_audio::instrument_component::Vst3Component& component) { return vst3(component.class_id); },
            [](const quova_audio::instrument_component::AudioUnitV2Component& unit) -> std::optional<PresetTarget> {
                // The lambda names its return type because std::visit needs the same result type
                // from both alternatives, and audio_unit returns a plain target.
                return audio_unit(unit.component.component_type, unit.component.component_subtype,
                                  unit.component.manufacturer);
            },
        },
        rack.component->variant());
}

}  // namespace quova_app_presets
