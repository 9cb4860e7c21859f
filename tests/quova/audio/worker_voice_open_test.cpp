/*
 * Checks the opening of plug-in voices in worker processes. The first tests stay inside this
 * process and cover the options, the early refusals and the lists read from a plug-in. The later
 * ones are built only when a test plug-in and a worker executable are configured, and they start
 * real workers. There the voice is wrapped in a patient session, placed in a core beside a
 * prerendered part and driven lap by lap. The prerendered part is the reference for timing and for
 * what must go on playing when the worker dies.
 */
#include "quova/audio/worker_voice_open.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <thread>

#include <signal.h>

#include "quova/audio/editor_host.h"
#include "quova/audio/voice_retirement.h"
#include "realtime_fixture.h"

namespace quova_audio_tests {
namespace {

namespace wv = quova_audio::worker_voice;
namespace pi = kavlo::program_identity;
namespace command = quova_audio::command;

// A tempo that is not positive or not a number becomes 120 BPM. A meter part of 0 is raised to 1,
// and a numerator of 300 is held at 255, the most its 8-bit field can carry. The commands come in
// a fixed order of tempo, signature and transport, and the transport starts out stopped.
TEST(WorkerVoiceOpen, TransportContextFallsBackToUsableTempoAndMetre) {
    struct Case {
        wv::TransportContext context;
        double bpm;
        std::uint8_t numerator;
        std::uint8_t denominator;
    };
    const Case cases[] = {
        {{0.0, 4, 4}, 120.0, 4, 4},
        {{-30.0, 3, 8}, 120.0, 3, 8},
        {{std::numeric_limits<double>::quiet_NaN(), 0, 0}, 120.0, 1, 1},
        {{96.0, 300, 16}, 96.0, 255, 16},
    };
    for (const Case& c : cases) {
        auto commands = wv::transport_context_commands(c.context);
        ASSERT_EQ(commands.size(), 3u);
        EXPECT_EQ(std::get<rt::command::Tempo>(commands[0]).bpm, c.bpm);
        const auto& signature = std::get<rt::command::TimeSignature>(commands[1]);
        EXPECT_EQ(signature.numerator, c.numerator);
        EXPECT_EQ(signature.denominator, c.denominator);
        EXPECT_FALSE(std::get<rt::command::Transport>(commands[2]).playing);
    }
}

// The rate, block size and state bytes come from the caller and have to arrive unchanged. The
// other figures are pinned exactly, so changing one of the budgets means changing it here as well.
TEST(WorkerVoiceOpen, OptionsCarryTheVoiceBudgets) {
    auto options = wv::worker_voice_options("/usr/bin/quova", 44100, 256, std::chrono::milliseconds(3),
                                            std::vector<std::uint8_t>{1, 2});
    EXPECT_EQ(options.capacities, (rt::RealtimeCapacities{4096, 512, 8192, 512, 512, 256, 64}));
    EXPECT_EQ(options.block_size, 256u);
    EXPECT_EQ(options.channel_ceiling, 64u);
    EXPECT_EQ(options.miss_escalation_limit, 250u);
    EXPECT_EQ(options.sample_rate, 44100.0);
    EXPECT_EQ(options.stop_budget, std::chrono::milliseconds(500));
    EXPECT_FALSE(options.session_deadline);
    EXPECT_EQ(options.component_state, (std::vector<std::uint8_t>{1, 2}));
}

TEST(WorkerVoiceOpen, LiveVoiceEditorsOpenAboveTheMainWindowWithOurClass) {
    // The host window is shared by the whole program. It is set just for the building of these
    // options and cleared before the checks, so a failure does not leave it behind and the second
    // half sees no window.
    quova_audio::editor_host::set_host_window(quova_audio::editor_host::x11_host_window(0x4a00007));
    const auto options = wv::worker_voice_editor_realtime_options("/usr/bin/quova", 48000, 256, std::nullopt, {});
    quova_audio::editor_host::set_host_window({});
    EXPECT_EQ(options.host_window_kind, kavlo_isolation::editor::HostWindow::Kind::X11);
    EXPECT_EQ(options.host_window_identity, 0x4a00007);
    EXPECT_EQ(options.editor_window_class, "quova");
    EXPECT_EQ(options.realtime.block_size, 256u);

    // Before the main window exists the worker is told of no host window.
    const auto early = wv::worker_voice_editor_realtime_options("/usr/bin/quova", 48000, 256, std::nullopt, {});
    EXPECT_FALSE(early.host_window_kind.has_value());
    EXPECT_EQ(early.editor_window_class, "quova");
}

TEST(WorkerVoiceOpen, RefusesBeforeStartingAnyWorker) {
    // The bundle does not exist, so the complaint about the lap size shows that the size is
    // checked before the bundle is opened. The lap of 2^32 frames is one more than 32 bits can
    // hold.
    const auto component = quova_audio::instrument_component::InstrumentComponent::vst3(
        "/nonexistent/Any.vst3", *kavlo::id::ClassId::from_str("00112233445566778899AABBCCDDEEFF"));
    auto huge = wv::open_identity_worker_voice_for_component(component, std::nullopt, 48000, std::uint64_t{1} << 32,
                                                             std::nullopt, {});
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error(), "lap size exceeds the worker block ceiling");

