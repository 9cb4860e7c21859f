// The "read" stage: a MusicXML file through the engraving reader to a validated score and its reader notes.
#include <filesystem>
#include <string>

#include "bench/frame/stage.h"
#include "stavel/musicxml/parse.h"

namespace {

// Counts noteheads rather than events: a measure with one single note, one chord of three members
// and one event of another kind adds 1 + 3 + 0 = 4.
std::size_t count_notes(const stavel_model::score::Score& score) {
    std::size_t notes = 0;
    for (const auto& part : score.parts) {
        for (const auto& measure : part.measures) {
            for (const auto& event : measure.events) {
                if (std::holds_alternative<stavel_model::score::Note>(event.kind)) {
                    ++notes;
                } else if (const auto* chord = std::get_if<stavel_model::score::event::Chord>(&event.kind)) {
                    // A chord is one event, so its members have to be added here; counting it once
                    // would understate the score.
                    notes += chord->members.size();
                }
            }
        }
    }
    return notes;
}

base::Result<quova_bench::StageOutput, std::string> run_read(const std::filesystem::path& score) {
    const std::string text = TRY(quova_bench::read_score(score));
    // Only a missing result fails the stage. Warnings come with a successful parse and are merely
    // counted in the detail, and no file is put in the output.
    auto parsed = stavel_musicxml::parse_str(text);
    if (!parsed) {
        return base::fail(parsed.error().message());
    }
    quova_bench::StageOutput output;
    output.detail = std::to_string(parsed->score.parts.size()) + " parts, " +
                    std::to_string(count_notes(parsed->score)) + " notes, " + std::to_string(parsed->warnings.size()) +
                    " reader notes";
    return output;
}

}  // namespace

QUOVA_BENCH_STAGE("read", "reads MusicXML into the validated engraving score with its reader notes", run_read);
