// Offline renders in real stream workers (the program's own "--kavlo-stream" mode): a worker renders exactly what
// the plug-in renders in process, a plug-in that aborts ends as an error with its worker reaped, and a worker
// whose application dies ends with it.
#include "kavlo/isolation/worker_stream.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "kavlo/isolation/host_session.h"
#include "kavlo/isolation/worker_processes.h"
#include "kavlo/vst3/controller/plugin_controller.h"
#include "kavlo/vst3/factory.h"
#include "kavlo/vst3/module.h"
#include "kavlo/vst3/stream.h"

namespace kavlo_isolation::stream {
namespace {

#if defined(QUOVA_WORKER_EXECUTABLE) && defined(QUOVA_TEST_PLUGIN_DIR)

// Serves as both the block size and the negotiated maximum, so the expected text "1..=256" below
// depends on it.
constexpr std::size_t kFrames = 256;
constexpr int kBlocks = 12;

std::filesystem::path test_bundle(const std::string& name) {
    return std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / (name + ".vst3");
}

// Module, factory and class list are local to the call, so the id is returned by value and the
// caller opens the bundle again for itself.
kavlo::id::ClassId processing_class(const std::filesystem::path& bundle) {
    auto module = kavlo::module::Module::open(bundle);
    EXPECT_TRUE(module);
    auto factory = kavlo::factory::PluginFactory::from_module(*module);
    auto classes = factory.classes().value();
    return kavlo::factory::first_processing_class(classes)->class_id;
}

// Generous deadlines: other programs may be compiling on this machine.
WorkerConfiguration worker_configuration() {
    WorkerConfiguration worker;
    worker.executable = std::filesystem::absolute(QUOVA_WORKER_EXECUTABLE).string();
    // The stream as a whole and a single block have separate limits; the hang test shortens the
    // block limit alone.
    worker.stream_deadline = std::chrono::minutes(10);
    worker.block_deadline = std::chrono::minutes(2);
    return worker;
}

// Sample rate, block size and state must equal those in render_in_process, or the two renders
// could differ for reasons that have nothing to do with the worker.
StreamConfiguration stream_configuration(std::optional<std::vector<std::uint8_t>> state = std::nullopt) {
    StreamConfiguration config;
    config.sample_rate = 48000;
    config.max_block_frames = kFrames;
    config.state = std::move(state);
    return config;
}

/// A 440 Hz tone on every input channel, for block `block`.
std::vector<std::vector<float>> tone(std::size_t channels, int block) {
    std::vector<std::vector<float>> signal(channels, std::vector<float>(kFrames));
    for (auto& channel : signal) {
        for (std::size_t n = 0; n < kFrames; ++n) {
            // Time counts from the start of the stream and not of the block, so the phase runs on
            // across block borders: frame 0 of block 1 is sample 256, at about 5.33 ms.
            const double t = static_cast<double>(static_cast<std::size_t>(block) * kFrames + n) / 48000.0;
            channel[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440.0 * t));
        }
    }
    return signal;
}

/// Notes for an instrument, none for an effect.
std::vector<kavlo::stream::BlockEvent> notes(bool has_event_input, int block) {
    // With 12 blocks, events fall in blocks 0, 4 and 8.
    if (!has_event_input || block % 4 != 0) {
        return {};
    }
    // Each note ends four blocks after its start: block 4 starts note 64 and ends note 60, which
    // block 0 started. The note-off in block 0 is for note 56, which was not started before.
    return {{kavlo::midi::NoteOn{0, static_cast<std::uint8_t>(60 + block), 100, -1}, 0, 17},
            {kavlo::midi::NoteOff{0, static_cast<std::uint8_t>(56 + block), 0, -1}, 0, 200}};
}

using Render = std::vector<std::vector<float>>;  // every output channel of every block, block after block

// Gives the reference render: the same tone, notes and block count as render_in_worker, with the
// output gathered in the same order of block, bus and channel. Both functions must change
// together, since the tests compare their results element by element.
Render render_in_process(const std::filesystem::path& bundle, const kavlo::id::ClassId& class_id,
                         std::optional<std::vector<std::uint8_t>> state) {
    auto module = kavlo::module::Module::open(bundle);
    EXPECT_TRUE(module);
    auto factory = kavlo::factory::PluginFactory::from_module(*module);
    kavlo::stream::StreamConfig config;
    config.state = std::move(state);
    config.sample_rate = 48000;
    config.max_block_frames = kFrames;
    // The mode has to be named here, whereas the configuration for the worker stream sets none.
    config.process_mode = kavlo::stream::ProcessMode::Offline;
    auto stream = kavlo::stream::PluginStream::open(factory, class_id, config);
    EXPECT_TRUE(stream) << kavlo::stream::message(stream.error());
    Render out;
    // A failed EXPECT does not leave the function, so a stream that did not open must be caught
    // before it is used.
    if (!stream) {
        return out;
    }
    std::vector<std::size_t> counts;
    std::size_t channels = 0;
    for (const auto& bus : stream->input_buses()) {
        // The flat input is one list of channels for the whole plug-in, and these counts tell
        // where each bus ends. Buses of 2 and 1 channels give counts {2, 1} and 3 channels of
        // signal.
        counts.push_back(bus.channel_count);
        channels += bus.channel_count;
    }
    const bool instrument = !stream->event_input_buses().empty();
    for (int block = 0; block < kBlocks; ++block) {
        auto signal = tone(channels, block);
        // The views point into signal, which therefore has to live until the block is processed.
        std::vector<std::span<const float>> views(signal.begin(), signal.end());
        auto events = notes(instrument, block);
        auto audio = stream->process_block_with_flat_input(kFrames, views, counts, events, {});
        EXPECT_TRUE(audio) << kavlo::stream::message(audio.error());
        // Testing audio in the loop condition skips the output of a failed block, whose result
        // holds no samples to read, and lets the render go on to the next block.
        for (std::size_t bus = 0; audio && bus < stream->output_buses().size(); ++bus) {
            for (std::size_t c = 0; c < stream->output_buses()[bus].channel_count; ++c) {
                auto samples = audio->bus_channel(bus, c).value();
                // The samples are copied because the block result ends with this round of the
                // loop.
                out.emplace_back(samples.begin(), samples.end());
            }
        }
    }
    // Finishing consumes the stream, so it comes after the last use of its bus lists.
    EXPECT_TRUE(std::move(*stream).finish());
    return out;
}

// Renders through a stream that the caller has opened and must finish. It is left open on return
// so that the caller can still read its position.
Render render_in_worker(WorkerPluginStream& stream) {
    Render out;
    std::size_t channels = 0;
    for (const auto& bus : stream.input_buses()) {
        channels += bus.channel_count;
    }
    const bool instrument = !stream.event_input_buses().empty();
    for (int block = 0; block < kBlocks; ++block) {
        auto signal = tone(channels, block);
        // Here the input goes in bus by bus. The entries of input refer to the span lists in
        // per_bus, and those to signal, so these three must outlive the call that processes the
        // block.
        std::vector<std::vector<std::span<const float>>> per_bus;
        std::vector<kavlo::audio_input::BusInput<float>> input;
        std::size_t next = 0;
        for (const auto& bus : stream.input_buses()) {
            // Cuts the next run of channels out of the signal: buses of 2 and 1 channels take [0,
            // 2) and [2, 3).
            per_bus.emplace_back(signal.begin() + static_cast<std::ptrdiff_t>(next),
                                 signal.begin() + static_cast<std::ptrdiff_t>(next + bus.channel_count));
            next += bus.channel_count;
        }
        for (std::size_t b = 0; b < per_bus.size(); ++b) {
            // An inactive bus is not sent, yet its channels were counted above. Each entry carries
            // the bus's own index, so buses after a skipped one keep their number.
            if (stream.input_buses()[b].active) {
                input.push_back({b, per_bus[b]});
            }
        }
        auto events = notes(instrument, block);
        auto block_audio = stream.process_block_with_input(kFrames, input, events, {});
        EXPECT_TRUE(block_audio) << block_audio.error().message();
        for (std::size_t bus = 0; block_audio && bus < stream.output_buses().size(); ++bus) {
            for (std::size_t c = 0; c < stream.output_buses()[bus].channel_count; ++c) {
                auto samples = block_audio->audio.bus_channel(bus, c).value();
                out.emplace_back(samples.begin(), samples.end());
            }
        }
    }
    return out;
}

// Runs an instrument driven by notes and an effect driven by the tone, so both kinds of input
// cross to the worker.
TEST(WorkerStream, RendersBitForBitWhatThePlugInRendersInProcess) {
    for (const std::string name : {"QuovaTestSynth", "QuovaTestGain"}) {
        const auto bundle = test_bundle(name);
        const auto class_id = processing_class(bundle);
        auto opened =
            WorkerPluginStream::open(bundle.string(), class_id, stream_configuration(), worker_configuration());
        ASSERT_TRUE(opened) << opened.error().message();
        const Render worker = render_in_worker(*opened);
        // The position counts frames, 256 * 12 = 3072 here, and must be read before finish takes
        // the stream.
        EXPECT_EQ(opened->position(), kFrames * kBlocks);
        EXPECT_TRUE(WorkerPluginStream::finish(std::move(*opened)));
        const Render in_process = render_in_process(bundle, class_id, std::nullopt);
        // The size is output channels times blocks, 24 for one stereo bus. Checking it first tells
        // a missing block or channel apart from differing samples.
        ASSERT_EQ(worker.size(), in_process.size()) << name;
        // Floats are compared by value without tolerance, so a NaN fails the test even if both
        // renders hold it at the same place.
        EXPECT_TRUE(worker == in_process) << name << " renders differently in its worker";
    }
}

TEST(WorkerStream, RefusesABlockItCannotSendAndStaysUsable) {
    const auto bundle = test_bundle("QuovaTestSynth");
    auto opened = WorkerPluginStream::open(bundle.string(), processing_class(bundle), stream_configuration(),
                                           worker_configuration());
    ASSERT_TRUE(opened) << opened.error().message();
    auto empty = opened->process_block(0, {}, {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "frame count 0 is outside 1..=256");
    // Pitch bend has 14 bits, so 16383 is the highest value and 16384 is the first one refused.
    std::vector<kavlo::stream::BlockEvent> bend{{kavlo::midi::PitchBend{0, 16384}, 0, 0}};
    EXPECT_EQ(opened->process_block(kFrames, bend, {}).error().message(),
              "block event 0 is invalid: pitch bend out of range");
    // The budget is 4094 events. Of 4095, the one with index 4094 is the first that does not fit,
    // and it is the one the message names.
    std::vector<kavlo::stream::BlockEvent> many(4095, {kavlo::midi::NoteOn{0, 60, 90, -1}, 0, 0});
    EXPECT_EQ(opened->process_block(kFrames, many, {}).error().message(),
              "block event 4094 is invalid: beyond the negotiated per-lap command budget");
    // Dropping that one event makes the same list acceptable, which also shows that the refusals
    // before it did not tear the stream down.
    many.resize(4094);
    EXPECT_TRUE(opened->process_block(kFrames, many, {})) << "the whole budget fits one lap";
    // A one-byte field ends at 255, so 256 is the smallest numerator that cannot be sent.
    EXPECT_EQ(opened->set_transport(120, 256, 4).error().message(),
              "invalid worker stream configuration: time signature fields must fit the command wire's one-byte fields");
    EXPECT_TRUE(WorkerPluginStream::finish(std::move(*opened)));
}

TEST(WorkerStream, APlugInThatAbortsEndsTheStreamWithItsWorkerReaped) {
    const auto bundle = test_bundle("QuovaTestSynth");
    WorkerConfiguration worker = worker_configuration();
    // The worker's environment holds only what the host gives it; the test plug-in's switch rides in the extra
    // variable.
    worker.protection.variable = std::pair<std::string, std::string>{"QUOVA_TEST_PLUGIN_CRASH", "process"};
    auto opened = WorkerPluginStream::open(bundle.string(), processing_class(bundle), stream_configuration(), worker);
    ASSERT_TRUE(opened) << opened.error().message();
    auto block = opened->process_block(kFrames, {}, {});
    ASSERT_FALSE(block);
    EXPECT_EQ(block.error().kind, WorkerStreamError::Kind::ExitedAbnormally);
    // Signal 6 is SIGABRT on Linux, the signal raised by abort().
    EXPECT_EQ(block.error().message(), "worker exited abnormally during process_block: Some(Signaled(6))");
    EXPECT_TRUE(opened->torn_down());
    // The first failure tears the stream down, so a later call gets this error instead of a second
    // report of the exit.
    EXPECT_EQ(opened->process_block(kFrames, {}, {}).error().message(),
              "invalid worker stream response: the worker stream was torn down by an earlier failure");
    // Reaped: this process has no child left, living or zombie.
    int status = 0;
    // With WNOHANG, waitpid gives 0 while a child still runs and the pid of one that has ended, so
    // -1 with ECHILD means no child at all. The check covers the whole process: a worker left
    // behind by an earlier test would fail it too.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(WorkerStream, AHungPlugInTimesOutTheBlockAndItsWorkerIsKilled) {
    const auto bundle = test_bundle("QuovaTestGain");
    WorkerConfiguration worker = worker_configuration();
    worker.block_deadline = std::chrono::seconds(2);  // a hang is forever, so any deadline shows it
    worker.protection.variable = std::pair<std::string, std::string>{"QUOVA_TEST_PLUGIN_HANG", "process"};
    auto opened = WorkerPluginStream::open(bundle.string(), processing_class(bundle), stream_configuration(), worker);
    ASSERT_TRUE(opened) << opened.error().message();
    // The channel count comes from the plug-in's first input bus, so the block is well formed and
    // the hang is what ends it.
    std::vector<std::vector<float>> signal = tone(opened->input_buses().at(0).channel_count, 0);
    std::vector<std::span<const float>> channels(signal.begin(), signal.end());
    const kavlo::audio_input::BusInput<float> input[] = {{0, channels}};
    auto block = opened->process_block_with_input(kFrames, input, {}, {});
    ASSERT_FALSE(block);
    EXPECT_EQ(block.error().message(), "worker stream timed out during process_block");
    EXPECT_TRUE(opened->torn_down());
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "the hung worker was killed and reaped";
}

/// An offline session of the stereo test gain with room for `channels` channels.
base::Result<session::OfflineHost, session::SessionBootstrapError> offline_gain_host(std::uint32_t channels) {
    const auto bundle = test_bundle("QuovaTestGain");
    session::HostSessionConfig config;
    config.worker_executable = std::filesystem::absolute(QUOVA_WORKER_EXECUTABLE).string();
    config.timeout = std::chrono::minutes(2);
    config.generation = 7;
    config.max_frames = 65;
    config.max_channels = channels;
    config.max_buses = 4;
    config.max_events = 16;
    config.max_param_points = 16;
    config.audio_in_slots = config.audio_out_slots = config.command_slots = config.status_slots = 2;
    config.command_payload = 24 + 32 * 16;
    config.status_payload = 128 + 1088;
    session::SpawnExtras extras;
    extras.arguments = {"--kavlo-stream"};
    // The worker learns which bundle to load from its environment, so the path has to be handed
    // over here.
    extras.environment = {{"KAVLO_RT_PLUGIN", bundle.string()}};
    return session::establish_offline_host(config, std::move(extras), 64, std::nullopt, std::nullopt, 48000);
}

TEST(WorkerStream, AWorkerEndsWithItsApplication) {
    kavlo_isolation_test::expect_worker_ends_with_application([] {
        auto host = offline_gain_host(4);
        // A pid of 0 stands for a session that could not be opened.
        return host ? host->session.ipc().helper_pid() : 0;
    });
}

TEST(WorkerStream, AWorkerThatCannotPrepareThePlugInSaysSo) {
    // A stereo plug-in does not fit a session negotiated for one channel: the worker refuses to prepare.
    auto host = offline_gain_host(1);
    ASSERT_FALSE(host);
    // The reason sits two layers down: the bootstrap was aborted, and the error inside tells why.
    // Checking the outer type alone would accept an abort from another cause.
    const auto* aborted = host.error().as<session::bootstrap::Aborted>();
    ASSERT_TRUE(aborted && aborted->error) << session::debug_text_of(host.error());
    EXPECT_TRUE(aborted->error->as<session::bootstrap::PrepareRejected>()) << session::debug_text_of(*aborted->error);
}

/// The component state after one automatable parameter moved, read in process.
std::optional<std::vector<std::uint8_t>> changed_state(const std::filesystem::path& bundle,
                                                       const kavlo::id::ClassId& class_id) {
    namespace vst = kavlo::sys::vst;
    auto module = kavlo::module::Module::open(bundle);
    auto factory = kavlo::factory::PluginFactory::from_module(*module);
    auto opened = kavlo::controller::open_session(factory, class_id, {}, 64, kavlo::prepared::ProcessMode::Offline,
                                                  kavlo::prepared::SampleFormat::F32, false);
    // Without a state, both renders in the test below start from the plug-in's defaults, so the
    // comparison still holds.
    if (!opened) {
        return std::nullopt;
    }
    kavlo::controller::PluginController controller(std::move(*opened));
    vst::IEditController* edit = controller.inner().controller();
    for (vst::int32 i = 0; i < edit->getParameterCount(); ++i) {
        vst::ParameterInfo info{};
        constexpr vst::int32 kNotPlain = vst::kIsReadOnly | vst::kIsHidden | vst::kIsProgramChange | vst::kIsBypass;
        // Takes the first parameter that can be automated and is not read-only, hidden, a program
        // change or the bypass. A bypass, for one, could turn the effect off and leave nothing
        // worth comparing.
        if (edit->getParameterInfo(i, &info) == vst::kResultOk && (info.flags & vst::kCanAutomate) != 0 &&
            (info.flags & kNotPlain) == 0) {
            const double now = edit->getParamNormalized(info.id);
            // The new value lies at least 0.25 from the old one: 0.3 goes to 0.75, and 0.5 goes to
            // 0.25.
            [[maybe_unused]] auto set = controller.set_parameter(info.id, now < 0.5 ? 0.75 : 0.25);
            break;
        }
    }
    // The state is saved even if no parameter qualified; it then holds the plug-in's unchanged
    // settings.
    auto saved = controller.save_component_state();
    if (!saved || saved->size() <= 1) {
        return std::nullopt;  // a plug-in without state of its own writes at most a terminator
    }
    return *saved;
}

class ThirdPartyWorker : public kavlo_isolation_test::ThirdPartyBundleTest {};

// Our own plug-ins share our declarations and so any mistake in them; these plug-ins do not.
TEST_P(ThirdPartyWorker, ProcessesInAWorkerWithItsStateAsInProcess) {
    const auto bundle = GetParam();
    const auto class_id = processing_class(bundle);
    // The same bytes go to the worker and to the render in process, so a state lost on the way to
    // the worker can show up as a difference.
    const auto state = changed_state(bundle, class_id);
    auto opened =
        WorkerPluginStream::open(bundle.string(), class_id, stream_configuration(state), worker_configuration());
    ASSERT_TRUE(opened) << opened.error().message();
    const Render worker = render_in_worker(*opened);
    // The stream is finished before the sample checks, because a failing ASSERT leaves the test at
    // once.
    EXPECT_TRUE(WorkerPluginStream::finish(std::move(*opened)));
    // Two silent renders would compare equal, so the sum of squares must show that the worker
    // produced sound.
    double energy = 0;
    for (const auto& channel : worker) {
        for (float v : channel) {
            ASSERT_TRUE(std::isfinite(v));
            energy += static_cast<double>(v) * v;
        }
    }
    EXPECT_GT(energy, 0.0) << "an effect fed a tone answers with sound";
    const Render in_process = render_in_process(bundle, class_id, state);
    EXPECT_TRUE(worker == in_process) << "the worker rendered otherwise than the plug-in in process";
}

INSTANTIATE_TEST_SUITE_P(Installed, ThirdPartyWorker, ::testing::ValuesIn(kavlo_isolation_test::third_party_bundles()),
                         kavlo_isolation_test::bundle_name);
// Where no such bundle is installed the list is empty, and GoogleTest would otherwise report the
// suite as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ThirdPartyWorker);

#endif

}  // namespace
}  // namespace kavlo_isolation::stream
