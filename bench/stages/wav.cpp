// The "wav" stage: a score taken by the "midi" stage's road to a Standard MIDI File, rendered through the embedded
// SoundFont at 48 kHz in stereo, its last notes ringing out, and written as a 16-bit WAV file; the detail gives the
// render's peak and RMS level.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "base/unique_fd.h"
#include "bench/frame/stage.h"
#include "quova/audio/render.h"
#include "quova/audio/wav.h"

namespace {

constexpr std::uint32_t kRate = 48'000;
constexpr std::uint16_t kChannels = 2;

// Running totals over the whole render, from which the peak and RMS are reported. They are kept
// outside the sink because the audio arrives in chunks.
struct Levels {
    float peak = 0.0f;
    double sum_of_squares = 0.0;
    std::uint64_t samples = 0;
};

// Full scale, 1.0, is 0.0 dBFS, and 0.5 gives 20 * log10(0.5), about -6.0 dBFS.
std::string decibels(double level) {
    // Written as a negation so that NaN is caught along with zero and negative levels, none of
    // which has a usable logarithm.
    if (!(level > 0.0)) {
        return "-inf dBFS";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", 20.0 * std::log10(level));
    return text;
}

// Looks the stage up by its registered name and runs it, so renaming "midi" there breaks this one
// at run time, not at compile time.
base::Result<std::vector<std::uint8_t>, std::string> midi_of(const std::filesystem::path& score) {
    for (const quova_bench::Stage& stage : quova_bench::stages()) {
        if (stage.name == "midi") {
            quova_bench::StageOutput midi = TRY(stage.run(score));
            if (midi.files.empty()) {
                return base::fail(std::string("the score gave no MIDI file"));
            }
            return std::move(midi.files.front());
        }
    }
    return base::fail(std::string("the midi stage is missing"));
}

/// The whole file, read back from the start.
base::Result<std::vector<std::uint8_t>, std::string> contents(const base::UniqueFd& file) {
    // Seeking to the end yields the size; the second seek is needed because reading starts at the
    // current position.
    off_t size = lseek(file.get(), 0, SEEK_END);
    if (size < 0 || lseek(file.get(), 0, SEEK_SET) != 0) {
        return base::fail(std::string("the rendered file cannot be read back"));
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A read may return fewer bytes than asked for, so it continues from done. Zero before the
        // full size counts as a failure too.
        ssize_t got = read(file.get(), bytes.data() + done, bytes.size() - done);
        if (got <= 0) {
            return base::fail(std::string("the rendered file cannot be read back"));
        }
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

base::Result<quova_bench::StageOutput, std::string> run_wav(const std::filesystem::path& score) {
    std::vector<std::uint8_t> smf = TRY(midi_of(score));
    // The descriptor moves into the writer, and the finished file comes back from finish() for
    // reading.
    base::UniqueFd file(memfd_create("quova-bench-wav", MFD_CLOEXEC));
    if (!file) {
        return base::fail(std::string("no in-memory file for the render"));
    }
    auto writer = quova_audio::wav::WavPcm16Writer::create(std::move(file), kRate, kChannels);
    if (!writer) {
        return base::fail(writer.error().message());
    }
    Levels levels;
    auto prepared = quova_audio::render::prepare_sequencer(smf, kRate, true);
    if (!prepared) {
        return base::fail(prepared.error());
    }
    auto frames = quova_audio::render::render_prepared_pcm_ringing_out(
        *prepared, kRate, kChannels, nullptr, [&](std::span<const float> chunk) -> base::Result<void, std::string> {
            for (float sample : chunk) {
                // Measured on the float samples before they go to the 16-bit writer, so a peak
                // above 1.0 is still visible and is reported as clipped.
                levels.peak = std::max(levels.peak, std::fabs(sample));
                levels.sum_of_squares += static_cast<double>(sample) * sample;
            }
            // Counts samples of all channels, not frames: 48,000 stereo frames are 96,000 samples.
            levels.samples += chunk.size();
            auto written = writer->write_interleaved(chunk);
            if (!written) {
                return base::fail(written.error().message());
            }
            return {};
        });
    if (!frames) {
        return base::fail(frames.error());
    }
    // Consumes the writer, so it has to come after the last chunk and before the file is read
    // back.
    auto finished = std::move(*writer).finish();
    if (!finished) {
        return base::fail(finished.error().message());
    }
    // Samples 0.6 and -0.8 give (0.36 + 0.64) / 2 = 0.5, whose root 0.707 prints as -3.0 dBFS. An
    // empty render skips the division by zero and prints "-inf dBFS".
    double rms = levels.samples == 0 ? 0.0 : std::sqrt(levels.sum_of_squares / static_cast<double>(levels.samples));
    quova_bench::StageOutput output;
    output.detail = std::to_string(*frames) + " frames at 48 kHz, peak " + decibels(levels.peak) + ", RMS " +
                    decibels(rms) + (levels.peak > 1.0f ? ", clipped" : "");
    output.extension = "wav";
    output.files.push_back(TRY(contents(*finished)));
    return output;
}

}  // namespace

QUOVA_BENCH_STAGE("wav", "renders a score's MIDI through the SoundFont and writes it as a 16-bit WAV file", run_wav);
