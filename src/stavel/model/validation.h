// The collector that score validation gathers its warnings in, and the playback checks it runs on every part.
// Most callers want `Score::validate`; these pieces are open for the checks of single values.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "stavel/model/model_warning.h"
#include "stavel/model/part.h"
#include "stavel/model/playback.h"

namespace stavel_model::score {

/// Gathers warnings up to a limit. Every new warning counts in the total; it is kept only while the list is shorter
/// than the limit. A repeated playback finding (same code and part) or spanner finding (same problem, name, number
/// and part) is merged into the kept warning instead, raising its occurrences; one dropped at the limit cannot be
/// merged into.
class WarningCollector {
  public:
    explicit WarningCollector(std::optional<std::uint32_t> limit = std::nullopt) : limit_(limit) {}

    void push(ModelWarning warning);

    [[nodiscard]] const std::vector<ModelWarning>& warnings() const { return warnings_; }
    [[nodiscard]] std::uint64_t total() const { return total_; }
    [[nodiscard]] std::vector<ModelWarning> take_warnings() { return std::move(warnings_); }

  private:
    using PlaybackKey = std::tuple<std::string, std::string>;
    using SpannerKey = std::tuple<SpannerProblem, std::string, std::uint8_t, std::string>;

    [[nodiscard]] bool merged(const ModelWarning& warning);
    void keep(ModelWarning warning);

    std::optional<std::uint32_t> limit_;
    std::vector<ModelWarning> warnings_;
    std::uint64_t total_ = 0;
    std::map<PlaybackKey, std::size_t> playback_index_;
    std::map<SpannerKey, std::size_t> spanner_index_;
};

/// Records one playback finding, or merges it into a kept one of the same code and part.
void push_invalid(WarningCollector& collector, std::string_view code, const Part& part,
                  std::optional<std::string_view> measure_number, std::string_view subject);

/// The playback checks of one part: instrument labels, part-level actions, then each measure's notes,
/// transpositions and directions in stored order.
void validate_part_playback(const Part& part, WarningCollector& collector);

/// The checks of one value; `measure_number` is absent for values of the part itself.
void validate_action(const playback::PlaybackAction& action, const Part& part,
                     std::optional<std::string_view> measure_number, WarningCollector& collector);
void validate_note(const playback::NotePlayback& note, const Part& part, std::optional<std::string_view> measure_number,
                   WarningCollector& collector);
void validate_play(const playback::PlayDirective& play, const Part& part,
                   std::optional<std::string_view> measure_number, WarningCollector& collector);

/// One start, continue or stop of a spanner found in the score.
struct SpannerEndpoint {
    /// "tie", "playback-tie", "slur", "tuplet", "wavy-line", "two-note-tremolo", "glissando", "slide", "hammer-on",
    /// "pull-off", "hairpin", "pedal", "octave-shift", "bracket", "dashes" or "figured-bass-extension".
    std::string_view name;
    std::uint8_t number = 0;
    LifecyclePhase phase = LifecyclePhase::Start;  ///< never LetRing
    std::optional<ratio::Ratio> pitch;             ///< the sounding pitch key of a tie end on a pitched note
    std::uint64_t measure_index = 0;
    std::string_view measure_number;
    ratio::Ratio offset;
    std::uint8_t staff = 1;
    std::uint8_t voice = 1;

    friend bool operator==(const SpannerEndpoint&, const SpannerEndpoint&) = default;
};

/// What one measure holds for one staff and voice.
struct LaneValidation {
    std::vector<std::pair<ratio::Ratio, ratio::Ratio>> intervals;  ///< [offset, offset + duration) when positive
    ratio::Ratio end;
    bool has_content = false;  ///< a note or chord that is not a grace note, or a forward

    friend bool operator==(const LaneValidation&, const LaneValidation&) = default;
};

}  // namespace stavel_model::score
