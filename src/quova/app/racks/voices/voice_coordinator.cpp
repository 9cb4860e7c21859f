/*
 * Runs the thread that opens and retires plug-in workers and keeps each one's control in a map
 * keyed by owner. A job comes from the channel or the deferred queue, passes through handle(), and
 * an open then blocks in await_completion() until its bootstrap thread delivers a completion.
 * complete() files the control in the map first and sends the voice to the manager second, so a
 * later retirement, or an undelivered result, can find the control again by owner and generation.
 * Workers are held by pointers whose owners retire them on destruction, so a request or completion
 * dropped half way still ends its worker.
 */
#include "quova/app/racks/voices/voice_coordinator.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string_view>

#include "base/invariant.h"
#include "base/overloaded.h"
#include "base/thread.h"
#include "fmt/format.h"
#include "quova/app/racks/plugin_state.h"

namespace quova_app_racks_voices {

namespace {

namespace rs = quova_audio::realtime_stems;
namespace rw = quova_audio::rack_worker;
namespace coord = quova_app_racks_manager::coordinator;

// While a worker opens, the coordinator waits for jobs in slices this long and looks for the completion between.
constexpr std::chrono::milliseconds kCompletionPoll{10};

constexpr std::string_view kVoiceThreadFailed = "could not start the plug-in bootstrap thread: {}";
constexpr std::string_view kRackThreadFailed = "could not start the rack bootstrap thread: {}";
constexpr std::string_view kCarriedControlGone = "carried rack no longer owns its worker control";
constexpr std::string_view kVoiceCollision = "worker control owner collision refused";
constexpr std::string_view kRackCollision = "rack worker control owner collision refused";
constexpr std::string_view kNotRunning = "the track's instrument is not running right now";
constexpr std::string_view kShuttingDown = "the app is shutting down";

/// A worker's owner generation: the identity it was opened with, else the request's generation.
std::uint64_t owner_generation(const WorkerVoice& voice, std::uint64_t request_generation) {
    // An identity of 0 counts as none: identity 7 with request generation 3 gives 7, identity 0
    // with the same request gives 3. Storing a control and looking it up for an undelivered voice
    // both go through here, so the two keys agree.
    return voice.identity() != 0 ? voice.identity() : request_generation;
}

// Carries one finished open from the bootstrap thread to the coordinator, with the request's own
// numbers so the answer can be matched to it.
struct VoiceOpenCompletion {
    std::optional<base::Result<OpenedWorker, std::string>> result;
    std::size_t part = 0;
    std::uint64_t generation = 0;
    std::uint64_t state_hash = 0;

    VoiceOpenCompletion() = default;
    // Deleting the copy also leaves the type without a move, so a completion travels by unique_ptr
    // and its destructor runs once for the worker it holds.
    VoiceOpenCompletion(const VoiceOpenCompletion&) = delete;
    // Dropped undelivered, the worker it opened is retired where it is.
    ~VoiceOpenCompletion() {
        // complete() moves the voice out before it acts, which leaves a null pointer here; only a
        // completion nobody took still has something to retire.
        if (result && *result && (*result)->voice) {
            (void)retire_worker_with_control(std::move((*result)->voice), std::move((*result)->control));
        }
    }
};

// What the bootstrap thread learned about the worker, read before the voice disappears into the
// prepared install, together with that install and the control.
struct RackOpened {
    WorkerControlPtr control;
    rs::PreparedRackInstall install;
    quova_audio::worker_voice::VoiceFault fault{std::nullopt};
    // Stays empty when the voice has no session to ask for its channels.
    std::vector<std::size_t> output_layout;
    std::vector<quova_app_catalog::RackAudioBusEvidence> bus_evidence;
    std::uint32_t opened_report = 0;
    // The initial value only makes the struct constructible; the voice's own tail replaces it
    // before the result leaves open_or_prepare_rack().
    quova_audio::live_voice::BoundedRealtimeTail tail = quova_audio::live_voice::BoundedRealtimeTail::from_report(0, 1);
    std::uint64_t lap_frames = 0;
};

// The rack counterpart of the voice completion; it also returns the route signature, which both
// the success and the failure result repeat to the manager.
struct RackOpenCompletion {
    std::optional<base::Result<RackOpened, std::string>> result;
    RackId rack = 0;
    std::uint64_t generation = 0;
    std::uint64_t route_signature = 0;

