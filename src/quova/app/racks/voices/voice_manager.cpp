/*
 * Keeps a phase record per part and moves it between Opening, Live, OverBudget and Failed while
 * the coordinator thread does the work that can block. Each tick drains the coordinator's results
 * and the posted voice jobs, compares the routing with the phases, and sends at most one queued
 * open. A generation number ties each queued open, in-flight open and result to the phase it was
 * made for; a result whose generation no longer matches has its voice retired. Fences sent after a
 * retirement tell when that retirement has been passed. Admitted parts set the budget that opening
 * and live voices share.
 */
#include "quova/app/racks/voices/voice_manager.h"

#include <algorithm>
#include <limits>

#include "base/checked.h"
#include "base/overloaded.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "fmt/format.h"
#include "quova/app/catalog/plugin_catalog.h"
#include "quova/app/plugin_host_phase/plugin_host_phase.h"
#include "quova/app/racks/rack_validation.h"
#include "quova/app/support/background_cleanup.h"
#include "quova/app/support/i18n.h"

namespace quova_app_racks_voices {

namespace {

namespace rr = quova_app_racks;
namespace play = quova_app_racks::play;
namespace rs = quova_audio::realtime_stems;
using K = PartPhaseKind;

constexpr std::string_view kEngineRefused = "the playback engine refused this voice";
constexpr std::string_view kStopped = "no live voice for this part";
constexpr std::string_view kInvalidRouting = "Invalid instrument rack routing.";
constexpr std::string_view kHostNotRunning = "the instrument host is not running";
// Or-ed onto a row's colour so that its alpha is 0xFF, as PluginChannelContext requires.
constexpr std::uint32_t kOpaque = 0xFF000000u;
constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;

// Which rack first routes each part, and which parts an invalid rack routes: looked up once per routing sync.
struct RoutingIndex {
    std::map<std::size_t, const rr::InstrumentRack*> first_rack;
    std::set<std::size_t> invalid_parts;

