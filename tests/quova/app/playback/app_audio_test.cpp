/*
 * Drives AppAudio, the playback coordinator, against a manual audio host whose device moves only
 * when a test steps it. Coordinators are built in three ways: waiting for a rebuild with no
 * backend, from a score projection, or from prerendered stems. Tests start playback, step a number
 * of frames and then read the recorded output or the reported position. Control changes travel
 * through a ring that the device callback empties, so a change shows its effect only after a step.
 */
#include "quova/app/playback/app_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "quova/audio/manual_host.h"

namespace {

using quova_app_playback::AppAudio;
using quova_app_playback::PrerenderedStems;
using quova_audio::backend::AutomaticOutput;
using quova_audio::shared_pcm::SharedPcm;
using quova_audio::tempo::BeatClock;
using quova_audio_tests::WithHost;

std::vector<platform_audio::ManualDeviceSpec> one_device() {
    return {platform_audio::ManualDeviceSpec{}};
}

// One note for each of two parts, keys 61 and 62, both lasting to the projection's end tick of
// 3,840. Part and event IDs start at 1.
quova_score::projection::PlaybackProjection two_parts() {
    quova_score::projection::PlaybackProjection projection;
    projection.tempo.push_back({0, 120});
    projection.routes = {{"Piano", quova_score::ids::PartId{1}}, {"Violin", quova_score::ids::PartId{2}}};
    for (std::uint64_t part = 1; part <= 2; ++part) {
        quova_score::projection::PlaybackNoteEvent note;
        note.keys = {static_cast<std::uint8_t>(60 + part)};
        note.event = quova_score::ids::EventId{part};
        note.part = quova_score::ids::PartId{part};
        note.duration_ticks = 3'840;
        note.velocity = 100;
        projection.notes.push_back(note);
    }
    projection.end_tick = 3'840;
    return projection;
}

/// Two stems of constant level, left and right distinct, at the manual device's default output.
PrerenderedStems constant_stems(std::size_t frames, std::uint32_t rate, std::uint16_t channels) {
    PrerenderedStems stems;
    // Samples are interleaved, so a stem holds frames times channels values. Both stems keep one
    // level across their channels, and the second is twice as loud as the first, which lets a test
    // tell them apart in the mix.
    stems.stems.push_back(SharedPcm::from(std::vector<float>(frames * channels, 0.25f)));
    stems.stems.push_back(SharedPcm::from(std::vector<float>(frames * channels, 0.5f)));
    stems.clock = BeatClock::from_tempo_map({}, 960.0);
    // One routed channel per stem, in stem order.
    stems.routed_part_channels = {1, 2};
    stems.sample_rate = rate;
    stems.channels = channels;
    return stems;
}

// Returns the largest magnitude, or 0 for an empty span, which therefore reads as silence.
float loudest(std::span<const float> samples) {
    float largest = 0.0f;
    for (float sample : samples) {
        largest = std::max(largest, std::fabs(sample));
    }
    return largest;
}

TEST(AppAudio, WithoutBackendEveryAnswerIsSilent) {
    auto audio = AppAudio::pending_rebuild();
    EXPECT_EQ(audio->status_label(), "audio: rendering updated track sound\u2026");
    EXPECT_FALSE(audio->play());
    EXPECT_FALSE(audio->audio_ready());
    // True here, but false once a projection is playing through a backend.
    EXPECT_TRUE(audio->playback_tempo_override_available());
    // Without a backend there is no length or position to give, so both are absent rather than
    // zero.
    EXPECT_EQ(audio->duration_samples(), std::nullopt);
    EXPECT_EQ(audio->position_fraction(), std::nullopt);
    EXPECT_EQ(audio->master_peak(), quova_app_shell::Peak{});
    EXPECT_TRUE(audio->part_peaks().empty());
    EXPECT_EQ(audio->stream_failure(), quova_app_shell::StreamFailure::None);
    EXPECT_FALSE(audio->set_rack_return_mix(1, 1, {}));
    audio->set_part_gain(0, 0.5f);
    // With no backend the gain change is not queued, so nothing waits to be resent.
    EXPECT_EQ(audio->pending_part_controls(), 0u);
    audio->retry_part_controls();
    EXPECT_EQ(audio->fixed_audio_parts(), 0u);
    EXPECT_EQ(audio->realtime_session().live, 0u);
}

TEST(AppAudio, EachCoordinatorTakesItsOwnBoard) {
    auto first = AppAudio::pending_rebuild();
    auto second = AppAudio::pending_rebuild();
    // Two live coordinators must not share an identity, or their status boards could not be told
    // apart.
    EXPECT_NE(first->play_status_board().identity, second->play_status_board().identity);
}

TEST(AppAudio, VanishedDeviceSaysWhyThereIsNoAudio) {
    // Declared before the coordinator so that it is destroyed after it; the other tests keep the
    // same order.
    WithHost with(one_device());
    // Names a device the host does not have. The request must fail with a reason in the label.
    quova_audio::backend::ExplicitOutput gone{.device_id = "manual:nothing here"};
    auto audio = AppAudio::from_playback_projection_selected(two_parts(), false, gone);
    EXPECT_FALSE(audio->audio_ready());
    EXPECT_TRUE(audio->status_label().starts_with("no audio: ")) << audio->status_label();
    EXPECT_FALSE(audio->part_controls_enabled());
}

TEST(AppAudio, PlainPlaybackSoundsAndSeeksWithinTheScore) {
    WithHost with(one_device());
    auto audio = AppAudio::from_playback_projection_selected(two_parts(), false, AutomaticOutput{});
    ASSERT_TRUE(audio->audio_ready()) << audio->status_label();
    EXPECT_EQ(audio->status_label(), "audio ready");
    EXPECT_FALSE(audio->per_part_capable());
    EXPECT_TRUE(audio->part_controls_enabled());
    EXPECT_FALSE(audio->playback_tempo_override_available());
    EXPECT_EQ(audio->part_status().size(), 2u);

    auto device = with.host().device(0);
    ASSERT_TRUE(audio->play());
    device->set_recording(true);
    // Nothing is heard until the device is stepped; play alone produces no samples.
    device->step_frames(9'600);
    EXPECT_GT(loudest(device->recorded()), 0.01f);

    // Both seeks lie outside 0 to 1. The first must not report a position past the end and the
    // second must land near the start.
    audio->seek_fraction(2.0f);
    device->step_frames(512);
    EXPECT_LE(*audio->position_fraction(), 1.0);
    audio->seek_fraction(-0.5f);
    device->step_frames(512);
    // Not exactly 0, because the step that applies the seek also plays up to 512 frames.
    EXPECT_LT(*audio->position_fraction(), 0.1);
}

TEST(AppAudio, MutingOneStemSilencesOnlyThatPart) {
    WithHost with(one_device());
    auto device = with.host().device(0);
    // Stems have to match the output's rate and channel count, so the test asks for the current
    // configuration instead of assuming one.
    auto config = quova_audio::backend::resolve_current_output_config(AutomaticOutput{});
    ASSERT_TRUE(config);
    auto audio = AppAudio::from_prerendered_stems_selected(
        constant_stems(48'000, config->sample_rate, config->channels), AutomaticOutput{});
    ASSERT_TRUE(audio->audio_ready()) << audio->status_label();
    EXPECT_TRUE(audio->per_part_capable());
    EXPECT_EQ(audio->routed_part_channels().size(), 2u);

    ASSERT_TRUE(audio->play());
    device->set_recording(true);
    device->step_frames(1'024);
    const float both = loudest(device->recorded());

    // Parts are counted from 0 here, so this mutes the second stem, the louder one.
    audio->set_part_mute(1, true);
    device->set_recording(false);
    device->set_recording(true);
    device->step_frames(4'096);
    const auto& recorded = device->recorded();
    // Looks only at the last 1,024 samples, well after the mute, so that the change itself does
    // not count.
    const float without_second = loudest(std::span(recorded).last(1'024));
    // At equal gain the stems add up to 0.75 and the first alone gives 0.25, a ratio of 3, which
    // leaves room above the factor of 2. The check after it shows that the first stem still plays.
    EXPECT_GT(both, without_second * 2.0f);
    EXPECT_GT(without_second, 0.0f);
}

TEST(AppAudio, StemsMadeForAnotherOutputAreRefused) {
    WithHost with(one_device());
    auto config = quova_audio::backend::resolve_current_output_config(AutomaticOutput{});
    ASSERT_TRUE(config);
    // A rate off by a single hertz is enough for refusal, since the stems are not resampled to
    // fit.
    auto audio = AppAudio::from_prerendered_stems_selected(
        constant_stems(100, config->sample_rate + 1, config->channels), AutomaticOutput{});
    EXPECT_FALSE(audio->audio_ready());
    EXPECT_TRUE(audio->status_label().starts_with("no audio: "));
    // The routing survives the refusal and still lists both parts.
    EXPECT_EQ(audio->routed_part_channels().size(), 2u);
}

TEST(AppAudio, RefusedPartControlsWaitAndAreResent) {
    WithHost with(one_device());
    auto config = quova_audio::backend::resolve_current_output_config(AutomaticOutput{});
    ASSERT_TRUE(config);
    auto audio = AppAudio::from_prerendered_stems_selected(
        constant_stems(48'000, config->sample_rate, config->channels), AutomaticOutput{});
    ASSERT_TRUE(audio->audio_ready());
    // No callback runs, so the ring of 64 fills.
    for (int i = 0; i < 64; ++i) {
        // Loop changes take up the ring's 64 places, so the gain changes that follow are refused
        // and have to wait.
        audio->set_loop(i % 2 == 0);
    }
    audio->set_part_gain(0, 0.25f);
    // Replaces the waiting 0.25 for the same part instead of queueing behind it. Together with the
    // dropped change for part 2, that leaves one pending control.
    audio->set_part_gain(0, 0.75f);
    audio->set_part_gain(2, 0.75f);  // beyond the parts
    EXPECT_EQ(audio->pending_part_controls(), 1u);

    audio->start_stream_paused();
    // The callback has to run first to empty the ring; a retry before this step would find it
    // still full.
    with.host().device(0)->step();
    audio->retry_part_controls();
    EXPECT_EQ(audio->pending_part_controls(), 0u);
}

}  // namespace
