// Offline rack renders over a scripted stream whose every output sample is the frame it was rendered at, so that
// lengths, latency trims and the order of delivery can be read off the PCM; and a real multi-output instrument
// whose routes each carry their own bus.
#include "quova/audio/rack_render.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "kavlo/vst3/factory.h"
#include "kavlo/vst3/module.h"

namespace {

using namespace quova_audio::vst3_render;
namespace rw = quova_audio::rack_worker;

// Settings the fake stream reads and traces it leaves behind. It lives outside the stream because
// the stream is handed over to the renderer, while the test still has to read these fields
// afterwards.
struct Script {
    std::vector<std::size_t> buses{2, 2};
    std::uint32_t latency = 0;
    std::uint32_t tail = 0;
    int warm_up_blocks = 0;
    // Frame number at which the next routed block starts, and so the value of that block's first
    // sample.
    std::uint64_t routed_frame = 0;
    bool finished = false;
};

class ScriptedStream {
  public:
    explicit ScriptedStream(Script* script) : script_(script) {}

    std::vector<std::size_t> bus_layout() const { return script_->buses; }
    ReportedTail tail_frames() const { return reported_tail(script_->tail); }
    std::uint32_t latency() const { return script_->latency; }
    // Callable on an rvalue only, so finishing uses the stream up. The flag lets tests tell a
    // completed render from one that was abandoned.
    base::Result<void, Vst3RenderError> finish_checked() && {
        script_->finished = true;
        return {};
    }
    // Counts warm-up blocks without moving routed_frame, so the first routed block still starts at
    // sample value 0.
    base::Result<float, Vst3RenderError> process_peak_block(std::size_t, std::span<const BlockEvent>) {
        ++script_->warm_up_blocks;
        return 1.0f;
    }
    base::Result<void, Vst3RenderError> process_routed_block(std::size_t block_frames, std::size_t frames,
                                                             std::span<const BlockEvent>,
                                                             std::span<const rw::RackOutputRoute> routes,
                                                             std::size_t channels,
                                                             std::span<std::vector<float>> outputs,
                                                             std::span<InterleaveBuffers>) {
        // Each route gets `frames` frames with the frame number repeated on all channels. With
        // routed_frame 1000 and two channels the samples run 1000, 1000, 1001, 1001. Frame numbers
        // in these tests stay far below 2^24, so a float holds them exactly.
        for (std::size_t r = 0; r < routes.size(); ++r) {
            outputs[r].clear();
            for (std::size_t j = 0; j < frames; ++j) {
                outputs[r].insert(outputs[r].end(), channels, static_cast<float>(script_->routed_frame + j));
            }
        }
        // Advances by the whole block even when fewer frames were written out, so sample values
        // keep following the stream's own timeline.
        script_->routed_frame += block_frames;
        return {};
    }
    base::Result<void, Vst3RenderError> set_transport_checked(const quova_audio::transport::BlockTransport&) {
        return {};
    }

  private:
    // Borrowed; the Script must outlive the stream.
    Script* script_;
};
// Holding both streams to the same concept keeps the fake usable wherever the renderer template
// takes the real one.
static_assert(RackRenderStream<ScriptedStream>);
static_assert(RackRenderStream<RenderStream>);

// A two-member rack with one bus per member. The request points at this object's own events and
// render() captures `this`, so a copied fixture would still refer to the events of the first one.
struct RackFixture {
    rw::PreparedRackEvents events;
    OfflineRackRequest request;
    Script script;

    explicit RackFixture(std::uint64_t last_event_frame) {
        events.member_parts = {0, 1};
        // The largest uint64 value means "no events" here and is not used as a frame.
        if (last_event_frame != std::numeric_limits<std::uint64_t>::max()) {
            quova_audio::realtime_events::FramedNote note;
            note.frame = last_event_frame;
            events.events.push_back(note);
        }
        request.events = &events;
        request.routes = {{rw::OutputBus{0}, rw::MemberPartDestination{0}},
                          {rw::OutputBus{1}, rw::MemberPartDestination{1}}};
        request.tempo = quova_audio::transport::TempoContext::constant(120.0);
        request.isolated = false;
        request.sample_rate = 48000;
    }

