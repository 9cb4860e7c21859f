/*
 * Receives what a plug-in's controller tells the host and turns it into counters, logged edits,
 * or-ed restart flags and a revision number. The three interfaces are three table pointers in one
 * object with one reference count, so a call finds its object by stepping back from its own table
 * pointer. Edits pass through the bounded log, and performed values also go to the audio lanes
 * when a handle is attached. The host drains the log and the flags with the take methods.
 */
#include "kavlo/vst3/hostside/handler.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace kavlo::hostside::handler {
namespace {

using controller::ParameterEdit;

/// The epoch of the next handler; the largest value, once reached, is handed out again and marks exhaustion.
std::atomic<std::uint64_t> next_program_session_epoch{1};

ComponentHandlerObject* from_view(void* self, std::size_t table) {
    return owner_of<ComponentHandlerObject>(self, table);
}

// Instantiated once per table, because each interface pointer lies a different distance from the
// start of the object: with 8-byte pointers, Table 2 steps back 16 bytes. FUnknown is answered
// with the first table whichever interface was asked, since COM-style identity needs one pointer
// for one object.
template <std::size_t Table>
vst::tresult query(vst::FUnknown* self, const char* iid, void** obj) {
    vst::tresult result = vst::kResultOk;
    if (!begin_query(iid, obj, result)) {
        return result;
    }
    ComponentHandlerObject* h = from_view(self, Table);
    void* view = nullptr;
    if (vst::FUnknown::iid.matches(iid) || vst::IComponentHandler::iid.matches(iid)) {
        view = h->handler();
    } else if (vst::IComponentHandler2::iid.matches(iid)) {
        view = h->handler2();
    } else if (vst::IUnitHandler::iid.matches(iid)) {
        view = h->unit_handler();
    } else {
        return vst::kNoInterface;
    }
    add_reference(h);
    *obj = view;
    return vst::kResultOk;
}

template <std::size_t Table>
constexpr vst::FUnknownVtbl kUnknown{
    query<Table>,
    [](vst::FUnknown* self) { return add_reference(from_view(self, Table)); },
    [](vst::FUnknown* self) { return release_reference(from_view(self, Table)); },
};

constexpr vst::IComponentHandlerVtbl kHandler{
    kUnknown<0>,
    [](vst::IComponentHandler* self, vst::ParamID id) -> vst::tresult {
        ComponentHandlerObject* h = from_view(self, 0);
        return guarded_call(h->count, [&] {
            ++h->begin_edits;
            h->keep(ParameterEdit::begin(id));
            return vst::kResultOk;
        });
    },
    [](vst::IComponentHandler* self, vst::ParamID id, vst::ParamValue value) -> vst::tresult {
        ComponentHandlerObject* h = from_view(self, 0);
        return guarded_call(h->count, [&] {
            ++h->perform_edits;
            h->raise_revision();
            h->keep(ParameterEdit::perform(id, value));
            // The lane gets only normalized values; a perform of 1.5 or NaN still counts, raises
            // the revision and goes to the log.
            if (h->realtime && std::isfinite(value) && value >= 0.0 && value <= 1.0) {
                // Whether the lane took it is not the plug-in's concern.
                (void)h->realtime->send(realtime::command::Parameter{h->realtime->stream_position(), id, value});
            }
            return vst::kResultOk;
        });
    },
    [](vst::IComponentHandler* self, vst::ParamID id) -> vst::tresult {
        ComponentHandlerObject* h = from_view(self, 0);
        return guarded_call(h->count, [&] {
            ++h->end_edits;
            h->keep(ParameterEdit::end(id));
            return vst::kResultOk;
        });
    },
    [](vst::IComponentHandler* self, vst::int32 flags) -> vst::tresult {
        ComponentHandlerObject* h = from_view(self, 0);
        return guarded_call(h->count, [&] {
            h->restart_flags |= flags;
            // The two masks are tested independently. Flags of 2 latch a fault, when a handle is
            // attached and the latch is set, but leave the revision alone; flags of 4 raise the
            // revision and latch nothing.
            if ((flags & ~kRestartsWithoutReprepare) != 0 && h->realtime_restart_latch && h->realtime) {
                h->realtime->shared()->latch_fault(
                    realtime::RealtimeFault{realtime::RealtimeFault::Kind::ReprepareRequired, flags});
            }
            if ((flags & ~kRestartsKeepingIdentity) != 0) {
                h->raise_revision();
            }
            return vst::kResultOk;
        });
    },
};

constexpr vst::IComponentHandler2Vtbl kHandler2{
    kUnknown<1>,
    [](vst::IComponentHandler2* self, vst::TBool state) -> vst::tresult {
        ComponentHandlerObject* h = from_view(self, 1);
        return guarded_call(h->count, [&] {
            ++h->dirty_calls;
            h->dirty = state != 0;
            h->raise_revision();
            return vst::kResultOk;
        });
    },
    [](vst::IComponentHandler2*, vst::FIDString) -> vst::tresult { return vst::kNotImplemented; },
    [](vst::IComponentHandler2* self) -> vst::tresult {
        ++from_view(self, 1)->group_edit_starts;
        return vst::kResultOk;
    },
    [](vst::IComponentHandler2* self) -> vst::tresult {
        ++from_view(self, 1)->group_edit_finishes;
        return vst::kResultOk;
    },
};

constexpr vst::IUnitHandlerVtbl kUnitHandler{
    kUnknown<2>,
    [](vst::IUnitHandler* self, vst::UnitID) -> vst::tresult {
        from_view(self, 2)->raise_revision();
        return vst::kResultOk;
    },
    [](vst::IUnitHandler* self, vst::ProgramListID, vst::int32) -> vst::tresult {
        from_view(self, 2)->raise_revision();
        return vst::kResultOk;
    },
};

}  // namespace