    RackOpenCompletion() = default;
    RackOpenCompletion(const RackOpenCompletion&) = delete;
    ~RackOpenCompletion() {
        // The worker has to be unwrapped to its plain voice first, because retirement works on
        // voices. An install already moved out has a null worker and is skipped.
        if (result && *result && (*result)->install.worker) {
            (void)retire_worker_with_control(rw::RackWorker::into_voice(std::move((*result)->install.worker)),
                                             std::move((*result)->control));
        }
    }
};

using WorkerOpenCompletion = std::variant<std::unique_ptr<VoiceOpenCompletion>, std::unique_ptr<RackOpenCompletion>>;

// Opens a new rack worker, or takes the running one, and builds the rack's worker around it for the engine.
base::Result<RackOpened, std::string> open_or_prepare_rack(CoordinatorRackOpenRequest& request,
                                                           const WorkerOpeners& openers) {
    WorkerControlPtr control;
    WorkerVoicePtr voice;
    // A carried worker is already running, so nothing is opened: its voice is unwrapped and
    // rebuilt into a new rack worker. Moving both pointers out of the request leaves its
    // destructor nothing to retire.
    if (request.carried_worker) {
        base::invariant(request.carried_control != nullptr, "coordinator attaches the carried control before spawning");
        control = std::move(request.carried_control);
        voice = rw::RackWorker::into_voice(std::move(request.carried_worker));
    } else {
        OpenedWorker opened = TRY(openers.open(request.open));
        control = std::move(opened.control);
        voice = std::move(opened.voice);
    }
    // Everything asked of the voice is read here because prepare_rack_install() takes ownership of
    // it below; afterwards this function has no voice to ask.
    RackOpened out;
    out.fault = voice->fault_probe();
    if (auto* session = voice->session()) {
        out.output_layout = session->bus_channels();
    }
    out.bus_evidence = control->output_bus_evidence();
    out.opened_report = voice->latency();
    out.tail = voice->tail();
    out.lap_frames = voice->lap_frames();
    // Stands in for a null event list. It is static so that the reference bound to it stays valid
    // without copying either list.
    static const std::vector<quova_audio::realtime_events::FramedPartEvents> kNoEvents;
    const auto& events = request.events ? *request.events : kNoEvents;
    auto prepared = rs::prepare_rack_install(request.context, events, request.rack, request.members,
                                             request.output_routes, std::move(voice), openers.build_rack);
    // A failed preparation hands the voice back inside its error, and it is retired here with its
    // control. This holds for a carried worker too, so a failed rebuild ends the worker that was
    // running.
    if (!prepared) {
        std::string message = prepared.error().error.message();
        (void)retire_worker_with_control(std::move(prepared.error().voice), std::move(control));
        return base::fail(std::move(message));
    }
    out.control = std::move(control);
    out.install = std::move(*prepared);
    return out;
}

// Owns the controls and the deferred jobs, which only the coordinator thread touches and which
// therefore need no lock. Bootstrap threads reach it solely through the completion channel.
class Coordinator {
  public:
    Coordinator(base::Receiver<ThreadJob> jobs, base::Sender<ThreadResult> results, WorkerOpeners openers)
        : jobs_(std::move(jobs)), results_(std::move(results)), openers_(std::move(openers)) {}

    // Deferred jobs go before new ones from the channel, which preserves arrival order: with B and
    // C deferred during an open, a later D is not read from the channel here until B and C have
    // been taken off the queue.
    void run() {
        while (true) {
            std::optional<ThreadJob> next;
            if (!deferred_.empty()) {
                next = std::move(deferred_.front());
                deferred_.pop_front();
            } else {
                auto received = jobs_.receive();
                if (!received) {
                    return;  // every sender is gone
                }
                next = std::move(*received);
            }
            if (handle(std::move(*next)) == Flow::Stop) {
                return;
            }
        }
    }

