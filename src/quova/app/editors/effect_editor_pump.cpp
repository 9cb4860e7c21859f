/*
 * Gives open effect editors their time on a detached thread that repeats `pump_once` until the
 * shared control is gone, holds no effect control, or a pass fails. `ensure_running` starts that
 * thread and keeps its running flag and the receiving end of a failure channel, which
 * `take_failure` polls without waiting. Between passes the thread holds only a weak reference, so
 * a running pump does not keep the control alive.
 */
#include "quova/app/editors/effect_editor_pump.h"

#include <string_view>
#include <thread>

#include "base/thread.h"

namespace quova_app_editors {

namespace {

// The pause between passes, not a period: a pass that takes 5 ms begins 30 ms before the next one.
constexpr std::chrono::milliseconds effect_pump_interval{25};
constexpr std::chrono::milliseconds effect_pump_budget{8};
constexpr std::string_view preparing_notice = "Effects are being prepared after a transport or plugin change.";

void run_pump(const std::weak_ptr<SharedEffectControl>& weak, const base::Sender<std::string>& failures) {
    for (;;) {
        EffectPumpOutcome outcome;
        {
            // The strong reference ends with this block, before the sleep, so the owner can drop
            // the control while the pump rests; the next lock then fails and the thread ends.
            const auto control = weak.lock();
            if (!control) {
                return;
            }
            outcome = pump_once(*control, effect_pump_budget);
        }
        if (std::holds_alternative<NoEffectControl>(outcome)) {
            return;
        }
        if (auto* failure = std::get_if<EffectPumpFailure>(&outcome)) {
            failures.send(std::move(failure->text));
            return;
        }
        std::this_thread::sleep_for(effect_pump_interval);
    }
}

}  // namespace

EffectPumpOutcome pump_once(SharedEffectControl& shared, std::chrono::nanoseconds budget) {
    const std::lock_guard lock(shared.mutex);
    if (!shared.control) {
        return NoEffectControl{};
    }
    auto pumped = shared.control->pump_editors(budget);
    if (!pumped) {
        return EffectPumpFailure{pumped.error().message()};
    }
    return EffectsPumped{};
}

std::optional<std::string> EffectEditorPump::ensure_running(const std::shared_ptr<SharedEffectControl>& control) {
    if (worker_ && worker_->running->load(std::memory_order_acquire) && worker_->control.lock() == control) {
        return std::nullopt;
    }
    auto [sender, receiver] = base::make_channel<std::string>();
    auto running = std::make_shared<std::atomic<bool>>(true);
    std::weak_ptr<SharedEffectControl> weak = control;
    auto started = base::spawn_detached("quova-fx-editor-pump", [weak, running, sender = std::move(sender)]() mutable {
        run_pump(weak, sender);
        running->store(false, std::memory_order_release);
    });
    if (!started) {
        return "the effect editor pump could not start: " + started.error().detail;
    }
    worker_.emplace(Worker{std::move(weak), std::move(running)});
    // The new receiver replaces the old one together with a failure still unread in it, so take
    // that first.
    failures_.emplace(std::move(receiver));
    return std::nullopt;
}

std::optional<std::string> EffectEditorPump::take_failure() {
    if (!failures_) {
        return std::nullopt;
    }
    auto received = failures_->try_receive();
    if (received) {
        return std::move(*received);
    }
    if (received.error() == base::ReceiveError::Closed) {
        failures_.reset();
    }
    return std::nullopt;
}

void clear_preparing_notice(std::optional<std::string>& notice) {
    if (notice && *notice == preparing_notice) {
        notice.reset();
    }
}

}  // namespace quova_app_editors
