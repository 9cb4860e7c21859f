// Plug-ins played live in real realtime workers (the program's own "--kavlo-realtime" mode), driven from the
// host's side lap by lap: a worker plays exactly what the plug-in plays in process, takes a new state while it
// plays, ends as a fault when it stops answering, and ends with its application.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <numeric>

#include "kavlo/allocations.h"
#include "kavlo/isolation/realtime_prepare.h"
#include "kavlo/isolation/state_sync.h"
#include "kavlo/isolation/worker_plugin.h"
#include "kavlo/isolation/worker_processes.h"
#include "kavlo/isolation/worker_realtime.h"
#include "kavlo/vst3/factory.h"
#include "kavlo/vst3/hostside/memory_stream.h"
#include "kavlo/vst3/module.h"
#include "kavlo/vst3/stream.h"
#include "kit/catalog.h"

namespace kavlo_isolation::worker_realtime {
namespace {

#if defined(QUOVA_WORKER_EXECUTABLE) && defined(QUOVA_TEST_PLUGIN_DIR)

namespace rt = kavlo::realtime;
namespace ts = tunla::session;
namespace vst = kavlo::sys::vst;

// Serves as block size, lap length and the step of the sample clock, so lap n starts at sample (n
// - 1) * 256 in both playbacks.
constexpr std::uint32_t kFrames = 256;
constexpr std::uint64_t kLaps = 12;
// The new state goes in after this lap has been collected, so lap 6 is the first to sound
// different. Both playbacks use this constant and must switch at the same lap.
constexpr std::uint64_t kStateSyncLap = 5;
// Generous waits: other programs may be compiling on this machine.
constexpr std::chrono::seconds kLapWait{20};

std::filesystem::path test_bundle(const std::string& name) {
    return std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / (name + ".vst3");
}

// The common setup of these tests. worker_extras dereferences the session deadline, so it has to
// be set in any options passed there.
WorkerRealtimeOptions options() {
    WorkerRealtimeOptions o;
    o.worker_executable = std::filesystem::absolute(QUOVA_WORKER_EXECUTABLE).string();
    o.session_deadline = std::chrono::minutes(10);
    o.block_size = kFrames;
    o.channel_ceiling = 4;
    o.read_budget = kLapWait;
    o.stop_budget = kLapWait;
    return o;
}

/// The command line and environment of a worker in `mode` for the plug-in of `bundle`.
session::SpawnExtras worker_extras(const char* mode, const std::filesystem::path& bundle,
                                   const WorkerRealtimeOptions& o) {
    session::SpawnExtras extras;
    extras.arguments = {mode};
    workerplugin::Vst3Selection selection;
    selection.bundle_path = bundle.string();
    // The worker learns its plug-in and its session deadline from the environment; the only
    // command line argument passed here is the mode.
    extras.environment = workerplugin::encode_environment(selection, *o.session_deadline);
    return extras;
}

/// A realtime worker for the plug-in of `bundle`, prepared and started.
base::Result<session::PreparedRealtimeHost, session::SessionBootstrapError> open_worker(
    const std::filesystem::path& bundle, const WorkerRealtimeOptions& o = options(),
    std::optional<std::pair<std::string, std::string>> misbehaviour = std::nullopt) {
    const WorkerRealtimeSessionConfig config = session_config_for_format(o, 1).value();
    session::SpawnExtras extras = worker_extras("--kavlo-realtime", bundle, o);
    // The extra variable has to be in place before the spawn, since a child process receives its
    // environment when it starts.
    extras.extra_variable = std::move(misbehaviour);
    // A failed spawn or handshake returns its error from here. On success the host session is
    // handed on to the prepare step, which takes ownership of it.
    session::HostSession host = TRY(session::establish_host_with_spawn(
        session::realtime_host_session_config(config.sizes).value(), std::move(extras)));
    return session::realtime_prepare_over_inner(std::move(host), config.prepare, false, std::nullopt);
}

// The result is a fixed point in time, not a duration, so several calls given the same deadline
// share one allowance.
ts::AbsoluteDeadline minutes_from_now(int minutes) {
    return ts::AbsoluteDeadline::after(std::chrono::minutes(minutes)).value();
}

/// A 440 Hz tone on every channel, for lap `lap` (from 1).
std::vector<std::vector<float>> tone(std::size_t channels, std::uint64_t lap) {
    std::vector<std::vector<float>> signal(channels, std::vector<float>(kFrames));
    for (auto& channel : signal) {
        for (std::size_t n = 0; n < kFrames; ++n) {
            // Time runs on across laps, so the phase does not jump at a lap boundary: lap 2 begins
            // at 256 / 48000 s. Laps count from 1, and a lap of 0 would wrap around in the
            // unsigned subtraction.
            const double t = static_cast<double>((lap - 1) * kFrames + n) / 48000.0;
            channel[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440.0 * t));
        }
    }
    return signal;
}

/// The commands of lap `lap`: notes for an instrument and a move of its parameter.
std::vector<rt::RealtimeCommand> commands(bool instrument, std::uint64_t lap) {
    // An effect gets no commands at all, not even the parameter move.
    if (!instrument) {
        return {};
    }
    // Command times are positions on the running sample clock, not offsets within the lap: lap 3
    // starts at 512, so its note-off falls at 712.
    const std::uint64_t at = (lap - 1) * kFrames;
    std::vector<rt::RealtimeCommand> out;
    // Notes start in laps 1, 4, 7 and 10 with pitches 61, 64, 67 and 70, and each is released two
    // laps later: lap 3 releases 58 + 3 = 61, the pitch that lap 1 started. Changing either offset
    // or the spacing of three leaves notes hanging.
    if (lap % 3 == 1) {
        out.push_back(
            rt::command::Event{at + 17, rt::event::NoteOn{0, static_cast<std::uint8_t>(60 + lap), 100, -1}, 0});
    }
    if (lap % 3 == 0) {
        out.push_back(
            rt::command::Event{at + 200, rt::event::NoteOff{0, static_cast<std::uint8_t>(58 + lap), 0, -1}, 0});
    }
    // The value climbs by 0.05 per lap and reaches 0.6 in lap 12. With many more than 12 laps it
    // would leave the range from 0 to 1.
    out.push_back(rt::command::Parameter{at + 31, test_plugins::kGainParam, 0.05 * static_cast<double>(lap)});
    return out;
}

/// The test plug-ins' component state: their magic, one value for the gain parameter.
std::vector<std::uint8_t> gain_state(double value) {
    std::vector<std::uint8_t> bytes = {'Q', 'T', 'P', 'S', 1, 0, 0, 0};
    const std::uint32_t id = test_plugins::kGainParam;
    // Twenty bytes in all: the eight above, a four-byte parameter id and an eight-byte value, both
    // copied in the machine's byte order.
    bytes.resize(8 + 4 + 8);
    std::memcpy(bytes.data() + 8, &id, 4);
    std::memcpy(bytes.data() + 12, &value, 8);
    return bytes;
}

using Render = std::vector<std::vector<float>>;  // every output channel of every lap, lap after lap

/// The plug-in played in process through its own realtime token, with the same commands and the tone on its first
/// input bus, and with `state` applied between laps after the state-sync lap when given.
Render play_in_process(const std::filesystem::path& bundle,
                       std::optional<std::vector<std::uint8_t>> state = std::nullopt) {
    auto module = kavlo::module::Module::open(bundle);
    EXPECT_TRUE(module);
    auto factory = kavlo::factory::PluginFactory::from_module(*module);
    auto classes = factory.classes().value();
    // The rate and block size must match what tone() and commands() assume, and what the worker is
    // given, or the samples cannot be compared.
    kavlo::stream::StreamConfig config;
    config.sample_rate = 48000;
    config.max_block_frames = kFrames;
    config.tempo = 120.0;
    config.numerator = 4;
    config.denominator = 4;
    config.process_mode = kavlo::stream::ProcessMode::Realtime;
    auto stream =
        kavlo::stream::PluginStream::open(factory, kavlo::factory::first_processing_class(classes)->class_id, config);
    EXPECT_TRUE(stream);
    // Asked before the stream is moved into start_realtime on the next line, after which it must
    // not be used.
    const bool instrument = !stream->event_input_buses().empty();
    auto started = std::move(*stream).start_realtime(session::kDefaultRealtimeCapacities);
    EXPECT_TRUE(started);
    auto& token = std::get<rt::RealtimeToken<float>>(started->token.inner);
    EXPECT_TRUE(token.begin_processing());
    const std::vector<std::uint64_t>& buses = token.storage().input_channels;
    const std::size_t inputs = static_cast<std::size_t>(std::accumulate(buses.begin(), buses.end(), 0ull));
    // Only the first input bus carries the tone. With input buses of 2 and 1 channels, two
    // channels are toned and the resize in the loop adds a silent third, which matches HostLaps,
    // where only bus 0 is sent.
    const std::size_t toned = buses.empty() ? 0 : static_cast<std::size_t>(buses.front());
    Render out;
    for (std::uint64_t lap = 1; lap <= kLaps; ++lap) {
        // Commands are queued before the chunk is processed, so they can take effect within the
        // lap they are meant for.
        for (const auto& command : commands(instrument, lap)) {
            EXPECT_TRUE(started->handle.send(command));
        }
        auto signal = tone(toned, lap);
        signal.resize(inputs, std::vector<float>(kFrames, 0.0F));
        std::vector<std::span<const float>> views(signal.begin(), signal.end());
        EXPECT_TRUE(token.process_chunk_inner(kFrames, rt::FlatChunkInput<float>{views}));
        for (const auto& bus : token.storage().outputs) {
            for (std::size_t c = 0; c < bus.channel_count(); ++c) {
                const auto samples = bus.channel(c);
                out.emplace_back(samples.begin(), samples.begin() + kFrames);
            }
        }
        // The state is set between two laps with processing ended around the call, then playback
        // resumes. This mirrors the point at which the worker takes its state, after lap 5.
        if (state && lap == kStateSyncLap) {
            EXPECT_TRUE(token.end_processing());
            auto incoming = kavlo::hostside::memory_stream::MemoryStream::with_contents(*state);
            auto* component = started->control.stream().preparation().owner().plugin.component.get();
            EXPECT_EQ(component->setState(incoming->stream()), vst::kResultOk);
            EXPECT_TRUE(token.begin_processing());
        }
        // Whatever the plug-in emitted is popped and dropped after every lap, so it cannot pile up
        // over the run.
        while (started->handle.emitted()->try_pop()) {
        }
    }
    // Taking the stream down has an order: the token becomes a stopped processor, the control
    // takes that back, and only then can the stream be finished.
    auto stopped = rt::StoppedRealtimeProcessor::from(std::move(started->token));
    auto back = std::move(started->control).finish_realtime(std::move(stopped));
    EXPECT_TRUE(back && std::move(*back).finish());
    return out;
}

std::size_t output_channels(const WorkerRealtimeSession& audio) {
    std::size_t channels = 0;
    for (const auto& bus : audio.output_buses()) {
        channels += bus.channel_count;
    }
    return channels;
}

/// The host's side of one lap: the commands, the input when the plug-in takes one, and the lap collected.
struct HostLaps {
    // Session and handle are held by reference, so both must outlive this object.
    WorkerRealtimeSession& audio;
    const rt::RealtimeHandle& handle;
    bool instrument = false;
    std::vector<std::vector<float>> output;
    // These spans point into the vectors of `output`, which is declared first so that it exists
    // when they are built. Resizing those vectors, or copying the struct, would leave spans that
    // point at the wrong storage.
    std::vector<std::span<float>> output_views;

