// The part of a save that stores frozen audio: each frozen rack as a new set of sidecar files and each frozen
// part as its sidecar file, with the rows of the snapshot filled to point at them. A freeze that cannot be
// stored is left out of the file and the save goes on; a cancellation removes the rack sets written so far.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "quova/app/freeze/freeze_stamp.h"
#include "quova/app/freeze/sidecar.h"
#include "quova/app/session_file/snapshot.h"
#include "quova/app/session_file/writer.h"
#include "quova/audio/frozen_rack.h"
#include "quova/audio/shared_pcm.h"

namespace quova_app_session_file {

/// One frozen part whose audio the save stores.
struct SaveFreezeInput {
    std::size_t part = 0;
    quova_audio::shared_pcm::SharedPcm pcm;  // interleaved
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    quova_app_freeze::FreezeStamp stamp;
};

/// One frozen rack whose audio the save stores.
struct SaveRackFreezeInput {
    std::uint64_t rack = 0;
    std::shared_ptr<const quova_audio::frozen_rack::FrozenRackArtifactSet> artifacts;
    std::shared_ptr<const quova_app_freeze::RackFreezeStamp> stamp;
};

/// A part freeze this save stored: its stamp now carries the scale and hash of the file just written.
struct SavedFreezeUpdate {
    std::size_t part = 0;
    quova_app_freeze::FreezeStamp stamp;
    quova_audio::shared_pcm::SharedPcm pcm;
};

struct StoredFreezes {
    std::vector<quova_app_freeze::sidecar::RackSetKey> rack_sets;
    std::vector<SavedFreezeUpdate> updates;
};

/// Why the freeze phases ended the save.
struct FreezePhaseStop {
    bool cancelled = false;
    std::string message;  // "rack freeze sidecar failed: {}" when not cancelled
};

/// Writes the rack sets (inputs sorted by rack id) and then the part files beside `session`, filling the
/// `freeze` of the matching rack and track rows of `snapshot`.
[[nodiscard]] base::Result<StoredFreezes, FreezePhaseStop> store_freeze_sidecars(
    const std::filesystem::path& session, SessionSnapshot& snapshot, const std::vector<SaveRackFreezeInput>& racks,
    const std::vector<SaveFreezeInput>& parts, const CancelFlag& cancel);

/// Removes rack sets a save wrote and will not keep.
void remove_rack_sets(const std::filesystem::path& session,
                      const std::vector<quova_app_freeze::sidecar::RackSetKey>& sets);

/// After `written` is in place: when the save stored a part freeze, the part files that no track row of the file
/// points at; then the rack sets that neither the file nor a backup refers to.
void prune_after_save(const std::filesystem::path& session, const SessionSnapshot& written,
                      const std::vector<SavedFreezeUpdate>& updates);

}  // namespace quova_app_session_file
