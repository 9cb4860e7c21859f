/*
 * Both ways of hosting a plug-in sit behind one variant, and each method visits it so that callers
 * see the same results and the same error type whether the plug-in runs here or in a worker. A
 * caller shapes the stream, builds its configuration and opens it, then alternates transport
 * updates with blocks and finally finishes it. Score events are translated to plug-in messages on
 * the way in. On the way out, a block is either reduced to its peak or has chosen buses folded to
 * stereo in scratch buffers and then interleaved. Nothing but the finish methods may be called on
 * a finished stream.
 */
#include "quova/audio/render_stream.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <utility>

#include "base/overloaded.h"
#include "kavlo/vst3/factory.h"
#include "quova/audio/downmix.h"

namespace quova_audio::vst3_render {

namespace {

namespace ks = kavlo::stream;
namespace ws = kavlo_isolation::stream;

// VST 3 factories list processors under this category string. Other classes, such as edit
// controllers, carry a different one, and open_in_process passes over them.
constexpr std::string_view kAudioModuleClass = "Audio Module Class";

// Adds without signed overflow by comparing b with the room left above a. The room is computed as
// max() - a, so a must not be negative, or that subtraction would itself overflow.
nanoseconds sat_add(nanoseconds a, nanoseconds b) {
    return b > nanoseconds::max() - a ? nanoseconds::max() : a + b;
}

// Copies the fields the worker is given. The process mode in config is not among them, so the mode
// picked by render_stream_shape has no effect through this path.
ws::StreamConfiguration worker_stream_config(const ks::StreamConfig& config) {
    ws::StreamConfiguration out;
    out.sample_rate = config.sample_rate;
    out.max_block_frames = config.max_block_frames;
    out.tempo = config.tempo;
    out.numerator = config.numerator;
    out.denominator = config.denominator;
    out.state = config.state;
    return out;
}

// Both isolated openers build their worker settings here, so they share one rule for the
// deadlines: a stream deadline of 345 s gives 30 s per block, while one of 10 s also limits each
// block to 10 s.
base::Result<ws::WorkerConfiguration, Vst3RenderError> worker_config(nanoseconds stream_deadline) {
    auto exe = worker_exe();
    if (!exe) {
        return base::fail(exe.error());
    }
    ws::WorkerConfiguration worker;
    worker.executable = std::move(*exe);
    worker.stream_deadline = stream_deadline;
    worker.block_deadline = per_block_deadline(stream_deadline);
    return worker;
}

/// The body of a score or rack event as the plug-in takes it on event bus 0.
kavlo::midi::MidiMessage midi_message(const event_body::EventBody& body) {
    using event_body::EventKind;
    namespace m = kavlo::midi;
    // Keeps the low four bits, so the result is 0 to 15 whatever the event holds; 17 becomes
    // channel 1.
    const std::uint8_t channel = body.channel & 15;
    switch (body.kind) {
        case EventKind::NoteOn:
            return m::NoteOn{channel, body.data1, body.data2, body.note_id};
        case EventKind::NoteOff:
            return m::NoteOff{channel, body.data1, body.data2, body.note_id};
        case EventKind::PolyPressure:
            return m::PolyPressure{channel, body.data1, body.data2, body.note_id};
        case EventKind::ControlChange:
            return m::ControlChange{channel, body.data1, body.data2};
        case EventKind::ChannelPressure:
            return m::ChannelPressure{channel, body.data1};
        case EventKind::PitchBend:
            // Joins two 7-bit halves into a 14-bit value, data1 low and data2 high. With data1 = 0
            // and data2 = 64 this gives 64 << 7 = 8192, the centre of the wheel. The masks keep a
            // stray top bit in data1 from spilling into the upper half.
            return m::PitchBend{channel, static_cast<std::uint16_t>((body.data1 & 127) | ((body.data2 & 127) << 7))};
        case EventKind::ProgramChange:
            return m::ProgramChange{channel, body.data1};
        case EventKind::NoteExpression:
            // The kind is capped at 4 before the cast, so larger numbers all become kind 4. The
            // payload carries the bit pattern of a double, which is why it is reinterpreted rather
            // than converted as a number.
            return m::NoteExpression{static_cast<m::ExpressionKind>(std::min<std::uint8_t>(body.data1, 4)),
                                     body.note_id, std::bit_cast<double>(body.payload)};
    }
    // Each case above returns, so this is reached only when kind holds a value that matches none
    // of them. Such an event turns into a note-off with velocity 0, which cannot start a note.
    return m::NoteOff{channel, body.data1, 0, body.note_id};
}

/// Folds the scratch's buses of one block into its left and right.
void fold_selected(const BlockAudio& audio, std::size_t frames, InterleaveBuffers& scratch) {
    // Sizes both sides to the block and zeroes them, so samples from an earlier use of the same
    // scratch cannot leak into this one.
    scratch.left.assign(frames, 0.0f);
    scratch.right.assign(frames, 0.0f);
    std::size_t available = 0;
    for (std::uint32_t channels : scratch.bus_channels) {
        available += channels;
    }
    // The downmix numbers the selected buses from 0, while the audio is indexed by the plug-in's
    // own bus numbers. With buses = {0, 2}, slot 1 reads bus 2. This works only while buses and
    // bus_channels have the same length and order, so whoever fills them must push to both
    // together.
    const auto pick = [&](std::size_t slot, std::size_t channel) -> std::optional<std::span<const float>> {
        if (slot >= scratch.buses.size()) {
            return std::nullopt;
        }
        return audio.bus_channel(scratch.buses[slot], channel);
    };
    downmix::downmix_with(scratch.bus_channels, available, pick, scratch.left, scratch.right, frames);
}

}  // namespace

// Held through a pointer, so it stays at one address when the RenderStream moves.
struct RenderStream::InProcess {
    // The module holds the plug-in's code, so it is released after the stream.
    kavlo::module::Module module;
    // Empty once finish_checked has ended the stream, which is how the destructor knows not to
    // finish it a second time.
    std::optional<ks::PluginStream> stream;

