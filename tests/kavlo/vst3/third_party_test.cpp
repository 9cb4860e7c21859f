// Plug-ins we did not write, installed system-wide (Debian's zam-plugins): they must probe, process audio in
// process and give their state back, since our own test plug-ins would share any mistake in our declarations.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "kavlo/plugins.h"
#include "kavlo/realtime/session.h"
#include "kavlo/vst3/controller/plugin_controller.h"
#include "kavlo/vst3/probe.h"
#include "kavlo/vst3/stream.h"

namespace kavlo {
namespace {

namespace vst = sys::vst;

// With an error code passed in, a missing directory gives an empty range instead of an exception.
// The list is then empty and the suite has no cases on that machine.
std::vector<std::filesystem::path> installed_bundles() {
    std::vector<std::filesystem::path> bundles;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/vst3", ec)) {
        if (entry.path().filename().string().starts_with("Za") && entry.path().extension() == ".vst3") {
            bundles.push_back(entry.path());
        }
    }
    // Directory order is unspecified; sorting keeps the order of the cases the same from run to
    // run.
    std::sort(bundles.begin(), bundles.end());
    return bundles;
}

// Opens the bundle named by the parameter and leaves its factory and the id of its first
// processing class for the tests. GoogleTest does not run the test body after a fatal failure in
// SetUp, so the tests can use *factory_ without checking it.
class ThirdParty : public ::testing::TestWithParam<std::filesystem::path> {
  protected:
    void SetUp() override {
        auto opened = module::Module::open(GetParam());
        ASSERT_TRUE(opened) << module::message(opened.error());
        kavlo::testing::keep_installed_bundle_mapped(GetParam());
        module_.emplace(std::move(*opened));
        factory_.emplace(factory::PluginFactory::from_module(*module_));
        auto classes = factory_->classes().value();
        auto first = factory::first_processing_class(classes);
        ASSERT_TRUE(first);
        class_id_ = first->class_id;
    }

    // The factory is made from the module and declared after it, so it is destroyed first, while
    // the module still exists.
    std::optional<module::Module> module_;
    std::optional<factory::PluginFactory> factory_;
    id::ClassId class_id_;
};

TEST_P(ThirdParty, Probes) {
    auto infos = probe::probe_factory_with_teardown(*factory_, GetParam(), signature::verify_bundle(GetParam()), false);
    ASSERT_TRUE(infos) << probe::message(infos.error());
    // Fatal, because the lines below read the first entry.
    ASSERT_FALSE(infos->empty());
    EXPECT_FALSE(infos->at(0).name.empty());
    EXPECT_FALSE(infos->at(0).vendor.empty());
    EXPECT_GE(infos->at(0).audio_output_buses, 1u);
}

TEST_P(ThirdParty, ProcessesAudioInProcess) {
    stream::StreamConfig config;
    config.sample_rate = 48000;
    config.max_block_frames = 256;
    auto made = stream::PluginStream::open(*factory_, class_id_, config);
    ASSERT_TRUE(made) << stream::message(made.error());
    auto& s = *made;
    auto inputs = s.input_buses();
    // Buses and channel counts differ from plug-in to plug-in, so the input is sized from what
    // this one reports. A plug-in without inputs ends up with zero channels and an empty signal.
    std::vector<std::size_t> counts;
    std::size_t channels = 0;
    for (const auto& bus : inputs) {
        counts.push_back(bus.channel_count);
        channels += bus.channel_count;
    }
    std::vector<std::vector<float>> signal(channels, std::vector<float>(256));
    double energy = 0;
    for (int block = 0; block < 40; ++block) {
        for (auto& channel : signal) {
            for (std::size_t n = 0; n < 256; ++n) {
                // The phase comes from the frame number in the whole stream: block 1 starts at
                // frame 256. Restarting the sine in each block would put a jump at the block
                // borders.
                channel[n] = static_cast<float>(
                    0.5 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(block * 256 + n) / 48000.0));
            }
        }
        std::vector<std::span<const float>> views(signal.begin(), signal.end());
        auto audio = s.process_block_with_flat_input(256, views, counts, {}, {});
        ASSERT_TRUE(audio) << stream::message(audio.error());
        for (std::size_t bus = 0; bus < s.output_buses().size(); ++bus) {
            for (std::size_t c = 0; c < s.output_buses()[bus].channel_count; ++c) {
                auto samples = audio->bus_channel(bus, c);
                ASSERT_TRUE(samples);
                for (float v : *samples) {
                    ASSERT_TRUE(std::isfinite(v));
                    // Squares are summed so that positive and negative samples cannot cancel out.
                    energy += static_cast<double>(v) * v;
                }
            }
        }
    }
    // Without inputs there is no tone to answer, and silence is then a valid result.
    if (channels > 0) {
        EXPECT_GT(energy, 0.0) << "an effect fed a tone answers with sound";
    }
    EXPECT_TRUE(std::move(s).finish());
}

