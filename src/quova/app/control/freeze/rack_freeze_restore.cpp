/*
 * Works in two passes around the decoding. Admission compares each stored manifest with the rack,
 * playback settings and output of the moment, asks for a freeze token last and packs what it
 * compared into a plan input. Installation compares that snapshot with the state of the installing
 * frame, since the document, output or token may have changed meanwhile, and passes what still
 * fits to the rack transaction with a step that parks a copy. The token travels with the input,
 * and a rack that fails to install hands it to the host's release.
 */
#include "quova/app/control/freeze/rack_freeze_restore.h"

#include <algorithm>
#include <cmath>

#include "quova/app/freeze/freeze_stamp.h"
#include "quova/app/playback/performance_midi.h"
#include "quova/app/racks/rack_outputs.h"
#include "quova/performer/style.h"

namespace quova_app_control_freeze {

namespace rw = quova_audio::rack_worker;
using quova_app_session_file::RackFreezeManifestRow;

namespace {

// The playback settings in the two forms needed here: values for a stamp, and texts to compare
// with those a manifest stores.
struct CurrentPlayback {
    quova_app_playback::Humanization humanization;
    std::string style;
    std::string layers;
};

// Style and layers are read from the computed humanization, not straight from the shell, so the
// texts and the stamp values come from the same source.
CurrentPlayback current_playback(const quova_app_shell::ShellState& shell) {
    CurrentPlayback current;
    current.humanization = quova_app_playback::humanization_of(shell.playback_style, shell.swing_percent,
                                                               shell.expression_percent, shell.interpretation);
    current.style = std::string(quova_performer::style::label(current.humanization.style));
    current.layers = quova_app_freeze::layers_text(current.humanization.layers);
    return current;
}

// Null when the document no longer has the rack. The pointer leads into the shell's rack list, so
// it must not be kept across a change to that list.
const quova_app_racks::InstrumentRack* find_rack(const quova_app_shell::ShellState& shell, quova_app_racks::RackId id) {
    const auto& racks = *shell.racks;
    const auto found = std::find_if(racks.begin(), racks.end(), [id](const auto& rack) { return rack.id == id; });
    return found == racks.end() ? nullptr : &*found;
}

// Keeps the order of the routes, which matters because the install compares two such lists element
// by element.
std::vector<rw::RackOutputDestination> destinations_of(const quova_app_racks::InstrumentRack& rack) {
    std::vector<rw::RackOutputDestination> destinations;
    for (const auto& route : quova_app_racks::rack_output_routes(rack)) {
        destinations.push_back(route.destination);
    }
    return destinations;
}

// Any row without a fixed size becomes the default request, which gives the manifest's buffer the
// same type as the output's for the comparison.
quova_audio::backend::OutputBufferRequest buffer_of(const quova_app_session_file::RackOutputBufferRow& row) {
    if (const auto* fixed = std::get_if<quova_app_session_file::BufferFixed>(&row)) {
        return quova_audio::backend::FixedBuffer{fixed->frames};
    }
    return quova_audio::backend::DefaultBuffer{};
}

// A zero rate, channel count or block size never matches, whatever the output holds. Otherwise all
// six fields must be equal: a manifest for 48000 Hz and 512-frame blocks does not fit an output at
// 48000 Hz with 256.
bool same_output(const RackFreezeManifestRow& manifest, const RackFreezeOutputAuthority& output) {
    return manifest.sample_rate != 0 && manifest.channels != 0 && manifest.block_frames != 0 &&
           RackFreezeOutputAuthority{manifest.device_id,   manifest.device_name, buffer_of(manifest.requested_buffer),
                                     manifest.sample_rate, manifest.channels,    manifest.block_frames} == output;
}

// Part indices are compared position by position, so order counts: stored members 2, 5 do not
// match a rack with 5, 2.
bool same_members(const RackFreezeManifestRow& manifest, const quova_app_racks::InstrumentRack& rack) {
    const auto& stored = manifest.member_midi_signatures;
    if (stored.size() != rack.members.size()) {
        return false;
    }
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored[i].part_index != rack.members[i].part_index) {
            return false;
        }
    }
    return true;
}