  private:
    enum class Flow : std::uint8_t { Continue, Stop };

    // Handles one job to its end before the next starts. An open can return Stop as well, when a
    // shutdown arrives or the job channel closes while it waits.
    Flow handle(ThreadJob job) {
        return std::visit(base::overloaded{
                              [&](job::OpenVoice& open) { return open_voice(std::move(open.request)); },
                              [&](job::OpenRack& open) { return open_rack(std::move(open.request)); },
                              [&](job::RetireSource& retire) {
                                  retire_source(retire.part, std::move(retire.source), true);
                                  return Flow::Continue;
                              },
                              [&](job::RetireRack& retire) {
                                  retire_rack(std::move(retire.worker), retire.done, true);
                                  return Flow::Continue;
                              },
                              [&](job::Fence& fence) {
                                  // Raising the flag tells its holder that the jobs taken ahead of
                                  // the fence are done. The release store lets a reader that loads
                                  // it with acquire also see the effects of that work.
                                  fence.flag->store(true, std::memory_order_release);
                                  return Flow::Continue;
                              },
                              [&](job::FactoryPresets& presets) {
                                  answer_presets(presets);
                                  return Flow::Continue;
                              },
                              [&](job::ChannelContext& context) {
                                  announce(context.owner, context.context);
                                  return Flow::Continue;
                              },
                              [&](job::Shutdown&) {
                                  drain_before_shutdown();
                                  return Flow::Stop;
                              },
                          },
                          job);
    }

    // The channel gives the result back when it can't be delivered; dropping it there would lose
    // the worker inside, so it is released instead.
    void send(ThreadResult result) {
        if (auto back = results_.send_or_return(std::move(result))) {
            release_undelivered(std::move(*back));
        }
    }

    // The manager is gone: what an undelivered result holds is retired here.
    void release_undelivered(ThreadResult result) {
        // Of the results sent from this class, only the two opened ones hold a worker. The control
        // is looked up in its own statement because owner_generation() reads the voice that the
        // next statement moves away.
        if (auto* opened = std::get_if<result::VoiceOpened>(&result)) {
            WorkerControlPtr control = take_matching_control(controls_, DedicatedPart{opened->part},
                                                             owner_generation(*opened->voice, opened->generation));
            (void)retire_worker_with_control(std::move(opened->voice), std::move(control));
        } else if (auto* rack = std::get_if<result::Rack>(&result)) {
            if (auto* opened = std::get_if<quova_app_racks_manager::CoordinatorRackOpened>(&rack->result)) {
                WorkerControlPtr control =
                    take_matching_control(controls_, RackOwner{opened->rack_id}, opened->worker_token);
                (void)retire_worker_with_control(rw::RackWorker::into_voice(std::move(opened->install.worker)),
                                                 std::move(control));
            }
        }
    }

    Flow open_voice(VoiceOpenRequest request) {
        // Computed before the request goes to the bootstrap thread, so the hash describes the
        // state the worker was opened with. A request with no state gets the hash of an empty one.
        request.state_hash = request.state ? request.state->content_hash() : quova_app_racks::plugin_state_hash({});
        // Copied now because the closure below takes the request, and a failed spawn still has to
        // name the part and generation.
        const std::size_t part = request.part;
        const std::uint64_t generation = request.generation;
        // The closure owns the request and holds its own copies of the opener and the completion
        // sender. It must not refer to this object, since the detached thread can outlive the
        // coordinator after a shutdown.
        auto started = base::spawn("quova-voice-open",
                                   [request = std::move(request), open = openers_.open, done = completion_sender_]() {
                                       auto completion = std::make_unique<VoiceOpenCompletion>();
                                       completion->part = request.part;
                                       completion->generation = request.generation;
                                       completion->state_hash = request.state_hash;
                                       completion->result = open(request);
                                       (void)done.send_or_return(WorkerOpenCompletion(std::move(completion)));
                                   });
        if (!started) {
            send(result::VoiceFailed{part, generation,
                                     fmt::format(fmt::runtime(kVoiceThreadFailed), started.error().message())});
            return Flow::Continue;
        }
        started->detach();
        return await_completion();
    }

