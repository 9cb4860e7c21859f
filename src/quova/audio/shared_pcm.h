// Part audio shared between the thread that rendered it and the audio callback: interleaved 32-bit float samples
// at the output's channel count, immutable and reference-counted, so handing it over never copies it.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace quova_audio::shared_pcm {

class SharedPcm {
  public:
    SharedPcm() = default;
    /// Takes the samples without copying them.
    [[nodiscard]] static SharedPcm from(std::vector<float>&& samples) {
        SharedPcm pcm;
        pcm.samples_ = std::make_shared<const std::vector<float>>(std::move(samples));
        return pcm;
    }

    [[nodiscard]] std::span<const float> samples() const {
        return samples_ ? std::span<const float>(*samples_) : std::span<const float>();
    }
    /// The samples the buffer holds room for, which is what it costs in memory.
    [[nodiscard]] std::size_t capacity() const { return samples_ ? samples_->capacity() : 0; }
    /// True when both share the very same buffer, not merely equal samples.
    [[nodiscard]] bool same_buffer(const SharedPcm& other) const { return samples_ == other.samples_; }
    /// Whole frames at a channel count (at least 1).
    [[nodiscard]] std::size_t frames(std::size_t channels) const {
        return samples().size() / (channels == 0 ? 1 : channels);
    }

  private:
    std::shared_ptr<const std::vector<float>> samples_;
};

}  // namespace quova_audio::shared_pcm
