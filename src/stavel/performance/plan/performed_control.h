// A timed non-note event of a plan: a sound change, a dynamic level, a written dynamic, a hairpin end or a pedal
// value.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "stavel/model/direction.h"
#include "stavel/model/playback.h"
#include "stavel/model/ratio.h"
#include "stavel/model/source_id.h"
#include "stavel/performance/instrument_id.h"
#include "stavel/performance/plan/event_order_class.h"
#include "stavel/performance/plan/pedal.h"
#include "stavel/performance/shared_list.h"

namespace stavel_performance::plan {

using stavel_model::identity::SourceId;
using stavel_model::ratio::Ratio;

/// A level in [0, 1]; MIDI velocity 127 x the level. 90/127 where nothing says otherwise.
using NormalizedValue = Ratio;

/// What a sound element or a part's playback set-up changes.
namespace sound_change {
struct Divisions {
    Ratio divisions;
    friend constexpr bool operator==(const Divisions&, const Divisions&) = default;
};
struct Pizzicato {
    bool on = false;
    friend constexpr bool operator==(const Pizzicato&, const Pizzicato&) = default;
};
struct Pan {
    Ratio degrees;  ///< -180 to 180
    friend constexpr bool operator==(const Pan&, const Pan&) = default;
};
struct Elevation {
    Ratio degrees;  ///< -180 to 180
    friend constexpr bool operator==(const Elevation&, const Elevation&) = default;
};
struct Action {
    stavel_model::playback::PlaybackAction action;
    friend bool operator==(const Action&, const Action&) = default;
};
struct Swing {
    stavel_model::playback::SwingPlayback swing;
    friend bool operator==(const Swing&, const Swing&) = default;
};
}  // namespace sound_change

using SoundChange = std::variant<sound_change::Divisions, sound_change::Pizzicato, sound_change::Pan,
                                 sound_change::Elevation, sound_change::Action, sound_change::Swing>;

namespace control_kind {
/// A sound element's dynamics percentage as a level.
struct Dynamics {
    NormalizedValue value;
    friend constexpr bool operator==(const Dynamics&, const Dynamics&) = default;
};
/// A written dynamics mark: its pieces joined.
struct WrittenDynamic {
    SharedText text;
    friend bool operator==(const WrittenDynamic&, const WrittenDynamic&) = default;
};
/// A level derived from a written mark or a hairpin.
struct DynamicLevel {
    NormalizedValue value;
    friend constexpr bool operator==(const DynamicLevel&, const DynamicLevel&) = default;
};
/// One end of a written wedge.
struct Hairpin {
    bool niente = false;
    stavel_model::score::WedgeType wedge = stavel_model::score::WedgeType::Crescendo;
    std::uint8_t number = 1;
    friend constexpr bool operator==(const Hairpin&, const Hairpin&) = default;
};
struct Pedal {
    NormalizedValue value;  ///< below 1/2 releases
    PedalKind pedal = PedalKind::Damper;
    friend constexpr bool operator==(const Pedal&, const Pedal&) = default;
};
struct Sound {
    SoundChange change;
    friend bool operator==(const Sound&, const Sound&) = default;
};
}  // namespace control_kind

using PerformedControlKind =
    std::variant<control_kind::Dynamics, control_kind::WrittenDynamic, control_kind::DynamicLevel,
                 control_kind::Hairpin, control_kind::Pedal, control_kind::Sound>;

struct PerformedControl {
    Ratio qstamp;
    EventOrderClass order_class = EventOrderClass::Control;
    std::uint32_t occurrence = 0;
    std::uint32_t part = 0;
    std::optional<InstrumentId> instrument;  ///< on sound changes whose instrument was resolved
    SourceId source;
    PerformedControlKind kind;
    std::uint8_t staff = 1;
    std::uint8_t voice = 1;

    friend bool operator==(const PerformedControl&, const PerformedControl&) = default;
};

}  // namespace stavel_performance::plan
