#include "kavlo/isolation/editor_service.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/checked.h"
#include "base/invariant.h"
#include "kavlo/isolation/program_identity_wire.h"
#include "kavlo/vst3/units.h"

namespace kavlo_isolation::edworker {

namespace {

using editor::EditorOperation;
using editor::EditorReply;
using Op = EditorOperation;
using session::SessionBootstrapError;

/// How long the window's events run after an editor opens or before it closes.
constexpr std::uint32_t kSettleMilliseconds = 50;

std::int32_t span_of(std::int32_t from, std::int32_t to) {
    const std::int64_t span = std::int64_t{to} - std::int64_t{from};
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(span, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

/// The X11 window to stay above, when the host named one; no other kind of window exists on this platform.
std::optional<std::uint64_t> x11_host_window(const editor::DecodedEditorRequest& request) {
    if (request.host_window.kind == editor::HostWindow::Kind::X11) {
        return request.host_window.value;
    }
    return std::nullopt;
}

std::optional<SelectionObservation> selection_of(
    const std::optional<kavlo::controller::ProgramSelectionObservation>& observation) {
    if (!observation) {
        return std::nullopt;
    }
    return SelectionObservation{observation->state, observation->ticket};
}

editor::reply::ProgramIdentity::Outcome identity_outcome(SelectionState state) {
    using Outcome = editor::reply::ProgramIdentity::Outcome;
    switch (state) {
        case SelectionState::Pending:
            return Outcome::Pending;
        case SelectionState::Applied:
            return Outcome::Applied;
        case SelectionState::Failed:
            return Outcome::Failed;
    }
    return Outcome::Failed;
}

}  // namespace

EditorReply done(EditorOperation operation, editor::ReplyBody body) {
    return EditorReply{static_cast<std::uint32_t>(operation), editor::kDoneStatus, std::move(body)};
}

Served served(EditorReply reply) {
    return Served{std::move(reply), std::nullopt};
}

Served with_blob(EditorOperation operation, std::vector<std::uint8_t> blob) {
    EditorReply reply = done(operation, editor::reply::Blob{blob.size()});
    return Served{std::move(reply), std::move(blob)};
}

EditorReply refusal(EditorOperation operation, RefusalStatus status) {
    return EditorReply{static_cast<std::uint32_t>(operation), static_cast<std::uint32_t>(status),
                       editor::reply::NoBody{}};
}

EditorService::EditorService(EditorControllerOwner owner, bool has_view,
                             std::shared_ptr<CombinedVstStateGate> state_gate)
    : owner_(std::move(owner)), has_view_(has_view), state_gate_(std::move(state_gate)) {
    audio_unit_close_order_ = owner_->is_audio_unit();
}

EditorService::~EditorService() {
    close_all();
    if (owner_ && owner_->is_vst3()) {
        edwindow::pump_app(std::chrono::milliseconds(kSettleMilliseconds));
    }
    owner_.reset();
    state_gate_.reset();
    window_.reset();
}

EditorControllerOwner EditorService::take_owner() {
    base::invariant(owner_.has_value(), "an editor service holds its plug-in until it is taken");
    EditorControllerOwner owner = std::move(*owner_);
    owner_.reset();
    return owner;
}

void EditorService::set_owner(EditorControllerOwner owner) {
    owner_.reset();
    owner_.emplace(std::move(owner));
}

void EditorService::close_all() {
    if (open_mode_ != OpenMode::None) {
        (void)close_editor(Op::Close);
    }
}

void EditorService::pump_window(std::uint32_t milliseconds) {
    edwindow::pump_app(std::chrono::milliseconds(milliseconds));
}

EditorReply EditorService::open_editor(const editor::DecodedEditorRequest& request) {
    const Op code = request.request.operation;
    const bool windowed = code == Op::OpenWindowed;
    if (open_mode_ != OpenMode::None) {
        return refusal(code, RefusalStatus::AlreadyOpen);
    }
    if (!has_view_) {
        return refusal(code, RefusalStatus::NoAttachableView);
    }
    if (owner_->stopped() || (!owner_->has_created_view() && !owner_->create_view())) {
        return refusal(code, RefusalStatus::ViewCreationRefused);
    }
    std::int32_t width = kFallbackWidth;
    std::int32_t height = kFallbackHeight;
    if (auto size = owner_->view_size()) {
        width = span_of(size->left, size->right);
        height = span_of(size->top, size->bottom);
    }
    if (windowed) {
        const bool resizable = owner_->is_vst3() && owner_->view_resizable();
        auto window = edwindow::EditorWindow::create(kEditorWindowTitle, width, height, resizable, request.close_button,
                                                     x11_host_window(request));
        if (!window) {
            owner_->close_view();
            return refusal(Op::OpenWindowed, RefusalStatus::Unsupported);
        }
        if (!owner_->attach_view(window->content_view())) {
            owner_->close_view();
            edwindow::EditorWindow::close(std::move(*window));
            return refusal(Op::OpenWindowed, RefusalStatus::ViewAttachRefused);
        }
        window_ = std::move(window);
    }
    open_mode_ = windowed ? OpenMode::Windowed : OpenMode::Detached;
    last_width_ = width;
    last_height_ = height;
    if (window_) {
        (void)pump_inner(kSettleMilliseconds, false);
    }
    return done(Op::OpenWindowed, editor::reply::Open{last_width_, last_height_});
}

EditorReply EditorService::pump_inner(std::uint32_t milliseconds, bool from_request) {
    if (open_mode_ == OpenMode::None) {
        return refusal(Op::Pump, RefusalStatus::NotOpen);
    }
    if (window_ && window_->has_native_window()) {
        pump_window(milliseconds);
        if (!window_->visible() && !window_->miniaturized()) {
            closed_by_user_ = true;
        }
    }
    if (from_request && window_ && closed_by_user_) {
        (void)close_editor(Op::Pump);
        return done(Op::Pump, editor::reply::Pump{last_width_, last_height_, true});
    }
    apply_pending_resize();
    if (auto size = owner_->view_size()) {
        last_width_ = span_of(size->left, size->right);
        last_height_ = span_of(size->top, size->bottom);
    }
    return done(Op::Pump, editor::reply::Pump{last_width_, last_height_, false});
}

void EditorService::apply_pending_resize() {
    if (!owner_->is_vst3() || !owner_->has_created_view()) {
        return;
    }
    const std::optional<ViewRect> rect = owner_->take_pending_resize();
    if (!rect) {
        return;
    }
    const std::int32_t width = span_of(rect->left, rect->right);
    const std::int32_t height = span_of(rect->top, rect->bottom);
    if (!window_) {
        if (owner_->set_view_size(*rect)) {
            last_width_ = width;
            last_height_ = height;
        }
        return;
    }
    if (width <= 0 || height <= 0) {
        return;
    }
    // The window follows first, so that the view never draws outside it; a view that refuses puts it back.
    (void)window_->set_content_size(width, height);
    if (!owner_->set_view_size(*rect)) {
        (void)window_->set_content_size(last_width_, last_height_);
    }
}

EditorReply EditorService::close_editor(EditorOperation code) {
    if (open_mode_ == OpenMode::None) {
        return refusal(code, RefusalStatus::NotOpen);
    }
    open_mode_ = OpenMode::None;
    if (audio_unit_close_order_) {
        if (!window_ || window_->has_native_window()) {
            pump_window(kSettleMilliseconds);
        }
        owner_->close_view();
        closed_by_user_ = false;
    } else {
        owner_->close_view();
        closed_by_user_ = false;
        pump_window(kSettleMilliseconds);
    }
    if (window_) {
        edwindow::EditorWindow::close(std::move(*window_));
        window_.reset();
    }
    return done(Op::Close);
}

Served EditorService::raise() {
    if (open_mode_ == OpenMode::None) {
        return served(refusal(Op::Raise, RefusalStatus::NotOpen));
    }
    if (!window_) {
        return served(refusal(Op::Raise, RefusalStatus::Unsupported));
    }
    if (!closed_by_user_) {
        window_->order_front();
    }
    return served(done(Op::Raise));
}

Served EditorService::drain_edits(std::uint32_t bound) {
    kavlo::controller::ControllerInner* inner = owner_->vst3_inner();
    std::vector<kavlo::controller::ParameterEdit> taken;
    if (auto* live = std::get_if<Vst3RealtimeOwner>(&owner_->value())) {
        taken = live->controller.take_parameter_edits();
    } else if (std::holds_alternative<Vst3Owner>(owner_->value())) {
        taken = inner->handler().take_edit_log();
    } else {
        return served(refusal(Op::DrainEdits, RefusalStatus::PluginRefused));
    }
    const std::uint32_t lost = inner->handler().lost_edits;
    edit_carry_.insert(edit_carry_.end(), taken.begin(), taken.end());
    const std::size_t count = std::min<std::size_t>({bound, editor::kEditBound, edit_carry_.size()});
    editor::reply::Drain drain;
    drain.edits.assign(edit_carry_.begin(), edit_carry_.begin() + static_cast<std::ptrdiff_t>(count));
    edit_carry_.erase(edit_carry_.begin(), edit_carry_.begin() + static_cast<std::ptrdiff_t>(count));
    const std::uint32_t total = base::saturating_add(lost, dropped_edits_base_);
    drain.dropped = total > dropped_edits_reported_ ? total - dropped_edits_reported_ : 0;
    dropped_edits_reported_ = total;
    return served(done(Op::DrainEdits, std::move(drain)));
}

Served EditorService::drain_audio_unit_edits(std::uint32_t bound) {
    std::optional<std::vector<kavlo::audio_unit::AudioUnitParameterEdit>> taken;
    std::uint32_t lost = 0;
    if (auto* plain = std::get_if<AudioUnitOwner>(&owner_->value())) {
        taken = plain->controller.take_parameter_edits();
        lost = plain->controller.discarded_edits();
    } else if (auto* live = std::get_if<AudioUnitRealtimeOwner>(&owner_->value())) {
        taken = live->controller.take_parameter_edits();
        lost = live->controller.discarded_edits();
    } else {
        return served(refusal(Op::DrainAudioUnitEdits, RefusalStatus::Unsupported));
    }
    if (!taken) {
        return served(refusal(Op::DrainAudioUnitEdits, RefusalStatus::PluginRefused));
    }
    audio_unit_edit_carry_.insert(audio_unit_edit_carry_.end(), taken->begin(), taken->end());
    const std::size_t count =
        std::min<std::size_t>({bound, editor::kAudioUnitEditBound, audio_unit_edit_carry_.size()});
    editor::reply::AudioUnitDrain drain;
    drain.edits.assign(audio_unit_edit_carry_.begin(),
                       audio_unit_edit_carry_.begin() + static_cast<std::ptrdiff_t>(count));
    audio_unit_edit_carry_.erase(audio_unit_edit_carry_.begin(),
                                 audio_unit_edit_carry_.begin() + static_cast<std::ptrdiff_t>(count));
    const std::uint32_t total = base::saturating_add(lost, audio_unit_dropped_edits_base_);
    drain.dropped = total > audio_unit_dropped_edits_reported_ ? total - audio_unit_dropped_edits_reported_ : 0;
    audio_unit_dropped_edits_reported_ = total;
    return served(done(Op::DrainAudioUnitEdits, std::move(drain)));
}

void EditorService::invalidate_state_boundary() {
    std::size_t discarded = edit_carry_.size();
    edit_carry_.clear();
    if (kavlo::controller::ControllerInner* inner = owner_ ? owner_->vst3_inner() : nullptr) {
        discarded += inner->handler().take_edit_log().size();
    }
    dropped_edits_base_ = base::saturating_add(
        dropped_edits_base_, static_cast<std::uint32_t>(std::min<std::size_t>(discarded, UINT32_MAX)));
    audio_unit_dropped_edits_base_ = base::saturating_add(
        audio_unit_dropped_edits_base_,
        static_cast<std::uint32_t>(std::min<std::size_t>(audio_unit_edit_carry_.size(), UINT32_MAX)));
    audio_unit_edit_carry_.clear();
}

base::Result<Served, SessionBootstrapError> EditorService::program_request(
    const editor::DecodedEditorRequest& decoded) {
    const editor::EditorRequest& request = decoded.request;
    const Op code = request.operation;
    auto* plain = std::get_if<Vst3Owner>(&owner_->value());
    auto* live = std::get_if<Vst3RealtimeOwner>(&owner_->value());
    if (plain == nullptr && live == nullptr) {
        return served(refusal(code, RefusalStatus::PluginRefused));
    }
    kavlo::controller::ControllerInner& inner = *owner_->vst3_inner();
    const auto unit = static_cast<std::int32_t>(request.first);
    switch (code) {
        case Op::Units: {
            auto units = live ? live->controller.units() : kavlo::units::collect_units(inner.controller());
            auto blob = editor::encode_plugin_units(units);
            return blob ? with_blob(code, std::move(*blob)) : served(refusal(code, RefusalStatus::PluginRefused));
        }
        case Op::Programs: {
            auto blob = editor::encode_plugin_programs(kavlo::controller::programs(inner));
            return blob ? with_blob(code, std::move(*blob)) : served(refusal(code, RefusalStatus::PluginRefused));
        }
        case Op::SelectedProgram: {
            auto index = kavlo::controller::selected_program(inner, unit);
            std::optional<std::uint32_t> selected;
            if (index && *index >= 0) {
                selected = static_cast<std::uint32_t>(*index);
            }
            return served(done(code, editor::reply::SelectedProgram{selected}));
        }
        case Op::SelectProgram: {
            const auto program = static_cast<std::int32_t>(request.second);
            if (live) {
                auto receipt = live->controller.select_program_with_receipt(unit, program);
                if (!receipt) {
                    return served(refusal(code, RefusalStatus::PluginRefused));
                }
                return served(done(code, editor::reply::SelectProgram{*receipt}));
            }
            if (!plain->controller.select_program(unit, program)) {
                return served(refusal(code, RefusalStatus::PluginRefused));
            }
            return served(done(code, editor::reply::SelectProgram{}));
        }
        case Op::ProgramIdentity: {
            std::optional<SelectionObservation> before, after;
            if (live) {
                before = selection_of(live->controller.program_selection_processor_observation());
            }
            auto snapshot = kavlo::controller::observe_program_identity(inner, unit);
            auto blob = program_identity_wire::encode_program_identity_snapshot(snapshot);
            if (live) {
                after = selection_of(live->controller.program_selection_processor_observation());
            }
            if (!blob) {
                return served(refusal(code, RefusalStatus::PluginRefused));
            }
            editor::reply::ProgramIdentity identity;
            identity.blob_length = blob->size();
            if (auto outcome = reconcile_program_selection_observation(before, after)) {
                identity.outcome = identity_outcome(outcome->kind);
                identity.sequence = outcome->sequence;
            }
            return Served{done(code, identity), std::move(*blob)};
        }
        default:
            break;
    }
    base::invariant(false, "a program request is one of the program operations");
    return served(refusal(code, RefusalStatus::PluginRefused));
}

Served EditorService::audio_unit_request(const editor::DecodedEditorRequest& decoded) {
    const editor::EditorRequest& request = decoded.request;
    const Op code = request.operation;
    auto* plain = std::get_if<AudioUnitOwner>(&owner_->value());
    auto* live = std::get_if<AudioUnitRealtimeOwner>(&owner_->value());
    const bool addressed = code == Op::AudioUnitParameters || code == Op::FormatAudioUnitParameter ||
                           code == Op::AudioUnitParameterValue || code == Op::SetAudioUnitParameter;
    if (plain == nullptr && live == nullptr) {
        return served(refusal(code, addressed ? RefusalStatus::Unsupported : RefusalStatus::PluginRefused));
    }
    const kavlo::audio_unit::platform::AudioUnit unit = plain ? plain->controller.unit() : live->unit;
    switch (code) {
        case Op::AudioUnitPresets: {
            auto observation = plain ? plain->controller.preset_observation() : live->controller.preset_observation();
            auto blob = editor::encode_audio_unit_preset_observation(observation);
            return blob ? with_blob(code, std::move(*blob)) : served(refusal(code, RefusalStatus::PluginRefused));
        }
        case Op::SelectAudioUnitFactoryPreset: {
            const auto number = static_cast<std::int32_t>(request.first);
            const bool selected = plain ? plain->controller.select_factory_preset(number)
                                        : live->controller.select_factory_preset(number);
            return served(selected ? done(code) : refusal(code, RefusalStatus::PluginRefused));
        }
        case Op::AudioUnitCapabilities: {
            auto capabilities =
                plain ? kavlo::audio_unit::effect_capabilities(unit) : live->controller.effect_capabilities();
            return served(done(code, editor::reply::Capabilities{capabilities}));
        }
        case Op::SetAudioUnitBypass: {
            const bool on = request.first == 1;
            const bool set = plain ? kavlo::audio_unit::set_bypass(unit, on) : live->controller.set_bypass(on);
            return served(set ? done(code) : refusal(code, RefusalStatus::PluginRefused));
        }
        case Op::ResetAudioUnit: {
            const bool reset = plain ? plain->controller.reset() : live->controller.reset();
            return served(reset ? done(code) : refusal(code, RefusalStatus::PluginRefused));
        }
        case Op::AudioUnitParameters: {
            auto observation = plain ? kavlo::audio_unit::parameters_for_unit(unit) : live->controller.parameters();
            if (!observation) {
                return served(refusal(code, RefusalStatus::PluginRefused));
            }
            auto blob = editor::encode_audio_unit_parameter_observation(*observation);
            return blob ? with_blob(code, std::move(*blob)) : served(refusal(code, RefusalStatus::PluginRefused));
        }
        case Op::FormatAudioUnitParameter: {
            auto text = plain ? kavlo::audio_unit::format_parameter_for_unit(unit, request.address, request.value)
                              : live->controller.format_parameter(request.address, request.value);
            if (!text) {
                return served(refusal(code, RefusalStatus::AutomationRefused));
            }
            auto blob = editor::encode_audio_unit_parameter_format(*text);
            if (!blob) {
                return served(refusal(code, RefusalStatus::AutomationRefused));
            }
            EditorReply reply = done(code, editor::reply::Format{blob->size()});
            return Served{std::move(reply), std::move(*blob)};
        }
        case Op::AudioUnitParameterValue: {
            auto value = plain ? kavlo::audio_unit::parameter_value_for_address(unit, request.address)
                               : live->controller.parameter_value(request.address);
            if (!value || !std::isfinite(*value)) {
                return served(refusal(code, RefusalStatus::AutomationRefused));
            }
            return served(done(code, editor::reply::ParameterValue{*value}));
        }
        case Op::SetAudioUnitParameter:
            return served(owner_->set_audio_unit_parameter(request.address, request.value)
                              ? done(code)
                              : refusal(code, RefusalStatus::AutomationRefused));
        default:
            break;
    }
    base::invariant(false, "an Audio Unit request is one of the Audio Unit operations");
    return served(refusal(code, RefusalStatus::PluginRefused));
}

base::Result<Served, SessionBootstrapError> EditorService::dispatch(const editor::DecodedEditorRequest& decoded) {
    const editor::EditorRequest& request = decoded.request;
    const Op code = request.operation;
    switch (code) {
        case Op::OpenWindowed:
        case Op::OpenDetached:
            return served(open_editor(decoded));
        case Op::EmbedWin32:
        case Op::ResizeWin32:
            return served(refusal(code, RefusalStatus::Unsupported));
        case Op::Close:
            return served(close_editor(Op::Close));
        case Op::Pump:
            return served(pump_inner(request.first, true));
        case Op::DrainEdits:
            return drain_edits(request.first);
        case Op::DrainAudioUnitEdits:
            return drain_audio_unit_edits(request.first);
        case Op::SetParameter: {
            const double value = std::bit_cast<double>(request.second);
            if (!std::isfinite(value) || value < 0.0 || value > 1.0) {
                return served(refusal(code, RefusalStatus::AutomationRefused));
            }
            bool set = false;
            if (auto* plain = std::get_if<Vst3Owner>(&owner_->value())) {
                set = static_cast<bool>(plain->controller.set_parameter(request.first, value));
            } else if (auto* live = std::get_if<Vst3RealtimeOwner>(&owner_->value())) {
                set = static_cast<bool>(live->controller.set_parameter(request.first, value));
            }
            return served(set ? done(code) : refusal(code, RefusalStatus::AutomationRefused));
        }
        case Op::SaveState:
            return save_state();
        case Op::Raise:
            return raise();
        case Op::Units:
        case Op::Programs:
        case Op::SelectedProgram:
        case Op::SelectProgram:
        case Op::ProgramIdentity:
            return program_request(decoded);
        case Op::AudioUnitPresets:
        case Op::SelectAudioUnitFactoryPreset:
        case Op::AudioUnitCapabilities:
        case Op::SetAudioUnitBypass:
        case Op::ResetAudioUnit:
        case Op::AudioUnitParameters:
        case Op::FormatAudioUnitParameter:
        case Op::AudioUnitParameterValue:
        case Op::SetAudioUnitParameter:
            return audio_unit_request(decoded);
        case Op::ExportVst3Preset:
            return export_vst3_preset();
        case Op::SetState:
        case Op::ImportVst3Preset:
        case Op::ExportAudioUnitPreset:
        case Op::ImportAudioUnitPreset:
        case Op::ChannelContext:
            break;
    }
    base::invariant(false, "requests whose input follows them are served once the input has arrived");
    return served(refusal(code, RefusalStatus::PluginRefused));
}

}  // namespace kavlo_isolation::edworker
