/*
 * Supplies the checks, reports and sample trimming that a plug-in render's block loop leans on.
 * Cancellation and an overrun budget come back as errors for the loop to pass on, while phase and
 * progress reports return nothing.
 */
#include "quova/audio/render_progress.h"

#include <fmt/format.h>

#include <algorithm>

namespace quova_audio::vst3_render {

base::Result<void, Vst3RenderError> check_cancelled(const RenderObserver* observer) {
    // An observer may leave any callback unset, and an empty std::function throws when called, so
    // each is tested first.
    if (observer != nullptr && observer->cancelled && observer->cancelled()) {
        return base::fail(Vst3RenderError::cancelled());
    }
    return {};
}

void report_phase(const RenderObserver* observer, RenderPhase phase) {
    if (observer != nullptr && observer->phase) {
        observer->phase(phase);
    }
}

void report_progress(const RenderObserver* observer, std::uint32_t done, std::uint32_t total) {
    if (observer != nullptr && observer->progress) {
        observer->progress(done, total);
    }
}

base::Result<void, Vst3RenderError> RenderBudget::check() const {
    // A render that is not isolated passes whatever the time.
    if (isolated_ && std::chrono::steady_clock::now() - started_ >= budget_) {
        return base::fail(Vst3RenderError::hosting("offline render exceeded " + short_duration(budget_)));
    }
    return {};
}

std::string short_duration(std::chrono::nanoseconds duration) {
    using namespace std::chrono;
    // Picks the largest unit that divides exactly, so nothing is rounded: 1.5 seconds reads
    // "1500ms".
    const auto count = duration.count();
    if (count % 1'000'000'000 == 0) {
        return fmt::format("{}s", count / 1'000'000'000);
    }
    if (count % 1'000'000 == 0) {
        return fmt::format("{}ms", count / 1'000'000);
    }
    if (count % 1'000 == 0) {
        return fmt::format("{}µs", count / 1'000);
    }
    return fmt::format("{}ns", count);
}

LatencyChunkWindow::LatencyChunkWindow(std::uint32_t latency, std::uint64_t output_frames, std::size_t channels)
    : channels_(std::max<std::size_t>(channels, 1)) {
    const auto saturating_product = [](std::uint64_t a, std::uint64_t b) {
        // Saturates rather than wraps.
        return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
    };
    to_skip_ = saturating_product(latency, channels_);
    to_keep_ = saturating_product(output_frames, channels_);
}

std::span<const float> LatencyChunkWindow::take(std::span<const float> chunk) {
    const std::uint64_t n = chunk.size();
    // Skipping can span chunks: with 200 samples to skip, a chunk of 128 is dropped whole and the
    // next loses 72 and keeps 56.
    const std::uint64_t skip = std::min(n, to_skip_);
    to_skip_ -= skip;
    const std::uint64_t keep = std::min(n - skip, to_keep_ - kept_);
    kept_ += keep;
    return chunk.subspan(static_cast<std::size_t>(skip), static_cast<std::size_t>(keep));
}

}  // namespace quova_audio::vst3_render
