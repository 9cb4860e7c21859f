/*
 * Checks how an old voice key finds its part in a new key list, trying stricter matches before
 * looser ones and refusing to choose between equals.
 */
#include "quova/app/racks/voice_keys.h"

#include <gtest/gtest.h>

namespace {

using namespace quova_app_racks;

TEST(VoiceKeys, ExactBeforeFirstVoiceBeforeOverlap) {
    using voice_keys::Matched;
    voice_keys::KeyList next{"Sop 1", "Alto", "Tenor Bass"};
    // The first number is the kind of match, from 0 for exact through first voice and overlap to 3
    // for the sole default voice; the second is the index.
    EXPECT_EQ(voice_keys::resolve_key("Alto", next, false), voice_keys::KeyResolution(Matched{0, 1}));
    EXPECT_EQ(voice_keys::resolve_key("Sop 2", next, false), voice_keys::KeyResolution(Matched{1, 0}));
    EXPECT_EQ(voice_keys::resolve_key("Bass", next, false), voice_keys::KeyResolution(Matched{2, 2}));
    EXPECT_EQ(voice_keys::resolve_key("  ", next, false), voice_keys::KeyResolution(voice_keys::Unmatched{}));
    EXPECT_EQ(voice_keys::resolve_key("1", {"Melody"}, true), voice_keys::KeyResolution(Matched{3, 0}));
    // Repeated keys matter only when the wanted key hits them, as the next line shows.
    EXPECT_EQ(voice_keys::resolve_key("X", {"A", "A"}, false), voice_keys::KeyResolution(voice_keys::Unmatched{}));
    EXPECT_EQ(voice_keys::resolve_key("A", {"A", "A"}, false), voice_keys::KeyResolution(voice_keys::Ambiguous{}));
    // An empty list or a missing key gives no map at all, not a partial one.
    EXPECT_EQ(voice_keys::part_index_map({"A", "B"}, {}), std::nullopt);
    EXPECT_EQ(voice_keys::part_index_map({"A", std::nullopt}, {"A"}), std::nullopt);
}

}  // namespace
