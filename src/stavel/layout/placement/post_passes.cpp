/*
 * Three separate passes edit the flat list of placed elements. Dropping words compacts the list
 * and rewrites the source index, so the element numbers in its records must refer to the list
 * exactly as it is on entry. Adding metronome marks only appends, which leaves existing indices
 * valid. Settling rests changes nothing but their y: it first collects the ink of the notes on
 * every staff, then moves one rest after another, each becoming an obstacle for the next.
 */
#include "stavel/layout/placement/post_passes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <variant>

#include "stavel/layout/placement/onset_x.h"
#include "stavel/layout/prepare/rest_glyphs.h"
#include "stavel/layout/prepare/voice_rest_offset.h"

namespace stavel_layout::placed {

namespace {

// A metronome mark stands this far above the top line of the first staff.
constexpr double kTempoMarkY = -3.0;

using StaffKey = std::pair<std::size_t, std::uint8_t>;  // part, staff

/// The ink of one element that a rest of another voice must clear, and by how much.
struct VoiceInk {
    shape::Bounds box;
    std::uint8_t voice = 0;
    // Note ink keeps this default. A rest that has already been settled is stored with 0.0
    // instead.
    double clearance = prepare::kRestClearanceFromNotes;
};

/// The measure an x lies in: the last whose start is not after it.
std::size_t measure_at(std::span<const LayoutMeasure> measures, double x) {
    // Needs the measures sorted by x. With starts 0, 40 and 90, x = 40 finds 90 as the first later
    // start and gives index 1, while x = -5 lies before them all and gives 0.
    const auto after = std::ranges::upper_bound(measures, x, {}, &LayoutMeasure::x);
    return after == measures.begin() ? 0 : static_cast<std::size_t>(after - measures.begin() - 1);
}

// Built for one call of `place`, because the two maps fill up as it runs. It keeps references to
// the style and metrics, which must outlive it.
class RestPlacement {
  public:
    RestPlacement(std::span<const LayoutMeasure> measures, const style::LayoutStyle& style,
                  const metrics::EngravingMetrics& metrics)
        : measures_(measures), style_(style), metrics_(metrics) {
        const auto head = metrics.glyph("noteheadBlack");
        // A font without this glyph falls back to the style's width, so note boxes still have a
        // horizontal extent.
        head_width_ = head ? head->north_east.x - head->south_west.x : style.notehead_width;
    }

    void place(std::vector<PlacedElement>& elements) {
        // Must come before the loop: a rest has to clear notes that stand later in the list, and
        // the voice count of a measure is known only once all elements are seen.
        gather(elements);
        for (PlacedElement& element : elements) {
            const auto* rest = std::get_if<kind::Rest>(&element.kind);
            if (rest == nullptr) {
                continue;
            }
            const StaffKey staff{element.part, element.staff};
            const auto voices = voices_.find({staff, measure_at(measures_, element.x)});
            // The rest's own voice was entered under this same key, so a count below two means
            // that it is alone in the measure and stays where it is.
            if (voices == voices_.end() || voices->second.size() < 2) {
                continue;
            }
            // The set is ordered, so its first entry is the lowest voice number. With voices 1, 2
            // and 3 the rests of 1 go up and those of 2 and 3 go down.
            const bool up = rest->voice == *voices->second.begin();
            const auto box = rest_box(element, *rest);
            if (!box) {
                continue;
            }
            const double dy = prepare::voice_rest_offset(*box, ink_near(staff, *box, rest->voice), up);
            // Stored at its new place, so that later rests of other voices avoid it. A rest that
            // is already settled is not moved again, which makes the result depend on the order of
            // the list.
            ink_[staff].push_back({moved(*box, dy), rest->voice, 0.0});
            element.y += dy;
        }
    }

  private:
    static shape::Bounds moved(const shape::Bounds& box, double dy) {
        return {box.min_x, box.min_y + dy, box.max_x, box.max_y + dy};
    }

    // The voices with notes or rests in each measure of each staff, and the heads and stems of the notes.
    void gather(const std::vector<PlacedElement>& elements) {
        for (const PlacedElement& element : elements) {
            const StaffKey staff{element.part, element.staff};
            if (const auto* note = std::get_if<kind::Note>(&element.kind)) {
                voices_[{staff, measure_at(measures_, note->event_x)}].insert(note->voice);
                add_note_ink(staff, element, *note);
            } else if (const auto* rest = std::get_if<kind::Rest>(&element.kind)) {
                voices_[{staff, measure_at(measures_, element.x)}].insert(rest->voice);
            }
        }
    }

    void add_note_ink(const StaffKey& staff, const PlacedElement& element, const kind::Note& note) {
        auto& ink = ink_[staff];
        const double half_head = 0.5;
        ink.push_back({{element.x, element.y - half_head, element.x + head_width_, element.y + half_head}, note.voice});
        // Compares the order of the enumerators: values before `Half` get a head box but no stem.
        if (note.duration_type >= stavel_model::music::NoteBase::Half) {
            const double stem_x = note.stem_down ? element.x : element.x + head_width_;
            // y grows downwards, so an upward stem subtracts its length. A head at y = 2 with a
            // stem length of 3.5 and its stem up has ink from -1.5 to 2; min and max below keep
            // the box the right way round for either direction.
            const double tip = note.stem_down ? element.y + style_.stem_length : element.y - style_.stem_length;
            ink.push_back(
                {{stem_x - 0.1, std::min(element.y, tip), stem_x + 0.1, std::max(element.y, tip)}, note.voice});
        }
    }

