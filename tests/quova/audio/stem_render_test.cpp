// Part stems rendered through the test synth, in process and in a stream worker: the length rule, the latency
// window, the refusals and the failures that end one render.
#include "quova/audio/stem_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include "base/midi_file.h"
#include "quova/audio/render_stream.h"

namespace {

using namespace quova_audio::vst3_render;
using namespace std::chrono_literals;

// With a latency of 256 frames and two channels the window drops 512 samples, so the first chunk
// of 600 yields 88 and begins at the value 512. Each value equals its index, which makes the cut
// point readable from the data. The four further chunks offer 2400 samples, but the output is
// capped at 1000 frames, or 2000 samples: three chunks pass whole, bringing the total to 1888, and
// the last gives 112.
TEST(LatencyChunkWindow, DropsTheLatencyAndKeepsExactlyTheOutput) {
    LatencyChunkWindow window(256, 1000, 2);
    std::vector<float> chunk(600);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        chunk[i] = static_cast<float>(i);
    }
    auto first = window.take(chunk);
    ASSERT_EQ(first.size(), 88u);
    EXPECT_EQ(first[0], 512.0f);
    std::size_t kept = first.size();
    for (int block = 0; block < 4; ++block) {
        kept += window.take(chunk).size();
    }
    EXPECT_EQ(kept, 2000u);
    EXPECT_EQ(window.kept(), 2000u);
}

/// A sampler that stays silent for its first blocks, as one loading its samples does.
struct LoadingSampler {
    int silent_blocks = 3;
    std::vector<std::vector<BlockEvent>> blocks;
    // The block is recorded before its peak is decided, so with three silent blocks the fourth
    // call is the first to return 0.5. The events are copied because the span covers them only for
    // the length of the call.
    base::Result<float, Vst3RenderError> process_peak_block(std::size_t, std::span<const BlockEvent> events) {
        blocks.emplace_back(events.begin(), events.end());
        return blocks.size() > static_cast<std::size_t>(silent_blocks) ? 0.5f : 0.0f;
    }
};

