// The editor service's state operations: saving and restoring the component state, exporting and importing
// presets, and handing the plug-in its channel context. In a combined VST 3 worker each runs on the live
// controller only while the processing thread stands paused at the state gate; a state that can no longer be
// trusted stops processing for good instead of resuming it.
#include <utility>

#include "kavlo/audio_unit/instance.h"
#include "kavlo/isolation/editor_service.h"

namespace kavlo_isolation::edworker {

namespace {

using Op = editor::EditorOperation;
using session::SessionBootstrapError;
using CK = kavlo::controller::ControllerError::Kind;
using RK = kavlo::controller::ControllerRestoreError::Kind;
using AK = kavlo::audio_unit::ComponentStateError::Kind;

SessionBootstrapError editor_op(const char* reason) {
    return SessionBootstrapError(session::bootstrap::EditorOp{reason});
}

/// What became of a state operation: the reply, whether the state changed, and whether it can still be trusted.
struct StateOutcome {
    base::Result<Served, SessionBootstrapError> served;
    bool changed = false;  // the parameters may have moved: pending edits are stale
    bool untrusted = false;
};

StateOutcome reply_only(Served s) {
    return StateOutcome{std::move(s), false, false};
}

/// A VST 3 restore or preset import: what it did to the plug-in's state, in the reply's terms.
StateOutcome vst3_restore_outcome(Op code,
                                  const base::Result<void, kavlo::controller::ControllerRestoreError>& restored) {
    if (restored) {
        return StateOutcome{served(done(code)), true, false};
    }
    switch (restored.error().kind) {
        case RK::NotApplied:
            break;
        case RK::RolledBack:
            return StateOutcome{served(refusal(code, RefusalStatus::StateRestored)), true, false};
        case RK::RollbackFailed:
            return StateOutcome{served(refusal(code, RefusalStatus::RollbackFailed)), true, true};
    }
    if (code == Op::ImportVst3Preset) {
        switch (restored.error().error.kind) {
            case CK::ControllerStateUnsupported:
            case CK::ComponentStateUnsupported:
                return reply_only(served(refusal(code, RefusalStatus::Unsupported)));
            case CK::UserPreset:
            case CK::UserPresetClassMismatch:
                // The host checked the preset before sending it: its verdict and ours must agree.
                return StateOutcome{base::fail(editor_op("host and worker disagreed on VST3 preset validation")), false,
                                    true};
            default:
                break;
        }
    }
    return reply_only(served(refusal(code, RefusalStatus::StateFailed)));
}

RefusalStatus audio_unit_state_status(AK kind) {
    switch (kind) {
        case AK::RolledBack:
            return RefusalStatus::StateRestored;
        case AK::RollbackFailed:
            return RefusalStatus::RollbackFailed;
        case AK::StateNotWritable:
            return RefusalStatus::Unsupported;
        default:
            return RefusalStatus::StateFailed;
    }
}

bool changes_state(RefusalStatus status) {
    return status == RefusalStatus::StateRestored || status == RefusalStatus::RollbackFailed;
}

StateOutcome audio_unit_restore_outcome(const base::Result<void, kavlo::audio_unit::ComponentStateError>& restored) {
    if (restored) {
        return StateOutcome{served(done(Op::SetState)), true, false};
    }
    const auto& error = restored.error();
    if (error.kind == AK::NotApplied &&
        error.error.kind == kavlo::audio_unit::AudioUnitInstanceError::Kind::InvalidState) {
        return reply_only(served(refusal(Op::SetState, RefusalStatus::MalformedState)));
    }
    const RefusalStatus status = error.kind == AK::RolledBack       ? RefusalStatus::StateRestored
                                 : error.kind == AK::RollbackFailed ? RefusalStatus::RollbackFailed
                                 : error.kind == AK::NotApplied     ? RefusalStatus::StateFailed
                                                                    : RefusalStatus::RollbackFailed;
    return StateOutcome{served(refusal(Op::SetState, status)), changes_state(status), false};
}

}  // namespace

/// Runs a state operation: on the live controller while processing stands paused when a gate is present,
/// directly otherwise. Invalidates the pending edits after a change.
template <class Live, class Direct>
base::Result<Served, SessionBootstrapError> EditorService::state_operation(Op code, Live&& live, Direct&& direct) {
    if (!state_gate_) {
        StateOutcome outcome = direct();
        if (outcome.changed) {
            invalidate_state_boundary();
        }
        return std::move(outcome.served);
    }
    auto* realtime = std::get_if<Vst3RealtimeOwner>(&owner_->value());
    if (realtime == nullptr) {
        return served(refusal(code, RefusalStatus::StateFailed));
    }
    PauseRefusal why{};
    std::optional<CombinedVstStateGuard> guard = state_gate_->wait_until_paused(why);
    if (!guard) {
        return served(refusal(
            code, why == PauseRefusal::CouldNotResume ? RefusalStatus::ResumeFailed : RefusalStatus::SuspendFailed));
    }
    StateOutcome outcome = live(realtime->controller);
    if (outcome.changed) {
        invalidate_state_boundary();
    }
    if (outcome.untrusted) {
        std::move(*guard).terminalize();
        return std::move(outcome.served);
    }
    if (std::move(*guard).resume()) {
        return served(refusal(code, RefusalStatus::ResumeFailed));  // a blob taken under that pause is dropped
    }
    return std::move(outcome.served);
}

Served EditorService::save_state() {
    constexpr Op kCode = Op::SaveState;
    auto saved = [](auto&& state) {
        return state ? with_blob(kCode, std::move(*state)) : served(refusal(kCode, RefusalStatus::StateFailed));
    };
    auto result = state_operation(
        kCode,
        [&](kavlo::controller::RealtimePluginController& c) {
            return reply_only(saved(c.save_component_state_while_paused()));
        },
        [&] {
            auto& v = owner_->value();
            if (auto* plain = std::get_if<Vst3Owner>(&v)) {
                return reply_only(saved(plain->controller.save_component_state()));
            }
            if (auto* stopped = std::get_if<Vst3StoppedOwner>(&v)) {
                return reply_only(saved(stopped->controller.save_component_state()));
            }
            if (auto* au = std::get_if<AudioUnitOwner>(&v)) {
                return reply_only(saved(kavlo::audio_unit::component_state_for_unit(au->controller.unit())));
            }
            if (auto* au = std::get_if<AudioUnitRealtimeOwner>(&v)) {
                return reply_only(saved(au->controller.component_state()));
            }
            return reply_only(served(refusal(kCode, RefusalStatus::StateFailed)));
        });
    return result ? std::move(*result) : served(refusal(kCode, RefusalStatus::StateFailed));
}

Served EditorService::export_vst3_preset() {
    constexpr Op kCode = Op::ExportVst3Preset;
    if (owner_->is_audio_unit()) {
        return served(refusal(kCode, RefusalStatus::Unsupported));
    }
    auto exported = [](auto&& preset) {
        if (preset) {
            return with_blob(kCode, std::move(*preset));
        }
        const bool unsupported = preset.error().kind == CK::ComponentStateUnsupported ||
                                 preset.error().kind == CK::ControllerStateUnsupported;
        return served(refusal(kCode, unsupported ? RefusalStatus::Unsupported : RefusalStatus::StateFailed));
    };
    auto result = state_operation(
        kCode,
        [&](kavlo::controller::RealtimePluginController& c) {
            return reply_only(exported(c.export_vst3_user_preset_while_paused()));
        },
        [&] {
            if (auto* plain = std::get_if<Vst3Owner>(&owner_->value())) {
                return reply_only(exported(plain->controller.export_vst3_user_preset()));
            }
            return reply_only(served(refusal(kCode, RefusalStatus::StateFailed)));
        });
    return result ? std::move(*result) : served(refusal(kCode, RefusalStatus::StateFailed));
}

base::Result<Served, SessionBootstrapError> EditorService::set_state(std::span<const std::uint8_t> state) {
    constexpr Op kCode = Op::SetState;
    return state_operation(
        kCode,
        [&](kavlo::controller::RealtimePluginController& c) {
            return vst3_restore_outcome(kCode, c.restore_component_state_while_paused(state));
        },
        [&] {
            auto& v = owner_->value();
            if (auto* plain = std::get_if<Vst3Owner>(&v)) {
                return vst3_restore_outcome(kCode, plain->controller.restore_component_state(state));
            }
            if (auto* au = std::get_if<AudioUnitOwner>(&v)) {
                return audio_unit_restore_outcome(au->controller.restore_component_state(state));
            }
            if (auto* au = std::get_if<AudioUnitRealtimeOwner>(&v)) {
                return audio_unit_restore_outcome(au->controller.restore_component_state(state));
            }
            return reply_only(served(refusal(kCode, RefusalStatus::StateFailed)));
        });
}

base::Result<Served, SessionBootstrapError> EditorService::import_vst3_preset(std::span<const std::uint8_t> preset) {
    constexpr Op kCode = Op::ImportVst3Preset;
    if (owner_->is_audio_unit()) {
        return served(refusal(kCode, RefusalStatus::Unsupported));
    }
    return state_operation(
        kCode,
        [&](kavlo::controller::RealtimePluginController& c) {
            return vst3_restore_outcome(kCode, c.import_vst3_user_preset_while_paused(preset));
        },
        [&] {
            if (auto* plain = std::get_if<Vst3Owner>(&owner_->value())) {
                return vst3_restore_outcome(kCode, plain->controller.import_vst3_user_preset_impl(preset, true));
            }
            return reply_only(served(refusal(kCode, RefusalStatus::StateFailed)));
        });
}

base::Result<Served, SessionBootstrapError> EditorService::import_audio_unit_preset(
    std::span<const std::uint8_t> preset) {
    constexpr Op kCode = Op::ImportAudioUnitPreset;
    base::Result<void, kavlo::audio_unit::ComponentStateError> imported;
    if (auto* plain = std::get_if<AudioUnitOwner>(&owner_->value())) {
        imported = plain->controller.import_user_preset(preset);
    } else if (auto* live = std::get_if<AudioUnitRealtimeOwner>(&owner_->value())) {
        imported = live->controller.import_user_preset(preset);
    } else {
        return served(refusal(kCode, RefusalStatus::Unsupported));
    }
    if (imported) {
        invalidate_state_boundary();
        return served(done(kCode));
    }
    if (imported.error().kind == AK::InvalidUserPreset) {
        return base::fail(editor_op("host and worker disagreed on Audio Unit preset validation"));
    }
    const RefusalStatus status = audio_unit_state_status(imported.error().kind);
    if (changes_state(status)) {
        invalidate_state_boundary();
    }
    return served(refusal(kCode, status));
}

base::Result<Served, SessionBootstrapError> EditorService::export_audio_unit_preset(std::string_view name) {
    constexpr Op kCode = Op::ExportAudioUnitPreset;
    base::Result<std::optional<std::vector<std::uint8_t>>, kavlo::audio_unit::ComponentStateError> exported;
    if (auto* plain = std::get_if<AudioUnitOwner>(&owner_->value())) {
        exported = plain->controller.export_user_preset(name);
    } else if (auto* live = std::get_if<AudioUnitRealtimeOwner>(&owner_->value())) {
        exported = live->controller.export_user_preset(name);
    } else {
        return served(refusal(kCode, RefusalStatus::Unsupported));
    }
    if (!exported) {
        const RefusalStatus status = audio_unit_state_status(exported.error().kind);
        if (changes_state(status)) {
            invalidate_state_boundary();
        }
        return served(refusal(kCode, status));
    }
    if (!exported->has_value()) {
        return served(refusal(kCode, RefusalStatus::Unsupported));
    }
    invalidate_state_boundary();
    return with_blob(kCode, std::move(**exported));
}

base::Result<Served, SessionBootstrapError> EditorService::set_channel_context(
    const kavlo::channel_context::ChannelContext& context) {
    constexpr Op kCode = Op::ChannelContext;
    if (owner_->stopped()) {
        return served(refusal(kCode, RefusalStatus::PluginRefused));
    }
    base::Result<kavlo::controller::ChannelContextDelivery, kavlo::channel_context::ChannelContextError> delivered =
        base::fail(kavlo::channel_context::ChannelContextError{});
    auto& v = owner_->value();
    if (auto* plain = std::get_if<Vst3Owner>(&v)) {
        delivered = plain->controller.set_channel_context(context);
    } else if (auto* live = std::get_if<Vst3RealtimeOwner>(&v)) {
        delivered = kavlo::controller::set_channel_context(live->controller.inner(), context);
    } else if (auto* au = std::get_if<AudioUnitOwner>(&v)) {
        delivered = kavlo::audio_unit::set_context_name(au->controller.unit(), context.name);
    } else if (auto* au = std::get_if<AudioUnitRealtimeOwner>(&v)) {
        delivered = au->controller.set_channel_context(context);
    }
    using Outcome = editor::reply::ChannelContext::Outcome;
    using Reason = kavlo::channel_context::ChannelContextReason;
    if (delivered) {
        if (delivered->kind == kavlo::controller::ChannelContextDelivery::Kind::Applied) {
            return served(done(kCode, editor::reply::ChannelContext{Outcome::Applied, 0}));
        }
        return served(done(
            kCode,
            editor::reply::ChannelContext{
                delivered->reason == Reason::NoInfoListener ? Outcome::NoInfoListener : Outcome::NoContextName, 0}));
    }
    const auto& error = delivered.error();
    if (error.kind == kavlo::channel_context::ChannelContextError::Kind::InvalidContext) {
        return served(refusal(kCode, RefusalStatus::PluginRefused));
    }
    if (error.result == 0) {
        return base::fail(editor_op("channel-context delivery produced a status the wire cannot carry"));
    }
    return served(done(kCode, editor::reply::ChannelContext{Outcome::Rejected, error.result}));
}

}  // namespace kavlo_isolation::edworker