    quova_audio::instrument_component::AudioUnitV2Component unit;
    ::setenv("QUOVA_DISABLE_AUV2", "", 1);
    // The variable that switches these units off is set around this call alone and removed before
    // the assertions, because a failed ASSERT leaves the test at once and would skip the cleanup.
    auto refused = wv::open_identity_worker_voice_for_component(unit, std::nullopt, 48000, 256, std::nullopt, {});
    ::unsetenv("QUOVA_DISABLE_AUV2");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (quova_audio::instrument_component::InstrumentComponentError{
                                    quova_audio::instrument_component::InstrumentComponentErrorKind::AudioUnitDisabled})
                                   .message());
}

// Unit 1 has no value and every seventh unit from 3 on has no program list, so the candidates
// begin 0, 2, 4. Of the 5000 units 714 lack a list and one is unread, which leaves 4285. The limit
// of 4096 therefore counts candidates and not the units looked at.
TEST(WorkerVoiceOpen, CandidatesAreReadUnitsWithAProgramListUpTo4096) {
    pi::ProgramIdentitySnapshot root;
    for (std::int32_t id = 0; id < 5000; ++id) {
        pi::ProgramMetadataSlot<pi::ProgramUnitMetadata> slot;
        slot.value = pi::ProgramUnitMetadata{"unit", id, -1, id % 7 == 3 ? -1 : id};
        root.units.push_back(slot);
    }
    root.units[1].value.reset();
    auto candidates = wv::program_identity_candidates(root);
    ASSERT_EQ(candidates.size(), 4096u);
    EXPECT_EQ(candidates[0], (wv::ProgramIdentityCandidate{0, 0}));
    EXPECT_EQ(candidates[1], (wv::ProgramIdentityCandidate{2, 2}));
    EXPECT_EQ(candidates[2], (wv::ProgramIdentityCandidate{4, 4}));
}

// The fallback name uses the preset's own number, not its row: the first row is number 3 and
// becomes "Preset 3". A name of blanks counts as missing, and other names lose the blanks around
// them.
TEST(WorkerVoiceOpen, FactoryPresetRowsNameBlankPresetsByNumber) {
    kavlo::audio_unit::AudioUnitPresetObservation observation;
    EXPECT_TRUE(wv::factory_preset_rows(observation).empty());
    observation.factory_presets = std::vector<kavlo::audio_unit::AudioUnitPreset>{
        {3, std::string("  ")}, {4, std::nullopt}, {5, std::string("  Warm Pad ")}};
    auto rows = wv::factory_preset_rows(observation);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::pair<std::int32_t, std::string>{3, "Preset 3"}));
    EXPECT_EQ(rows[1], (std::pair<std::int32_t, std::string>{4, "Preset 4"}));
    EXPECT_EQ(rows[2], (std::pair<std::int32_t, std::string>{5, "Warm Pad"}));
}

#if defined(QUOVA_TEST_PLUGIN_DIR) && defined(QUOVA_WORKER_EXECUTABLE)

}  // namespace
}  // namespace quova_audio_tests

#include "test_synth.h"

