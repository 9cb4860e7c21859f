// Preparing and running the live effect graph over scripted workers: alignment of every part to the slowest chain,
// the limits, the options each worker is started with, faults and invalidation seen through the status, the
// editors and the capture of the slots' states.
#include "quova/audio/effect_graph.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "quova/audio/effect_fixture.h"

namespace {

using namespace quova_audio::effect_graph;
using namespace quova_audio_tests;
namespace fx = quova_audio::fx;
namespace ec = quova_audio::effective_clock;

/// A script per slot name: its plug-in latency, and whether it fails to open.
EffectWorkerOpener latencies(std::map<std::string, std::uint32_t> by_name) {
    // The map is captured by value because the opener outlives this call.
    return scripted_opener([by_name](const EffectWorkerOptions& options) {
        EffectScript script;
        for (const auto& [name, latency] : by_name) {
            // The sizes are compared first because the three-iterator std::equal reads as many
            // state bytes as the name has. A slot whose name is not in the map, or that has no
            // state, keeps a latency of 0.
            if (options.component_state && options.component_state->size() == name.size() &&
                std::equal(name.begin(), name.end(), options.component_state->begin())) {
                script.latency = latency;
            }
        }
        return script;
    });
}

/// A slot whose state is its name, so that a scripted opener can tell the slots apart.
fx::EffectSlot named(std::uint64_t id, const std::string& name, bool bypass = false) {
    fx::EffectSlot slot = effect_slot(id, name, bypass);
    // An opener is handed the worker options and not the slot, so the name has to travel in the
    // state bytes, which arrive there as component_state.
    slot.state.assign(name.begin(), name.end());
    return slot;
}

// Holds the timeline arguments that every call of process_part needs. Nothing in it changes
// between runs, so one Playback can serve several parts and graphs.
struct Playback {
    ec::EffectiveClock clock{ec::AuthoredTempoMap::from_tempo_map({}, 480.0), 48000};
    quova_audio::transport::TempoContext tempo = quova_audio::transport::TempoContext::constant(120.0);

    /// The left channel of part `part` after the graph, for an impulse at frame 0, in lap-sized blocks.
    std::vector<float> impulse_through(RealtimeEffectGraph& graph, std::size_t part, std::size_t frames) {
        std::vector<float> left(frames, 0.0f);
        left[0] = 1.0f;
        std::vector<float> right = left;
        // No block may be longer than the graph's max_block, so the last one is cut to what is
        // left. The start doubles as the engine frame, which makes every run begin at frame 0
        // again.
        for (std::size_t start = 0; start < frames; start += graph.max_block) {
            const std::size_t n = std::min(graph.max_block, frames - start);
            graph.process_part(part, std::span(left).subspan(start, n), std::span(right).subspan(start, n), start, 0,
                               clock, tempo, true);
        }
        return left;
    }
};

// The index of the first sample that is not zero, which for an impulse at frame 0 is the delay in
// frames. Silence gives the size of the vector, so a lost impulse fails the comparison with an
// expected delay.
std::size_t first_sound(const std::vector<float>& samples) {
    return static_cast<std::size_t>(std::ranges::find_if(samples, [](float s) { return s != 0.0f; }) - samples.begin());
}

TEST(PrepareEffectGraph, EveryPartLeavesAsLateAsTheSlowestChain) {
    fx::EffectGraphConfig config;
    config.parts = {{named(1, "Slow")}, {named(2, "Quick")}, {}};
    // Each slot adds a lap of 256 frames to its plug-in's latency: 744 + 256 = 1000 for the slow
    // chain and 44 + 256 = 300 for the quick one.
    auto prepared = prepared_graph(config, latencies({{"Slow", 744}, {"Quick", 44}}));
    RealtimeEffectGraph& graph = *prepared.graph;
    EXPECT_EQ(graph.max_part_latency, 1000u);
    // Alignment is what a chain lacks to the slowest: 1000 - 1000 = 0, 1000 - 300 = 700, and the
    // whole 1000 for the part without slots.
    EXPECT_EQ(graph.part_alignment[0].length(), 0u);
    EXPECT_EQ(graph.part_alignment[1].length(), 700u);
    EXPECT_EQ(graph.part_alignment[2].length(), 1000u);
    EXPECT_EQ(graph.master_alignment.length(), 1000u);
    // The master has no slots here, so it adds nothing to the latency of the parts.
    EXPECT_EQ(graph.output_latency(), 1000u);
    Playback playback;
    // 2048 frames are eight laps, enough for the impulse to leave at frame 1000 and for the delays
    // to run empty before the next run uses the same graph.
    for (std::size_t part : {0u, 1u, 2u}) {
        EXPECT_EQ(first_sound(playback.impulse_through(graph, part, 2048)), 1000u) << part;
    }
    // A part whose source already holds its effects is only delayed.
    graph.baked_parts[0] = 1;
    EXPECT_EQ(first_sound(playback.impulse_through(graph, 0, 2048)), 1000u);
}

TEST(PrepareEffectGraph, AGraphWithoutSlotsLeavesAudioUntouched) {
    fx::EffectGraphConfig config;
    config.parts.resize(2);
    // With no slot there is no worker to start, so preparation succeeds although no opener is
    // given.
    auto prepared = prepare_effect_graph(config, 48000, 512, "/usr/bin/quova", {});
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->graph->max_part_latency, 0u);
    Playback playback;
    EXPECT_EQ(first_sound(playback.impulse_through(*prepared->graph, 1, 1024)), 0u);
    EXPECT_EQ(first_sound(playback.impulse_through(*prepared->graph, 7, 1024)), 0u);  // no such part
}

