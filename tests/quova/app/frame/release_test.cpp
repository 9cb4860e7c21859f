// What the application lets go of when it is released at the end of the run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/event_loop.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/playback/playback_refresh.h"
#include "quova/app/racks/manager/manager_fixture.h"

namespace quova_app_frame {
namespace {

namespace fs = std::filesystem;
namespace racks = quova_app_racks_manager_tests;

// A live voice and a rack worker carried across the last replacement of the audio are retired by the release,
// not left for the members' own destruction.
TEST(Release, RetiresTheVoicesAndRackWorkersStillCarried) {
    const fs::path folder = fs::temp_directory_path() / ("quova-release-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    ::unsetenv("QUOVA_ABC");
    ::unsetenv("QUOVA_MUSICXML");
    auto app = make_native_app();

    // The rack's worker opened for its routing before a reroute, and was kept to serve the new one.
    auto& manager = app->managers->racks;
    racks::FakeHost host{4};
    racks::FakeSink sink;
    std::vector<quova_app_racks::InstrumentRack> document{
        racks::bank(1, 1, {racks::member(0, 0, 0, "S"), racks::member(1, 1, 1, "A")})};
    const auto rack_document = [&] {
        return quova_app_racks_manager::RackDocument{document, [](quova_app_racks::RackId, std::uint64_t) {}, {}};
    };
    const quova_app_racks::RackId admitted[] = {1};
    manager.set_admitted_racks(admitted);
    manager.reconcile(host, rack_document(), sink);
    const auto opening = racks::dispatch(manager);
    document[0].members[1].midi.value = quova_app_racks::RackMidiRoute::Explicit{2};
    manager.reconcile(host, rack_document(), sink);
    manager.handle_result(host, rack_document(), sink, racks::opened_for(opening, 9));
    ASSERT_TRUE(manager.carried().contains(1));

    auto voice = quova_audio::worker_voice::WorkerVoice::from_realtime_session(
        std::make_unique<racks::QuietSession>(racks::kLap, std::vector<std::size_t>{2}), std::nullopt, std::nullopt, 3,
        0, 0, 48000, racks::kLap);
    ASSERT_TRUE(voice);
    app->playback->carried_voices.push_back({{}, "/plugins/Piano.vst3", racks::kClass, std::move(*voice), 0, 0});

    release_application(*app);
    EXPECT_TRUE(app->playback->carried_voices.empty());
    EXPECT_TRUE(manager.carried().empty());
    EXPECT_TRUE(manager.queue().empty());
    EXPECT_TRUE(sink.retired.empty()) << "they go to the voice manager's thread";
    app.reset();
    fs::remove_all(folder);
}

}  // namespace
}  // namespace quova_app_frame
