// The failure of every controller operation. The cases carry no text of their own: the worker that hosts the
// controller words them.
#pragma once

#include <cstdint>
#include <string>

#include "kavlo/vst3/factory.h"
#include "kavlo/vst3/id.h"
#include "kavlo/vst3/user_preset.h"

namespace kavlo::controller {

struct ControllerError {
    enum class Kind : std::uint8_t {
        Factory,                     // making the component or controller failed or gave nothing
        Call,                        // a plug-in call returned a failing result
        NoEditController,            // the component is not its own controller and names none
        NoAudioOutputBus,            // preparation found no audio output bus
        Unsupported32Bit,            // the processor refused 32-bit samples
        Unsupported64Bit,            // the processor refused 64-bit samples
        InvalidConfiguration,        // an opening argument is out of range
        InvalidValue,                // a normalized value is not finite or not in [0, 1]
        InvalidProgram,              // a program selection cannot be made
        UserPreset,                  // a preset file could not be read, or would be too large to write
        UserPresetClassMismatch,     // a preset names another class
        ComponentStateUnsupported,   // the component answered getState with kNotImplemented
        ControllerStateUnsupported,  // a preset carries controller state the controller cannot give
    };
    Kind kind = Kind::Call;
    factory::FactoryError factory;            // Factory
    std::string call;                         // Call
    std::int32_t result = 0;                  // Call
    std::string text;                         // InvalidConfiguration, InvalidValue, InvalidProgram
    user_preset::Vst3UserPresetError preset;  // UserPreset
    id::ClassId expected;                     // UserPresetClassMismatch
    id::ClassId found;                        // UserPresetClassMismatch

    [[nodiscard]] static ControllerError of_call(std::string call, std::int32_t result) {
        ControllerError e{Kind::Call};
        e.call = std::move(call);
        e.result = result;
        return e;
    }
    [[nodiscard]] static ControllerError of_kind(Kind kind, std::string text = {}) {
        ControllerError e{kind};
        e.text = std::move(text);
        return e;
    }
    friend bool operator==(const ControllerError&, const ControllerError&) = default;
};

/// The failure of a restore or a preset import, and what became of the plug-in's state.
struct ControllerRestoreError {
    enum class Kind : std::uint8_t {
        NotApplied,      // nothing was changed on the plug-in
        RolledBack,      // applying failed and the state captured beforehand was applied again
        RollbackFailed,  // applying the captured state failed too; the plug-in's state is undefined
    };
    Kind kind = Kind::NotApplied;
    ControllerError error;
    ControllerError rollback;  // RollbackFailed
    friend bool operator==(const ControllerRestoreError&, const ControllerRestoreError&) = default;
};

}  // namespace kavlo::controller
