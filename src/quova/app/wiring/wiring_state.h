// What the wiring planner reads of the open document: the parts, which are frozen, the loaded and parked
// racks and whether playback runs. The application fills it from its shell state each time it plans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quova/app/catalog/instrument_info.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/racks/rack_draft.h"

namespace quova_app_wiring {

struct WiringPart {
    std::string name;
    std::optional<std::uint8_t> score_channel;  // the part's own MIDI channel in the score, 1 to 16
    std::optional<std::string> instrument;      // the instrument the score names for the part
};

struct WiringState {
    std::vector<WiringPart> parts;
    std::vector<bool> frozen;  // per part; a missing entry is not frozen
    std::span<const quova_app_racks::InstrumentRack> racks;
    std::span<const quova_app_racks::InstrumentRack> parked;
    bool playing = false;
    std::uint64_t routing_revision = 0;
    std::uint64_t projection_revision = 0;

    [[nodiscard]] bool is_frozen(std::size_t part) const { return part < frozen.size() && frozen[part]; }
    [[nodiscard]] quova_app_racks::RackDocumentView document() const {
        return {racks, parked, routing_revision, projection_revision};
    }
};

using Catalog = std::vector<quova_app_catalog::InstrumentInfo>;
/// For each loaded bank whose plug-in runs: the channel count of each of its output buses.
using BusLayouts = std::map<quova_app_racks::RackId, std::vector<std::size_t>>;

}  // namespace quova_app_wiring
