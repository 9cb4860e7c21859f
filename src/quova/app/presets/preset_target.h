// The plug-in a preset file belongs to, and where a preset root lies: the keys the preset library and the
// preset readers agree on.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quova_app_racks {
struct InstrumentRack;
}

namespace quova_app_presets {

/// Where a preset root lies. `Shared` (the whole machine) orders before `User` (the user's home).
enum class PresetScope : std::uint8_t { Shared, User };

/// A VST3 class, held as its class id: exactly 32 hexadecimal digits in upper case.
struct Vst3PresetClass {
    std::string class_id;
    friend auto operator<=>(const Vst3PresetClass&, const Vst3PresetClass&) = default;
};

/// An Audio Unit component, held as its three four-character codes.
struct AudioUnitPresetComponent {
    std::uint32_t type = 0;
    std::uint32_t subtype = 0;
    std::uint32_t manufacturer = 0;
    friend auto operator<=>(const AudioUnitPresetComponent&, const AudioUnitPresetComponent&) = default;
};

struct PresetTarget {
    std::variant<Vst3PresetClass, AudioUnitPresetComponent> plugin;

    /// The text trimmed of white space must be 32 hexadecimal digits of either case; kept upper-cased.
    [[nodiscard]] static std::optional<PresetTarget> vst3(std::string_view class_id);
    [[nodiscard]] static PresetTarget audio_unit(std::uint32_t type, std::uint32_t subtype, std::uint32_t manufacturer);

    /// The plug-in of a rack: its component's class or codes, else its plug-in identifier read as a class id.
    [[nodiscard]] static std::optional<PresetTarget> for_rack(const quova_app_racks::InstrumentRack& rack);

    [[nodiscard]] bool is_audio_unit() const { return std::holds_alternative<AudioUnitPresetComponent>(plugin); }

    friend auto operator<=>(const PresetTarget&, const PresetTarget&) = default;
};

}  // namespace quova_app_presets