    // Runs before the members are destroyed, so the plug-in's code is still loaded while the
    // stream shuts down. Moving from the optional's value leaves the optional engaged, hence the
    // explicit reset. A failure has nowhere to go from a destructor and is dropped.
    ~InProcess() {
        if (stream) {
            (void)std::move(*stream).finish();
            stream.reset();
        }
    }
};

// The ceiling of 3285 s is what remains of the worker's 3600 s once the 315 s margin is taken off,
// so a capped budget still leaves the full margin.
nanoseconds effective_isolated_render_budget(nanoseconds budget) {
    return std::min<nanoseconds>(budget, kIsolatedRenderBudgetCeiling);
}

// Caps the budget first and adds the margin afterwards, so a huge budget cannot eat into the time
// for opening and shutting down. A budget of 30 s gives 345 s; one of 5000 s is cut to 3285 s and
// gives exactly 3600 s. The outer limit therefore matters only if the constants change.
nanoseconds isolated_stream_deadline(nanoseconds budget) {
    return std::min<nanoseconds>(sat_add(effective_isolated_render_budget(budget), kIsolatedStreamMargin),
                                 kWorkerStreamCeiling);
}

nanoseconds per_block_deadline(nanoseconds stream_deadline) {
    return std::min<nanoseconds>(stream_deadline, kBlockDeadlineCeiling);
}

// With a fixed block the isolated flag is ignored, and without one block_frames is ignored. A
// fixed request for 0 frames becomes a block of 1, so the stream is not configured with an empty
// block.
StreamShape render_stream_shape(bool fixed_block, std::size_t block_frames, bool isolated) {
    if (fixed_block) {
        return {std::max<std::size_t>(block_frames, 1), ProcessMode::Realtime};
    }
    return {isolated ? kIsolatedBlockFrames : kInProcessBlockFrames, ProcessMode::Offline};
}

ks::StreamConfig stream_config(std::uint32_t sample_rate, std::size_t max_block_frames, ProcessMode process_mode,
                               std::span<const std::uint8_t> state, const transport::BlockTransport& initial) {
    ks::StreamConfig config;
    // An empty state leaves the field at its default instead of storing an empty vector, so the
    // plug-in is not handed a state of no bytes.
    if (!state.empty()) {
        config.state = std::vector<std::uint8_t>(state.begin(), state.end());
    }
    config.sample_rate = static_cast<double>(sample_rate);
    config.max_block_frames = max_block_frames;
    config.tempo = initial.tempo_bpm;
    // The cap comes before the cast because a large unsigned value could turn negative as a signed
    // 32-bit number. There is no lower bound: 0 passes through. set_transport applies the same
    // cap, so the opening transport and later ones agree.
    config.numerator = static_cast<std::int32_t>(std::min<std::uint32_t>(initial.numerator, 255));
    config.denominator = static_cast<std::int32_t>(std::min<std::uint32_t>(initial.denominator, 255));
    config.process_mode = process_mode;
    return config;
}

// The variable wins whenever it is present, and its value is not checked here, so a wrong path
// shows up only when a worker is started.
base::Result<std::string, Vst3RenderError> worker_exe() {
    if (const char* named = std::getenv("QUOVA_VST3_WORKER"); named != nullptr) {
        return std::string(named);
    }
    // The link is how Linux names the running program. Passing an error code keeps read_symlink
    // from throwing on a failed read, and the failure is returned as a hosting error instead.
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return base::fail(Vst3RenderError::hosting(error.message()));
    }
    return self.string();
}