    base::Result<OfflineRackRender, Vst3RenderError> render(RackPcmSink sink = CollectRackPcm{},
                                                            const RenderObserver* observer = nullptr) {
        // The opener ignores what the renderer passes and returns a stream over this fixture's
        // script, so no plugin is loaded.
        const RackStreamOpener<ScriptedStream> open = [this](const auto&, auto) {
            return base::Result<ScriptedStream, Vst3RenderError>(ScriptedStream(&script));
        };
        return render_rack_pcm_to_sink_with<ScriptedStream>(request, observer, std::move(sink), open);
    }
};

constexpr std::uint64_t kNoEvents = std::numeric_limits<std::uint64_t>::max();

TEST(OfflineRackRender, CoversEventsMinimumAndTheBoundedTail) {
    using Kind = quova_audio::live_voice::BoundedRealtimeTail::Kind;
    struct Case {
        std::uint64_t last_event, min_frames;
        std::uint32_t tail;
        std::uint64_t rendered;
        Kind kind;
        bool cut;
    };
    // The body length is the larger of min_frames and one past the last event, and the tail is
    // added to it. Row one: max(48,000, 96,000) + 24,000 = 120,000. An endless tail, or one of
    // 600,000, is held to 480,000 frames, ten seconds at 48 kHz, giving 576,000 and cut = true.
    // Row five: the event at 199,999 outruns the minimum, giving 200,000.
    const Case cases[] = {
        {47'999, 96'000, 24'000, 120'000, Kind::Finite, false},
        {47'999, 96'000, std::numeric_limits<std::uint32_t>::max(), 576'000, Kind::Infinite, true},
        {47'999, 96'000, 600'000, 576'000, Kind::Finite, true},
        {47'999, 96'000, 0, 96'000, Kind::None, false},
        {199'999, 96'000, 0, 200'000, Kind::None, false},
        {kNoEvents, 0, 24'000, 24'000, Kind::Finite, false},
    };
    for (const Case& c : cases) {
        RackFixture rack(c.last_event);
        rack.request.min_frames = c.min_frames;
        rack.script.tail = c.tail;
        auto render = rack.render();
        ASSERT_TRUE(render) << render.error().message();
        EXPECT_EQ(render->rendered_frames, c.rendered);
        EXPECT_EQ(render->tail.kind, c.kind);
        EXPECT_EQ(render->tail.cut, c.cut);
        ASSERT_EQ(render->outputs.size(), 2u);
        for (const auto& output : render->outputs) {
            // Both scripted buses are stereo, so there are two interleaved samples per frame.
            EXPECT_EQ(output.pcm.size(), c.rendered * 2);
        }
        EXPECT_TRUE(rack.script.finished);
    }
}

TEST(OfflineRackRender, DropsTheLatencyFromTheFrontOfEveryRoute) {
    RackFixture rack(47'999);
    rack.script.latency = 128;
    auto render = rack.render();
    ASSERT_TRUE(render);
    EXPECT_EQ(render->latency, 128u);
    for (const auto& output : render->outputs) {
        // The output keeps its full length although 128 frames are dropped: it starts at stream
        // frame 128 and ends at 128 + 47,999 = 48,127. Trimming without rendering 128 frames more
        // would leave it short.
        ASSERT_EQ(output.pcm.size(), 48'000u * 2);
        EXPECT_EQ(output.pcm[0], 128.0f);
        EXPECT_EQ(output.pcm.back(), 128.0f + 47'999.0f);
    }
    EXPECT_EQ(std::get<rw::MemberPartDestination>(render->outputs[1].destination).part, 1u);
}

TEST(OfflineRackRender, RefusesRoutesBeforeWarmingUp) {
    RackFixture rack(100);
    // The script has buses 0 and 1 only. The warm-up count staying at 0 shows that the routes are
    // checked against the layout before any block is processed.
    rack.request.routes[1].output = rw::OutputBus{3};
    auto render = rack.render();
    ASSERT_FALSE(render);
    EXPECT_TRUE(render.error().message().starts_with("kavlo error: ")) << render.error().message();
    EXPECT_EQ(rack.script.warm_up_blocks, 0);

    RackFixture all(100);
    // The fixture still has two members and a second route, so the downmix is not allowed.
    all.request.routes[0].output = rw::AllBusesDownmix{};
    auto refused = all.render();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "kavlo error: all-buses compatibility output requires one member and no returns");
}

TEST(OfflineRackRender, AFailingChunkCallbackEndsTheRenderAfterTheRoutesBeforeIt) {
    RackFixture rack(100'000);
    rack.request.fixed_block = true;
    rack.request.block_frames = 1000;
    std::vector<std::pair<std::size_t, float>> delivered;  // route, first sample
    auto render = rack.render(ConsumeRackPcm{[&](std::size_t route, const rw::RackOutputDestination&,
                                                 std::span<const float> chunk) -> base::Result<void, std::string> {
        // Latency is 0, so a chunk's first sample is the frame its block starts at. Blocks 0 to 4
        // deliver both routes, ten chunks; block 5 delivers route 0 and then fails on route 1, so
        // eleven are recorded and the last is {0, 5000}.
        if (route == 1 && chunk[0] == 5000.0f) {
            return base::fail(std::string("disk full"));
        }
        delivered.emplace_back(route, chunk[0]);
        return {};
    }});
    ASSERT_FALSE(render);
    EXPECT_EQ(render.error().message(), "render output error: disk full");
    ASSERT_EQ(delivered.size(), 11u);
    EXPECT_EQ(delivered.back(), (std::pair<std::size_t, float>{0, 5000.0f}));
}

TEST(OfflineRackRender, ACancellationAfterTheLastBlockStillCancels) {
    RackFixture rack(10);
    rack.request.fixed_block = true;
    rack.request.block_frames = 48'000;
    std::uint32_t blocks = 0;
    RenderObserver observer;
    // The event at frame 10 needs 11 frames, which fit in one block of 48,000, hence a total of 1.
    observer.progress = [&](std::uint32_t done, std::uint32_t total) {
        blocks = done;
        EXPECT_EQ(total, 1u);
    };
    // Turns true only once the last block has been reported. The renderer therefore has to poll
    // again after that report and before it finishes the stream, or this render would succeed.
    observer.cancelled = [&] { return blocks == 1; };
    auto render = rack.render(CollectRackPcm{}, &observer);
    ASSERT_FALSE(render);
    EXPECT_EQ(render.error().message(), "render cancelled");
    EXPECT_FALSE(rack.script.finished);
}

}  // namespace

#if defined(QUOVA_TEST_PLUGIN_DIR) && defined(QUOVA_WORKER_EXECUTABLE)

namespace {

/// A note on a channel of the multi-output instrument, which sounds each channel on a bus of its own.
quova_audio::realtime_events::FramedNote note(quova_audio::event_body::EventKind kind, std::uint8_t channel,
                                              std::uint64_t frame) {
    quova_audio::realtime_events::FramedNote n;
    n.body.kind = kind;
    n.body.channel = channel;
    n.body.data1 = 60;
    n.body.data2 = kind == quova_audio::event_body::EventKind::NoteOn ? 100 : 0;
    n.frame = frame;
    return n;
}

TEST(OfflineRackRender, EachRouteCarriesItsOwnBusAlikeInProcessAndInAWorker) {
    using quova_audio::event_body::EventKind;
    ::setenv("QUOVA_VST3_WORKER", std::filesystem::absolute(QUOVA_WORKER_EXECUTABLE).c_str(), 1);
    const auto bundle = std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / "QuovaTestMulti.vst3";
    auto module = kavlo::module::Module::open(bundle);
    ASSERT_TRUE(module);
    auto classes = kavlo::factory::PluginFactory::from_module(*module).classes().value();

    rw::PreparedRackEvents events;
    events.member_parts = {0, 1};
    events.events = {note(EventKind::NoteOn, 0, 0), note(EventKind::NoteOn, 1, 24'000),
                     note(EventKind::NoteOff, 0, 30'000), note(EventKind::NoteOff, 1, 40'000)};
    OfflineRackRequest request;
    request.bundle = bundle;
    request.class_id = kavlo::factory::first_processing_class(classes)->class_id;
    request.events = &events;
    // The instrument's bus 0 is its mix; buses 1 to 16 are its channels.
    request.routes = {{rw::OutputBus{1}, rw::MemberPartDestination{0}},
                      {rw::OutputBus{2}, rw::MemberPartDestination{1}}};
    request.tempo = quova_audio::transport::TempoContext::constant(120.0);
    request.budget = std::chrono::seconds(60);

    // The first render leaves `isolated` at its default and the second switches it off. Everything
    // else in the request is the same, so their samples can be compared directly.
    auto isolated = render_rack_pcm_observed(request, nullptr);
    ::unsetenv("QUOVA_VST3_WORKER");
    ASSERT_TRUE(isolated) << isolated.error().message();
    request.isolated = false;
    auto here = render_rack_pcm_observed(request, nullptr);
    ASSERT_TRUE(here) << here.error().message();

    ASSERT_EQ(isolated->outputs.size(), 2u);
    // The last note-off is at frame 40,000, and the render has to include that frame.
    EXPECT_EQ(isolated->rendered_frames, 40'001u);
    EXPECT_EQ(isolated->bus_channels.size(), 18u);
    // Takes a range in frames and doubles it for interleaved stereo: frames 24,000 to 30,000 are
    // samples 48,000 to 60,000.
    const auto sounds = [](const std::vector<float>& pcm, std::size_t from, std::size_t to) {
        return std::any_of(pcm.begin() + 2 * from, pcm.begin() + 2 * to, [](float s) { return s != 0.0f; });
    };
    const auto& first = isolated->outputs[0].pcm;
    const auto& second = isolated->outputs[1].pcm;
    EXPECT_TRUE(sounds(first, 0, 24'000));
    // Channel 0 is already sounding here, so silence on the second route shows that it carries
    // neither the mix nor the other channel's bus.
    EXPECT_FALSE(sounds(second, 0, 24'000));
    EXPECT_TRUE(sounds(second, 24'000, 30'000));
    for (std::size_t r = 0; r < 2; ++r) {
        // Compares sample for sample with no tolerance.
        EXPECT_EQ(isolated->outputs[r].pcm, here->outputs[r].pcm) << r;
    }
}

}  // namespace

#endif