    std::size_t toned = 0;  // the channels of the first input bus, which carries the tone

    HostLaps(WorkerRealtimeSession& a, const rt::RealtimeHandle& h, const offband::PluginMetadata& metadata)
        : audio(a),
          handle(h),
          instrument(!metadata.event_inputs.empty()),
          output(output_channels(a), std::vector<float>(kFrames)),
          output_views(output.begin(), output.end()),
          toned(metadata.audio_inputs.empty() ? 0 : metadata.audio_inputs.front().channel_count) {}

    /// Publishes and collects lap `lap`; the frames collected.
    std::size_t play(std::uint64_t lap, Render& out) {
        // Commands go out before the lap is published, just as the in-process playback sends them
        // before its chunk.
        for (const auto& command : commands(instrument, lap)) {
            EXPECT_TRUE(handle.send(command));
        }
        const std::size_t frames = play_signal(lap);
        for (const auto& channel : output) {
            // Appends copies in channel order, the same row layout play_in_process builds, so two
            // renders can be compared directly.
            out.push_back(channel);
        }
        return frames;
    }

    std::size_t play_signal(std::uint64_t lap) {
        // A plug-in without channels on its first input bus gets a lap published without input,
        // not one with an empty bus.
        if (toned == 0) {
            EXPECT_EQ(audio.publish_lap().kind, remote::LapStatus::Kind::Done);
        } else {
            const auto signal = tone(toned, lap);
            std::vector<std::span<const float>> views(signal.begin(), signal.end());
            const kavlo::audio_input::BusInput<float> bus{0, views};
            auto published = audio.publish_lap_with_input(std::span(&bus, 1));
            EXPECT_TRUE(published && published->kind == remote::LapStatus::Kind::Done);
        }
        // Waits up to kLapWait and returns the number of frames collected; callers expect a full
        // kFrames.
        return audio.collect_lap(output_views, kLapWait);
    }
};

/// A finish that stopped the laps with `RealtimeStop` and shut the worker down, which then ended its session in
/// order: any other record where the worker awaits the stop ends it with a failure status.
void expect_orderly_end(const FinishReport& report) {
    const auto* shutdown = std::get_if<session::ShutdownResult>(&report.ending);
    // A null pointer here means the session ended some other way, and the assertion leaves the
    // helper before the pointer is used.
    ASSERT_NE(shutdown, nullptr) << "an orderly shutdown, not an abort";
    ASSERT_TRUE(shutdown->exit.direct_child);
    // Ending by exit with code 0 excludes a worker that was killed by a signal as well as one that
    // reported failure.
    EXPECT_EQ(shutdown->exit.direct_child->kind, ts::ChildExitStatus::Kind::Exited);
    EXPECT_EQ(shutdown->exit.direct_child->code, 0) << shutdown->exit.message();
}

/// Plays the plug-in of `bundle` in a worker and in process and expects the same samples.
void expect_plays_as_in_process(const std::filesystem::path& bundle) {
    const std::string name = bundle.stem().string();
    auto prepared = open_worker(bundle);
    ASSERT_TRUE(prepared) << name << ": " << session::debug_text_of(prepared.error());
    // Copied out first because the session itself is moved into the two halves on the next line,
    // while HostLaps still needs the bus layout.
    const offband::PluginMetadata metadata = prepared->session.metadata;
    auto [audio, control] = assemble_realtime_halves(std::move(prepared->session), minutes_from_now(10), kFrames);
    HostLaps host(audio, control.core().handle(), metadata);
    Render worker;
    for (std::uint64_t lap = 1; lap <= kLaps; ++lap) {
        // Stops at the first short lap, since every later row of the render would then be out of
        // step with the in-process one.
        ASSERT_EQ(host.play(lap, worker), kFrames) << name << " lap " << lap;
    }
    // Both halves are consumed: the audio side is turned into its stopped form and joined with the
    // control side, which yields the report on how the session ended.
    auto report =
        WorkerRealtimeControl::finish(std::move(control), WorkerRealtimeSession::into_stopped(std::move(audio)));
    ASSERT_TRUE(report) << message(report.error());
    EXPECT_EQ(report->fault, std::nullopt) << name;
    // Stopping publishes one lap more than was played, so 12 laps give 13.
    EXPECT_EQ(report->laps_published, kLaps + 1) << "the laps and the stop lap";
    EXPECT_EQ(report->missed_collections, 0u);
    expect_orderly_end(*report);
    const Render in_process = play_in_process(bundle);
    ASSERT_EQ(worker.size(), in_process.size()) << name;
    // Exact equality, with no tolerance. Wrapping the comparison in EXPECT_TRUE also keeps a
    // mismatch from printing every sample of both renders.
    EXPECT_TRUE(worker == in_process) << name << " plays differently in its worker";
}

TEST(RealtimeWorker, PlaysBitForBitWhatThePlugInPlaysInProcess) {
    expect_plays_as_in_process(test_bundle("QuovaTestSynth"));
    expect_plays_as_in_process(test_bundle("QuovaTestGain"));
}

// Plug-ins we did not write share none of our mistakes: they play in live workers as they do in process.
class ThirdPartyRealtimeWorker : public kavlo_isolation_test::ThirdPartyBundleTest {};

TEST_P(ThirdPartyRealtimeWorker, PlaysBitForBitWhatItPlaysInProcess) {
    expect_plays_as_in_process(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Installed, ThirdPartyRealtimeWorker,
                         ::testing::ValuesIn(kavlo_isolation_test::third_party_bundles()),
                         kavlo_isolation_test::bundle_name);
// On a machine with no such bundles the parameter list is empty, which GoogleTest would otherwise
// report as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ThirdPartyRealtimeWorker);

TEST(RealtimeWorker, ALapAllocatesNothingOnTheAudioThread) {
    auto prepared = open_worker(test_bundle("QuovaTestGain"));
    ASSERT_TRUE(prepared) << session::debug_text_of(prepared.error());
    const offband::PluginMetadata metadata = prepared->session.metadata;
    auto [audio, control] = assemble_realtime_halves(std::move(prepared->session), minutes_from_now(10), kFrames);
    HostLaps host(audio, control.core().handle(), metadata);
    // Signal, views and bus are built before the count is read, because building them allocates.
    const auto signal = tone(audio.input_channel_total(), 1);
    std::vector<std::span<const float>> views(signal.begin(), signal.end());
    const kavlo::audio_input::BusInput<float> bus{0, views};
    // One lap runs before the measurement, so anything set up on first use is not counted.
    ASSERT_EQ(host.play_signal(1), kFrames);
    const auto before = kavlo::testing::allocations_on_this_thread();
    for (int lap = 0; lap < 4; ++lap) {
        // Publishes directly because play_signal makes a new tone and new views for each lap, and
        // those allocations would be counted. Sending the same tone again is fine, as the samples
        // are not examined here.
        ASSERT_TRUE(audio.publish_lap_with_input(std::span(&bus, 1)));
        ASSERT_EQ(audio.collect_lap(host.output_views, kLapWait), kFrames);
    }
    EXPECT_EQ(kavlo::testing::allocations_on_this_thread() - before, 0u);
    EXPECT_TRUE(
        WorkerRealtimeControl::finish(std::move(control), WorkerRealtimeSession::into_stopped(std::move(audio))));
}

TEST(RealtimeWorker, ACombinedWorkerPlaysBesideItsEditorAndEndsInOrder) {
    const WorkerRealtimeOptions o = options();
    const WorkerRealtimeSessionConfig config = session_config_for_format(o, 1).value();
    // Uses the mode that runs an editor and realtime audio in one worker. The laps that follow are
    // driven exactly as for a plain realtime worker.
    auto opened = session::establish_editor_realtime_host_with_spawn(
        config.sizes, config.prepare, worker_extras("--kavlo-editor-realtime", test_bundle("QuovaTestGain"), o),
        session::EditorRealtimeOpenPolicy::NoPolicy);
    ASSERT_TRUE(opened) << session::debug_text_of(opened.error());
    EXPECT_TRUE(std::holds_alternative<kavlo::id::ClassId>(opened->target)) << "a VST 3 editor";
    EXPECT_EQ(opened->facts.latency_samples, 32u);
    const offband::PluginMetadata metadata = opened->session.metadata;
    auto [audio, control] = assemble_realtime_halves(std::move(opened->session), minutes_from_now(10), kFrames);
    HostLaps host(audio, control.core().handle(), metadata);
    Render played;
    for (std::uint64_t lap = 1; lap <= kLaps; ++lap) {
        ASSERT_EQ(host.play(lap, played), kFrames) << "lap " << lap;
    }
    auto report =
        WorkerRealtimeControl::finish(std::move(control), WorkerRealtimeSession::into_stopped(std::move(audio)));
    ASSERT_TRUE(report) << message(report.error());
    EXPECT_EQ(report->fault, std::nullopt);
    expect_orderly_end(*report);
    // The editor must not affect the sound: the same laps in process, without an editor, have to
    // give equal samples.
    EXPECT_TRUE(played == play_in_process(test_bundle("QuovaTestGain")));
}

/// A worker driven through its session and engine directly, as the combined control does, to synchronise
/// states between laps.
struct DirectWorker {
    // Must be declared before the engine. Members are initialised in declaration order, and the
    // engine is taken out of this session.
    session::RealtimeHostSession session;
    remote::RemoteBlockEngine engine;
    std::vector<std::vector<float>> input;

    explicit DirectWorker(session::PreparedRealtimeHost prepared)
        : session(std::move(prepared.session)), engine(session.take_engine("a prepared session holds its engine")) {}

    /// Stages the tone, publishes lap `lap` (flagged for a state sync when `sync`) and collects it.
    void play(std::uint64_t lap, bool sync, Render& out) {
        if (sync) {
            // The flagged command is queued before the lap is published, so the sync request
            // travels with that lap. After such a lap the caller must follow up with push_state.
            ASSERT_TRUE(engine.lanes()->commands.try_push({rt::command::AllNotesOff{0}, 0, false, true}));
        }
        // Two channels are fixed here and in the output loop below, so this driver suits only
        // plug-ins with stereo input and output.
        const auto signal = tone(2, lap);
        std::vector<std::span<const float>> views(signal.begin(), signal.end());
        const kavlo::audio_input::BusInput<float> bus{0, views};
        (void)engine.stage_input(remote::BusAudioInput{std::span(&bus, 1)}, 0, kFrames);
        ASSERT_EQ(engine.publish_staged_lap().kind, remote::LapStatus::Kind::Done);
        // An empty optional means that the lap arrived; anything else is treated as a failure and
        // ends this call before the output is read.
        ASSERT_EQ(engine.collect_lap(kLapWait), std::nullopt) << "lap " << lap;
        for (std::size_t c = 0; c < 2; ++c) {
            const auto samples = engine.decoded_output(c);
            out.emplace_back(samples.begin(), samples.begin() + kFrames);
        }
    }

    // Call this right after a lap played with `sync` set, because a lapping worker does not read
    // its control channel otherwise. The state goes out, the reply comes back on the same channel,
    // and one deadline covers both.
    statesync::StateSyncStatus push_state(const std::vector<std::uint8_t>& state) {
        const auto deadline = minutes_from_now(2);
        EXPECT_TRUE(offband::send_state(state, session.ipc, deadline));
        auto reply = session.ipc.receive_control(deadline);
        EXPECT_TRUE(reply);
        EXPECT_EQ(reply->kind, statesync::kStateSyncReplyKind);
        return statesync::decode_state_sync_reply(reply->payload).value();
    }

    /// Ends the laps with the stop sequence, `RealtimeStop` and the orderly shutdown.
    void finish() {
        // The laps must end first. Only then is the engine turned back into its plane and joined
        // with the channel and the control connection into a host session that can send the stop
        // and shut down. This uses up the engine and the connection, so nothing can be played
        // afterwards.
        EXPECT_EQ(engine.end_processing(), std::nullopt);
        session::HostSession host(session.channel, remote::RemoteBlockEngine::into_plane(std::move(engine)),
                                  std::move(session.ipc));
        const auto deadline = minutes_from_now(2);
        EXPECT_TRUE(host.send(records::RealtimeStop{}, deadline));
        EXPECT_TRUE(session::HostSession::shutdown(std::move(host), deadline));
    }
};

TEST(RealtimeWorker, TakesANewStateWhilePlayingAndKeepsPlayingAfterARefusedOne) {
    auto prepared = open_worker(test_bundle("QuovaTestGain"));
    ASSERT_TRUE(prepared) << session::debug_text_of(prepared.error());
    DirectWorker worker(std::move(*prepared));
    const std::vector<std::uint8_t> quieter = gain_state(0.25);
    Render played;
    for (std::uint64_t lap = 1; lap <= kLaps; ++lap) {
        // Lap 5 carries the sync flag and the state is pushed once it is collected, so lap 6 is
        // the first to play with the gain of 0.25.
        worker.play(lap, lap == kStateSyncLap, played);
        if (lap == kStateSyncLap) {
            EXPECT_EQ(worker.push_state(quieter), statesync::StateSyncStatus::Applied);
        }
        if (lap == kStateSyncLap + 2) {
            // At lap 7 the counter is advanced by hand and lap 8 is played here with its own sync.
            // The loop then goes on with lap 9, so each of the 12 laps is played once and the tone
            // stays continuous.
            worker.play(++lap, true, played);
            // The plug-in refuses bytes that are not its state, and its own state goes back.
            EXPECT_EQ(worker.push_state({1, 2, 3}), statesync::StateSyncStatus::Rejected);
        }
    }
    worker.finish();
    // The in-process run applies only the accepted state. Equal renders therefore show that the
    // refused push after lap 8 left no trace in the sound.
    const Render in_process = play_in_process(test_bundle("QuovaTestGain"), quieter);
    ASSERT_EQ(played.size(), in_process.size());
    EXPECT_TRUE(played == in_process) << "the synchronised state sounds as it does in process";
}

TEST(RealtimeWorker, AWorkerThatStopsAnsweringEndsAsADeviceErrorAndIsKilled) {
    WorkerRealtimeOptions o = options();
    // Short budgets keep the test quick: each read gives up after 2 ms, three misses count as a
    // fault, and the stop waits 200 ms before the worker is given up.
    o.read_budget = std::chrono::milliseconds(2);
    o.miss_escalation_limit = 3;
    o.stop_budget = std::chrono::milliseconds(200);
    auto prepared = open_worker(test_bundle("QuovaTestGain"), o,
                                std::pair<std::string, std::string>{"QUOVA_TEST_PLUGIN_HANG", "process"});
    ASSERT_TRUE(prepared) << session::debug_text_of(prepared.error());
    auto [audio, control] = assemble_realtime_halves(std::move(prepared->session), minutes_from_now(10), kFrames);
    // Filled with 1.0 so that silence cannot be left over from the start: the collect call has to
    // write the zeros itself.
    std::vector<std::vector<float>> output(output_channels(audio), std::vector<float>(kFrames, 1.0F));
    std::vector<std::span<float>> views(output.begin(), output.end());
    const auto signal = tone(audio.input_channel_total(), 1);
    std::vector<std::span<const float>> input(signal.begin(), signal.end());
    const kavlo::audio_input::BusInput<float> bus{0, input};
    // Eight callbacks go well past the limit of three, so the loop also covers the calls made
    // after the fault, which must stay silent too.
    for (int callback = 0; callback < 8; ++callback) {
        (void)audio.publish_lap_with_input(std::span(&bus, 1));  // in flight until the third miss, then faulted
        (void)audio.collect_lap(views, std::chrono::milliseconds(2));
        for (const auto& channel : output) {
            EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](float x) { return x == 0.0F; }))
                << "silence while the lap is missing";
        }
    }
    EXPECT_EQ(control.core().handle().fault(), (rt::RealtimeFault{rt::RealtimeFault::Kind::DeviceError, 0}));
    auto report =
        WorkerRealtimeControl::finish(std::move(control), WorkerRealtimeSession::into_stopped(std::move(audio)));
    ASSERT_TRUE(report) << message(report.error());
    // Only the three misses that led to the fault are counted, not the five callbacks after it.
    EXPECT_EQ(report->missed_collections, 3u);
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<const ts::CoordinatorAbortOutcome>>(report->ending))
        << "a hung worker is aborted, not shut down";
    int status = 0;
    // With WNOHANG, waitpid returns 0 while a child is still running and -1 when no child is left
    // to wait for. The check therefore needs a test process with no other children.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "the hung worker was killed and reaped";
}

