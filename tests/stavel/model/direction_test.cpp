/*
 * Checks the legacy projection count of direction marks. with() turns a list of components into a
 * mark, and the test adds a semantic tempo or a time-only value by hand where a case depends on
 * them.
 */
#include "stavel/model/direction.h"

#include <gtest/gtest.h>

namespace stavel_model::score {
namespace {

using ratio::Ratio;

DirectionMark with(std::vector<DirectionComponent> components) {
    DirectionMark mark;
    mark.components = std::move(components);
    return mark;
}

TEST(DirectionMark, LegacyProjectionCountsTextsWedgesAndTempo) {
    const direction::Dynamics forte{{dynamic::Standard{"f"}}, {}, {}, {}, {}, false};
    const direction::Words words{"dolce", {}, notation::Placement::Above, {}, {}};

    EXPECT_EQ(with({words, forte}).legacy_projection_count(), 2u);
    EXPECT_EQ(with({direction::Pedal{}, direction::Line{line_kind::OctaveShift{}}, direction::SegnoCoda{}})
                  .legacy_projection_count(),
              0u);
    EXPECT_EQ(with({}).legacy_projection_count(), 0u);
    EXPECT_EQ(with({direction::Rehearsal{"A"}, direction::Wedge{}}).legacy_projection_count(), 2u);

    // A metronome tempo counts whatever time-only says.
    DirectionMark metronome = with({direction::Metronome{}});
    metronome.semantic_tempo = SemanticTempo{Ratio(120, 1), TempoSource::Metronome};
    metronome.navigation.time_only = "1";
    EXPECT_EQ(metronome.legacy_projection_count(), 1u);

    // A sound tempo limited to some passes adds nothing.
    DirectionMark sound = with({forte, words});
    // The two components give 2 and the unrestricted sound tempo adds 1, hence 3. Setting
    // time-only to "2" takes the tempo out again and leaves 2, whereas the metronome tempo above
    // still counts under the same kind of restriction.
    sound.semantic_tempo = SemanticTempo{Ratio(90, 1), TempoSource::Sound};
    EXPECT_EQ(sound.legacy_projection_count(), 3u);
    sound.navigation.time_only = "2";
    EXPECT_EQ(sound.legacy_projection_count(), 2u);
}

}  // namespace
}  // namespace stavel_model::score