    // The rest's glyph box where it stands now; a whole-bar rest is centred in its measure.
    std::optional<shape::Bounds> rest_box(const PlacedElement& element, const kind::Rest& rest) const {
        const std::string_view name = prepare::rest_glyph(rest.duration, rest.measure_rest);
        const auto glyph = metrics_.glyph(name);
        if (!glyph) {
            return std::nullopt;
        }
        double x = element.x;
        if (rest.measure_rest) {
            const LayoutMeasure& measure = measures_[measure_at(measures_, element.x)];
            // Half the advance width is taken off because x is the glyph's origin, not its middle.
            // Content from 10 to 50 and an advance of 4 give 30 - 2 = 28.
            x = (measure.content_x_start + measure.content_x_end) / 2.0 - glyph->advance_width / 2.0;
        }
        const double y = prepare::rest_origin_y(name, element.y, rest.staff_lines);
        return shape::Bounds{x + glyph->south_west.x, y + glyph->south_west.y, x + glyph->north_east.x,
                             y + glyph->north_east.y};
    }

    std::vector<prepare::OtherVoiceInk> ink_near(const StaffKey& staff, const shape::Bounds& box,
                                                 std::uint8_t voice) const {
        std::vector<prepare::OtherVoiceInk> near;
        const auto found = ink_.find(staff);
        if (found == ink_.end()) {
            return near;
        }
        for (const VoiceInk& ink : found->second) {
            // The comparisons are strict, so boxes that merely touch do not count: one ending at x
            // = 12 and one starting at 12 are no obstacle to each other. Ink is kept per staff and
            // not per measure, and this overlap in x is what limits it to the neighbourhood.
            if (ink.voice != voice && ink.box.min_x < box.max_x && box.min_x < ink.box.max_x) {
                near.push_back({ink.box, ink.clearance});
            }
        }
        return near;
    }

    std::span<const LayoutMeasure> measures_;
    const style::LayoutStyle& style_;
    const metrics::EngravingMetrics& metrics_;
    double head_width_ = 0.0;
    // The inner set must stay ordered, since `place` takes its first entry as the upper voice.
    std::map<std::pair<StaffKey, std::size_t>, std::set<std::uint8_t>> voices_;
    std::map<StaffKey, std::vector<VoiceInk>> ink_;
};

}  // namespace

void remove_duplicated_words(std::vector<PlacedElement>& elements, SourceIndex& sources,
                             std::span<const WordsRecord> words, const prepare::WordOwners& owners) {
    std::set<std::size_t> removed;
    for (const WordsRecord& record : words) {
        // The key must match exactly, onset and text included. A word without an entry is kept in
        // every part.
        const auto owner = owners.find(prepare::WordOwnerKey{record.measure, record.onset, record.above, record.text});
        if (owner != owners.end() && owner->second != record.part) {
            removed.insert(record.element);
        }
    }
    if (removed.empty()) {
        return;
    }
    // Maps old indices to new ones, with no value for removed elements. Removing 1 and 3 out of
    // five gives 0 to 0, 2 to 1 and 4 to 2.
    std::vector<std::optional<std::size_t>> renumbered(elements.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (removed.contains(i)) {
            continue;
        }
        renumbered[i] = kept;
        // Until the first removal both indices are equal, and the element would be moved onto
        // itself.
        if (kept != i) {
            elements[kept] = std::move(elements[i]);
        }
        ++kept;
    }
    elements.resize(kept);
    for (auto it = sources.begin(); it != sources.end();) {
        // An index past the end of the old list is treated like a removed element, and its source
        // entry is dropped.
        const std::optional<std::size_t> index = it->second < renumbered.size() ? renumbered[it->second] : std::nullopt;
        if (!index) {
            it = sources.erase(it);
        } else {
            it->second = *index;
            ++it;
        }
    }
}

void place_tempo_marks(std::vector<PlacedElement>& elements, std::span<LaneFlags> lanes,
                       std::span<const TempoRecord> tempos, std::span<const LayoutMeasure> measures) {
    // The first measure's tempos already shown, by the exact bits of their rate and their beat unit.
    std::set<std::pair<std::uint64_t, stavel_model::music::NoteBase>> shown_at_start;
    for (const TempoRecord& tempo : tempos) {
        // Unusable tempos are skipped before the check for repeats, so they never enter the set.
        // The measure test also protects the lookup of the measure below.
        if (!std::isfinite(tempo.bpm) || tempo.bpm <= 0.0 || tempo.measure >= measures.size()) {
            continue;
        }
        std::size_t part = tempo.part;
        if (tempo.measure == 0) {
            // The onset is not part of the key, so 120 quarters in parts 0 and 1 give one mark,
            // and so does a repeat later in the first measure. A different rate or beat unit gets
            // a mark of its own.
            if (!shown_at_start.emplace(std::bit_cast<std::uint64_t>(tempo.bpm), tempo.beat_unit).second) {
                continue;
            }
            part = 0;
        }
        // Only the flag depends on this test; the mark is added either way.
        if (part < lanes.size()) {
            lanes[part].tempo = true;
        }
        elements.push_back(PlacedElement{kind::NoteEquals{tempo.bpm, tempo.beat_unit}, part,
                                         onset_x(measures[tempo.measure], tempo.onset), kTempoMarkY, 0});
    }
}

void place_rests_among_voices(std::vector<PlacedElement>& elements, std::span<const LayoutMeasure> measures,
                              const style::LayoutStyle& style, const metrics::EngravingMetrics& metrics) {
    // `measure_at` answers 0 for an empty list, and `rest_box` would then read a measure that does
    // not exist.
    if (measures.empty()) {
        return;
    }
    RestPlacement(measures, style, metrics).place(elements);
}

}  // namespace stavel_layout::placed