TEST(PrepareEffectGraph, ABypassedSlotThatCannotOpenPassesThroughAndAnEnabledOneFails) {
    EffectScript missing;
    missing.open_failure = "no such plug-in";
    fx::EffectGraphConfig config;
    config.parts = {{effect_slot(1, "Reverb", true)}};
    auto prepared = prepared_graph(config, scripted_opener(missing), 512);
    // Without a session the slot still takes its lap of 512 frames, so the chain keeps a defined
    // timing while the plug-in cannot be opened.
    EXPECT_EQ(prepared.graph->parts[0][0].latency(), 512u);
    EXPECT_EQ(prepared.graph->parts[0][0].session(), nullptr);

    // The same failure to open is fatal once the slot is enabled. The error puts the slot's name
    // before the opener's text, so that the user can tell which effect is meant.
    config.parts[0][0].bypass = false;
    auto refused = prepare_effect_graph(config, 48000, 512, "/usr/bin/quova", scripted_opener(missing));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "Reverb: no such plug-in");

    // This worker opens, but its report lists a one-channel input. The refusal therefore comes
    // from the check of the buses and not from the opener.
    EffectScript mono;
    mono.stereo = false;
    auto unusable = prepare_effect_graph(config, 48000, 512, "/usr/bin/quova", scripted_opener(mono));
    ASSERT_FALSE(unusable);
    EXPECT_EQ(unusable.error().text,
              "Reverb: VST3 effect requires an unambiguous stereo main input/output and no MIDI input");
}

