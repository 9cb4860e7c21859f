// The component handler a plug-in's controller reports to: parameter edits from its editor (kept in a bounded
// log for the host to take), restart requests, dirty marks, group edits and unit notifications. Every change that
// may alter what the plug-in reports about its programs raises the handler's revision, so that an observer can
// tell whether the plug-in changed while it was being looked at.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kavlo/realtime/lanes.h"
#include "kavlo/vst3/hostside/object.h"
#include "kavlo/vst3/parameter_edit.h"
#include "kavlo/vst3/sys/controller.h"
#include "kavlo/vst3/sys/units.h"

namespace kavlo::hostside::handler {

/// The most edit records kept before the host takes them.
inline constexpr std::size_t kEditLogCapacity = 1024;

/// Restart flags that leave the program identity as it was: any other bit raises the revision.
inline constexpr std::int32_t kRestartsKeepingIdentity = 0x7EA;
/// Restart flags that a running processor can serve without being prepared again.
inline constexpr std::int32_t kRestartsWithoutReprepare = 0xDF4;

struct ComponentHandlerObject {
    // One table per interface; the first is the object's identity.
    const vst::IComponentHandlerVtbl* handler_vtbl;
    const vst::IComponentHandler2Vtbl* handler2_vtbl;
    const vst::IUnitHandlerVtbl* unit_handler_vtbl;
    Counted count;

    std::uint32_t begin_edits = 0;
    std::uint32_t perform_edits = 0;
    std::uint32_t end_edits = 0;
    std::int32_t restart_flags = 0;  // every restartComponent argument or-ed together since last cleared
    bool realtime_restart_latch = false;
    std::uint64_t session_epoch = 0;
    std::uint64_t revision = 0;
    bool revision_overflowed = false;
    bool session_epoch_exhausted = false;
    std::vector<controller::ParameterEdit> edit_log;
    bool edit_log_in_use = false;  // a reader holds the log; records made meanwhile are lost
    std::uint32_t lost_edits = 0;
    std::uint32_t dirty_calls = 0;
    bool dirty = false;
    std::uint32_t group_edit_starts = 0;
    std::uint32_t group_edit_finishes = 0;
    /// The processor's lanes while it runs on the audio side: edits go there, and restarts that need a new
    /// preparation are latched as faults when the latch is set.
    std::optional<realtime::RealtimeHandle> realtime;

    ComponentHandlerObject();

    [[nodiscard]] vst::IComponentHandler* handler() { return reinterpret_cast<vst::IComponentHandler*>(this); }
    [[nodiscard]] vst::IComponentHandler2* handler2() {
        return reinterpret_cast<vst::IComponentHandler2*>(&handler2_vtbl);
    }
    [[nodiscard]] vst::IUnitHandler* unit_handler() { return reinterpret_cast<vst::IUnitHandler*>(&unit_handler_vtbl); }

    /// Adds one to the revision, or marks it overflowed for good at its maximum.
    void raise_revision();
    /// Keeps an edit record, or counts it lost when the log is full or held by a reader.
    void keep(const controller::ParameterEdit& edit);
    /// Takes the whole log, leaving it empty.
    [[nodiscard]] std::vector<controller::ParameterEdit> take_edit_log();
    /// Attaches the lanes of a processor that has moved to the audio side; false when one is attached already.
    bool attach_realtime(realtime::RealtimeHandle handle);
    /// Reads and clears the restart flags.
    [[nodiscard]] std::int32_t take_restart_flags();
};

using ComponentHandler = HostRef<ComponentHandlerObject>;

/// A handler with a session epoch of its own.
[[nodiscard]] ComponentHandler make_component_handler();

}  // namespace kavlo::hostside::handler
