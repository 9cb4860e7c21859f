// Shared racks and frozen racks in the real-time engine: installing a prepared rack against the running engine,
// aligning every delayed source to the common peer delay, releasing and removing racks, and playing frozen rack
// audio in place of a live rack. These run on the UI thread while it holds the engine.
#include <algorithm>

#include "quova/audio/realtime_core_support.h"
#include "quova/audio/realtime_stems.h"

namespace quova_audio::realtime_stems {

using namespace support;
using rack_worker::RackPrepareErrorKind;

namespace {

// Numbers a kind does not use stay zero. Their meaning depends on the kind: AlignmentShiftTooLarge
// carries rack id, needed shift and horizon, while the member errors carry only a part number.
RackPrepareError refusal(RackPrepareErrorKind kind, std::uint64_t first = 0, std::uint64_t second = 0,
                         std::uint64_t third = 0) {
    return {kind, first, second, third};
}

}  // namespace

// Binary search, so racks_ must stay sorted by id. The index found here also addresses
// rack_states_ and rack_drain_requested_, which run parallel to racks_.
std::optional<std::size_t> RealtimeStemCore::rack_index(std::uint64_t rack_id) const {
    auto it = std::ranges::lower_bound(racks_, rack_id, {}, [](const auto& rack) { return rack->rack_id(); });
    if (it == racks_.end() || (*it)->rack_id() != rack_id) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(it - racks_.begin());
}

// Same search over the frozen sets, which must likewise stay sorted by id. The two lists are
// separate, so an index from one means nothing in the other.
std::optional<std::size_t> RealtimeStemCore::frozen_index(std::uint64_t rack_id) const {
    auto it = std::ranges::lower_bound(frozen_racks_, rack_id, {}, &frozen_rack::FrozenRackArtifactSet::rack_id);
    if (it == frozen_racks_.end() || it->rack_id() != rack_id) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(it - frozen_racks_.begin());
}

// Gives zero when there are no parts. Rack latencies are not included; callers that need them add
// them separately.
std::uint64_t RealtimeStemCore::largest_part_latency() const {
    std::uint64_t largest = 0;
    for (std::uint32_t latency : source_latencies_) {
        largest = std::max<std::uint64_t>(largest, latency);
    }
    return largest;
}

// Callers store the new peer_delay_ first and pass in the one it replaced. End frames are
// refreshed even when the delay is unchanged, because the set of racks has changed. The panic
// takes the larger delay in either direction: going from 256 to 512 or from 512 to 256 both use
// 512.
void RealtimeStemCore::realign_after(std::uint64_t old_peer_delay) {
    refresh_source_end_frames();
    if (peer_delay_ != old_peer_delay) {
        panic_all_against(std::max(old_peer_delay, peer_delay_), true);
        rebase_all();
    }
}

std::size_t RealtimeStemCore::rack_return_count() const {
    std::size_t count = 0;
    for (const auto& rack : racks_) {
        count += rack->return_route_count();
    }
    for (const frozen_rack::FrozenRackArtifactSet& set : frozen_racks_) {
        count += set.returns().size();
    }
    return count;
}

// The delay of the whole output: the common alignment delay plus the effect graph's own latency
// when a graph is present.
std::uint64_t RealtimeStemCore::peer_delay_frames() const {
    return effect_graph_ ? sat_add(peer_delay_, effect_graph_->output_latency()) : peer_delay_;
}

// All refusals come before the first change to the engine or the first command to the rack, so a
// refused install leaves both as they were and hands the prepared rack back to the caller. Keep
// any new check above the transport commands.
base::Result<void, RackInstallRefusal> RealtimeStemCore::install_prepared_rack(
    std::unique_ptr<PreparedRackInstall> install) {
    auto refuse = [&](RackPrepareError error) { return base::fail(RackInstallRefusal{error, std::move(install)}); };
    rack_worker::RackWorker& rack = *install->worker;
    if (rack_index(rack.rack_id())) {
        return refuse(refusal(RackPrepareErrorKind::RackAlreadyInstalled, rack.rack_id()));
    }
    if (install->core_id != core_id_) {
        return refuse(refusal(RackPrepareErrorKind::CoreUnavailable));
    }
    std::uint64_t lap = observed_lap_.frames();
    // A lap of zero is refused even if the rack also reports zero. Otherwise the rack must have
    // been prepared for exactly the lap the engine observes now.
    if (lap == 0 || lap != rack.lap_frames()) {
        return refuse(refusal(RackPrepareErrorKind::DeviceBlockChanged, rack.lap_frames(), lap));
    }
    // The rack's own events may lengthen the loop. With a timeline of 48000 frames and a last
    // event at frame 50000, the loop is 50001, so that the event's frame lies inside it. Only the
    // last event is read, which relies on frame order, and kNoFrame is not a usable position.
    std::uint64_t loop = timeline_frames_;
    if (!rack.events().empty() && rack.events().notes().back().frame != realtime_events::kNoFrame) {
        loop = std::max(loop, sat_add(rack.events().notes().back().frame, 1));
    }
    if (loop < lap) {
        return refuse(refusal(RackPrepareErrorKind::LoopShorterThanLap, loop, lap));
    }
    // This is the delay retained_rack_peer_delay will return once the rack has been inserted,
    // worked out early so that the alignment checks can still refuse.
    std::uint64_t target =
        std::max({largest_part_latency(), std::uint64_t{rack.latency()}, rack.cursors.retained_peer_delay});
    for (const auto& installed : racks_) {
        target = std::max({target, std::uint64_t{installed->latency()}, installed->cursors.retained_peer_delay});
    }
    // A rack is held back by the target minus its own latency. With a target of 1024 and a latency
    // of 256 it needs 768 frames, so a horizon of 512 is refused with 768 and 512 in the error.
    auto shift_refusal = [&](const rack_worker::RackWorker& r) -> std::optional<RackPrepareError> {
        std::uint64_t needed = sat_sub(target, r.latency());
        if (needed > r.alignment_horizon()) {
            return refusal(RackPrepareErrorKind::AlignmentShiftTooLarge, r.rack_id(), needed, r.alignment_horizon());
        }
        return std::nullopt;
    };
    // Racks already playing are checked too, since a slower newcomer raises the delay they must
    // also be able to absorb.
    for (const auto& installed : racks_) {
        if (auto error = shift_refusal(*installed)) {
            return refuse(*error);
        }
    }
    if (auto error = shift_refusal(rack)) {
        return refuse(*error);
    }
    // The range check must come first because the part number then indexes rack_members_ and
    // sources_. A member needs a silent source of its own, or it would sound both alone and
    // through the rack.
    for (std::size_t part : rack.members()) {
        if (part >= sources_.size()) {
            return refuse(refusal(RackPrepareErrorKind::MemberPartMissing, part));
        }
        if (rack_members_[part]) {
            return refuse(refusal(RackPrepareErrorKind::MemberPartOwned, part));
        }
        if (!std::holds_alternative<SilentSource>(sources_[part])) {
            return refuse(refusal(RackPrepareErrorKind::MemberPartNotSilent, part));
        }
    }

    if (rack.voice().handle()) {
        transport::BlockTransport now =
            transport::effective_transport_for_frame(clock_, tempo_.meters, tempo_.ticks_per_quarter, position_);
        // Commands are stamped on the rack's own stream, shifted by its alignment and never before
        // its event floor. A stream cursor of 10000, a target of 1024 and a latency of 256 give
        // 10768; an event floor of 11000 would raise that to 11000.
        std::uint64_t stamp =
            std::max(sat_add(rack.cursors.stream_cursor, sat_sub(target, rack.latency())), rack.cursors.event_floor);
        transport::MusicalPosition at = position_command_at(position_);
        rack.send_command(rt::command::Tempo{stamp, usable_tempo(now.tempo_bpm)});
        rack.send_command(rt::command::TimeSignature{stamp, meter_byte(now.numerator), meter_byte(now.denominator)});
        rack.send_command(rt::command::Transport{stamp, was_playing_});
        rack.send_command(rt::command::MusicalPosition{stamp, at.quarter_notes, at.bar_start_quarter_notes});
    }
    for (std::size_t part : rack.members()) {
        rack_members_[part] = true;
    }
    // A rack that joins during playback starts at the beat playing now, not with every event before it at once.
    rack.cursors.event_cursor = rack.events().count_below(clock_.beat_at_frame(position_));
    bool bounded = rack.tail_bounded();
    auto at = std::ranges::lower_bound(racks_, rack.rack_id(), {}, [](const auto& r) { return r->rack_id(); });
    // Taken before the insert, which invalidates the iterator. The state and drain lists need
    // their entries at this same index to stay parallel to racks_.
    auto index = at - racks_.begin();
    // Ownership passes to the engine here. The rack reference stays valid because only the pointer
    // moves, not the worker it points to.
    racks_.insert(at, std::move(install->worker));
    rack_states_.insert(rack_states_.begin() + index, SourceWorkState::Active);
    rack_drain_requested_.insert(rack_drain_requested_.begin() + index, false);
    count_up(pending_racks_);
    count_up(pending_sources_);
    count_up(pending_workers_);
    if (bounded) {
        count_up(tail_sources_);
    }
    std::uint64_t old_peer_delay = peer_delay_;
    peer_delay_ = retained_rack_peer_delay(source_latencies_, racks_);
    // Each rack remembers the highest delay it has run under, and the next calculation reads that
    // back, so the common delay does not shrink while racks remain.
    for (auto& r : racks_) {
        r->cursors.retained_peer_delay = std::max(r->cursors.retained_peer_delay, peer_delay_);
    }
    realign_after(old_peer_delay);
    return {};
}

// Returns the worker to the caller, or null for an unknown id with nothing changed.
std::unique_ptr<rack_worker::RackWorker> RealtimeStemCore::remove_rack(std::uint64_t rack_id) {
    auto index = rack_index(rack_id);
    if (!index) {
        return nullptr;
    }
    auto offset = static_cast<std::ptrdiff_t>(*index);
    std::unique_ptr<rack_worker::RackWorker> rack = std::move(racks_[*index]);
    racks_.erase(racks_.begin() + offset);
    SourceWorkState state = rack_states_[*index];
    rack_states_.erase(rack_states_.begin() + offset);
    rack_drain_requested_.erase(rack_drain_requested_.begin() + offset);
    // Members released earlier are skipped, since their parts may already belong to another rack
    // and clearing the flag would take them away from it. A member beyond the end of the released
    // list counts as not released.
    std::span<const std::uint8_t> released = rack->released();
    for (std::size_t m = 0; m < rack->members().size(); ++m) {
        std::size_t part = rack->members()[m];
        if ((m >= released.size() || released[m] == 0) && part < rack_members_.size()) {
            rack_members_[part] = false;
        }
    }
    // A finished rack is no longer pending, so only other states lower these counts. The tail
    // count below does not depend on the state.
    if (state != SourceWorkState::Finished) {
        count_down(pending_racks_);
        count_down(pending_sources_);
        count_down(pending_workers_);
    }
    if (rack->tail_bounded()) {
        count_down(tail_sources_);
    }
    std::uint64_t old_peer_delay = peer_delay_;
    // Only when the last rack leaves does the delay drop back to the part latencies. If a rack of
    // latency 1024 leaves another of 256 behind, the one that stays has retained 1024, so the
    // delay holds and nothing is rebased.
    if (racks_.empty()) {
        peer_delay_ = largest_part_latency();
    } else {
        peer_delay_ = retained_rack_peer_delay(source_latencies_, racks_);
        for (auto& r : racks_) {
            r->cursors.retained_peer_delay = std::max(r->cursors.retained_peer_delay, peer_delay_);
        }
    }
    realign_after(old_peer_delay);
    return rack;
}

// Frees the named parts for other owners while the rack itself stays installed. Returns false only
// for an unknown rack; parts that are not members are ignored by the loop.
bool RealtimeStemCore::release_rack_members(std::uint64_t rack_id, std::span<const std::size_t> parts) {
    auto index = rack_index(rack_id);
    if (!index) {
        return false;
    }
    rack_worker::RackWorker& rack = *racks_[*index];
    std::span<const std::size_t> members = rack.members();
    std::span<const std::uint8_t> released = rack.released();
    // Must run before release_member_parts, because it picks out members by their released flag
    // still being zero. Parts given up earlier are left alone, as they may have a new owner.
    for (std::size_t m = 0; m < std::min(members.size(), released.size()); ++m) {
        if (released[m] != 0 || std::ranges::find(parts, members[m]) == parts.end()) {
            continue;
        }
        if (members[m] < rack_members_.size()) {
            rack_members_[members[m]] = false;
        }
    }
    rack.release_member_parts(parts);
    return true;
}

// Reports the first problem and changes nothing. When a set is being replaced, parts owned by the
// old one count as free, because the caller clears them before claiming the new ones.
std::optional<RackPrepareError> RealtimeStemCore::check_frozen_members(
    const frozen_rack::FrozenRackArtifactSet& set, const frozen_rack::FrozenRackArtifactSet* old) const {
    for (std::size_t part : set.members()) {
        if (part >= sources_.size()) {
            return refusal(RackPrepareErrorKind::MemberPartMissing, part);
        }
        bool owned_by_old = old != nullptr && std::ranges::find(old->members(), part) != old->members().end();
        if (rack_members_[part] && !owned_by_old) {
            return refusal(RackPrepareErrorKind::MemberPartOwned, part);
        }
        if (!std::holds_alternative<SilentSource>(sources_[part])) {
            return refusal(RackPrepareErrorKind::MemberPartNotSilent, part);
        }
    }
    return std::nullopt;
}

// Unlike a live rack, a frozen set has no part in the peer delay, so there is no alignment check
// and no realignment. A refusal returns the prepared set with the engine unchanged.
base::Result<void, FrozenInstallRefusal> RealtimeStemCore::install_prepared_frozen_rack(
    std::unique_ptr<frozen_rack::PreparedFrozenRackInstall> prepared) {
    auto refuse = [&](RackPrepareError error) { return base::fail(FrozenInstallRefusal{error, std::move(prepared)}); };
    const frozen_rack::FrozenRackArtifactSet& set = prepared->set;
    if (prepared->core_id != core_id_) {
        return refuse(refusal(RackPrepareErrorKind::CoreUnavailable));
    }
    if (auto device = frozen_rack::check_frozen_device(set, channels_, sample_rate_); !device) {
        return refuse(device.error());
    }
    // The id must be free among both live and frozen racks.
    if (rack_index(set.rack_id()) || frozen_index(set.rack_id())) {
        return refuse(refusal(RackPrepareErrorKind::RackAlreadyInstalled, set.rack_id()));
    }
    if (auto error = check_frozen_members(set, nullptr)) {
        return refuse(*error);
    }
    for (std::size_t part : set.members()) {
        rack_members_[part] = true;
    }
    // The position is found before the move because set refers into prepared; after the insert it
    // is a moved-from object and must not be read.
    auto at = std::ranges::lower_bound(frozen_racks_, set.rack_id(), {}, &frozen_rack::FrozenRackArtifactSet::rack_id);
    frozen_racks_.insert(at, std::move(prepared->set));
    refresh_source_end_frames();
    enforce_score_tempo_for_pcm();
    return {};
}

// Installs the set whether or not a frozen one with this id exists. Success returns the set that
// was displaced, or an empty optional if there was none.
base::Result<std::optional<frozen_rack::FrozenRackArtifactSet>, FrozenInstallRefusal>
RealtimeStemCore::replace_prepared_frozen_rack(std::unique_ptr<frozen_rack::PreparedFrozenRackInstall> prepared) {
    auto refuse = [&](RackPrepareError error) { return base::fail(FrozenInstallRefusal{error, std::move(prepared)}); };
    const frozen_rack::FrozenRackArtifactSet& set = prepared->set;
    if (prepared->core_id != core_id_) {
        return refuse(refusal(RackPrepareErrorKind::CoreUnavailable));
    }
    if (auto device = frozen_rack::check_frozen_device(set, channels_, sample_rate_); !device) {
        return refuse(device.error());
    }
    // Only a live rack with this id is a conflict here; a frozen one is what gets replaced.
    if (rack_index(set.rack_id())) {
        return refuse(refusal(RackPrepareErrorKind::RackAlreadyInstalled, set.rack_id()));
    }
    auto old_index = frozen_index(set.rack_id());
    // Points into frozen_racks_, so it is good only until the erase below.
    const frozen_rack::FrozenRackArtifactSet* old = old_index ? &frozen_racks_[*old_index] : nullptr;
    if (auto error = check_frozen_members(set, old)) {
        return refuse(*error);
    }
    std::optional<frozen_rack::FrozenRackArtifactSet> replaced;
    if (old_index) {
        replaced = std::move(frozen_racks_[*old_index]);
        frozen_racks_.erase(frozen_racks_.begin() + static_cast<std::ptrdiff_t>(*old_index));
        // Old parts are cleared before new ones are set, so shared parts end up owned. Replacing
        // members 2 and 3 with 3 and 4 frees 2 and leaves 3 and 4 taken.
        for (std::size_t part : replaced->members()) {
            if (part < rack_members_.size()) {
                rack_members_[part] = false;
            }
        }
    }
    for (std::size_t part : prepared->set.members()) {
        rack_members_[part] = true;
    }
    auto at = std::ranges::lower_bound(frozen_racks_, prepared->set.rack_id(), {},
                                       &frozen_rack::FrozenRackArtifactSet::rack_id);
    frozen_racks_.insert(at, std::move(prepared->set));
    refresh_source_end_frames();
    enforce_score_tempo_for_pcm();
    return replaced;
}

// Hands the set back to the caller and frees its parts, or returns an empty optional for an
// unknown id. The peer delay is untouched, so end frames are all that need refreshing.
std::optional<frozen_rack::FrozenRackArtifactSet> RealtimeStemCore::remove_frozen_rack(std::uint64_t rack_id) {
    auto index = frozen_index(rack_id);
    if (!index) {
        return std::nullopt;
    }
    frozen_rack::FrozenRackArtifactSet set = std::move(frozen_racks_[*index]);
    frozen_racks_.erase(frozen_racks_.begin() + static_cast<std::ptrdiff_t>(*index));
    for (std::size_t part : set.members()) {
        if (part < rack_members_.size()) {
            rack_members_[part] = false;
        }
    }
    refresh_source_end_frames();
    return set;
}

}  // namespace quova_audio::realtime_stems
