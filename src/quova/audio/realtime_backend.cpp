// The real-time kind of output backend: a callback that borrows the real-time engine for one callback at a time,
// publishes positions and peaks and runs the end drain, and the UI thread's structural changes to the engine,
// each claiming it from the callback for one short operation and republishing what the UI reads without it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "quova/audio/backend.h"
#include "quova/audio/backend_assembly.h"
#include "quova/audio/voice_retirement.h"

namespace quova_audio::backend {

namespace {

using rack_worker::RackPrepareError;
using rack_worker::RackPrepareErrorKind;
using realtime_stems::RealtimeProcessFacts;
using realtime_stems::RealtimeStemCore;

// The shared park state is loaded as a raw byte, so each comparison in the callback goes through
// this cast.
constexpr std::uint8_t state_value(ParkState state) {
    return static_cast<std::uint8_t>(state);
}

/// Gathers the engine's returns into `out` (sized once); the count gathered.
std::size_t gather_returns(const RealtimeStemCore& core, std::span<ReturnPeakSource> out) {
    // Returns beyond the size of `out` are dropped without an error, so the count never exceeds
    // `out.size()`. Opening and installing refuse more than `kReturnPeakSlots` returns to keep
    // that from happening.
    std::size_t count = 0;
    core.for_each_return([&](std::uint64_t rack, std::uint64_t return_id, float left, float right) {
        if (count < out.size()) {
            out[count++] = {rack, return_id, left, right};
        }
    });
    return count;
}

// The refusal carries the count that was needed and the limit it broke.
RackPrepareError capacity_refusal(std::uint64_t needed) {
    return {RackPrepareErrorKind::ReturnTelemetryCapacity, needed, kReturnPeakSlots};
}

// The state one output stream needs between callbacks. Both vectors get their size when the stream
// opens and are only overwritten afterwards, so gathering peaks does not allocate on the audio
// thread. The engine slot and the control block are shared with the backend.
struct RealtimeCallback {
    std::shared_ptr<CallbackControl> control;
    base::SpscConsumer<command::EngineCommand> commands;
    std::shared_ptr<RtOwned<RealtimeStemCore>> core;
    std::vector<std::pair<float, float>> peaks;  // one pair per part
    std::vector<ReturnPeakSource> returns;       // one per return slot
    std::size_t channels = 1;

