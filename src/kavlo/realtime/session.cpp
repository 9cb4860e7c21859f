/*
 * Wraps a token of one sample width as a planar session, renders through the callback core and
 * gives the token back when playing ends. create checks the token before moving it into a core, so
 * a refused one returns whole with the reason. The two concrete sessions only fix the width to
 * float or double.
 */
#include "kavlo/realtime/session.h"

#include <numeric>

namespace kavlo::realtime {

std::string message(RealtimeSessionError error) {
    switch (error) {
        case RealtimeSessionError::PreparedFor32Bit:
            return "the token was prepared for 32-bit float processing; use RealtimeSession for 32-bit planar output";
        case RealtimeSessionError::PreparedFor64Bit:
            return "the token was prepared for 64-bit float processing; use RealtimeSession64::new_f64 for 64-bit "
                   "planar output";
        case RealtimeSessionError::NoOutputChannels:
            return "the token drains no output channels";
    }
    return "";
}

template <class S>
BasicRealtimeSession<S>::BasicRealtimeSession(CallbackCore<S> core) : core_(std::move(core)) {
    // Read through core_, since the parameter has already been moved from.
    const RtStorage<S>& storage = core_.source().storage();
    input_channels_ = storage.input_channels;
    input_active_ = storage.input_active;
    output_channels_ = storage.output_channels;
    total_output_channels_ = core_.drained_channels();
    processor_ = core_.source().processor();
}

template <class S>
base::Result<BasicRealtimeSession<S>, RefusedSession> BasicRealtimeSession<S>::create(RealtimeProcessorToken token) {
    auto* typed = std::get_if<RealtimeToken<S>>(&token.inner);
    if (typed == nullptr) {
        // The token holds the other width here, so the error names the width it was prepared for,
        // not the one asked for.
        auto error =
            std::is_same_v<S, float> ? RealtimeSessionError::PreparedFor64Bit : RealtimeSessionError::PreparedFor32Bit;
        return base::fail(RefusedSession{error, std::move(token)});
    }
    const auto& channels = typed->storage().output_channels;
    // Single buses may be empty: {0, 2} passes, while {0, 0} or no bus at all is refused. The
    // 64-bit start value keeps the sum from being narrowed to int.
    if (std::accumulate(channels.begin(), channels.end(), std::uint64_t{0}) == 0) {
        return base::fail(RefusedSession{RealtimeSessionError::NoOutputChannels, std::move(token)});
    }
    return BasicRealtimeSession(CallbackCore<S>::new_planar(std::move(*typed)));
}

template <class S>
std::size_t BasicRealtimeSession<S>::process(std::span<const std::span<S>> outputs) {
    return core_.render_planar_with_input({}, outputs).value_or(0);
}

template <class S>
bool BasicRealtimeSession<S>::quiesce_acked() const {
    return core_.source().shared()->quiesce.load(std::memory_order_acquire) == quiesce_stage::kAcknowledged;
}

template <class S>
StoppedRealtimeProcessor BasicRealtimeSession<S>::into_stopped() && {
    // Moves the token out of the core, so the session must not render or be queried afterwards.
    return StoppedRealtimeProcessor::from(TokenInner(std::move(core_.source())));
}

// The template bodies live in this source file, so other files can link only against these two
// widths.
template class BasicRealtimeSession<float>;
template class BasicRealtimeSession<double>;

base::Result<RealtimeSession, RefusedSession> RealtimeSession::create(RealtimeProcessorToken token) {
    auto session = TRY(BasicRealtimeSession<float>::create(std::move(token)));
    return RealtimeSession(std::move(session));
}

base::Result<RealtimeSession64, RefusedSession> RealtimeSession64::new_f64(RealtimeProcessorToken token) {
    auto session = TRY(BasicRealtimeSession<double>::create(std::move(token)));
    return RealtimeSession64(std::move(session));
}

}  // namespace kavlo::realtime
