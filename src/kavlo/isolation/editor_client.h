// The host's end of a plug-in editor that runs in a worker: one request at a time, the single matching reply
// under a deadline, and large results received afterwards as a bounded sideband transfer. Whatever goes wrong
// with the worker (a failed send or receive, a reply that does not decode or does not match, a transfer that
// breaks its rules) ends the worker, and every later operation fails at once. Ordinary refusals leave the session
// usable, except those after which the plug-in's state can no longer be trusted.
//
// The client is generic over its transport, which gives it the session's control channel and a way to end the
// worker: the plain host session of an editor worker, or the live control core of a combined worker.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/checked.h"
#include "base/fnv1a.h"
#include "base/result.h"
#include "kavlo/audio_unit/discovery.h"
#include "kavlo/audio_unit/errors.h"
#include "kavlo/channel_context.h"
#include "kavlo/isolation/bootstrap_error.h"
#include "kavlo/isolation/editor_records.h"
#include "kavlo/isolation/offband.h"
#include "kavlo/isolation/program_identity_wire.h"
#include "kavlo/vst3/id.h"
#include "kavlo/vst3/parameter_edit.h"
#include "tunla/session/session.h"

namespace kavlo_isolation::workereditor {

/// How the worker process ended, as its reaper saw it.
using WorkerExitStatus = tunla::session::ChildExitStatus;

/// The longest a worker may take to die and be reaped once it is told to.
inline constexpr std::chrono::seconds kKillReapWindow{10};
inline constexpr std::uint64_t kBlobBound = 268'435'456;

struct WorkerEditorError {
    enum class Kind : std::uint8_t {
        InvalidConfiguration,          // text
        AudioUnitV3Unsupported,        // v3_reason
        Vst3UserPreset,                // optional text
        Vst3PresetClassMismatch,       // found, expected
        AudioUnitUserPreset,           // preset_error
        StandardPresetTargetMismatch,  // text, second_text: the two targets in their debug form
        MalformedComponentState,       // text
        InvalidAutomation,             // text
        InvalidEmbeddedSize,           // width, height
        AutomationRefused,
        Bootstrap,  // text
        NoAttachableView,
        AlreadyOpen,
        NotOpen,
        Refused,
        ViewCreationRefused,
        ViewAttachRefused,
        StateFailed,
        StateRejectedRestored,
        StateRollbackFailed,
        ResumeFailed,
        SuspendFailed,
        UnsupportedOnPlatform,
        InvalidResponse,  // text
        TimedOut,         // operation
        SessionFailed,    // operation, exit status
        FinishFailed,     // text
    };
    Kind kind = Kind::InvalidResponse;
    std::optional<std::string> text;
    std::string second_text;
    kavlo::id::ClassId found, expected;
    std::int32_t width = 0, height = 0;
    const char* operation = "";
    std::optional<WorkerExitStatus> exit;
    kavlo::audio_unit::AudioUnitV3UnsupportedReason v3_reason{};
    kavlo::audio_unit::AudioUnitUserPresetError preset_error;