kavlo::audio_unit::AudioUnitComponent audio_unit_selection(const instrument_component::NativeAudioUnitComponent& unit) {
    kavlo::audio_unit::AudioUnitComponent selection;
    // The three codes are placed by position: type, subtype, manufacturer. Swapping two of them
    // would name a different component.
    selection.id = {{unit.component.component_type}, {unit.component.component_subtype}, {unit.component.manufacturer}};
    selection.name = unit.name;
    selection.version = {unit.version};
    selection.bundle_provenance = unit.bundle_identifier;
    return selection;
}

// The count is kept even when the tail is infinite, so 4294967295 comes back as {4294967295,
// true}. Check the flag before using frames as a length; 4294967294 is still an ordinary finite
// tail.
ReportedTail reported_tail(std::uint32_t frames) {
    if (frames == std::numeric_limits<std::uint32_t>::max()) {
        return {frames, true};
    }
    return {frames, false};
}

// Reads the raw buses, with no selection or downmix, so a loud channel counts even if a fold would
// lower it. Samples of -0.8 and 0.5 give 0.8.
float block_peak(const BlockAudio& audio) {
    float peak = 0.0f;
    if (audio.buses == nullptr) {
        return peak;
    }
    for (std::size_t bus = 0; bus < audio.buses->size(); ++bus) {
        for (std::size_t channel = 0; channel < (*audio.buses)[bus].channel_count(); ++channel) {
            // The result is an optional that is dereferenced without a test. This relies on
            // bus_channel having a value for each bus and channel index below the reported counts.
            const auto samples = audio.bus_channel(bus, channel);
            for (float sample : *samples) {
                // A not-a-number sample compares false and leaves the peak alone.
                peak = std::max(peak, std::fabs(sample));
            }
        }
    }
    return peak;
}

std::uint32_t total_blocks(std::uint64_t frames, std::size_t block_frames) {
    const std::uint64_t block = std::max<std::uint64_t>(block_frames, 1);
    // Rounds up by testing the remainder, since adding block - 1 to frames could overflow for very
    // large counts. At 512 frames a block, 1000 frames need 1 + 1 = 2 blocks, 1024 also need 2,
    // and 0 need none.
    const std::uint64_t blocks = frames / block + (frames % block != 0 ? 1 : 0);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(blocks, std::numeric_limits<std::uint32_t>::max()));
}

// Picks the buses, then leaves the work to fold_selected and append_interleaved. The scratch is
// overwritten on each call and can be reused to save allocations, whereas out only grows, so
// successive blocks line up one after another.
void interleave_block_audio(const BlockAudio& audio, std::span<const std::uint8_t> selection, std::size_t frames,
                            std::size_t channels, std::vector<float>& out, InterleaveBuffers& scratch) {
    scratch.buses.clear();
    scratch.bus_channels.clear();
    const std::size_t bus_count = audio.buses == nullptr ? 0 : audio.buses->size();
    for (std::size_t bus = 0; bus < bus_count; ++bus) {
        // Flags {1, 0} on a plug-in with three buses select buses 0 and 2: bus 1 is switched off,
        // and bus 2 lies past the flags. An empty selection therefore takes them all.
        if (bus < selection.size() && !selection[bus]) {
            continue;
        }
        scratch.buses.push_back(bus);
        scratch.bus_channels.push_back(static_cast<std::uint32_t>((*audio.buses)[bus].channel_count()));
    }
    fold_selected(audio, frames, scratch);
    append_interleaved(scratch, frames, channels, out);
}