    // Stores pointers into the racks it is given, so the index must not outlive them.
    explicit RoutingIndex(std::span<const rr::InstrumentRack> racks) {
        const std::set<RackId> invalid = rr::invalid_rack_ids(racks);
        for (const rr::InstrumentRack& rack : racks) {
            for (const rr::RackMemberRoute& member : rack.members) {
                // try_emplace keeps the earliest entry: a part listed by two racks stays mapped to
                // the one that comes first in the span. invalid_parts is filled for each rack, so
                // a later invalid rack still marks the part.
                first_rack.try_emplace(member.part_index, &rack);
                if (invalid.contains(rack.id)) {
                    invalid_parts.insert(member.part_index);
                }
            }
        }
    }
    /// The part is played by a rack of another shape than a dedicated instrument's.
    [[nodiscard]] bool served_by_rack(std::size_t part) const {
        // False both for a part in no rack and for one whose first rack has the dedicated shape;
        // this manager opens the voice in both cases.
        auto at = first_rack.find(part);
        return at != first_rack.end() && !at->second->has_dedicated_shape();
    }
};

// Half a block: frames × 10^9 ÷ (2 × rate) nanoseconds, the multiplication saturating; zero without a rate.
std::chrono::nanoseconds half_block(std::uint64_t frames, std::uint32_t sample_rate) {
    // Guards the division below.
    if (sample_rate == 0) {
        return std::chrono::nanoseconds{0};
    }
    // With 512 frames at 48000 Hz this is 512,000,000,000, and dividing by 96,000 gives 5,333,333
    // ns. Multiplying before dividing keeps the precision; a frame count too large for 64 bits
    // gives a capped value and not a wrapped one.
    const std::uint64_t scaled = base::saturating_mul<std::uint64_t>(frames, kNanosecondsPerSecond);
    // The rate is widened before it is doubled, since a rate above 2^31 - 1 would wrap in 32 bits.
    return std::chrono::nanoseconds{static_cast<std::int64_t>(
        std::min<std::uint64_t>(scaled / (2 * std::uint64_t{sample_rate}), std::numeric_limits<std::int64_t>::max()))};
}

// The track name a plug-in is told: the first line of the row's name, trimmed, or "Track N".
std::string channel_name(const VoiceShellView& shell, std::size_t part) {
    if (part < shell.rows.size()) {
        std::string_view name = shell.rows[part].name;
        // The cut comes before the trim, so "Lead \nnotes" gives "Lead", while a name whose first
        // line is blank comes out empty and falls through to the numbered name. Without a newline,
        // find returns npos and the whole name is kept.
        name = base::trim_ascii_white_space(name.substr(0, name.find('\n')));
        if (!name.empty()) {
            return std::string(name);
        }
    }
    // Parts count from zero and tracks from one: part 0 is "Track 1".
    return fmt::format("Track {}", part + 1);
}

// A rack's channel is named as the mixer labels the rack: its plug-in's file name, or "Rack 12".
std::string rack_channel_name(const rr::InstrumentRack& rack) {
    std::string stem = rack.path.stem().string();
    // A file name need not be valid UTF-8, so one that is not falls back to the rack's number.
    if (!stem.empty() && base::is_valid_utf8(stem)) {
        return stem;
    }
    return quova_app_support::i18n::tr_fmt_in(quova_app_support::i18n::active(), "Rack {}", {std::to_string(rack.id)});
}

}  // namespace

// Leaves the generation for others to fill in: submit stamps it on a posted job, and begin_open
// takes it as a separate argument.
voice_job::Open voice_job::Open::open_shared(std::size_t part, const rr::PartInstrument& instrument) {
    Open open;
    open.bundle_path = instrument.path;
    open.class_uid = instrument.uid;
    open.part = part;
    open.component = instrument.component;
    // Empty state bytes are not copied, so that the open request can tell no saved state from a
    // state to restore.
    if (!instrument.state.bytes().empty()) {
        open.state = instrument.state;
    }
    return open;
}

// One invalid rack among those that list the part is enough, even when a valid rack lists it too.
// This gives the same answer as RoutingIndex::invalid_parts, for callers that ask about a single
// part.
bool rack_assignment_invalid(const VoiceShellView& shell, std::size_t part) {
    const std::set<RackId> invalid = rr::invalid_rack_ids(shell.racks);
    return std::ranges::any_of(shell.racks, [&](const rr::InstrumentRack& rack) {
        return invalid.contains(rack.id) &&
               std::ranges::any_of(rack.members, [&](const auto& m) { return m.part_index == part; });
    });
}

VoiceManager::VoiceManager(WorkerOpeners openers) {
    // The thread takes the job receiver and the result sender for itself but shares the ended
    // flag, so it can still set the flag after the manager is destroyed. The release store comes
    // after run_voice_thread has returned and pairs with the acquire load in voice_released.
    auto started = base::spawn("quova-voices",
                               [receiver = std::move(job_channel_.second), sender = std::move(result_channel_.first),
                                openers = std::move(openers), ended = coordinator_ended_]() mutable {
                                   run_voice_thread(std::move(receiver), std::move(sender), std::move(openers));
                                   ended->store(true, std::memory_order_release);
                               });
    if (started) {
        coordinator_.emplace(std::move(*started));
    } else {
        // The job receiver went with the failed start, so every send fails and takes its coordinator-gone branch.
        jobs_.close();
        // A coordinator that did not start counts as ended, so voice_released does not hold out
        // for a fence.
        coordinator_ended_->store(true, std::memory_order_release);
    }
}

VoiceManager::~VoiceManager() {
    // Without a coordinator there is no thread to shut down or join.
    if (!coordinator_) {
        return;
    }
    (void)jobs_.send(job::Shutdown{});
    // Finishing workers can block, so the join runs on a background thread and not on the one
    // destroying the manager. Holding the handle through a shared_ptr keeps the lambda copyable.
    auto handle = std::make_shared<base::JoinHandle<void>>(std::move(*coordinator_));
    quova_app_support::background_cleanup::detach("quova-voice-manager-finish", [handle] { (void)handle->join(); });
}

// The binary search needs admitted_ sorted, which set_admitted_parts ensures.
bool VoiceManager::admitted(std::size_t part) const {
    return std::ranges::binary_search(admitted_, part);
}

void VoiceManager::set_status(VoiceHost& host, std::size_t part, rr::PartPlayStatus status) {
    (void)host.part_status_board().set(part, std::move(status));
}

// Silences whatever source the part has, without looking at its phase and without asking for a
// fence. stop is the counterpart for a part whose phase is Live.
void VoiceManager::silence_part(VoiceHost& host, std::size_t part) {
    std::optional<PartSource> previous = host.swap_to_silence(part);
    // With no displaced source, or one that was already silent, there is nothing to retire.
    if (!previous || std::holds_alternative<rs::SilentSource>(*previous)) {
        return;
    }
    if (std::holds_alternative<rs::PcmSource>(*previous)) {
        host.lower_frozen_count();  // a frozen render leaves the engine
    }
    host.retire_displaced(part, std::move(*previous));
}

// Drops the part's queued opens in any phase, then takes a live voice out of the engine and has it
// retired. The phase itself is left as it was, so the caller must change or erase it. An empty
// return means no retirement was started here; an open already in flight goes on and is sorted out
// by handle_opened.
std::optional<RetirementFence> VoiceManager::stop(VoiceHost& host, std::size_t part) {
    std::erase_if(queue_, [&](const QueuedOpen& q) { return q.part == part; });
    auto at = phases_.find(part);
    if (at == phases_.end() || at->second.kind != K::Live || !host.has_realtime_engine()) {
        return std::nullopt;
    }
    std::optional<PartSource> previous = host.swap_to_silence(part);
    if (!previous || std::holds_alternative<rs::SilentSource>(*previous)) {
        return std::nullopt;
    }
    if (std::holds_alternative<rs::PcmSource>(*previous)) {
        host.lower_frozen_count();
    }
    host.retire_displaced(part, std::move(*previous));
    // The fence has to be asked for after the retirement is handed over: one sent earlier could be
    // passed while the old voice is still being retired.
    return fence();
}

void VoiceManager::begin_open(VoiceHost& host, const VoiceShellView& shell, std::size_t part, std::uint64_t generation,
                              voice_job::Open open) {
    // A refused open leaves the part's phase, queue entry and sound untouched; refill depends on
    // noticing that.
    if (part >= host.part_status_board().statuses.size() || shell.frozen(part) ||
        RoutingIndex(shell.racks).served_by_rack(part) || rack_assignment_invalid(shell, part)) {
        return;
    }
    // Must run before the phase is replaced, because stop reads the old phase to see whether a
    // live voice has to go.
    std::optional<RetirementFence> teardown = stop(host, part);
    PartPhase phase;
    phase.bundle_path = open.bundle_path;
    phase.class_uid = open.class_uid;
    phase.generation = generation;
    phase.teardown = std::move(teardown);
    // A part outside the budget still gets a phase with its bundle path and class uid.
    // sync_routing can then see that the instrument is unchanged, and refill can open the part
    // once it is admitted.
    if (!admitted(part)) {
        phase.kind = K::OverBudget;
        phases_.insert_or_assign(part, std::move(phase));
        set_status(host, part, play::OverBudget{});
        return;
    }
    // Opening begins when the open is queued, not when it is sent, so queued parts already count
    // against the budget.
    phase.kind = K::Opening;
    phases_.insert_or_assign(part, std::move(phase));
    // Carries the same generation as the phase, which is how dispatch_next recognises an entry
    // that has since been replaced.
    queue_.push_back(QueuedOpen{std::move(open.bundle_path), std::move(open.class_uid), Clock::now(), part, generation,
                                std::move(open.component), std::move(open.state)});
    set_status(host, part, play::Opening{});
}

// The order of steps matters. The session check may clear all phases, so it comes before carried
// voices are adopted. Results are read before new jobs and routing, so those act on current
// phases. Dispatch comes last, so an open queued during this tick can be sent in the same tick.
void VoiceManager::tick(VoiceHost& host, const VoiceShellView& shell) {
    if (!host.has_job_sender()) {
        host.set_job_sender(jobs_);
    }
    sync_session(host);
    adopt_carried(host);
    enforce_budget(host);
    handle_results(host);
    // Until this fence is passed dispatch_next sends nothing, so a new worker is not requested
    // while an unwanted one is still being retired.
    if (stale_open_ && quova_app_racks_manager::fence_is_set(stale_open_->fence)) {
        stale_open_.reset();
    }
    handle_jobs(host, shell);
    // Also runs when the status board has changed size, since parts beyond its end were skipped by
    // the previous sync.
    if (!routing_seen_ || *routing_seen_ != shell.routing_revision ||
        routed_parts_seen_ != host.part_status_board().statuses.size()) {
        sync_routing(host, shell);
    }
    poll_faults(host);
    const std::optional<VoiceSession> session = host.voice_session();
    rotate_for_lap(host, shell, session);
    enforce_budget(host);
    refill(host, shell);
    dispatch_next(session);
}

void VoiceManager::sync_session(VoiceHost& host) {
    const std::optional<VoiceSession> session = host.voice_session();
    const std::optional<std::uint64_t> identity =
        session ? std::optional<std::uint64_t>(session->identity) : std::nullopt;
    // Compares the identity alone; a new lap length within the same session is left to
    // rotate_for_lap.
    if (identity == session_) {
        return;
    }
    session_ = identity;
    // in_flight_ is kept although the phases go: its result is still to come, will find no
    // matching phase, and has its voice retired. Resetting routing_seen_ makes this same tick
    // rebuild the phases from the routing.
    phases_.clear();
    queue_.clear();
    routing_seen_.reset();
    routing_synced_since_reset_ = false;
}

// Takes over voices that are already playing, so they enter as Live without passing through the
// queue. Their bundle path and class uid must be kept, because sync_routing reopens a part whose
// values differ from the routing.
void VoiceManager::adopt_carried(VoiceHost& host) {
    for (AdoptedVoice& adopted : host.take_adopted_voices()) {
        PartPhase phase;
        phase.kind = K::Live;
        phase.lap_frames = adopted.lap_frames;
        phase.fault_probe = adopted.fault_probe;
        phase.bundle_path = std::move(adopted.bundle_path);
        phase.class_uid = std::move(adopted.class_uid);
        phase.state_hash = adopted.state_hash;
        phase.generation = new_generation();
        phases_.insert_or_assign(adopted.part, std::move(phase));
        set_status(host, adopted.part, play::Ready{});
    }
}

void VoiceManager::enforce_budget(VoiceHost& host) {
    // The parts are collected first so that the phases are not changed while they are being
    // walked.
    std::vector<std::size_t> losing;
    for (const auto& [part, phase] : phases_) {
        if ((phase.kind == K::Opening || phase.kind == K::Live) && !admitted(part)) {
            losing.push_back(part);
        }
    }
    for (std::size_t part : losing) {
        move_over_budget(host, part);
    }
}

// Needs an existing phase for the part. stop has to run before the kind changes, as it acts on
// Live phases.
void VoiceManager::move_over_budget(VoiceHost& host, std::size_t part) {
    std::optional<RetirementFence> teardown = stop(host, part);
    PartPhase& phase = phases_.at(part);
    phase.kind = K::OverBudget;
    phase.fault_probe.reset();
    // A new generation makes an open still in flight for this part stale, so its voice will be
    // retired and not installed.
    phase.generation = new_generation();
    // An Opening part gives no new fence, and the one from its previous voice is then kept so that
    // voice_released goes on waiting for it.
    if (teardown) {
        phase.teardown = std::move(teardown);
    }
    set_status(host, part, play::OverBudget{});
}

// Skips parts that are not admitted or are frozen, since begin_open would park or refuse them
// again.
std::optional<std::size_t> VoiceManager::lowest_over_budget_part(const VoiceShellView& shell) const {
    for (const auto& [part, phase] : phases_) {
        if (phase.kind == K::OverBudget && admitted(part) && !shell.frozen(part)) {
            return part;
        }
    }
    return std::nullopt;
}

void VoiceManager::handle_results(VoiceHost& host) {
    // Takes what has arrived and returns without waiting for more.
    while (auto received = results_.try_receive()) {
        std::visit(base::overloaded{
                       [&](result::VoiceOpened& opened) { handle_opened(host, std::move(opened)); },
                       [&](result::VoiceFailed& failed) {
                           // Cleared even when the failure is out of date, because a set
                           // in_flight_ holds back every later open.
                           in_flight_.reset();
                           auto at = phases_.find(failed.part);
                           // A failure from an earlier open must not mark a newer one as failed,
                           // so both the kind and the generation have to match.
                           if (at != phases_.end() && at->second.kind == K::Opening &&
                               at->second.generation == failed.generation) {
                               at->second.kind = K::Failed;
                               set_status(host, failed.part, play::Failed{std::move(failed.message)});
                           }
                       },
                       [&](result::Retired& retired) {
                           // Keeps the latest kKeptRetirements reports; the oldest makes room and
                           // is counted as dropped.
                           if (retirements_.size() == kKeptRetirements) {
                               retirements_.pop_front();
                               dropped_retirements_ = base::saturating_add<std::uint64_t>(dropped_retirements_, 1);
                           }
                           retirements_.push_back(retired);
                       },
                       [&](result::Rack& rack) { rack_results_.push_back(std::move(rack.result)); },
                   },
                   *received);
    }
}

void VoiceManager::handle_opened(VoiceHost& host, result::VoiceOpened opened) {
    // Cleared up front because all the outcomes below end this open. The copy is still needed for
    // its lap length and bundle path.
    const std::optional<InFlightOpen> was_in_flight = std::exchange(in_flight_, std::nullopt);
    const std::size_t part = opened.part;
    auto at = phases_.find(part);
    // The part may have been erased, stopped or reopened while the plug-in loaded. If the result
    // carries generation 7 and the phase now has 9, the voice belongs to a replaced open and is
    // retired without reaching the engine.
    if (at == phases_.end() || at->second.generation != opened.generation || at->second.kind != K::Opening) {
        retire(part, rs::WorkerSource{std::move(opened.voice)});
        RetirementFence fence = record_teardown(part);
        // Remembers the unwanted worker so that dispatch waits for its fence and the status text
        // can show it as cancelling.
        if (was_in_flight && was_in_flight->part == part && was_in_flight->generation == opened.generation) {
            stale_open_ = StaleOpenRetirement{was_in_flight->bundle_path, Clock::now(), fence, part, opened.generation};
        }
        return;
    }
    // The admitted set may have been replaced while the plug-in was opening, so it is checked once
    // more before the voice reaches the engine.
    if (!admitted(part)) {
        retire(part, rs::WorkerSource{std::move(opened.voice)});
        (void)record_teardown(part);
        PartPhase& phase = phases_.at(part);
        phase.kind = K::OverBudget;
        phase.generation = new_generation();
        phase.fault_probe.reset();
        set_status(host, part, play::OverBudget{});
        return;
    }
    // Taken now because the voice is moved into the engine on the next line, while poll_faults
    // needs the probe for as long as the part is live.
    const quova_audio::worker_voice::VoiceFault probe = opened.voice->fault_probe();
    VoiceInstallOutcome outcome = host.install_voice(part, std::move(opened.voice));
    // Both unsuccessful outcomes hand the voice back, so it has to be retired here. The fence is
    // recorded after the retirement so that it follows it.
    auto fail_with = [&](WorkerVoicePtr voice, std::string text) {
        retire(part, rs::WorkerSource{std::move(voice)});
        (void)record_teardown(part);
        phases_.at(part).kind = K::Failed;
        set_status(host, part, play::Failed{std::move(text)});
    };
    std::visit(base::overloaded{
                   [&](install::Installed& installed) {
                       if (installed.displaced) {
                           host.retire_displaced(part, std::move(*installed.displaced));
                       }
                       PartPhase& phase = phases_.at(part);
                       phase.kind = K::Live;
                       // This is the lap the worker was opened with, not the current one. If the
                       // lap changed during loading, rotate_for_lap sees the difference and
                       // reopens the part.
                       phase.lap_frames = was_in_flight ? was_in_flight->lap_frames : 0;
                       phase.state_hash = opened.state_hash;
                       phase.generation = opened.generation;
                       phase.fault_probe = probe;
                       phase.teardown.reset();
                       set_status(host, part, play::Ready{});
                       identity_updates_.push_back(DedicatedIdentityUpdate{std::move(opened.programs), part,
                                                                           opened.generation, opened.state_hash});
                   },
                   [&](install::Refused& refused) { fail_with(std::move(refused.voice), std::string(kEngineRefused)); },
                   [&](install::Failed& failed) { fail_with(std::move(failed.voice), std::move(failed.message)); },
               },
               outcome);
}

// Carries out the jobs that submit posted since the last tick.
void VoiceManager::handle_jobs(VoiceHost& host, const VoiceShellView& shell) {
    while (auto received = voice_jobs_.second.try_receive()) {
        if (auto* stop_job = std::get_if<voice_job::Stop>(&*received)) {
            const std::size_t part = stop_job->part;
            // A stop for a part without a phase is dropped, as there is no voice or queued open to
            // end.
            if (part >= host.part_status_board().statuses.size() || !phases_.contains(part)) {
                continue;
            }
            std::optional<RetirementFence> teardown = stop(host, part);
            PartPhase& phase = phases_.at(part);
            phase.kind = K::Failed;
            phase.fault_probe.reset();
            phase.generation = stop_job->generation;
            if (teardown) {
                phase.teardown = std::move(teardown);
            }
            set_status(host, part, play::Failed{std::string(kStopped)});
        } else {
            auto& open = std::get<voice_job::Open>(*received);
            // Copied out first because the job itself is moved into begin_open in the same call,
            // where the order of evaluating arguments is not fixed.
            const std::size_t part = open.part;
            const std::uint64_t generation = open.generation;
            begin_open(host, shell, part, generation, std::move(open));
        }
    }
}

// Brings the phases in line with the racks: invalid routing fails a part, a rack of another shape
// takes it away from this manager, and otherwise the part's instrument decides whether it is
// opened, reopened or dropped.
void VoiceManager::sync_routing(VoiceHost& host, const VoiceShellView& shell) {
    routing_seen_ = shell.routing_revision;
    // The board may still be shorter than the part list: the parts it covers later are synced when it grows.
    routed_parts_seen_ = host.part_status_board().statuses.size();
    // True once after each session reset; it spares the sound already in the engine from being
    // silenced below.
    const bool first_sync = !routing_synced_since_reset_;
    routing_synced_since_reset_ = true;
    const RoutingIndex routing(shell.racks);
    const std::size_t parts = host.part_status_board().statuses.size();
    for (std::size_t part = 0; part < parts; ++part) {
        // Stays usable after stop, which changes the queue and the engine but not phases_.
        auto at = phases_.find(part);
        if (routing.invalid_parts.contains(part)) {
            (void)stop(host, part);
            // Without a phase, an open in flight for this part is treated as stale when its result
            // comes in.
            phases_.erase(part);
            set_status(host, part, play::Failed{std::string(kInvalidRouting)});
            continue;
        }
        if (routing.served_by_rack(part)) {
            (void)stop(host, part);
            phases_.erase(part);  // the rack manager owns its status now
            continue;
        }
        const rr::PartInstrument* instrument = shell.instrument(part);
        // A part that has a phase is reopened here for a changed path or class uid only. A failed
        // part with the same instrument stays failed, and a change in saved state alone does not
        // reopen it.
        if (at != phases_.end()) {
            if (instrument == nullptr) {
                (void)stop(host, part);
                // With its instrument gone the part has nothing left to load, so it is reported as
                // ready.
                phases_.erase(part);
                set_status(host, part, play::Ready{});
            } else if (instrument->path != at->second.bundle_path || instrument->uid != at->second.class_uid) {
                begin_open(host, shell, part, new_generation(), voice_job::Open::open_shared(part, *instrument));
            }
            continue;
        }
        if (instrument == nullptr) {
            continue;
        }
        begin_open(host, shell, part, new_generation(), voice_job::Open::open_shared(part, *instrument));
        // The part's previous sound stops while its voice opens.
        auto opened = phases_.find(part);
        // The part had no phase, so the stop inside begin_open left its old source playing. It is
        // silenced if the open was really queued; a part that begin_open refused or found over
        // budget keeps its sound.
        if (!first_sync && opened != phases_.end() && opened->second.kind == K::Opening && host.has_realtime_engine()) {
            silence_part(host, part);
        }
    }
}

void VoiceManager::poll_faults(VoiceHost& host) {
    std::vector<std::pair<std::size_t, std::string>> faulted;
    for (const auto& [part, phase] : phases_) {
        if (phase.kind == K::Live && phase.fault_probe) {
            if (std::optional<std::string> fault = phase.fault_probe->fault()) {
                faulted.emplace_back(part, std::move(*fault));
            }
        }
    }
    // Handled after the walk, since stop and the status change belong to each part in turn and the
    // fault texts are already copied.
    for (auto& [part, text] : faulted) {
        std::optional<RetirementFence> teardown = stop(host, part);
        PartPhase& phase = phases_.at(part);
        // refill looks for OverBudget phases, so a faulted plug-in is not reopened over and over
        // by the budget.
        phase.kind = K::Failed;
        phase.fault_probe.reset();
        phase.teardown = std::move(teardown);
        set_status(host, part, play::Failed{std::move(text)});
    }
}

// Reopens live voices made for another lap length, but waits until the new length has held for
// kVoiceLapRotationTicks ticks in a row, so that a length still being changed does not restart the
// plug-ins each tick.
void VoiceManager::rotate_for_lap(VoiceHost& host, const VoiceShellView& shell,
                                  const std::optional<VoiceSession>& session) {
    const std::uint64_t frames = session ? session->lap.frames() : 0;
    if (frames == 0) {
        lap_watch_.reset();
        return;
    }
    // Counts the run of equal lengths: 48000, 48000, 44100 on successive ticks gives 1, 2, 1.
    std::uint32_t count = 1;
    if (lap_watch_ && lap_watch_->first == frames) {
        // Saturates because a steady lap keeps counting for the whole session, and a wrap to zero
        // would restart the wait.
        count = base::saturating_add<std::uint32_t>(lap_watch_->second, 1);
    }
    lap_watch_ = std::pair{frames, count};
    if (count < kVoiceLapRotationTicks) {
        return;
    }
    std::vector<std::size_t> stale;
    for (const auto& [part, phase] : phases_) {
        // A reopened part is Opening and so is not picked again; once installed it carries the lap
        // it was dispatched with.
        if (phase.kind == K::Live && phase.lap_frames != frames) {
            stale.push_back(part);
        }
    }
    for (std::size_t part : stale) {
        if (const rr::PartInstrument* instrument = shell.instrument(part)) {
            begin_open(host, shell, part, new_generation(), voice_job::Open::open_shared(part, *instrument));
        }
    }
}

// Opens waiting parts until the budget is used up. Each round must turn the part into Opening,
// erase it or return, or the loop would pick the same part again without end. With a budget of 4
// and 2 voices open or opening, up to 2 parts are opened.
void VoiceManager::refill(VoiceHost& host, const VoiceShellView& shell) {
    while (open_voice_count() < voice_budget_) {
        std::optional<std::size_t> part = lowest_over_budget_part(shell);
        if (!part) {
            return;
        }
        const rr::PartInstrument* instrument = shell.instrument(*part);
        if (instrument == nullptr) {
            // A waiting part whose instrument was removed gives up its place, and the next one is
            // tried.
            phases_.erase(*part);
            set_status(host, *part, play::Ready{});
            continue;
        }
        begin_open(host, shell, *part, new_generation(), voice_job::Open::open_shared(*part, *instrument));
        if (auto at = phases_.find(*part); at != phases_.end() && at->second.kind == K::OverBudget) {
            return;  // it could not be opened now; try again next frame
        }
    }
}

void VoiceManager::dispatch_next(const std::optional<VoiceSession>& session) {
    // One open at a time: the next waits for the result of the last and, if that one was unwanted,
    // for its retirement. A lap of zero frames gives no length to open a voice for.
    if (!session || session->lap.frames() == 0 || in_flight_ || stale_open_) {
        return;
    }
    while (!queue_.empty()) {
        QueuedOpen next = std::move(queue_.front());
        queue_.pop_front();
        auto at = phases_.find(next.part);
        // Passes over entries whose part was stopped, parked or reopened since they were queued,
        // and goes on to the next.
        if (at == phases_.end() || at->second.kind != K::Opening || at->second.generation != next.generation) {
            continue;  // stale
        }
        const std::uint64_t frames = session->lap.frames();
        VoiceOpenRequest request;
        // Copied and not moved, because in_flight_ takes the path below.
        request.bundle_path = next.bundle_path;
        request.class_uid = std::move(next.class_uid);
        request.half_block = half_block(frames, session->sample_rate);
        request.part = next.part;
        request.generation = next.generation;
        request.component = std::move(next.component);
        request.state = std::move(next.state);
        request.lap_frames = frames;
        request.session_values = session->values;
        request.sample_rate = session->sample_rate;
        (void)jobs_.send(job::OpenVoice{std::move(request)});
        // Keeps the lap length for handle_opened and the start time for the status text.
        in_flight_ = InFlightOpen{std::move(next.bundle_path), Clock::now(), next.part, next.generation, frames};
        return;
    }
}

// Tells each running worker its track name and colour, sending a job only when the worker or the
// context has changed since the last announcement. The given racks supply the generations of the
// rack workers.
void VoiceManager::sync_channel_contexts(const VoiceShellView& shell,
                                         std::span<const std::pair<RackId, std::uint64_t>> racks) {
    std::map<WorkerOwnerKey, std::uint64_t> wanted;
    for (const auto& [part, phase] : phases_) {
        if (phase.kind == K::Live) {
            wanted.emplace(DedicatedPart{part}, phase.generation);
        }
    }
    for (const auto& [rack, generation] : racks) {
        wanted.emplace(RackOwner{rack}, generation);
    }
    // A new generation means a new worker that has been told nothing. If part 2 goes from
    // generation 9 to 12 under the same name, its entry is dropped here and the context is sent
    // again.
    std::erase_if(announced_, [&](const auto& entry) {
        auto at = wanted.find(entry.first);
        return at == wanted.end() || at->second != entry.second.first;
    });
    for (const auto& [owner, generation] : wanted) {
        PluginChannelContext context;
        if (const auto* part = std::get_if<DedicatedPart>(&owner)) {
            context.name = channel_name(shell, part->part);
            // A part beyond the rows gets a numbered name and no colour, and racks get no colour
            // either.
            if (part->part < shell.rows.size()) {
                context.color = shell.rows[part->part].color | kOpaque;
            }
        } else {
            const RackId id = std::get<RackOwner>(owner).rack;
            const rr::InstrumentRack* rack = rr::rack_with_id(shell.racks, id);
            if (rack == nullptr) {
                continue;
            }
            context.name = rack_channel_name(*rack);
        }
        auto at = announced_.find(owner);
        if (at != announced_.end() && at->second.first == generation && at->second.second == context) {
            continue;
        }
        // The context is copied into the record first, because the send below moves it away.
        announced_.insert_or_assign(owner, std::pair{generation, context});
        (void)jobs_.send(job::ChannelContext{owner, std::move(context)});
    }
}

// Posts to the manager's own channel and changes no phase, which lets it be const; the next tick
// does the work. The generation is overwritten here, so callers need not set one.
void VoiceManager::submit(VoiceJob job) const {
    const std::uint64_t generation = new_generation();
    std::visit([&](auto& j) { j.generation = generation; }, job);
    (void)voice_jobs_.first.send(std::move(job));
}

void VoiceManager::open_from_routing(std::size_t part, const VoiceShellView& shell) const {
    if (RoutingIndex(shell.racks).served_by_rack(part) || rack_assignment_invalid(shell, part)) {
        return;
    }
    if (const rr::PartInstrument* instrument = shell.instrument(part)) {
        voice_job::Open open = voice_job::Open::open_shared(part, *instrument);
        open.component = nullptr;  // opened by bundle path and class id, as the routing names them
        submit(std::move(open));
    } else {
        // The 0 is a placeholder that submit replaces with a fresh generation.
        submit(voice_job::Stop{part, 0});
    }
}

// Sorts for the binary search in admitted and drops repeats so that the budget counts distinct
// parts: {5, 2, 5} becomes {2, 5} with a budget of 2. Voices that lose their place are stopped by
// enforce_budget on the next tick.
void VoiceManager::set_admitted_parts(std::vector<std::size_t> parts) {
    std::ranges::sort(parts);
    parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    admitted_ = std::move(parts);
    voice_budget_ = admitted_.size();
}

// An empty return means the coordinator has taken the request. Otherwise the caller gets it back,
// still owning any running worker it carries.
std::optional<RackOpenRequestPtr> VoiceManager::submit_rack_open(RackOpenRequestPtr request) {
    std::optional<ThreadJob> back = jobs_.send_or_return(job::OpenRack{std::move(request)});
    if (!back) {
        return std::nullopt;
    }
    auto* open = std::get_if<job::OpenRack>(&*back);
    base::invariant(open != nullptr, "internal error: entered unreachable code: send returns the submitted rack open");
    return std::move(open->request);
}

RetirementFence VoiceManager::fence() {
    RetirementFence flag = std::make_shared<std::atomic<bool>>(false);
    // A returned job means no coordinator will reach the fence, so it is set here and nobody waits
    // on it forever.
    if (jobs_.send_or_return(job::Fence{flag})) {
        flag->store(true, std::memory_order_release);
    }
    return flag;
}

void VoiceManager::retire(std::size_t part, PartSource source) {
    // When the coordinator cannot take the source, it is retired on the calling thread instead of
    // being dropped.
    if (auto back = jobs_.send_or_return(job::RetireSource{part, std::move(source)})) {
        (void)quova_audio::voice_retirement::retire_source(std::move(std::get<job::RetireSource>(*back).source));
    }
}

// Call it after the retirement it is meant to follow. The fence is also stored in the part's
// phase, if it has one, so that voice_released can wait on it; otherwise it is just returned.
RetirementFence VoiceManager::record_teardown(std::size_t part) {
    RetirementFence flag = fence();
    if (auto at = phases_.find(part); at != phases_.end()) {
        at->second.teardown = flag;
    }
    return flag;
}

base::Receiver<FactoryPresetReply> VoiceManager::request_audio_unit_factory_presets(std::size_t part,
                                                                                    std::optional<std::int32_t> apply) {
    auto [reply, receiver] = base::make_channel<FactoryPresetReply>();
    // The job gets a copy of the sender, so the local one can still answer with an error when the
    // job comes back unsent.
    if (auto back = jobs_.send_or_return(job::FactoryPresets{reply, part, apply})) {
        (void)reply.send(base::fail(std::string(kHostNotRunning)));
    }
    // receiver is a structured binding, which a plain return would try to copy, so the move is
    // written out.
    return std::move(receiver);
}

bool VoiceManager::holds_voice(std::size_t part) const {
    auto at = phases_.find(part);
    return at != phases_.end() && (at->second.kind == K::Opening || at->second.kind == K::Live);
}

std::size_t VoiceManager::open_voice_count() const {
    return static_cast<std::size_t>(std::ranges::count_if(
        phases_, [](const auto& entry) { return entry.second.kind == K::Opening || entry.second.kind == K::Live; }));
}

// Tells whether the part's worker is out of the way. The in-flight check comes first because the
// phase may already be erased or parked while the coordinator is still opening the plug-in.
bool VoiceManager::voice_released(std::size_t part) const {
    if (in_flight_ && in_flight_->part == part) {
        return false;
    }
    auto at = phases_.find(part);
    if (at == phases_.end()) {
        return true;
    }
    if (at->second.kind == K::Opening || at->second.kind == K::Live) {
        return false;
    }
    if (!at->second.teardown || quova_app_racks_manager::fence_is_set(*at->second.teardown)) {
        return true;
    }
    // Fences left in an ended coordinator's queue may stay unset, so its end counts as release.
    return coordinator_ended_->load(std::memory_order_acquire);
}

std::optional<VoiceManager::InstalledIdentity> VoiceManager::installed_identity(std::size_t part) const {
    auto at = phases_.find(part);
    // Other phases also hold a path and class uid, but no voice in the engine that they describe.
    if (at == phases_.end() || at->second.kind != K::Live) {
        return std::nullopt;
    }
    return InstalledIdentity{at->second.bundle_path, at->second.class_uid, at->second.state_hash};
}

VoiceTelemetrySnapshot VoiceManager::telemetry_snapshot() const {
    VoiceTelemetrySnapshot snapshot;
    snapshot.retirements.assign(retirements_.begin(), retirements_.end());
    snapshot.dropped_retirements = dropped_retirements_;
    for (const auto& [part, phase] : phases_) {
        snapshot.opening += phase.kind == K::Opening ? 1 : 0;
        snapshot.live += phase.kind == K::Live ? 1 : 0;
        snapshot.over_budget += phase.kind == K::OverBudget ? 1 : 0;
        // A failed part's unfinished teardown is left out of the count.
        if (phase.kind != K::Failed && phase.teardown && !quova_app_racks_manager::fence_is_set(*phase.teardown)) {
            ++snapshot.pending_teardowns;
        }
    }
    return snapshot;
}

// Describes one open, in order of what holds up the rest: an unwanted worker being retired, then
// the open in flight, then the head of the queue. Empty when there is none of these.
std::optional<std::string> VoiceManager::first_opening_phase_status_text(Clock::time_point now) const {
    using quova_app_plugin_host_phase::PluginHostPhase;
    using quova_app_plugin_host_phase::PluginHostPhaseStatus;
    auto line = [&](std::size_t part, const std::filesystem::path& bundle, const std::string& phase) {
        const std::size_t track = base::saturating_add<std::size_t>(part, 1);
        return fmt::format("Track {} · {}: {}", track, quova_app_catalog::bundle_label(bundle), phase);
    };
    auto host_phase = [&](PluginHostPhase::Kind kind, Clock::time_point started) {
        return PluginHostPhaseStatus{{kind}, started, kVoiceOpenShownLimit, 0}.text_at(now);
    };
    if (stale_open_) {
        return line(stale_open_->part, stale_open_->bundle_path,
                    host_phase(PluginHostPhase::Kind::Cancelling, stale_open_->started));
    }
    if (in_flight_) {
        auto at = phases_.find(in_flight_->part);
        // An open whose part has moved on is still loading but will be discarded, so it is shown
        // as cancelling.
        const bool current =
            at != phases_.end() && at->second.kind == K::Opening && at->second.generation == in_flight_->generation;
        return line(in_flight_->part, in_flight_->bundle_path,
                    host_phase(current ? PluginHostPhase::Kind::LoadingComponent : PluginHostPhase::Kind::Cancelling,
                               in_flight_->started));
    }
    if (!queue_.empty()) {
        const QueuedOpen& front = queue_.front();
        // A now earlier than the queueing time shows 0 seconds and not a negative wait. Part
        // seconds are cut off: 7.9 s reads as 7.
        const auto waited = now > front.queued_at
                                ? std::chrono::duration_cast<std::chrono::seconds>(now - front.queued_at).count()
                                : std::int64_t{0};
        return line(front.part, front.bundle_path,
                    fmt::format("Queued for plug-in worker ({} s elapsed; no deadline)", waited));
    }
    return std::nullopt;
}

}  // namespace quova_app_racks_voices
