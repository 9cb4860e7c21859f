/*
 * Opens a plug-in in a worker and splits the result into a voice for the engine and a control for
 * the coordinator. The voice is rebuilt around a HandedBackSession, whose destructor puts the
 * worker's audio half into a HandbackSlot. CombinedVoiceControl shares that slot and takes the
 * half out when it finishes the worker. The coordinator should therefore drop the voice before it
 * calls finish, or the worker is finished without its audio half. What the plug-in reported on
 * opening, its program identities and output buses, stays with the control.
 */
#include "quova/app/racks/voices/combined_worker_opener.h"

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "base/overloaded.h"
#include "fmt/format.h"
#include "quova/audio/worker_voice_open.h"

namespace quova_app_racks_voices {

namespace {

namespace wv = quova_audio::worker_voice;

constexpr std::string_view kLegacyAssignment =
    "legacy VST3 assignment has no exact component class ID; reselect the instrument";
constexpr std::string_view kInvalidClass = "invalid VST3 class ID \"{}\"";

/// Where the audio half goes when the engine lets go of the voice: to the control, which finishes the worker
/// with it. The voice may be dropped on one thread while the control finishes on another (a manager that goes
/// finishes its controls on its own thread), so the half passes through an atomic: putting it never waits, and a
/// finish that comes first finds nothing and releases the worker unfinished, the half going with the slot.
class HandbackSlot {
  public:
    HandbackSlot() = default;
    HandbackSlot(const HandbackSlot&) = delete;
    HandbackSlot& operator=(const HandbackSlot&) = delete;
    // Destroys a half that was put after the finish had looked, once the last owner of the shared
    // slot goes.
    ~HandbackSlot() { (void)take(); }

    // Takes ownership through the raw pointer. A half that was still waiting in the slot comes
    // back from the exchange and is destroyed here, so nothing leaks on a second put. The release
    // side of the exchange makes the dropping thread's writes to the session visible to the thread
    // that takes it.
    void put(std::unique_ptr<wv::WorkerRealtimeSession> session) {
        std::unique_ptr<wv::WorkerRealtimeSession> earlier(
            session_.exchange(session.release(), std::memory_order_acq_rel));
    }
    // Leaves null behind, so a half can be taken only once and a further call returns an empty
    // pointer.
    std::unique_ptr<wv::WorkerRealtimeSession> take() {
        return std::unique_ptr<wv::WorkerRealtimeSession>(session_.exchange(nullptr, std::memory_order_acq_rel));
    }

  private:
    std::atomic<wv::WorkerRealtimeSession*> session_{nullptr};
};

using Handback = std::shared_ptr<HandbackSlot>;

/// The worker's audio half as the engine drives it, handed back to the control when the voice drops it.
class HandedBackSession final : public wv::WorkerRealtimeSession {
  public:
    HandedBackSession(std::unique_ptr<wv::WorkerRealtimeSession> inner, Handback handback)
        : inner_(std::move(inner)), handback_(std::move(handback)) {}
    // The body runs before the members are destroyed, so the slot is still held and inner_ is
    // moved out instead of being deleted with the wrapper. This runs on whichever thread drops the
    // voice.
    ~HandedBackSession() override { handback_->put(std::move(inner_)); }

    wv::CollectOutcome collect_lap(std::span<const std::span<float>> outputs, std::chrono::nanoseconds wait) override {
        return inner_->collect_lap(outputs, wait);
    }
    wv::PublishOutcome publish_lap() override { return inner_->publish_lap(); }
    bool quiesce_acknowledged() const override { return inner_->quiesce_acknowledged(); }
    std::size_t output_channels() const override { return inner_->output_channels(); }
    std::size_t block_frames() const override { return inner_->block_frames(); }
    std::vector<std::size_t> bus_channels() const override { return inner_->bus_channels(); }

  private:
    std::unique_ptr<wv::WorkerRealtimeSession> inner_;
    Handback handback_;
};

class CombinedVoiceControl final : public WorkerVoiceControl {
  public:
    CombinedVoiceControl(wv::WorkerVoiceControl control, Handback handback, RackIdentityResult programs,
                         std::vector<quova_app_catalog::RackAudioBusEvidence> outputs)
        : control_(std::move(control)),
          handback_(std::move(handback)),
          programs_(std::move(programs)),
          outputs_(std::move(outputs)) {}

    // Works once: the control is reset whether or not finishing succeeded, and later calls return
    // nothing. An empty result therefore means either a failed finish or one that had already been
    // done.
    std::optional<quova_audio::voice_retirement::WorkerFinishOutcome> finish() override {
        if (!control_) {
            return std::nullopt;
        }
        // The slot may be empty if the voice is still alive; the worker is then finished with a
        // null session.
        auto finished = control_->finish(handback_->take());
        control_.reset();
        if (!finished) {
            return std::nullopt;
        }
        return quova_audio::voice_retirement::finish_outcome(*finished);
    }
    // After the finish this reports Failed rather than Unsupported, because there is no worker
    // left to ask.
    ChannelContextOutcome set_channel_context(const PluginChannelContext& context) override {
        if (!control_) {
            return ChannelContextOutcome::Failed;
        }
        return std::visit(base::overloaded{
                              [](const wv::ChannelContextDelivered&) { return ChannelContextOutcome::Delivered; },
                              [](const wv::ChannelContextUnsupported&) { return ChannelContextOutcome::Unsupported; },
                              [](const wv::ChannelContextFailed&) { return ChannelContextOutcome::Failed; },
                          },
                          control_->set_channel_context(context.name, context.color));
    }
    FactoryPresetReply audio_unit_factory_presets(std::optional<std::int32_t> apply) override {
        if (!control_) {
            return base::fail(std::string("the worker has ended"));
        }
        return control_->audio_unit_factory_presets(apply);
    }
    // Moves the stored result out, so only the first call gets what the worker reported.
    RackIdentityResult take_program_identities() override { return std::exchange(programs_, std::string()); }
    std::vector<quova_app_catalog::RackAudioBusEvidence> output_bus_evidence() const override { return outputs_; }

