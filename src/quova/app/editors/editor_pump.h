// The pump thread of an open editor, "quova-plugin-editor-pump": every 25 ms it keeps the worker's editor window
// alive, and on request brings it to the front (opening it again when the user had closed it). It holds only a
// weak reference to the link between rounds, so dropping the session ends it at its next round.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/channel.h"
#include "quova/app/editors/editor_link.h"

namespace quova_app_editors {

struct RaiseCompletion {
    std::optional<std::string> error;
    std::uint64_t serial = 0;
};

struct RaiseRequest {
    base::Sender<RaiseCompletion> completion;
    std::uint64_t serial = 0;
};

/// The cadence: the link is left alone for this long between rounds, and one pump may take this long.
inline constexpr std::chrono::milliseconds pump_interval{25};
inline constexpr std::chrono::milliseconds pump_budget{8};

/// Starts the pump thread; the failure text when it cannot start.
[[nodiscard]] std::optional<std::string> spawn_pump(const std::shared_ptr<SharedEditorLink>& link,
                                                    base::Receiver<RaiseRequest> raises);

}  // namespace quova_app_editors
