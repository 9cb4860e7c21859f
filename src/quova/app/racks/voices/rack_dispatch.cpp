/*
 * Takes one rack from the manager's queue to an open request at the coordinator. dispatch_index
 * picks the entry, and dispatch_next checks that it still fits the rack's phase, settles which
 * worker it starts with, fills in the request and marks the rack as in flight. An entry's owner
 * says where that worker comes from: Rerouting still has an installed rack to detach, Carried
 * brings a running worker along, and Fresh needs a new one. An entry that can't go on is requeued
 * or failed, or dropped if it is out of date.
 */
#include "quova/app/racks/voices/rack_dispatch.h"

#include <algorithm>
#include <set>

#include "quova/app/racks/rack_outputs.h"

namespace quova_app_racks_voices {

namespace {

namespace rm = quova_app_racks_manager;
namespace rr = quova_app_racks;
namespace rs = quova_audio::realtime_stems;

constexpr std::string_view kCoordinatorUnavailable = "rack worker coordinator is unavailable";

// A set, because one part may appear in several member routes of a rack.
std::set<std::size_t> member_parts(const rr::InstrumentRack& rack) {
    std::set<std::size_t> parts;
    for (const rr::RackMemberRoute& member : rack.members) {
        parts.insert(member.part_index);
    }
    return parts;
}

std::vector<rs::RackInstallMember> install_members(const rr::InstrumentRack& rack) {
    std::vector<rs::RackInstallMember> members;
    for (const rr::RackMemberRoute& member : rack.members) {
        rs::RackInstallMember m{.part = member.part_index, .event_bus = static_cast<std::uint8_t>(member.event_bus)};
        // Only an explicit MIDI route sets the channel; for other routes the field keeps its
        // default.
        if (const auto* channel = std::get_if<rr::RackMidiRoute::Explicit>(&member.midi.value)) {
            m.channel = channel->channel;
        }
        members.push_back(m);
    }
    return members;
}

// The first catalogue entry with the same path and class ID decides. If it lacks the bundle's
// modification time or size there is no key, and later entries aren't tried.
std::optional<rm::RackCatalogKey> catalog_key(const rr::InstrumentRack& rack, const std::string& class_id,
                                              std::span<const quova_app_catalog::InstrumentInfo> catalog) {
    for (const quova_app_catalog::InstrumentInfo& info : catalog) {
        if (info.path != rack.path || info.uid != class_id) {
            continue;
        }
        const auto& provenance = info.capabilities.provenance;
        if (provenance.bundle_mtime_secs && provenance.bundle_size) {
            return rm::RackCatalogKey{rack.path, class_id, {*provenance.bundle_mtime_secs, *provenance.bundle_size}};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Does nothing for owners other than Carried, so the give-up paths can call it without checking.
// The worker is moved out, and the owner must not be used to open a rack afterwards.
void retire_carried(rm::RackManager& manager, VoiceManager& voices, RackId rack, rm::QueuedOwner& owner) {
    if (auto* carried = std::get_if<rm::owner::Carried>(&owner)) {
        CoordinatorRetirementSink sink = voices.rack_retirement_sink();
        manager.retire_worker_and_record_fence(sink, rack, std::move(carried->carried.worker));
    }
}

}  // namespace

// Suppose entry 0 wants part 2, and entry 1 reroutes a rack from parts 1 and 2 to part 1 alone.
// Entry 1 gives up part 2 but plays it until dispatched, so entry 0 waits and the result is 1.
std::size_t dispatch_index(const std::deque<rm::QueuedRack>& queue) {
    // The parts each queued reroute gives up but still plays until it is dispatched.
    std::vector<std::pair<std::size_t, std::set<std::size_t>>> held;
    for (std::size_t j = 0; j < queue.size(); ++j) {
        if (const auto* rerouting = std::get_if<rm::owner::Rerouting>(&queue[j].owner)) {
            std::set<std::size_t> giving_up = member_parts(rerouting->installed.rack);
            // Parts the rack keeps after the reroute are not given up, so they hold nobody back.
            for (std::size_t part : member_parts(queue[j].rack)) {
                giving_up.erase(part);
            }
            held.emplace_back(j, std::move(giving_up));
        }
    }
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const std::set<std::size_t> wanted = member_parts(queue[i].rack);
        const bool waits = std::ranges::any_of(held, [&](const auto& entry) {
            return entry.first != i &&
                   std::ranges::any_of(entry.second, [&](std::size_t part) { return wanted.contains(part); });
        });
        if (!waits) {
            return i;
        }
    }
    // Two reroutes that swap parts wait on each other; taking the front breaks the circle. An
    // empty queue also ends here, so callers must check for that before using the index.
    return 0;
}

void dispatch_next(rm::RackManager& manager, rm::RackHost& host, VoiceManager& voices,
                   std::span<const quova_app_catalog::InstrumentInfo> catalog,
                   const std::optional<RackDispatchSession>& session) {
    if (manager.in_flight() || !session) {
        return;
    }
    auto context = host.rack_preparation_context(session->output);
    if (!context || manager.queue().empty()) {
        return;
    }
    // The index holds only while the queue is unchanged, so the rack's ID is copied before the
    // entry is taken out.
    const std::size_t index = dispatch_index(manager.queue());
    const RackId id = manager.queue()[index].rack.id;
    auto phase_at = manager.phases().find(id);
    if (phase_at != manager.phases().end() && !phase_at->second.old_workers_gone()) {
        return;  // its old worker is still being retired
    }
    // From here the entry is no longer in the queue: a path that gives up has to requeue it or
    // retire the worker it carries.
    rm::QueuedRack entry = manager.take_queued(index);
    const rm::RackPhase* phase = phase_at == manager.phases().end() ? nullptr : &phase_at->second;
    // The rack may have been changed or removed since it was queued. A different generation or
    // route signature, or a phase past opening, makes the entry stale, and it is dropped without
    // reporting a failure.
    if (phase == nullptr || phase->generation != entry.generation || phase->route_signature != entry.route_signature ||
        (phase->kind != rm::RackPhaseKind::Queued && phase->kind != rm::RackPhaseKind::Opening)) {
        retire_carried(manager, voices, id, entry.owner);
        return;
    }
    CoordinatorRetirementSink sink = voices.rack_retirement_sink();
    if (auto* rerouting = std::get_if<rm::owner::Rerouting>(&entry.owner)) {
        rm::InstalledOwner installed = std::move(rerouting->installed);
        // Set to Fresh before detaching, so that an entry requeued below doesn't try to detach the
        // same installed rack again.
        entry.owner = rm::owner::Fresh{};
        if (std::optional<rm::CarriedWorker> carried =
                manager.detach_for_reroute(host, sink, entry.rack, installed, session->output, context->lap_frames)) {
            // Detaching has three outcomes: a worker to carry over, an old worker still being
            // retired, which sends the entry back to the queue, or neither, which goes on to a
            // fresh opening.
            entry.owner = rm::owner::Carried{std::move(*carried)};
        } else if (!manager.phases().at(id).old_workers_gone()) {
            manager.requeue_front(std::move(entry));
            return;
        }
    }
    auto class_id = entry.rack.uid.resolve_explicit();
    if (!class_id) {
        manager.fail(host, id, class_id.error().message());
        retire_carried(manager, voices, id, entry.owner);
        return;
    }
    if (auto* carried = std::get_if<rm::owner::Carried>(&entry.owner)) {
        const rm::CarriedWorker& worker = carried->carried;
        // A carried worker was opened for one output configuration and lap length. If either
        // differs now, or there is no output, it is retired and the rack goes back to the front as
        // Fresh, to be opened anew by a later call.
        if (!session->output || worker.output_config != *session->output || worker.lap_frames != context->lap_frames) {
            if (worker.rerouted) {
                manager.notice_reopen_fallback(entry.rack);
            }
            retire_carried(manager, voices, id, entry.owner);
            entry.owner = rm::owner::Fresh{};
            manager.requeue_front(std::move(entry));
            return;
        }
    }
    const std::string class_text = class_id->text();
    auto request = std::make_unique<CoordinatorRackOpenRequest>();
    request->rack = id;
    request->generation = entry.generation;
    request->route_signature = entry.route_signature;
    request->open.bundle_path = entry.rack.path;
    request->open.class_uid = class_text;
    request->open.component = entry.rack.component;
    // Left unset for an empty state, so the request says there is none.
    if (!entry.rack.state.bytes().empty()) {
        request->open.state = entry.rack.state;
    }
    request->open.generation = entry.generation;
    request->open.lap_frames = context->lap_frames;
    request->open.session_values = session->values;
    request->open.sample_rate = session->output ? session->output->sample_rate : 0;
    bool rerouted = false;
    // The worker moves into the request, while its rerouted mark goes into the in-flight record
    // below.
    if (auto* carried = std::get_if<rm::owner::Carried>(&entry.owner)) {
        rerouted = carried->carried.rerouted;
        request->carried_worker = std::move(carried->carried.worker);
    }
    request->events = session->events;
    request->members = install_members(entry.rack);
    request->output_routes = rr::rack_output_routes(entry.rack);
    request->context = *context;
    rm::InFlightRack in_flight;
    in_flight.generation = entry.generation;
    in_flight.route_signature = entry.route_signature;
    in_flight.lap_frames = context->lap_frames;
    in_flight.rerouted = rerouted;
    in_flight.output_config = session->output;
    // Must come before the next line, which moves the rack out of the entry.
    in_flight.catalog_key = catalog_key(entry.rack, class_text, catalog);
    in_flight.rack = std::move(entry.rack);
    // Recorded before submitting, so the rack already counts as in flight when the coordinator
    // gets the request.
    manager.set_in_flight(std::move(in_flight));
    // Getting the request back means the coordinator did not take it. The in-flight record is
    // cleared first, since it would otherwise block every later dispatch, and then the rack is
    // failed.
    if (std::optional<RackOpenRequestPtr> back = voices.submit_rack_open(std::move(request))) {
        manager.set_in_flight(std::nullopt);
        manager.fail(host, id, std::string(kCoordinatorUnavailable));
    }
}

}  // namespace quova_app_racks_voices
