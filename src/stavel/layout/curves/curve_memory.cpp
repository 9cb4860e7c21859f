/*
 * Stores finished curve searches and port trials in two maps keyed by the piece's identity, and
 * hands one back when an equal question is asked. A question views data the caller owns, so
 * remembering copies it into a Piece, and recalling walks the list under the identity until one
 * Piece matches. Solutions are put on a rebuilt shape both on the way in and on the way out. Each
 * stored item carries the pass that last used it; open_pass advances that count and drops stale
 * items, so it belongs before the recalls of a pass.
 */
#include "stavel/layout/curves/curve_memory.h"

#include <algorithm>

#include "stavel/layout/geometry/shape_value.h"
#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::curves {

namespace {

using shape::same_bits;

bool same_point(const Point& a, const Point& b) {
    return same_bits(a.x, b.x) && same_bits(a.y, b.y);
}

// Two absent values are equal, and an absent one differs from any number. The has_value test runs
// first, so b is read only when both hold a value.
bool same_bits_if_any(const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
}

// Candidates are compared position by position, so the same points in another order make a
// different end. The size test has to come before the loop, which indexes both lists with one
// counter.
bool same_endpoint(const CurveEndpoint& a, const CurveEndpoint& b) {
    if (a.anchor != b.anchor || a.reference != b.reference || a.size() != b.size() ||
        !same_bits_if_any(a.staff_top, b.staff_top)) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_point(a.candidate(i), b.candidate(i))) {
            return false;
        }
    }
    // Ends that share one owner list match without reading it. Otherwise a missing list counts as
    // an empty one: null against an empty list gives 0 and 0 and matches, null against one entry
    // gives 0 and 1 and does not. The na == 0 test also keeps a null list from being dereferenced.
    if (a.owners == b.owners) {
        return true;
    }
    const std::size_t na = a.owners ? a.owners->size() : 0;
    const std::size_t nb = b.owners ? b.owners->size() : 0;
    return na == nb && (na == 0 || *a.owners == *b.owners);
}

// The fields are listed by hand. A field added to CurveInput that affects the search has to be
// compared here too, or a stored answer would be returned for a different question.
bool same_input(const CurveInput& a, const CurveInput& b) {
    return a.is_slur == b.is_slur && a.linked_pair == b.linked_pair && a.preferred_pair == b.preferred_pair &&
           a.routed_pair == b.routed_pair && a.identity == b.identity && same_endpoint(a.start, b.start) &&
           same_endpoint(a.end, b.end) && a.above == b.above && a.endpoints_locked == b.endpoints_locked &&
           a.start_locked == b.start_locked && a.end_locked == b.end_locked &&
           same_bits(a.staff_scale, b.staff_scale) && same_bits(a.extra_height, b.extra_height) &&
           a.line_style.kind == b.line_style.kind &&
           same_bits_if_any(a.line_style.dash_length, b.line_style.dash_length) &&
           same_bits_if_any(a.line_style.space_length, b.line_style.space_length) && a.is_segment == b.is_segment;
}

/// The solution with a collision shape of its own on the same geometry, which builds its query structures afresh.
std::optional<CurveSolution> with_fresh_shape(const CurveSolution& stored) {
    auto shape = EngravingShape::make(stored.shape.geometry(), stored.shape.transform());
    if (!shape) {
        return std::nullopt;
    }
    // The copy carries every other part of the solution over unchanged; the stored one stays as it
    // was and can be recalled again.
    CurveSolution fresh = stored;
    fresh.shape = std::move(*shape);
    return fresh;
}

bool same_settings(const CurveSearchSettings& a, const CurveSearchSettings& b) {
    return same_bits(a.end_thickness, b.end_thickness) && same_bits(a.mid_thickness, b.mid_thickness) &&
           same_bits(a.clearance, b.clearance) && a.trial_budget == b.trial_budget;
}

bool same_summary(const CurveSearchSummary& a, const CurveSearchSummary& b) {
    return a.searched == b.searched && a.ended_perfect == b.ended_perfect &&
           same_bits_if_any(a.best_certified_score, b.best_certified_score);
}

/// The trial with its solution on a collision shape of its own; none when that shape cannot be made again.
std::optional<CoherentEndpointTrial> with_fresh_shape(const CoherentEndpointTrial& stored) {
    auto solution = with_fresh_shape(stored.solution);
    if (!solution) {
        return std::nullopt;
    }
    return CoherentEndpointTrial{stored.input, std::move(*solution), stored.targets};
}

