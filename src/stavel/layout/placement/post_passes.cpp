#include "stavel/layout/placement/post_passes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <variant>

#include "stavel/layout/placement/onset_x.h"

namespace stavel_layout::placed {

namespace {

// A metronome mark stands this far above the top line of the first staff.
constexpr double kTempoMarkY = -3.0;

// A rest clears a head of another voice when their centres lie a notehead and a quarter apart.
constexpr double kRestClearance = 1.25;
constexpr double kRestStep = 0.5;
constexpr int kRestSteps = 12;
// Heads this close to a rest in x belong to the same time column.
constexpr double kSameColumn = 1e-6;

struct NoteSummary {
    double event_x = 0.0;
    double y = 0.0;
    std::size_t element = 0;  ///< keeps the list order among heads of one column
    std::uint8_t voice = 0;
};

// The noteheads of each staff of each part, by their event's x.
using HeadsByStaff = std::map<std::pair<std::size_t, std::uint8_t>, std::vector<NoteSummary>>;

HeadsByStaff index_heads(std::span<const PlacedElement> elements) {
    HeadsByStaff heads;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (const auto* note = std::get_if<kind::Note>(&elements[i].kind)) {
            heads[{elements[i].part, elements[i].staff}].push_back(
                NoteSummary{note->event_x, elements[i].y, i, note->voice});
        }
    }
    for (auto& [staff, list] : heads) {
        std::ranges::stable_sort(list, {}, &NoteSummary::event_x);
    }
    return heads;
}

// The y of the heads of other voices near the rest, in list order.
std::vector<double> heads_in_reach(const std::vector<NoteSummary>& heads, double x, double y, std::uint8_t voice) {
    const auto first = std::ranges::lower_bound(heads, x - kSameColumn, {}, &NoteSummary::event_x);
    std::vector<const NoteSummary*> near;
    for (auto it = first; it != heads.end() && it->event_x < x + kSameColumn; ++it) {
        if (std::abs(it->event_x - x) < kSameColumn && it->voice != voice && std::abs(it->y - y) < kRestClearance) {
            near.push_back(&*it);
        }
    }
    std::ranges::sort(near, {}, &NoteSummary::element);
    std::vector<double> ys;
    ys.reserve(near.size());
    for (const NoteSummary* head : near) {
        ys.push_back(head->y);
    }
    return ys;
}

std::optional<double> cleared_rest_y(double rest_y, std::span<const double> heads) {
    double nearest = heads.front();
    for (const double y : heads) {
        if (std::abs(y - rest_y) < std::abs(nearest - rest_y)) {
            nearest = y;
        }
    }
    const double step = rest_y > nearest ? kRestStep : -kRestStep;
    for (int j = 1; j <= kRestSteps; ++j) {
        const double candidate = rest_y + j * step;
        if (std::ranges::all_of(heads, [&](double y) { return std::abs(y - candidate) >= kRestClearance; })) {
            return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace

void remove_duplicated_words(std::vector<PlacedElement>& elements, SourceIndex& sources,
                             std::span<const WordsRecord> words, const prepare::WordOwners& owners) {
    std::set<std::size_t> removed;
    for (const WordsRecord& record : words) {
        const auto owner = owners.find(prepare::WordOwnerKey{record.measure, record.onset, record.above, record.text});
        if (owner != owners.end() && owner->second != record.part) {
            removed.insert(record.element);
        }
    }
    if (removed.empty()) {
        return;
    }
    std::vector<std::optional<std::size_t>> renumbered(elements.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (removed.contains(i)) {
            continue;
        }
        renumbered[i] = kept;
        if (kept != i) {
            elements[kept] = std::move(elements[i]);
        }
        ++kept;
    }
    elements.resize(kept);
    for (auto it = sources.begin(); it != sources.end();) {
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
        if (!std::isfinite(tempo.bpm) || tempo.bpm <= 0.0 || tempo.measure >= measures.size()) {
            continue;
        }
        std::size_t part = tempo.part;
        if (tempo.measure == 0) {
            if (!shown_at_start.emplace(std::bit_cast<std::uint64_t>(tempo.bpm), tempo.beat_unit).second) {
                continue;
            }
            part = 0;
        }
        if (part < lanes.size()) {
            lanes[part].tempo = true;
        }
        elements.push_back(PlacedElement{kind::NoteEquals{tempo.bpm, tempo.beat_unit}, part,
                                         onset_x(measures[tempo.measure], tempo.onset), kTempoMarkY, 0});
    }
}

void resolve_cross_voice_rests(std::vector<PlacedElement>& elements) {
    const HeadsByStaff heads = index_heads(elements);
    for (PlacedElement& element : elements) {
        const auto* rest = std::get_if<kind::Rest>(&element.kind);
        if (rest == nullptr) {
            continue;
        }
        const auto staff = heads.find({element.part, element.staff});
        if (staff == heads.end()) {
            continue;
        }
        const std::vector<double> near = heads_in_reach(staff->second, element.x, element.y, rest->voice);
        if (near.empty()) {
            continue;
        }
        if (const auto cleared = cleared_rest_y(element.y, near)) {
            element.y = *cleared;
        }
    }
}

}  // namespace stavel_layout::placed
