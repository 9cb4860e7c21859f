// Slur ends that a MusicXML part leaves unpaired: a start never stopped and a stop that closes nothing.
#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "fmt/format.h"
#include "orvik/musicxml/read/codes.h"
#include "orvik/musicxml/read/reader.h"

namespace orvik_core::musicxml::read {

namespace {

/// Where a list of slur ends stands in the part: grace notes before their note, their note, the grace notes after it.
enum class Phase : std::uint8_t { GraceBefore, Note, GraceAfter };

/// One element's slur ends (a note, chord or grace note) and when it sounds.
struct SlurSite {
    std::vector<model::SlurAttachment>* slurs = nullptr;
    std::uint32_t measure_index = 0;
    std::uint32_t measure_number = 1;
    model::Fraction start;
    Phase phase = Phase::Note;
    std::size_t voice = 0;
    std::size_t order = 0;  ///< the element's place within its voice

    [[nodiscard]] auto key() const { return std::tie(measure_index, start, phase, voice, order); }
};

std::vector<SlurSite> slur_sites(model::Part& part) {
    std::vector<SlurSite> sites;
    for (std::size_t v = 0; v < part.voices.size(); ++v) {
        std::size_t order = 0;
        for (model::TimedEvent& event : part.voices[v].events) {
            const auto add = [&](std::vector<model::SlurAttachment>& slurs, Phase phase) {
                if (!slurs.empty()) {
                    sites.push_back({&slurs, event.measure.index, event.measure.number, event.start, phase, v, order});
                }
                ++order;
            };
            const auto add_group = [&](model::GraceGroupAttachment& group, Phase phase) {
                add(group.slurs, phase);
                for (model::GraceEvent& grace : group.events) {
                    add(grace.slurs, phase);
                }
            };
            for (model::GraceGroupAttachment& group : event.attachments.grace_groups) {
                add_group(group, Phase::GraceBefore);
            }
            add(event.attachments.slurs, Phase::Note);
            if (model::CarrierAttachments* facts = event.attachments.carrier.if_set()) {
                for (model::GraceGroupAttachment& group : facts->after_grace_groups) {
                    add_group(group, Phase::GraceAfter);
                }
            }
        }
    }
    std::stable_sort(sites.begin(), sites.end(),
                     [](const SlurSite& a, const SlurSite& b) { return a.key() < b.key(); });
    return sites;
}

/// One slur end and the site it stands at.
struct End {
    const model::SlurAttachment* slur = nullptr;
    std::size_t site = 0;
};

/// The ends a pairing leaves: starts that nothing stops, stops that close nothing, and starts whose number a later
/// start took over while they were open.
struct Unpaired {
    std::vector<End> starts;
    std::vector<End> stops;
    std::vector<End> taken_over;
};

/// Pairs slur ends by number as the engraving pairs them; `groups` holds the ends of one site each, in the order the
/// sites sound. A note's stops come before its starts, so a note that ends a slur and starts the next of the same
/// number ends the open one first; a start of a number already open takes the number over, and the older start
/// then never closes.
Unpaired pair_by_number(const std::vector<std::vector<End>>& groups) {
    Unpaired left;
    std::map<std::uint32_t, End> open;
    const auto is_stop = [](const End& end) { return end.slur->role == model::SlurRole::Stop; };
    for (const std::vector<End>& group : groups) {
        for (const End& end : group) {
            if (is_stop(end) && open.erase(end.slur->id) == 0) {
                left.stops.push_back(end);
            }
        }
        for (const End& end : group) {
            if (!is_stop(end)) {
                if (const auto found = open.find(end.slur->id); found != open.end()) {
                    left.taken_over.push_back(found->second);
                }
                open.insert_or_assign(end.slur->id, end);
            }
        }
    }
    for (const auto& [number, start] : open) {
        left.starts.push_back(start);
    }
    return left;
}

/// The ends of these sites, one group a site; with `only`, just the ends it holds.
std::vector<std::vector<End>> end_groups(const std::vector<SlurSite>& sites, std::span<const std::size_t> order,
                                         const std::set<const model::SlurAttachment*>* only) {
    std::vector<std::vector<End>> groups;
    for (const std::size_t site : order) {
        std::vector<End> group;
        for (const model::SlurAttachment& slur : *sites[site].slurs) {
            if (only == nullptr || only->contains(&slur)) {
                group.push_back(End{&slur, site});
            }
        }
        if (!group.empty()) {
            groups.push_back(std::move(group));
        }
    }
    return groups;
}

}  // namespace

void drop_unpaired_slurs(Reader& reader, model::Part& part) {
    const std::vector<SlurSite> sites = slur_sites(part);
    std::vector<End> never_stopped;
    std::set<const model::SlurAttachment*> loose;  // ends that may pair with an end of another voice
    // Each voice first: files number the slurs of each voice on their own, so two voices can both have a slur 1.
    std::vector<std::vector<std::size_t>> by_voice(part.voices.size());
    for (std::size_t site = 0; site < sites.size(); ++site) {
        by_voice[sites[site].voice].push_back(site);
    }
    for (const std::vector<std::size_t>& order : by_voice) {
        const Unpaired left = pair_by_number(end_groups(sites, order, nullptr));
        never_stopped.insert(never_stopped.end(), left.taken_over.begin(), left.taken_over.end());
        for (const auto* ends : {&left.starts, &left.stops}) {
            for (const End& end : *ends) {
                loose.insert(end.slur);
            }
        }
    }
    // Then a slur that runs from one voice into another, such as from one staff to the other.
    std::vector<std::size_t> all(sites.size());
    for (std::size_t site = 0; site < sites.size(); ++site) {
        all[site] = site;
    }
    const Unpaired left = pair_by_number(end_groups(sites, all, &loose));
    never_stopped.insert(never_stopped.end(), left.taken_over.begin(), left.taken_over.end());
    never_stopped.insert(never_stopped.end(), left.starts.begin(), left.starts.end());

    std::vector<std::pair<End, bool>> dropped;  // the end, and whether it is a stop
    for (const End& end : never_stopped) {
        dropped.emplace_back(end, false);
    }
    for (const End& end : left.stops) {
        dropped.emplace_back(end, true);
    }
    if (dropped.empty()) {
        return;
    }
    std::stable_sort(dropped.begin(), dropped.end(),
                     [](const auto& a, const auto& b) { return a.first.site < b.first.site; });
    std::set<const model::SlurAttachment*> gone;
    for (const auto& [end, stop] : dropped) {
        gone.insert(end.slur);
        const std::uint32_t measure = sites[end.site].measure_number;
        reader.warn(codes::unpaired_slur,
                    stop ? fmt::format("<slur number=\"{}\" type=\"stop\"> in measure {} stops no open slur; ignored",
                                       end.slur->id, measure)
                         : fmt::format("<slur number=\"{}\" type=\"start\"> in measure {} is never stopped; the slur "
                                       "is left out",
                                       end.slur->id, measure));
    }
    for (const SlurSite& site : sites) {
        std::erase_if(*site.slurs, [&](const model::SlurAttachment& slur) { return gone.contains(&slur); });
    }
}

}  // namespace orvik_core::musicxml::read