    [[nodiscard]] static WorkerEditorError of(Kind kind, std::optional<std::string> text = std::nullopt) {
        WorkerEditorError e;
        e.kind = kind;
        e.text = std::move(text);
        return e;
    }
    [[nodiscard]] static WorkerEditorError timed_out(const char* operation) {
        WorkerEditorError e = of(Kind::TimedOut);
        e.operation = operation;
        return e;
    }
    [[nodiscard]] static WorkerEditorError session_failed(const char* operation, std::optional<WorkerExitStatus> exit) {
        WorkerEditorError e = of(Kind::SessionFailed);
        e.operation = operation;
        e.exit = exit;
        return e;
    }
    [[nodiscard]] static WorkerEditorError torn_down() {
        return of(Kind::InvalidResponse, "the editor session was torn down by an earlier failure");
    }
};

/// The display text: "worker editor operation pump_editor timed out", "no editor is open on this session".
[[nodiscard]] std::string message(const WorkerEditorError& error);

/// The error a refusal status stands for; none for a status the table does not know.
[[nodiscard]] std::optional<WorkerEditorError> refusal_error(std::uint32_t status);

/// Statuses after which the worker's plug-in state can no longer be trusted: the worker is ended.
[[nodiscard]] constexpr bool refusal_ends_worker(std::uint32_t status) {
    return status >= 10 && status <= 12;
}

/// Milliseconds for the worker's pump: 0 and 1 both become 1; above the largest u32 it is the largest u32.
[[nodiscard]] std::uint32_t pump_milliseconds(std::chrono::nanoseconds timeout);

/// Adds the editor window class to a worker's environment when one is given.
void append_editor_window_environment(std::vector<std::pair<std::string, std::string>>& environment,
                                      const std::optional<std::string>& window_class);

/// Hands an editor worker the X display the application shows its windows on (and the display's
/// authorisation), as far as the application's own environment names them. A worker starts with none of the
/// application's variables.
void append_display_environment(std::vector<std::pair<std::string, std::string>>& environment);

/// The plug-in a host asks a worker to open: a VST 3 class of a bundle, or an Audio Unit.
struct Vst3Component {
    std::string bundle_path;
    kavlo::id::ClassId class_id;
    friend bool operator==(const Vst3Component&, const Vst3Component&) = default;
};
using PluginComponent = std::variant<Vst3Component, kavlo::audio_unit::AudioUnitComponent>;

/// What the standard presets of a live plug-in must target: its VST 3 class or its Audio Unit component.
using StandardPresetTarget = std::variant<kavlo::id::ClassId, kavlo::audio_unit::AudioUnitComponentId>;

/// The target of the plug-in the worker reports ready, when it is the one requested: "the worker opened a
/// different VST3 component class than requested", "the worker's ready target format does not match the
/// requested plug-in".
[[nodiscard]] base::Result<StandardPresetTarget, const char*> standard_preset_target_from_ready(
    const offband::EditorTarget& ready, const PluginComponent& requested);

/// The transport: the session's control channel, whether it is gone, and the way to end the worker.
template <class T>
concept EditorControlTransport = requires(T& t, std::uint32_t kind, std::span<const std::uint8_t> bytes,
                                          tunla::session::AbsoluteDeadline d) {
    { t.torn_down() } -> std::same_as<bool>;
    { t.send_control(kind, bytes, d) } -> std::same_as<base::Result<void, tunla::session::SessionFailure>>;
    {
        t.receive_control(d)
        } -> std::same_as<base::Result<tunla::session::ControlFrame, tunla::session::SessionFailure>>;
    { t.editor_abort() } -> std::same_as<std::optional<WorkerExitStatus>>;
};

/// A plain host session can also be shut down in order.
template <class T>
concept EditorFinishTransport = EditorControlTransport<T> && requires(T& t, tunla::session::AbsoluteDeadline d) {
    { t.shutdown(d) } -> std::same_as<base::Result<std::optional<WorkerExitStatus>, session::SessionBootstrapError>>;
};

struct PumpResult {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool window_closed = false;
};

struct ObservedProgramIdentity {
    kavlo::program_identity::ProgramIdentitySnapshot snapshot;
    editor::reply::ProgramIdentity::Outcome outcome = editor::reply::ProgramIdentity::Outcome::None;
    std::uint64_t sequence = 0;
};

/// What became of a channel context: delivered, not delivered for a reason, or refused.
using ChannelContextOutcome = std::variant<std::monostate, kavlo::channel_context::ChannelContextReason,
                                           kavlo::channel_context::ChannelContextError>;

class EditorClientState {
  public:
    EditorClientState(editor::HostWindow host_window, bool close_button,
                      tunla::session::AbsoluteDeadline session_deadline, std::chrono::nanoseconds operation_timeout,
                      bool operation_timeout_unclamped, std::uint64_t session_epoch)
        : host_window_(host_window),
          close_button_(close_button),
          session_deadline_(session_deadline),
          operation_timeout_(operation_timeout),
          operation_timeout_unclamped_(operation_timeout_unclamped),
          session_epoch_(session_epoch) {}

