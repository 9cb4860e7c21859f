/*
 * Runs AppAudio against a manual device host and checks what it does with live voices, frozen
 * audio, rack return mixes and effect graphs. Tests that need a backend put a WithHost in scope
 * first, then call duet(), which renders a two-part score and routes its second part to a plugin
 * target that is either frozen or live. Tests without a backend use AppAudio::failed or
 * pending_rebuild and expect a refusal that hands ownership back or changes nothing. Voices that
 * the audio side gives up travel as RetireSource jobs over a channel, which retired_parts drains.
 */
#include <gtest/gtest.h>

#include <string>

#include "quova/app/playback/app_audio.h"
#include "quova/app/playback/rendered_stems.h"
#include "quova/audio/manual_host.h"
#include "quova/audio/realtime_fixture.h"

namespace {

using namespace quova_app_playback;
using quova_audio::backend::AutomaticOutput;
namespace rs = quova_audio::realtime_stems;

// The text starts right after the raw string's opening parenthesis because an XML declaration is
// valid only at the very beginning of a document. Each part holds one 4/4 bar filled by a whole
// note, so both parts have the same length.
constexpr std::string_view kDuet = R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="4.0">
  <part-list>
    <score-part id="P1"><part-name>Flute</part-name></score-part>
    <score-part id="P2"><part-name>Cello</part-name></score-part>
  </part-list>
  <part id="P1"><measure number="1">
    <attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>
    <note><pitch><step>A</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note>
  </measure></part>
  <part id="P2"><measure number="1">
    <attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>
    <note><pitch><step>D</step><octave>3</octave></pitch><duration>4</duration><type>whole</type></note>
  </measure></part>
</score-partwise>
)";

