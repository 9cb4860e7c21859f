/*
 * Adapts a plug-in session running in a worker to stereo output. from_realtime_session checks the
 * session's shape and allocates the buffer once; after that, each collect() fetches one lap into
 * it, and the consume calls add windows of that lap to the caller's left and right. ready_frames_
 * links the two: it is zero unless the last collect succeeded, so a missed lap adds nothing.
 * Mixing goes through fold_bus, for the chosen downmix buses or for a single one.
 */
#include "quova/audio/worker_voice.h"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

namespace quova_audio::worker_voice {

namespace {

using kavlo::realtime::RealtimeFault;

std::string fault_text(const RealtimeFault& fault) {
    switch (fault.kind) {
        case RealtimeFault::Kind::ProcessFailed:
            return fmt::format("the plug-in failed while processing audio (code {})", fault.code);
        case RealtimeFault::Kind::SetProcessingFailed:
            return fmt::format("the plug-in refused to start or stop processing (code {})", fault.code);
        case RealtimeFault::Kind::Panicked:
            return "the plug-in's audio processing panicked";
        case RealtimeFault::Kind::InvariantViolation:
            return "the live session broke a realtime invariant";
        case RealtimeFault::Kind::DeviceError:
            return "the live session stopped producing audio";
        case RealtimeFault::Kind::ConversionFailed:
            return "the live session produced audio the device cannot take";
        // Shares the general text after the switch, as does a value outside the listed kinds.
        case RealtimeFault::Kind::ReprepareRequired:
            break;
    }
    return fmt::format("the live session faulted ({})", kavlo::realtime::debug_text_of(fault));
}

}  // namespace

// Each pair holds whether a bus is the main one and whether it is active by default; either is
// enough to be mixed. If no bus qualifies, all of them are taken, so that the downmix is not left
// empty. Flags of (true, false), (false, false), (false, true) give buses 0 and 2.
std::vector<std::size_t> downmix_buses_for(std::span<const std::pair<bool, bool>> flags) {
    std::vector<std::size_t> buses;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (flags[i].first || flags[i].second) {
            buses.push_back(i);
        }
    }
    if (buses.empty()) {
        for (std::size_t i = 0; i < flags.size(); ++i) {
            buses.push_back(i);
        }
    }
    return buses;
}

// No text means either that there is no handle to ask or that nothing has been latched.
std::optional<std::string> VoiceFault::fault() const {
    if (!handle_) {
        return std::nullopt;
    }
    auto latched = handle_->fault();
    if (!latched) {
        return std::nullopt;
    }
    return fault_text(*latched);
}

base::Result<std::unique_ptr<WorkerVoice>, std::string> WorkerVoice::from_realtime_session(
    std::unique_ptr<WorkerRealtimeSession> session, std::optional<kavlo::realtime::RealtimeHandle> handle,
    const std::optional<std::vector<kavlo::routing::AudioBusInfo>>& buses, std::uint64_t identity,
    std::uint32_t plugin_latency, std::uint32_t reported_tail, std::uint32_t sample_rate, std::size_t lap_frames) {
    // The null test stands before the call on the session. The lap must equal the session's block,
    // because collect() offers exactly one lap of space for each channel.
    if (lap_frames == 0 || session == nullptr || session->block_frames() != lap_frames) {
        return base::fail(std::string("the worker preview block does not match the output callback lap"));
    }
    std::size_t channels = session->output_channels();
    // collect() keeps its channel views in a fixed array of kMaxWorkerChannels, so a larger count
    // must be refused here.
    if (channels == 0 || channels > kMaxWorkerChannels) {
        return base::fail(
            fmt::format("the worker preview exposes {} channels; Quova supports 1..={}", channels, kMaxWorkerChannels));
    }
    std::unique_ptr<WorkerVoice> voice(new WorkerVoice());
    voice->bus_channels_ = session->bus_channels();
    // A session that lists no buses is treated as one bus holding every channel.
    if (voice->bus_channels_.empty()) {
        voice->bus_channels_.push_back(channels);
    }
    std::size_t first = 0;
    for (std::size_t count : voice->bus_channels_) {
        voice->bus_first_channels_.push_back(first);
        // Running sum of the channel counts: buses of 2, 1 and 2 channels start at 0, 2 and 3. It
        // is held at the maximum on overflow, which fold_bus then skips as lying beyond the real
        // channels.
        first = count > std::numeric_limits<std::size_t>::max() - first ? std::numeric_limits<std::size_t>::max()
                                                                        : first + count;
    }
    // Without one description per bus, bus 0 is the main one and every bus is active by default.
    std::vector<std::pair<bool, bool>> flags;
    flags.reserve(voice->bus_channels_.size());
    // Descriptions are matched to buses by index, so a list of another length is ignored as a
    // whole.
    bool described = buses && buses->size() == voice->bus_channels_.size();
    for (std::size_t bus = 0; bus < voice->bus_channels_.size(); ++bus) {
        flags.emplace_back(described ? (*buses)[bus].is_main : bus == 0,
                           described ? (*buses)[bus].is_default_active : true);
    }
    voice->downmix_buses_ = downmix_buses_for(flags);
    // Channels lie one after another, not interleaved: channel c starts at c * lap_frames.
    voice->output_.assign(channels * lap_frames, 0.0f);
    voice->session_ = std::move(session);
    voice->handle_ = std::move(handle);
    voice->identity_ = identity;
    voice->lap_frames_ = lap_frames;
    voice->channels_ = channels;
    // Summed in 64 bits and then capped to 32. A plug-in latency of 100 frames with a lap of 512
    // gives 612.
    std::uint64_t delay = std::uint64_t{plugin_latency} + lap_frames;
    voice->latency_plus_lap_ = delay > std::numeric_limits<std::uint32_t>::max()
                                   ? std::numeric_limits<std::uint32_t>::max()
                                   : static_cast<std::uint32_t>(delay);
    voice->tail_ = live_voice::BoundedRealtimeTail::from_report(reported_tail, sample_rate);
    return voice;
}