    // The running worker's control joins the request, or the request fails and retires the worker without one.
    bool attach_carried_control(RackOpenRequestPtr& request) {
        if (!request->carried_worker || request->carried_control) {
            return true;
        }
        const std::uint64_t generation = request->carried_worker->voice().identity();
        request->carried_control = take_matching_control(controls_, RackOwner{request->rack}, generation);
        if (request->carried_control) {
            return true;
        }
        // Sent before the reset because the result is filled from the request. The reset then runs
        // the request's destructor, which retires the carried worker with a null control.
        send(result::Rack{coord::Failed{std::string(kCarriedControlGone), request->rack, request->generation,
                                        request->route_signature}});
        request.reset();
        return false;
    }

    Flow open_rack(RackOpenRequestPtr request) {
        if (!attach_carried_control(request)) {
            return Flow::Continue;
        }
        const RackId rack = request->rack;
        const std::uint64_t generation = request->generation;
        const std::uint64_t signature = request->route_signature;
        // Tells the manager the open is under way before the thread exists, so Started precedes
        // the outcome. If the spawn fails, a Failed with the same rack, generation and signature
        // follows it.
        send(result::Rack{coord::Started{rack, generation, signature}});
        // A shared pointer keeps the closure copyable, which a captured unique_ptr would not. The
        // last copy to go destroys the request, and with it a carried worker that was never taken
        // out.
        auto started =
            base::spawn("quova-rack-open", [request = std::shared_ptr<CoordinatorRackOpenRequest>(std::move(request)),
                                            openers = openers_, done = completion_sender_]() {
                auto completion = std::make_unique<RackOpenCompletion>();
                completion->rack = request->rack;
                completion->generation = request->generation;
                completion->route_signature = request->route_signature;
                completion->result = open_or_prepare_rack(*request, openers);
                (void)done.send_or_return(WorkerOpenCompletion(std::move(completion)));
            });
        if (!started) {
            send(result::Rack{coord::Failed{fmt::format(fmt::runtime(kRackThreadFailed), started.error().message()),
                                            rack, generation, signature}});
            return Flow::Continue;
        }
        started->detach();
        return await_completion();
    }

    // Blocks the coordinator until the open in progress reports, which is what limits it to one
    // open at a time. The completion is checked before each wait for a job, so a steady stream of
    // jobs can't hide it, and with no jobs arriving it is noticed after about 10 ms at the latest.
    Flow await_completion() {
        while (true) {
            if (auto completion = completions_.try_receive()) {
                std::visit([&](auto& c) { complete(std::move(c)); }, *completion);
                return Flow::Continue;
            }
            auto received = jobs_.receive_for(kCompletionPoll);
            if (!received) {
                // A timeout only means no job came in this slice. A closed channel means no sender
                // is left, so waiting for the open has no further use and the loop ends as for a
                // shutdown.
                if (received.error() == base::ReceiveError::Closed) {
                    drain_before_shutdown();
                    return Flow::Stop;
                }
                continue;
            }
            ThreadJob& job = *received;
            if (auto* open = std::get_if<job::OpenRack>(&job)) {
                // The control is taken out of the map at once, not when the job's turn comes. If a
                // shutdown drops the deferred request, its destructor then has both worker and
                // control and can finish the worker properly. A request whose control is missing
                // has already been answered and isn't queued.
                if (attach_carried_control(open->request)) {
                    deferred_.push_back(std::move(job));
                }
            } else if (auto* context = std::get_if<job::ChannelContext>(&job)) {
                // Answered out of turn, ahead of jobs already deferred, so a renamed or recoloured
                // track reaches a running plug-in even while another one is slow to open.
                announce(context->owner, context->context);
            } else if (std::holds_alternative<job::Shutdown>(job)) {
                drain_before_shutdown();  // the open in progress is abandoned; its completion retires the worker
                return Flow::Stop;
            } else {
                // Retirements, fences, preset questions and voice opens wait here. A fence must
                // not overtake a retirement that came before it, or its flag would rise too early.
                deferred_.push_back(std::move(job));
            }
        }
    }

