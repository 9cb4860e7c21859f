// Slurs that "(" and ")" cannot write: a slur that opens in one voice and closes in another (a start left open at the
// end of its voice and a stop met with nothing open, paired by slur id in the order of their measures), a slur that
// opens on the note where another closes, which "(" before the note would open before the other closed, and a slur
// that closes while a later one is still open, which ")" would take for the later one. Each becomes a carrier pair
// instead.
#include <algorithm>

#include "orvik/to_abc/voice_text.h"

namespace orvik_core::to_abc {

namespace {

struct Dangler {
    std::size_t voice = 0;
    std::size_t event = 0;
    std::size_t slur = 0;
    std::uint32_t id = 0;
    std::uint32_t measure = 0;
};

bool score_order(const Dangler& a, const Dangler& b) {
    if (a.measure != b.measure) {
        return a.measure < b.measure;
    }
    return a.voice != b.voice ? a.voice < b.voice : a.event < b.event;
}

}  // namespace

XvoiceEmits detect_cross_voice_slurs(std::span<const model::Voice* const> voices) {
    std::vector<Dangler> starts;
    std::vector<Dangler> stops;
    std::vector<std::pair<Dangler, Dangler>> chained;
    for (std::size_t v = 0; v < voices.size(); ++v) {
        const std::vector<model::TimedEvent>& events = voices[v]->events;
        std::vector<Dangler> open;
        std::vector<Dangler> chain_starts;  // slurs that open where another closes, waiting for their stop
        for (std::size_t e = 0; e < events.size(); ++e) {
            const std::vector<model::SlurAttachment>& slurs = events[e].attachments.slurs;
            const bool closes = std::any_of(slurs.begin(), slurs.end(), [](const model::SlurAttachment& slur) {
                return slur.role == model::SlurRole::Stop;
            });
            for (std::size_t s = 0; s < slurs.size(); ++s) {
                const Dangler here{v, e, s, slurs[s].id, events[e].measure.index};
                const auto chain = std::find_if(chain_starts.begin(), chain_starts.end(), [&](const Dangler& start) {
                    return start.id == here.id && start.event < e;
                });
                if (slurs[s].role != model::SlurRole::Stop) {
                    (closes ? chain_starts : open).push_back(here);
                } else if (chain != chain_starts.end()) {
                    chained.emplace_back(*chain, here);
                    chain_starts.erase(chain);
                } else if (!open.empty()) {
                    // ")" closes the newest open slur; a stop of an older one, which crosses it, goes as a carrier.
                    const auto own = std::find_if(open.rbegin(), open.rend(),
                                                  [&](const Dangler& start) { return start.id == here.id; });
                    if (own != open.rend() && own != open.rbegin()) {
                        chained.emplace_back(*own, here);
                        open.erase(std::next(own).base());
                    } else {
                        open.pop_back();  // closes inside the voice, whatever its id
                    }
                } else {
                    stops.push_back(here);
                }
            }
        }
        starts.insert(starts.end(), open.begin(), open.end());
        starts.insert(starts.end(), chain_starts.begin(), chain_starts.end());
    }

    XvoiceEmits emits;
    std::uint32_t pair = 0;
    const auto emit = [&](const Dangler& start, const Dangler& stop) {
        ++pair;
        emits[{start.voice, start.event}].push_back({start.slur, pair, model::SlurRole::Start});
        emits[{stop.voice, stop.event}].push_back({stop.slur, pair, model::SlurRole::Stop});
    };
    for (const auto& [start, stop] : chained) {
        emit(start, stop);
    }
    if (starts.empty() || stops.empty()) {
        return emits;
    }
    const auto by_id = [](std::vector<Dangler>& danglers) {
        std::map<std::uint32_t, std::vector<Dangler>> grouped;
        for (const Dangler& dangler : danglers) {
            grouped[dangler.id].push_back(dangler);
        }
        for (auto& [id, group] : grouped) {
            std::stable_sort(group.begin(), group.end(), score_order);
        }
        return grouped;
    };
    const auto grouped_starts = by_id(starts);
    const auto grouped_stops = by_id(stops);
    for (const auto& [id, opening] : grouped_starts) {
        const auto closing = grouped_stops.find(id);
        if (closing == grouped_stops.end()) {
            continue;
        }
        for (std::size_t k = 0; k < std::min(opening.size(), closing->second.size()); ++k) {
            emit(opening[k], closing->second[k]);
        }
    }
    return emits;
}

}  // namespace orvik_core::to_abc