    template <EditorControlTransport T>
    base::Result<std::pair<std::int32_t, std::int32_t>, WorkerEditorError> open_editor(T& t, bool detached) {
        const auto request = detached ? editor::EditorRequest::plain(editor::EditorOperation::OpenDetached)
                                      : editor::EditorRequest::open_windowed(host_window_, close_button_);
        editor::EditorReply reply = TRY(request_reply(t, request, "open_editor"));
        const auto* open = std::get_if<editor::reply::Open>(&reply.body);
        if (!open) {
            return base::fail(unexpected(t));
        }
        editor_open_ = true;
        return std::pair{open->width, open->height};
    }

    template <EditorControlTransport T>
    base::Result<PumpResult, WorkerEditorError> pump_editor(T& t, std::chrono::nanoseconds timeout) {
        editor::EditorReply reply = TRY(request_reply(
            t, editor::EditorRequest::plain(editor::EditorOperation::Pump, pump_milliseconds(timeout)), "pump_editor"));
        const auto* pump = std::get_if<editor::reply::Pump>(&reply.body);
        if (!pump) {
            return base::fail(unexpected(t));
        }
        if (pump->window_closed) {
            editor_open_ = false;
        }
        return PumpResult{pump->width, pump->height, pump->window_closed};
    }

    template <EditorControlTransport T>
    base::Result<void, WorkerEditorError> raise_editor(T& t) {
        return no_body(t, editor::EditorRequest::plain(editor::EditorOperation::Raise), "raise_editor");
    }

    template <EditorControlTransport T>
    base::Result<void, WorkerEditorError> close_editor(T& t) {
        TRY(no_body(t, editor::EditorRequest::plain(editor::EditorOperation::Close), "close_editor"));
        editor_open_ = false;
        return {};
    }

    template <EditorControlTransport T>
    base::Result<void, WorkerEditorError> select_audio_unit_factory_preset(T& t, std::int32_t preset) {
        return no_body(t,
                       editor::EditorRequest::plain(editor::EditorOperation::SelectAudioUnitFactoryPreset,
                                                    static_cast<std::uint32_t>(preset)),
                       "select_audio_unit_factory_preset");
    }

    template <EditorControlTransport T>
    base::Result<std::vector<std::uint8_t>, WorkerEditorError> save_component_state(T& t) {
        constexpr const char* kName = "save_component_state";
        editor::EditorReply reply =
            TRY(request_reply(t, editor::EditorRequest::plain(editor::EditorOperation::SaveState), kName));
        const auto* blob = std::get_if<editor::reply::Blob>(&reply.body);
        if (!blob || reply.operation != static_cast<std::uint32_t>(editor::EditorOperation::SaveState)) {
            return base::fail(unexpected(t));
        }
        return receive_blob_bounded(t, blob->length, kBlobBound, kName);
    }

    template <EditorControlTransport T>
    base::Result<std::vector<kavlo::controller::ParameterEdit>, WorkerEditorError> take_parameter_edits(T& t) {
        editor::EditorReply reply =
            TRY(request_reply(t, editor::EditorRequest::plain(editor::EditorOperation::DrainEdits, editor::kEditBound),
                              "take_parameter_edits"));
        auto* drain = std::get_if<editor::reply::Drain>(&reply.body);
        if (!drain) {
            return base::fail(unexpected(t));
        }
        dropped_parameter_edits_ = base::saturating_add(dropped_parameter_edits_, drain->dropped);
        return std::move(drain->edits);
    }

    template <EditorControlTransport T>
    base::Result<std::vector<editor::AudioUnitParameterEdit>, WorkerEditorError> take_audio_unit_parameter_edits(T& t) {
        editor::EditorReply reply = TRY(request_reply(
            t, editor::EditorRequest::plain(editor::EditorOperation::DrainAudioUnitEdits, editor::kAudioUnitEditBound),
            "take_audio_unit_parameter_edits"));
        auto* drain = std::get_if<editor::reply::AudioUnitDrain>(&reply.body);
        if (!drain) {
            return base::fail(unexpected(t));
        }
        dropped_audio_unit_parameter_edits_ = base::saturating_add(dropped_audio_unit_parameter_edits_, drain->dropped);
        return std::move(drain->edits);
    }