template <class Kept>
void drop_unasked(std::map<scene::ObjectKey, std::vector<Kept>>& kept, std::uint64_t pass) {
    for (auto it = kept.begin(); it != kept.end();) {
        // An item survives one whole pass without being asked for. When pass 5 opens, one last
        // used in pass 4 stays (4 + 1 < 5 is false) and one last used in pass 3 goes (3 + 1 < 5).
        std::erase_if(it->second, [&](const Kept& k) { return k.pass + 1 < pass; });
        // An identity whose list has run empty is removed as well, so the map does not gather keys
        // of pieces that are gone. The iterator comes from erase, because the erased one is no
        // longer valid.
        it = it->second.empty() ? kept.erase(it) : std::next(it);
    }
}

}  // namespace

/// What a search read of one obstacle: the obstacle as given, and the class and key of the object it names, which
/// the witness of an uncertified tie reports.
struct CurveMemory::Obstacle {
    ObjectId owner = 0;
    CurveObstacleGroup group;
    CurveObstacleRouting routing = CurveObstacleRouting::Floor;
    collision::ObjectClass object_class = collision::ObjectClass::Other;
    scene::ObjectKey key;
    shape::ShapeValue shape;

    // The owner is an index into the scene, and in a rebuilt scene the same index may name another
    // object, hence the comparison of class and key as well. The range test must stay ahead of
    // both reads of objects.
    [[nodiscard]] bool same_as(const CurveObstacle& o, std::span<const scene::PlacedObject> objects) const {
        return owner == o.owner && o.owner < objects.size() && group == o.group && routing == o.routing &&
               object_class == objects[o.owner].object_class && key == objects[o.owner].key && shape.same_as(o.shape);
    }
};

/// What one search of a piece read, as `CurveSearchQuestion` gives it.
struct CurveMemory::Piece {
    CurveInput input;
    std::uint32_t system_index = 0;
    std::uint32_t part_index = 0;
    std::uint8_t staff = 0;
    CurveSearchSettings settings;
    std::vector<Obstacle> obstacles;
    std::vector<std::pair<ObjectId, CurveObstacleRouting>> retry;

    /// None when the question names an obstacle outside its scene.
    [[nodiscard]] static std::optional<Piece> of(const CurveSearchQuestion& q) {
        // Checked before anything is copied, because the loop below indexes the scene by owner.
        if (std::ranges::any_of(q.obstacles, [&](const CurveObstacle& o) { return o.owner >= q.objects.size(); })) {
            return std::nullopt;
        }
        // The retry span is copied into a vector, since the question's view may not outlive the
        // call.
        Piece piece{.input = q.input,
                    .system_index = q.system_index,
                    .part_index = q.part_index,
                    .staff = q.staff,
                    .settings = q.settings,
                    .obstacles = {},
                    .retry = {q.retry.begin(), q.retry.end()}};
        piece.obstacles.reserve(q.obstacles.size());
        for (const CurveObstacle& o : q.obstacles) {
            const scene::PlacedObject& object = q.objects[o.owner];
            piece.obstacles.push_back({.owner = o.owner,
                                       .group = o.group,
                                       .routing = o.routing,
                                       .object_class = object.object_class,
                                       .key = object.key,
                                       .shape = shape::ShapeValue::of(o.shape)});
        }
        return piece;
    }

    // Obstacles and retries are matched in order, so the same set listed differently is a miss and
    // leads to a new search. The plain number comparisons stand first and settle most mismatches
    // before any shape is compared.
    [[nodiscard]] bool same_as(const CurveSearchQuestion& q) const {
        return system_index == q.system_index && part_index == q.part_index && staff == q.staff &&
               same_settings(settings, q.settings) && obstacles.size() == q.obstacles.size() &&
               std::ranges::equal(retry, q.retry) && same_input(input, q.input) &&
               std::ranges::equal(obstacles, q.obstacles, [&](const Obstacle& kept, const CurveObstacle& o) {
                   return kept.same_as(o, q.objects);
               });
    }
};

// One answered search: the question by value, the answer, and its age in passes.
struct CurveMemory::Entry {
    Piece piece;
    RecalledCurve answer;
    std::uint64_t pass = 0;  ///< the last pass that asked for it
};

// One tried pair of ends. An empty outcome is itself a result: the trial ran and gave no certified
// curve.
struct CurveMemory::Trial {
    Piece piece;
    std::pair<Point, Point> ends;
    std::pair<CurveEndpointTarget, CurveEndpointTarget> targets;
    std::optional<CurveSearchSummary> plain;
    /// With a collision shape of its own, as a search answer is kept.
    std::optional<CoherentEndpointTrial> outcome;
    std::uint64_t pass = 0;

    // A trial made with a plain summary does not answer a question without one, nor the reverse.
    // The presence test guards the next one, which dereferences q.plain only when both sides have
    // a summary. The piece, the costliest part, is compared last.
    [[nodiscard]] bool answers(const CurveTrialQuestion& q) const {
        return same_point(ends.first, q.ends.first) && same_point(ends.second, q.ends.second) && targets == q.targets &&
               plain.has_value() == (q.plain != nullptr) && (!plain || same_summary(*plain, *q.plain)) &&
               piece.same_as(q.piece);
    }
};

