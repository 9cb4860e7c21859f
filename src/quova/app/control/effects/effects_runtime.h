// The application's one effect operation at a time: capturing the live plug-in states of the running effect graph
// before anything replaces it ("quova-fx-capture"), preparing a new graph after the chains changed
// ("quova-fx-prepare"), opening a slot's editor ("quova-fx-editor"), and the effect guard that every audio
// replacement, save, export, freeze and source edit passes first. Everything but the worker bodies runs on the UI
// thread, which polls the one answer of a worker without waiting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/result.h"
#include "quova/app/editors/effect_editor_pump.h"
#include "quova/app/playback/effect_hosting.h"
#include "quova/app/shell/state.h"
#include "quova/audio/effect_graph.h"
#include "quova/audio/fx.h"

namespace quova_app_control_effects {

inline constexpr std::string_view kOperationQueued = "An effect operation is already queued.";
inline constexpr std::string_view kWorkerEnded = "The effect worker operation ended unexpectedly.";
inline constexpr std::string_view kBeingPrepared = "Effects are being prepared after a transport or plugin change.";
inline constexpr std::string_view kSessionEnded = "The effect session has ended.";
inline constexpr std::string_view kCaptureFailedRefusal =
    "Effect state capture failed. Retry or bypass the effects before rendering audio.";

/// What a preparation was made for; a graph made for other values is never installed.
struct PrepareKey {
    std::uint64_t document_generation = 0;
    std::uint64_t session = 0;  // the real-time session of the coordinator
    std::uint64_t effect_epoch = 0;
    std::uint64_t block_frames = 0;
    friend bool operator==(const PrepareKey&, const PrepareKey&) = default;
};

struct Prepared {
    std::unique_ptr<base::Result<quova_audio::effect_graph::PreparedEffectGraph, quova_audio::fx::FxError>> result;
    PrepareKey key;
};
struct Captured {
    base::Result<quova_audio::fx::EffectGraphConfig, quova_audio::fx::FxError> result;
    std::uint64_t document_generation = 0;
};
struct EditorOpened {
    std::optional<quova_audio::fx::FxError> error;
};
/// The one answer of an effect worker.
using Outcome = std::variant<Prepared, Captured, EditorOpened>;

/// A worker's body, run on its own named thread.
using Work = std::function<void()>;

/// A dispatch made ready; kept whole when its thread could not start, for "Retry effects".
struct FailedDispatch {
    base::Receiver<Outcome> outcome;
    std::string thread;
    std::uint64_t document_generation = 0;
    Work work;
};

/// Starts a detached thread of that name; the system's text when it cannot.
using EffectThreadStarter = std::function<base::Result<void, std::string>(std::string name, Work work)>;
[[nodiscard]] EffectThreadStarter detached_thread_starter();

/// The live graph of the coordinator as the effect operations see it.
struct EffectsSession {
    std::uint64_t session = 0;
    std::uint32_t sample_rate = 0;
    std::optional<std::uint64_t> block_frames;  // unknown until the device has called back
    bool stream_open = false;
};

class EffectsHost;
/// An operation held back until the effect work before it is done; it runs once, on the application.
using EffectOperation = std::function<void(EffectsHost&)>;

/// What the effect operations need of the application.
class EffectsHost {
  public:
    virtual ~EffectsHost() = default;
    [[nodiscard]] virtual quova_app_shell::ShellState& shell() = 0;
    [[nodiscard]] virtual std::uint64_t document_generation() = 0;
    /// The real-time session of the coordinator; none without one.
    [[nodiscard]] virtual std::optional<EffectsSession> effects_session() = 0;
    /// Whether a graph is installed, and its shared status.
    [[nodiscard]] virtual std::optional<quova_audio::effect_graph::EffectGraphStatus> installed_status() = 0;
    /// The graph with its control, taken out of the engine; none when nothing came out.
    [[nodiscard]] virtual std::optional<quova_app_playback::DetachedEffects> take_graph() = 0;
    virtual base::Result<void, std::string> install_graph(
        std::unique_ptr<quova_audio::effect_graph::RealtimeEffectGraph> graph,
        quova_audio::effect_graph::EffectGraphControl control) = 0;
    /// The installed graph's shared control; null without a graph.
    [[nodiscard]] virtual std::shared_ptr<quova_app_playback::SharedEffectControl> live_control() = 0;
    virtual void pause_output() = 0;
    virtual void start_stream_paused() = 0;
    /// Unfreezes each part whose frozen audio was rendered through another chain than it has now.
    virtual void invalidate_effect_freezes() = 0;
    /// Unfreezes the part; its refusals apply.
    virtual void unfreeze(std::size_t part) = 0;
    /// The play request of the transport.
    virtual void play() = 0;
    /// A save that waited behind a capture is offered again later.
    virtual void retry_save(std::filesystem::path target) = 0;
    /// Whether the effect catalog holds entries, whether a scan finished, and whether it verified the slot.
    [[nodiscard]] virtual bool catalog_has_entries() = 0;
    [[nodiscard]] virtual bool scan_completed() = 0;
    [[nodiscard]] virtual bool knows_effect(const quova_audio::fx::EffectSlot& slot) = 0;
    virtual void start_scan() = 0;
    [[nodiscard]] virtual base::Result<std::string, std::string> worker_executable() = 0;
    /// Prepares the graph on the calling thread; the real one starts an effect worker for every slot.
    [[nodiscard]] virtual std::function<
        base::Result<quova_audio::effect_graph::PreparedEffectGraph, quova_audio::fx::FxError>(
            const quova_audio::fx::EffectGraphConfig&, std::uint32_t, std::size_t, const std::string&)>
    preparer() = 0;
    virtual void request_redraw() = 0;
};

struct QueuedOperation {
    EffectOperation run;
    std::uint64_t document_generation = 0;
};
struct ResumeAfterPrepare {
    std::uint64_t document_generation = 0;
    std::uint64_t transport_revision = 0;
};

/// The application's effect state.
struct EffectsRuntime {
    std::optional<PrepareKey> prepare_key;
    std::optional<ResumeAfterPrepare> resume_after_prepare;
    std::optional<base::Receiver<Outcome>> in_flight;
    /// The thread name of the running operation.
    std::string in_flight_work;
    std::optional<FailedDispatch> failed_dispatch;
    /// Keeps the open effect editors of the live graph responsive.
    quova_app_editors::EffectEditorPump editor_pump;
    /// The chains before the last change, reinstated when the change is rejected.
    std::optional<quova_audio::fx::EffectGraphConfig> rollback_config;
    std::optional<std::filesystem::path> pending_save_target;
    std::optional<EffectOperation> outcome_callback;
    std::optional<QueuedOperation> effect_continuation;
    bool dispatch_failed = false;
    EffectThreadStarter start_thread = detached_thread_starter();
};

/// What the guard did with the operation held back behind it.
enum class EffectGuard : std::uint8_t {
    Proceed,   // no graph is installed and nothing runs: the caller goes on now
    Deferred,  // the continuation runs once the live effect states are captured (or on a retry)
    Dropped,   // another operation already waits; the effects notice says so
};
[[nodiscard]] EffectGuard guard_effects(EffectsRuntime& runtime, EffectsHost& host, EffectOperation continuation);
/// The guard: true when the caller must not go on now, because the continuation (or a retry) carries the work
/// on after the live effect states were captured; false when no graph is installed.
bool capture_effects_before(EffectsRuntime& runtime, EffectsHost& host, EffectOperation continuation);
/// A capture of the live effect states runs, or a save waits behind one.
[[nodiscard]] bool effect_capture_pending(const EffectsRuntime& runtime);

/// Starts the dispatch's thread, or keeps the dispatch for "Retry effects" and says why it did not start.
void spawn_effect_work(EffectsRuntime& runtime, EffectsHost& host, FailedDispatch dispatch);
/// Captures the live states of the detached graph on "quova-fx-capture"; `after` runs once they are installed.
void start_effect_capture(EffectsRuntime& runtime, EffectsHost& host, quova_app_playback::DetachedEffects effects,
                          EffectOperation after);
/// Prepares a graph of the shell's chains for `key` on "quova-fx-prepare".
void start_effect_prepare(EffectsRuntime& runtime, EffectsHost& host, PrepareKey key, std::uint32_t sample_rate,
                          std::string worker);

/// The frame's effect step: the answer of a running operation, then, with none running, the queued operation, the
/// running graph's health, or the preparation of a graph the chains call for.
/// A play request the shell refused while the chains were not ready waits for their graph: it is honoured when
/// the graph installs for this document and the transport has not moved since.
void defer_play_until_prepared(EffectsRuntime& runtime, EffectsHost& host);
void finish_effect_operation(EffectsRuntime& runtime, EffectsHost& host);
void tick_effects(EffectsRuntime& runtime, EffectsHost& host);

/// A change that cannot play: the message shows and the chains before it come back.
void reject_effect_change(EffectsRuntime& runtime, EffectsHost& host, std::string message);
/// Why audio may not be rendered through the effects now; none when it may.
[[nodiscard]] std::optional<std::string> effect_render_refusal(const EffectsRuntime& runtime, EffectsHost& host);
/// The musician abandoned the request that waited for a retry: what would have run after it is dropped.
void cancel_effect_retry_intent(EffectsRuntime& runtime);
/// Another document: the running work and what it held are released off this thread and all starts over.
void reset_effect_runtime_for_document(EffectsRuntime& runtime, EffectsHost& host);

}  // namespace quova_app_control_effects
