/*
 * Runs the editor pump on a link that has no worker and watches the two ways it ends: by answering
 * a raise request with an error, or by losing its link. The end shows from outside as a raise
 * channel that refuses further sends.
 */
#include "quova/app/editors/editor_pump.h"

#include <gtest/gtest.h>

#include <thread>

namespace quova_app_editors {
namespace {

using namespace std::chrono_literals;

TEST(EditorPump, ARaiseAfterTheWorkerIsGoneSaysSoAndEndsThePump) {
    auto link = std::make_shared<SharedEditorLink>();
    link->link.label = "Synth";
    auto [raise_sender, raise_receiver] = base::make_channel<RaiseRequest>();
    auto [done_sender, done_receiver] = base::make_channel<RaiseCompletion>();
    // Queued before the pump starts, so the request is already waiting when the pump first looks.
    ASSERT_TRUE(raise_sender.send({done_sender, 7}));
    ASSERT_EQ(spawn_pump(link, std::move(raise_receiver)), std::nullopt);
    const auto completion = done_receiver.receive_for(10s);
    ASSERT_TRUE(completion);
    EXPECT_EQ(completion->error, "Synth's editor is no longer open.");
    EXPECT_EQ(completion->serial, 7U);
    // The ended pump dropped its end: a later request cannot be sent.
    for (int i = 0; i < 400 && raise_sender.send({done_sender, 8}); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(raise_sender.send({done_sender, 9}));
}

TEST(EditorPump, DroppingTheLinkEndsThePump) {
    auto link = std::make_shared<SharedEditorLink>();
    auto [raise_sender, raise_receiver] = base::make_channel<RaiseRequest>();
    ASSERT_EQ(spawn_pump(link, std::move(raise_receiver)), std::nullopt);
    link.reset();
    auto [done_sender, done_receiver] = base::make_channel<RaiseCompletion>();
    // Sends may succeed until the pump has noticed; 400 waits of 5 ms allow it about two seconds.
    for (int i = 0; i < 400 && raise_sender.send({done_sender, 1}); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(raise_sender.send({done_sender, 2}));
}

}  // namespace
}  // namespace quova_app_editors
