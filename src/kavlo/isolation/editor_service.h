// The worker's end of the editor protocol: the hosted plug-in's editor-side controller, the worker's editor
// window and what spans requests (the open editor, the edits taken from the plug-in but not yet sent, the drop
// counters). Each request becomes one reply, a refusal where the plug-in or the platform declines; a state
// operation of a combined VST 3 worker runs only while the processing thread stands paused at the state gate.
// Everything here runs on the worker's main thread, which also turns the run loop.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "kavlo/channel_context.h"
#include "kavlo/isolation/bootstrap_error.h"
#include "kavlo/isolation/combined_state_gate.h"
#include "kavlo/isolation/editor_owner.h"
#include "kavlo/isolation/editor_records.h"
#include "kavlo/isolation/editor_window.h"
#include "kavlo/isolation/refusal_status.h"

namespace kavlo_isolation::edworker {

using editor::RefusalStatus;

enum class OpenMode : std::uint8_t { None = 0, Windowed = 1, Detached = 2 };

/// The title of every worker window.
inline constexpr std::string_view kEditorWindowTitle = "kavlo editor";
/// The size of an editor whose view cannot tell its own.
inline constexpr std::int32_t kFallbackWidth = 1024;
inline constexpr std::int32_t kFallbackHeight = 768;

/// One served request: the reply and, when it announces one, the blob that follows it.
struct Served {
    editor::EditorReply reply;
    std::optional<std::vector<std::uint8_t>> blob;
};

[[nodiscard]] editor::EditorReply refusal(editor::EditorOperation operation, RefusalStatus status);
/// The reply of a done operation, with its body.
[[nodiscard]] editor::EditorReply done(editor::EditorOperation operation,
                                       editor::ReplyBody body = editor::reply::NoBody{});
/// A reply with no blob after it, and a done operation's reply announcing `blob`.
[[nodiscard]] Served served(editor::EditorReply reply);
[[nodiscard]] Served with_blob(editor::EditorOperation operation, std::vector<std::uint8_t> blob);

class EditorService {
  public:
    EditorService(EditorControllerOwner owner, bool has_view, std::shared_ptr<CombinedVstStateGate> state_gate);
    EditorService(const EditorService&) = delete;
    EditorService& operator=(const EditorService&) = delete;
    /// Closes an open editor, releases the plug-in's controller, the gate and the window, in that order.
    ~EditorService();

    /// Every request but those whose input follows them through the sideband.
    [[nodiscard]] base::Result<Served, session::SessionBootstrapError> dispatch(
        const editor::DecodedEditorRequest& request);

    // The operations whose input came through the sideband.
    [[nodiscard]] base::Result<Served, session::SessionBootstrapError> set_state(std::span<const std::uint8_t> state);
    [[nodiscard]] base::Result<Served, session::SessionBootstrapError> import_vst3_preset(
        std::span<const std::uint8_t> preset);
    [[nodiscard]] base::Result<Served, session::SessionBootstrapError> import_audio_unit_preset(
        std::span<const std::uint8_t> preset);
    [[nodiscard]] base::Result<Served, session::SessionBootstrapError> export_audio_unit_preset(std::string_view name);
    [[nodiscard]] base::Result<Served, session::SessionBootstrapError> set_channel_context(
        const kavlo::channel_context::ChannelContext& context);

    [[nodiscard]] editor::EditorReply open_editor(const editor::DecodedEditorRequest& request);
    [[nodiscard]] editor::EditorReply close_editor(editor::EditorOperation code);
    /// Runs the window's events for `milliseconds`; a pump request closes an editor the user closed.
    [[nodiscard]] editor::EditorReply pump_inner(std::uint32_t milliseconds, bool from_request);
    /// Edits from before a state change are never delivered after it: they count as dropped.
    void invalidate_state_boundary();
    /// Closes an open editor, whatever the outcome.
    void close_all();

    [[nodiscard]] EditorControllerOwner& owner() { return *owner_; }
    /// Takes the plug-in out, for its teardown at the end of a combined worker.
    [[nodiscard]] EditorControllerOwner take_owner();
    /// The plug-in in its next form, once the realtime side has handed it back.
    void set_owner(EditorControllerOwner owner);
    [[nodiscard]] OpenMode open_mode() const { return open_mode_; }
    [[nodiscard]] const std::optional<edwindow::EditorWindow>& window() const { return window_; }
    [[nodiscard]] bool audio_unit_close_order() const { return audio_unit_close_order_; }
    [[nodiscard]] std::shared_ptr<CombinedVstStateGate>& state_gate() { return state_gate_; }
    [[nodiscard]] std::size_t carried_edits() const { return edit_carry_.size(); }

  private:
    [[nodiscard]] Served drain_edits(std::uint32_t bound);
    [[nodiscard]] Served drain_audio_unit_edits(std::uint32_t bound);
    [[nodiscard]] Served save_state();
    [[nodiscard]] Served export_vst3_preset();
    [[nodiscard]] base::Result<Served, session::SessionBootstrapError> program_request(
        const editor::DecodedEditorRequest& request);
    [[nodiscard]] Served audio_unit_request(const editor::DecodedEditorRequest& request);
    [[nodiscard]] Served raise();
    /// Runs a state operation on the live controller while processing stands paused when there is a gate,
    /// directly on the owner otherwise.
    template <class Live, class Direct>
    [[nodiscard]] base::Result<Served, session::SessionBootstrapError> state_operation(editor::EditorOperation code,
                                                                                       Live&& live, Direct&& direct);
    void apply_pending_resize();
    void pump_window(std::uint32_t milliseconds);

    std::optional<edwindow::EditorWindow> window_;
    OpenMode open_mode_ = OpenMode::None;
    std::optional<EditorControllerOwner> owner_;
    bool audio_unit_close_order_ = false;
    bool has_view_ = false;
    bool closed_by_user_ = false;
    std::int32_t last_width_ = 0;
    std::int32_t last_height_ = 0;
    std::deque<kavlo::controller::ParameterEdit> edit_carry_;
    std::deque<kavlo::audio_unit::AudioUnitParameterEdit> audio_unit_edit_carry_;
    std::uint32_t dropped_edits_base_ = 0;
    std::uint32_t dropped_edits_reported_ = 0;
    std::uint32_t audio_unit_dropped_edits_base_ = 0;
    std::uint32_t audio_unit_dropped_edits_reported_ = 0;
    std::shared_ptr<CombinedVstStateGate> state_gate_;
};

}  // namespace kavlo_isolation::edworker