/// Whether the manifest still describes the rack: engine, plug-in, state, routes, playback, output and members.
bool manifest_describes(const RackFreezeManifestRow& manifest, const quova_app_racks::InstrumentRack& rack,
                        const CurrentPlayback& current, const RackFreezeOutputAuthority& output,
                        std::size_t destinations) {
    if (manifest.format_version != quova_app_session_file::kFreezeManifestVersion ||
        manifest.midi_engine_revision != quova_app_freeze::kMidiEngineRevision) {
        return false;
    }
    // A uid that does not resolve explicitly is refused even when its text equals the stored one.
    if (!rack.uid.resolve_explicit() || manifest.plugin_uid != rack.uid.text() ||
        manifest.plugin_path != rack.path.string()) {
        return false;
    }
    // The hashes stand in for the plug-in state and the routing, so a change to either turns the
    // manifest away without the old state being at hand.
    if (manifest.state_hash != rack.state.content_hash() ||
        manifest.route_hash != quova_app_freeze::rack_route_content_hash(rack)) {
        return false;
    }
    const auto& h = current.humanization;
    if (manifest.style != current.style || manifest.swing_percent != h.swing_percent ||
        manifest.expression_percent != h.expression_percent || manifest.layers != current.layers) {
        return false;
    }
    if (!same_output(manifest, output) || !same_members(manifest, rack)) {
        return false;
    }
    // Spare stored rows are accepted, missing ones are not: with 3 destinations, 4 rows pass and 2
    // fail. This also keeps the iterator range below inside the vector.
    if (manifest.outputs.size() < destinations) {
        return false;
    }
    // Rows past the destination count are ignored. The scale must be finite because infinity would
    // pass the lower bound of 1.0.
    return std::all_of(
        manifest.outputs.begin(), manifest.outputs.begin() + static_cast<std::ptrdiff_t>(destinations),
        [](const auto& stored) { return std::isfinite(stored.peak_scale) && stored.peak_scale >= 1.0f; });
}

// Mixes two moments: rack, output, signatures and token come from the admitted input, while
// playback values and document generation are those of the installing frame.
quova_app_freeze::RackFreezeStamp stamp_of(const RestoredRackFreeze& restored, const CurrentPlayback& current,
                                           std::uint64_t document_generation) {
    const auto& input = restored.input;
    quova_app_freeze::RackFreezeStamp stamp;
    stamp.rack = input.rack;
    stamp.output = input.output;
    stamp.member_midi_signatures = input.member_midi_signatures;
    stamp.destinations = input.destinations;
    stamp.freeze_token = input.token;
    stamp.lifecycle_generation = input.manifest.lifecycle_generation;
    stamp.document_generation = document_generation;
    stamp.source_revision = input.source_revision;
    stamp.output_generation = input.output_generation;
    stamp.block_frames = static_cast<std::size_t>(input.manifest.block_frames);
    stamp.swing_percent = current.humanization.swing_percent;
    stamp.expression_percent = current.humanization.expression_percent;
    stamp.layers = current.humanization.layers;
    stamp.style = current.humanization.style;
    return stamp;
}

/// The checks a decoded rack must still pass on the frame that installs it.
bool still_current(const RestoredRackFreeze& restored, const quova_app_racks::InstrumentRack& rack,
                   const FreezeContext& context, const CurrentPlayback& current,
                   const std::optional<RackFreezeOutputAuthority>& output, const RackRestoreHost& host) {
    const auto& input = restored.input;
    // The counters catch what a comparison of values would miss: if the output generation went
    // from 4 to 5 during decoding, the render is refused even when the device and format are the
    // same as before.
    if (context.shell.musicxml_revision != input.source_edits || input.source_revision != context.source_revision ||
        input.manifest.style != current.style || input.manifest.layers != current.layers ||
        input.output_generation != host.output_generation) {
        return false;
    }
    // The block size is compared with the manifest's because admission fills the input's output
    // configuration without one.
    if (!output || output->device_id != input.output.device_id || output->device_name != input.output.device_name ||
        output->requested_buffer != input.output.buffer || output->sample_rate != input.output.sample_rate ||
        output->channels != input.output.channels || output->block_frames != input.manifest.block_frames) {
        return false;
    }
    // A host without a token check counts as a refusal, since nothing could then confirm that the
    // token still belongs to this rack.
    if (!quova_app_racks::same_rack_lifecycle_identity(rack, input.rack) || !host.token_is_current ||
        !host.token_is_current(input.token, rack)) {
        return false;
    }
    // Matching topology alone is not enough; the lists must also be equal, in length and order
    // too.
    const auto destinations = destinations_of(rack);
    return quova_app_racks::same_destination_topology(destinations, input.destinations) &&
           destinations == input.destinations;
}

}  // namespace