void append_interleaved(const InterleaveBuffers& scratch, std::size_t frames, std::size_t channels,
                        std::vector<float>& out) {
    // Never reads past the shorter side, so asking for more frames than were folded appends fewer
    // frames and does not pad them.
    frames = std::min({frames, scratch.left.size(), scratch.right.size()});
    for (std::size_t j = 0; j < frames; ++j) {
        // A channel count of 0 is handled as mono and still yields one sample per frame. Averaging
        // keeps equal sides at their level: 0.5 and 0.25 give 0.375, while 0.5 and 0.5 stay 0.5.
        if (channels <= 1) {
            out.push_back((scratch.left[j] + scratch.right[j]) * 0.5f);
            continue;
        }
        out.push_back(scratch.left[j]);
        out.push_back(scratch.right[j]);
        for (std::size_t c = 2; c < channels; ++c) {
            out.push_back(0.0f);
        }
    }
}

RenderStream::RenderStream(std::variant<std::unique_ptr<InProcess>, std::unique_ptr<Isolated>> stream)
    : stream_(std::move(stream)) {}
// The moves and the destructor are defined here because InProcess is incomplete in the header and
// unique_ptr needs the full type to delete it. A moved-from stream holds a null pointer, so apart
// from finishing, assigning or destroying it, only isolated() may be used on it.
RenderStream::RenderStream(RenderStream&&) noexcept = default;
RenderStream& RenderStream::operator=(RenderStream&&) noexcept = default;
RenderStream::~RenderStream() = default;

// Each early return destroys the locals in reverse order, so the stream and the factory go before
// the module whose code they depend on. Keep the module declared first.
base::Result<RenderStream, Vst3RenderError> RenderStream::open_in_process(
    const std::filesystem::path& bundle, const std::optional<kavlo::id::ClassId>& class_id,
    const ks::StreamConfig& config) {
    auto module = kavlo::module::Module::open(bundle);
    if (!module) {
        return base::fail(Vst3RenderError::hosting(kavlo::module::message(module.error())));
    }
    auto factory = kavlo::factory::PluginFactory::from_module(*module);
    auto classes = factory.classes();
    if (!classes) {
        return base::fail(Vst3RenderError::hosting(kavlo::factory::message(classes.error())));
    }
    // Takes the first match in factory order. Both tests must hold, so a given id that belongs to
    // a class of another category is refused just like an unknown id.
    auto chosen = std::ranges::find_if(*classes, [&](const kavlo::factory::PluginClass& c) {
        return c.category == kAudioModuleClass && (!class_id || c.class_id == *class_id);
    });
    if (chosen == classes->end()) {
        if (class_id) {
            return base::fail(Vst3RenderError::hosting(
                fmt::format("VST3 class {} is not an audio component in {}", class_id->text(), bundle.string())));
        }
        return base::fail(Vst3RenderError::hosting("no audio component class"));
    }
    auto stream = ks::PluginStream::open(factory, chosen->class_id, config);
    if (!stream) {
        return base::fail(Vst3RenderError::hosting(ks::message(stream.error())));
    }
    // From here the module and the stream share one owner, whose destructor fixes the order in
    // which they are released.
    std::unique_ptr<InProcess> held(new InProcess{std::move(*module), std::move(*stream)});
    return RenderStream(std::move(held));
}

base::Result<RenderStream, Vst3RenderError> RenderStream::open_isolated(
    const std::filesystem::path& bundle, const std::optional<kavlo::id::ClassId>& class_id,
    const ks::StreamConfig& config, nanoseconds stream_deadline) {
    auto worker = worker_config(stream_deadline);
    if (!worker) {
        return base::fail(worker.error());
    }
    auto stream = Isolated::open(bundle.string(), class_id, worker_stream_config(config), *worker);
    if (!stream) {
        return base::fail(Vst3RenderError::hosting(stream.error().message()));
    }
    return RenderStream(std::make_unique<Isolated>(std::move(*stream)));
}

