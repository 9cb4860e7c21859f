/*
 * Collects the tremolo marks of a note from one of two sources and pairs each with a glyph from
 * the shape cache. Ornaments are read first and rewritten as plain tremolo marks, so one loop
 * prepares both kinds. The result keeps the order of the source list.
 */
#include "stavel/layout/prepare/tremolos.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

namespace stavel_layout::prepare {

namespace {

using stavel_model::notation::TremoloMark;

// The font draws one to five strokes.
constexpr unsigned kFewestStrokes = 1;
constexpr unsigned kMostStrokes = 5;

std::string stroke_glyph(const TremoloMark& mark) {
    if (mark.smufl) {
        return *mark.smufl;
    }
    return "tremolo" + std::to_string(std::clamp<unsigned>(mark.marks, kFewestStrokes, kMostStrokes));
}

}  // namespace

std::vector<chords::PreparedTremolo> prepared_tremolos(const stavel_model::score::Note& note, ShapeCache& cache,
                                                       const metrics::EngravingMetrics& font) {
    std::vector<std::pair<std::uint64_t, TremoloMark>> marks;
    for (std::size_t i = 0; i < note.ornaments.size(); ++i) {
        // The index kept is the place among all ornaments: a tremolo that comes second gets 1,
        // even when the first ornament is of another kind.
        const auto& ornament = note.ornaments[i];
        if (const auto* tremolo = std::get_if<stavel_model::notation::ornament::Tremolo>(&ornament.kind)) {
            marks.emplace_back(i, TremoloMark{.tremolo_type = tremolo->tremolo_type,
                                              .marks = tremolo->marks,
                                              .placement = ornament.placement,
                                              .position = ornament.position,
                                              .smufl = tremolo->smufl});
        }
    }
    // The two sources are never mixed, so an index refers to one list throughout.
    if (marks.empty()) {
        for (std::size_t i = 0; i < note.tremolos.size(); ++i) {
            marks.emplace_back(i, note.tremolos[i]);
        }
    }
    std::vector<chords::PreparedTremolo> prepared;
    prepared.reserve(marks.size());
    for (auto& [index, mark] : marks) {
        // The glyph name is read from the mark, so this must come before the mark is moved away
        // below.
        PreparedGlyph glyph = cache.glyph(font, stroke_glyph(mark));
        prepared.push_back({std::move(mark), std::move(glyph), index});
    }
    return prepared;
}

}  // namespace stavel_layout::prepare