    void complete(std::unique_ptr<VoiceOpenCompletion> completion) {
        auto& result = *completion->result;
        if (!result) {
            send(result::VoiceFailed{completion->part, completion->generation, std::move(result.error())});
            return;
        }
        // Leaves the completion with a null voice, so its destructor won't retire the worker that
        // is now in use.
        OpenedWorker opened = std::move(*result);
        const std::uint64_t generation = owner_generation(*opened.voice, completion->generation);
        const DedicatedPart owner{completion->part};
        // The owner already has a control, and emplace() on the map would keep that one. The new
        // worker is therefore retired and reported as failed, while the older entry stays
        // untouched.
        if (controls_.contains(owner)) {
            (void)retire_worker_with_control(std::move(opened.voice), std::move(opened.control));
            send(result::VoiceFailed{completion->part, completion->generation, std::string(kVoiceCollision)});
            return;
        }
        // Has to come before the control moves into the map on the next step.
        RackIdentityResult programs = opened.control->take_program_identities();
        // Filed before the result is sent: if the send fails, release_undelivered() finds this
        // entry by the same part and generation and retires the worker with it.
        controls_.emplace(owner, OwnedWorkerControl(std::move(opened.control), generation));
        send(result::VoiceOpened{completion->part, completion->generation, completion->state_hash,
                                 std::move(opened.voice), std::move(programs)});
    }

    void complete(std::unique_ptr<RackOpenCompletion> completion) {
        auto& result = *completion->result;
        if (!result) {
            send(result::Rack{coord::Failed{std::move(result.error()), completion->rack, completion->generation,
                                            completion->route_signature}});
            return;
        }
        RackOpened opened = std::move(*result);
        const RackOwner owner{completion->rack};
        if (controls_.contains(owner)) {
            (void)retire_worker_with_control(rw::RackWorker::into_voice(std::move(opened.install.worker)),
                                             std::move(opened.control));
            send(result::Rack{coord::Failed{std::string(kRackCollision), completion->rack, completion->generation,
                                            completion->route_signature}});
            return;
        }
        // Sent to the manager as the worker token and stored as the map generation, so either side
        // can name this exact worker. It is read while the install still holds the worker.
        const std::uint64_t token = owner_generation(opened.install.worker->voice(), completion->generation);
        RackIdentityResult programs = opened.control->take_program_identities();
        controls_.emplace(owner, OwnedWorkerControl(std::move(opened.control), token));
        quova_app_racks_manager::CoordinatorRackOpened result_value{completion->rack,
                                                                    completion->generation,
                                                                    completion->route_signature,
                                                                    std::move(opened.install),
                                                                    opened.fault,
                                                                    token,
                                                                    std::move(opened.output_layout),
                                                                    std::move(opened.bus_evidence),
                                                                    opened.opened_report,
                                                                    opened.tail,
                                                                    opened.lap_frames,
                                                                    std::move(programs)};
        send(result::Rack{std::move(result_value)});
    }

    // A source that holds a worker voice is retired with its control; other kinds go to the
    // general retirement and are reported with generation 0. A result is sent only if the
    // retirement produced a report, and never when the caller asks for none.
    void retire_source(std::size_t part, PartSource source, bool report) {
        std::optional<WorkerRetirementReport> outcome;
        std::uint64_t generation = 0;
        if (auto* worker = std::get_if<rs::WorkerSource>(&source); worker != nullptr && worker->voice) {
            generation = worker->voice->identity();
            WorkerControlPtr control = take_matching_control(controls_, DedicatedPart{part}, generation);
            outcome = retire_worker_with_control(std::move(worker->voice), std::move(control));
        } else {
            outcome = quova_audio::voice_retirement::retire_source(std::move(source));
        }
        if (report && outcome) {
            send(result::Retired{DedicatedPart{part}, generation, *outcome});
        }
    }

