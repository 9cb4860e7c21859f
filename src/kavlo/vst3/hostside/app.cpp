/*
 * Implements the host application interface as a table of plain functions over a counted object. A
 * plug-in calls through the table; each function recovers the object from the interface pointer
 * and does its work inside guarded_call on the object's count. Queries that are not for the object
 * itself go on to the run loop, and the only thing create_instance makes is a message.
 */
#include "kavlo/vst3/hostside/app.h"

#include <algorithm>
#include <string_view>

#include "kavlo/vst3/hostside/message.h"
#include "kavlo/vst3/hostside/run_loop.h"

namespace kavlo::hostside::app {
namespace {

HostApplication* self_of(void* self) {
    return owner_of<HostApplication>(self, 0);
}

vst::tresult query(vst::FUnknown* self, const char* iid, void** obj) {
    vst::tresult result = vst::kResultOk;
    // When begin_query returns false the query is already settled, and its result goes back
    // unchanged.
    if (!begin_query(iid, obj, result)) {
        return result;
    }
    HostApplication* app = self_of(self);
    return guarded_call(app->count, [&] {
        // Both interfaces are answered with the object's own address, because its vtable pointer
        // is the first member. The reference is added before the pointer is handed out.
        if (vst::FUnknown::iid.matches(iid) || vst::IHostApplication::iid.matches(iid)) {
            add_reference(app);
            *obj = app;
            return vst::kResultOk;
        }
        return run_loop::answer_run_loop_query(iid, obj) ? vst::kResultOk : vst::kNoInterface;
    });
}

vst::tresult get_name(vst::IHostApplication* self, vst::TChar* name) {
    HostApplication* app = self_of(self);
    return guarded_call(app->count, [&] {
        if (name == nullptr) {
            return vst::kInvalidArgument;
        }
        std::u16string_view host(kHostName);
        // The caller's buffer must hold 128 units. Zeroing them first also terminates the name:
        // "kavlo" fills 5 units and 123 zeros remain.
        std::fill_n(name, 128, 0);
        std::copy(host.begin(), host.end(), name);
        return vst::kResultOk;
    });
}

vst::tresult create_instance(vst::IHostApplication* self, const char* cid, const char* iid, void** obj) {
    HostApplication* app = self_of(self);
    return guarded_call(app->count, [&] {
        // The output pointer is checked alone and then cleared, so the failures further down leave
        // the caller with null rather than a stale pointer.
        if (obj == nullptr) {
            return vst::kInvalidArgument;
        }
        *obj = nullptr;
        if (cid == nullptr || iid == nullptr) {
            return vst::kInvalidArgument;
        }
        if (!vst::IMessage::iid.matches(cid) ||
            (!vst::FUnknown::iid.matches(iid) && !vst::IMessage::iid.matches(iid))) {
            return vst::kNoInterface;
        }
        *obj = (new message::MessageObject())->message();
        return vst::kResultOk;
    });
}

// Entries are called by position, so their order must match the interface's table.
constexpr vst::IHostApplicationVtbl kTable{
    {query, [](vst::FUnknown* self) { return add_reference(self_of(self)); },
     [](vst::FUnknown* self) { return release_reference(self_of(self)); }},
    get_name,
    create_instance,
};

}  // namespace

HostApplication::HostApplication() : vtbl(&kTable) {}

HostRef<HostApplication> make_host_application() {
    return make_host<HostApplication>();
}

}  // namespace kavlo::hostside::app
