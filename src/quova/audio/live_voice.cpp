/*
 * Opens a plug-in bundle for live playing and splits it in two: a session that renders on the
 * audio callback and a control that keeps the stream and module on the opening thread. The halves
 * are linked by an id, under which a thread-local table holds a callback for a voice that comes
 * back without its control. Whether through that callback or VoiceControl::finish, the stopped
 * processor reaches finish_state, which rejoins it to its stream and then finishes the stream.
 * Registering, unregistering and taking a callback must therefore happen on one thread.
 */
#include "quova/audio/live_voice.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>

#include "kavlo/realtime/session.h"
#include "kavlo/vst3/factory.h"
#include "kavlo/vst3/module.h"
#include "kavlo/vst3/stream.h"

namespace quova_audio::live_voice {

std::uint32_t BoundedRealtimeTail::bound_for(std::uint32_t sample_rate) {
    // The product is taken in 64 bits because a rate above 429,496,729 would wrap in 32. At 48,000
    // the bound is 480,000 frames.
    std::uint64_t bound = std::uint64_t{sample_rate} * 10;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(bound, std::numeric_limits<std::uint32_t>::max()));
}

// At 48,000 a report of 600,000 is applied as 480,000 with `cut` set, while exactly 480,000 passes
// uncut. A report of 0 gives the default value, with no tail present.
BoundedRealtimeTail BoundedRealtimeTail::from_report(std::uint32_t reported, std::uint32_t sample_rate) {
    std::uint32_t bound = bound_for(sample_rate);
    if (reported == 0) {
        return {};
    }
    // Needs its own branch: where the bound itself saturates, the comparison below would call this
    // report finite and uncut.
    if (reported == std::numeric_limits<std::uint32_t>::max()) {
        return {Kind::Infinite, reported, bound, true};
    }
    return {Kind::Finite, reported, std::min(reported, bound), reported > bound};
}

// ---------------------------------------------------------------------------------------------------------------
// In-process voices and their controls

namespace {

namespace rt = kavlo::realtime;

/// The capacities of an in-process voice's lanes and queues.
constexpr rt::RealtimeCapacities kVoiceCapacities{4096, 64, 2048, 512, 512, 256, 64};

// Ids start at 1, which leaves 0 free to mean "nothing registered" in VoiceControl.
std::atomic<std::size_t> voice_control_seq{0};

using Abandonment = std::function<void(rt::StoppedRealtimeProcessor)>;

/// This thread's callbacks for voices retired without their control. The flag outlives the table, so a call made
/// while the thread exits finds the table gone rather than touching it.
thread_local bool abandonments_gone = false;
struct AbandonmentTable {
    std::map<std::size_t, Abandonment> entries;
    // The flag is set before `entries` is destroyed, so a lookup made while the callbacks are
    // being released already gets null.
    ~AbandonmentTable() { abandonments_gone = true; }
};
// Each thread builds its own table on its first call, so an id registered on one thread is not
// found from another. Callers must handle null, which they get once the thread's table has been
// destroyed.
AbandonmentTable* abandonments() {
    if (abandonments_gone) {
        return nullptr;
    }
    thread_local AbandonmentTable table;
    return &table;
}

/// A voice's processor on the audio callback, over the plug-in host's session.
class HostedVoiceSession final : public RealtimeVoiceSession {
  public:
    explicit HostedVoiceSession(rt::RealtimeSession session) : session_(std::move(session)) {}
    // Views live in a fixed array, so this wrapper allocates nothing itself; channels past the
    // 64th are not passed on. It dereferences the session, so it must not be called after
    // into_stopped.
    std::size_t process(std::span<const std::span<float>> outputs, std::size_t frames) override {
        std::array<std::span<float>, 64> views;
        std::size_t count = std::min(outputs.size(), views.size());
        for (std::size_t c = 0; c < count; ++c) {
            // Clamped because `first` with more elements than the buffer holds is undefined.
            views[c] = outputs[c].first(std::min(frames, outputs[c].size()));
        }
        return session_->process(std::span<const std::span<float>>(views.data(), count));
    }
    bool quiesce_acknowledged() const override { return session_->quiesce_acked(); }
    std::optional<rt::StoppedRealtimeProcessor> into_stopped() override {
        if (!session_) {
            return std::nullopt;
        }
        rt::StoppedRealtimeProcessor stopped = std::move(*session_).into_stopped();
        // A moved-from optional still counts as engaged; the reset is what makes a second call
        // return none.
        session_.reset();
        return stopped;
    }