    void retire_rack(std::unique_ptr<rw::RackWorker> worker, const RetirementFence& done, bool report) {
        // The id and the identity are read first because the worker is consumed when it is
        // unwrapped for retirement.
        const RackId rack = worker->rack_id();
        base::invariant(rack != 0, "installed rack ids are nonzero");
        const std::uint64_t generation = worker->voice().identity();
        WorkerControlPtr control = take_matching_control(controls_, RackOwner{rack}, generation);
        std::optional<WorkerRetirementReport> outcome =
            retire_worker_with_control(rw::RackWorker::into_voice(std::move(worker)), std::move(control));
        // Unlike a part's source, a rack is reported even when the outcome is empty.
        if (report) {
            send(result::Rack{coord::Retired{rack, {generation, outcome}}});
        }
        // Raised last and regardless of reporting, so whoever waits on the fence is released
        // during a shutdown too, and finds the worker already retired and any report already sent.
        done->store(true, std::memory_order_release);
    }

    // Asks the control directly on this thread, so the reply comes only after any open in
    // progress. A part with no entry in the map gets an error reply instead of silence.
    void answer_presets(job::FactoryPresets& presets) {
        auto at = controls_.find(DedicatedPart{presets.part});
        if (at == controls_.end()) {
            (void)presets.reply.send(base::fail(std::string(kNotRunning)));
            return;
        }
        (void)presets.reply.send(at->second.control->audio_unit_factory_presets(presets.apply));
    }

    // An owner without a control is skipped quietly; only the debug line shows it, with "-" as the
    // outcome.
    void announce(const WorkerOwnerKey& owner, const PluginChannelContext& context) {
        std::optional<ChannelContextOutcome> outcome;
        if (auto at = controls_.find(owner); at != controls_.end()) {
            outcome = at->second.control->set_channel_context(context);
        }
        if (std::getenv(kDebugChannelContextVariable) != nullptr) {
            // Indexed by the outcome's numeric value, so the texts must stay in the order of the
            // enumerators, and a new enumerator needs a new text.
            constexpr std::string_view kOutcomes[] = {"Delivered", "Unsupported", "Failed"};
            // Eight upper-case hex digits with leading zeros: 0x00FF8040 prints as #00FF8040.
            const std::string color = context.color ? fmt::format("#{:08X}", *context.color) : "-";
            // A string_view carries no guaranteed terminator, hence the explicit length passed to
            // the print below.
            const std::string_view said = outcome ? kOutcomes[static_cast<std::size_t>(*outcome)] : "-";
            std::fprintf(stderr, "channel context %s \"%s\" %s: %.*s\n", owner_debug_text(owner).c_str(),
                         context.name.c_str(), color.c_str(), static_cast<int>(said.size()), said.data());
        }
    }

    // Settles what was deferred when a shutdown or a closed channel cuts an open short; run()
    // reads the channel only with this queue empty. Flags are raised and preset questions answered
    // so nobody keeps waiting on them, and workers are retired without a result being sent.
    void drain_before_shutdown() {
        while (!deferred_.empty()) {
            ThreadJob job = std::move(deferred_.front());
            deferred_.pop_front();
            if (auto* fence = std::get_if<job::Fence>(&job)) {
                fence->flag->store(true, std::memory_order_release);
            } else if (auto* presets = std::get_if<job::FactoryPresets>(&job)) {
                (void)presets->reply.send(base::fail(std::string(kShuttingDown)));
            } else if (auto* source = std::get_if<job::RetireSource>(&job)) {
                retire_source(source->part, std::move(source->source), false);
            } else if (auto* rack = std::get_if<job::RetireRack>(&job)) {
                retire_rack(std::move(rack->worker), rack->done, false);
            }
            // Opens are dropped: a rack request's drop retires the worker it carries.
        }
    }