// Gathers the conditions collect() depends on but does not test itself; it turns false once the
// session is gone.
bool WorkerVoice::can_take_lap() const {
    return lap_frames_ > 0 && session_ != nullptr && channels_ >= 1 && channels_ <= kMaxWorkerChannels &&
           output_.size() >= channels_ * lap_frames_;
}

CollectOutcome WorkerVoice::collect(std::chrono::nanoseconds wait) {
    // Cleared before the attempt, so that a failed collect cannot leave the previous lap to be
    // heard again.
    ready_frames_ = 0;
    std::array<std::span<float>, kMaxWorkerChannels> views;
    for (std::size_t c = 0; c < channels_; ++c) {
        views[c] = std::span<float>(output_).subspan(c * lap_frames_, lap_frames_);
    }
    CollectOutcome outcome = session_->collect_lap(std::span<const std::span<float>>(views.data(), channels_), wait);
    if (outcome == CollectOutcome::Collected) {
        ready_frames_ = lap_frames_;
    }
    return outcome;
}

// Adds to left and right without clearing them, so what the caller already holds there is kept and
// several buses sum.
void WorkerVoice::consume_window(std::size_t offset, std::span<float> left, std::span<float> right,
                                 std::size_t frames) const {
    for (std::size_t bus : downmix_buses_) {
        fold_bus(bus, offset, left, right, frames);
    }
}

void WorkerVoice::consume_bus_window(std::size_t bus, std::size_t offset, std::span<float> left, std::span<float> right,
                                     std::size_t frames) const {
    fold_bus(bus, offset, left, right, frames);
}

void WorkerVoice::fold_bus(std::size_t bus, std::size_t offset, std::span<float> left, std::span<float> right,
                           std::size_t frames) const {
    // An offset at or past the ready frames gives 0 rather than wrapping the unsigned subtraction.
    std::size_t ready = offset < ready_frames_ ? ready_frames_ - offset : 0;
    // The shortest limit wins: with 512 frames ready, an offset of 500 and 64 frames wanted, 12
    // are mixed and the rest of the output is left as it was.
    std::size_t n = std::min({ready, frames, left.size(), right.size()});
    if (n == 0 || bus >= bus_channels_.size()) {
        return;
    }
    std::size_t first = bus_first_channels_[bus];
    if (first >= channels_) {
        return;
    }
    // The bus layout may claim more channels than the session delivers; the count is cut to those
    // the buffer holds.
    std::size_t count = std::min(bus_channels_[bus], channels_ - first);
    auto channel = [&](std::size_t c) { return output_.data() + c * lap_frames_ + offset; };
    // A mono bus goes to both sides at full level; the loop below would put it on the left alone.
    if (count == 1) {
        const float* mono = channel(first);
        for (std::size_t j = 0; j < n; ++j) {
            left[j] += mono[j];
            right[j] += mono[j];
        }
        return;
    }
    for (std::size_t k = 0; k < count; ++k) {
        const float* samples = channel(first + k);
        // Sides alternate by position within the bus, not by overall channel number, so a bus
        // starting at channel 3 still begins on the left. Four channels fold as 0 and 2 to the
        // left, 1 and 3 to the right, with no gain reduction.
        std::span<float> side = k % 2 == 0 ? left : right;
        for (std::size_t j = 0; j < n; ++j) {
            side[j] += samples[j];
        }
    }
}

}  // namespace quova_audio::worker_voice
