/*
 * Writes frozen audio beside a session and fills the freeze fields of the snapshot with rows that
 * describe it. Racks go first: each input is checked against its stamp, its set is written, and a
 * manifest built from the stamp and the write result goes into the rack's row. Parts follow with
 * one file each. Both phases add to one StoredFreezes, which holds the rack sets to remove after a
 * cancellation and the updated stamps to hand back. Pruning is a separate step that needs the
 * finished snapshot, so that it can tell which part files are still in use.
 */
#include "quova/app/session_file/freeze_sidecars.h"

#include <algorithm>
#include <limits>
#include <variant>

#include "base/utf8.h"
#include "quova/app/freeze/freeze_store.h"
#include "quova/app/session_file/rack_set_pruning.h"
#include "quova/app/session_file/session_rows.h"

namespace quova_app_session_file {

namespace fs = std::filesystem;
namespace sidecar = quova_app_freeze::sidecar;
using quova_audio::frozen_rack::FrozenPartDestination;
using quova_audio::frozen_rack::FrozenReturnDestination;
using quova_audio::rack_worker::MemberPartDestination;
using quova_audio::rack_worker::RackReturnDestination;

namespace {

// A null flag means that the work cannot be cancelled. Relaxed order is enough because the callers
// act on the flag's value alone and read no other data on the strength of it.
bool cancel_set(const CancelFlag& cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

FreezePhaseStop cancelled_stop() {
    return FreezePhaseStop{true, {}};
}

// A rack freeze is stored only when the set, the stamp and the input name one rack and the set's outputs go
// exactly where the stamp says they went.
bool artifacts_match_stamp(const SaveRackFreezeInput& in) {
    // Both pointers are dereferenced unchecked, so null must be ruled out first;
    // store_rack_freezes does so earlier in the same condition that calls this.
    const auto& set = *in.artifacts;
    const auto& stamp = *in.stamp;
    // The counts must agree before the loop, which indexes outputs() by the stamp's positions.
    // Matching is by position, so the same destinations in another order are a mismatch.
    if (set.rack_id() != in.rack || stamp.rack.id != in.rack || set.outputs().size() != stamp.destinations.size()) {
        return false;
    }
    for (std::size_t i = 0; i < stamp.destinations.size(); ++i) {
        const auto& have = set.outputs()[i].destination;
        const auto& want = stamp.destinations[i];
        if (const auto* part = std::get_if<FrozenPartDestination>(&have)) {
            const auto* stamped = std::get_if<MemberPartDestination>(&want);
            if (stamped == nullptr || stamped->part != part->part) {
                return false;
            }
            continue;
        }
        const auto& ret = std::get<FrozenReturnDestination>(have);
        const auto* stamped = std::get_if<RackReturnDestination>(&want);
        // Gain and pan are compared exactly, with no tolerance: a return at gain 0.5 whose stamp
        // says 0.51 fails, and the rack's freeze is not stored.
        if (stamped == nullptr || stamped->return_id != ret.return_id || stamped->gain != ret.gain ||
            stamped->pan != ret.pan || stamped->mute != ret.mute || stamped->solo != ret.solo) {
            return false;
        }
    }
    return true;
}

RackOutputBufferRow buffer_row(const quova_audio::backend::OutputBufferRequest& buffer) {
    if (const auto* fixed = std::get_if<quova_audio::backend::FixedBuffer>(&buffer)) {
        return BufferFixed{fixed->frames};
    }
    return BufferDefault{};
}

// Combines what the stamp says about how the audio was made with what the sidecar writer reports
// about the files. Output i of the written set is paired with destination i of the stamp, hence
// the count check at the top. A failure here comes after the files are on disk, so the caller has
// to remove the set.
base::Result<RackFreezeManifestRow, std::string> manifest_row(const quova_app_freeze::RackFreezeStamp& stamp,
                                                              const sidecar::WrittenRackSet& written,
                                                              std::uint64_t source_hash) {
    if (written.outputs.size() != stamp.destinations.size()) {
        return base::fail(std::string("rack freeze sidecar output count changed while encoding"));
    }
    RackFreezeManifestRow row;
    row.format_version = kFreezeManifestVersion;
    row.set_key = written.set_key;
    row.lifecycle_generation = stamp.lifecycle_generation;
    row.source_hash = source_hash;
    row.midi_engine_revision = std::string(quova_app_freeze::kMidiEngineRevision);
    row.plugin_uid = std::string(stamp.rack.uid.text());
    row.plugin_path = base::utf8_lossy(stamp.rack.path.native());
    row.state_hash = stamp.rack.state.content_hash();
    row.route_hash = quova_app_freeze::rack_route_content_hash(stamp.rack);
    row.style = std::string(quova_performer::style::label(stamp.style));
    row.swing_percent = stamp.swing_percent;
    row.expression_percent = stamp.expression_percent;
    row.layers = quova_app_freeze::layers_text(stamp.layers);
    row.device_id = stamp.output.device_id;
    row.device_name = stamp.output.device_name;
    row.sample_rate = stamp.output.sample_rate;
    row.channels = stamp.output.channels;
    row.requested_buffer = buffer_row(stamp.output.buffer);
    row.block_frames = stamp.block_frames;
    for (const auto& [part, signature] : stamp.member_midi_signatures) {
        row.member_midi_signatures.push_back({part, signature});
    }
    for (std::size_t i = 0; i < stamp.destinations.size(); ++i) {
        RackFreezeOutputRow output{FreezeToPart{}, written.outputs[i].peak_scale, written.outputs[i].pcm_hash};
        if (const auto* part = std::get_if<MemberPartDestination>(&stamp.destinations[i])) {
            output.destination = FreezeToPart{part->part};
        } else {
            auto id = std::get<RackReturnDestination>(stamp.destinations[i]).return_id;
            // The row holds a 32-bit ID while the stamp's may be wider. 4294967295 still fits;
            // 4294967296 fails the manifest instead of being cut to 0, which would point at
            // another return.
            if (id > std::numeric_limits<std::uint32_t>::max()) {
                return base::fail(std::string("rack freeze return ID exceeds the file format"));
            }
            output.destination = FreezeToReturn{static_cast<std::uint32_t>(id)};
        }
        row.outputs.push_back(output);
    }
    return row;
}

// Stores the racks one at a time. A rack that does not match, or whose write or manifest fails, is
// skipped and its row keeps the freeze value it had; only a cancellation ends the phase with an
// error. Each set listed in `stored` has its manifest in the snapshot.
base::Result<void, FreezePhaseStop> store_rack_freezes(const fs::path& session, SessionSnapshot& snapshot,
                                                       const std::vector<SaveRackFreezeInput>& inputs,
                                                       const CancelFlag& cancel, StoredFreezes& stored) {
    if (inputs.empty() || !snapshot.instrument_racks) {
        return {};
    }
    // The source is hashed once, since all manifests of one save describe the same source text.
    std::uint64_t hash = source_hash(snapshot.source);
    // Removes the sets recorded so far and empties the list, so that the list does not name sets
    // that are gone. A set written but not yet recorded is unknown to this lambda and must be
    // removed by the code that wrote it.
    auto stop_cancelled = [&] {
        remove_rack_sets(session, stored.rack_sets);
        stored.rack_sets.clear();
        return base::fail(cancelled_stop());
    };
    for (const auto& in : inputs) {
        if (cancel_set(cancel)) {
            return stop_cancelled();
        }
        auto row = std::ranges::find(*snapshot.instrument_racks, in.rack, &InstrumentRackRow::id);
        if (row == snapshot.instrument_racks->end() || !in.artifacts || !in.stamp || !artifacts_match_stamp(in)) {
            continue;
        }
        auto written =
            sidecar::write_rack_set_cancellable(session, sidecar::rack_set_audio(*in.artifacts), cancel.get());
        if (!written) {
            if (written.error().cancelled()) {
                return stop_cancelled();
            }
            continue;  // this rack's freeze stays out of the file
        }
        // The flag may be set after the writer has finished. This set is not in the list yet, so
        // it is removed by its own key before the earlier ones are undone.
        if (cancel_set(cancel)) {
            sidecar::remove_rack_set(session, in.rack, written->set_key);
            return stop_cancelled();
        }
        auto manifest = manifest_row(*in.stamp, *written, hash);
        if (!manifest) {
            sidecar::remove_rack_set(session, in.rack, written->set_key);
            continue;
        }
        // The row and the list change together, and only once nothing more can fail for this rack.
        row->freeze = std::move(*manifest);
        stored.rack_sets.push_back({in.rack, written->set_key});
    }
    return {};
}

// Most fields repeat the stamp, but the peak scale and hash come from the write result, because
// they must describe the samples as they are in the file.
FreezeRow track_freeze_row(const SaveFreezeInput& in, const sidecar::WrittenSidecar& written) {
    const auto& s = in.stamp;
    FreezeRow row;
    row.source_revision = s.source_revision;
    row.midi_engine_revision = s.midi_engine_revision;
    row.uid = s.uid;
    row.path = s.path;
    row.state_hash = s.state_hash;
    row.effects_hash = s.effects_hash;
    row.style = std::string(quova_performer::style::label(s.style));
    row.swing_percent = s.swing_percent;
    row.expression_percent = s.expression_percent;
    row.layers = quova_app_freeze::layers_text(s.layers);
    row.sample_rate = in.sample_rate;
    row.channels = in.channels;
    row.peak_scale = written.peak_scale;
    row.pcm_hash = written.pcm_hash;
    return row;
}

// Unlike the rack phase, this one undoes nothing when it is cancelled; store_freeze_sidecars
// removes the rack sets of the phase before it.
base::Result<void, FreezePhaseStop> store_part_freezes(const fs::path& session, SessionSnapshot& snapshot,
                                                       const std::vector<SaveFreezeInput>& inputs,
                                                       const CancelFlag& cancel, StoredFreezes& stored) {
    for (const auto& in : inputs) {
        if (cancel_set(cancel)) {
            return base::fail(cancelled_stop());
        }
        auto written = sidecar::write_sidecar_cancellable(sidecar::sidecar_path(session, in.part), in.sample_rate,
                                                          in.channels, in.pcm.samples(), cancel.get());
        if (!written) {
            if (written.error().cancelled()) {
                return base::fail(cancelled_stop());
            }
            continue;  // this part's freeze stays out of the file
        }
        if (in.part >= snapshot.tracks.size()) {
            continue;  // the file stays until a later save prunes it
        }
        snapshot.tracks[in.part].freeze = track_freeze_row(in, *written);
        // The stamp is copied because the input is const. The copy takes the same hash and scale
        // as the track row, so the stamp handed back and the stored row agree about the file.
        auto stamp = in.stamp;
        stamp.pcm_hash = written->pcm_hash;
        stamp.peak_scale = written->peak_scale;
        stored.updates.push_back({in.part, std::move(stamp), in.pcm});
    }
    return {};
}

}  // namespace

base::Result<StoredFreezes, FreezePhaseStop> store_freeze_sidecars(const fs::path& session, SessionSnapshot& snapshot,
                                                                   const std::vector<SaveRackFreezeInput>& racks,
                                                                   const std::vector<SaveFreezeInput>& parts,
                                                                   const CancelFlag& cancel) {
    StoredFreezes stored;
    // No clean-up is needed when this fails, because the rack phase has already removed its own
    // sets.
    TRY(store_rack_freezes(session, snapshot, racks, cancel, stored));
    // TRY would return too early here: the rack sets finished before a cancelled part phase have
    // to be removed first.
    if (auto done = store_part_freezes(session, snapshot, parts, cancel, stored); !done) {
        remove_rack_sets(session, stored.rack_sets);
        return base::fail(std::move(done.error()));
    }
    return stored;
}

// An empty list does nothing, so a cancellation that comes before the first stored set needs no
// special case.
void remove_rack_sets(const fs::path& session, const std::vector<sidecar::RackSetKey>& sets) {
    for (const auto& [rack, key] : sets) {
        sidecar::remove_rack_set(session, rack, key);
    }
}

void prune_after_save(const fs::path& session, const SessionSnapshot& written,
                      const std::vector<SavedFreezeUpdate>& updates) {
    if (!updates.empty()) {
        // A freeze kept from the file as it was opened still points at its part file, so it is kept with the
        // ones this save wrote.
        std::vector<std::size_t> parts;
        // The list is built from the rows and not from `updates`. If tracks 0 and 2 have a freeze
        // and this save stored only part 2, the list is 0 and 2; building it from the updates
        // would leave out part 0.
        for (std::size_t i = 0; i < written.tracks.size(); ++i) {
            if (written.tracks[i].freeze) {
                parts.push_back(i);
            }
        }
        (void)sidecar::prune_sidecars(session, parts);
    }
    // This stands outside the condition because rack sets can fall out of use in a save that
    // stored no part freeze.
    prune_unreferenced_rack_sets(session);
}

}  // namespace quova_app_session_file
