// The playback lanes of a compiled score: one lane an application part, numbered "P1", "P2", ... in the order of
// the part partitions, each described by its name, voices, instrument, staff count, General MIDI program, MIDI
// channel and whether it is a percussion lane. Also the MusicXML text the studio's lane strips are engraved from.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orvik/model/score.h"
#include "quova/source/model.h"

namespace quova_source::part_extract {

/// What the shell shows of a lane.
struct LaneSpec {
    std::string id;  // "P1", "P2", ...
    std::string name;
    std::string voices;  // the voice ids, separated by single spaces
    std::optional<std::string> instrument;
    std::uint64_t staff_count = 1;
    std::optional<std::uint8_t> channel;  // 1 to 16
    friend bool operator==(const LaneSpec&, const LaneSpec&) = default;
};

/// What the assistant needs of a lane.
struct LaneProgram {
    std::string id;
    std::string name;
    std::vector<std::string> voice_ids;
    std::optional<std::uint8_t> program;  // 0-based
    std::optional<std::uint8_t> channel;
    bool percussion = false;
    friend bool operator==(const LaneProgram&, const LaneProgram&) = default;
};

/// The lanes of a compiled source; none when it keeps no notation score.
[[nodiscard]] std::vector<LaneSpec> lane_specs(const model::CompiledSource& compiled);
[[nodiscard]] std::vector<LaneProgram> lane_programs(const model::CompiledSource& compiled);
[[nodiscard]] std::vector<LaneSpec> lane_specs_from_score(const orvik_core::model::Score& score);

/// The "P{n}" id of the lane at 0-based `position`.
[[nodiscard]] std::string lane_id(std::size_t position);

// The questions asked of one lane, given by its voice ids. None of them fails: what cannot be found is absent.

/// The matching part's name, else the one voice's label, else "Piano" for a lane of several voices.
[[nodiscard]] std::string lane_name(const orvik_core::model::Score& score, const std::vector<std::string>& voice_ids);
/// The matching part's first named instrument, else the General MIDI name of the lane's program.
[[nodiscard]] std::optional<std::string> lane_instrument(const orvik_core::model::Score& score,
                                                         const std::vector<std::string>& voice_ids);
/// The program of the matching part's instruments, else of the lane's voices.
[[nodiscard]] std::optional<std::uint8_t> lane_program(const orvik_core::model::Score& score,
                                                       const std::vector<std::string>& voice_ids);
/// As the program, counting only channels 1 to 16.
[[nodiscard]] std::optional<std::uint8_t> lane_score_channel(const orvik_core::model::Score& score,
                                                             const std::vector<std::string>& voice_ids);
/// On MIDI channel 10, or marked unpitched.
[[nodiscard]] bool lane_is_percussion(const orvik_core::model::Score& score, const std::vector<std::string>& voice_ids);

/// Answers whether the work has become obsolete; read between the steps of a long job.
using CancellationTest = std::function<bool()>;

/// The whole score as MusicXML without its page header (title, composers and credits), so that each lane strip
/// lines up with the page score; none as soon as `cancelled` says so. The caller's score is not changed.
[[nodiscard]] std::optional<std::string> bare_full_musicxml_from_score_cancellable(
    const orvik_core::model::Score& score, const CancellationTest& cancelled);

}  // namespace quova_source::part_extract
