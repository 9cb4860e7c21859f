/*
 * Opens the plug-in selected by the environment and answers editor requests for it until a
 * shutdown record arrives or something fails. run_editor_worker reports whether the plug-in
 * opened, then decodes one request at a time and passes it to service_editor_request. There serve
 * first collects whatever data follows the request, the EditorService does the work, and the reply
 * goes out with its blob, if there is one, behind it. A refusal is an ordinary reply and the loop
 * continues; an error passed up through TRY ends the worker. One deadline is handed to the sends
 * and receives throughout.
 */
#include "kavlo/isolation/editor_worker.h"

#include "base/utf8.h"
#include "kavlo/audio_unit/instance.h"
#include "kavlo/audio_unit/platform/audio_toolbox.h"
#include "kavlo/isolation/records.h"
#include "kavlo/isolation/worker_plugin.h"

namespace kavlo_isolation::edworker {

namespace {

namespace ts = tunla::session;
using editor::EditorOperation;
using session::SessionBootstrapError;
using Op = EditorOperation;

// The plain editor worker's fixed setup: its controller never plays, so any rate and a small block serve.
constexpr double kEditorSampleRate = 48'000.0;
constexpr std::size_t kEditorBlockFrames = 64;
constexpr kavlo::prepared::ProcessMode kEditorProcessMode = kavlo::prepared::ProcessMode::Offline;
constexpr std::uint64_t kAudioUnitBlockFrames = 64;
constexpr std::size_t kAudioUnitEmittedEvents = 512;
constexpr double kAudioUnitSampleRate = 44'100.0;
/// A unit offers a view when its Cocoa-UI property is a whole number of pointers within these bounds.
constexpr std::uint32_t kViewInfoSmallest = 16;
constexpr std::uint32_t kViewInfoLargest = 65'536;

// For failures in the content of an editor exchange; session_failure wraps those of the transport.
SessionBootstrapError editor_op(const char* reason) {
    return SessionBootstrapError(session::bootstrap::EditorOp{reason});
}

SessionBootstrapError session_failure(ts::SessionFailure failure) {
    return SessionBootstrapError(session::bootstrap::Session{failure});
}

// Borrows the vector's bytes, so the view must not outlive the vector or a change to it;
// announced_name copies the text before returning it.
std::string_view text_of(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

/// The name that followed a request: exactly as long as announced, and UTF-8.
base::Result<std::string, SessionBootstrapError> announced_name(const std::vector<std::uint8_t>& bytes,
                                                                std::uint32_t announced, const char* wrong_length,
                                                                const char* not_utf8) {
    // The announcement counts bytes, not characters: a name made of one two-byte UTF-8 character
    // must be announced as 2.
    if (bytes.size() != announced) {
        return base::fail(editor_op(wrong_length));
    }
    if (!base::is_valid_utf8(text_of(bytes))) {
        return base::fail(editor_op(not_utf8));
    }
    return std::string(text_of(bytes));
}

/// A state or preset document of up to 256 MiB, received on the helper thread while the plug-in's windows keep
/// being serviced.
base::Result<std::vector<std::uint8_t>, SessionBootstrapError> receive_restore_state_serviced(
    idleloop::ServicedControl& control, ts::AbsoluteDeadline deadline) {
    return control.with_session_while_serviced(
        [&](idleloop::ReceiverSession& session) { return receive_restore_state(session, deadline); });
}

base::Result<Served, SessionBootstrapError> serve(EditorService& service, idleloop::ServicedControl& control,
                                                  const editor::DecodedEditorRequest& decoded,
                                                  ts::AbsoluteDeadline deadline) {
    const editor::EditorRequest& request = decoded.request;
    // Operations with a payload read it here in full, before the service decides anything. Left
    // unread, it would be in the way when the loop waits for the next request.
    switch (request.operation) {
        // These skip the stopped check at the end, so they still reach the service after the
        // plug-in's owner has stopped.
        case Op::Close:
        case Op::SaveState:
        case Op::ExportVst3Preset:
            return service.dispatch(decoded);
        case Op::SetState:
            return service.set_state(TRY(receive_restore_state_serviced(control, deadline)));
        case Op::ImportVst3Preset:
            return service.import_vst3_preset(TRY(receive_restore_state_serviced(control, deadline)));
        case Op::ImportAudioUnitPreset:
            return service.import_audio_unit_preset(TRY(receive_restore_state_serviced(control, deadline)));
        case Op::ExportAudioUnitPreset: {
            const auto bytes = TRY(receive_bounded_editor_blob(control, kPresetNameBound, deadline));
            const std::string name = TRY(announced_name(bytes, request.first,
                                                        "Audio Unit preset name length does not match its announcement",
                                                        "Audio Unit preset name is not UTF-8"));
            return service.export_audio_unit_preset(name);
        }
        case Op::ChannelContext: {
            const auto bytes = TRY(receive_bounded_editor_blob(control, kChannelNameBound, deadline));
            kavlo::channel_context::ChannelContext context;
            context.name =
                TRY(announced_name(bytes, request.first, "channel name length does not match its announcement",
                                   "channel name is not UTF-8"));
            // The upper half says whether a colour was sent and the lower half holds it:
            // 0x1'00FF8040 sets 0x00FF8040, while an upper half of 0 leaves the colour unset,
            // which differs from colour 0.
            if ((request.second >> 32) == 1) {
                context.color = static_cast<std::uint32_t>(request.second);
            }
            // Checked once name and colour are both in place. A breach is returned as an error,
            // which ends the worker, not as a refusal.
            if (!context.validate()) {
                return base::fail(editor_op("channel name breaks the channel-context invariants"));
            }
            return service.set_channel_context(context);
        }
        default:
            break;
    }
    // Reached only by operations without a payload of their own. With the owner stopped they get a
    // refusal with no blob, and the worker goes on serving.
    if (service.owner().stopped()) {
        return Served{refusal(request.operation, RefusalStatus::PluginRefused), std::nullopt};
    }
    return service.dispatch(decoded);
}

/// What the worker opened: the plug-in's owner with its editor facts, or nothing.
struct OpenedEditor {
    EditorControllerOwner owner;
    // Asked once while opening; the same answer goes into the ready message and to the
    // EditorService.
    bool has_view = false;
    offband::EditorTarget target;
};

// Asks only for the property's size, so no view is made. A size of 24 passes; 8 is below the lower
// bound, and 20 is not a multiple of 8.
bool audio_unit_offers_view(kavlo::audio_unit::platform::AudioUnit unit) {
    namespace p = kavlo::audio_unit::platform;
    std::uint32_t size = 0;
    return p::AudioUnitGetPropertyInfo(unit, p::kAudioUnitProperty_CocoaUI, p::kAudioUnitScope_Global, 0, &size,
                                       nullptr) == p::noErr &&
           size >= kViewInfoSmallest && size <= kViewInfoLargest && size % 8 == 0;
}

std::optional<OpenedEditor> open_vst3(const workerplugin::Vst3Selection& selection) {
    auto selected = workerplugin::open_selected_class(selection);
    if (!selected) {
        return std::nullopt;
    }
    // Both references point into selected, which must stay alive until the session is open and the
    // result is built.
    const kavlo::factory::PluginFactory& factory = selected->factory;
    const kavlo::id::ClassId& class_id = selected->class_id;
    kavlo::controller::ControllerOpenOptions options;
    options.sample_rate = kEditorSampleRate;
    auto inner = kavlo::controller::open_session(factory, class_id, options, kEditorBlockFrames, kEditorProcessMode,
                                                 kavlo::prepared::SampleFormat::F32, false);
    if (!inner) {
        return std::nullopt;
    }
    kavlo::controller::PluginController controller(std::move(*inner));
    // Must be asked before the controller is moved into its owner on the next line.
    const bool has_view = controller.has_view();
    return OpenedEditor{EditorControllerOwner(Vst3Owner{std::move(controller)}), has_view, class_id};
}

std::optional<OpenedEditor> open_audio_unit(const kavlo::audio_unit::AudioUnitComponent& component) {
    auto instance = kavlo::audio_unit::AudioUnitInstance::open_with_emitted_event_capacity(
        component, kAudioUnitBlockFrames, false, std::nullopt, kAudioUnitEmittedEvents, kAudioUnitSampleRate);
    if (!instance) {
        return std::nullopt;
    }
    // Read while the instance still holds the unit; the controller takes the instance over right
    // after.
    const bool has_view = audio_unit_offers_view(instance->unit());
    kavlo::audio_unit::AudioUnitEditorController controller(std::move(*instance), component.id);
    return OpenedEditor{EditorControllerOwner(AudioUnitOwner{std::move(controller), std::nullopt}), has_view,
                        offband::AudioUnitTarget{}};
}

std::optional<OpenedEditor> open_selected_plugin() {
    auto spec = workerplugin::decode_current_environment();
    // Two separate cases end here: the environment could not be decoded, or it decoded to no
    // selection. Neither is told apart further on; the worker just reports that nothing was
    // opened.
    if (!spec || !spec->has_value()) {
        return std::nullopt;
    }
    if (const auto* vst3 = std::get_if<workerplugin::Vst3Selection>(&**spec)) {
        return open_vst3(*vst3);
    }
    if (const auto* unit = std::get_if<kavlo::audio_unit::AudioUnitComponent>(&**spec)) {
        return open_audio_unit(*unit);
    }
    return std::nullopt;  // app-extension units cannot be hosted here
}

}  // namespace

base::Result<void, SessionBootstrapError> service_editor_request(EditorService& service,
                                                                 idleloop::ServicedControl& control,
                                                                 const editor::DecodedEditorRequest& request,
                                                                 ts::AbsoluteDeadline deadline) {
    // An error here returns before any reply is sent, so the requester sees the session end
    // instead of an answer.
    Served served = TRY(serve(service, control, request, deadline));
    auto encoded = editor::encode_editor_reply(served.reply);
    if (!encoded) {
        return base::fail(editor_op(encoded.error()));
    }
    // The reply goes first and the blob follows, so the other side has the answer in hand before
    // the bulk data begins.
    if (auto sent = control.send_control(editor::kReplyKind, *encoded, deadline); !sent) {
        return base::fail(session_failure(sent.error()));
    }
    if (served.blob) {
        // A captured state can be large: it goes out on the helper thread while the plug-in's windows are serviced.
        auto sent = control.with_session_while_serviced(
            [&](idleloop::ReceiverSession& session) { return offband::send_state(*served.blob, session, deadline); });
        if (!sent) {
            // A refusal to send the blob is an editor error, anything else a session failure.
            // std::get throws when the error holds another type, so a new alternative would need
            // its own branch.
            if (auto* refusal = std::get_if<offband::Refusal>(&sent.error())) {
                return base::fail(editor_op(*refusal));
            }
            return base::fail(session_failure(std::get<ts::SessionFailure>(sent.error())));
        }
    }
    return {};
}

base::Result<void, SessionBootstrapError> run_editor_worker(idleloop::ServicedControl& control,
                                                            session::SessionChannel& channel,
                                                            ts::AbsoluteDeadline deadline) {
    // Comes before the plug-in is opened: it calls XInitThreads, which has to precede any Xlib use
    // by the plug-in's code.
    edwindow::bootstrap_app_kit();
    std::optional<OpenedEditor> opened = open_selected_plugin();
    // Built and sent even when opening failed, so the other side learns of it from a message
    // before this function returns PrepareRejected.
    const offband::EditorReady ready = opened ? offband::EditorReady{true, opened->has_view, opened->target}
                                              : offband::EditorReady{false, false, offband::NoTarget{}};
    if (auto sent = control.send_control(offband::kEditorReadyKind, offband::encode_editor_ready(ready), deadline);
        !sent) {
        return base::fail(session_failure(sent.error()));
    }
    if (!opened) {
        return base::fail(SessionBootstrapError(session::bootstrap::PrepareRejected{}));
    }
    // Only the owner is moved out of opened; has_view is a separate member and can still be read.
    EditorService service(std::move(opened->owner), opened->has_view, nullptr);
    for (;;) {
        auto frame = control.receive_control(deadline);
        if (!frame) {
            return base::fail(session_failure(frame.error()));
        }
        // A frame that is not an editor request must be a record the channel accepts. Shutdown is
        // the one record that ends the worker without an error; any other is a protocol error
        // naming its kind.
        if (frame->kind != editor::kRequestKind) {
            records::DecodedFrame record = TRY(channel.accept_control_frame(frame->kind, frame->payload));
            if (std::holds_alternative<records::Shutdown>(record.body)) {
                // The editors are closed while the service and its plug-in are still alive, before
                // the return destroys them.
                service.close_all();
                return {};
            }
            return base::fail(
                SessionBootstrapError(session::bootstrap::RealtimeProtocol{records::kind_of(record.body)}));
        }
        auto request = editor::decode_editor_request(frame->payload);
        if (!request) {
            return base::fail(editor_op(request.error()));
        }
        // The next frame is read only after this request's reply and blob have gone out, so
        // requests are answered one by one in the order they came.
        TRY(service_editor_request(service, control, *request, deadline));
    }
}

}  // namespace kavlo_isolation::edworker