// The token is requested after every comparison because granting it takes the live worker out of
// play. Nothing here releases a token, so a new check that can skip a rack belongs before that
// request.
void admit_rack_restores(FreezeRestorePlan& plan, const RackManifests& manifests,
                         const RackMemberSignatures& signatures, const std::filesystem::path& session,
                         const FreezeContext& context, const RackRestoreHost& host) {
    if (!host.output || !host.begin_freeze) {
        return;
    }
    const auto current = current_playback(context.shell);
    for (const auto& [id, manifest] : manifests) {
        const auto* rack = find_rack(context.shell, id);
        if (rack == nullptr) {
            continue;
        }
        // The current signatures go into the input and later into the stamp, so a rack with none
        // listed is left out.
        const auto now =
            std::find_if(signatures.begin(), signatures.end(), [id](const auto& s) { return s.first == id; });
        if (now == signatures.end()) {
            continue;
        }
        auto destinations = destinations_of(*rack);
        if (!manifest_describes(manifest, *rack, current, *host.output, destinations.size())) {
            continue;
        }
        auto token = host.begin_freeze(id);
        if (!token) {
            continue;
        }
        // The input holds its own copies, so the decoder thread does not read the shell and the
        // install can still see the values of admission after the document has changed.
        RackFreezeRestoreInput input;
        input.rack_id = id;
        input.rack = *rack;
        input.source_revision = context.source_revision;
        input.source_edits = context.shell.musicxml_revision;
        input.manifest = manifest;
        input.member_midi_signatures = now->second;
        input.destinations = std::move(destinations);
        input.output = quova_audio::backend::NegotiatedOutputConfig{host.output->device_id, host.output->device_name,
                                                                    host.output->requested_buffer,
                                                                    host.output->sample_rate, host.output->channels};
        input.output_generation = host.output_generation;
        input.session = session;
        input.token = *token;
        plan.racks.push_back(std::move(input));
    }
}

// Each rack is settled on its own, so one refusal does not stop the rest. An installed rack keeps
// its token, which lives on in the stored stamp; only the refused ones release theirs.
void apply_restored_racks(std::vector<RestoredRackFreeze> racks, quova_app_freeze::FrozenRackStore& store,
                          const FreezeContext& context, const RackRestoreHost& host) {
    const auto current = current_playback(context.shell);
    const auto output = host.output;
    const auto release = [&host](const quova_app_freeze::RackFreezeToken& token) {
        if (host.release) {
            host.release(token);
        }
    };
    // Without a retire callback the sets are destroyed when this call returns, on the calling
    // thread.
    const auto retire = [&host](ArtifactSets sets) {
        if (!sets.empty() && host.retire) {
            host.retire(std::move(sets));
        }
    };
    for (auto& restored : racks) {
        const auto* rack = find_rack(context.shell, restored.input.rack_id);
        if (rack == nullptr || !still_current(restored, *rack, context, current, output, host)) {
            release(restored.input.token);
            ArtifactSets sets;
            sets.push_back(std::move(restored.artifacts));
            retire(std::move(sets));
            continue;
        }
        quova_app_freeze::FrozenRackStoreEntry entry;
        entry.stamp = stamp_of(restored, current, context.document_generation);
        // The rack as the document has it now, as the transaction stores it and the rack manager records it.
        entry.stamp.rack = *rack;
        // Taken before the entry is moved into the transaction. The step below holds it by
        // reference and runs within that call, so it stays alive long enough.
        const auto authority = entry.stamp.authority();
        // Success gives an empty optional because parking hands back no earlier render; the sets
        // the transaction displaces then come from the store alone.
        const RackInstallStep park = [&host, &authority](quova_audio::frozen_rack::FrozenRackArtifactSet copy)
            -> base::Result<std::optional<quova_audio::frozen_rack::FrozenRackArtifactSet>, ArtifactSets> {
            if (!host.park || !host.park(std::move(copy), authority)) {
                return base::fail(ArtifactSets{});
            }
            return std::optional<quova_audio::frozen_rack::FrozenRackArtifactSet>{};
        };
        auto applied =
            apply_rack_freeze_transaction(store, context.shell, context.stems.allocated_bytes(), restored.input.rack_id,
                                          std::move(restored.artifacts), std::move(entry), park);
        // Both results carry artifact sets to retire: the displaced ones after an install, the
        // refused render itself after a failure.
        if (applied) {
            retire(std::move(*applied));
        } else {
            release(restored.input.token);
            retire(std::move(applied.error().retire));
        }
    }
}

}  // namespace quova_app_control_freeze
