// Keeps the open editors of effect slots responsive: a background thread, "quova-fx-editor-pump", gives every
// open effect editor time every 25 ms, so the frame loop never waits for an editor. Its one failure reaches the
// effects notice through `take_failure`.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "base/channel.h"
#include "quova/app/playback/effect_hosting.h"

namespace quova_app_editors {

using quova_app_playback::SharedEffectControl;

struct EffectsPumped {};
struct NoEffectControl {};
struct EffectPumpFailure {
    std::string text;
};
using EffectPumpOutcome = std::variant<EffectsPumped, NoEffectControl, EffectPumpFailure>;

/// One pass: every open effect editor gets up to `budget`.
[[nodiscard]] EffectPumpOutcome pump_once(SharedEffectControl& shared, std::chrono::nanoseconds budget);

class EffectEditorPump {
  public:
    /// Starts a pump for `control` unless one already serves it; the failure text when it cannot start.
    [[nodiscard]] std::optional<std::string> ensure_running(const std::shared_ptr<SharedEffectControl>& control);
    /// The pump's failure once it has arrived; reported once.
    [[nodiscard]] std::optional<std::string> take_failure();

    [[nodiscard]] bool running() const { return worker_ && worker_->running->load(std::memory_order_acquire); }

  private:
    struct Worker {
        std::weak_ptr<SharedEffectControl> control;
        std::shared_ptr<std::atomic<bool>> running;
    };
    std::optional<base::Receiver<std::string>> failures_;
    std::optional<Worker> worker_;
};

/// Empties the effects notice when it is the one that says the effects are being prepared.
void clear_preparing_notice(std::optional<std::string>& notice);

}  // namespace quova_app_editors
