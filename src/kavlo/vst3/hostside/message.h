// The message a plug-in's component and controller exchange through their connection points, made for them by
// the host application.
#pragma once

#include <optional>
#include <string>

#include "kavlo/vst3/hostside/attributes.h"
#include "kavlo/vst3/sys/host.h"

namespace kavlo::hostside::message {

struct MessageObject {
    const vst::IMessageVtbl* vtbl;
    Counted count;
    std::optional<std::string> id;
    HostRef<attributes::AttributeListObject> attributes;

    MessageObject();
    [[nodiscard]] vst::IMessage* message() { return reinterpret_cast<vst::IMessage*>(this); }
};

}  // namespace kavlo::hostside::message
