/*
 * Generates or processes the audio of four small plug-ins and builds the description of each.
 * describe picks a builder, and the description it returns carries a make_sound callback that
 * creates the matching sound object. Both instruments play through a shared kind of voice bank:
 * note starts or releases voices, sample reads them without changing them, and advance moves them
 * on by one sample, so it must run once per frame after all reads. The two effects ignore notes
 * and work on exactly two channels.
 */
#include "kit/catalog.h"

#include <array>
#include <cmath>
#include <numbers>
#include <optional>

namespace test_plugins {
namespace {

// Equal temperament around pitch 69 at 440 Hz: twelve steps double the frequency, so pitch 81
// gives 880 Hz and pitch 57 gives 220 Hz.
double pitch_frequency(int pitch) {
    return 440.0 * std::pow(2.0, (pitch - 69) / 12.0);
}

/// Sixteen voices; the synth's program parameter picks one waveform for all of them, while the multi-timbral
/// synth gives each MIDI channel a waveform of its own, so that the part a channel plays can be told by ear.
class Voices {
  public:
    void prepare(double rate) {
        rate_ = rate;
        for (auto& voice : voices_) {
            voice = Voice{};
        }
    }
    void note(const NoteEvent& event) {
        if (event.on && event.velocity > 0) {
            // Voices are taken in turn, whether or not the slot is still sounding. With 16 slots,
            // a seventeenth note-on replaces the first note, and the later note-off for that first
            // note then finds no voice to release.
            Voice& voice = voices_[next_++ % voices_.size()];
            voice = Voice{event.channel, event.pitch, 0.0, event.velocity, true, true};
        } else {
            // A note-on with velocity 0 also lands here, as MIDI allows. Every held voice with
            // this pitch and channel is released, so one note-off ends repeated note-ons of the
            // same key. The voice keeps playing while advance fades it.
            for (auto& voice : voices_) {
                if (voice.playing && voice.held && voice.pitch == event.pitch && voice.channel == event.channel) {
                    voice.held = false;
                }
            }
        }
    }
    /// Adds one sample of every voice of a channel (or of all channels, -1), all in one waveform, or each in
    /// the waveform of its channel when none is given.
    double sample(int channel, std::optional<int> waveform) {
        double sum = 0;
        for (auto& voice : voices_) {
            if (!voice.playing || (channel >= 0 && voice.channel != channel)) {
                continue;
            }
            sum += voice.level * shape(voice.phase, waveform.value_or(waveform_of_channel(voice.channel)));
        }
        return sum;
    }
    void advance() {
        for (auto& voice : voices_) {
            if (!voice.playing) {
                continue;
            }
            voice.phase += pitch_frequency(voice.pitch) / rate_;
            // Dropping the whole part keeps the phase in 0 to 1, which the formulas in shape rely
            // on. At 48000 Hz, pitch 69 adds about 0.00917 a sample, so a cycle lasts about 109
            // samples.
            voice.phase -= std::floor(voice.phase);
            if (!voice.held) {
                // An exponential release counted in samples, not seconds, so it is shorter at
                // higher rates. From level 1.0 it takes about 9,206 samples to fall to 1e-4, where
                // the voice stops and is skipped from then on.
                voice.level *= 0.999;
                voice.playing = voice.level > 1e-4;
            }
        }
    }

  private:
    struct Voice {
        int channel = 0;
        int pitch = 0;
        double phase = 0;
        double level = 0;
        // A voice is held until its note-off, but playing until its release has faded out; a voice
        // that is playing and not held is in its release.
        bool held = false;
        bool playing = false;
    };
    /// Channel 1 sine, 2 square, 3 saw, 4 triangle, 5 sine again, and so on.
    static int waveform_of_channel(int channel) { return channel % 4; }
    // Takes a phase in 0 to 1 and returns a value in -1 to 1. The saw rises from -1 towards 1 over
    // the cycle; the triangle starts at -1, reaches 1 at phase 0.5 and falls back. Waveform 0, and
    // any number without a case, gives the sine.
    static double shape(double phase, int waveform) {
        switch (waveform) {
            case 1:
                return phase < 0.5 ? 1.0 : -1.0;
            case 2:
                return 2.0 * phase - 1.0;
            case 3:
                return 1.0 - 4.0 * std::abs(phase - 0.5);
            default:
                return std::sin(2.0 * std::numbers::pi * phase);
        }
    }
    std::array<Voice, 16> voices_{};
    std::size_t next_ = 0;
    double rate_ = 48000.0;
};

class SynthSound : public Sound {
  public:
    void prepare(double rate) override { voices_.prepare(rate); }
    void note(const NoteEvent& event) override { voices_.note(event); }
    void render(const std::vector<const double*>&, const std::vector<double*>& outputs, int32 frames,
                const std::vector<double>& parameters) override {
        double gain = parameters[0];
        // Maps the normalized program value to a waveform number: 0, 1/3, 2/3 and 1 become 0, 1, 2
        // and 3. Rounding matters because a value slightly under 2/3 would otherwise truncate to
        // 1. It is read once per render call, so a change also alters notes already sounding.
        int waveform = static_cast<int>(std::lround(parameters[1] * 3.0));
        for (int32 n = 0; n < frames; ++n) {
            double value = gain * voices_.sample(-1, waveform);
            for (double* channel : outputs) {
                channel[n] = value;
            }
            voices_.advance();
        }
    }

