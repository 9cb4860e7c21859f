// The frame an editor view is given: it records the size the view asks for (the host then resizes its window)
// and hands out the run loop the view's handlers are driven by.
#pragma once

#include <cstdint>

#include "kavlo/vst3/hostside/object.h"
#include "kavlo/vst3/sys/view.h"

namespace kavlo::hostside::plug_frame {

struct PlugFrameObject {
    const vst::IPlugFrameVtbl* vtbl;
    Counted count;
    bool resize_requested = false;
    vst::ViewRect requested_size{};
    std::uint32_t resize_requests = 0;  // held at its maximum once reached

    PlugFrameObject();
    [[nodiscard]] vst::IPlugFrame* frame() { return reinterpret_cast<vst::IPlugFrame*>(this); }
};

[[nodiscard]] HostRef<PlugFrameObject> make_plug_frame();

}  // namespace kavlo::hostside::plug_frame
