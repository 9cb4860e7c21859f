// How a part's voices become MusicXML measures: the measure list, the `<voice>` number of every voice and overlay,
// and the lanes of one measure with their events in writing order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvik/model/score.h"
#include "orvik/musicxml/write/sequence.h"

namespace orvik_core::musicxml::score {

/// The measures and events of each voice of a part, found by measure id without scanning the voice again.
class PartIndex {
  public:
    explicit PartIndex(const model::Part& part);

    /// Every measure id of the part's voices, ascending, each once.
    [[nodiscard]] const std::vector<model::MeasureId>& ids() const { return ids_; }
    /// The measures of all voices that carry `id`, in voice order.
    [[nodiscard]] std::vector<const model::Measure*> measures(model::MeasureId id) const;
    /// The first measure of one voice that carries `id`.
    [[nodiscard]] const model::Measure* voice_measure(std::size_t voice, model::MeasureId id) const;
    /// The positions in the voice's event list of its events in measure `id`, in timeline order.
    [[nodiscard]] std::span<const std::uint32_t> voice_events(std::size_t voice, model::MeasureId id) const;
    /// Whether the voice's text joins some of its notes: its beams follow the text where it does; a text that
    /// writes every note apart says nothing of its beams, which then follow the meter.
    [[nodiscard]] bool voice_writes_beams(std::size_t voice) const { return voices_[voice].writes_beams; }

  private:
    struct Range {
        model::MeasureId id;
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
    };
    struct VoiceEntries {
        std::vector<std::uint32_t> measures;  // positions, stably sorted by measure id
        std::vector<Range> measure_ranges;
        std::vector<std::uint32_t> events;  // positions, stably sorted by measure id
        std::vector<Range> event_ranges;
        bool writes_beams = false;
    };
    [[nodiscard]] static const Range* find(const std::vector<Range>& ranges, model::MeasureId id);

    const model::Part& part_;
    std::vector<VoiceEntries> voices_;
    std::vector<model::MeasureId> ids_;
};

/// The ids of all measures of all voices of the part, sorted, without duplicates.
[[nodiscard]] std::vector<model::MeasureId> part_measure_ids(const model::Part& part);

/// The `number` of a `<measure>`: the first non-blank label among the measures, else the id's number.
[[nodiscard]] std::string measure_display_number(std::span<const model::Measure* const> measures, model::MeasureId id);

/// The number the MusicXML reader gave a voice it created: "1" for the voice named like the part, the text after
/// "#" for "part#n".
[[nodiscard]] std::optional<std::string> reader_style_voice_number(std::string_view part_id, std::string_view voice_id);

/// The smallest number from `counter` up that is not used yet; the counter moves past it.
[[nodiscard]] std::string next_free_voice_number(const std::vector<std::string>& used, std::uint32_t& counter);

/// One `<voice>` number per voice of the part, in voice order.
[[nodiscard]] std::vector<std::string> part_voice_numbers(const model::Part& part);

/// (voice index, overlay index) to the `<voice>` number the overlay keeps in every measure of the part.
using OverlayNumbers = std::map<std::pair<std::size_t, std::size_t>, std::string>;
[[nodiscard]] OverlayNumbers overlay_voice_numbers(const model::Part& part,
                                                   const std::vector<std::string>& voice_numbers);

/// The lanes of measure `id`: each voice's own lane, then its overlay lanes, for those that write anything.
[[nodiscard]] std::vector<MeasureSequence> measure_sequences(const model::Part& part, const PartIndex& index,
                                                             model::MeasureId id,
                                                             const std::vector<std::string>& voice_numbers,
                                                             const OverlayNumbers& overlay_numbers);

/// The measures that are shorter than the meter in force in every voice that has them, and not empty in all: the
/// half bar before a repeat, the pickup between strains. A voice that rests the measure through with a measure
/// rest lasts as long as the others and counts in neither way. ABC times notes by their lengths, so these are heard at
/// their written length, and the writer marks them implicit for every reader to do the same.
[[nodiscard]] std::set<model::MeasureId> short_measures(const model::Score& score);

}  // namespace orvik_core::musicxml::score
