/*
 * Turns the articulation marks of one chord stack into glyph names with a side, a scale and a
 * position. Each mark first gets its side. The marks are then sorted by side and distance from the
 * note, and one pass over the sorted list either merges two neighbours into a combined glyph or
 * picks a single glyph by falling back through candidate names. The fixed tables are indexed by a
 * mark's kind, so their row order has to match the model's variant order. Fermatas take a separate
 * path that neither sorts nor merges.
 */
#include "stavel/layout/annotations/articulation_stack.h"

#include <algorithm>
#include <array>
#include <tuple>

#include "base/stable_sort.h"
#include "stavel/layout/annotations/symbol_scale.h"
#include "stavel/layout/prepare/fermata_glyph.h"

namespace stavel_layout::annotations {

namespace {

namespace model = stavel_model::notation;

// The kinds by their index in the model's list.
enum Kind : std::size_t {
    // These values are compared with the variant index from kind_of and also index kStackLevel and
    // kSidedCandidates, so reordering the model's kinds means reordering all three together.
    Accent = 0,
    SoftAccent = 1,
    Staccato = 2,
    Tenuto = 3,
    DetachedLegato = 4,
    Staccatissimo = 5,
    Spiccato = 6,
    StrongAccent = 7,
    BreathMark = 8,
    Caesura = 9,
};

// How far from the note a kind sits: dots and lines nearest, accents next, breath marks and caesuras outermost.
constexpr std::array<int, 10> kStackLevel{1, 1, 0, 0, 0, 0, 0, 1, 2, 2};

// Glyph names in order of preference. Slots left out of an initialiser stay empty, and the first
// empty one ends the search.
struct Candidates {
    std::array<std::string_view, 3> names{};
    bool sided = true;  ///< "Above" or "Below" is appended
};

// Rows follow Kind from Accent to StrongAccent. Breath marks and caesuras have their own tables,
// so indices 8 and 9 need no row here.
constexpr std::array<Candidates, 8> kSidedCandidates{{
    {{"articAccent"}},
    {{"articSoftAccent", "articAccent"}},
    {{"articStaccato"}},
    {{"articTenuto"}},
    {{"articTenutoStaccato"}},
    {{"articStaccatissimo"}},
    {{"articStaccatissimoWedge", "articStaccatissimo"}},
    {{"articMarcato"}},
}};

constexpr std::array<Candidates, 4> kBreathCandidates{{
    {{"breathMarkComma"}, false},
    {{"breathMarkTick", "breathMarkComma"}, false},
    {{"breathMarkUpbow", "stringsUpBow"}, false},
    {{"breathMarkSalzedo"}, false},
}};

constexpr std::array<Candidates, 5> kCaesuraCandidates{{
    {{"caesura"}, false},
    {{"caesuraThick", "caesura"}, false},
    {{"caesuraShort", "caesura"}, false},
    {{"caesuraCurved", "caesura"}, false},
    {{"caesuraSingleStroke", "caesuraShort", "caesura"}, false},
}};

struct CombinedPair {
    std::size_t first;
    std::size_t second;
    std::string_view stem;
};

// Each pair is listed once, since combined_glyph matches it in either order. A staccato with a
// tenuto gives the same glyph as a lone DetachedLegato.
constexpr std::array<CombinedPair, 6> kCombined{{
    {Accent, Staccato, "articAccentStaccato"},
    {SoftAccent, Staccato, "articSoftAccentStaccato"},
    {SoftAccent, Tenuto, "articSoftAccentTenuto"},
    {Staccato, Tenuto, "articTenutoStaccato"},
    {Staccato, StrongAccent, "articMarcatoStaccato"},
    {Tenuto, StrongAccent, "articMarcatoTenuto"},
}};

std::size_t kind_of(const model::ArticulationMark& mark) {
    return mark.kind.index();
}

const Candidates& candidates_of(const model::ArticulationMark& mark) {
    if (const auto* breath = std::get_if<model::articulation::BreathMark>(&mark.kind)) {
        // The mark's value is the row number; anything past the table is clamped to its last row,
        // so 6 would read row 3.
        return kBreathCandidates[std::min<std::size_t>(static_cast<std::size_t>(breath->value), 3)];
    }
    if (const auto* caesura = std::get_if<model::articulation::Caesura>(&mark.kind)) {
        return kCaesuraCandidates[std::min<std::size_t>(static_cast<std::size_t>(caesura->value), 4)];
    }
    return kSidedCandidates[kind_of(mark)];
}

bool is_above(const model::ArticulationMark& mark, bool above_by_default) {
    if (mark.placement) {
        return *mark.placement == model::Placement::Above;
    }
    const std::size_t kind = kind_of(mark);
    return kind == BreathMark || kind == Caesura || above_by_default;
}

bool has_position(const model::ManualPosition& position) {
    return position.default_x || position.default_y || position.relative_x || position.relative_y;
}

std::shared_ptr<const std::string> single_glyph(const model::ArticulationMark& mark, bool above,
                                                const GlyphSupport& supported) {
    // A glyph named by the mark itself is used as it stands, with no side appended and no check
    // against the font.
    if (mark.smufl) {
        return std::make_shared<const std::string>(*mark.smufl);
    }
    const Candidates& candidates = candidates_of(mark);
    std::shared_ptr<const std::string> first;
    for (const std::string_view stem : candidates.names) {
        if (stem.empty()) {
            break;
        }
        auto name = candidates.sided ? side(stem, above) : std::make_shared<const std::string>(stem);
        if (supported(*name)) {
            return name;
        }
        // Keep the preferred name for the case where the font has none of the candidates, so the
        // result is a name and not null.
        if (!first) {
            first = std::move(name);
        }
    }
    return first;
}

}  // namespace

std::shared_ptr<const std::string> side(std::string_view stem, bool above) {
    return std::make_shared<const std::string>(std::string(stem) + (above ? "Above" : "Below"));
}

std::optional<std::shared_ptr<const std::string>> combined_glyph(std::size_t first, std::size_t second, bool above) {
    for (const CombinedPair& pair : kCombined) {
        if ((pair.first == first && pair.second == second) || (pair.first == second && pair.second == first)) {
            return side(pair.stem, above);
        }
    }
    return std::nullopt;
}

ResolvedArticulation resolved_fermata(const model::FermataMark& mark, const metrics::EngravingMetrics& font) {
    const bool above = !mark.inverted;
    return {{}, std::make_shared<const std::string>(prepare::fermata_glyph(mark, font)), 1.0, above, false};
}

std::vector<ResolvedArticulation> resolve_stack_with_support(std::span<const model::ArticulationMark> marks,
                                                             bool above_by_default, const GlyphSupport& supported) {
    struct Entry {
        const model::ArticulationMark* mark;
        bool above;
    };
    std::vector<Entry> sorted;
    sorted.reserve(marks.size());
    for (const model::ArticulationMark& mark : marks) {
        sorted.push_back({&mark, is_above(mark, above_by_default)});
    }
    // False sorts before true, so marks below come first. Stability keeps marks of equal level in
    // their given order. Accent then staccato, both above, become staccato (level 0), accent
    // (level 1), which makes them neighbours for merging.
    base::stable_sort(sorted, [](const Entry& a, const Entry& b) {
        return std::tuple(a.above, kStackLevel[kind_of(*a.mark)]) < std::tuple(b.above, kStackLevel[kind_of(*b.mark)]);
    });

    std::vector<ResolvedArticulation> glyphs;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const model::ArticulationMark& mark = *sorted[i].mark;
        const bool above = sorted[i].above;
        ResolvedArticulation resolved{mark.position, nullptr, symbol_scale(mark.size), above, false};
        if (i + 1 < sorted.size()) {
            const model::ArticulationMark& next = *sorted[i + 1].mark;
            // One glyph can carry only one side, size and position, so both marks must agree on
            // these. An explicitly named glyph is never merged.
            if (sorted[i + 1].above == above && !mark.smufl && !next.smufl && mark.size == next.size &&
                mark.position == next.position) {
                // If the pair has no combined glyph or the font lacks it, this mark is drawn alone
                // and the next one may still pair with its successor.
                if (auto combined = combined_glyph(kind_of(mark), kind_of(next), above);
                    combined && supported(**combined)) {
                    resolved.glyph = std::move(*combined);
                    resolved.authored = has_position(mark.position) || has_position(next.position);
                    glyphs.push_back(std::move(resolved));
                    // Skips the second mark, already drawn by the combined glyph. Staccato,
                    // tenuto, accent thus yield articTenutoStaccato and a separate accent.
                    ++i;
                    continue;
                }
            }
        }
        resolved.glyph = single_glyph(mark, above, supported);
        resolved.authored = has_position(mark.position);
        glyphs.push_back(std::move(resolved));
    }
    return glyphs;
}

}  // namespace stavel_layout::annotations
