// The host application object that components and controllers are initialized with: it names the host and
// makes the messages that a plug-in's two halves exchange. On Linux it also hands out the run loop.
#pragma once

#include "kavlo/vst3/hostside/object.h"
#include "kavlo/vst3/sys/host.h"

namespace kavlo::hostside::app {

inline constexpr const char16_t* kHostName = u"kavlo";

struct HostApplication {
    const vst::IHostApplicationVtbl* vtbl;
    Counted count;

    HostApplication();
    [[nodiscard]] vst::IHostApplication* application() { return reinterpret_cast<vst::IHostApplication*>(this); }
    [[nodiscard]] vst::FUnknown* unknown() { return reinterpret_cast<vst::FUnknown*>(this); }
};

[[nodiscard]] HostRef<HostApplication> make_host_application();

}  // namespace kavlo::hostside::app