base::Result<RenderStream, Vst3RenderError> RenderStream::open_isolated_component(
    const instrument_component::InstrumentComponent& component, const ks::StreamConfig& config,
    nanoseconds stream_deadline) {
    // Asked before anything else, so a component that may not be hosted fails without a worker
    // path being looked up or a process started.
    if (auto enabled = component.ensure_hosting_enabled(); !enabled) {
        return base::fail(Vst3RenderError::hosting(enabled.error().message()));
    }
    auto worker = worker_config(stream_deadline);
    if (!worker) {
        return base::fail(worker.error());
    }
    auto native = component.to_native_component();
    if (!native) {
        return base::fail(Vst3RenderError::hosting(native.error().message()));
    }
    // Both branches return the same result type, as std::visit requires, so the single check below
    // covers either kind of plug-in.
    auto stream = std::visit(base::overloaded{
                                 [&](const instrument_component::NativeVst3Component& vst3) {
                                     return Isolated::open(vst3.bundle_path, vst3.class_id,
                                                           worker_stream_config(config), *worker);
                                 },
                                 [&](const instrument_component::NativeAudioUnitComponent& unit) {
                                     return Isolated::open_audio_unit_with_policy(
                                         audio_unit_selection(unit), worker_stream_config(config), *worker, false);
                                 },
                             },
                             *native);
    if (!stream) {
        return base::fail(Vst3RenderError::hosting(stream.error().message()));
    }
    return RenderStream(std::make_unique<Isolated>(std::move(*stream)));
}

// Dereferences the held stream without a test, as do latency, tail_frames, process_block and
// set_transport. None of them may be called after finishing or moving from the object.
std::vector<kavlo::routing::AudioBusInfo> RenderStream::output_buses() const {
    return std::visit(base::overloaded{
                          [](const std::unique_ptr<InProcess>& s) { return s->stream->output_buses(); },
                          [](const std::unique_ptr<Isolated>& s) { return s->output_buses(); },
                      },
                      stream_);
}

std::uint32_t RenderStream::latency() const {
    return std::visit(base::overloaded{
                          [](const std::unique_ptr<InProcess>& s) { return s->stream->latency_samples(); },
                          [](const std::unique_ptr<Isolated>& s) { return s->latency_samples(); },
                      },
                      stream_);
}

// Answers from the variant's active alternative, not from the pointer inside, so it stays correct
// after the stream has been finished.
bool RenderStream::isolated() const {
    return std::holds_alternative<std::unique_ptr<Isolated>>(stream_);
}

// The returned audio reaches its buses through a pointer. Both callers in this class read it
// before processing another block, and new callers should do the same.
base::Result<BlockAudio, Vst3RenderError> RenderStream::process_block(std::size_t frames,
                                                                      std::span<const BlockEvent> events) {
    // The list is a member, so clearing it keeps its storage and later blocks seldom need to
    // allocate. Events keep the caller's order and their frame offsets; neither is sorted or
    // checked here.
    events_.clear();
    for (const BlockEvent& e : events) {
        events_.push_back({midi_message(e.event), 0, e.offset});
    }
    return std::visit(base::overloaded{
                          [&](std::unique_ptr<InProcess>& s) -> base::Result<BlockAudio, Vst3RenderError> {
                              auto audio = s->stream->process_block(frames, events_, {});
                              if (!audio) {
                                  return base::fail(Vst3RenderError::hosting(ks::message(audio.error())));
                              }
                              return *audio;
                          },
                          [&](std::unique_ptr<Isolated>& s) -> base::Result<BlockAudio, Vst3RenderError> {
                              auto block = s->process_block(frames, events_, {});
                              if (!block) {
                                  return base::fail(Vst3RenderError::hosting(block.error().message()));
                              }
                              return block->audio;
                          },
                      },
                      stream_);
}

base::Result<void, Vst3RenderError> RenderStream::set_transport(const transport::BlockTransport& t) {
    const auto numerator = static_cast<std::int32_t>(std::min<std::uint32_t>(t.numerator, 255));
    const auto denominator = static_cast<std::int32_t>(std::min<std::uint32_t>(t.denominator, 255));
    return std::visit(base::overloaded{
                          [&](std::unique_ptr<InProcess>& s) -> base::Result<void, Vst3RenderError> {
                              auto set = s->stream->set_transport({t.tempo_bpm, numerator, denominator});
                              if (!set) {
                                  return base::fail(Vst3RenderError::hosting(ks::message(set.error())));
                              }
                              return {};
                          },
                          [&](std::unique_ptr<Isolated>& s) -> base::Result<void, Vst3RenderError> {
                              auto set = s->set_transport(t.tempo_bpm, numerator, denominator);
                              if (!set) {
                                  return base::fail(Vst3RenderError::hosting(set.error().message()));
                              }
                              return {};
                          },
                      },
                      stream_);
}

void RenderStream::finish() && {
    (void)std::move(*this).finish_checked();
}

