// A realtime token as the application's audio callback plays it: planar output of one sample width, behind the
// callback core's render gate, and the way back to a stopped processor for the control thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "kavlo/realtime/callback_core.h"
#include "kavlo/realtime/token.h"

namespace kavlo::realtime {

enum class RealtimeSessionError : std::uint8_t { PreparedFor32Bit, PreparedFor64Bit, NoOutputChannels };

[[nodiscard]] std::string message(RealtimeSessionError error);

/// A session that would not take a token, and the token, unchanged.
struct RefusedSession {
    RealtimeSessionError error;
    RealtimeProcessorToken token;
};

template <class S>
class BasicRealtimeSession {
  public:
    /// Refuses a token of the other width, or one whose output buses have no channel.
    [[nodiscard]] static base::Result<BasicRealtimeSession, RefusedSession> create(RealtimeProcessorToken token);

    /// Renders one callback without input; the frames rendered, 0 when the callback was silence or failed.
    [[nodiscard]] std::size_t process(std::span<const std::span<S>> outputs);
    /// Renders one callback from bus inputs of the callback's length.
    [[nodiscard]] base::Result<std::size_t, audio_input::AudioInputError> process_with_input(
        audio_input::AudioInput<S> inputs, std::span<const std::span<S>> outputs) {
        return core_.render_planar_with_input(inputs, outputs);
    }
    /// Whether the audio side has acknowledged a quiesce request.
    [[nodiscard]] bool quiesce_acked() const;
    /// Ends the session: the token with the fault and counters as they are now.
    [[nodiscard]] StoppedRealtimeProcessor into_stopped() &&;

    [[nodiscard]] const std::vector<std::uint64_t>& input_channels() const { return input_channels_; }
    [[nodiscard]] const std::vector<bool>& input_active() const { return input_active_; }
    [[nodiscard]] const std::vector<std::uint64_t>& output_channels() const { return output_channels_; }
    [[nodiscard]] std::size_t total_output_channels() const { return total_output_channels_; }
    /// The processor, not counted: valid while the session lives.
    [[nodiscard]] sys::vst::IAudioProcessor* processor() const { return processor_; }
    [[nodiscard]] CallbackCore<S>& core() { return core_; }

  private:
    explicit BasicRealtimeSession(CallbackCore<S> core);

    CallbackCore<S> core_;
    std::vector<std::uint64_t> input_channels_;
    std::vector<bool> input_active_;
    std::vector<std::uint64_t> output_channels_;
    std::size_t total_output_channels_ = 0;
    sys::vst::IAudioProcessor* processor_ = nullptr;
};

/// 32-bit planar output over a 32-bit token.
class RealtimeSession : public BasicRealtimeSession<float> {
  public:
    [[nodiscard]] static base::Result<RealtimeSession, RefusedSession> create(RealtimeProcessorToken token);

  private:
    explicit RealtimeSession(BasicRealtimeSession<float> session) : BasicRealtimeSession(std::move(session)) {}
};

/// 64-bit planar output over a 64-bit token.
class RealtimeSession64 : public BasicRealtimeSession<double> {
  public:
    [[nodiscard]] static base::Result<RealtimeSession64, RefusedSession> new_f64(RealtimeProcessorToken token);

  private:
    explicit RealtimeSession64(BasicRealtimeSession<double> session) : BasicRealtimeSession(std::move(session)) {}
};

}  // namespace kavlo::realtime