// Changes one parameter, saves the state, opens a second instance from it and expects the same
// bytes and the same parameter value. Afterwards the state also travels as a preset and back into
// the first instance.
TEST_P(ThirdParty, StateRoundTrips) {
    auto opened = controller::open_session(*factory_, class_id_, {}, 64, prepared::ProcessMode::Offline,
                                           prepared::SampleFormat::F32, false);
    ASSERT_TRUE(opened);
    controller::PluginController first(std::move(*opened));
    // A plain pointer obtained through first, so first has to stay alive as long as edit is used.
    vst::IEditController* edit = first.inner().controller();
    std::optional<std::pair<vst::ParamID, double>> changed;
    for (vst::int32 i = 0; i < edit->getParameterCount() && !changed; ++i) {
        vst::ParameterInfo info{};
        // Parameters with these flags are passed over, so that the change hits an ordinary control
        // that can be automated. The search stops at the first one found.
        constexpr vst::int32 kNotPlain = vst::kIsReadOnly | vst::kIsHidden | vst::kIsProgramChange | vst::kIsBypass;
        if (edit->getParameterInfo(i, &info) == vst::kResultOk && (info.flags & vst::kCanAutomate) != 0 &&
            (info.flags & kNotPlain) == 0) {
            double now = edit->getParamNormalized(info.id);
            // The new value is at least 0.25 away from the current one: 0.5 becomes 0.25, and 0.4
            // becomes 0.75. A state that ignored the change would therefore differ clearly.
            changed = std::pair{info.id, now < 0.5 ? 0.75 : 0.25};
        }
    }
    if (changed) {
        ASSERT_TRUE(first.set_parameter(changed->first, changed->second));
    }
    auto saved = first.save_component_state();
    ASSERT_TRUE(saved);
    if (saved->size() <= 1) {
        // ZamAutoSat has no parameters: it writes a single terminator that its own reader refuses.
        GTEST_SKIP() << "the plug-in keeps no component state of its own";
    }
    std::optional<double> expected;
    if (changed) {
        expected = edit->getParamNormalized(changed->first);  // as the plug-in rounded it
        EXPECT_NE(*expected, 1.0 - changed->second);
    }

    controller::ControllerOpenOptions options;
    options.component_state = *saved;
    auto reopened = controller::open_session(*factory_, class_id_, options, 64, prepared::ProcessMode::Offline,
                                             prepared::SampleFormat::F32, false);
    ASSERT_TRUE(reopened);
    controller::PluginController second(std::move(*reopened));
    // Saving again straight after opening must give the same bytes, so nothing was lost or altered
    // on the way in.
    EXPECT_EQ(second.save_component_state().value(), *saved);
    if (changed) {
        // An exact comparison works because expected was read back after the plug-in's own
        // rounding, not taken from the value that was requested.
        EXPECT_EQ(second.inner().controller()->getParamNormalized(changed->first), *expected);
    }
    auto preset = first.export_vst3_user_preset().value();
    EXPECT_TRUE(second.import_vst3_user_preset(preset));
    EXPECT_TRUE(first.restore_component_state(*saved));
}

// GoogleTest accepts letters, digits and underscores in the names of parameterized tests, and they
// must be unique. The stem drops the dot of the .vst3 extension.
std::string test_name(const ::testing::TestParamInfo<std::filesystem::path>& info) {
    return info.param.stem().string();
}

