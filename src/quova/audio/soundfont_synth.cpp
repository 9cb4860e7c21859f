/*
 * Plays MIDI notes through the bundled SoundFont in two ways. SoundFontSynth owns one synthesiser
 * per part: notes go in through a part pointer, the caller writes the gains, and the render sums
 * the parts, then applies the master gain and the clip. RealtimeSoundFontVoice plays one part on
 * up to 16 channels: enqueue puts time-stamped events into a ring, and render_scheduled takes them
 * out, splitting the block at each event's frame. Both check that the bank loads before they build
 * a synthesiser, and both set the program and effect sends of a channel before it is used.
 */
#include "quova/audio/soundfont_synth.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <tuple>

#include "base/midi_file.h"
#include "quova/audio/mixdown.h"
#include "quova/audio/render.h"

namespace quova_audio::soundfont_synth {

namespace {

using event_body::EventBody;
using event_body::EventKind;
using synth_instance::LiveSynth;
using synth_instance::SynthInstance;

// Controllers 91 and 93 are the General MIDI reverb and chorus send levels, with values from 0 to
// 127.
constexpr std::uint8_t kReverbSend = 91;
constexpr std::uint8_t kChorusSend = 93;
// The send level on each programmed channel when reverb is on; with reverb off the send is 0.
constexpr std::uint8_t kReverbSendWhenOn = 40;

// The final mix sounds as a render of the bank does (render.h): under the plain engine's part gain (0.35) and
// master gain (0.26), and under the real-time master gain.
constexpr float kPlainMixLevel = 1.0f / (0.35f * 0.26f);
using render::kLevelUnderMasterGain;

// Writes both sends explicitly, so a channel does not depend on the synthesiser's own defaults.
// Chorus is held at 0 whether or not reverb is on.
void program_with_sends(SynthInstance& synth, std::uint8_t channel, std::uint8_t program, bool reverb) {
    synth.program_change(channel, program);
    synth.control_change(channel, kReverbSend, reverb ? kReverbSendWhenOn : 0);
    synth.control_change(channel, kChorusSend, 0);
}

// A sample rate of 0 is raised to 1 before the synthesiser's rate is derived from it. The callers
// hand LiveSynth the output rate separately, with the same lower limit.
base::Result<SynthInstance, std::string> new_synth(std::uint32_t sample_rate, bool reverb) {
    return SynthInstance::make_live({synth_instance::synth_rate_for(std::max<std::uint32_t>(sample_rate, 1)), reverb});
}

}  // namespace

// Keeps the key and program beside the synthesiser, so that part() can find it and reset() can
// program it again.
struct SoundFontPart {
    LiveSynth synthesizer;
    std::uint64_t part_key = 0;
    std::uint8_t program = 0;
};

std::uint8_t program_of(instrument::BundledInstrument kind) {
    return instrument::general_midi_program(kind);
}

// Defaulted here and not in the header, where SoundFontPart is only declared: destroying a
// unique_ptr to it needs the complete type.
SoundFontSynth::SoundFontSynth(SoundFontSynth&&) noexcept = default;
SoundFontSynth& SoundFontSynth::operator=(SoundFontSynth&&) noexcept = default;
SoundFontSynth::~SoundFontSynth() = default;

std::optional<SoundFontSynth> SoundFontSynth::create(std::uint32_t sample_rate,
                                                     const instrument::InstrumentAssignments& assignments,
                                                     bool reverb) {
    // Checked before any part is built, so a missing bank gives one line on standard error however
    // many parts there are. The caller then gets nothing and can fall back.
    auto bank = render::bundled_sound_font();
    if (!bank) {
        std::fprintf(stderr,
                     "quova-audio: bundled SoundFont failed to load (%s); falling back to the basic oscillator synth\n",
                     bank.error().c_str());
        return std::nullopt;
    }
    SoundFontSynth synth;
    synth.reverb_ = reverb;
    for (const instrument::InstrumentAssignment& assignment : assignments.assignments) {
        auto made = new_synth(sample_rate, reverb);
        // One failed part abandons the whole set; the parts already made are destroyed with the
        // local synth. The caller never gets a partial mix.
        if (!made) {
            return std::nullopt;
        }
        std::uint8_t part_program = program_of(assignment.instrument);
        // The part is raised by kPlainMixLevel, about 10.99 (1 / 0.091), which cancels the two
        // plain-engine gains the mix applies later.
        auto part = std::make_unique<SoundFontPart>(SoundFontPart{
            LiveSynth(std::move(*made), std::max<std::uint32_t>(sample_rate, 1), kScratchFrames, kPlainMixLevel),
            assignment.part_key, part_program});
        program_with_sends(part->synthesizer.synth(), 0, part_program, reverb);
        synth.parts_.push_back(std::move(part));
    }
    // Gains follow the order of the assignments and start at zero, so a part stays silent until
    // the caller writes its pair through gains().
    synth.gains_.assign(synth.parts_.size(), {0.0f, 0.0f});
    synth.scratch_left_.assign(kScratchFrames, 0.0f);
    synth.scratch_right_.assign(kScratchFrames, 0.0f);
    return synth;
}

// Searches in assignment order, so with duplicate keys the first part wins. The pointer stays
// owned by this synth, and moving the synth does not move the part, since each one has its own
// heap allocation.
SoundFontPart* SoundFontSynth::part(std::uint64_t part_key) {
    for (auto& part : parts_) {
        if (part->part_key == part_key) {
            return part.get();
        }
    }
    return nullptr;
}

std::size_t SoundFontSynth::part_count() const {
    return parts_.size();
}

// Part synthesisers use channel 0 alone, the one that create() and reset() program. Key and
// velocity are passed on as they are.
void SoundFontSynth::note_on(SoundFontPart& part, std::uint8_t key, std::uint8_t velocity) {
    part.synthesizer.synth().note_on(0, key, velocity);
}

void SoundFontSynth::note_off(SoundFontPart& part, std::uint8_t key) {
    part.synthesizer.synth().note_off(0, key);
}

// Works in three passes: every synthesiser is reset first, and only then are the programs and
// sends written, so that the reset cannot undo them. The values match those create() set, from the
// stored program and reverb_.
void SoundFontSynth::reset() {
    for (auto& part : parts_) {
        part->synthesizer.synth().reset();
    }
    for (auto& part : parts_) {
        part->synthesizer.synth().program_change(0, part->program);
    }
    for (auto& part : parts_) {
        part->synthesizer.synth().control_change(0, kReverbSend, reverb_ ? kReverbSendWhenOn : 0);
        part->synthesizer.synth().control_change(0, kChorusSend, 0);
    }
}

void SoundFontSynth::release_all() {
    for (auto& part : parts_) {
        part->synthesizer.synth().release_all();
    }
}

// Only the frames both buffers have receive audio; the rest of a longer buffer stays at zero. No
// synthesiser is rendered more than kScratchFrames at a time, because every part shares the same
// two scratch buffers.
void SoundFontSynth::render_with_gains(std::span<float> left, std::span<float> right, float master_gain) {
    std::ranges::fill(left, 0.0f);
    std::ranges::fill(right, 0.0f);
    std::size_t frames = std::min(left.size(), right.size());
    // Guards the paired indexing of parts_ and gains_ below, should their lengths ever differ.
    std::size_t parts = std::min(parts_.size(), gains_.size());
    for (std::size_t start = 0; start < frames; start += kScratchFrames) {
        std::size_t n = std::min({frames - start, kScratchFrames, scratch_left_.size()});
        for (std::size_t p = 0; p < parts; ++p) {
            parts_[p]->synthesizer.render(scratch_left_, scratch_right_, n);
            // Each part is added to the mix before the next one overwrites the scratch buffers.
            auto [gain_left, gain_right] = gains_[p];
            for (std::size_t i = 0; i < n; ++i) {
                left[start + i] += scratch_left_[i] * gain_left;
                right[start + i] += scratch_right_[i] * gain_right;
            }
        }
    }
    // The clip comes after the sum, so it acts on the whole mix and not on single parts.
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = mixdown::soft_clip(master_gain * left[i]);
    }
    for (std::size_t i = 0; i < right.size(); ++i) {
        right[i] = mixdown::soft_clip(master_gain * right[i]);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The live voice

std::string RealtimeSoundFontVoiceError::message() const {
    switch (kind) {
        case VoiceErrorKind::MidiParse:
            return fmt::format("MIDI parse: {}", detail);
        case VoiceErrorKind::SoundFontUnavailable:
            return fmt::format("bundled SoundFont: {}", detail);
        // Leaves the switch for the return below, which also gives a kind outside the enumeration
        // a message.
        case VoiceErrorKind::Synthesizer:
            break;
    }
    return fmt::format("SoundFont synthesizer: {}", detail);
}

// Gathers the channel messages of all tracks into one timeline, picks a reference message to fix
// the channel, then replays the program changes up to its tick. For example, a program change to
// 48 on channel 2 at tick 0 and a note on channel 2 at tick 480 give (2, 48); a later change at
// tick 960 is ignored.
base::Result<std::pair<std::uint8_t, std::uint8_t>, RealtimeSoundFontVoiceError> soundfont_patch_from_midi(
    std::span<const std::uint8_t> smf, std::uint8_t default_channel, std::uint8_t default_program) {
    auto file = base::read_midi_file(smf);
    if (!file) {
        std::string_view kind = file.error().kind == base::MidiReadErrorKind::Malformed ? "malformed" : "invalid";
        return base::fail(RealtimeSoundFontVoiceError{VoiceErrorKind::MidiParse,
                                                      fmt::format("{} midi: {}", kind, file.error().message())});
    }
    // One message on the merged timeline. Tick, track and index together are unique, so the sort
    // below has no ties and its result does not depend on the sort being stable.
    struct ChannelMessage {
        std::uint64_t tick;
        std::size_t track;
        std::size_t index;
        std::uint8_t channel;
        bool sounding;                        // a note-on above velocity 0
        std::optional<std::uint8_t> program;  // a program change
    };
    std::vector<ChannelMessage> messages;
    for (std::size_t t = 0; t < file->tracks.size(); ++t) {
        std::uint64_t tick = 0;
        const auto& events = file->tracks[t].events;
        for (std::size_t e = 0; e < events.size(); ++e) {
            // Deltas add up to an absolute tick that stops at the maximum; wrapping round would
            // sort a late event to the start.
            tick = events[e].delta > std::numeric_limits<std::uint64_t>::max() - tick
                       ? std::numeric_limits<std::uint64_t>::max()
                       : tick + events[e].delta;
            std::visit(
                [&](const auto& m) {
                    using M = std::decay_t<decltype(m)>;
                    if constexpr (std::is_same_v<M, base::NoteOn>) {
                        messages.push_back({tick, t, e, m.channel, m.velocity > 0, std::nullopt});
                    } else if constexpr (std::is_same_v<M, base::ProgramChange>) {
                        messages.push_back({tick, t, e, m.channel, false, m.program});
                    } else if constexpr (std::is_same_v<M, base::NoteOff> || std::is_same_v<M, base::PolyPressure> ||
                                         std::is_same_v<M, base::ControlChange> ||
                                         std::is_same_v<M, base::ChannelPressure> ||
                                         std::is_same_v<M, base::PitchBend>) {
                        // These cannot set a program or count as sounding, but they are kept
                        // because the earliest one can still supply the channel in a file without
                        // sounding notes.
                        messages.push_back({tick, t, e, m.channel, false, std::nullopt});
                    }
                },
                events[e].message);
        }
    }
    // The defaults are returned unchanged here; create() brings them into range.
    if (messages.empty()) {
        return std::pair{default_channel, default_program};
    }
    auto order = [](const ChannelMessage& m) { return std::tuple(m.tick, m.track, m.index); };
    std::ranges::sort(messages, {}, order);
    auto reference = std::ranges::find_if(messages, &ChannelMessage::sounding);
    // With no sounding note, the earliest channel message of any kind gives the channel.
    if (reference == messages.end()) {
        reference = messages.begin();
    }
    std::uint8_t channel = reference->channel;
    std::uint8_t chosen = default_program;
    for (const ChannelMessage& m : messages) {
        // Compares ticks only, so a program change at the same tick as the note still counts, even
        // when it sits in a later track.
        if (m.tick > reference->tick) {
            break;
        }
        if (m.channel == channel && m.program) {
            chosen = *m.program;  // the greatest (tick, track, index) not after the reference tick
        }
    }
    return std::pair{channel, std::min<std::uint8_t>(chosen, 127)};
}

// The ring gets its full size here and never grows. A gain that is not finite becomes 1, tested
// first because std::max would let a NaN through; a negative gain becomes 0.
RealtimeSoundFontVoice::RealtimeSoundFontVoice(LiveSynth synth, std::uint8_t channel, std::uint8_t program_number,
                                               bool reverb, float gain)
    : synth_(std::move(synth)),
      queue_(kQueueCapacity),
      gain_(!std::isfinite(gain) ? 1.0f : std::max(gain, 0.0f)),
      channel_(channel),
      program_(program_number),
      reverb_(reverb) {}

base::Result<std::unique_ptr<RealtimeSoundFontVoice>, RealtimeSoundFontVoiceError> RealtimeSoundFontVoice::create(
    std::uint32_t sample_rate, std::uint8_t channel, std::uint8_t program_number, bool reverb, float gain) {
    auto bank = render::bundled_sound_font();
    if (!bank) {
        return base::fail(RealtimeSoundFontVoiceError{VoiceErrorKind::SoundFontUnavailable, bank.error()});
    }
    auto made = new_synth(sample_rate, reverb);
    if (!made) {
        return base::fail(RealtimeSoundFontVoiceError{VoiceErrorKind::Synthesizer, made.error()});
    }
    // The channel wraps to 0..15 (17 becomes 1) while the program is capped at 127. The level is
    // 1.0 because render_span applies the voice's own gain.
    std::unique_ptr<RealtimeSoundFontVoice> voice(new RealtimeSoundFontVoice(
        LiveSynth(std::move(*made), std::max<std::uint32_t>(sample_rate, 1), kScratchFrames, 1.0f),
        static_cast<std::uint8_t>(channel & 0x0F), std::min<std::uint8_t>(program_number, 127), reverb, gain));
    voice->program_channel(voice->channel_);
    return voice;
}

base::Result<std::unique_ptr<RealtimeSoundFontVoice>, RealtimeSoundFontVoiceError> RealtimeSoundFontVoice::from_midi(
    std::uint32_t sample_rate, std::span<const std::uint8_t> smf, std::uint8_t default_channel,
    std::uint8_t default_program, bool reverb, float gain) {
    // A file that cannot be read ends the call here, before any synthesiser is built.
    auto [channel, program_number] = TRY(soundfont_patch_from_midi(smf, default_channel, default_program));
    return create(sample_rate, channel, program_number, reverb, gain);
}

// Programs a channel once, on first use. Doing it again later would overwrite send levels that
// control changes have set since.
void RealtimeSoundFontVoice::program_channel(std::uint8_t channel) {
    if (channel < programmed_.size() && !programmed_[channel]) {
        program_with_sends(synth_.synth(), channel, program_, reverb_);
        programmed_[channel] = true;
    }
}

bool RealtimeSoundFontVoice::process_event(const EventBody& event) {
    // Refused and not wrapped, as the channel also indexes programmed_.
    if (event.channel > 15) {
        return false;
    }
    switch (event.kind) {
        case EventKind::NoteOn:
            if (event.data1 >= 128 || event.data2 >= 128) {
                return false;
            }
            // Events may arrive on other channels than the voice's own. Each gets the voice's
            // program before its first event, so the event itself has the last word.
            program_channel(event.channel);
            if (event.data2 > 0) {
                synth_.synth().note_on(event.channel, event.data1, event.data2);
            } else {
                // A note-on with velocity 0 is a note-off by MIDI convention.
                synth_.synth().note_off(event.channel, event.data1);
            }
            return true;
        case EventKind::NoteOff:
            if (event.data1 >= 128) {
                return false;
            }
            program_channel(event.channel);
            synth_.synth().note_off(event.channel, event.data1);
            return true;
        case EventKind::ControlChange:
            if (event.data1 >= 128 || event.data2 >= 128) {
                return false;
            }
            program_channel(event.channel);
            synth_.synth().control_change(event.channel, event.data1, event.data2);
            return true;
        case EventKind::PitchBend:
            if (event.data1 >= 128 || event.data2 >= 128) {
                return false;
            }
            program_channel(event.channel);
            // Joins two 7-bit halves into a 14-bit value, low half first: data1 0 and data2 64
            // give 8192, the centre position.
            synth_.synth().pitch_bend(event.channel,
                                      static_cast<std::uint16_t>(event.data1 | (std::uint16_t{event.data2} << 7)));
            return true;
        case EventKind::PolyPressure:
        case EventKind::ChannelPressure:
        case EventKind::ProgramChange:
        case EventKind::NoteExpression:
            break;
    }
    return false;
}

// Refusing earlier frames keeps the ring sorted, which lets render_scheduled look only at its
// head. Equal frames are accepted and keep their order of arrival.
bool RealtimeSoundFontVoice::enqueue(const event_body::ScheduledEvent& event) {
    if (queue_count_ >= queue_.size()) {
        return false;
    }
    if (queue_count_ > 0 && event.frame < queue_[(queue_head_ + queue_count_ - 1) % queue_.size()].frame) {
        return false;
    }
    // Indices wrap round the ring: with the head at 4095 and two events queued, the last one is at
    // 0 and the new one goes to 1.
    queue_[(queue_head_ + queue_count_) % queue_.size()] = event;
    ++queue_count_;
    return true;
}

// The waiting events are dropped unplayed, so that no queued note-on can start a note after the
// release.
void RealtimeSoundFontVoice::release() {
    queue_head_ = 0;
    queue_count_ = 0;
    synth_.synth().release_all();
}

// Renders frames from `from` up to but not including `to`, in pieces of at most kScratchFrames:
// 5000 frames become 2048, 2048 and 904. An empty range does nothing.
void RealtimeSoundFontVoice::render_span(std::span<float> left, std::span<float> right, std::size_t from,
                                         std::size_t to) {
    for (std::size_t at = from; at < to;) {
        std::size_t n = std::min(to - at, kScratchFrames);
        synth_.render(left.subspan(at, n), right.subspan(at, n), n);
        // The clip guards the part at the level it has in the final mix, where the output's own clip starts; the
        // voice is brought up under the master gain only after it, so that a loud chord is not bent on the way.
        for (std::size_t i = at; i < at + n; ++i) {
            left[i] = kLevelUnderMasterGain * mixdown::soft_clip(gain_ * left[i]);
            right[i] = kLevelUnderMasterGain * mixdown::soft_clip(gain_ * right[i]);
        }
        at += n;
    }
}

void RealtimeSoundFontVoice::render_scheduled(std::uint64_t block_start, std::span<float> left,
                                              std::span<float> right) {
    std::size_t n = std::min(left.size(), right.size());
    std::ranges::fill(left, 0.0f);
    std::ranges::fill(right, 0.0f);
    if (n == 0) {
        return;
    }
    // The end stops at the maximum, since a wrapped value would be smaller than block_start and
    // hold back events that are due.
    std::uint64_t block_end = n > std::numeric_limits<std::uint64_t>::max() - block_start
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : block_start + n;
    std::size_t position = 0;
    // For a block of 512 frames starting at 1000, an event at 1100 splits it: frames 0 to 99 are
    // rendered, the event is applied, and the rest follows. An event at 1512 waits for the next
    // block.
    while (queue_count_ > 0 && queue_[queue_head_].frame < block_end) {
        event_body::ScheduledEvent event = queue_[queue_head_];
        queue_head_ = (queue_head_ + 1) % queue_.size();
        --queue_count_;
        std::size_t offset = event.frame > block_start
                                 ? static_cast<std::size_t>(std::min<std::uint64_t>(event.frame - block_start, n))
                                 : 0;
        // Events at the same offset are applied one after another with no audio rendered between
        // them.
        if (offset > position) {
            render_span(left, right, position, offset);
            position = offset;
        }
        // The result is not used: an event the voice refuses is dropped, and the block goes on.
        process_event(event.body);
    }
    render_span(left, right, position, n);
}

}  // namespace quova_audio::soundfont_synth
