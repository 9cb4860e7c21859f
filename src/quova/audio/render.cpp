/*
 * Turns the bytes of a MIDI file into float samples in three stages. Preparation parses the file,
 * finds which ports its tracks play to, starts one synthesiser and player for each, and works out
 * the length from the tempo map. A chunk loop then draws the same number of frames from every
 * port, mixes them and hands the interleaved result to a callback. The entry points differ in what
 * that callback does, how they report failure and whether a cancel flag is watched. Players and
 * synthesisers keep their position between calls to the chunk loop, so a later call continues
 * where the last one stopped.
 */
#include "quova/audio/render.h"

#include <fluidsynth.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <variant>

#include "base/midi_file.h"
#include "base/overloaded.h"
#include "quova/audio/synth_instance.h"

namespace quova_audio::render {

namespace {

using synth_instance::SynthInstance;
using synth_instance::take_synth_error;

// Lets a unique_ptr release the player with FluidSynth's own function, so early returns in
// start_player need no cleanup code.
struct PlayerDeleter {
    void operator()(fluid_player_t* player) const { delete_fluid_player(player); }
};

}  // namespace

// The bank stays decoded while the synthesiser that first loaded it lives.
class SoundFontBank {
  public:
    explicit SoundFontBank(std::shared_ptr<const SynthInstance> keeper) : keeper_(std::move(keeper)) {}

  private:
    // Never read; holding it is the point. The process-wide result in bundled_sound_font keeps one
    // reference, so after a successful load the bank is not released between renders.
    std::shared_ptr<const SynthInstance> keeper_;
};

// Threads that arrive during the first load wait in call_once and then read the same stored
// result, whether it is a bank or an error.
base::Result<SharedSoundFont, std::string> bundled_sound_font() {
    static std::once_flag once;
    // The empty error is only a starting value: the call_once body replaces it before any caller
    // reads the cell.
    static base::Result<SharedSoundFont, std::string> cell = base::fail(std::string());
    std::call_once(once, [] {
        auto keeper = synth_instance::keep_bank_loaded();
        if (keeper) {
            cell = SharedSoundFont(std::make_shared<const SoundFontBank>(std::move(*keeper)));
        } else {
            cell = base::fail(keeper.error());
        }
    });
    return cell;
}

base::Result<void, std::string> check_cancelled(const std::atomic<bool>* cancel) {
    // Relaxed order is enough because the flag guards no other data; a render only has to see it
    // at some later check.
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
        return base::fail(std::string("export cancelled"));
    }
    return {};
}

// ---------------------------------------------------------------------------------------------------------------
// The length of a file