ComponentHandlerObject::ComponentHandlerObject()
    : handler_vtbl(&kHandler), handler2_vtbl(&kHandler2), unit_handler_vtbl(&kUnitHandler) {
    edit_log.reserve(kEditLogCapacity);
}

// The revision stops at its maximum instead of wrapping, as a wrap could make a changed plug-in
// look unchanged. From then on equal revisions prove nothing, so a reader must look at the
// overflow mark too.
void ComponentHandlerObject::raise_revision() {
    if (revision_overflowed) {
        return;
    }
    if (revision == std::numeric_limits<std::uint64_t>::max()) {
        revision_overflowed = true;
    } else {
        ++revision;
    }
}

void ComponentHandlerObject::keep(const ParameterEdit& edit) {
    if (edit_log_in_use || edit_log.size() >= kEditLogCapacity) {
        if (lost_edits != std::numeric_limits<std::uint32_t>::max()) {
            ++lost_edits;
        }
        // A lost record still leaves a trace in the revision, so a perform that does not fit
        // raises it twice, once in its own call and once here.
        raise_revision();
        return;
    }
    edit_log.push_back(edit);
}

std::vector<ParameterEdit> ComponentHandlerObject::take_edit_log() {
    edit_log_in_use = true;
    std::vector<ParameterEdit> taken;
    // The replacement gets its full capacity before the swap, so the log can again take
    // kEditLogCapacity records without allocating.
    taken.reserve(kEditLogCapacity);
    taken.swap(edit_log);
    edit_log_in_use = false;
    return taken;
}

bool ComponentHandlerObject::attach_realtime(realtime::RealtimeHandle handle) {
    if (realtime) {
        // The first handle stays; a refused one is dropped with the parameter.
        return false;
    }
    realtime.emplace(std::move(handle));
    return true;
}

std::int32_t ComponentHandlerObject::take_restart_flags() {
    return std::exchange(restart_flags, 0);
}

ComponentHandler make_component_handler() {
    auto handler = make_host<ComponentHandlerObject>();
    std::uint64_t current = next_program_session_epoch.load(std::memory_order_relaxed);
    for (;;) {
        if (current == std::numeric_limits<std::uint64_t>::max()) {
            handler->session_epoch = current;
            handler->session_epoch_exhausted = true;
            break;
        }
        // Relaxed order is enough because only the uniqueness of the number matters. A failed
        // exchange, spurious ones included, reloads current, so the loop checks the maximum again
        // before it retries. The first handler gets 1 and the next one 2.
        if (next_program_session_epoch.compare_exchange_weak(current, current + 1, std::memory_order_relaxed)) {
            handler->session_epoch = current;
            break;
        }
    }
    return handler;
}

}  // namespace kavlo::hostside::handler