    template <EditorControlTransport T>
    base::Result<editor::AudioUnitPresetObservation, WorkerEditorError> audio_unit_presets(T& t) {
        constexpr const char* kName = "audio_unit_presets";
        editor::EditorReply reply =
            TRY(request_reply(t, editor::EditorRequest::plain(editor::EditorOperation::AudioUnitPresets), kName));
        const auto* blob = std::get_if<editor::reply::Blob>(&reply.body);
        if (!blob || reply.operation != static_cast<std::uint32_t>(editor::EditorOperation::AudioUnitPresets)) {
            return base::fail(unexpected(t));
        }
        std::vector<std::uint8_t> bytes = TRY(receive_blob_bounded(t, blob->length, kBlobBound, kName));
        auto observation = editor::decode_audio_unit_preset_observation(bytes);
        if (!observation) {
            return base::fail(abort(t, kName));
        }
        return std::move(*observation);
    }

    template <EditorControlTransport T>
    base::Result<ObservedProgramIdentity, WorkerEditorError> observe_program_identity_with_processor_observation(
        T& t, std::uint32_t unit) {
        constexpr const char* kName = "observe_program_identity";
        editor::EditorReply reply =
            TRY(request_reply(t, editor::EditorRequest::plain(editor::EditorOperation::ProgramIdentity, unit), kName));
        const auto* identity = std::get_if<editor::reply::ProgramIdentity>(&reply.body);
        if (!identity) {
            return base::fail(unexpected(t));
        }
        std::vector<std::uint8_t> bytes = TRY(receive_blob_bounded(t, identity->blob_length, kBlobBound, kName));
        auto snapshot = program_identity_wire::decode_program_identity_snapshot(bytes, session_epoch_);
        const auto requested = static_cast<std::int32_t>(unit);
        if (!snapshot || snapshot->unit_id != requested || snapshot->selection.unit_id != requested) {
            return base::fail(abort(t, kName));
        }
        return ObservedProgramIdentity{std::move(*snapshot), identity->outcome, identity->sequence};
    }

    template <EditorControlTransport T>
    base::Result<ChannelContextOutcome, WorkerEditorError> set_channel_context(
        T& t, const kavlo::channel_context::ChannelContext& context) {
        constexpr const char* kName = "set_channel_context";
        if (auto valid = context.validate(); !valid) {
            return ChannelContextOutcome(valid.error());
        }
        const tunla::session::AbsoluteDeadline deadline = operation_deadline();
        const auto request =
            editor::EditorRequest::channel_context(static_cast<std::uint32_t>(context.name.size()), context.color);
        TRY(send_request(t, request, deadline, kName));
        const auto name = std::span(reinterpret_cast<const std::uint8_t*>(context.name.data()), context.name.size());
        if (auto sent = offband::send_state(name, t, deadline); !sent) {
            return base::fail(send_failure(t, sent.error(), kName));
        }
        editor::EditorReply reply = TRY(receive_reply(t, request, kName));
        const auto* outcome = std::get_if<editor::reply::ChannelContext>(&reply.body);
        if (!outcome) {
            return base::fail(unexpected(t));
        }
        using O = editor::reply::ChannelContext::Outcome;
        using Reason = kavlo::channel_context::ChannelContextReason;
        switch (outcome->outcome) {
            case O::Applied:
                return ChannelContextOutcome(std::monostate{});
            case O::NoInfoListener:
                return ChannelContextOutcome(Reason::NoInfoListener);
            case O::NoContextName:
                return ChannelContextOutcome(Reason::NoContextName);
            case O::Rejected:
                break;
        }
        return ChannelContextOutcome(kavlo::channel_context::ChannelContextError{
            kavlo::channel_context::ChannelContextError::Kind::Rejected, "", outcome->result});
    }

