// A benchmark stage: one function that takes a score file through the application's own road up to some point
// and says what came out. A stage registers itself from its own file in bench/stages/, so adding one touches no
// shared list:
//
//     base::Result<quova_bench::StageOutput, std::string> run_layout(const std::filesystem::path& score);
//     QUOVA_BENCH_STAGE("layout", "engraves the score into systems and pages", run_layout);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quova_bench {

enum class OutputShape {
    Whole,  // one file: STEM.EXT
    Pages,  // one file a page: STEM-01.EXT, STEM-02.EXT, ...
};

/// Takes the next bytes of a document in order; false when they could not be written.
using ByteSink = std::function<bool(std::span<const std::uint8_t> bytes)>;

/// Makes one whole file front to back through the sink; what it answers is added to the detail ("2048 bytes").
using DocumentWriter = std::function<base::Result<std::string, std::string>(const ByteSink& sink)>;

struct StageOutput {
    std::string detail;                            // a few words on what came out ("3 pages", "1204 notes")
    std::string extension;                         // of the files written with --out, without the dot
    std::vector<std::vector<std::uint8_t>> files;  // empty when the stage makes nothing worth writing
    OutputShape shape = OutputShape::Whole;
    // The stage's one whole file when it is too large to hold beside what it is made from: made within the stage's
    // time, straight into its file when --out asks for one and otherwise into nothing.
    DocumentWriter document;
    // What the stage made and still holds (an engraving), let go outside every stage's time: before the next file's
    // stage starts, or with the process after the last file.
    std::shared_ptr<const void> made;
};

/// Reads the score at the path and runs it through the stage; an error is a short sentence.
using StageFunction = base::Result<StageOutput, std::string> (*)(const std::filesystem::path& score);

struct Stage {
    std::string_view name;
    std::string_view summary;
    StageFunction run;
};

/// The largest score file a stage reads: far above the largest real score, far below what a run can hold.
inline constexpr std::size_t max_score_bytes = std::size_t{64} << 20;

/// The bytes of a score file, up to `max_score_bytes`, or for a compressed .mxl archive the MusicXML inside it;
/// an error is a short sentence.
[[nodiscard]] base::Result<std::string, std::string> read_score(const std::filesystem::path& score);

/// Adds a stage to the registry; a second stage of the same name is a broken invariant.
bool register_stage(const Stage& stage);

/// The registered stages, ordered by name.
[[nodiscard]] std::vector<Stage> stages();

}  // namespace quova_bench

#define QUOVA_BENCH_STAGE_CONCAT2(a, b) a##b
#define QUOVA_BENCH_STAGE_CONCAT(a, b) QUOVA_BENCH_STAGE_CONCAT2(a, b)
#define QUOVA_BENCH_STAGE(NAME, SUMMARY, FUNCTION)                                                 \
    [[maybe_unused]] static const bool QUOVA_BENCH_STAGE_CONCAT(quova_bench_stage_, __COUNTER__) = \
        ::quova_bench::register_stage({NAME, SUMMARY, FUNCTION})
