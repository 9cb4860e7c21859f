// Plug-in instruments are driven by frame-timed MIDI events, not by file bytes: a Standard MIDI File becomes a
// time-ordered list of events with seconds, beats and note identities, framed at a sample rate and handed to a
// stream block by block with offsets inside the block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "quova/audio/event_body.h"

namespace quova_audio::vst3_render {

/// One plug-in event of a file with its time.
struct TimedEvent {
    /// Present for a note-on, and for a note-off matched to one.
    std::optional<std::uint64_t> note_identity;
    event_body::EventBody event;
    double seconds = 0.0;  // from the start of the file
    double beat = 0.0;     // quarter notes: the absolute tick over the file's ticks per quarter
};

struct FramedEvent {
    event_body::EventBody event;
    std::uint64_t frame = 0;
};

/// An event as a stream takes it in one block.
struct BlockEvent {
    event_body::EventBody event;
    std::uint64_t reserved = 0;
    std::uint32_t offset = 0;  // frames from the block's start
};

struct SmfError {
    std::string text;  // "malformed midi: {}" or "invalid midi: {}"
};
struct SmpteTimingUnsupported {};
/// A failure of the plug-in, its module, its worker or the render's own checks, with that component's text.
struct Hosting {
    std::string text;
};
/// A failure of the caller's output sink.
struct RenderOutput {
    std::string text;
};
struct Cancelled {};

/// The failure of every offline plug-in render.
struct Vst3RenderError {
    std::variant<SmfError, SmpteTimingUnsupported, Hosting, RenderOutput, Cancelled> reason;
    /// "SMF parse error: {}", "SMPTE timing unsupported", "kavlo error: {}", "render output error: {}",
    /// "render cancelled".
    [[nodiscard]] std::string message() const;

    [[nodiscard]] static Vst3RenderError hosting(std::string text) { return {Hosting{std::move(text)}}; }
    [[nodiscard]] static Vst3RenderError output(std::string text) { return {RenderOutput{std::move(text)}}; }
    [[nodiscard]] static Vst3RenderError cancelled() { return {Cancelled{}}; }
};

struct SmfEvents {
    std::vector<TimedEvent> events;  // in time order
    double end_seconds = 0.0;        // of the last event; 0 without events
};

/// Note-ons, note-offs (a note-on of velocity 0 among them), control changes and pitch bends of every track, in
/// time order; tempo changes time them and every other event is dropped.
[[nodiscard]] base::Result<SmfEvents, Vst3RenderError> smf_to_events(std::span<const std::uint8_t> smf);

/// Frames are the seconds at the rate, rounded half away from zero, negative as 0.
[[nodiscard]] std::vector<FramedEvent> framed_events(std::span<const TimedEvent> events, std::uint32_t sample_rate);

/// Fills `out` with the events of the block [block_start, block_start + block_frames), advancing `cursor` past
/// them; events the cursor finds before the block are passed over.
void collect_block_events(std::span<const FramedEvent> events, std::size_t& cursor, std::uint64_t block_start,
                          std::uint64_t block_frames, std::vector<BlockEvent>& out);

}  // namespace quova_audio::vst3_render
