/*
 * Carries out operations on one hosted plug-in's component and controller: parameter and program
 * changes, program listings, channel context, and saving, restoring, importing and exporting
 * state. The free functions work on a ControllerInner; the PluginController methods flush pending
 * edits before state is captured or replaced, and record new edits as pending. Parameter edits and
 * state replacements raise the handler's revision, which observe_program_identity compares around
 * its reading to see whether the result still holds. State replacement first captures what is
 * there, so that a failed apply can be answered by applying the captured bytes again.
 */
#include "kavlo/vst3/controller/plugin_controller.h"

#include <cmath>
#include <limits>

#include "base/checked.h"
#include "base/invariant.h"
#include "base/unicode.h"
#include "kavlo/vst3/hostside/attributes.h"
#include "kavlo/vst3/hostside/memory_stream.h"
#include "kavlo/vst3/text.h"
#include "kavlo/vst3/units.h"
#include "kavlo/vst3/user_preset.h"

namespace kavlo::controller {
namespace {

using hostside::memory_stream::MemoryStream;
using K = ControllerError::Kind;
using program_identity::ProgramNameProvenance;

ControllerRestoreError restore_error(ControllerRestoreError::Kind kind, ControllerError error,
                                     ControllerError rollback = {}) {
    return ControllerRestoreError{kind, std::move(error), std::move(rollback)};
}

/// The controller's own state, or none when it does not implement it.
base::Result<std::optional<std::vector<std::uint8_t>>, ControllerError> controller_state(ControllerInner& inner) {
    auto stream = MemoryStream::with_capacity(hostside::memory_stream::kStateLimit);
    vst::tresult result = inner.controller()->getState(stream->stream());
    // Tested before the stream's write flag: a controller that declines to keep state gives an
    // empty optional, which callers treat differently from an error.
    if (result == vst::kNotImplemented) {
        return std::nullopt;
    }
    // A failed write leaves the bytes incomplete even when the plug-in returns kResultOk, so it is
    // reported as kOutOfMemory instead of passing on a truncated state.
    if (result != vst::kResultOk || stream->write_failed) {
        return base::fail(
            ControllerError::of_call("controller_get_state", stream->write_failed ? vst::kOutOfMemory : result));
    }
    return std::optional<std::vector<std::uint8_t>>(stream->contents());
}

}  // namespace

base::Result<void, ControllerError> check_normalized(double value) {
    // Both ends of the range are accepted. NaN compares false with either bound, so the isfinite
    // test is what rejects it.
    if (!std::isfinite(value) || value < 0.0 || value > 1.0) {
        return base::fail(ControllerError::of_kind(K::InvalidValue, "value must be finite and in [0, 1]"));
    }
    return {};
}

// Takes the first parameter, in the controller's own order, that belongs to the unit and carries
// the program-change flag. The reported count is clamped, so a negative count gives no iterations
// and a huge one stops at kMaxParameters. A parameter whose info call fails is skipped and does
// not end the search.
std::optional<ProgramChangeParameter> find_program_change(vst::IEditController* controller, vst::UnitID unit) {
    std::int32_t count = std::min(std::max(0, controller->getParameterCount()), kMaxParameters);
    for (std::int32_t i = 0; i < count; ++i) {
        vst::ParameterInfo info{};
        if (controller->getParameterInfo(i, &info) != vst::kResultOk || info.unitId != unit ||
            (info.flags & vst::kIsProgramChange) == 0) {
            continue;
        }
        return ProgramChangeParameter{info.id, info.stepCount, info.unitId};
    }
    return std::nullopt;
}

base::Result<std::pair<ProgramChangeParameter, double>, ControllerError> program_selection(
    vst::IEditController* controller, std::int32_t unit, std::int32_t program) {
    auto parameter = find_program_change(controller, unit);
    if (!parameter) {
        return base::fail(ControllerError::of_kind(K::InvalidProgram, "the unit exposes no program-change parameter"));
    }
    // The bound is inclusive because a step count of n means n + 1 programs, 0 to n. With a step
    // count of 0 only program 0 passes; with a negative one nothing does.
    if (program < 0 || program > parameter->step_count) {
        return base::fail(
            ControllerError::of_kind(K::InvalidProgram, "the program index is outside the unit's program list"));
    }
    // Maps the index evenly onto [0, 1]: program 3 of step count 4 gives 0.75. A step count of 0
    // is handled apart because it would divide 0 by 0.
    double value =
        parameter->step_count < 1 ? 0.0 : static_cast<double>(program) / static_cast<double>(parameter->step_count);
    TRY(check_normalized(value));
    return std::pair{*parameter, value};
}

// Inverse of program_selection: a normalized 0.75 with step count 4 gives index 3. An empty result
// means that the unit has no program-change parameter, not that program 0 is selected.
std::optional<std::int32_t> selected_program(ControllerInner& inner, std::int32_t unit) {
    auto parameter = find_program_change(inner.controller(), unit);
    if (!parameter) {
        return std::nullopt;
    }
    double value = inner.controller()->getParamNormalized(parameter->id) * parameter->step_count;
    // Rounding, not truncation, because a quotient such as 1/3 multiplied back may land just below
    // the whole number.
    std::int32_t index = base::saturating_cast<std::int32_t>(std::round(value));
    // The inner max keeps the upper bound from falling below 0 when the plug-in reports a negative
    // step count; std::clamp is undefined with crossed bounds.
    return std::clamp(index, 0, std::max(parameter->step_count, 0));
}

base::Result<std::string, ControllerError> format_parameter(ControllerInner& inner, std::uint32_t id, double value) {
    TRY(check_normalized(value));
    vst::String128 text{};
    if (vst::tresult result = inner.controller()->getParamStringByValue(id, value, text); result != vst::kResultOk) {
        return base::fail(ControllerError::of_call("get_param_string_by_value", result));
    }
    return text::from_string128(text);
}

// Lists the programs behind the first program-change parameter of whichever unit has one, unlike
// find_program_change, which is tied to a given unit. Each name comes from the best source
// available: the unit's program list, then the parameter's value text, then a generated name. The
// provenance stored with the entry tells which was used.
std::vector<PluginProgram> programs(ControllerInner& inner) {
    vst::IEditController* controller = inner.controller();
    std::optional<ProgramChangeParameter> parameter;
    std::int32_t count = std::min(std::max(0, controller->getParameterCount()), kMaxParameters);
    for (std::int32_t i = 0; i < count && !parameter; ++i) {
        vst::ParameterInfo info{};
        if (controller->getParameterInfo(i, &info) == vst::kResultOk && (info.flags & vst::kIsProgramChange) != 0) {
            parameter = ProgramChangeParameter{info.id, info.stepCount, info.unitId};
        }
    }
    // A step count of 0 or less gives an empty list, which also keeps the division by the step
    // count further down from dividing by zero.
    if (!parameter || parameter->step_count <= 0) {
        return {};
    }
    std::vector<std::string> names;
    for (auto& unit : units::collect_units(controller)) {
        if (unit.id == parameter->unit) {
            names = std::move(unit.programs);
            break;
        }
    }
    // Step count 4 gives five entries, 0 to 4. The addition saturates so that the largest 32-bit
    // step count cannot overflow before the cap is applied.
    std::int32_t listed = std::min(base::saturating_add(parameter->step_count, 1), kMaxPrograms);
    std::vector<PluginProgram> out;
    for (std::int32_t k = 0; k < listed; ++k) {
        auto at = static_cast<std::size_t>(k);
        // The unit's list may be shorter than the step count implies, or absent altogether if no
        // unit matched, so the index is checked before the name is read.
        if (at < names.size() && !names[at].empty()) {
            out.push_back({names[at], k, ProgramNameProvenance::ProgramList});
            continue;
        }
        auto text =
            format_parameter(inner, parameter->id, static_cast<double>(k) / static_cast<double>(parameter->step_count));
        // A failed format call is not an error here. It falls through to the generated name, as
        // blank text does, so entry k of the result stays program k.
        if (text && !base::is_blank(*text)) {
            out.push_back({*text, k, ProgramNameProvenance::ValueText});
        } else {
            out.push_back({"Program " + std::to_string(k), k, ProgramNameProvenance::Fallback});
        }
    }
    return out;
}

base::Result<ChannelContextDelivery, channel_context::ChannelContextError> set_channel_context(
    ControllerInner& inner, const channel_context::ChannelContext& context) {
    // Validation comes before any contact with the plug-in, so an invalid context fails even when
    // the controller has no listener interface.
    TRY(context.validate());
    auto listener = vst::query<vst::IInfoListener>(inner.controller());
    if (!listener.ref) {
        return ChannelContextDelivery{ChannelContextDelivery::Kind::Unsupported};
    }
    auto list = hostside::attributes::make_attribute_list();
    std::u16string name = text::to_utf16(context.name);
    list->set(vst::kChannelNameKey, std::make_shared<const std::u16string>(name));
    // The length counts UTF-16 code units, so a character outside the basic plane counts as two.
    list->set(vst::kChannelNameLengthKey, static_cast<std::int64_t>(name.size()));
    // Without a color the key is left out of the list, so the plug-in can tell a missing color
    // from black.
    if (context.color) {
        list->set(vst::kChannelColorKey, static_cast<std::int64_t>(*context.color));
    }
    vst::tresult result = listener.ref->setChannelContextInfos(list->list());
    if (result == vst::kResultOk) {
        return ChannelContextDelivery{ChannelContextDelivery::Kind::Applied};
    }
    // A listener that exists but answers kNotImplemented is treated like a missing interface: the
    // outcome is Unsupported, not a failure.
    if (result == vst::kNotImplemented) {
        return ChannelContextDelivery{ChannelContextDelivery::Kind::Unsupported};
    }
    return base::fail(
        channel_context::ChannelContextError{channel_context::ChannelContextError::Kind::Rejected, {}, result});
}

bool has_view(ControllerInner& inner) {
    // Finding out takes a real view, which the caller of createView owns. Adopting the pointer
    // takes over that reference, so the view is released on every return path.
    auto view = vst::Ref<vst::IPlugView>::adopt(inner.controller()->createView(vst::kEditorViewName));
    if (!view) {
        return false;
    }
    return view->isPlatformTypeSupported(vst::kPlatformTypeX11EmbedWindowID) == vst::kResultOk;
}

base::Result<std::vector<std::uint8_t>, ControllerError> capture_component_state(ControllerInner& inner) {
    auto stream = MemoryStream::with_capacity(hostside::memory_stream::kStateLimit);
    vst::tresult result = inner.component()->getState(stream->stream());
    // Checked before the call's own result, so a failed write is reported as kOutOfMemory whatever
    // the plug-in returned.
    if (stream->write_failed) {
        return base::fail(ControllerError::of_call("get_state", vst::kOutOfMemory));
    }
    if (result != vst::kResultOk) {
        // Preset import and export recognize an unsupported component state by this call name
        // together with kNotImplemented, so changing the text here would break their translation
        // of the error.
        return base::fail(ControllerError::of_call("get_state", result));
    }
    return stream->contents();
}

base::Result<void, ControllerError> apply_component_state_and_sync(ControllerInner& inner,
                                                                   std::span<const std::uint8_t> bytes) {
    auto stream = MemoryStream::with_contents(bytes);
    if (vst::tresult result = inner.component()->setState(stream->stream()); result != vst::kResultOk) {
        return base::fail(ControllerError::of_call("set_state", result));
    }
    // When component and controller are one object, setState has already reached the controller
    // and there is nothing to synchronize.
    if (inner.single_object()) {
        return {};
    }
    // The controller is given what the component reports after loading, not the caller's bytes, so
    // it follows any change the component made while reading them. A failure from here on leaves
    // the component already changed, which is why restore_component_state_without_flush rolls back
    // on any error.
    auto captured = TRY(capture_component_state(inner));
    auto sync = MemoryStream::with_contents(captured);
    if (vst::tresult result = inner.controller()->setComponentState(sync->stream()); result != vst::kResultOk) {
        return base::fail(ControllerError::of_call("set_component_state", result));
    }
    return {};
}

base::Result<void, ControllerRestoreError> restore_component_state_without_flush(ControllerInner& inner,
                                                                                 std::span<const std::uint8_t> bytes) {
    // The copy for rollback is taken before anything is touched. If it cannot be made, the restore
    // is refused as NotApplied.
    auto previous = capture_component_state(inner);
    if (!previous) {
        return base::fail(restore_error(ControllerRestoreError::Kind::NotApplied, previous.error()));
    }
    // Raised before the apply and not lowered on failure, so an attempt that is rolled back also
    // counts as a change for anyone comparing revisions.
    inner.handler().raise_revision();
    auto applied = apply_component_state_and_sync(inner, bytes);
    if (applied) {
        return {};
    }
    // Rollback goes through the same path as the apply, so the controller is synchronized again
    // too. If it fails, both errors are returned, the first being the one that started the
    // rollback.
    auto rolled_back = apply_component_state_and_sync(inner, *previous);
    if (rolled_back) {
        return base::fail(restore_error(ControllerRestoreError::Kind::RolledBack, applied.error()));
    }
    return base::fail(
        restore_error(ControllerRestoreError::Kind::RollbackFailed, applied.error(), rolled_back.error()));
}

// Applies in a fixed order: component state, the same bytes to the controller, then the
// controller's own state if given. Unlike apply_component_state_and_sync, it passes the given
// bytes to the controller without recapturing them, and does so for single-object plug-ins as
// well. It undoes nothing itself; the caller decides on rollback.
base::Result<void, PresetApplyFailure> apply_vst3_user_preset(ControllerInner& inner,
                                                              std::span<const std::uint8_t> component,
                                                              std::optional<std::span<const std::uint8_t>> controller) {
    auto state = MemoryStream::with_contents(component);
    if (vst::tresult result = inner.component()->setState(state->stream()); result != vst::kResultOk) {
        return base::fail(PresetApplyFailure{ControllerError::of_call("set_state", result), false});
    }
    // A fresh stream is needed because the component's read may have moved the position of the
    // first one.
    auto sync = MemoryStream::with_contents(component);
    if (vst::tresult result = inner.controller()->setComponentState(sync->stream()); result != vst::kResultOk) {
        return base::fail(PresetApplyFailure{ControllerError::of_call("set_component_state", result), false});
    }
    if (controller) {
        auto own = MemoryStream::with_contents(*controller);
        if (vst::tresult result = inner.controller()->setState(own->stream()); result != vst::kResultOk) {
            // The flag is true only for this step. It tells the importer that the controller's own
            // state may have been altered and must be put back as well.
            return base::fail(PresetApplyFailure{ControllerError::of_call("controller_set_state", result), true});
        }
    }
    return {};
}

// Everything that can refuse the preset comes first: parsing, the class check, the optional flush
// and the captures. Each of those failures is reported as NotApplied; only after them is the
// preset's state applied.
base::Result<void, ControllerRestoreError> import_vst3_user_preset_impl(ControllerInner& inner,
                                                                        std::span<const std::uint8_t> bytes,
                                                                        bool flush) {
    using RK = ControllerRestoreError::Kind;
    auto preset = user_preset::Vst3UserPreset::from_bytes(bytes);
    if (!preset) {
        ControllerError e{K::UserPreset};
        e.preset = preset.error();
        return base::fail(restore_error(RK::NotApplied, e));
    }
    base::invariant(inner.class_id().has_value(), "a VST 3 controller session knows its class");
    if (preset->class_id != *inner.class_id()) {
        ControllerError e{K::UserPresetClassMismatch};
        e.expected = *inner.class_id();
        e.found = preset->class_id;
        return base::fail(restore_error(RK::NotApplied, e));
    }
    // Flushing waits until the preset is accepted, so a bad file does not trigger it, and precedes
    // the capture, so the rollback copy is taken after the flush.
    if (flush) {
        if (auto flushed = inner.flush_pending_edits(); !flushed) {
            return base::fail(restore_error(RK::NotApplied, flushed.error()));
        }
    }
    auto previous = capture_component_state(inner);
    if (!previous) {
        ControllerError e = previous.error();
        if (e.kind == K::Call && e.call == "get_state" && e.result == vst::kNotImplemented) {
            e = ControllerError{K::ComponentStateUnsupported};
        }
        return base::fail(restore_error(RK::NotApplied, e));
    }
    std::optional<std::vector<std::uint8_t>> previous_controller;
    // The controller's state is captured only when the preset would overwrite it.
    if (preset->controller_state) {
        auto captured = controller_state(inner);
        if (!captured) {
            return base::fail(restore_error(RK::NotApplied, captured.error()));
        }
        // Without a copy of the controller's state a failed import could not be rolled back, so
        // the preset is refused before anything is applied.
        if (!*captured) {
            return base::fail(restore_error(RK::NotApplied, ControllerError{K::ControllerStateUnsupported}));
        }
        previous_controller = std::move(*captured);
    }
    inner.handler().raise_revision();
    auto applied = apply_vst3_user_preset(inner, preset->component_state, preset->controller_state);
    if (applied) {
        return {};
    }
    std::optional<std::span<const std::uint8_t>> rollback_controller;
    // If the failure came earlier, the controller's setState was never called, so its own state is
    // left out of the rollback and only the component bytes are applied again.
    if (applied.error().in_controller_step && previous_controller) {
        rollback_controller = std::span<const std::uint8_t>(*previous_controller);
    }
    auto rolled_back = apply_vst3_user_preset(inner, *previous, rollback_controller);
    if (rolled_back) {
        return base::fail(restore_error(RK::RolledBack, applied.error().error));
    }
    return base::fail(restore_error(RK::RollbackFailed, applied.error().error, rolled_back.error().error));
}

base::Result<std::vector<std::uint8_t>, ControllerError> export_vst3_user_preset_without_flush(ControllerInner& inner) {
    auto component = capture_component_state(inner);
    if (!component) {
        ControllerError e = component.error();
        if (e.kind == K::Call && e.call == "get_state" && e.result == vst::kNotImplemented) {
            e = ControllerError{K::ComponentStateUnsupported};
        }
        return base::fail(e);
    }
    // A controller without state of its own is fine here: the preset is then encoded with the
    // component state alone. Any other failure ends the export.
    auto controller = TRY(controller_state(inner));
    base::invariant(inner.class_id().has_value(), "a VST 3 controller session knows its class");
    std::optional<std::span<const std::uint8_t>> controller_view;
    if (controller) {
        controller_view = std::span<const std::uint8_t>(*controller);
    }
    auto encoded = user_preset::encode_vst3_user_preset(*inner.class_id(), *component, controller_view);
    if (!encoded) {
        ControllerError e{K::UserPreset};
        e.preset = encoded.error();
        return base::fail(e);
    }
    return std::move(*encoded);
}

program_identity::ProgramIdentitySnapshot observe_program_identity(ControllerInner& inner, std::int32_t unit) {
    using Freshness = program_identity::ProgramFreshness;
    // Held by reference, so the reads after the observation see the handler's current values,
    // while epoch and revision keep those from before it.
    const hostside::handler::ComponentHandlerObject& handler = inner.handler();
    std::uint64_t epoch = handler.session_epoch;
    std::uint64_t revision = handler.revision;
    bool untracked_before = handler.session_epoch_exhausted || handler.revision_overflowed;
    auto snapshot = program_identity::observe_program_identity(inner.controller(), unit, epoch, revision);
    // Untracked outranks Changed: with an exhausted epoch or an overflowed revision the numbers
    // can no longer prove that nothing happened, and a different epoch makes the revisions
    // incomparable.
    if (handler.session_epoch_exhausted || handler.session_epoch != epoch || untracked_before ||
        handler.revision_overflowed) {
        snapshot.freshness = Freshness{Freshness::Kind::Untracked};
    } else if (handler.revision != revision) {
        // For example, a revision of 7 before and 9 after gives Changed with 7 and 9.
        snapshot.freshness = Freshness{Freshness::Kind::Changed, revision, handler.revision};
    }
    // What was read may mix old and new values unless the snapshot is stable, so the identity is
    // replaced by Unstable and the revision cleared, leaving callers nothing to rely on by
    // mistake.
    if (snapshot.freshness.kind != Freshness::Kind::Stable) {
        snapshot.identity = program_identity::ProgramIdentity{program_identity::ProgramIdentity::Kind::Unstable};
        snapshot.revision.reset();
    }
    return snapshot;
}

// The close sequence runs before the inner object is destroyed. Its result is dropped because a
// destructor has no way to return it.
PluginController::~PluginController() {
    if (inner_) {
        (void)inner_->close_sequence();
        inner_.reset();
    }
}

base::Result<void, ControllerError> PluginController::set_parameter(std::uint32_t id, double value) {
    TRY(check_normalized(value));
    if (vst::tresult result = inner_->controller()->setParamNormalized(id, value); result != vst::kResultOk) {
        return base::fail(ControllerError::of_call("set_param_normalized", result));
    }
    // Reached only once the controller has accepted the value, so a refused edit neither raises
    // the revision nor becomes pending. Pending edits are keyed by parameter id: setting one
    // parameter to 0.2 and then 0.6 before a flush keeps only 0.6.
    inner_->handler().raise_revision();
    inner_->pending_edits()[id] = value;
    return {};
}

base::Result<void, ControllerError> PluginController::select_program(std::int32_t unit, std::int32_t program) {
    // Nothing has been sent to the plug-in if the selection is invalid. A valid one is an ordinary
    // parameter edit from here on, recorded as pending under the program-change parameter's id.
    auto [parameter, value] = TRY(program_selection(inner_->controller(), unit, program));
    if (vst::tresult result = inner_->controller()->setParamNormalized(parameter.id, value); result != vst::kResultOk) {
        return base::fail(ControllerError::of_call("set_param_normalized", result));
    }
    inner_->handler().raise_revision();
    inner_->pending_edits()[parameter.id] = value;
    return {};
}

base::Result<std::vector<std::uint8_t>, ControllerError> PluginController::save_component_state() {
    // A failed flush ends the save, so the caller does not receive a state that lacks edits
    // already accepted by set_parameter.
    TRY(inner_->flush_pending_edits());
    return controller::capture_component_state(*inner_);
}

base::Result<std::vector<std::uint8_t>, ControllerError> PluginController::export_vst3_user_preset() {
    TRY(inner_->flush_pending_edits());
    return controller::export_vst3_user_preset_without_flush(*inner_);
}

base::Result<void, ControllerRestoreError> PluginController::restore_component_state(
    std::span<const std::uint8_t> bytes) {
    // The flush error has to be wrapped because a restore also reports what became of the state:
    // NotApplied, since the given bytes have not been used yet.
    if (auto flushed = inner_->flush_pending_edits(); !flushed) {
        return base::fail(restore_error(ControllerRestoreError::Kind::NotApplied, flushed.error()));
    }
    return controller::restore_component_state_without_flush(*inner_, bytes);
}

}  // namespace kavlo::controller
