/*
 * Checks that a finished rack render is either taken over completely or refused without a trace. A
 * rack with two members and one return is turned into PCM outputs, one for each output route, and
 * handed to apply_rack_freeze_transaction with an install step that plays the audio engine. On
 * success the store holds the render and the shell flags the member parts. On failure neither
 * changes, and the audio comes back in the error so that the caller can retire it.
 */
#include "quova/app/control/freeze/rack_freeze_transaction.h"

#include <gtest/gtest.h>

#include "quova/app/racks/frozen_artifacts.h"
#include "quova/app/racks/rack_fixture.h"
#include "quova/app/racks/rack_outputs.h"
#include "quova/app/shell/track_controls.h"

namespace {

using namespace quova_app_control_freeze;
namespace frozen = quova_audio::frozen_rack;
namespace fixture = quova_app_racks_tests;

quova_app_racks::InstrumentRack strings() {
    auto rack = fixture::shared(7, {fixture::member(0, 0, 0), fixture::member(2, 1, 1)});
    rack.returns.push_back(fixture::ret(3, 2));
    return rack;
}

// Walks the rack's own output routes, so the render has exactly the destinations the rack
// declares. For strings() these are parts 0 and 2 and one return, the three destinations the first
// test counts.
frozen::FrozenRackArtifactSet render_of(const quova_app_racks::InstrumentRack& rack) {
    std::vector<frozen::FrozenRackOutput> outputs;
    for (const auto& route : quova_app_racks::rack_output_routes(rack)) {
        frozen::FrozenRackOutput output;
        if (const auto* part = std::get_if<quova_audio::rack_worker::MemberPartDestination>(&route.destination)) {
            output.destination = frozen::FrozenPartDestination{static_cast<std::size_t>(part->part)};
        } else {
            // std::get throws when a route is neither a part nor a return, so another destination
            // kind would fail here instead of being left out.
            const auto& to = std::get<quova_audio::rack_worker::RackReturnDestination>(route.destination);
            output.destination = frozen::FrozenReturnDestination{to.return_id};
        }
        // 32 floats take 128 bytes, so the three outputs of strings() come to 384 bytes, a figure
        // the over-budget message depends on.
        output.pcm = quova_audio::shared_pcm::SharedPcm::from(std::vector<float>(32, 0.5f));
        outputs.push_back(std::move(output));
    }
    return *quova_app_racks::frozen_rack_artifacts(rack, 48'000, 2, std::move(outputs));
}

struct Fixture {
    quova_app_freeze::FrozenRackStore store;
    quova_app_shell::ShellState shell;
    int installs = 0;
    // Success with an empty optional means the engine had no earlier set to give back. The lambda
    // captures this, so a Fixture has to stay where it was built.
    RackInstallStep accept =
        [this](
            frozen::FrozenRackArtifactSet) -> base::Result<std::optional<frozen::FrozenRackArtifactSet>, ArtifactSets> {
        ++installs;
        return std::optional<frozen::FrozenRackArtifactSet>{};
    };
    Fixture() { shell.racks = std::make_shared<const quova_app_shell::RackList>(quova_app_shell::RackList{strings()}); }
    auto apply(const RackInstallStep& install, std::size_t other_bytes = 0) {
        return apply_rack_freeze_transaction(store, shell, other_bytes, 7, render_of(strings()), {}, install);
    }
};

TEST(RackFreezeTransaction, ARenderIsStoredAndItsMembersFlaggedFrozen) {
    Fixture f;
    auto first = f.apply(f.accept);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_TRUE(first->empty());
    ASSERT_NE(f.store.get(7), nullptr);
    EXPECT_EQ(f.store.get(7)->stamp.destinations.size(), 3u);
    EXPECT_EQ(quova_app_shell::frozen_parts(f.shell), (std::vector<std::size_t>{0, 2}));

    auto again = f.apply(f.accept);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), 1u) << "the earlier render is handed back to retire";
    EXPECT_EQ(quova_app_shell::frozen_parts(f.shell), (std::vector<std::size_t>{0, 2}));
}

TEST(RackFreezeTransaction, EachFailureLeavesTheStoreAndFlagsAlone) {
    // Hands back no sets of its own, so the audio the test later finds in retire must have been
    // put there by the transaction.
    const RackInstallStep refuse =
        [](frozen::FrozenRackArtifactSet) -> base::Result<std::optional<frozen::FrozenRackArtifactSet>, ArtifactSets> {
        return base::fail(ArtifactSets{});
    };
    struct Case {
        const char* name;
        std::function<void(Fixture&)> arrange;
        const RackInstallStep* install;
        std::size_t other_bytes;
        std::string expected;
    };
    // Lends its accept step to the cases by pointer, so it has to outlive the loop.
    Fixture dummy;
    // In the budget case other PCM already fills the whole budget: 2147483648 + 384 bytes of
    // render = 2147484032, one render too many.
    const Case cases[] = {
        {"rack removed", [](Fixture& f) { f.shell.racks = std::make_shared<const quova_app_shell::RackList>(); },
         &dummy.accept, 0, std::string(kRackRemovedBeforeInstall)},
        {"engine refuses", [](Fixture&) {}, &refuse, 0, std::string(kRealtimeSourceChanged)},
        {"over budget", [](Fixture&) {}, &dummy.accept, quova_app_freeze::kFrozenPcmBudgetBytes,
         "Freeze failed: frozen PCM would use 2147484032 bytes, exceeding the 2147483648-byte session budget"},
    };
    for (const Case& c : cases) {
        Fixture f;
        c.arrange(f);
        auto applied = f.apply(*c.install, c.other_bytes);
        ASSERT_FALSE(applied) << c.name;
        EXPECT_EQ(applied.error().message, c.expected) << c.name;
        EXPECT_FALSE(applied.error().retire.empty()) << c.name;
        EXPECT_EQ(f.store.size(), 0u) << c.name;
        EXPECT_TRUE(f.shell.part_frozen.empty()) << c.name;
    }
}

}  // namespace