  private:
    std::optional<rt::RealtimeSession> session_;
};

}  // namespace

/// The module is declared first so that it outlives the stream whichever way the control goes.
struct LiveControl {
    kavlo::module::Module module;
    kavlo::stream::RealtimeControl32 control;
};

// VoiceControl owns this through a shared pointer and the abandonment callback watches it through
// a weak one. Whichever calls take() first gets the live control, so the stream is finished at
// most once.
class VoiceControlState {
  public:
    explicit VoiceControlState(LiveControl live) : live_(std::move(live)) {}
    /// The live control, leaving the state finished; none when it already was.
    std::optional<LiveControl> take() { return std::exchange(live_, std::nullopt); }

  private:
    std::optional<LiveControl> live_;
};

namespace {

// The control is taken before anything can fail, so a failed attempt also leaves the state
// finished and cannot be retried. `live` stays in scope to the end, which keeps the module alive
// while the stream is finished and destroyed.
base::Result<void, std::string> finish_state(VoiceControlState& state, rt::StoppedRealtimeProcessor stopped) {
    std::optional<LiveControl> live = state.take();
    if (!live) {
        return base::fail(std::string("realtime voice control was already finished"));
    }
    auto stream = std::move(live->control).finish_realtime(std::move(stopped));
    if (!stream) {
        return base::fail(kavlo::stream::message(stream.error()));
    }
    if (auto finished = std::move(*stream).finish(); !finished) {
        return base::fail(kavlo::stream::message(finished.error()));
    }
    return {};
}

}  // namespace

VoiceControl::VoiceControl(std::shared_ptr<VoiceControlState> state, std::size_t id)
    : state_(std::move(state)), id_(id) {}