    void operator()(std::span<float> buffer) {
        CallbackControl& c = *control;
        auto [started, start] = start_stamp(c);
        // The buffer is interleaved, so 1024 samples on 2 channels are 512 frames.
        std::size_t frames = buffer.size() / channels;
        // The state is read once, and every decision below uses this snapshot. A request that
        // arrives during the callback is acted on by the next one.
        std::uint8_t state = c.park_state.load(std::memory_order_acquire);
        bool parked = state == state_value(ParkState::Parked);
        // The two silent states differ: a parked callback does not run the engine at all, while
        // one asked to park still runs it with its output muted, so that the condition for parking
        // can be met.
        bool silent_state = parked || state == state_value(ParkState::ParkRequested);
        std::optional<RealtimeProcessFacts> facts;
        // The borrow yields no value when the engine cannot be had, because a structural change
        // holds it or it was taken away. The body is then skipped, the queued commands wait for a
        // later callback and `facts` stays empty.
        bool had_core = core->try_with_mut([&](RealtimeStemCore& engine) {
                                // Commands are drained before processing, so they take effect in
                                // this block. They are drained while parked too, so the queue does
                                // not fill up behind a parked stream.
                                while (auto command = commands.try_pop()) {
                                    engine.apply(*command);
                                }
                                c.flush.store(false);  // the engine learns of a pause only through playing false
                                engine.observe_device_lap(frames);
                                if (!parked) {
                                    // Only the running state can play. While draining or parking,
                                    // the engine is still processed but with `playing` false,
                                    // whatever the transport flag says.
                                    bool playing = state == state_value(ParkState::Running) &&
                                                   c.playing.load(std::memory_order_acquire);
                                    facts = engine.process(buffer, playing, peaks, c.master_gain.load());
                                    std::size_t count = gather_returns(engine, returns);
                                    publish_return_peaks(c, std::span<const ReturnPeakSource>(returns).first(count));
                                    // Bounded by both sizes, since the scratch vector and the
                                    // control block are separate arrays.
                                    for (std::size_t i = 0; i < peaks.size() && i < c.part_count; ++i) {
                                        c.part_peaks[i].left.store(peaks[i].first);
                                        c.part_peaks[i].right.store(peaks[i].second);
                                    }
                                    // Measured on the buffer as the engine left it, so it must
                                    // come after `process`.
                                    auto [left, right] = master_peak_from_interleaved(buffer, channels);
                                    c.master_peak_left.store(left);
                                    c.master_peak_right.store(right);
                                }
                                // Published outside the parked check, so a position changed by a
                                // command drained above reaches the UI even while the stream is
                                // parked.
                                double beat = engine.playback_beat();
                                c.publish_position(engine.position(), ticks_from_beat(beat), beat);
                            })
                            .has_value();
        // Without the engine nothing has written the buffer, and in a silent state its output must
        // not be heard. The meters are cleared along with the sound so that they do not freeze at
        // their last values.
        if (!had_core || silent_state) {
            // With the end drain requested the engine's output stays: the tails of live voices are heard.
            std::ranges::fill(buffer, 0.0f);
            for (std::size_t i = 0; i < c.part_count; ++i) {
                c.part_peaks[i].left.store(0.0f);
                c.part_peaks[i].right.store(0.0f);
            }
            c.master_peak_left.store(0.0f);
            c.master_peak_right.store(0.0f);
            clear_return_peaks(c);
        }
        if (facts) {
            // Reaching the end is tested first, so a callback that both reaches the end and has a
            // park request pending asks for the drain and leaves the parking to a later callback.
            if (facts->reached_end) {
                // The flags change only if the drain request was accepted, so a state that refuses
                // it does not get reported as a natural end of playback.
                if (request_callback_end_drain(c.park_state)) {
                    c.playing.store(false);
                    c.completed.store(true);
                    c.natural_end.store(true);
                }
            } else if (state == state_value(ParkState::EndDrainRequested)) {
                // Called on each drained callback with the engine's current answer, since the
                // voices' tails may last for many blocks.
                finish_callback_end_drain(c.park_state, facts->all_finished);
            } else if (state == state_value(ParkState::ParkRequested) && facts->laps_accepted) {
                // Parking waits until the engine reports its laps accepted. Until then each
                // callback repeats the muted processing above and the state stays at the request.
                finish_callback_park(c.park_state);
            }
        }
        // Stays empty when the engine did not time its collection, which keeps "not measured"
        // apart from a wait of zero ticks.
        std::optional<std::uint64_t> wait;
        if (facts && facts->timed_collection) {
            wait = facts->collect_ticks;
        }
        // A silent state reports zero activity even if the engine was processed, as it is while a
        // park is pending.
        std::optional<backend_telemetry::ActivityCounts> activity =
            silent_state ? std::optional(backend_telemetry::ActivityCounts{})
                         : realtime_callback_activity(facts, !core->closed());
        c.telemetry.finish(started, start, frames, wait, activity);
    }
};

}  // namespace

// Tells three cases apart. With facts, the engine ran and its counts are reported. Without facts
// but with the slot open, the engine was only out of reach for this callback, so the activity is
// unknown and nothing is returned. With the slot closed there is no engine, and the counts are
// truly zero.
std::optional<backend_telemetry::ActivityCounts> realtime_callback_activity(
    const std::optional<RealtimeProcessFacts>& facts, bool slot_open) {
    if (facts) {
        return backend_telemetry::ActivityCounts{facts->awaited_laps, facts->pending_sources, facts->pending_workers,
                                                 facts->tail_sources};
    }
    if (slot_open) {
        return std::nullopt;
    }
    return backend_telemetry::ActivityCounts{};
}

// Takes apart an engine that will not be used again and hands its sources and worker voices to
// retirement. Returns how many items it held: 3 sources, 1 rack and 1 frozen rack give 5. A null
// engine gives 0.
std::size_t retire_abandoned_realtime_core(std::unique_ptr<RealtimeStemCore> core) {
    if (!core) {
        return 0;
    }
    realtime_stems::RealtimeStemInventory inventory = RealtimeStemCore::into_inventory(std::move(core));
    // Frozen racks are counted here but have no voice to retire, so they simply go when the
    // inventory is destroyed.
    std::size_t retired = inventory.sources.size() + inventory.racks.size() + inventory.frozen_racks.size();
    for (auto& [part, source] : inventory.sources) {
        (void)voice_retirement::retire_source(std::move(source));
    }
    // A rack is dissolved first, because retirement takes the bare worker voice and not the rack
    // around it.
    for (auto& rack : inventory.racks) {
        (void)voice_retirement::retire_worker_voice(rack_worker::RackWorker::into_voice(std::move(rack)));
    }
    return retired;
}

// Opens the output in a fixed order: the device format is resolved first because the engine is
// built for its rate and width, then the engine is checked and measured, then the control block is
// filled, and only then is the stream opened. A failure after the build retires the engine before
// returning the error.
base::Result<std::unique_ptr<AudioOutputBackend>, AudioBackendError>
AudioOutputBackend::try_new_realtime_stems_selected(const OutputSelection& selection,
                                                    const tempo::BeatClock& beat_clock,
                                                    const RealtimeCoreBuilder& build) {
    ResolvedOutput resolved = TRY(resolve_output_for_open(selection));
    std::uint32_t rate = resolved.config.sample_rate;
    std::uint16_t channels = width_of(resolved.config);
    auto built = build(rate, channels);
    if (!built) {
        AudioBackendError error;
        error.kind = AudioBackendError::Kind::RealtimeVoice;
        error.text = built.error();
        return base::fail(std::move(error));
    }
    std::unique_ptr<RealtimeStemCore> core = std::move(*built);
    // Checked before the stream exists, since gathering would silently leave out the returns that
    // have no slot.
    if (std::size_t returns = core->rack_return_count(); returns > kReturnPeakSlots) {
        retire_abandoned_realtime_core(std::move(core));
        AudioBackendError error;
        error.kind = AudioBackendError::Kind::RealtimeVoice;
        error.text = capacity_refusal(returns).message();
        return base::fail(std::move(error));
    }
    // These values are read while the engine is still owned here. Once it moves into the shared
    // slot below, it can only be reached by borrowing or claiming it.
    std::uint64_t peer_delay = core->peer_delay_frames();
    realtime_stems::ObservedLap observed_lap = core->observed_lap();
    std::size_t parts = core->part_count();
    auto control = std::make_shared<CallbackControl>(parts, kReturnPeakSlots, rate, channels, kStemMasterGain);
    control->duration_frames.store(core->total_frames());
    std::vector<ReturnPeakSource> returns(kReturnPeakSlots);
    std::size_t count = gather_returns(*core, returns);
    // The registry is filled before the stream opens, so the returns are already known when the
    // first callback publishes their peaks.
    refresh_return_peak_registry(*control, std::span<const ReturnPeakSource>(returns).first(count));
    auto owned = std::make_shared<RtOwned<RealtimeStemCore>>(std::move(core));
    // The factory moves `returns` and the consumer into the callback, so it serves for one call
    // only. The callback sits behind a shared pointer, so copies of the returned function work on
    // the same queue and scratch.
    auto opened = BackendAssembly::open(
        selection, resolved, control, &beat_clock,
        [&](base::SpscConsumer<command::EngineCommand> consumer) -> platform_audio::DataCallback {
            auto callback = std::make_shared<RealtimeCallback>(RealtimeCallback{
                control, std::move(consumer), owned, std::vector<std::pair<float, float>>(parts, {0.0f, 0.0f}),
                std::move(returns), channels});
            return [callback](std::span<float> buffer) { (*callback)(buffer); };
        });
    if (!opened) {
        // No callback ever ran, so the engine comes back at once.
        retire_abandoned_realtime_core(owned->close());
        return base::fail(opened.error());
    }
    std::unique_ptr<AudioOutputBackend> backend = std::move(*opened);
    // The backend and the callback now share one slot, through which the UI thread claims or
    // closes the engine.
    backend->realtime_ = std::move(owned);
    backend->peer_delay_.store(peer_delay);
    backend->observed_lap_ = std::move(observed_lap);
    return backend;
}

// ---------------------------------------------------------------------------------------------------------------
// Structural changes from the UI thread

template <class Body>
bool AudioOutputBackend::with_core(Body&& body) const {
    // Returns false without running `body` when there is no real-time engine, it was taken away,
    // or the claim fails. Callers depend on this: after false, whatever the body would have moved
    // from is still theirs to give back.
    if (!realtime_ || realtime_->closed()) {
        return false;
    }
    return realtime_->claim(std::forward<Body>(body));
}

// Takes the engine by reference, so after opening it must be called inside a claim. That way the
// registry is renewed before another callback can gather the changed set of returns.
void AudioOutputBackend::refresh_returns(const RealtimeStemCore& core) const {
    std::vector<ReturnPeakSource> returns(std::min(core.rack_return_count(), kReturnPeakSlots));
    std::size_t count = gather_returns(core, returns);
    refresh_return_peak_registry(*control_, std::span<const ReturnPeakSource>(returns).first(count));
}

// Republishes the figures the UI reads without claiming the engine. Callers collect them inside
// the claim and call this after it ends, which keeps the claim short.
void AudioOutputBackend::publish_structure(std::uint64_t peer_delay, std::uint64_t duration, bool lower_position) {
    peer_delay_.store(peer_delay);
    control_->duration_frames.store(duration);
    if (lower_position) {
        std::uint64_t position = control_->position_frames.load(std::memory_order_acquire);
        // The callback may publish a position at the same time. A failed exchange reloads
        // `position`, so the loop decides again on the newest value. With a duration of 48000, a
        // position of 90000 becomes 48000, but if the callback has meanwhile stored 30000, the
        // loop ends and leaves that alone.
        while (position > duration && !control_->position_frames.compare_exchange_weak(position, duration)) {
        }
    }
}

std::optional<std::uint64_t> AudioOutputBackend::peer_delay_frames() const {
    if (!is_realtime()) {
        return std::nullopt;
    }
    // Reads the published copy, so asking for the delay never keeps the callback from the engine.
    return peer_delay_.load(std::memory_order_acquire);
}

base::Result<realtime_stems::RackPreparationContext, RackPrepareError> AudioOutputBackend::rack_preparation_context()
    const {
    std::optional<realtime_stems::RackPreparationContext> context;
    if (!with_core([&](RealtimeStemCore& core) { context = core.rack_preparation_context(); })) {
        return base::fail(RackPrepareError{RackPrepareErrorKind::CoreUnavailable});
    }
    // A lap of zero frames gives nothing to prepare a rack for, so it is refused here and not
    // passed on.
    if (context->lap_frames == 0) {
        return base::fail(RackPrepareError{RackPrepareErrorKind::DeviceBlockChanged, 0, 0});
    }
    return *context;
}

std::optional<frozen_rack::FrozenRackPreparationContext> AudioOutputBackend::frozen_rack_preparation_context() const {
    std::optional<frozen_rack::FrozenRackPreparationContext> context;
    // The result of the claim can be ignored, since `context` stays empty when the body did not
    // run.
    with_core([&](RealtimeStemCore& core) { context = core.frozen_rack_preparation_context(); });
    return context;
}

// The common path for installing live and frozen racks. The capacity check, the installation and
// the new registry all happen under one claim, so no callback runs between them. The prepared
// object is boxed so that ownership can move into the engine or back out in a refusal: whichever
// step fails, the caller gets it back.
template <class Refusal, class Prepared, class Needed, class Install>
auto BackendAssembly::install_prepared(AudioOutputBackend& backend, std::unique_ptr<Prepared> boxed,
                                       Needed&& needed_returns, Install&& install)
    -> std::invoke_result_t<Install&, RealtimeStemCore&, std::unique_ptr<Prepared>> {
    using Outcome = std::invoke_result_t<Install&, RealtimeStemCore&, std::unique_ptr<Prepared>>;
    std::optional<Outcome> outcome;
    std::uint64_t peer_delay = 0;
    std::uint64_t duration = 0;
    bool claimed = backend.with_core([&](RealtimeStemCore& core) {
        // Tested before anything is installed, so a refusal for lack of slots leaves the engine as
        // it was.
        if (std::size_t needed = needed_returns(core, *boxed); needed > kReturnPeakSlots) {
            outcome.emplace(base::fail(Refusal{capacity_refusal(needed), std::move(boxed)}));
            return;
        }
        outcome.emplace(install(core, std::move(boxed)));
        if (!*outcome) {
            return;
        }
        // The registry and the figures are taken under the same claim as the installation, so they
        // describe exactly the structure just installed.
        backend.refresh_returns(core);
        peer_delay = core.peer_delay_frames();
        duration = core.total_frames();
    });
    // The body never ran, so `boxed` still holds the prepared object and can go into the refusal.
    if (!claimed) {
        return base::fail(Refusal{RackPrepareError{RackPrepareErrorKind::CoreUnavailable}, std::move(boxed)});
    }
    // A refused installation publishes nothing. After a successful one the position is lowered if
    // the new duration is shorter.
    if (*outcome) {
        backend.publish_structure(peer_delay, duration, true);
    }
    return std::move(*outcome);
}

base::Result<void, realtime_stems::RackInstallRefusal> AudioOutputBackend::install_realtime_rack(
    realtime_stems::PreparedRackInstall install) {
    return BackendAssembly::install_prepared<realtime_stems::RackInstallRefusal>(
        *this, std::make_unique<realtime_stems::PreparedRackInstall>(std::move(install)),
        [](const RealtimeStemCore& core, const realtime_stems::PreparedRackInstall& prepared) {
            // The rack adds to those already installed, so its own return routes count on top of
            // the engine's present total.
            return core.rack_return_count() + prepared.worker->return_route_count();
        },
        [](RealtimeStemCore& core, std::unique_ptr<realtime_stems::PreparedRackInstall> prepared) {
            return core.install_prepared_rack(std::move(prepared));
        });
}

// Removes a live or frozen rack through `take`, whose result must be default-constructible and
// testable as a condition. An empty result means either that the engine had no such rack or that
// it could not be claimed; the caller cannot tell which.
template <class Take>
auto BackendAssembly::remove_rack(AudioOutputBackend& backend, Take&& take)
    -> std::invoke_result_t<Take&, RealtimeStemCore&> {
    std::invoke_result_t<Take&, RealtimeStemCore&> removed;
    std::uint64_t peer_delay = 0;
    std::uint64_t duration = 0;
    backend.with_core([&](RealtimeStemCore& core) {
        removed = take(core);
        if (removed) {
            backend.refresh_returns(core);
            peer_delay = core.peer_delay_frames();
            duration = core.total_frames();
        }
    });
    if (removed) {
        backend.publish_structure(peer_delay, duration, true);
    }
    return removed;
}

std::unique_ptr<rack_worker::RackWorker> AudioOutputBackend::remove_realtime_rack(std::uint64_t rack_id) {
    return BackendAssembly::remove_rack(*this, [&](RealtimeStemCore& core) { return core.remove_rack(rack_id); });
}

// False means either an unknown rack or an engine that could not be claimed. Neither the return
// registry nor the published delay and duration are renewed here.
bool AudioOutputBackend::release_realtime_rack_members(std::uint64_t rack_id, std::span<const std::size_t> parts) {
    bool found = false;
    with_core([&](RealtimeStemCore& core) { found = core.release_rack_members(rack_id, parts); });
    return found;
}

base::Result<void, realtime_stems::FrozenInstallRefusal> AudioOutputBackend::install_realtime_frozen_rack(
    frozen_rack::PreparedFrozenRackInstall install) {
    return BackendAssembly::install_prepared<realtime_stems::FrozenInstallRefusal>(
        *this, std::make_unique<frozen_rack::PreparedFrozenRackInstall>(std::move(install)),
        [](const RealtimeStemCore& core, const frozen_rack::PreparedFrozenRackInstall& prepared) {
            return core.rack_return_count() + prepared.set.returns().size();
        },
        [](RealtimeStemCore& core, std::unique_ptr<frozen_rack::PreparedFrozenRackInstall> prepared) {
            return core.install_prepared_frozen_rack(std::move(prepared));
        });
}

base::Result<std::optional<frozen_rack::FrozenRackArtifactSet>, realtime_stems::FrozenInstallRefusal>
AudioOutputBackend::replace_realtime_frozen_rack(frozen_rack::PreparedFrozenRackInstall install) {
    return BackendAssembly::install_prepared<realtime_stems::FrozenInstallRefusal>(
        *this, std::make_unique<frozen_rack::PreparedFrozenRackInstall>(std::move(install)),
        [](const RealtimeStemCore& core, const frozen_rack::PreparedFrozenRackInstall& prepared) {
            // The set it replaces gives its returns back.
            std::size_t leaving = 0;
            // Looks for the installed set with the same rack id. If there is none, `leaving` stays
            // 0 and the check is the same as for a plain installation.
            for (const frozen_rack::FrozenRackArtifactSet& set : core.frozen_racks()) {
                if (set.rack_id() == prepared.set.rack_id()) {
                    leaving = set.returns().size();
                }
            }
            std::size_t needed = core.rack_return_count() + prepared.set.returns().size();
            // With 10 returns installed, a new set of 4 replacing one of 3 needs 10 + 4 - 3 = 11
            // slots. The comparison keeps the unsigned subtraction from wrapping around.
            return needed > leaving ? needed - leaving : 0;
        },
        [](RealtimeStemCore& core, std::unique_ptr<frozen_rack::PreparedFrozenRackInstall> prepared) {
            return core.replace_prepared_frozen_rack(std::move(prepared));
        });
}

std::optional<frozen_rack::FrozenRackArtifactSet> AudioOutputBackend::remove_realtime_frozen_rack(
    std::uint64_t rack_id) {
    return BackendAssembly::remove_rack(*this,
                                        [&](RealtimeStemCore& core) { return core.remove_frozen_rack(rack_id); });
}

// Exchanges one part's source under a single claim and returns the displaced one for the caller to
// dispose of. Every refusal carries the new source back.
base::Result<std::optional<realtime_stems::PartSource>, realtime_stems::SourceSwapRefusal>
AudioOutputBackend::try_swap_source_with_effects(std::size_t part, realtime_stems::PartSource source,
                                                 bool frozen_effects) {
    std::optional<realtime_stems::SourceSwapRefusal> refusal;
    std::optional<realtime_stems::PartSource> displaced;
    std::uint64_t peer_delay = 0;
    std::uint64_t duration = 0;
    bool claimed = with_core([&](RealtimeStemCore& core) {
        // Checked inside the claim, where the part count cannot change before the swap.
        if (part >= core.part_count()) {
            refusal = realtime_stems::SourceSwapRefusal{
                std::move(source), RackPrepareError{RackPrepareErrorKind::MemberPartMissing, part}};
            return;
        }
        auto swapped = core.try_swap_source(part, std::move(source));
        if (!swapped) {
            refusal = std::move(swapped.error());
            return;
        }
        // A silent source is only a placeholder, so success with an empty optional means there is
        // nothing for the caller to dispose of.
        if (!std::holds_alternative<realtime_stems::SilentSource>(*swapped)) {
            displaced = std::move(*swapped);
        }
        // Set in the same claim as the swap, so no callback can process the new source with the
        // old source's flag.
        core.set_frozen_effect(part, frozen_effects);
        peer_delay = core.peer_delay_frames();
        duration = core.total_frames();
    });
    // The source was not moved from, because the body that would have taken it did not run.
    if (!claimed) {
        return base::fail(realtime_stems::SourceSwapRefusal{std::move(source),
                                                            RackPrepareError{RackPrepareErrorKind::CoreUnavailable}});
    }
    if (refusal) {
        return base::fail(std::move(*refusal));
    }
    publish_structure(peer_delay, duration, true);
    return displaced;
}

base::Result<std::optional<realtime_stems::PartSource>, realtime_stems::SourceSwapRefusal>
AudioOutputBackend::try_swap_realtime_source(std::size_t part, realtime_stems::PartSource source) {
    return try_swap_source_with_effects(part, std::move(source), false);
}

base::Result<std::optional<realtime_stems::PartSource>, realtime_stems::SourceSwapRefusal>
AudioOutputBackend::try_swap_frozen_source(std::size_t part, shared_pcm::SharedPcm pcm) {
    // The flag goes with the source: frozen audio sets it, and swapping in an ordinary source
    // through `try_swap_realtime_source` clears it.
    return try_swap_source_with_effects(part, realtime_stems::PcmSource{std::move(pcm)}, true);
}

base::Result<std::unique_ptr<effect_graph::RealtimeEffectGraph>, realtime_stems::EffectGraphRefusal>
AudioOutputBackend::install_effect_graph(std::unique_ptr<effect_graph::RealtimeEffectGraph> graph,
                                         std::span<const std::uint8_t> frozen_effects) {
    // Moves the graph into the refusal, so it may be called only while the graph is still owned
    // here: before the claim, or after a claim that failed.
    auto refuse = [&](const char* message) {
        return base::fail(realtime_stems::EffectGraphRefusal{message, std::move(graph)});
    };
    if (control_->playing.load(std::memory_order_acquire)) {
        return refuse("Stop playback before changing effects");
    }
    if (!realtime_) {
        return refuse("Effects require realtime playback");
    }
    std::optional<base::Result<std::unique_ptr<effect_graph::RealtimeEffectGraph>, realtime_stems::EffectGraphRefusal>>
        outcome;
    std::uint64_t peer_delay = 0;
    std::uint64_t duration = 0;
    bool claimed = with_core([&](RealtimeStemCore& core) {
        outcome = core.install_effect_graph(std::move(graph), frozen_effects);
        // Read whether or not the graph was accepted, but published below only on success.
        peer_delay = core.peer_delay_frames();
        duration = core.total_frames();
    });
    if (!claimed) {
        return refuse("Audio is busy; retry effects preparation");
    }
    if (*outcome) {
        // The position is not lowered here, unlike after a rack or source change.
        publish_structure(peer_delay, duration, false);
    }
    return std::move(*outcome);
}

std::unique_ptr<effect_graph::RealtimeEffectGraph> AudioOutputBackend::take_effect_graph() {
    std::unique_ptr<effect_graph::RealtimeEffectGraph> taken;
    std::uint64_t peer_delay = 0;
    std::uint64_t duration = 0;
    bool claimed = with_core([&](RealtimeStemCore& core) {
        taken = core.take_effect_graph();
        peer_delay = core.peer_delay_frames();
        duration = core.total_frames();
    });
    // Publishes after any successful claim, even if there was no graph to take. A null result
    // therefore does not show whether the claim succeeded.
    if (claimed) {
        publish_structure(peer_delay, duration, false);
    }
    return taken;
}

base::Result<std::unique_ptr<metronome::ClickPlan>, ClickPlanRefusal>
AudioOutputBackend::install_realtime_metronome_plan(std::unique_ptr<metronome::ClickPlan> plan) {
    std::unique_ptr<metronome::ClickPlan> previous;
    // The plan is moved only inside the claim, so a failed claim can still give it back. On
    // success the previous plan is returned, which lets it be destroyed on the caller's thread and
    // not in the callback.
    if (!with_core([&](RealtimeStemCore& core) { previous = core.exchange_click_plan(std::move(plan)); })) {
        return base::fail(ClickPlanRefusal{std::move(plan)});
    }
    return previous;
}

std::unique_ptr<metronome::ClickPlan> AudioOutputBackend::clear_realtime_metronome_plan() {
    std::unique_ptr<metronome::ClickPlan> previous;
    // Exchanging for null removes the plan. Null comes back both when none was installed and when
    // the engine could not be claimed.
    with_core([&](RealtimeStemCore& core) { previous = core.exchange_click_plan(nullptr); });
    return previous;
}

bool AudioOutputBackend::set_realtime_rack_return_mix(std::uint64_t rack_id, std::uint64_t return_id, float gain,
                                                      float pan, bool mute, bool solo) {
    if (!realtime_) {
        return false;
    }
    // The finite checks are needed besides the ranges, because NaN compares false with every bound
    // and would pass them. Gain runs from 0 to 2 and pan from -1 to 1, ends included, and an id of
    // 0 is refused.
    if (!std::isfinite(gain) || gain < 0.0f || gain > 2.0f || !std::isfinite(pan) || std::fabs(pan) > 1.0f ||
        rack_id == 0 || return_id == 0) {
        return false;
    }
    // Sent as a command and not through a claim, so moving a mixer control does not keep the
    // callback from the engine. True does not mean that the return exists, since only the ids'
    // being nonzero is checked here.
    return send_command(command::SetRackReturnMix{
        .muted = mute, .soloed = solo, .gain = gain, .pan = pan, .rack = rack_id, .return_id = return_id});
}

// Closes the slot for good and hands the engine to the caller. The callback then finds no engine
// and plays silence, and later structural changes fail their claim. A second call returns null.
std::unique_ptr<RealtimeStemCore> AudioOutputBackend::take_realtime_core() {
    if (!realtime_ || realtime_->closed()) {
        return nullptr;
    }
    std::unique_ptr<RealtimeStemCore> core = realtime_->close();
    // With the engine gone, the published delay and activity would otherwise keep their last
    // values.
    if (core) {
        peer_delay_.store(0);
        control_->telemetry.set_activity(backend_telemetry::ActivityCounts{});
    }
    return core;
}

}  // namespace quova_audio::backend