  private:
    Voices voices_;
};

/// Bus 0 is the mix of all channels, bus 1 + c the notes of MIDI channel c, bus 17 the mix at half level; each
/// channel sounds in its own waveform.
class MultiSound : public Sound {
  public:
    void prepare(double rate) override { voices_.prepare(rate); }
    void note(const NoteEvent& event) override { voices_.note(event); }
    void render(const std::vector<const double*>&, const std::vector<double*>& outputs, int32 frames,
                const std::vector<double>& parameters) override {
        double gain = parameters[0];
        for (int32 n = 0; n < frames; ++n) {
            double mix = gain * voices_.sample(-1, std::nullopt);
            // The stereo buses lie flat in one list, two pointers each, so outputs must hold 36
            // usable pointers.
            outputs[0][n] = outputs[1][n] = mix;
            for (int c = 0; c < 16; ++c) {
                double value = gain * voices_.sample(c, std::nullopt);
                // Bus 1 + c starts at pointer 2 + 2c: channel 0 writes pointers 2 and 3, channel
                // 15 writes 32 and 33, which leaves 34 and 35 for the last bus.
                outputs[2 + 2 * c][n] = outputs[3 + 2 * c][n] = value;
            }
            outputs[34][n] = outputs[35][n] = 0.5 * mix;
            voices_.advance();
        }
    }

  private:
    Voices voices_;
};

/// Gain of 0 to 2 times, delayed by the reported latency.
class GainSound : public Sound {
  public:
    explicit GainSound(uint32 latency) : latency_(latency) {}
    void prepare(double) override {
        for (auto& line : lines_) {
            // The lines get their length here, so with a latency above zero prepare must run
            // before render. It also silences whatever was still in the delay.
            line.assign(latency_, 0.0);
        }
        at_ = 0;
    }
    void note(const NoteEvent&) override {}
    void render(const std::vector<const double*>& inputs, const std::vector<double*>& outputs, int32 frames,
                const std::vector<double>& parameters) override {
        double gain = 2.0 * parameters[0];
        for (int32 n = 0; n < frames; ++n) {
            for (std::size_t c = 0; c < 2; ++c) {
                // The gain is applied on the way into the delay, so a gain change is heard only
                // after the latency. The input is read before the output is written, so a channel
                // may be processed in place.
                double in = inputs[c][n] * gain;
                // Without latency the lines are empty and the modulo below would divide by zero,
                // so both are bypassed.
                if (latency_ == 0) {
                    outputs[c][n] = in;
                } else {
                    // Reading the slot before overwriting it makes the delay exactly latency_
                    // samples: with 32, what frame 0 stores comes out at frame 32. Both channels
                    // share the position, so it moves on only after both are done.
                    outputs[c][n] = lines_[c][at_];
                    lines_[c][at_] = in;
                }
            }
            if (latency_ > 0) {
                at_ = (at_ + 1) % latency_;
            }
        }
    }