  private:
    std::optional<wv::WorkerVoiceControl> control_;  // none once finished
    Handback handback_;
    RackIdentityResult programs_;
    std::vector<quova_app_catalog::RackAudioBusEvidence> outputs_;
};

// Keeps the order of the buses and copies their names, so the evidence doesn't depend on the
// editor control it was read from.
std::vector<quova_app_catalog::RackAudioBusEvidence> bus_evidence(std::span<const kavlo::routing::AudioBusInfo> buses) {
    std::vector<quova_app_catalog::RackAudioBusEvidence> evidence;
    evidence.reserve(buses.size());
    for (const kavlo::routing::AudioBusInfo& bus : buses) {
        evidence.push_back({static_cast<std::uint32_t>(bus.index), bus.name,
                            static_cast<std::uint32_t>(bus.channel_count), bus.is_main, bus.is_default_active});
    }
    return evidence;
}

// Chooses how to open the plug-in: an exact component wins, and the bundle path and class ID are
// used only without one. The two text errors below can thus arise only for requests that have no
// component.
base::Result<wv::OpenedWorkerVoice, std::string> open_plugin(const VoiceOpenRequest& request) {
    std::optional<std::vector<std::uint8_t>> state;
    // A state without bytes is treated like no state, so the worker is never handed an empty one
    // to restore.
    if (request.state && !request.state->bytes().empty()) {
        state.emplace(request.state->bytes().begin(), request.state->bytes().end());
    }
    std::optional<std::chrono::nanoseconds> read_budget;
    // A zero or negative half block leaves the read budget unset instead of passing on a wait of
    // no length.
    if (request.half_block.count() > 0) {
        read_budget = request.half_block;
    }
    if (request.component) {
        return wv::open_identity_worker_voice_for_component(*request.component, std::move(state), request.sample_rate,
                                                            request.lap_frames, read_budget, {});
    }
    // Checked before parsing so that an assignment without a class ID gets the message asking to
    // reselect the instrument, not the one about an invalid ID.
    if (request.class_uid.empty()) {
        return base::fail(std::string(kLegacyAssignment));
    }
    auto class_id = kavlo::id::ClassId::from_str(request.class_uid);
    if (!class_id) {
        return base::fail(fmt::format(fmt::runtime(kInvalidClass), request.class_uid));
    }
    return wv::open_identity_worker_voice_for_class(request.bundle_path, *class_id, std::move(state),
                                                    request.sample_rate, request.lap_frames, read_budget, {});
}

}  // namespace

// The returned opener captures nothing, so it can be copied and called repeatedly; each call makes
// its own slot, voice and control.
VoiceOpener combined_worker_opener() {
    return [](const VoiceOpenRequest& request) -> base::Result<OpenedWorker, std::string> {
        wv::OpenedWorkerVoice opened = TRY(open_plugin(request));
        // The pointer belongs to the control inside opened, so it must not be used once that
        // control has been moved away.
        auto* editor = opened.control.editor_control();
        if (editor == nullptr) {
            return base::fail(std::string("the worker hosts no editor control"));
        }
        // The voice is built again around a session that hands the audio half back for the finish.
        WorkerVoicePtr& voice = opened.voice;
        Handback handback = std::make_shared<HandbackSlot>();
        const auto facts = editor->facts();
        // The old voice gives up its session but still supplies the handle, identity and lap
        // length; latency and tail come from the editor's facts and the sample rate from the
        // request.
        auto rebuilt = wv::WorkerVoice::from_realtime_session(
            std::make_unique<HandedBackSession>(voice->into_session(), handback), voice->handle(),
            editor->buses().audio_outputs, voice->identity(), facts.latency_samples, facts.tail_samples,
            request.sample_rate, voice->lap_frames());
        // A failure to read the identities doesn't fail the opening; the error is stored and
        // reaches whoever takes the identities.
        RackIdentityResult programs = opened.identities ? RackIdentityResult(std::move(*opened.identities))
                                                        : RackIdentityResult(std::move(opened.identities.error()));
        // The bus evidence is built while the arguments are evaluated, before make_unique moves
        // the control into the new object, so editor is still valid here.
        auto control = std::make_unique<CombinedVoiceControl>(std::move(opened.control), handback, std::move(programs),
                                                              bus_evidence(editor->buses().audio_outputs));
        // Tested only after the control exists, so that a failed rebuild can still finish the
        // worker. If the wrapper has been destroyed by then, its destructor has left the audio
        // half in the slot for this finish.
        if (!rebuilt) {
            (void)control->finish();
            return base::fail(std::move(rebuilt.error()));
        }
        return OpenedWorker{std::move(control), std::move(*rebuilt)};
    };
}

}  // namespace quova_app_racks_voices