/// A duet whose second part is frozen, or waits for a live voice.
std::unique_ptr<AppAudio> duet(bool second_frozen) {
    // EXPECT is used in this helper rather than ASSERT because gtest's fatal assertions return
    // without a value and so do not compile in a function that returns the audio.
    auto stems = render_stems_with_mode(kDuet, false, Humanization{}, 48'000, 2, {}, {}, nullptr);
    EXPECT_TRUE(stems);
    PartRenderTarget target;
    target.plugin_path = "/plugins/a.vst3";
    target.assigned = true;
    // The two cases exclude each other: a frozen target carries PCM and does not play live, while
    // a live target has no PCM and leaves its part waiting for a worker.
    target.plays_live = !second_frozen;
    if (second_frozen) {
        target.frozen_pcm = quova_audio::shared_pcm::SharedPcm::from(std::vector<float>(96'000, 0.25f));
    }
    // The routing has one entry per part in score order. The empty first entry leaves the flute
    // without a plugin target, so index 1, the cello, is the part the tests act on. This has to
    // happen before the stems are moved into the build below.
    stems->routing = StemVstRouting{{std::nullopt, target}, stems->tempo};
    RenderedStemsBuild built = AppAudio::from_rendered_stems_selected(std::move(*stems), {}, AutomaticOutput{});
    EXPECT_TRUE(built.audio->audio_ready()) << built.audio->status_label();
    // A member of a local object is not moved implicitly on return, and a unique_ptr cannot be
    // copied, so the move must be spelled out.
    return std::move(built.audio);
}

namespace voices = quova_app_racks_voices;

/// The retirement jobs the audio side sent the voice manager, by part.
std::vector<std::size_t> retired_parts(base::Receiver<voices::ThreadJob>& jobs) {
    // Reads until the channel has nothing more to give, which empties it. Jobs of other kinds are
    // taken out and dropped, and a second call would report only jobs sent since the first.
    std::vector<std::size_t> parts;
    for (auto job = jobs.try_receive(); job; job = jobs.try_receive()) {
        if (auto* retire = std::get_if<voices::job::RetireSource>(&*job)) {
            parts.push_back(retire->part);
        }
    }
    return parts;
}

// Goes through the hosting calls on an AppAudio that has no engine. Calls that were given
// something must return it, queries must come back empty or false, and the preparation contexts
// must name the missing backend.
TEST(AudioHosting, WithoutABackendEveryRequestIsHandedBackOrRefused) {
    auto audio = AppAudio::failed("no audio: gone");
    voices::VoiceInstallOutcome installed = audio->install_voice(0, quova_audio_tests::impulse_worker(256, 0));
    // The outcome is a variant that owns the voice. The Refused alternative must still hold it,
    // because the worker was moved into the call and the caller has no other handle to it.
    auto* back = std::get_if<voices::install::Refused>(&installed);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back->voice, nullptr);
    EXPECT_FALSE(audio->has_realtime_engine());
    EXPECT_FALSE(audio->rack_dispatch_session());
    EXPECT_FALSE(audio->voice_session());
    EXPECT_FALSE(audio->swap_to_silence(0));
    EXPECT_EQ(audio->remove_realtime_rack(3), nullptr);
    EXPECT_EQ(audio->rack_preparation_context(std::nullopt).error(), "no realtime backend");
    EXPECT_EQ(audio->frozen_rack_preparation_context().error(), "no realtime backend");
    auto detached = audio->detach_live_voices();
    EXPECT_TRUE(detached.voices.empty() && detached.racks.empty());
    EXPECT_EQ(detached.lap_frames, 0u);
    // Audio that waits for a rebuild has no engine either, so it must answer like the failed one.
    EXPECT_FALSE(AppAudio::pending_rebuild()->rack_dispatch_session());
}

// Frozen audio has a fixed tempo, so one frozen part is enough to make the tempo override
// unavailable. Installing a live worker over that part takes the count from 1 to 0 and makes the
// override available again.
TEST(AudioHosting, AWorkerOverAFrozenPartLiftsTheTempoOverrideBan) {
    quova_audio_tests::WithHost with({platform_audio::ManualDeviceSpec{}});
    auto audio = duet(true);
    EXPECT_EQ(audio->fixed_audio_parts(), 1u);
    EXPECT_FALSE(audio->playback_tempo_override_available());
    voices::VoiceInstallOutcome installed = audio->install_voice(1, quova_audio_tests::impulse_worker(256, 0));
    auto* done = std::get_if<voices::install::Installed>(&installed);
    ASSERT_NE(done, nullptr);
    // The install reports the source it pushed out. Here that must be the PCM source from the
    // frozen routing, which also shows that the count fell because the frozen audio really left.
    ASSERT_TRUE(done->displaced);
    EXPECT_TRUE(std::holds_alternative<rs::PcmSource>(*done->displaced));
    EXPECT_EQ(audio->fixed_audio_parts(), 0u);
    EXPECT_TRUE(audio->playback_tempo_override_available());
}

// The count follows parts, not install calls. The sequence install, install, silence, silence on
// part 1 must read 1, 1, 0, 0, so replacing like with like neither adds to the count nor takes it
// below zero.
TEST(AudioHosting, FrozenAudioCountsOncePerPartAndLeavesWithTheSilence) {
    quova_audio_tests::WithHost with({platform_audio::ManualDeviceSpec{}});
    auto audio = duet(false);
    EXPECT_EQ(audio->fixed_audio_parts(), 0u);
    // Builds a new buffer for each call, so the second install replaces the first with different
    // audio rather than with the same object.
    const auto pcm = [] { return quova_audio::shared_pcm::SharedPcm::from(std::vector<float>(9'600, 0.5f)); };
    audio->install_frozen_part(1, pcm());
    EXPECT_EQ(audio->fixed_audio_parts(), 1u);
    EXPECT_FALSE(audio->playback_tempo_override_available());
    audio->install_frozen_part(1, pcm());
    EXPECT_EQ(audio->fixed_audio_parts(), 1u) << "frozen audio replacing frozen audio";
    audio->silence_part(1);
    EXPECT_EQ(audio->fixed_audio_parts(), 0u);
    audio->silence_part(1);
    EXPECT_EQ(audio->fixed_audio_parts(), 0u) << "silence over silence changes nothing";

    auto without = AppAudio::failed("no audio: gone");
    // With no engine there is nothing to install into, so the count must stay at 0 instead of
    // recording audio that is not hosted.
    without->install_frozen_part(0, pcm());
    EXPECT_EQ(without->fixed_audio_parts(), 0u);
}

// The first argument is the rack and the second the return id. The accepted call comes first, so
// the refusals after it can be put down to the one value that changed: the id, the gain or the
// missing backend.
TEST(AudioHosting, RackReturnMixesReachTheRealtimeEngineByReturnId) {
    quova_audio_tests::WithHost with({platform_audio::ManualDeviceSpec{}});
    auto audio = duet(false);
    EXPECT_TRUE(audio->set_rack_return_mix(5, 3, {.gain = 0.5f, .pan = -0.25f, .mute = true, .solo = false}));
    EXPECT_FALSE(audio->set_rack_return_mix(5, 0, {})) << "no return has id 0";
    // A gain of 3.0 is about +9.5 dB, while +6 dB is a factor of about 2.0, so this value lies
    // clearly outside the range.
    EXPECT_FALSE(audio->set_rack_return_mix(5, 3, {.gain = 3.0f})) << "gain beyond +6 dB";
    EXPECT_FALSE(AppAudio::failed("no audio: gone")->set_rack_return_mix(5, 3, {}));
}

// A single part is mixed by the master fader alone: its own controls and its rack returns are not forwarded.
TEST(AudioHosting, ASinglePartScoreTakesNoPerPartMixing) {
    quova_audio_tests::WithHost with({platform_audio::ManualDeviceSpec{}});
    constexpr std::string_view kSolo = R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="4.0">
  <part-list><score-part id="P1"><part-name>Flute</part-name></score-part></part-list>
  <part id="P1"><measure number="1">
    <attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>
    <note><pitch><step>A</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note>
  </measure></part>
</score-partwise>
)";
    auto stems = render_stems_with_mode(kSolo, false, Humanization{}, 48'000, 2, {}, {}, nullptr);
    ASSERT_TRUE(stems);
    auto audio = AppAudio::from_rendered_stems_selected(std::move(*stems), {}, AutomaticOutput{}).audio;
    // Checked first so that the refusals below come from the score having a single part and not
    // from a missing backend, which would also refuse the mix.
    ASSERT_TRUE(audio->audio_ready()) << audio->status_label();
    EXPECT_FALSE(audio->per_part_capable());
    EXPECT_FALSE(audio->part_controls_enabled());
    // The same rack, return and gain are accepted for the duet, so the number of parts is what
    // makes the difference.
    EXPECT_FALSE(audio->set_rack_return_mix(5, 3, {.gain = 0.5f}));
}

// The duet has parts 0 and 1, so part 7 does not exist. An engine is present here, and the outcome
// is therefore Failed with a message, not the Refused that a missing backend gives. In both cases
// the voice goes back to the caller.
TEST(AudioHosting, ARefusedVoiceComesBackWithTheReason) {
    quova_audio_tests::WithHost with({platform_audio::ManualDeviceSpec{}});
    auto audio = duet(false);
    voices::VoiceInstallOutcome installed = audio->install_voice(7, quova_audio_tests::impulse_worker(256, 0));
    auto* failed = std::get_if<voices::install::Failed>(&installed);
    ASSERT_NE(failed, nullptr);
    EXPECT_FALSE(failed->message.empty());
    EXPECT_NE(failed->voice, nullptr);
}

// Runs the same detach twice, once before any device callback and once after one. Without a
// callback no lap has been observed, so the worker cannot be carried over and is retired. After
// one callback the lap is 256 frames and the worker is carried.
TEST(AudioHosting, LiveWorkersAreCarriedOnlyWhenMeasuredAgainstTheCurrentLap) {
    for (bool stepped : {false, true}) {
        SCOPED_TRACE(stepped ? "after a callback of 256 frames" : "before any callback");
        // Built inside the loop so that each pass starts with a new device that has not run a
        // callback, and declared before the audio so that it outlives it.
        quova_audio_tests::WithHost with({platform_audio::ManualDeviceSpec{}});
        auto audio = duet(false);
        auto [sender, jobs] = base::make_channel<voices::ThreadJob>();
        // The sender must be in place before the detach below, since the worker that is not
        // carried is reported through this channel.
        audio->set_job_sender(sender);
        ASSERT_TRUE(std::holds_alternative<voices::install::Installed>(
            audio->install_voice(1, quova_audio_tests::impulse_worker(256, 0))));
        if (stepped) {
            audio->start_stream_paused();
            // The manual device runs a callback only when stepped, so this single step is what
            // makes the engine observe a lap. The stream was started paused, which shows that
            // playback is not needed for that.
            with.host().device(0)->step();
            ASSERT_TRUE(audio->voice_session());
            // The voice session must name the same session as the running engine, because that is
            // what ties a worker to the lap it was measured against.
            EXPECT_EQ(audio->voice_session()->identity, audio->realtime_session().session);
            ASSERT_TRUE(audio->rack_dispatch_session());
            EXPECT_EQ(audio->rack_dispatch_session()->output, audio->backend()->config());
        } else {
            EXPECT_FALSE(audio->voice_session()) << "no lap observed yet";
        }
        DetachedLiveVoices detached = audio->detach_live_voices();
        EXPECT_EQ(detached.lap_frames, stepped ? 256u : 0u);
        // Together with the retirement check below, this shows that the one worker takes exactly
        // one of two ways: 1 carried and 0 retired after a step, or 0 carried and 1 retired before
        // it.
        EXPECT_EQ(detached.voices.size(), stepped ? 1u : 0u);
        EXPECT_EQ(retired_parts(jobs).size(), stepped ? 0u : 1u) << "a worker not carried goes to the voice manager";
        // Detaching also takes the realtime engine away from the backend, in both passes.
        EXPECT_FALSE(audio->backend()->is_realtime());
    }
}

// Destroying the audio must not drop an installed worker silently. The receiver is a local of the
// test and outlives the audio, so the job sent during destruction can still be read.
TEST(AudioHosting, ReleasingTheCoordinatorSendsItsWorkersToTheVoiceManager) {
    quova_audio_tests::WithHost with({platform_audio::ManualDeviceSpec{}});
    auto audio = duet(false);
    auto [sender, jobs] = base::make_channel<voices::ThreadJob>();
    audio->set_job_sender(sender);
    ASSERT_TRUE(std::holds_alternative<voices::install::Installed>(
        audio->install_voice(1, quova_audio_tests::impulse_worker(256, 0))));
    audio.reset();
    // Comparing the whole list checks the part number and also that the worker is retired once,
    // not twice.
    EXPECT_EQ(retired_parts(jobs), std::vector<std::size_t>{1});
}

/// A prepared graph of two parts without effects, and its control.
quova_audio::effect_graph::PreparedEffectGraph empty_graph() {
    quova_audio::fx::EffectGraphConfig config;
    // Two parts to match the duet the graph is installed into; the sample rate below is also the
    // one the duet is rendered at.
    config.parts.resize(2);
    return *quova_audio::effect_graph::prepare_effect_graph(config, 48'000, 256, "/usr/bin/quova", {});
}

std::shared_ptr<SharedEffectControl> control_of(quova_audio::effect_graph::PreparedEffectGraph& prepared) {
    // Moves the control out of the prepared value and leaves its graph in place, so call it once
    // for each prepared graph.
    return share_effect_control(std::move(prepared.control));
}

TEST(EffectHosting, WithoutABackendTheGraphIsRefused) {
    auto audio = AppAudio::failed("no audio: gone");
    auto prepared = empty_graph();
    // The graph and the control are separate members of the prepared value, so the unspecified
    // order in which the arguments are evaluated does not matter.
    auto result = audio->install_effect_graph(std::move(prepared.graph), control_of(prepared), {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "No audio output is available.");
    // A refused install must not keep the control either, or the audio would claim effects that no
    // graph is running.
    EXPECT_FALSE(audio->holds_effect_control());
}

// Installs two graphs in a row and takes one back. It must be the second, paired with its own
// control, and a second take must find nothing, so the graph has a single owner at each point.
TEST(EffectHosting, TheLastInstalledGraphComesBackOnceWithItsControl) {
    quova_audio_tests::WithHost with({platform_audio::ManualDeviceSpec{}});
    auto audio = duet(false);
    // One flag for each of the duet's two parts.
    std::vector<std::uint8_t> flags(2, 0);
    auto first = empty_graph();
    ASSERT_TRUE(audio->install_effect_graph(std::move(first.graph), control_of(first), flags));
    auto prepared = empty_graph();
    // The test keeps its own reference to the shared control, so it can compare identity after the
    // take and see below that the capture emptied it.
    auto second = control_of(prepared);
    // The address is read before the move, since the unique owner in the prepared value is empty
    // afterwards. It serves only for the comparison.
    const auto* expected = prepared.graph.get();
    ASSERT_TRUE(audio->install_effect_graph(std::move(prepared.graph), second, flags));
    auto taken = audio->take_effect_graph();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->graph.get(), expected);
    EXPECT_EQ(taken->control, second);
    EXPECT_FALSE(audio->take_effect_graph());
    EXPECT_FALSE(audio->holds_effect_control());

    // Captured once; the control has then left the shared value.
    auto captured = std::move(*taken).capture();
    ASSERT_TRUE(captured) << captured.error().text;
    EXPECT_EQ(captured->parts.size(), 2u);
    EXPECT_FALSE(second->control);
}

TEST(EffectHosting, AGraphIsRefusedWhilePlaying) {
    quova_audio_tests::WithHost with({platform_audio::ManualDeviceSpec{}});
    auto audio = duet(false);
    // Playback has to be running before the install is tried; the other effect tests install into
    // the same duet without playing and succeed.
    ASSERT_TRUE(audio->play());
    std::vector<std::uint8_t> flags(2, 0);
    auto prepared = empty_graph();
    auto result = audio->install_effect_graph(std::move(prepared.graph), control_of(prepared), flags);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Stop playback before changing effects");
    // The refusal must leave no trace: the control that was passed in is not held by the audio.
    EXPECT_FALSE(audio->holds_effect_control());
}

}  // namespace