    /// Imports a VST 3 preset file the caller has validated against the live plug-in: the request, then the file.
    template <EditorControlTransport T>
    base::Result<void, WorkerEditorError> import_vst3_user_preset_prevalidated(T& t,
                                                                               std::span<const std::uint8_t> preset) {
        constexpr const char* kName = "import_vst3_user_preset";
        const tunla::session::AbsoluteDeadline deadline = operation_deadline();
        const auto request = editor::EditorRequest::plain(editor::EditorOperation::ImportVst3Preset);
        TRY(send_request(t, request, deadline, kName));
        if (auto sent = offband::send_state(preset, t, deadline); !sent) {
            return base::fail(send_failure(t, sent.error(), kName));
        }
        editor::EditorReply reply = TRY(receive_reply(t, request, kName));
        if (!std::holds_alternative<editor::reply::NoBody>(reply.body)) {
            return base::fail(unexpected(t));
        }
        return {};
    }

    /// The orderly end over the plain session; the worker's exit status.
    template <EditorFinishTransport T>
    base::Result<std::optional<WorkerExitStatus>, WorkerEditorError> finish(T& t) {
        if (t.torn_down()) {
            return base::fail(WorkerEditorError::torn_down());
        }
        auto deadline = tunla::session::AbsoluteDeadline::after(
            std::max<std::chrono::nanoseconds>(session_deadline_.remaining(), kKillReapWindow));
        auto done = t.shutdown(deadline ? *deadline : session_deadline_);
        if (!done) {
            return base::fail(
                WorkerEditorError::of(WorkerEditorError::Kind::FinishFailed, debug_text_of(done.error())));
        }
        return *done;
    }

    /// One request and its reply, the reply's status already mapped: the shared step of every operation.
    template <EditorControlTransport T>
    base::Result<editor::EditorReply, WorkerEditorError> request_reply(T& t, const editor::EditorRequest& request,
                                                                       const char* name) {
        TRY(send_request(t, request, operation_deadline(), name));
        return receive_reply(t, request, name);
    }

    /// The transfer that follows a blob reply, checked chunk by chunk and bounded by `bound`.
    template <EditorControlTransport T>
    base::Result<std::vector<std::uint8_t>, WorkerEditorError> receive_blob_bounded(T& t, std::uint64_t announced,
                                                                                    std::uint64_t bound,
                                                                                    const char* name) {
        if (announced > bound) {
            return base::fail(abort(t, name));
        }
        const tunla::session::AbsoluteDeadline deadline = operation_deadline();
        offband::StateAssembly assembly(bound, "sideband blob exceeds its operation-specific bound");
        for (;;) {
            if (t.torn_down()) {
                return base::fail(WorkerEditorError::torn_down());
            }
            // Within a transfer every failure, a passed deadline included, ends the worker the same way.
            auto frame = t.receive_control(deadline);
            if (!frame) {
                return base::fail(abort(t, name));
            }
            if (frame->kind == offband::kStateChunkKind) {
                if (!assembly.accept_chunk(frame->payload)) {
                    return base::fail(abort(t, name));
                }
                continue;
            }
            if (frame->kind != offband::kStateEndKind) {
                return base::fail(abort(t, name));
            }
            auto bytes = assembly.accept_end(frame->payload);
            if (!bytes || bytes->size() != announced) {
                return base::fail(abort(t, name));
            }
            return std::move(*bytes);
        }
    }

    [[nodiscard]] bool editor_open() const { return editor_open_; }
    /// How long each later request waits for its reply.
    void set_operation_timeout(std::chrono::nanoseconds timeout) { operation_timeout_ = timeout; }
    [[nodiscard]] std::uint32_t dropped_parameter_edits() const { return dropped_parameter_edits_; }
    [[nodiscard]] std::uint32_t dropped_audio_unit_parameter_edits() const {
        return dropped_audio_unit_parameter_edits_;
    }

