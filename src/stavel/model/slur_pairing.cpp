/*
 * Pairs slur marks in two passes over one list. The first keeps at most one open mark per part,
 * voice and number and records what each later mark closes. The second reads that record and tries
 * the stops still unmatched against starts left open in another voice of the part. Results are
 * indexes into the list as given, so it must keep its order between the call and their use.
 */
#include "stavel/model/slur_pairing.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <tuple>
#include <utility>

namespace stavel_model::notation {

std::vector<std::size_t> slur_pairing_order(std::span<const SlurMark> marks) {
    std::vector<std::size_t> order(marks.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stability keeps the written order inside both groups: start, stop, continue comes out as 1,
    // 2, 0.
    std::ranges::stable_partition(order, [&](std::size_t k) { return marks[k].phase != SpannerPhase::Start; });
    return order;
}

std::vector<std::optional<std::size_t>> pair_slur_marks(std::span<const SlurMarkEnd> marks) {
    std::vector<std::optional<std::size_t>> closes(marks.size());
    std::vector<bool> closed(marks.size(), false);
    std::map<std::tuple<std::size_t, std::uint8_t, std::uint8_t>, std::size_t> open;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const SlurMarkEnd& mark = marks[i];
        const std::tuple key{mark.part, mark.voice, mark.number};
        if (mark.phase != SpannerPhase::Start) {
            const auto found = open.find(key);
            if (found == open.end()) {
                continue;
            }
            closes[i] = found->second;
            closed[found->second] = true;
            open.erase(found);
            // A continue goes on to open the next slur under the same key; one that found nothing
            // open has already been skipped and opens none.
            if (mark.phase != SpannerPhase::Continue) {
                continue;
            }
        }
        open.insert_or_assign(key, i);
    }
    // The starts and stops left alone in their voice, by part and number.
    const auto opens = [&](std::size_t i) {
        // A continue counts as open only if it closed something, in step with the first pass.
        return !closed[i] &&
               (marks[i].phase == SpannerPhase::Start || (marks[i].phase == SpannerPhase::Continue && closes[i]));
    };
    std::map<std::pair<std::size_t, std::uint8_t>, std::size_t> lone;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const std::pair key{marks[i].part, marks[i].number};
        if (opens(i)) {
            lone.insert_or_assign(key, i);
            continue;
        }
        if (marks[i].phase != SpannerPhase::Stop || closes[i]) {
            // The part takes the number up again: the lone start's slur is not this one.
            lone.erase(key);
            continue;
        }
        const auto found = lone.find(key);
        const auto before = [&](const SlurMarkEnd& a, const SlurMarkEnd& b) {
            return std::tie(a.measure, a.onset) < std::tie(b.measure, b.onset);
        };
        // The start must be strictly earlier in time, not just in the list: a start and a stop at
        // the same onset in two voices stay unpaired, and the start remains for a later stop.
        if (found != lone.end() && marks[found->second].voice != marks[i].voice &&
            before(marks[found->second], marks[i])) {
            closes[i] = found->second;
            lone.erase(found);
        }
    }
    return closes;
}

}  // namespace stavel_model::notation