// These are defaulted here and not in the header because the maps hold Entry and Trial, which are
// complete types only from this point on.
CurveMemory::CurveMemory() = default;
CurveMemory::CurveMemory(CurveMemory&&) noexcept = default;
CurveMemory& CurveMemory::operator=(CurveMemory&&) noexcept = default;
CurveMemory::~CurveMemory() = default;

void CurveMemory::open_pass() {
    ++pass_;
    drop_unasked(entries_, pass_);
    drop_unasked(trials_, pass_);
}

std::optional<RecalledCurve> CurveMemory::recall(const CurveSearchQuestion& question) {
    const auto it = entries_.find(question.input.identity);
    if (it == entries_.end()) {
        return std::nullopt;
    }
    // Several questions can stand under one identity, for instance a piece searched before and
    // after its surroundings moved. The first match in order of storing answers.
    for (Entry& entry : it->second) {
        if (!entry.piece.same_as(question)) {
            continue;
        }
        auto solution = with_fresh_shape(entry.answer.solution);
        // A shape that cannot be rebuilt is reported as a miss: neither the entry's pass nor the
        // recall count changes, and the caller is left to search again.
        if (!solution) {
            return std::nullopt;
        }
        // Renewing the pass is what keeps an answer alive: recalled in pass 4, it is still there
        // when pass 5 opens.
        entry.pass = pass_;
        ++recalled_;
        return RecalledCurve{std::move(*solution), entry.answer.first_search, entry.answer.arc_meets_own_accidental};
    }
    return std::nullopt;
}

void CurveMemory::remember(const CurveSearchQuestion& question, const CurveSolution& solution,
                           const CurveSearchSummary& first_search, std::optional<bool> arc_meets_own_accidental) {
    auto piece = Piece::of(question);
    // The scene's shape builds collision structures as it is asked; the memory keeps its geometry alone.
    auto kept = with_fresh_shape(solution);
    // Both parts are made before the map is touched, since operator[] below would otherwise leave
    // an empty list behind for a question that is not kept.
    if (!piece || !kept) {
        return;
    }
    // Appended without looking for an equal question already stored, so callers are expected to
    // recall first and remember only after a miss.
    entries_[question.input.identity].push_back({.piece = std::move(*piece),
                                                 .answer = {std::move(*kept), first_search, arc_meets_own_accidental},
                                                 .pass = pass_});
}

// The two levels of optional mean different things: an empty outer value says there is nothing to
// reuse, while an outer value holding an empty inner one says the trial is known to fail and need
// not be repeated.
std::optional<std::optional<CoherentEndpointTrial>> CurveMemory::recall(const CurveTrialQuestion& question) {
    const auto it = trials_.find(question.piece.input.identity);
    if (it == trials_.end()) {
        return std::nullopt;
    }
    for (Trial& trial : it->second) {
        if (!trial.answers(question)) {
            continue;
        }
        std::optional<CoherentEndpointTrial> outcome;
        if (trial.outcome) {
            outcome = with_fresh_shape(*trial.outcome);
            // A stored curve whose shape fails to rebuild must not pass for a failed trial, so the
            // outer value is left empty here.
            if (!outcome) {
                return std::nullopt;
            }
        }
        trial.pass = pass_;
        ++recalled_;
        // Returning the inner optional wraps it, so even an empty outcome reaches the caller as a
        // present answer.
        return outcome;
    }
    return std::nullopt;
}

void CurveMemory::remember(const CurveTrialQuestion& question, const std::optional<CoherentEndpointTrial>& outcome) {
    auto piece = Piece::of(question.piece);
    if (!piece) {
        return;
    }
    // An uncertified trial is stored with kept left empty; a certified one whose shape cannot be
    // rebuilt is not stored at all.
    std::optional<CoherentEndpointTrial> kept;
    if (outcome) {
        kept = with_fresh_shape(*outcome);
        if (!kept) {
            return;
        }
    }
    trials_[question.piece.input.identity].push_back(
        {.piece = std::move(*piece),
         .ends = question.ends,
         .targets = question.targets,
         .plain = question.plain != nullptr ? std::optional(*question.plain) : std::nullopt,
         .outcome = std::move(kept),
         .pass = pass_});
}

// Counts stored searches over all identities; the trials are not included.
std::size_t CurveMemory::size() const {
    std::size_t n = 0;
    for (const auto& [identity, list] : entries_) {
        n += list.size();
    }
    return n;
}

}  // namespace stavel_layout::curves