// A position in the result is the bus index that an OutputBus route refers to in
// process_routed_block.
std::vector<std::size_t> RenderStream::bus_layout() const {
    std::vector<std::size_t> layout;
    for (const kavlo::routing::AudioBusInfo& bus : output_buses()) {
        layout.push_back(bus.channel_count);
    }
    return layout;
}

ReportedTail RenderStream::tail_frames() {
    return reported_tail(std::visit(base::overloaded{
                                        [](std::unique_ptr<InProcess>& s) { return s->stream->tail_frames(); },
                                        [](std::unique_ptr<Isolated>& s) { return s->tail_samples(); },
                                    },
                                    stream_));
}

// Succeeds when there is nothing left to finish, so a repeated call does no harm. Finishing in
// process ends the stream but keeps the module loaded until the RenderStream itself is destroyed.
base::Result<void, Vst3RenderError> RenderStream::finish_checked() && {
    return std::visit(base::overloaded{
                          [](std::unique_ptr<InProcess>& s) -> base::Result<void, Vst3RenderError> {
                              if (!s || !s->stream) {
                                  return {};
                              }
                              auto finished = std::move(*s->stream).finish();
                              // Reset before the result is examined, so a failed finish still lets
                              // go of the stream and ~InProcess does not finish it again.
                              s->stream.reset();
                              if (!finished) {
                                  return base::fail(Vst3RenderError::hosting(ks::message(finished.error())));
                              }
                              return {};
                          },
                          [](std::unique_ptr<Isolated>& s) -> base::Result<void, Vst3RenderError> {
                              if (!s) {
                                  return {};
                              }
                              auto finished = Isolated::finish(std::move(*s));
                              // The worker stream has been moved from, so the pointer is dropped
                              // whether or not finishing worked; a null pointer marks it as
                              // finished.
                              s.reset();
                              if (!finished) {
                                  return base::fail(Vst3RenderError::hosting(finished.error().message()));
                              }
                              return {};
                          },
                      },
                      stream_);
}

base::Result<float, Vst3RenderError> RenderStream::process_peak_block(std::size_t frames,
                                                                      std::span<const BlockEvent> events) {
    auto audio = process_block(frames, events);
    if (!audio) {
        return base::fail(audio.error());
    }
    return block_peak(*audio);
}

// Runs the plug-in once and shares that block among the routes, so several routes can take the
// same bus. block_frames is what the plug-in processes and frames is what each route keeps: 512
// and 200 would process a whole block and keep its first 200 frames.
base::Result<void, Vst3RenderError> RenderStream::process_routed_block(
    std::size_t block_frames, std::size_t frames, std::span<const BlockEvent> events,
    std::span<const rack_worker::RackOutputRoute> routes, std::size_t channels, std::span<std::vector<float>> outputs,
    std::span<InterleaveBuffers> scratch) {
    auto audio = process_block(block_frames, events);
    if (!audio) {
        return base::fail(audio.error());
    }
    const std::size_t bus_count = audio->buses == nullptr ? 0 : audio->buses->size();
    // Stops at the shortest of the three lists; routes without both an output and a scratch of
    // their own are ignored.
    const std::size_t count = std::min({routes.size(), outputs.size(), scratch.size()});
    for (std::size_t r = 0; r < count; ++r) {
        const auto* bus = std::get_if<rack_worker::OutputBus>(&routes[r].output);
        // Only routes naming a single bus are accepted. By this point the plug-in has already
        // advanced by a block and the outputs of earlier routes are filled, so a failed call
        // cannot simply be repeated.
        if (bus == nullptr) {
            return base::fail(Vst3RenderError::hosting("shared rack render cannot downmix every output bus"));
        }
        // append_interleaved only adds, so without this the previous block's samples would stay in
        // front of the new ones.
        outputs[r].clear();
        InterleaveBuffers& fold = scratch[r];
        fold.buses.clear();
        fold.bus_channels.clear();
        // A bus the plug-in does not have adds nothing: its route is silent.
        if (bus->index < bus_count) {
            fold.buses.push_back(static_cast<std::size_t>(bus->index));
            fold.bus_channels.push_back(
                static_cast<std::uint32_t>((*audio->buses)[static_cast<std::size_t>(bus->index)].channel_count()));
        }
        // Runs even when no bus was pushed, because it sizes left and right. A silent route thus
        // still receives its full number of frames and stays in step with the others.
        fold_selected(*audio, frames, fold);
        append_interleaved(fold, frames, channels, outputs[r]);
    }
    return {};
}

}  // namespace quova_audio::vst3_render
