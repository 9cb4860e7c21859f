/*
 * Builds a bounded record of title, part names and key signatures by spending one budget in that
 * order. The walk over played events offers each key signature to an ordered map that holds the
 * smallest keys met so far and, once it is as large as the remaining budget, pushes out its
 * largest. Signature copies are pooled by source event while the map changes, so every stored
 * point takes a use and every dropped point gives one back. What was requested is counted apart
 * from what is kept, which is how an overflow shows after the budget is spent.
 */
#include "stavel/performance/plan/score_metadata.h"

#include <map>
#include <memory>
#include <tuple>

#include "base/checked.h"
#include "stavel/performance/plan/played_events.h"

namespace stavel_performance::plan {

namespace music = stavel_model::music;

namespace {

using KeyPointKey = std::tuple<Ratio, std::uint32_t, std::uint32_t, SourceId>;

/// One copy of a key signature per event, shared by every point made of it.
class SharedSignatures {
  public:
    // Copies the signature only when the source has no entry yet, so later passes over the same
    // event get the same pointer. Each call adds one use, to be given back through release when
    // the point is dropped.
    std::shared_ptr<const music::KeySignature> acquire(const SourceId& source, const music::KeySignature& signature) {
        auto [entry, inserted] = copies_.try_emplace(source);
        if (inserted) {
            entry->second.signature = std::make_shared<const music::KeySignature>(signature);
        }
        entry->second.uses = base::saturating_add<std::uint64_t>(entry->second.uses, 1);
        return entry->second.signature;
    }

    void release(const SourceId& source) {
        const auto entry = copies_.find(source);
        if (entry == copies_.end()) {
            return;
        }
        // Erasing the last use drops the pool's own pointer. A point that still holds the shared
        // pointer keeps the signature alive.
        if (entry->second.uses <= 1) {
            copies_.erase(entry);
        } else {
            --entry->second.uses;
        }
    }

  private:
    struct Copy {
        std::shared_ptr<const music::KeySignature> signature;
        std::uint64_t uses = 0;
    };
    std::map<SourceId, Copy> copies_;
};

}  // namespace

BoundedScoreMetadata bounded_score_metadata(const stavel_model::score::Score& score,
                                            const navigation::PlayOrder& play_order, std::uint32_t limit) {
    BoundedScoreMetadata metadata;
    std::uint64_t budget = limit;
    if (budget > 0 && score.title) {
        metadata.title = SharedText(*score.title);
        --budget;
    }
    // With a limit of 3, a title and 5 parts, the title takes 1, two names are kept and no budget
    // is left for key points, while requested starts at 6.
    const std::uint64_t named = std::min<std::uint64_t>(budget, score.parts.size());
    std::vector<SharedText> names;
    names.reserve(named);
    for (std::size_t p = 0; p < named; ++p) {
        names.emplace_back(score.parts[p].name);
    }
    metadata.part_names = SharedList(std::move(names));
    budget -= named;
    metadata.requested = base::saturating_add<std::uint64_t>(score.parts.size(), score.title ? 1 : 0);

    std::map<KeyPointKey, KeyPoint> points;
    SharedSignatures signatures;
    walk_played_events(score, play_order, [&](const PlayedEvent& event) {
        const auto* signature = std::get_if<music::KeySignature>(&event.value.kind);
        if (!signature) {
            return;
        }
        // Counted before the budget test, so signatures that find no room still make the result
        // overflowed.
        metadata.requested = base::saturating_add<std::uint64_t>(metadata.requested, 1);
        if (budget == 0) {
            return;
        }
        const Ratio qstamp = event.qstamp();
        const SourceId source{
            event.part, event.measure, event.event, 0, stavel_model::identity::ComponentKind::KeySignature, 0};
        const KeyPointKey key{qstamp, event.occurrence.index, event.part, source};
        const auto point = [&] {
            return KeyPoint{event.part, event.occurrence.index, source, qstamp, signatures.acquire(source, *signature)};
        };
        // The key includes the source, so the point being replaced holds a use of this same
        // source; releasing it before acquiring again leaves the count as it was.
        if (auto existing = points.find(key); existing != points.end()) {
            signatures.release(source);
            existing->second = point();
        } else if (points.size() < budget) {
            points.emplace(key, point());
        } else if (key < std::prev(points.end())->first) {
            // The budget is at least 1 here, so the full map has a last element. With a budget of
            // 2 and points at 0 and 8, one at 4 goes in and the one at 8 goes out.
            points.emplace(key, point());
            const auto largest = std::prev(points.end());
            signatures.release(largest->second.source);
            points.erase(largest);
        }
    });
    std::vector<KeyPoint> kept;
    kept.reserve(points.size());
    for (auto& [key, point] : points) {
        kept.push_back(std::move(point));
    }
    metadata.key_points = SharedList(std::move(kept));
    metadata.overflowed = metadata.requested > limit;
    return metadata;
}

}  // namespace stavel_performance::plan