TEST(PrepareEffectGraph, RefusesWhatExceedsItsLimits) {
    // Gives a graph of one slot together with the opener that reports the wanted latency. The
    // chain is one lap longer than that latency, which is why the callers subtract 256.
    const auto one_part = [](std::uint32_t latency) {
        fx::EffectGraphConfig config;
        config.parts = {{named(1, "A")}};
        return std::pair(config, latencies({{"A", latency}}));
    };
    struct Case {
        fx::EffectGraphConfig config;
        EffectWorkerOpener open;
        std::uint32_t rate;
        std::size_t block;
        const char* error;  // none when accepted
    };
    // At 48,000 frames a second two seconds are 96,000 frames. 95,744 + 256 meets that limit
    // exactly and is accepted, while one frame more is refused.
    auto [chain_ok, chain_ok_open] = one_part(96'000 - 256);
    auto [chain_long, chain_long_open] = one_part(96'001 - 256);
    auto [graph_long, graph_long_open] = one_part(96'000 - 256);
    // The part's chain alone is still within two seconds. The master slot adds its own lap, 96,000
    // + 256 = 96,256, so only the limit on the whole graph is broken.
    graph_long.master = {named(2, "B")};
    fx::EffectGraphConfig many_parts;
    many_parts.parts.resize(4097);
    fx::EffectGraphConfig wide;  // 8 × (M + 2 × 100 × M) bytes of alignment for M = 100,000
    // One slow part makes the other 99 wait for it, so the delay memory grows with the number of
    // parts: 8 × 20,100,000 = 160,800,000 bytes, above the 134,217,728 of 128 MiB. The case runs
    // at 96,000 Hz, where 100,000 frames stay below two seconds, so that the latency limit does
    // not answer first.
    wide.parts.resize(100);
    wide.parts[0] = {named(1, "A")};
    const Case cases[] = {
        {chain_ok, chain_ok_open, 48000, 256, nullptr},
        {chain_long, chain_long_open, 48000, 256, "Effect chain latency exceeds two seconds"},
        {graph_long, graph_long_open, 48000, 256, "Effect graph latency exceeds two seconds"},
        {many_parts, {}, 48000, 256, "Effect graph exceeds 4096 parts"},
        {{}, {}, 0, 256, "Effect processing geometry exceeds resource limits"},
        {{}, {}, 384'001, 256, "Effect processing geometry exceeds resource limits"},
        {{}, {}, 48000, 0, "Effect processing geometry exceeds resource limits"},
        {{}, {}, 48000, 8193, "Effect processing geometry exceeds resource limits"},
        {wide, latencies({{"A", 100'000 - 256}}), 96000, 256, "Effect alignment exceeds 128 MiB"},
    };
    for (const Case& c : cases) {
        auto prepared = prepare_effect_graph(c.config, c.rate, c.block, "/usr/bin/quova", c.open);
        // The message after EXPECT_TRUE is evaluated only when the check fails, so error() is not
        // asked of a graph that was accepted.
        if (c.error == nullptr) {
            EXPECT_TRUE(prepared) << prepared.error().text;
        } else {
            // ASSERT and not EXPECT, because the next line reads an error that exists only if
            // preparation was refused.
            ASSERT_FALSE(prepared) << c.error;
            EXPECT_EQ(prepared.error().text, c.error);
        }
    }
}

TEST(PrepareEffectGraph, TailsAddUpAlongAChainAndRingAtMostThirtySeconds) {
    const auto tail_of = [](std::uint32_t part_tail, std::uint32_t master_tail) {
        fx::EffectGraphConfig config;
        config.parts = {{named(1, "P"), named(2, "Q")}};
        config.master = {named(3, "M")};
        auto open = scripted_opener([=](const EffectWorkerOptions& options) {
            EffectScript script;
            // The first state byte tells the master slot, named M, from the two part slots.
            script.tail = options.component_state->front() == 'M' ? master_tail : part_tail;
            return script;
        });
        // tail_frames is returned by value, so it is copied out before the temporary graph is
        // destroyed.
        return prepared_graph(config, open).graph->tail_frames;
    };
    // Both part slots ring for 1000 frames and the master for 500, one after the other: 1000 +
    // 1000 + 500.
    EXPECT_EQ(tail_of(1000, 500), 2500u);
    // Each part slot reports the largest 32-bit tail, and the sum is held to 30 seconds, which is
    // 1,440,000 frames at this rate.
    EXPECT_EQ(tail_of(std::numeric_limits<std::uint32_t>::max(), 0), 30u * 48000);
}

TEST(PrepareEffectGraph, StartsEachWorkerWithTheSlotsStateAndTheHostWindow) {
    // The window has to be stored before preparation, because the options are filled in while the
    // workers are started.
    quova_audio::editor_host::set_host_window(quova_audio::editor_host::x11_host_window(77));
    EffectScript script;
    fx::EffectGraphConfig config;
    config.master = {named(5, "Echo"), effect_slot(6, "Blank")};
    auto prepared = prepared_graph(config, scripted_opener(script), 512, 44100);
    // The opener works on copies of the script, but the copies share the options vector through
    // its pointer, so both starts can be read here in the order of the slots.
    ASSERT_EQ(script.options->size(), 2u);
    const EffectWorkerOptions& echo = (*script.options)[0];
    EXPECT_EQ(echo.worker_executable, "/usr/bin/quova");
    EXPECT_EQ(echo.component_state, (std::vector<std::uint8_t>{'E', 'c', 'h', 'o'}));
    // A slot with empty state gives no component state at all, which differs from handing the
    // worker zero bytes.
    EXPECT_FALSE((*script.options)[1].component_state);
    EXPECT_EQ(echo.stop_budget, std::chrono::milliseconds(500));
    EXPECT_FALSE(echo.session_deadline);
    EXPECT_FALSE(echo.read_budget);
    EXPECT_EQ(echo.sample_rate, 44100.0);
    EXPECT_EQ(echo.block_size, 512u);
    EXPECT_EQ(echo.channel_ceiling, 16u);
    EXPECT_EQ(echo.miss_escalation_limit, 250u);
    EXPECT_EQ(echo.capacities, (kavlo::realtime::RealtimeCapacities{1024, 64, 256, 128, 256, 256, 64}));
    EXPECT_EQ(echo.operation_deadline, std::chrono::seconds(5));
    EXPECT_TRUE(echo.structural_restart_guarding);
    EXPECT_EQ(echo.host_window_kind, quova_audio::editor_host::HostWindowKind::X11);
    EXPECT_EQ(echo.host_window_identity, 77);
    EXPECT_EQ(echo.editor_window_class, "quova");
    quova_audio::editor_host::set_host_window({});
}

TEST(EffectGraphStatus, ListsFaultedSlotsAndAnInvalidatedGraphPlaysDry) {
    EffectScript healthy, failing;
    // Every lap of this slot comes back with a not-a-number sample, so the first one collected is
    // enough to fault it.
    failing.nan_from_lap = 0;
    fx::EffectGraphConfig config;
    config.parts = {{named(10, "Fine"), named(11, "Broken")}};
    auto open = scripted_opener([=](const EffectWorkerOptions& options) {
        return options.component_state->front() == 'B' ? failing : healthy;
    });
    auto prepared = prepared_graph(config, open);
    // The status is taken before any audio runs and still sees the fault and the invalidation
    // below, so it reads live state and is no snapshot.
    EffectGraphStatus status = prepared.control.status();
    Playback playback;
    // Four laps of 256 frames, since a lap is given to the worker in one round and collected in a
    // later one.
    playback.impulse_through(*prepared.graph, 0, 1024);
    // Faults are listed by slot id, 11, and not by the place in the chain. A faulted slot alone
    // does not call for a new preparation.
    EXPECT_EQ(status.faulted_slots(), (std::vector<std::uint64_t>{11}));
    EXPECT_FALSE(status.needs_reprepare());

    prepared.graph->invalidate();
    EXPECT_TRUE(status.needs_reprepare());
    // Dry through both slots, with the timing of the chain.
    EXPECT_EQ(first_sound(playback.impulse_through(*prepared.graph, 0, 1024)), 512u);
}

TEST(EffectGraphControl, OpensAndPumpsTheEditorsOfActiveSlotsOnly) {
    EffectScript script;
    fx::EffectGraphConfig config;
    config.parts = {{named(1, "On"), named(2, "Off", true)}};
    auto prepared = prepared_graph(config, scripted_opener(script));
    // A bypassed slot is refused with the same words as an id that is not in the graph at all.
    EXPECT_EQ(prepared.control.open_editor(2).error().text, "Effect slot is no longer active");
    EXPECT_EQ(prepared.control.open_editor(9).error().text, "Effect slot is no longer active");
    // The result holds whether an editor is open, so the dereference reads that answer and not the
    // success of the call.
    EXPECT_FALSE(*prepared.control.pump_editors(std::chrono::milliseconds(1)));
    ASSERT_TRUE(prepared.control.open_editor(1));
    // The counter is shared by the controls of both slots, so a count of 1 also shows that no
    // other editor was opened.
    EXPECT_EQ(*script.editor_opens, 1);
    EXPECT_TRUE(*prepared.control.pump_editors(std::chrono::milliseconds(1)));
}

TEST(EffectGraphControl, CapturesEverySlotsStateAndRefusesAForeignGraph) {
    EffectScript script;
    script.final_state = std::vector<std::uint8_t>{1, 2, 3};
    fx::EffectGraphConfig config;
    config.parts = {{named(1, "A")}};
    config.master = {named(2, "B")};
    auto prepared = prepared_graph(config, scripted_opener(script));
    // Capture takes over both the control and the graph, so neither can be used afterwards.
    auto captured = EffectGraphControl::capture_state(std::move(prepared.control), std::move(prepared.graph));
    ASSERT_TRUE(captured) << captured.error().text;
    // One finish for the part's slot and one for the master's. The count is shared through the
    // script, which is why it is read before more graphs are made from it.
    EXPECT_EQ(*script.finishes, 2);
    EXPECT_EQ(captured->parts[0][0].state, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(captured->master[0].state, (std::vector<std::uint8_t>{1, 2, 3}));

    // Both graphs come from the same configuration and have equal slot ids, so only the
    // preparation they belong to can tell them apart.
    auto first = prepared_graph(config, scripted_opener(script));
    auto second = prepared_graph(config, scripted_opener(script));
    auto foreign = EffectGraphControl::capture_state(std::move(first.control), std::move(second.graph));
    EXPECT_EQ(foreign.error().text, "Effect capture belongs to a different worker generation");

    EffectScript stateless;
    // Finishing still succeeds but yields no state, which is how a worker that lost its state
    // looks to the capture.
    stateless.final_state.reset();
    // With the master slot bypassed, the part's slot is the only enabled one that can cause the
    // refusal.
    config.master[0].bypass = true;
    auto lost = prepared_graph(config, scripted_opener(stateless));
    auto failed = EffectGraphControl::capture_state(std::move(lost.control), std::move(lost.graph));
    EXPECT_EQ(failed.error().text, "An enabled effect failed before its current state could be captured");
}

TEST(StereoBuses, TakeTheOneActiveMainStereoPair) {
    using Buses = std::vector<kavlo::routing::AudioBusInfo>;
    // Two buses that must not count as candidates: this one is active but not main, the other is
    // main but not active.
    auto side = stereo_bus(1);
    side.is_main = false;
    auto inactive = stereo_bus(0);
    inactive.active = false;
    struct Case {
        Buses inputs, outputs;
        bool events;
        // The index of the chosen input bus, or nothing when the buses are refused.
        std::optional<std::size_t> bus;
        const char* error;
    };
    const char* ambiguous = "AUv2 effect requires an unambiguous stereo main input/output and no MIDI input";
    const Case cases[] = {
        {{stereo_bus(0), side}, {stereo_bus(0)}, false, 0, nullptr},
        {{inactive, stereo_bus(1)}, {stereo_bus(0)}, false, 1, nullptr},
        {{side}, {stereo_bus(0)}, false, std::nullopt, "AUv2 effect has no active main audio input"},
        {{stereo_bus(0), stereo_bus(1)}, {stereo_bus(0)}, false, std::nullopt, ambiguous},
        {{stereo_bus(0)}, {stereo_bus(0), stereo_bus(1)}, false, std::nullopt, ambiguous},
        {{stereo_bus(0)}, {side}, false, std::nullopt, ambiguous},
        {{stereo_bus(0, 1)}, {stereo_bus(0)}, false, std::nullopt, ambiguous},
        {{stereo_bus(0)}, {stereo_bus(0)}, true, std::nullopt, ambiguous},
    };
    for (const Case& c : cases) {
        // The first argument is only the format name that opens the error text. A missing main
        // input has its own message, while two candidates, a missing main output, a mono input and
        // an event input share the other.
        auto bus = stereo_buses("AUv2", c.inputs, c.outputs, c.events);
        if (c.bus) {
            EXPECT_EQ(bus.value(), *c.bus);
        } else {
            EXPECT_EQ(bus.error().text, c.error);
        }
    }
}

TEST(EffectComponent, NamesWhatAnEffectSlotLacks) {
    fx::EffectSlot slot = effect_slot(1, "X");
    EXPECT_TRUE(effect_component(slot));
    // An empty class and one that is not hexadecimal get the same answer, since neither names an
    // exact class.
    slot.component = quova_audio::instrument_component::Vst3Component{"/effects/X.vst3", ""};
    EXPECT_EQ(effect_component(slot).error().text, "Effect requires an exact VST3 class");
    slot.component = quova_audio::instrument_component::Vst3Component{"/effects/X.vst3", "not hex"};
    EXPECT_EQ(effect_component(slot).error().text, "Effect requires an exact VST3 class");
    // The class is valid again here, so the relative path is the only thing left to refuse.
    slot.component =
        quova_audio::instrument_component::Vst3Component{"effects/X.vst3", "0123456789ABCDEF0123456789ABCDEF"};
    EXPECT_EQ(effect_component(slot).error().text, "Effect path must be absolute");
    ::setenv("QUOVA_DISABLE_AUV2", "1", 1);
    // The variable is set in this process just before the call and removed after it, so that later
    // tests do not inherit it.
    slot.component = quova_audio::instrument_component::AudioUnitV2Component{};
    EXPECT_EQ(effect_component(slot).error().text, "AUv2 hosting is disabled by QUOVA_DISABLE_AUV2");
    ::unsetenv("QUOVA_DISABLE_AUV2");
}

}  // namespace
