// Writes every score of the shared corpus as MIDI when the corpus is present: each file reads back, every note
// that was routed sounds once and is released once, and two exports are identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/midi_file.h"
#include "stavel/midi/exporter/export.h"
#include "stavel/musicxml/parse.h"
#include "stavel/performance/plan/compile.h"
#include "support/corpus_scores.h"

namespace stavel_midi::exporter {
namespace {

namespace fs = std::filesystem;

TEST(MidiCorpus, EveryScoreBecomesAReadableFile) {
    const auto files = quova_tests::corpus_musicxml_scores();
    if (files.empty()) {
        GTEST_SKIP() << "the shared corpus is not present";
    }
    for (const fs::path& path : files) {
        auto parsed = stavel_musicxml::parse_str(quova_tests::read_corpus_file(path));
        // A score that does not parse or compile is passed over, because this test judges the
        // export and not the steps before it.
        if (!parsed) {
            continue;
        }
        const auto plan = stavel_performance::plan::compile_performance(parsed->score, {}, {});
        if (!plan) {
            continue;
        }
        const std::string name = path.filename().string();
        const auto encoded = encode(*plan, MidiExportOptions{});
        ASSERT_TRUE(encoded.has_value()) << name << ": " << error_text(encoded.error());
        // Reading the bytes back checks the written file itself and not just the events prepared
        // for it.
        const auto file = base::read_midi_file(encoded->bytes);
        ASSERT_TRUE(file.has_value()) << name << ": " << file.error().message();
        std::size_t ons = 0;
        std::size_t offs = 0;
        for (const auto& track : file->tracks) {
            for (const auto& event : track.events) {
                // Counted over all tracks together, because the notes of a score can be spread
                // over several.
                ons += std::holds_alternative<base::NoteOn>(event.message) ? 1 : 0;
                offs += std::holds_alternative<base::NoteOff>(event.message) ? 1 : 0;
            }
        }
        std::size_t unrouted = 0;
        for (const auto& d : encoded->diagnostics) {
            const auto* routing_issue = std::get_if<routing::MidiRoutingDiagnostic>(&d);
            // A routing report that says where the part was moved lost no note. One without a new
            // channel stands for a note left out, so just those are taken from the expected count.
            unrouted += routing_issue != nullptr && !routing_issue->moved_to ? 1 : 0;
        }
        EXPECT_EQ(ons, plan->notes.size() - unrouted) << name;
        EXPECT_EQ(offs, ons) << name;
        // Exports the same plan a second time and compares whole files, so output that depends on
        // unordered iteration or leftover state would show up here.
        EXPECT_EQ(encode(*plan, MidiExportOptions{})->bytes, encoded->bytes) << name;
    }
}

}  // namespace
}  // namespace stavel_midi::exporter