  private:
    /// The operation's timeout, cut to what is left of the session unless unclamped.
    [[nodiscard]] tunla::session::AbsoluteDeadline operation_deadline() const;

    template <EditorControlTransport T>
    [[nodiscard]] WorkerEditorError abort(T& t, const char* name) {
        return WorkerEditorError::session_failed(name, t.editor_abort());
    }

    template <EditorControlTransport T>
    [[nodiscard]] WorkerEditorError send_failure(T& t, const offband::SendStateError& error, const char* name) {
        const std::optional<WorkerExitStatus> exit = t.editor_abort();
        if (const auto* failure = std::get_if<tunla::session::SessionFailure>(&error);
            failure && failure->reason.kind == tunla::session::SessionError::Kind::DeadlineExpired) {
            return WorkerEditorError::timed_out(name);
        }
        return WorkerEditorError::session_failed(name, exit);
    }

    template <EditorControlTransport T>
    [[nodiscard]] WorkerEditorError unexpected(T& t) {
        return abort(t, "reply");
    }

    template <EditorControlTransport T>
    base::Result<void, WorkerEditorError> send_request(T& t, const editor::EditorRequest& request,
                                                       tunla::session::AbsoluteDeadline deadline, const char* name) {
        if (t.torn_down()) {
            return base::fail(WorkerEditorError::torn_down());
        }
        const std::vector<std::uint8_t> bytes = editor::encode_editor_request(request);
        if (auto sent = t.send_control(editor::kRequestKind, bytes, deadline); !sent) {
            return base::fail(send_failure(t, offband::SendStateError(std::move(sent.error())), name));
        }
        return {};
    }

    template <EditorControlTransport T>
    base::Result<editor::EditorReply, WorkerEditorError> receive_reply(T& t, const editor::EditorRequest& request,
                                                                       const char* name) {
        const tunla::session::AbsoluteDeadline deadline = operation_deadline();
        if (t.torn_down()) {
            return base::fail(WorkerEditorError::torn_down());
        }
        auto frame = t.receive_control(deadline);
        if (!frame) {
            return base::fail(send_failure(t, offband::SendStateError(std::move(frame.error())), name));
        }
        if (frame->kind != editor::kReplyKind) {
            return base::fail(abort(t, name));
        }
        auto reply = editor::decode_editor_reply(frame->payload);
        if (!reply) {
            return base::fail(abort(t, name));
        }
        if (reply->status != editor::kDoneStatus) {
            if (!answers(request, reply->operation)) {
                return base::fail(abort(t, name));
            }
            if (refusal_ends_worker(reply->status)) {
                (void)t.editor_abort();
            }
            auto error = refusal_error(reply->status);
            if (!error) {
                return base::fail(WorkerEditorError::of(WorkerEditorError::Kind::InvalidResponse,
                                                        "editor refusal status is unknown"));
            }
            return base::fail(std::move(*error));
        }
        if (!answers(request, reply->operation)) {
            return base::fail(unexpected(t));
        }
        return std::move(*reply);
    }

    /// Whether a reply's operation answers the request: both open forms are answered as the windowed one.
    [[nodiscard]] static bool answers(const editor::EditorRequest& request, std::uint32_t operation);

    template <EditorControlTransport T>
    base::Result<void, WorkerEditorError> no_body(T& t, const editor::EditorRequest& request, const char* name) {
        editor::EditorReply reply = TRY(request_reply(t, request, name));
        if (!std::holds_alternative<editor::reply::NoBody>(reply.body)) {
            return base::fail(unexpected(t));
        }
        return {};
    }

    editor::HostWindow host_window_;
    bool close_button_;
    tunla::session::AbsoluteDeadline session_deadline_;
    std::chrono::nanoseconds operation_timeout_;
    bool operation_timeout_unclamped_;
    std::uint64_t session_epoch_;
    std::uint32_t dropped_parameter_edits_ = 0;
    std::uint32_t dropped_audio_unit_parameter_edits_ = 0;
    bool editor_open_ = false;
};

}  // namespace kavlo_isolation::workereditor
