// The rows a save builds from the open document and the racks an open rebuilds from the rows: the revision
// history with its cap, the assistant's conversations, the track and rack rows with their instruments,
// identities and presets, and back again.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "quova/app/assistant/conversation.h"
#include "quova/app/presets/rack_preset.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/session_file/snapshot.h"
#include "quova/app/session_file/writer.h"

namespace quova_app_session_file {

/// The history to store: at most 50 rows, the first always kept, and a new "user" row for the current text
/// unless the newest row already holds it.
[[nodiscard]] std::vector<SourceRevisionRow> history_for_save(const std::vector<SourceRevisionRow>& history,
                                                              std::string_view current, std::int64_t now);

/// One row a conversation; of more than 10,000 messages in all, the oldest are left out. The image count of
/// a message travels at the end of its text as "\n\n[[quova:images={count}]]".
[[nodiscard]] std::vector<VovidarConversationRow> conversation_rows(
    const std::vector<quova_app_assistant::VovidarConversation>& conversations, std::int64_t now);

struct TrackControls {
    float gain = 1.0f;
    float pan = 0.0f;
    bool mute = false;
    bool solo = false;
};

/// Track rows; a part played by a rack of the dedicated shape carries that part's instrument.
[[nodiscard]] std::vector<TrackRow> track_rows_for_save(
    const std::vector<TrackControls>& tracks,
    const std::vector<std::optional<quova_app_racks::PartInstrument>>& part_instruments,
    const std::vector<quova_app_racks::InstrumentRack>& racks);

/// Rack rows with each rack's identity evidence and its preset, when the preset was made for the rack's plug-in.
[[nodiscard]] std::vector<InstrumentRackRow> rack_rows_for_save(
    const std::vector<quova_app_racks::InstrumentRack>& racks,
    const std::map<quova_app_racks::RackId, base::JsonValue>& identities,
    const std::map<quova_app_racks::RackId, quova_app_presets::RackPreset>& presets);

/// 64-bit FNV-1a of the source text, as stored in rack freeze manifests.
[[nodiscard]] std::uint64_t source_hash(std::string_view source);

/// The racks of a session: from its rack rows, or, for a file from before racks were stored, one dedicated
/// rack a track instrument.
[[nodiscard]] SessionResult<std::vector<quova_app_racks::InstrumentRack>> prepare_snapshot_instrument_racks(
    const SessionSnapshot& snapshot, const CancelFlag& cancel);

struct PreparedParkedBanks {
    std::vector<quova_app_racks::InstrumentRack> racks;
    std::vector<std::pair<quova_app_racks::RackId, RackPresetRow>> presets;
    std::vector<std::pair<quova_app_racks::RackId, base::JsonValue>> identities;
    std::vector<std::string> unreadable;  // written back verbatim by the next save
};

/// Parked banks that rebuild, and the JSON text of every one that does not, so that none is lost.
[[nodiscard]] SessionResult<PreparedParkedBanks> prepare_snapshot_parked_banks(const SessionSnapshot& snapshot,
                                                                               const CancelFlag& cancel);

/// What the session's own rack rows carry beside the racks, keyed by rack id, in row order.
struct SessionRackExtras {
    std::vector<std::pair<quova_app_racks::RackId, RackFreezeManifestRow>> freezes;
    std::vector<std::pair<quova_app_racks::RackId, base::JsonValue>> identities;
    std::vector<std::pair<quova_app_racks::RackId, RackPresetRow>> presets;
};
[[nodiscard]] SessionRackExtras session_rack_extras(const SessionSnapshot& snapshot);

/// The "id" of each rack in a parked-bank text, even when the banks themselves cannot be read.
[[nodiscard]] std::vector<std::uint64_t> raw_parked_rack_ids(std::string_view text);

}  // namespace quova_app_session_file
