// Between the racks the application works with and their stored rows. Writing is a plain copy; reading checks
// and bounds what a hand-edited or damaged file holds, so that no impossible rack reaches the application.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "quova/app/presets/rack_preset.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/session_file/rack_rows.h"

namespace quova_app_session_file {

[[nodiscard]] BankMetaRow bank_meta_row(const quova_app_racks::BankMeta& bank);
/// The row of a rack, with its identity evidence and preset; the save fills in the freeze manifest.
[[nodiscard]] InstrumentRackRow rack_row(const quova_app_racks::InstrumentRack& rack,
                                         std::optional<base::JsonValue> identity, std::optional<RackPresetRow> preset);

/// Bank data of a row; none for bank number 0. Labels are bounded and out-of-range parts dropped, never refused.
[[nodiscard]] std::optional<quova_app_racks::BankMeta> bank_meta_from_row(const BankMetaRow& row);
/// The rack a row describes; `aggregate` counts the decoded plug-in states of the list read so far.
[[nodiscard]] SessionResult<quova_app_racks::InstrumentRack> rack_from_row(const InstrumentRackRow& row,
                                                                           std::uint64_t& aggregate);
/// Decodes a stored plug-in state within the per-instrument and the aggregate live-state limits.
[[nodiscard]] SessionResult<quova_app_racks::SharedPluginState> decode_snapshot_plugin_state(std::string_view state_b64,
                                                                                             std::uint64_t& aggregate);

/// Control characters (below U+0020, U+007F to U+009F) removed, at most 160 characters kept.
[[nodiscard]] std::string bounded_label(std::string_view text);

[[nodiscard]] RackPresetRow preset_row(const quova_app_presets::RackPreset& preset);
/// None when the name is empty or only white space.
[[nodiscard]] std::optional<quova_app_presets::RackPreset> preset_from_row(const RackPresetRow& row);

}  // namespace quova_app_session_file