namespace {

// Products such as ticks x sample rate x 1001 can pass 64 bits, so the length is worked out in 128
// bits and narrowed once at the end.
__extension__ using u128 = unsigned __int128;

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// Clamps instead of wrapping, so that an enormous length stays enormous rather than turning into a
// short, plausible one.
std::uint64_t saturate(u128 value) {
    return value > kMaxU64 ? kMaxU64 : static_cast<std::uint64_t>(value);
}

// Rounds up without adding to the numerator first, which could overflow: 7 / 2 gives 3 + 1 = 4,
// and 6 / 2 gives 3 + 0. The denominator must not be zero.
u128 ceil_div(u128 numerator, u128 denominator) {
    return numerator / denominator + (numerator % denominator != 0);
}

// A tempo change at its absolute tick, counted from the start of the file.
struct TempoAt {
    std::uint64_t tick;
    std::uint32_t microseconds_per_quarter;
};

// Frames up to the file's last event, ceil(seconds x rate), in exact integer arithmetic so that a file of whole
// seconds gives whole-second frames.
std::uint64_t frames_to_last_event(const base::MidiFile& file, std::uint32_t sample_rate) {
    std::uint64_t last_tick = 0;
    std::vector<TempoAt> tempos;
    for (const base::MidiTrack& track : file.tracks) {
        // Deltas count from the previous event of the same track, so each track starts again at
        // zero. The longest track sets the end, while tempo changes from all tracks go into one
        // list because they apply to the whole file.
        std::uint64_t tick = 0;
        for (const base::MidiEvent& event : track.events) {
            tick += event.delta;
            if (const auto* tempo = std::get_if<base::SetTempo>(&event.message)) {
                tempos.push_back({tick, tempo->microseconds_per_quarter});
            }
        }
        last_tick = std::max(last_tick, tick);
    }
    return std::visit(
        base::overloaded{
            [&](const base::TimeCodeTiming& timing) {
                // Frames per second 29 stands for 30 drop-frame, 30000/1001.
                u128 per_second_num = timing.frames_per_second == 29 ? 30'000 : u128{timing.frames_per_second} * 1001;
                // A file may state zero ticks per frame; counting it as one, with the second guard
                // below for a zero frame rate, keeps the division defined.
                u128 ticks_per_second_num = per_second_num * std::max<std::uint8_t>(timing.ticks_per_frame, 1);
                return saturate(
                    ceil_div(u128{last_tick} * sample_rate * 1001, std::max<u128>(ticks_per_second_num, 1)));
            },
            [&](const base::MetricalTiming& timing) {
                // The list was filled track by track, so it is not in time order yet, and the
                // unsigned subtraction below would wrap on a backward step. A stable sort leaves
                // changes on the same tick in file order, so the last of them takes effect.
                std::stable_sort(tempos.begin(), tempos.end(),
                                 [](const TempoAt& a, const TempoAt& b) { return a.tick < b.tick; });
                // Sum of ticks x microseconds per quarter, segment by segment.
                u128 tick_microseconds = 0;
                std::uint64_t at = 0;
                // The tempo MIDI assumes until a file sets one: 120 quarter notes a minute.
                std::uint32_t tempo = 500'000;
                for (const TempoAt& change : tempos) {
                    // Each segment is charged at the tempo in force before the change. At 480
                    // ticks per quarter, 960 ticks at 500,000 and 480 ticks at 250,000 add up to
                    // 600,000,000; divided by 480 x 1,000,000 that is 1.25 seconds, or 60,000
                    // frames at 48,000 Hz.
                    tick_microseconds += u128{change.tick - at} * tempo;
                    at = change.tick;
                    tempo = change.microseconds_per_quarter;
                }
                // Cannot wrap: every tempo change lies on a track whose own end is counted in
                // last_tick.
                tick_microseconds += u128{last_tick - at} * tempo;
                u128 per_second = u128{std::max<std::uint16_t>(timing.ticks_per_quarter, 1)} * 1'000'000;
                return saturate(ceil_div(tick_microseconds * sample_rate, per_second));
            },
        },
        file.timing);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Sequencers

// One synthesiser and the file player that drives it. Declared so that the player goes before the synthesiser.
struct PortPlayer {
    // Optional so that start_player can create the struct first and move the synthesiser in
    // afterwards. The render loop uses it without a check, so a PortPlayer must not reach it
    // unfilled.
    std::optional<SynthInstance> synth;
    std::unique_ptr<fluid_player_t, PlayerDeleter> player;
    std::vector<std::uint8_t> smf;  // kept while the player reads it
};

class PreparedSequencer {
  public:
    // Declared before the ports so that it is destroyed after them, and the bank outlasts the
    // synthesisers that play from it.
    SharedSoundFont bank;
    // One player for each MIDI port the file's channel messages go to (one for a file of one port), each on a
    // synthesiser of its own, so that channel 1 of the second port is not channel 1 of the first.
    std::vector<PortPlayer> ports;
};

// Defaulted here rather than in the header because destroying the unique_ptr needs the full
// definition of PreparedSequencer, which the header only declares.
Prepared::Prepared() = default;
Prepared::Prepared(Prepared&&) noexcept = default;
Prepared& Prepared::operator=(Prepared&&) noexcept = default;
Prepared::~Prepared() = default;

namespace {

constexpr std::uint8_t kMidiPortMeta = 0x21;

// System exclusive messages are not included; callers that route by port test for them separately.
bool is_channel_message(const base::MidiMessage& message) {
    return std::holds_alternative<base::NoteOff>(message) || std::holds_alternative<base::NoteOn>(message) ||
           std::holds_alternative<base::PolyPressure>(message) ||
           std::holds_alternative<base::ControlChange>(message) ||
           std::holds_alternative<base::ProgramChange>(message) ||
           std::holds_alternative<base::ChannelPressure>(message) || std::holds_alternative<base::PitchBend>(message);
}

// The port a MIDI Port meta event of a track sets for the events after it; a track starts on the first port.
std::optional<std::uint8_t> port_set_by(const base::MidiMessage& message) {
    const auto* meta = std::get_if<base::MetaEvent>(&message);
    // A port event without data is ignored, so the track stays on the port it had.
    if (meta == nullptr || meta->type != kMidiPortMeta || meta->data.empty()) {
        return std::nullopt;
    }
    return meta->data[0];
}

// The ports that the file's channel and system exclusive messages go to, in rising order.
std::vector<std::uint8_t> ports_played(const base::MidiFile& file) {
    // One flag for each value a port byte can take, so no port read from a file can index past the
    // end.
    std::vector<bool> used(256, false);
    for (const base::MidiTrack& track : file.tracks) {
        std::uint8_t port = 0;
        for (const base::MidiEvent& event : track.events) {
            if (auto set = port_set_by(event.message)) {
                port = *set;
            } else if (is_channel_message(event.message) || std::holds_alternative<base::SysEx>(event.message)) {
                // Only a port that receives a message counts; a port event with nothing played
                // after it does not call for a synthesiser.
                used[port] = true;
            }
        }
    }
    std::vector<std::uint8_t> ports;
    for (std::size_t port = 0; port < used.size(); ++port) {
        if (used[port]) {
            ports.push_back(static_cast<std::uint8_t>(port));
        }
    }
    return ports;
}

// The file as one port hears it: every track keeps its timing and meta events, and only the channel and system
// exclusive messages sent to `port`. A delta too long to hold is carried by a port event of the track.
base::Result<std::vector<std::uint8_t>, std::string> port_file(const base::MidiFile& file, std::uint8_t port) {
    base::MidiFile heard;
    heard.format = file.format;
    heard.timing = file.timing;
    heard.tracks.reserve(file.tracks.size());
    for (const base::MidiTrack& track : file.tracks) {
        base::MidiTrack& kept = heard.tracks.emplace_back();
        std::uint8_t in_force = 0;
        // Ticks since the last event kept. Time of dropped events is carried forward so that later
        // events stay on their original ticks: deltas 10 and 20 on dropped notes and 30 on a kept
        // one are written as 60.
        std::uint64_t pending = 0;
        for (const base::MidiEvent& event : track.events) {
            pending += event.delta;
            if (pending > base::max_midi_variable_length) {
                // The filler names the port already in force, so it adds time and changes nothing
                // else. One subtraction is enough as long as no single delta exceeds the limit,
                // because pending is within it before each addition.
                kept.events.push_back({base::max_midi_variable_length, base::MetaEvent{kMidiPortMeta, {in_force}}});
                pending -= base::max_midi_variable_length;
            }
            if (auto set = port_set_by(event.message)) {
                in_force = *set;
            } else if ((is_channel_message(event.message) || std::holds_alternative<base::SysEx>(event.message)) &&
                       in_force != port) {
                // Leaves pending as it is, so the dropped event's time goes to the next one kept.
                continue;
            }
            kept.events.push_back({static_cast<std::uint32_t>(pending), event.message});
            pending = 0;
        }
    }
    auto bytes = base::write_midi_file(heard);
    if (!bytes) {
        return base::fail(fmt::format("midi parse: {}", bytes.error().message()));
    }
    return std::move(*bytes);
}

// Builds one port in the order the library needs: a synthesiser, a player bound to it, the file,
// then play. Error prefixes tell a refused file ("midi parse") from a failed engine ("synthesizer
// setup").
base::Result<PortPlayer, std::string> start_player(std::vector<std::uint8_t> smf, std::uint32_t sample_rate,
                                                   bool reverb_and_chorus) {
    auto synth = SynthInstance::make({sample_rate, reverb_and_chorus});
    if (!synth) {
        return base::fail(fmt::format("synthesizer setup: {}", synth.error()));
    }
    PortPlayer port;
    port.synth.emplace(std::move(*synth));
    port.smf = std::move(smf);
    port.player.reset(new_fluid_player(port.synth->raw()));
    if (!port.player) {
        return base::fail(fmt::format("synthesizer setup: {}", take_synth_error("the file player could not be made")));
    }
    fluid_player_t* player = port.player.get();
    if (fluid_player_add_mem(player, port.smf.data(), port.smf.size()) != FLUID_OK) {
        return base::fail(fmt::format("midi parse: {}", take_synth_error("the file player refused the file")));
    }
    // Played once, at its own speed.
    if (fluid_player_set_loop(player, 1) != FLUID_OK || fluid_player_play(player) != FLUID_OK) {
        return base::fail(fmt::format("synthesizer setup: {}", take_synth_error("the file player did not start")));
    }
    return port;
}

}  // namespace

base::Result<Prepared, std::string> prepare_sequencer(std::span<const std::uint8_t> smf, std::uint32_t sample_rate,
                                                      bool reverb_and_chorus) {
    SharedSoundFont bank = TRY(bundled_sound_font());
    auto file = base::read_midi_file(smf);
    if (!file) {
        return base::fail(fmt::format("midi parse: {}", file.error().message()));
    }
    auto sequencer = std::make_unique<PreparedSequencer>();
    sequencer->bank = std::move(bank);
    const std::vector<std::uint8_t> ports = ports_played(*file);
    if (ports.size() <= 1) {
        // With one port, or none, there is nothing to separate, so the caller's bytes are played
        // as they came instead of being written out again. They are copied because the span
        // belongs to the caller.
        sequencer->ports.push_back(
            TRY(start_player(std::vector<std::uint8_t>(smf.begin(), smf.end()), sample_rate, reverb_and_chorus)));
    } else {
        sequencer->ports.reserve(ports.size());
        for (std::uint8_t port : ports) {
            // Ports are started one after another; if one fails, those already started are
            // released with the sequencer and the whole preparation fails.
            sequencer->ports.push_back(TRY(start_player(TRY(port_file(*file, port)), sample_rate, reverb_and_chorus)));
        }
    }
    Prepared prepared;
    // Measured on the whole file rather than on a port's share of it, so all ports are rendered to
    // one common end.
    prepared.total_frames = frames_to_last_event(*file, sample_rate);
    prepared.sequencer = std::move(sequencer);
    return prepared;
}

// On an error or a cancellation, chunks already handed over stay with the caller, and the
// sequencer has moved on by what was rendered.
base::Result<void, std::string> render_prepared_pcm_chunks(Prepared& prepared, std::uint64_t total_frames,
                                                           std::uint16_t channels, const std::atomic<bool>* cancel,
                                                           const ChunkCallback& on_chunk) {
    std::vector<float> left(kChunkFrames, 0.0f);
    std::vector<float> right(kChunkFrames, 0.0f);
    // Checks by division before the multiplication below, which could itself overflow.
    if (std::uint64_t{channels} > std::numeric_limits<std::size_t>::max() / kChunkFrames) {
        return base::fail(std::string("audio chunk geometry overflows address space"));
    }
    // Zeroed once and never cleared. Slots past the second channel are not written in the loop, so
    // they remain silent in every chunk.
    std::vector<float> interleaved(std::size_t{channels} * kChunkFrames, 0.0f);
    std::vector<PortPlayer>& ports = prepared.sequencer->ports;
    // The further ports of a file of several are rendered here and added to the first.
    std::vector<float> port_left(ports.size() > 1 ? kChunkFrames : 0, 0.0f);
    std::vector<float> port_right(port_left.size(), 0.0f);

    for (std::uint64_t rendered = 0; rendered < total_frames;) {
        TRY(check_cancelled(cancel));
        // The last chunk may be short: 10,000 frames come out as 4096, 4096 and 1808. The cap also
        // keeps n within the int the synthesiser call takes.
        auto n = static_cast<std::size_t>(std::min(total_frames - rendered, kChunkFrames));
        for (std::size_t p = 0; p < ports.size(); ++p) {
            // The first port writes straight into the mix and so overwrites the previous chunk;
            // the others go through the scratch buffers and are added. Rendering the first port
            // anywhere else would let old samples build up.
            float* to_left = p == 0 ? left.data() : port_left.data();
            float* to_right = p == 0 ? right.data() : port_right.data();
            if (fluid_synth_write_float(ports[p].synth->raw(), static_cast<int>(n), to_left, 0, 1, to_right, 0, 1) !=
                FLUID_OK) {
                return base::fail(fmt::format("synthesizer render: {}", take_synth_error("the synthesiser failed")));
            }
            if (p > 0) {
                for (std::size_t j = 0; j < n; ++j) {
                    left[j] += port_left[j];
                    right[j] += port_right[j];
                }
            }
        }
        if (channels == 1) {
            for (std::size_t j = 0; j < n; ++j) {
                // Halving the sum keeps mono within the range of its two inputs: 0.8 and 0.4 give
                // 0.6.
                interleaved[j] = (left[j] + right[j]) * 0.5f;
            }
        } else {
            for (std::size_t j = 0; j < n; ++j) {
                // With four channels, frame 2 fills slots 8 and 9, and slots 10 and 11 keep their
                // zeros.
                interleaved[j * channels] = left[j];
                interleaved[j * channels + 1] = right[j];
            }
        }
        // A failing callback ends the render at once with its own error.
        TRY(on_chunk(std::span<const float>(interleaved.data(), n * channels)));
        rendered += n;
    }
    return {};
}

namespace {

/// A sample below half a step of 16-bit output writes as zero into a WAV or FLAC file: the ringing has died.
constexpr float kSilentSample = 0.5f / 32768.0f;

// Checks magnitude, so both polarities count: 0.00002 is still ringing and 0.00001 is not.
// Infinite and NaN samples are ignored, so they cannot keep a tail going.
bool still_ringing(std::span<const float> samples) {
    return std::any_of(samples.begin(), samples.end(),
                       [](float sample) { return std::isfinite(sample) && std::fabs(sample) >= kSilentSample; });
}

}  // namespace

base::Result<std::uint64_t, std::string> render_prepared_pcm_ringing_out(Prepared& prepared, std::uint32_t sample_rate,
                                                                         std::uint16_t channels,
                                                                         const std::atomic<bool>* cancel,
                                                                         const ChunkCallback& on_chunk) {
    std::uint64_t frames = 0;
    bool ringing = false;
    const ChunkCallback counted = [&](std::span<const float> samples) -> base::Result<void, std::string> {
        // The caller's callback goes first, so a chunk it refuses is not counted.
        TRY(on_chunk(samples));
        frames += samples.size() / std::max<std::uint16_t>(channels, 1);
        // Overwritten for each chunk, so only the latest one decides whether to go on. A file of
        // no frames never sets it and gets no tail.
        ringing = still_ringing(samples);
        return {};
    };
    TRY(render_prepared_pcm_chunks(prepared, prepared.total_frames, channels, cancel, counted));
    // At 48,000 Hz this allows 96,000 more frames, which is 23 full chunks and one of 1792.
    const std::uint64_t ring_out_end = frames + std::uint64_t{kRingOutSeconds} * sample_rate;
    while (ringing && frames < ring_out_end) {
        // Asks for at most one chunk at a time so that the loop can test for silence after each.
        TRY(render_prepared_pcm_chunks(prepared, std::min(ring_out_end - frames, kChunkFrames), channels, cancel,
                                       counted));
    }
    return frames;
}

std::optional<std::vector<float>> render_midi_pcm_inner(std::span<const std::uint8_t> smf, std::uint32_t sample_rate,
                                                        std::uint16_t channels, bool reverb_and_chorus,
                                                        const std::atomic<bool>* cancel) {
    if (!check_cancelled(cancel)) {
        return std::nullopt;
    }
    auto prepared = prepare_sequencer(smf, sample_rate, reverb_and_chorus);
    // Checked again because the flag may have been set while the file was parsed and the players
    // were started.
    if (!prepared || !check_cancelled(cancel)) {
        return std::nullopt;
    }
    std::uint64_t total = prepared->total_frames;
    // Keeps total x channels from overflowing in the reserve below; the division is why channels
    // must be at least 1.
    if (total > std::numeric_limits<std::size_t>::max() / channels) {
        return std::nullopt;
    }
    std::vector<float> pcm;
    // A piece too long to hold in memory fails this render alone.
    try {
        // Reserving everything first makes a lack of memory show before any audio is rendered, and
        // spares the appends below from reallocating.
        pcm.reserve(static_cast<std::size_t>(total) * channels);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
    ChunkCallback append = [&pcm](std::span<const float> chunk) -> base::Result<void, std::string> {
        // Copies the samples, since the chunk's buffer is overwritten by the next one.
        pcm.insert(pcm.end(), chunk.begin(), chunk.end());
        return {};
    };
    if (!render_prepared_pcm_chunks(*prepared, total, channels, cancel, append)) {
        return std::nullopt;
    }
    return pcm;
}

namespace {

// Two overloads, so that a rate and a channel count each keep their own width without a cast at
// the call.
std::uint32_t at_least_one(std::uint32_t value) {
    return std::max<std::uint32_t>(value, 1);
}
std::uint16_t at_least_one(std::uint16_t value) {
    return std::max<std::uint16_t>(value, 1);
}

base::Result<std::uint64_t, std::string> stream(std::span<const std::uint8_t> smf, std::uint32_t sample_rate,
                                                std::uint16_t channels, bool reverb_and_chorus,
                                                const ChunkCallback& on_chunk, const std::atomic<bool>* cancel) {
    sample_rate = at_least_one(sample_rate);
    channels = at_least_one(channels);
    TRY(check_cancelled(cancel));
    Prepared prepared = TRY(prepare_sequencer(smf, sample_rate, reverb_and_chorus));
    TRY(render_prepared_pcm_chunks(prepared, prepared.total_frames, channels, cancel, on_chunk));
    // The planned length is also the delivered one here, because the loop returns success only
    // after handing over every frame.
    return prepared.total_frames;
}

}  // namespace

std::vector<float> render_midi_pcm(std::span<const std::uint8_t> smf, std::uint32_t sample_rate, std::uint16_t channels,
                                   bool reverb_and_chorus) {
    // A file whose last event is at tick zero also gives an empty buffer, so the result alone does
    // not tell it from a failure.
    return render_midi_pcm_inner(smf, at_least_one(sample_rate), at_least_one(channels), reverb_and_chorus, nullptr)
        .value_or(std::vector<float>{});
}

std::optional<std::vector<float>> render_midi_pcm_cancellable(std::span<const std::uint8_t> smf,
                                                              std::uint32_t sample_rate, std::uint16_t channels,
                                                              bool reverb_and_chorus, const std::atomic<bool>& cancel) {
    // Unlike render_midi_pcm, this keeps an empty render apart from a failed one.
    return render_midi_pcm_inner(smf, at_least_one(sample_rate), at_least_one(channels), reverb_and_chorus, &cancel);
}

base::Result<std::uint64_t, std::string> render_midi_pcm_chunks(std::span<const std::uint8_t> smf,
                                                                std::uint32_t sample_rate, std::uint16_t channels,
                                                                bool reverb_and_chorus, const ChunkCallback& on_chunk) {
    // No flag is watched here, but the callback can still stop the render by returning an error.
    return stream(smf, sample_rate, channels, reverb_and_chorus, on_chunk, nullptr);
}

base::Result<std::uint64_t, std::string> render_midi_pcm_chunks_cancellable(
    std::span<const std::uint8_t> smf, std::uint32_t sample_rate, std::uint16_t channels, bool reverb_and_chorus,
    const ChunkCallback& on_chunk, const std::atomic<bool>& cancel) {
    // A cancelled render returns an error, not a shorter count of frames.
    return stream(smf, sample_rate, channels, reverb_and_chorus, on_chunk, &cancel);
}

}  // namespace quova_audio::render
