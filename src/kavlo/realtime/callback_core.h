// Turns one audio device callback into work for a realtime token. A device hands over planar buffers of
// whatever length it chose (every channel of output bus 0, then of bus 1, and so on); the core checks them
// against the token's outputs, runs the render gate (processing starts lazily on the first callback, a quiesce
// request switches it off, a fault silences everything after it), cuts the callback into chunks no longer than
// the token's largest block and copies each chunk's output into place. It never blocks, allocates or unwinds.
#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"
#include "kavlo/audio_input.h"
#include "kavlo/realtime/token.h"

namespace kavlo::realtime {

template <class S>
class CallbackCore {
  public:
    /// Takes the token; the callback must supply one buffer per channel of all its output buses.
    [[nodiscard]] static CallbackCore new_planar(RealtimeToken<S> token);

    /// True when this callback is silence: a fault is latched, a quiesce was requested or acknowledged, or
    /// starting processing failed. Counts the callback and, when closed, its silence.
    [[nodiscard]] bool render_gate();

    /// Renders one callback into `outputs` from bus inputs of the callback's length; the frames rendered (0 for
    /// silence), or the input's own refusal.
    [[nodiscard]] base::Result<std::size_t, audio_input::AudioInputError> render_planar_with_input(
        audio_input::AudioInput<S> inputs, std::span<const std::span<S>> outputs);

    [[nodiscard]] RealtimeToken<S>& source() { return source_; }
    [[nodiscard]] const RealtimeToken<S>& source() const { return source_; }
    [[nodiscard]] std::size_t drained_channels() const { return drained_channels_; }
    [[nodiscard]] std::uint16_t reported_channels() const { return reported_channels_; }
    [[nodiscard]] bool begun() const { return begun_; }

  private:
    explicit CallbackCore(RealtimeToken<S> token);
    void silence(std::span<const std::span<S>> outputs, std::size_t from);
    void copy_chunk(std::span<const std::span<S>> outputs, std::size_t offset, std::size_t frames);

    RealtimeToken<S> source_;
    std::size_t drained_channels_ = 0;
    std::uint16_t reported_channels_ = 0;
    std::size_t first_output_bus_ = 0;
    std::size_t output_bus_count_ = 0;
    bool begun_ = false;
};

}  // namespace kavlo::realtime
