/*
 * Implements the frame through a static function table whose entries recover the object from the
 * interface pointer. A resize request from the view just stores state in the object for its owner
 * to read later, while a query yields either the frame itself or the shared run loop.
 */
#include "kavlo/vst3/hostside/plug_frame.h"

#include "kavlo/vst3/hostside/run_loop.h"

namespace kavlo::hostside::plug_frame {
namespace {

PlugFrameObject* self_of(void* self) {
    return owner_of<PlugFrameObject>(self, 0);
}

vst::tresult query(vst::FUnknown* self, const char* iid, void** obj) {
    vst::tresult result = vst::kResultOk;
    if (!begin_query(iid, obj, result)) {
        return result;
    }
    PlugFrameObject* frame = self_of(self);
    return guarded_call(frame->count, [&] {
        if (vst::FUnknown::iid.matches(iid) || vst::IPlugFrame::iid.matches(iid)) {
            add_reference(frame);
            *obj = frame;
            return vst::kResultOk;
        }
        // The run loop is a separate object with its own count, so this path adds no reference to
        // the frame.
        return run_loop::answer_run_loop_query(iid, obj) ? vst::kResultOk : vst::kNoInterface;
    });
}

vst::tresult resize_view(vst::IPlugFrame* self, vst::IPlugView*, vst::ViewRect* new_size) {
    PlugFrameObject* frame = self_of(self);
    return guarded_call(frame->count, [&] {
        if (new_size == nullptr) {
            return vst::kInvalidArgument;
        }
        // The size is copied out of the view's struct, and a newer request overwrites an older one
        // that was not yet read.
        frame->requested_size = *new_size;
        frame->resize_requested = true;
        if (frame->resize_requests != UINT32_MAX) {
            ++frame->resize_requests;
        }
        return vst::kResultOk;
    });
}

constexpr vst::IPlugFrameVtbl kTable{
    {query, [](vst::FUnknown* self) { return add_reference(self_of(self)); },
     [](vst::FUnknown* self) { return release_reference(self_of(self)); }},
    resize_view,
};

}  // namespace

PlugFrameObject::PlugFrameObject() : vtbl(&kTable) {}

HostRef<PlugFrameObject> make_plug_frame() {
    return make_host<PlugFrameObject>();
}

}  // namespace kavlo::hostside::plug_frame