  private:
    uint32 latency_;
    std::array<std::vector<double>, 2> lines_;
    std::size_t at_ = 0;
};

/// Clips at a ceiling of 0 to 1.
class ClipSound : public Sound {
  public:
    void prepare(double) override {}
    void note(const NoteEvent&) override {}
    void render(const std::vector<const double*>& inputs, const std::vector<double*>& outputs, int32 frames,
                const std::vector<double>& parameters) override {
        double ceiling = parameters[0];
        for (int32 n = 0; n < frames; ++n) {
            for (std::size_t c = 0; c < 2; ++c) {
                // The ceiling must not be negative, since clamp needs its lower bound no greater
                // than its upper one. At 0.25 an input of -0.8 becomes -0.25, and at 0 the output
                // is silent.
                outputs[c][n] = std::clamp(inputs[c][n], -ceiling, ceiling);
            }
        }
    }
};

std::shared_ptr<const Description> synth() {
    auto d = std::make_shared<Description>();
    d->name = "Quova Test Synth";
    d->sub_categories = "Instrument|Synth";
    d->component_id = vst::make_tuid(0x51545331, 0x53594E54, 0x48000000, 0x00000001);
    d->controller_id = vst::make_tuid(0x51545331, 0x53594E54, 0x48000000, 0x00000002);
    d->audio_outputs = {{"Output", 2, vst::kMain, true}};
    d->event_inputs = {{"MIDI In", 16, vst::kMain, true}};
    d->event_outputs = {{"MIDI Out", 16, vst::kMain, true}};
    d->parameters = {
        {kGainParam, "Gain", "", 0, 0.5, vst::kRootUnitId, vst::kCanAutomate},
        {kProgramParam, "Program", "", 3, 0.0, vst::kRootUnitId,
         vst::kCanAutomate | vst::kIsList | vst::kIsProgramChange},
    };
    d->units = {{vst::kRootUnitId, vst::kNoParentUnitId, "Root", kSynthPrograms}};
    // The names follow the waveform numbers in Voices::shape, and the program parameter's step
    // count of 3 gives four positions. A new program needs a change in all of these and in the
    // factor of 3.0 in SynthSound::render.
    d->program_lists = {{kSynthPrograms, "Factory Programs", {"Sine", "Square", "Saw", "Triangle"}}};
    d->tail = 4800;
    d->editor = true;
    d->controller_state = true;
    d->echo_notes = true;
    d->make_sound = [] { return std::make_unique<SynthSound>(); };
    return d;
}

std::shared_ptr<const Description> multi() {
    auto d = std::make_shared<Description>();
    d->name = "Quova Test Multi";
    d->sub_categories = "Instrument|Sampler";
    d->component_id = vst::make_tuid(0x51545331, 0x4D554C54, 0x49000000, 0x00000001);
    d->controller_id = vst::make_tuid(0x51545331, 0x4D554C54, 0x49000000, 0x00000002);
    d->audio_outputs.push_back({"Mix", 2, vst::kMain, true});
    // Bus names count from 1 while note events count channels from 0, so "Channel 1" carries
    // channel 0. With the mix and the monitor this makes 18 buses, the layout MultiSound::render
    // writes to.
    for (int c = 1; c <= 16; ++c) {
        d->audio_outputs.push_back({"Channel " + std::to_string(c), 2, vst::kAux, false});
    }
    d->audio_outputs.push_back({"Monitor", 2, vst::kAux, false});
    d->event_inputs = {{"MIDI In", 16, vst::kMain, true}};
    d->parameters = {{kGainParam, "Gain", "", 0, 0.5, vst::kRootUnitId, vst::kCanAutomate}};
    d->make_sound = [] { return std::make_unique<MultiSound>(); };
    return d;
}

std::shared_ptr<const Description> gain() {
    auto d = std::make_shared<Description>();
    d->name = "Quova Test Gain";
    d->sub_categories = "Fx|Tools";
    d->component_id = vst::make_tuid(0x51545331, 0x4741494E, 0x00000000, 0x00000001);
    d->single_object = true;
    d->audio_inputs = {{"Input", 2, vst::kMain, true}};
    d->audio_outputs = {{"Output", 2, vst::kMain, true}};
    d->parameters = {{kGainParam, "Gain", "x", 0, 0.5, vst::kRootUnitId, vst::kCanAutomate}};
    // This reported latency must equal the delay passed to GainSound below, or a host that
    // compensates for it would misalign the signal.
    d->latency = 32;
    d->make_sound = [] { return std::make_unique<GainSound>(32); };
    return d;
}

std::shared_ptr<const Description> clip() {
    auto d = std::make_shared<Description>();
    d->name = "Quova Test Clip";
    d->sub_categories = "Fx|Distortion";
    d->component_id = vst::make_tuid(0x51545331, 0x434C4950, 0x00000000, 0x00000001);
    d->controller_id = vst::make_tuid(0x51545331, 0x434C4950, 0x00000000, 0x00000002);
    d->audio_inputs = {{"Input", 2, vst::kMain, true}};
    d->audio_outputs = {{"Output", 2, vst::kMain, true}};
    d->parameters = {{kGainParam, "Ceiling", "", 0, 1.0, vst::kRootUnitId, vst::kCanAutomate}};
    d->tail = 4800;
    d->make_sound = [] { return std::make_unique<ClipSound>(); };
    return d;
}

}  // namespace

// Each call builds a new description. The return after the switch covers a value outside the
// enumerators, which falls back to the synth.
std::shared_ptr<const Description> describe(Kind kind) {
    switch (kind) {
        case Kind::Synth:
            return synth();
        case Kind::Multi:
            return multi();
        case Kind::Gain:
            return gain();
        case Kind::Clip:
            return clip();
    }
    return synth();
}

Factory* make_factory(Kind kind) {
    return new Factory(describe(kind));
}

std::string_view bundle_name(Kind kind) {
    switch (kind) {
        case Kind::Synth:
            return "QuovaTestSynth.vst3";
        case Kind::Multi:
            return "QuovaTestMulti.vst3";
        case Kind::Gain:
            return "QuovaTestGain.vst3";
        case Kind::Clip:
            return "QuovaTestClip.vst3";
    }
    return "";
}

}  // namespace test_plugins