TEST(WarmUp, HoldsTheProbeNoteUntilTheSamplerSoundsThenLetsItDieAway) {
    LoadingSampler sampler;
    ASSERT_TRUE(warm_up(sampler, true, 4096, 44'100, nullptr));
    // Four blocks of the held probe, then ceil(88,200 / 4096) = 22 blocks, the first releasing it.
    ASSERT_EQ(sampler.blocks.size(), 4u + 22u);
    for (std::size_t b = 0; b < 4; ++b) {
        ASSERT_EQ(sampler.blocks[b].size(), 1u);
        EXPECT_EQ(sampler.blocks[b][0].event.kind, quova_audio::event_body::EventKind::NoteOn);
        EXPECT_EQ(sampler.blocks[b][0].event.data1, 60);
        EXPECT_EQ(sampler.blocks[b][0].event.data2, 100);
    }
    // The release goes out in the first block after the one that sounded, and the block after that
    // carries no events, so the note is let go once.
    ASSERT_EQ(sampler.blocks[4].size(), 1u);
    EXPECT_EQ(sampler.blocks[4][0].event.kind, quova_audio::event_body::EventKind::NoteOff);
    EXPECT_TRUE(sampler.blocks[5].empty());

    LoadingSampler cancelled;
    RenderObserver observer;
    // True at exactly two recorded blocks, so the warm-up has to ask between blocks, not just
    // before the first one. The cancellation comes back as an error.
    observer.cancelled = [&] { return cancelled.blocks.size() == 2; };
    EXPECT_EQ(warm_up(cancelled, true, 4096, 44'100, &observer).error().message(), "render cancelled");
}

TEST(ReserveRenderPcm, AWholeRenderTooLargeForMemoryFailsThatRenderAlone) {
    std::vector<float> pcm;
    // Both sizes overflow once they are turned into bytes. The first gives 2^64 - 2 samples, which
    // still fits 64 bits until it is multiplied by the sample size. The second is 2^61 frames * 2
    // channels * 4 bytes = 2^64, which wraps to zero and would look like an empty reservation in
    // an unchecked product.
    for (std::uint64_t frames : {std::numeric_limits<std::uint64_t>::max() / 2, std::uint64_t{1} << 61}) {
        auto reserved = reserve_render_pcm(pcm, frames, 2);
        ASSERT_FALSE(reserved);
        EXPECT_TRUE(reserved.error().message().starts_with("render output error: the render needs "));
    }
    // The refused vector is used again here: one second of stereo at 48 kHz is 96,000 samples, and
    // a refusal leaves the vector able to hold them.
    EXPECT_TRUE(reserve_render_pcm(pcm, 48'000, 2));
    EXPECT_GE(pcm.capacity(), 96'000u);
}

// Builds a one-track file at 480 ticks per quarter note. The number before each event is its
// distance in ticks from the previous event, not its absolute time.
std::vector<std::uint8_t> smf(std::vector<base::MidiEvent> events) {
    base::MidiFile file;
    file.timing = base::MetricalTiming{480};
    file.tracks = {base::MidiTrack{std::move(events)}};
    return *base::write_midi_file(file);
}

/// Middle C for one second at the default 120 BPM.
std::vector<std::uint8_t> one_second_note() {
    return smf({{0, base::NoteOn{0, 60, 100}}, {960, base::NoteOff{0, 60, 0}}});
}

// The bundle path does not exist, so an attempt to open it would end in an error. Success with
// zero frames therefore shows that the events are looked at first.
TEST(StemRender, AFileWithoutPlayableEventsDeliversNothingAndOpensNothing) {
    const auto tempo_only = smf({{0, base::SetTempo{400'000}}});
    StemRenderRequest request;
    request.smf = tempo_only;
    request.bundle = "/no/such/bundle.vst3";
    std::vector<float> pcm;
    auto frames = render_instrument_stem_pcm_to_sink(request, nullptr, CollectPcm{&pcm});
    ASSERT_TRUE(frames) << frames.error().message();
    EXPECT_EQ(*frames, 0u);
    EXPECT_TRUE(pcm.empty());

    // Bytes that cannot be parsed are an error, kept apart from a valid file that has nothing to
    // play.
    const std::vector<std::uint8_t> truncated{'M', 'T', 'h', 'd'};
    request.smf = truncated;
    auto broken = render_instrument_stem_pcm_to_sink(request, nullptr, CollectPcm{&pcm});
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().message().starts_with("SMF parse error: ")) << broken.error().message();
}

// A component with `isolated` off is refused, not quietly moved into a worker. Its bundle path
// does not exist either, and the message names the isolation rule instead of a failed open, so the
// rule is checked first.
TEST(StemRender, AComponentMustRenderIsolated) {
    const auto midi = one_second_note();
    StemRenderRequest request;
    request.smf = midi;
    request.component = quova_audio::instrument_component::InstrumentComponent(
        quova_audio::instrument_component::Vst3Component{"/no/such/bundle.vst3", "0123456789ABCDEF0123456789ABCDEF"});
    request.isolated = false;
    std::vector<float> pcm;
    auto frames = render_instrument_stem_pcm_to_sink(request, nullptr, CollectPcm{&pcm});
    ASSERT_FALSE(frames);
    EXPECT_EQ(frames.error().message(), "kavlo error: exact external instruments must use crash-isolated rendering");
}

// The request names no bundle. Getting the cancellation error, and not one about opening, shows
// that the observer is asked beforehand.
TEST(StemRender, AnObserverCancelsBeforeAnythingOpens) {
    const auto midi = one_second_note();
    StemRenderRequest request;
    request.smf = midi;
    RenderObserver observer;
    observer.cancelled = [] { return true; };
    std::vector<float> pcm;
    auto frames = render_instrument_stem_pcm_to_sink(request, &observer, CollectPcm{&pcm});
    ASSERT_FALSE(frames);
    EXPECT_EQ(frames.error().message(), "render cancelled");
}

#if defined(QUOVA_TEST_PLUGIN_DIR) && defined(QUOVA_WORKER_EXECUTABLE)

// The worker's path is handed over through the environment, made absolute so that it does not
// depend on the directory it is later resolved from. It is removed after each test so that it does
// not reach the rest of the program.
class WorkerStems : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("QUOVA_VST3_WORKER", std::filesystem::absolute(QUOVA_WORKER_EXECUTABLE).c_str(), 1);
    }
    void TearDown() override { ::unsetenv("QUOVA_VST3_WORKER"); }

    static std::filesystem::path synth() {
        return std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / "QuovaTestSynth.vst3";
    }
};

// One second of notes gives 48,000 * 3 = 144,000 frames, so two seconds are rendered past the last
// event. The first render checks that length and, by its peak, that the result is not silence. The
// other two compare a worker with this process.
TEST_F(WorkerStems, ASecondOfNotesRendersThreeSecondsAlikeInProcessAndInAWorker) {
    const auto midi = one_second_note();
    auto here = render_instrument_stem_pcm_for_class(midi, synth(), std::nullopt, std::nullopt, false, false, 48'000, 2,
                                                     std::nullopt);
    ASSERT_TRUE(here) << here.error().message();
    EXPECT_EQ(here->size(), 144'000u * 2);
    float peak = 0.0f;
    for (float s : *here) {
        peak = std::max(peak, std::fabs(s));
    }
    EXPECT_GT(peak, 0.01f);

    // The worker runs 4096-frame blocks against 512 here: only the block length differs.
    StemRenderRequest request;
    request.smf = midi;
    request.bundle = synth();
    request.isolated = true;
    request.fixed_block = true;
    request.block_frames = 512;
    request.budget = 60s;
    std::vector<std::uint8_t> phases;
    std::uint32_t last_done = 0, last_total = 0;
    RenderObserver observer;
    observer.phase = [&](RenderPhase phase) {
        // Consecutive reports of one phase are folded into a single entry, so the order of the
        // phases is checked and not how often each is reported.
        if (phases.empty() || phases.back() != static_cast<std::uint8_t>(phase)) {
            phases.push_back(static_cast<std::uint8_t>(phase));
        }
    };
    observer.progress = [&](std::uint32_t done, std::uint32_t total) { last_done = done, last_total = total; };
    std::vector<float> streamed;
    auto frames = render_instrument_stem_pcm_to_sink(
        request, &observer, ConsumePcm{[&](std::span<const float> chunk) -> base::Result<void, std::string> {
            streamed.insert(streamed.end(), chunk.begin(), chunk.end());
            return {};
        }});
    ASSERT_TRUE(frames) << frames.error().message();
    EXPECT_EQ(*frames, 144'000u);
    EXPECT_EQ(phases, (std::vector<std::uint8_t>{0, 1, 2}));
    EXPECT_EQ(last_done, last_total);
    EXPECT_EQ(last_total, total_blocks(144'000, 512));

    // The same request is used again with one field changed, so both sides share the notes, the
    // bundle and the block settings. The comparison has no tolerance: a single differing sample
    // fails it.
    request.isolated = false;
    auto in_process = render_instrument_stem_pcm_observed_for_class(request, nullptr);
    ASSERT_TRUE(in_process) << in_process.error().message();
    EXPECT_EQ(streamed, *in_process);
}

TEST_F(WorkerStems, AnIsolatedRenderWithoutBudgetFailsOnItsFirstBlock) {
    const auto midi = one_second_note();
    StemRenderRequest request;
    request.smf = midi;
    request.bundle = synth();
    request.budget = 0s;
    std::vector<std::uint8_t> phases;
    RenderObserver observer;
    // Repeats are kept here, so the expected list also says that each phase is reported once.
    // Phase 2 is not reached, because the budget has run out by then.
    observer.phase = [&](RenderPhase phase) { phases.push_back(static_cast<std::uint8_t>(phase)); };
    std::vector<float> pcm;
    auto frames = render_instrument_stem_pcm_to_sink(request, &observer, CollectPcm{&pcm});
    ASSERT_FALSE(frames);
    EXPECT_EQ(frames.error().message(), "kavlo error: offline render exceeded 0s");
    EXPECT_EQ(phases, (std::vector<std::uint8_t>{0, 1}));
}

TEST_F(WorkerStems, AFailingSinkEndsTheRenderAsAnOutputError) {
    const auto midi = one_second_note();
    int calls = 0;
    auto frames = render_instrument_stem_pcm_chunks_observed_for_class(
        midi, synth(), std::nullopt, std::nullopt, false, false, 48'000, 2, std::nullopt, nullptr,
        [&](std::span<const float>) -> base::Result<void, std::string> {
            // Two chunks are accepted and the third is refused. The count staying at 3 shows that
            // no chunk is delivered after a refusal, and the sink's own text comes back behind the
            // output-error prefix.
            return ++calls == 3 ? base::fail(std::string("disk full")) : base::Result<void, std::string>{};
        });
    ASSERT_FALSE(frames);
    EXPECT_EQ(frames.error().message(), "render output error: disk full");
    EXPECT_EQ(calls, 3);
}

#endif

}  // namespace