TEST(RealtimeWorker, AWorkerAwaitingTheStartRefusesAnyOtherRecordWithAFault) {
    const WorkerRealtimeOptions o = options();
    const WorkerRealtimeSessionConfig config = session_config_for_format(o, 1).value();
    auto host = session::establish_host_with_spawn(session::realtime_host_session_config(config.sizes).value(),
                                                   worker_extras("--kavlo-realtime", test_bundle("QuovaTestGain"), o));
    ASSERT_TRUE(host) << session::debug_text_of(host.error());
    const auto deadline = minutes_from_now(2);
    // The handshake is done by hand up to the start: Prepare, its acknowledgement, the output
    // layout, the plug-in metadata and the input mode. The messages must be read in this order,
    // and the metadata call needs the layout received just before it.
    ASSERT_TRUE(host->send(records::Prepare{48000.0, kFrames, 1, 2}, deadline));
    auto ack = host->receive(deadline);
    ASSERT_TRUE(ack && std::holds_alternative<records::PrepareAck>(ack->body));
    auto outputs = session::receive_bus_layout(host->ipc(), deadline);
    ASSERT_TRUE(outputs);
    ASSERT_TRUE(session::receive_realtime_plugin_metadata(host->ipc(), *outputs, deadline));
    ASSERT_TRUE(session::receive_realtime_input_mode(host->ipc(), deadline));
    ASSERT_TRUE(host->send(records::Shutdown{}, deadline));  // where the start belongs
    auto answer = host->receive(deadline);
    ASSERT_TRUE(answer) << session::debug_text_of(answer.error());
    const auto* fault = std::get_if<records::FaultBody>(&answer->body);
    // Any other kind of answer gives a null pointer, and the assertion stops before it is used.
    ASSERT_NE(fault, nullptr) << "kind " << answer->kind;
    EXPECT_EQ(*fault, (records::FaultBody{1, 3, 10, 0})) << "a preparation protocol fault naming kind 10";
    // The abort takes the host over and ends the session; its outcome is not part of what is
    // tested here.
    [[maybe_unused]] auto aborted =
        session::HostSession::abort_with(std::move(*host), minutes_from_now(1), records::FaultBody{1, 3, 0, 0});
}

