/*
 * Checks how control changes made in the shell reach the audio, and what happens when the audio
 * cannot take them. Rack return mixes that are refused wait in a bounded retry queue, keyed by
 * rack and return. The transport sync compares the shell state with its marks, pushes changes to
 * the audio, and may write back to the shell when the audio cannot follow a tempo override.
 */
#include "quova/app/playback/control_sync.h"

#include <gtest/gtest.h>

#include "quova/app/playback/app_audio.h"
#include "quova/audio/manual_host.h"

namespace {

using namespace quova_app_playback;

// Pan is fixed at 0, so entries in these tests differ only by rack, return, gain, mute and solo.
PendingRackReturnMix mix_of(std::uint64_t rack, std::uint32_t return_id, float gain, bool mute = false,
                            bool solo = false) {
    return {rack, return_id, quova_app_shell::RackReturnMix{gain, 0.0f, mute, solo}};
}

TEST(RackReturnMixRetryQueue, OneEntryPerReturnKeepingItsMuteAndSolo) {
    RackReturnMixRetryQueue queue;
    queue.enqueue(mix_of(1, 7, 0.5f, true, true));
    queue.enqueue(mix_of(1, 8, 0.5f));
    // Same rack and return as the first entry, so it replaces that entry where it stands: the size
    // stays 2 and index 0 holds the new gain with solo off.
    queue.enqueue(mix_of(1, 7, 0.25f, true, false));
    ASSERT_EQ(queue.entries().size(), 2u);
    EXPECT_EQ(queue.entries()[0], mix_of(1, 7, 0.25f, true, false));
    // Drops entries whose rack and return are not in the given list, so a mix for a return that is
    // gone is not retried.
    queue.retain_current({{1, 8}});
    ASSERT_EQ(queue.entries().size(), 1u);
    EXPECT_EQ(queue.entries()[0].return_id, 8u);
}

TEST(RackReturnMixRetryQueue, BoundedInSizeAndInAttemptsPerFrame) {
    RackReturnMixRetryQueue queue;
    // Enqueues one distinct return more than the queue can hold, so the size check below fails if
    // the bound is not kept.
    for (std::uint32_t id = 1; id <= RackReturnMixRetryQueue::kCapacity + 1; ++id) {
        queue.enqueue(mix_of(1, id, 1.0f));
    }
    EXPECT_EQ(queue.entries().size(), RackReturnMixRetryQueue::kCapacity);
    std::size_t attempts = 0;
    // The callback accepts each second attempt. Accepted entries leave the queue and refused ones
    // stay, so 32 acceptances fit a limit of 64 attempts; the literal 32 has to change with
    // kAttemptsPerFrame.
    queue.retry([&](const PendingRackReturnMix&) { return ++attempts % 2 == 0; });
    EXPECT_EQ(attempts, RackReturnMixRetryQueue::kAttemptsPerFrame);
    EXPECT_EQ(queue.entries().size(), RackReturnMixRetryQueue::kCapacity - 32);
}

TEST(RackReturnMixRetryQueue, RefusedSendIsQueuedUnderItsReturn) {
    RackReturnMixRetryQueue queue;
    // Audio waiting for a rebuild has no engine and refuses the mix, which is what sends it to the
    // queue.
    auto audio = AppAudio::pending_rebuild();
    send_rack_return_mix(queue, *audio, mix_of(3, 2, 0.5f, false, true));
    ASSERT_EQ(queue.entries().size(), 1u);
    EXPECT_TRUE(queue.entries()[0].mix.solo);
}

TEST(TransportSync, TempoOverrideIsSwitchedOffWhereTheAudioCannotFollowIt) {
    quova_audio_tests::WithHost with({platform_audio::ManualDeviceSpec{}});
    quova_score::projection::PlaybackProjection projection;
    projection.routes = {{"Piano", quova_score::ids::PartId{1}}};
    auto audio =
        AppAudio::from_playback_projection_selected(projection, false, quova_audio::backend::AutomaticOutput{});
    ASSERT_TRUE(audio->audio_ready());
    quova_app_shell::ShellState s;
    s.tempo_override_bpm = 140;
    // A known starting generation makes the bump visible: switching the override off counts as a
    // tempo change, so 4 becomes 5 and the tempo mark records 5.
    s.tempo_generation = 4;
    TransportSyncMarks marks;
    sync_transport_audio_controls(marks, s, audio.get());
    EXPECT_FALSE(s.tempo_override_bpm);
    EXPECT_EQ(s.tempo_generation, 5u);
    EXPECT_TRUE(marks.tempo.valid);
    EXPECT_EQ(marks.tempo.revision, 5u);
    EXPECT_TRUE(marks.metronome.valid);

    // Without a backend the override stands.
    auto none = AppAudio::pending_rebuild();
    // Set again because the first sync cleared it. The marks are carried over from that sync.
    s.tempo_override_bpm = 140;
    sync_transport_audio_controls(marks, s, none.get());
    EXPECT_EQ(s.tempo_override_bpm, 140u);
}

}  // namespace
