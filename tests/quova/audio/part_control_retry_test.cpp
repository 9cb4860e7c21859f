/*
 * Exercises the table that parks part controls the engine would not accept and sends them again
 * later. Setters try the sender at once and park the value on refusal; retry() walks a bounded
 * stretch of slots from a moving cursor. Fake senders play the engine's command ring by returning
 * true or false.
 */
#include <gtest/gtest.h>

#include <vector>

#include "quova/audio/part_control_retry.h"

namespace {

using namespace quova_audio::part_control_retry;
using quova_audio::command::EngineCommand;
using quova_audio::command::EngineCommandKind;
using quova_audio::command::SetPartGain;

TEST(PartControlRetry, ParksTheLastRefusedValueAndSendsItOnce) {
    PartControlRetry table(2);
    bool ring_full = true;
    std::vector<float> sent;
    // Captures ring_full by reference, so the same sender starts accepting once the flag is
    // cleared.
    CommandSender send = [&](const EngineCommand& command) {
        if (ring_full) {
            return false;
        }
        command.visit([&](const auto& c) {
            if constexpr (std::is_same_v<std::decay_t<decltype(c)>, SetPartGain>) {
                sent.push_back(c.gain);
            }
        });
        return true;
    };
    // Ten refused gains share one slot, each replacing the one before, so only 1.0 is left to
    // send.
    for (int i = 1; i <= 10; ++i) {
        table.set_gain(1, 0.1f * static_cast<float>(i), &send);
    }
    EXPECT_EQ(table.pending(), 1u);
    ring_full = false;
    table.retry(send);
    table.retry(send);
    EXPECT_EQ(sent, (std::vector<float>{1.0f}));
    EXPECT_EQ(table.pending(), 0u);
}

TEST(PartControlRetry, ASuccessfulChangeClearsTheParkedOne) {
    PartControlRetry table(1);
    CommandSender refuse = [](const EngineCommand&) { return false; };
    CommandSender accept = [](const EngineCommand&) { return true; };
    table.set_pan(0, -0.5f, &refuse);
    table.set_mute(0, true, nullptr);  // no backend: parked
    EXPECT_EQ(table.pending(), 2u);
    table.set_pan(0, 0.25f, &accept);
    EXPECT_EQ(table.pending(), 1u);
    EXPECT_FALSE(table.parked(0, PartControl::Pan));
    EXPECT_EQ(table.parked(0, PartControl::Mute)->kind(), EngineCommandKind::SetPartMute);
    // A part outside the table is ignored: nothing is parked and the count stays at one.
    table.set_solo(7, true, &refuse);  // beyond the table
    EXPECT_EQ(table.pending(), 1u);
}

TEST(PartControlRetry, OnePassVisitsAtMostTwoHundredFiftySixSlots) {
    PartControlRetry table(100);
    CommandSender refuse = [](const EngineCommand&) { return false; };
    table.set_gain(99, 1.0f, &refuse);  // slot 396
    int tries = 0;
    CommandSender count = [&](const EngineCommand&) {
        ++tries;
        return true;
    };
    table.retry(count);
    EXPECT_EQ(tries, 0);
    // 100 parts x 4 controls make 400 slots. The first pass covers 0 to 255, and the second starts
    // at 256 and reaches 396.
    EXPECT_EQ(table.cursor(), 256u);
    table.retry(count);
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(table.pending(), 0u);
}

}  // namespace