TEST(RealtimeWorker, ASessionAbortedBeforeItsHalvesAreAssembledTakesItsWorkerAlong) {
    auto prepared = open_worker(test_bundle("QuovaTestGain"));
    ASSERT_TRUE(prepared) << session::debug_text_of(prepared.error());
    // A lapping worker does not read its control channel, so the abort kills it once the wait is over.
    const auto wait = ts::AbsoluteDeadline::after(std::chrono::milliseconds(300)).value();
    [[maybe_unused]] auto aborted =
        session::RealtimeHostSession::abort_before_assembly(std::move(prepared->session), wait, {1, 3, 0, 0});
    int status = 0;
    // As above, -1 means that no child remains, neither running nor waiting to be reaped.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "the worker was killed and reaped";
}

TEST(RealtimeWorker, APlayingWorkerEndsWithItsApplication) {
    kavlo_isolation_test::expect_worker_ends_with_application([] {
        auto prepared = open_worker(test_bundle("QuovaTestGain"));
        if (!prepared) {
            // A process id of 0 stands for a worker that could not be opened, since no real worker
            // can have that id.
            return pid_t{0};
        }
        // Read before the session is moved into the driver below.
        const pid_t worker = prepared->session.ipc.helper_pid();
        // Static storage keeps the driver alive after the lambda returns. A local one would be
        // destroyed there, and the worker might then end for that reason and not because its
        // application died.
        static std::optional<DirectWorker> playing;  // still playing when the application dies
        playing.emplace(std::move(*prepared));
        Render played;
        // One collected lap proves that the worker is really playing before its id is handed back.
        playing->play(1, false, played);
        return worker;
    });
}

#endif

}  // namespace
}  // namespace kavlo_isolation::worker_realtime
