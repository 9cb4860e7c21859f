// The words and inks of a console strip: the gain readout, the effect slot's label, a rack's display name, the dB
// scale's marks, and which of a dark or light ink reads best on a plate or beside the scale.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "quova/app/racks/instrument_rack.h"
#include "quova/app/shell/state.h"
#include "quova/audio/fx.h"

namespace quova_app_views_mixer {

/// "—" when no value is shown, "-inf dB" for silence, else the level to a tenth of a dB ("-6.0 dB"), never "-0.0".
std::string gain_readout_text(bool shown, float gain);

/// The chain a target names; a part beyond the stored chains has an empty one.
std::span<const quova_audio::fx::EffectSlot> chain_of(const quova_audio::fx::EffectGraphConfig& graph,
                                                      const quova_app_shell::EffectTarget& target);
/// "FX !" when any slot of the chain faulted, bypassed or not; "+ FX" for an empty chain; else "FX · 3".
std::string effect_slot_label(std::span<const quova_audio::fx::EffectSlot> chain,
                              std::span<const std::uint64_t> faulted);

/// The plug-in's file name without its extension, or "Rack 12" when the rack names no usable file.
std::string rack_display_label(const quova_app_racks::InstrumentRack& rack);

/// The scale beside a fader, top to bottom; mark i of seven stands at i sixths of the scale's height.
inline constexpr std::array<std::string_view, 7> kScaleMarks = {"+6", "0", "-6", "-12", "-20", "-30", "-inf"};

/// WCAG relative luminance of an opaque 0xRRGGBB colour, and the contrast ratio of two luminances.
double relative_luminance(std::uint32_t rgb);
double contrast_ratio(double a, double b);

inline constexpr std::uint32_t kPlateDarkInk = 0x0D1420;
inline constexpr std::uint32_t kScaleDarkInk = 0x10151C;
inline constexpr std::uint32_t kLightInk = 0xF7F9FC;
/// The plate's caption ink: dark wherever it reaches the 4.5 contrast of body text, else light.
std::uint32_t plate_ink(std::uint32_t plate);
/// The scale's label ink: the one whose worse contrast over the control face's two ends is better; dark on a tie.
std::uint32_t scale_ink(std::uint32_t face_top, std::uint32_t face_bottom);

}  // namespace quova_app_views_mixer