// Takes a stream through a full circle: opened, handed to a realtime session, driven in callbacks,
// brought to rest, and turned back into a stream that can still process.
TEST_P(ThirdParty, PlaysOnTheAudioThreadAndComesBack) {
    stream::StreamConfig config;
    config.sample_rate = 48000;
    config.max_block_frames = 256;
    auto made = stream::PluginStream::open(*factory_, class_id_, config);
    ASSERT_TRUE(made) << stream::message(made.error());
    // Asked before start_realtime, which consumes the stream.
    auto inputs = made->input_buses();
    auto started = std::move(*made).start_realtime(realtime::RealtimeCapacities{});
    ASSERT_TRUE(started) << stream::message(started.error().error);
    realtime::RealtimeHandle handle = started->handle;
    // The session takes the token, while started->control stays here, as it is needed at the end
    // to get the stream back.
    auto session = realtime::RealtimeSession::create(std::move(started->token));
    ASSERT_TRUE(session) << realtime::message(session.error().error);

    // 1000 frames do not fit into three blocks of 256 (768), so one callback takes at least four
    // calls.
    constexpr std::size_t kFrames = 1000;  // longer than the largest block: several plug-in calls a callback
    std::size_t outputs = session->total_output_channels();
    std::vector<std::vector<float>> out(outputs, std::vector<float>(kFrames));
    std::vector<std::span<float>> out_views(out.begin(), out.end());
    // Just the first input bus is fed; a plug-in without inputs gets no bus input at all.
    std::size_t in_channels = inputs.empty() ? 0 : inputs[0].channel_count;
    std::vector<std::vector<float>> signal(in_channels, std::vector<float>(kFrames));
    double energy = 0;
    for (int callback = 0; callback < 10; ++callback) {
        for (auto& channel : signal) {
            for (std::size_t n = 0; n < kFrames; ++n) {
                double t = static_cast<double>(static_cast<std::size_t>(callback) * kFrames + n) / 48000.0;
                channel[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440.0 * t));
            }
        }
        std::vector<std::span<const float>> views(signal.begin(), signal.end());
        std::vector<audio_input::BusInput<float>> bus_inputs;
        if (in_channels > 0) {
            bus_inputs.push_back({0, views});
        }
        auto rendered = session->process_with_input(bus_inputs, out_views);
        ASSERT_TRUE(rendered) << audio_input::message(rendered.error());
        // The callback must fill the whole buffer, however it was divided into blocks.
        ASSERT_EQ(*rendered, kFrames);
        for (const auto& channel : out) {
            for (float v : channel) {
                ASSERT_TRUE(std::isfinite(v));
                energy += static_cast<double>(v) * v;
            }
        }
    }
    if (in_channels > 0) {
        EXPECT_GT(energy, 0.0);
    }
    // This is a request and nothing more. The session acts on it in its next process call, which
    // renders no frames and acknowledges it, so that call has to come before into_stopped().
    handle.request_quiesce();
    EXPECT_EQ(session->process(out_views), 0u);
    ASSERT_TRUE(session->quiesce_acked());
    auto stopped = std::move(*session).into_stopped();
    EXPECT_FALSE(stopped.fault);
    // Ten callbacks of 1000 frames make 10000; the quiescing call added nothing.
    EXPECT_EQ(stopped.stream_position, 10 * kFrames);
    auto back = std::move(started->control).finish_realtime(std::move(stopped));
    ASSERT_TRUE(back);
    // The stream that comes back accepts a block directly, so the plug-in survived the change of
    // hands in both directions.
    EXPECT_TRUE(back->process_block(64, {}, {}));
    EXPECT_TRUE(std::move(*back).finish());
}

INSTANTIATE_TEST_SUITE_P(ZamPlugins, ThirdParty, ::testing::ValuesIn(installed_bundles()), test_name);
// Where no matching bundle is installed the list of values is empty, and GoogleTest would
// otherwise report the suite without cases as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ThirdParty);

}  // namespace
}  // namespace kavlo