VoiceControl::VoiceControl(VoiceControl&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

VoiceControl& VoiceControl::operator=(VoiceControl&& other) noexcept {
    if (this != &other) {
        if (id_ != 0) {
            // The id held so far is about to be overwritten, and its table entry would otherwise
            // stay behind. The self-assignment test above keeps a live entry from being erased
            // here.
            unregister_voice_control(id_);
        }
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

VoiceControl::~VoiceControl() {
    if (id_ != 0) {
        unregister_voice_control(id_);
    }
}

base::Result<void, std::string> VoiceControl::finish(rt::StoppedRealtimeProcessor stopped) && {
    // Unregistering first means no abandonment callback can be taken for a voice being finished
    // here. On a repeated call the id is 0, which matches no entry, and the emptied `state_`
    // yields the error.
    unregister_voice_control(id_);
    id_ = 0;
    std::shared_ptr<VoiceControlState> state = std::move(state_);
    if (!state) {
        return base::fail(std::string("realtime voice control was already finished"));
    }
    return finish_state(*state, std::move(stopped));
}

std::size_t register_voice_control(const std::shared_ptr<VoiceControlState>& state) {
    std::size_t id = voice_control_seq.fetch_add(1) + 1;
    // A weak pointer keeps the table from holding the plug-in open after its control is dropped.
    // It also covers a callback that was taken before the control went away and is run afterwards.
    std::weak_ptr<VoiceControlState> weak = state;
    if (AbandonmentTable* table = abandonments()) {
        table->entries[id] = [weak](rt::StoppedRealtimeProcessor stopped) {
            if (std::shared_ptr<VoiceControlState> alive = weak.lock()) {
                (void)finish_state(*alive, std::move(stopped));
            }
            // Otherwise the stopped processor is released as it goes out of scope here.
        };
    }
    return id;
}

void unregister_voice_control(std::size_t id) {
    if (AbandonmentTable* table = abandonments()) {
        table->entries.erase(id);
    }
}

// A callback can be taken once. None means the id is unknown on this thread, was already taken or
// unregistered, or the thread's table is gone.
std::optional<Abandonment> take_voice_abandonment(std::size_t id) {
    AbandonmentTable* table = abandonments();
    if (table == nullptr) {
        return std::nullopt;
    }
    auto found = table->entries.find(id);
    if (found == table->entries.end()) {
        return std::nullopt;
    }
    Abandonment callback = std::move(found->second);
    table->entries.erase(found);
    return callback;
}

// Each stage consumes the one before it, so a failure after the stream has started must put the
// pieces back together and finish the stream before returning.
base::Result<OpenedRealtimeVoice, std::string> open_realtime_voice(const std::filesystem::path& bundle,
                                                                   std::span<const std::uint8_t> state,
                                                                   std::uint32_t sample_rate, std::size_t block_frames,
                                                                   const transport::BlockTransport& initial) {
    auto module = kavlo::module::Module::open(bundle);
    if (!module) {
        return base::fail(kavlo::module::message(module.error()));
    }
    kavlo::factory::PluginFactory factory = kavlo::factory::PluginFactory::from_module(*module);
    auto classes = factory.classes();
    if (!classes) {
        return base::fail(kavlo::factory::message(classes.error()));
    }
    std::optional<kavlo::factory::PluginClass> processing = kavlo::factory::first_processing_class(*classes);
    if (!processing) {
        return base::fail(std::string("no audio component class"));
    }
    kavlo::stream::StreamConfig config;
    if (!state.empty()) {
        config.state = std::vector<std::uint8_t>(state.begin(), state.end());
    }
    config.sample_rate = sample_rate;
    config.max_block_frames = block_frames;
    config.tempo = initial.tempo_bpm;
    config.numerator = static_cast<std::int32_t>(initial.numerator);
    config.denominator = static_cast<std::int32_t>(initial.denominator);
    config.process_mode = kavlo::stream::ProcessMode::Realtime;
    auto stream = kavlo::stream::PluginStream::open(factory, processing->class_id, config);
    if (!stream) {
        return base::fail(kavlo::stream::message(stream.error()));
    }
    // Tail and latency are read now because start_realtime consumes the stream.
    BoundedRealtimeTail tail = BoundedRealtimeTail::from_report(stream->tail_frames(), sample_rate);
    std::uint32_t latency = stream->latency_samples();
    auto started = std::move(*stream).start_realtime(kVoiceCapacities);
    if (!started) {
        // The message is copied before the stream is moved out of the same error object. The
        // result of finishing is dropped so that the caller sees the original failure.
        std::string text = kavlo::stream::message(started.error().error);
        (void)std::move(started.error().stream).finish();
        return base::fail(std::move(text));
    }
    auto session = rt::RealtimeSession::create(std::move(started->token));
    if (!session) {
        std::string text = rt::message(session.error().error);
        // The failed session hands its token back; wrapped as a stopped processor, it lets the
        // control recover the stream and finish it.
        auto stream_back = std::move(started->control)
                               .finish_realtime(rt::StoppedRealtimeProcessor::from(std::move(session.error().token)));
        if (stream_back) {
            (void)std::move(*stream_back).finish();
        }
        return base::fail(std::move(text));
    }
    // Read before the session is moved into the voice below.
    std::size_t channels = session->total_output_channels();
    auto control_state =
        std::make_shared<VoiceControlState>(LiveControl{std::move(*module), std::move(started->control)});
    // The same id goes into the voice and its control, so whoever retires the voice alone can
    // still look up the callback.
    std::size_t id = register_voice_control(control_state);
    auto voice =
        std::make_unique<RealtimeVoice>(RealtimeVoice{std::make_unique<HostedVoiceSession>(std::move(*session)),
                                                      std::move(started->handle), id, latency, channels, tail});
    return OpenedRealtimeVoice{std::move(voice), VoiceControl(std::move(control_state), id)};
}

}  // namespace quova_audio::live_voice
