// Layouts running on several threads at once, as the application runs them: the page, the studio's strips and an
// export each engrave on a worker of their own, all with the one font context. A layout keeps its working memory to
// itself, so none of them sees another's.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <latch>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_profile.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout {
namespace {

using testing::leland;
using testing::note;
using testing::rest;
using testing::score_of;

/// What a layout placed, to the bit: every object's class and box, every page's systems and every collision found.
struct Placement {
    std::vector<std::tuple<ObjectId, scene::ObjectClass, double, double, double, double>> objects;
    std::vector<std::tuple<std::uint32_t, std::uint32_t, double>> pages;
    std::vector<std::tuple<ObjectId, ObjectId, double>> collisions;
    friend bool operator==(const Placement&, const Placement&) = default;
};

Placement placement_of(const LayoutScore& layout) {
    Placement placement;
    for (const scene::PlacedObject& object : *layout.scene.objects) {
        const shape::Bounds& box = object.shapes.clearance_shape.bounds();
        placement.objects.emplace_back(object.id, object.object_class, box.min_x, box.min_y, box.max_x, box.max_y);
    }
    for (const LayoutPage& page : layout.pages) {
        placement.pages.emplace_back(page.first_system, page.end_system, page.system_gap);
    }
    for (const collision::CollisionRecord& record : *layout.scene.collisions) {
        placement.collisions.emplace_back(record.first.id, record.second.id, record.shortfall);
    }
    return placement;
}

/// A melody with slurs, a tie over the barline, beams, dynamics, words and a verse over a bass line, long enough
/// for several systems and pages.
stavel_model::score::Score duet() {
    const std::string beam_start = "<beam number=\"1\">begin</beam>";
    const std::string beam_end = "<beam number=\"1\">end</beam>";
    const auto sung = [](std::string_view text) {
        return "<lyric number=\"1\"><syllabic>single</syllabic><text>" + std::string(text) + "</text></lyric>";
    };
    const std::string melody_bar =
        "<direction placement=\"below\"><direction-type><dynamics><mf/></dynamics></direction-type></direction>" +
        note("E5", "eighth", 2,
             beam_start + "<notations><slur type=\"start\" number=\"1\"/></notations>" + sung("far")) +
        note("D5", "eighth", 2, beam_end) +
        note("C5", "quarter", 4, "<notations><slur type=\"stop\" number=\"1\"/></notations>" + sung("a")) +
        "<direction placement=\"above\"><direction-type><words>poco rit.</words></direction-type></direction>" +
        note("G4", "half", 8, "<tie type=\"start\"/><notations><tied type=\"start\"/></notations>" + sung("way"));
    const std::string held_bar =
        note("G4", "half", 8, "<tie type=\"stop\"/><notations><tied type=\"stop\"/></notations>") + rest("half", 8);
    const std::string bass_bar = note("C3", "half", 8) + note("G2", "half", 8);
    std::vector<std::string> melody;
    std::vector<std::string> bass;
    constexpr std::size_t kPhrases = 24;
    for (std::size_t phrase = 0; phrase < kPhrases; ++phrase) {
        melody.insert(melody.end(), {melody_bar, held_bar});
        bass.insert(bass.end(), {bass_bar, bass_bar});
    }
    return score_of(std::vector<std::vector<std::string>>{melody, bass});
}

TEST(ConcurrentLayouts, EachThreadLaysOutWhatOneLayoutAloneGives) {
    const auto score = duet();
    const style::LayoutStyle style;
    // The page engraves in pages, the studio's strips as one endless system: half the threads do each.
    const std::array modes{style::SystemMode::paged(), style::SystemMode::continuous()};
    const auto lay_out = [&](const style::SystemMode& mode) {
        return LayoutScore::layout_with_metrics_horizontal_options_and_profile(score, style, leland(), style.horizontal,
                                                                               {std::nullopt, mode});
    };
    std::vector<Placement> alone;
    for (const auto& mode : modes) {
        const auto layout = lay_out(mode);
        ASSERT_TRUE(layout) << layout.error().message();
        alone.push_back(placement_of(*layout));
    }
    ASSERT_GT(alone.front().pages.size(), 1u);

    constexpr std::size_t kThreads = 4;
    std::vector<std::optional<Placement>> placements(kThreads);
    {
        // All threads start together, so that their layouts overlap.
        std::latch start(kThreads);
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                if (const auto layout = lay_out(modes[i % modes.size()])) {
                    placements[i] = placement_of(*layout);
                }
            });
        }
    }
    for (std::size_t i = 0; i < kThreads; ++i) {
        ASSERT_TRUE(placements[i].has_value()) << "thread " << i;
        EXPECT_TRUE(*placements[i] == alone[i % modes.size()]) << "thread " << i;
    }
}

}  // namespace
}  // namespace stavel_layout