    base::Receiver<ThreadJob> jobs_;
    base::Sender<ThreadResult> results_;
    WorkerOpeners openers_;
    // Controls still here when the coordinator is destroyed are finished by their entries'
    // destructors. Members go in reverse order, so the completion channel and the deferred jobs
    // are gone before this map.
    WorkerControls controls_;
    std::deque<ThreadJob> deferred_;
    std::pair<base::Sender<WorkerOpenCompletion>, base::Receiver<WorkerOpenCompletion>> completion_channel_ =
        base::make_channel<WorkerOpenCompletion>();
    // Refers to the channel pair declared just above, which must stay ahead of both references for
    // them to be bound to a constructed object. Closures that capture the sender by value get a
    // copy, not this reference.
    base::Sender<WorkerOpenCompletion>& completion_sender_ = completion_channel_.first;
    base::Receiver<WorkerOpenCompletion>& completions_ = completion_channel_.second;
};

}  // namespace

std::string owner_debug_text(const WorkerOwnerKey& owner) {
    return std::visit(base::overloaded{
                          [](const DedicatedPart& p) { return fmt::format("DedicatedPart({})", p.part); },
                          [](const RackOwner& r) { return fmt::format("Rack({})", r.rack); },
                      },
                      owner);
}

RetirementFence passed_fence() {
    // Starts out raised, for a caller that has nothing to wait for.
    return std::make_shared<std::atomic<bool>>(true);
}

// The single way this file ends a voice. The result is empty when there was no voice; a null
// control is allowed and leaves the finish step unset.
std::optional<WorkerRetirementReport> retire_worker_with_control(WorkerVoicePtr voice, WorkerControlPtr control) {
    if (!voice) {
        return std::nullopt;  // nothing to hand back: the control is released unfinished
    }
    quova_audio::voice_retirement::FinishWorkerControl finish;
    if (control) {
        // Borrows the control by reference; as a parameter, it stays alive until the retirement
        // below has returned.
        finish = [&control] { return control->finish(); };
    }
    // A worker that faulted or never went quiet is released with its control, not finished.
    return quova_audio::voice_retirement::retire_worker_voice(std::move(voice), finish);
}

// Acts only if the worker was never taken out, for example when a deferred open is dropped at
// shutdown or its control could not be attached.
CoordinatorRackOpenRequest::~CoordinatorRackOpenRequest() {
    if (carried_worker) {
        (void)retire_worker_with_control(quova_audio::rack_worker::RackWorker::into_voice(std::move(carried_worker)),
                                         std::move(carried_control));
    }
}

OwnedWorkerControl::~OwnedWorkerControl() {
    // Null after take_matching_control() has moved the control out, so erasing that entry doesn't
    // finish a worker that its new holder still needs.
    if (control) {
        (void)control->finish();
    }
}

// A mismatch returns null and leaves the entry alone: if the map holds generation 5 for a rack, a
// late retirement of generation 4 can't take the control of the worker that replaced it.
WorkerControlPtr take_matching_control(WorkerControls& controls, const WorkerOwnerKey& owner,
                                       std::uint64_t generation) {
    auto at = controls.find(owner);
    if (at == controls.end() || at->second.generation != generation) {
        return nullptr;
    }
    WorkerControlPtr control = std::move(at->second.control);
    controls.erase(at);
    return control;
}

void run_voice_thread(base::Receiver<ThreadJob> jobs, base::Sender<ThreadResult> results, WorkerOpeners openers) {
    // The coordinator lives only for this call, so its remaining controls are finished on this
    // thread before the function returns.
    Coordinator(std::move(jobs), std::move(results), std::move(openers)).run();
}

// Returns a fence that rises once the worker is retired, or the worker itself if the job could not
// be sent. In the second case ownership is back with the caller and no retirement has happened.
std::variant<RetirementFence, quova_app_racks_manager::RackWorkerPtr> CoordinatorRetirementSink::retire(
    quova_app_racks_manager::RackWorkerPtr worker) {
    RetirementFence done = std::make_shared<std::atomic<bool>>(false);
    if (auto back = jobs_.send_or_return(job::RetireRack{std::move(worker), done})) {
        auto* returned = std::get_if<job::RetireRack>(&*back);
        base::invariant(returned != nullptr,
                        "internal error: entered unreachable code: send returns the submitted rack retirement");
        return std::move(returned->worker);
    }
    return done;
}

RetirementFence CoordinatorRetirementSink::fence() {
    RetirementFence flag = std::make_shared<std::atomic<bool>>(false);
    // With no coordinator to raise it, the flag is raised here, so a waiter isn't stuck on a
    // thread that has ended.
    if (jobs_.send_or_return(job::Fence{flag})) {
        flag->store(true, std::memory_order_release);
    }
    return flag;
}

}  // namespace quova_app_racks_voices