namespace quova_audio_tests {
namespace {

// Frames per callback, used for opening the worker as well as for driving the core. The two have
// to agree, since the expected latency is one such lap.
constexpr std::size_t kLap = 256;

/// Opens the test synth in a real editor-and-real-time worker process.
base::Result<wv::OpenedWorkerVoice, std::string> open_synth() {
    // The variable has to be set only while the worker is started. It is removed on return, and
    // the opened voice goes on living without it.
    WithWorkerExecutable worker;
    return wv::open_identity_worker_voice_for_class(synth_bundle(), synth_class(), std::nullopt, 48000, kLap,
                                                    std::nullopt, {120.0, 4, 4});
}

/// The first frame of each side that sounds, over `laps` callbacks; `accepted` is cleared when a worker refused a
/// lap because it had not yet answered the one before.
std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>> first_sounding(RealtimeStemCore& core, int laps,
                                                                                     bool* accepted = nullptr) {
    std::optional<std::uint64_t> left;
    std::optional<std::uint64_t> right;
    for (int lap = 0; lap < laps; ++lap) {
        // Read before the lap is processed, so `start + f` is the frame's place on the core's
        // timeline and not within the lap.
        const std::uint64_t start = core.position();
        std::vector<float> out(kLap * 2, 0.0f);
        std::vector<std::pair<float, float>> peaks(core.part_count());
        core.observe_device_lap(kLap);
        const RealtimeProcessFacts facts = core.process(out, true, peaks, 1.0f);
        if (accepted != nullptr && !facts.laps_accepted) {
            *accepted = false;
        }
        for (std::size_t f = 0; f < kLap; ++f) {
            // Samples are interleaved, left at `f * 2` and right one after it. Once a side has
            // been found it is left alone, so later laps do not move its first frame.
            if (!left && std::abs(out[f * 2]) > 1e-6f) {
                left = start + f;
            }
            if (!right && std::abs(out[f * 2 + 1]) > 1e-6f) {
                right = start + f;
            }
        }
    }
    return {left, right};
}

/// A prerendered part on the left that starts at `onset` and the worker on the right playing a note there.
std::unique_ptr<RealtimeStemCore> pcm_and_worker(std::unique_ptr<wv::WorkerVoice> voice, std::uint64_t onset) {
    // One second of stereo that is silent up to the onset and 0.25 after it. The constant jumps to
    // full height at once, so its first audible sample is exactly the onset.
    std::vector<float> pcm(48000 * 2, 0.0f);
    std::fill(pcm.begin() + static_cast<std::ptrdiff_t>(onset * 2), pcm.end(), 0.25f);
    std::vector<PartSource> sources;
    sources.push_back(pcm_source(pcm));
    sources.push_back(WorkerSource{std::move(voice)});
    // Sources and event lists run in parallel: the prerendered part has no events, and the worker
    // gets one note at the onset, converted from frames to seconds. Panning the parts hard left
    // and right below lets each output channel stand for one of them.
    auto core = RealtimeStemCore::create(
        std::move(sources), {FramedPartEvents{}, notes_at({{static_cast<double>(onset) / 48000.0, note_on(69)}})},
        core_config(2, 48000));
    EXPECT_TRUE(core) << (core ? "" : core.error());
    (*core)->apply(command::SetPartPan{.pan = -1.0f, .part = 0});
    (*core)->apply(command::SetPartPan{.pan = 1.0f, .part = 1});
    return std::move(*core);
}

TEST(WorkerVoiceProcess, OpensWithItsProgramsAndLandsOnThePrerenderedFrame) {
    auto opened = open_synth();
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(opened->identities) << opened->identities.error();
    // The synth's root unit holds its one program list.
    EXPECT_EQ(opened->identities->size(), 1u);
    EXPECT_TRUE(opened->control.has_editor());
    EXPECT_EQ(opened->voice->channels(), 2u);
    // The latency equals one lap, so the synth adds none of its own. `patient_voice` relies on
    // this figure including the lap when it subtracts the lap's frames.
    EXPECT_EQ(opened->voice->latency(), kLap);
    EXPECT_EQ(opened->voice->tail().applied_frames, 4800u);

    // 1000 is not a multiple of 256: it is frame 232 of the fourth lap, so the note has to land
    // inside a lap and not on its edge. The worker's output arrives a lap late and the prerendered
    // part is delayed to match, which puts the left side at 1256 and the right at 1257.
    constexpr std::uint64_t kOnset = 1000;
    auto core = pcm_and_worker(patient_voice(std::move(opened->voice), 48000), kOnset);
    bool accepted = true;
    auto [left, right] = first_sounding(*core, 40, &accepted);
    EXPECT_TRUE(accepted) << "a lap was collected too late to be played in its place";
    ASSERT_TRUE(left);
    ASSERT_TRUE(right);
    // A sine starts at zero: the worker's first audible sample is the one after its onset.
    EXPECT_EQ(*right, *left + 1);
    EXPECT_EQ(*left, kOnset + kLap);
}

/// The processes this test program has started.
std::set<pid_t> children() {
    std::set<pid_t> pids;
    // Linux lists children under the thread that started them, so the lists of all threads are
    // gathered; a worker started from another thread would otherwise be missed.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream list(task.path() / "children");
        pid_t pid = 0;
        while (list >> pid) {
            pids.insert(pid);
        }
    }
    return pids;
}

/// Whether the process `pid` has ended (a zombie waiting to be reaped, or gone) within a few seconds.
bool has_ended(pid_t pid) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const std::filesystem::path stat = std::filesystem::path("/proc") / std::to_string(pid) / "stat";
    while (std::chrono::steady_clock::now() < limit) {
        std::ifstream in(stat);
        std::string line;
        // An entry that can no longer be read means that the process is gone.
        if (!std::getline(in, line)) {
            return true;
        }
        // The state follows the command name, which is in parentheses and may hold spaces.
        const std::size_t close = line.rfind(')');
        // The state letter stands two characters after the closing parenthesis, past one space.
        // The search runs from the end because the name may hold a parenthesis itself. A zombie
        // keeps its entry until its parent reaps it, so `Z` has to count as ended.
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(WorkerVoiceProcess, KillingTheWorkerSilencesOnlyItsPart) {
    // Taken before the worker starts, so that the difference from the later list is the worker
    // alone. The check for exactly one new process keeps the kill below from hitting something
    // else.
    const std::set<pid_t> before = children();
    auto opened = open_synth();
    ASSERT_TRUE(opened) << opened.error();
    std::vector<pid_t> started;
    // The difference needs both ranges sorted, which the sets provide.
    std::ranges::set_difference(children(), before, std::back_inserter(started));
    ASSERT_EQ(started.size(), 1u);
    // Points into the voice that the core owns, so it may be used only while the core lives.
    PatientSession* session = nullptr;
    auto core = pcm_and_worker(patient_voice(std::move(opened->voice), 48000, &session), 0);
    // Both sides have to sound before the kill; otherwise the silence checked at the end would
    // prove nothing.
    auto [left, right] = first_sounding(*core, 20);
    ASSERT_TRUE(left);
    ASSERT_TRUE(right);

    ASSERT_EQ(::kill(started[0], SIGKILL), 0);
    // The signal only asks for the end. Waiting for it here makes sure that the laps below run
    // against a dead worker and not one still answering.
    ASSERT_TRUE(has_ended(started[0])) << "the killed worker never ended";
    // A dead worker answers nothing more: the engine's own short wait, and the lap it may have answered before it
    // died plays out.
    session->patient = false;
    (void)first_sounding(*core, 10);
    // From here on the prerendered part still plays and the dead worker's part is silent.
    float left_peak = 0.0f;
    float right_peak = 0.0f;
    // The laps before, during and after the kill come to 50, or 12,800 frames, well within the one
    // second of prerendered sound, so the left side does not fall silent by running out.
    for (int lap = 0; lap < 20; ++lap) {
        std::vector<float> out(kLap * 2, 0.0f);
        std::vector<std::pair<float, float>> peaks(core->part_count());
        core->observe_device_lap(kLap);
        (void)core->process(out, true, peaks, 1.0f);
        for (std::size_t f = 0; f < kLap; ++f) {
            left_peak = std::max(left_peak, std::abs(out[f * 2]));
            right_peak = std::max(right_peak, std::abs(out[f * 2 + 1]));
        }
    }
    EXPECT_GT(left_peak, 0.1f);
    // Compared with exact zero, not a threshold: a missed lap has to be true silence, without a
    // repeated or stale block.
    EXPECT_EQ(right_peak, 0.0f);
}

#endif

}  // namespace
}  // namespace quova_audio_tests
