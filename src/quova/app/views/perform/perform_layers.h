// The performance settings the Perform pane offers: the nine playback styles in the order of its combo, and the
// nine interpretation layers with their labels, what each does and the module that shows it.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "quova/performer/interpretation.h"

namespace quova_app_views_perform {

enum class LayerModule : unsigned char { Interpretation, TimingAndPhrasing };

struct LayerRow {
    std::string_view label;
    std::string_view description;
    LayerModule module;
};

/// In the declared order of the interpretation switches; the shell keeps them as nine flags in the same order.
inline constexpr std::array<LayerRow, 9> kLayers{{
    {"Dynamics", "Score dynamics and hairpins shape velocity", LayerModule::Interpretation},
    {"Accents", "Metric accents — downbeats louder, off-beats softer", LayerModule::Interpretation},
    {"Articulation", "Staccato / legato note-length shaping", LayerModule::Interpretation},
    {"Pedal", "Sustain pedal (CC64) on piano parts", LayerModule::Interpretation},
    {"Ritardando", "Slowing into the final cadence", LayerModule::TimingAndPhrasing},
    {"Phrase arch", "Tempo and loudness arch across each phrase", LayerModule::TimingAndPhrasing},
    {"Micro-timing", "Humanize timing — tiny seeded shifts in when each note starts (a few milliseconds)",
     LayerModule::TimingAndPhrasing},
    {"Swing feel", "Swing / inégales off-beat delay on/off — how much is the Swing amount knob under Feel",
     LayerModule::TimingAndPhrasing},
    {"Jitter", "Humanize loudness — tiny seeded per-note velocity variation (note timing is Micro-timing)",
     LayerModule::Interpretation},
}};

/// The layers each module lists, in the order shown.
inline constexpr std::array<std::size_t, 5> kInterpretationLayers{0, 1, 2, 3, 8};
inline constexpr std::array<std::size_t, 4> kTimingLayers{4, 5, 6, 7};

using LayerSwitches = std::array<bool, 9>;

[[nodiscard]] quova_performer::interpretation::InterpretationLayers layers_of(const LayerSwitches& switches);

}  // namespace quova_app_views_perform
