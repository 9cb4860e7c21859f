#include "stavel/musicxml/parser/part.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "base/invariant.h"
#include "stavel/musicxml/parser/measure.h"
#include "stavel/musicxml/parser/part_state.h"

namespace stavel_musicxml::parser {
namespace {

namespace music = stavel_model::music;
namespace notation = stavel_model::notation;
namespace score = stavel_model::score;
using stavel_model::ratio::Ratio;

/// The address of one note in a part: measure, event and, in a chord, member.
struct NoteLocation {
    std::size_t measure = 0;
    std::size_t event = 0;
    std::optional<std::size_t> member;

    friend auto operator<=>(const NoteLocation& a, const NoteLocation& b) {
        return std::tuple(a.measure, a.event, a.member.value_or(0)) <=>
               std::tuple(b.measure, b.event, b.member.value_or(0));
    }
};

using Lane = std::pair<std::uint8_t, std::uint8_t>;  // staff, voice

score::Note& note_at(score::Part& part, const NoteLocation& at) {
    score::Event& event = part.measures.at(at.measure).events.at(at.event);
    if (at.member) {
        auto* chord = std::get_if<score::event::Chord>(&event.kind);
        base::invariant(chord != nullptr, "a chord member location names a chord");
        return chord->members.at(*at.member).note;
    }
    auto* note = std::get_if<score::Note>(&event.kind);
    base::invariant(note != nullptr, "a note location names a note");
    return *note;
}

/// One note of the part in part order, with its own lane and its event's.
struct PartNote {
    NoteLocation at;
    score::Note* note;
    Lane lane;        ///< the note's own staff and voice (a chord member's own)
    Lane event_lane;  ///< its event's
};

std::vector<PartNote> notes_in_order(score::Part& part) {
    std::vector<PartNote> result;
    for (std::size_t m = 0; m < part.measures.size(); ++m) {
        auto& events = part.measures[m].events;
        for (std::size_t e = 0; e < events.size(); ++e) {
            Lane event_lane{events[e].staff, events[e].voice};
            if (auto* note = std::get_if<score::Note>(&events[e].kind)) {
                result.push_back(PartNote{{m, e, std::nullopt}, note, event_lane, event_lane});
            } else if (auto* chord = std::get_if<score::event::Chord>(&events[e].kind)) {
                for (std::size_t k = 0; k < chord->members.size(); ++k) {
                    auto& member = chord->members[k];
                    result.push_back(PartNote{{m, e, k}, &member.note, Lane{member.staff, member.voice}, event_lane});
                }
            }
        }
    }
    return result;
}

std::string measure_note_location(const score::Part& part, std::size_t measure) {
    return measure_location(part.id, part.measures[measure].number);
}

// ---- Unstopped ties ----

using TieKey = std::tuple<std::uint8_t, std::uint8_t, music::Step, Ratio, std::int8_t>;

TieKey tie_key(const PartNote& entry) {
    const auto& pitch = *entry.note->pitch;
    return TieKey{entry.lane.first, entry.lane.second, pitch.step, pitch.alter, pitch.octave};
}

/// The onset of every note on its event's lane-local time line, which advances measure by measure by the extent
/// each lane fills (lanes without events in a measure do not advance).
std::vector<Ratio> lane_onsets(const score::Part& part, const std::vector<PartNote>& order) {
    std::vector<Ratio> onsets(order.size());
    std::map<Lane, Ratio> lane_start;
    std::size_t next = 0;
    for (std::size_t m = 0; m < part.measures.size(); ++m) {
        const auto& measure = part.measures[m];
        for (; next < order.size() && order[next].at.measure == m; ++next) {
            const auto& event = measure.events[order[next].at.event];
            onsets[next] = lane_start[order[next].event_lane] + event.offset;
        }
        std::set<Lane> lanes;
        for (const auto& event : measure.events) {
            lanes.emplace(event.staff, event.voice);
        }
        for (const Lane& lane : lanes) {
            lane_start[lane] = lane_start[lane] + measure.rhythmic_extent(lane.first, lane.second);
        }
    }
    return onsets;
}

/// A lyric line of a note: its number text and verse.
using LyricLine = std::pair<std::string_view, std::uint8_t>;

/// The lyric lines a tie's start must also carry for a note to continue it, sorted; none when the note begins a
/// new word (a single or beginning syllable), since a tie never ends on such a note.
std::optional<std::vector<LyricLine>> lines_continued(const score::Note& target) {
    std::vector<LyricLine> lines;
    for (const auto& lyric : target.lyrics) {
        if (lyric.syllabic != score::Syllabic::Middle && lyric.syllabic != score::Syllabic::End) {
            return std::nullopt;
        }
        lines.emplace_back(lyric.number, lyric.verse);
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

/// The notes that could end one tie (same lane, pitch and onset) that continue the same lyric lines, in part
/// order, with the first not yet taken found by skipping over taken runs.
class StopCandidates {
  public:
    void add(std::size_t note) {
        notes_.push_back(note);
        next_.push_back(next_.size());
    }

    /// The first candidate after `start` in part order that is not taken yet.
    std::optional<std::size_t> first_after(std::size_t start) {
        std::size_t at = untaken_from(
            static_cast<std::size_t>(std::upper_bound(notes_.begin(), notes_.end(), start) - notes_.begin()));
        return at < notes_.size() ? std::optional(notes_[at]) : std::nullopt;
    }

    void take(std::size_t note) {
        auto at = static_cast<std::size_t>(std::lower_bound(notes_.begin(), notes_.end(), note) - notes_.begin());
        next_[at] = at + 1;
    }

  private:
    std::size_t untaken_from(std::size_t at) {
        std::size_t root = at;
        while (root < next_.size() && next_[root] != root) {
            root = next_[root];
        }
        while (at < next_.size() && next_[at] != at) {
            std::size_t step = next_[at];
            next_[at] = root;
            at = step;
        }
        return root;
    }

    std::vector<std::size_t> notes_;
    std::vector<std::size_t> next_;  ///< itself when untaken, else a later index to look at
};

bool can_take_a_stop(const score::Note& note) {
    if (!note.ties.empty()) {
        return false;
    }
    return std::none_of(note.tied.begin(), note.tied.end(), [](const notation::TiedMark& mark) {
        return mark.phase == score::LifecyclePhase::Continue || mark.phase == score::LifecyclePhase::Start;
    });
}

/// The notes whose tie start no later stop of the same lane and pitch closes, in the order they were opened.
std::vector<std::size_t> unstopped_starts(const std::vector<PartNote>& order) {
    std::vector<std::size_t> open;  // indices into `order`
    std::vector<bool> still_open;
    std::map<TieKey, std::vector<std::size_t>> open_by_key;  // positions in `open`
    for (std::size_t i = 0; i < order.size(); ++i) {
        const score::Note& note = *order[i].note;
        if (!note.pitch || note.ties.empty()) {
            continue;
        }
        TieKey key = tie_key(order[i]);
        if (note.ties.stop) {
            if (auto found = open_by_key.find(key); found != open_by_key.end()) {
                for (std::size_t position : found->second) {
                    still_open[position] = false;
                }
                found->second.clear();
            }
        }
        if (note.ties.start) {
            open_by_key[key].push_back(open.size());
            open.push_back(i);
            still_open.push_back(true);
        }
    }
    std::vector<std::size_t> unstopped;
    for (std::size_t position = 0; position < open.size(); ++position) {
        if (still_open[position]) {
            unstopped.push_back(open[position]);
        }
    }
    return unstopped;
}

/// Notes that could take a stop, by lane, pitch and onset, then by the lyric lines they continue.
using StopIndex = std::map<std::tuple<TieKey, Ratio>, std::map<std::vector<LyricLine>, StopCandidates>>;

StopIndex stop_candidates(const std::vector<PartNote>& order, const std::vector<Ratio>& onsets) {
    StopIndex candidates;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (!order[i].note->pitch || !can_take_a_stop(*order[i].note)) {
            continue;
        }
        if (auto lines = lines_continued(*order[i].note)) {
            candidates[{tie_key(order[i]), onsets[i]}][std::move(*lines)].add(i);
        }
    }
    return candidates;
}

/// The number of the note's tie start, 1 where the start names none.
std::uint8_t start_number(const score::Note& note) {
    for (const auto& mark : note.tied) {
        if (mark.phase == score::LifecyclePhase::Start) {
            return mark.number;
        }
    }
    return 1;
}

/// The note's lyric lines, sorted.
std::vector<LyricLine> lyric_lines(const score::Note& note) {
    std::vector<LyricLine> lines;
    lines.reserve(note.lyrics.size());
    for (const auto& lyric : note.lyrics) {
        lines.emplace_back(lyric.number, lyric.verse);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

/// Takes the first untaken note after `start` of the same lane and pitch that sounds when the start ends and
/// continues only lyric lines the start has: with none, only a note without lyrics.
std::optional<std::size_t> take_stop(StopIndex& candidates, const std::vector<PartNote>& order,
                                     const std::vector<Ratio>& onsets, std::size_t start) {
    const score::Note& note = *order[start].note;
    const Ratio end = onsets[start] + (score::is_grace(note.kind) ? Ratio{} : note.duration);
    auto found = candidates.find({tie_key(order[start]), end});
    if (found == candidates.end()) {
        return std::nullopt;
    }
    const std::vector<LyricLine> own_lines = lyric_lines(note);
    std::optional<std::size_t> target;
    StopCandidates* target_group = nullptr;
    auto consider = [&](StopCandidates& group) {
        auto first = group.first_after(start);
        if (first && (!target || *first < *target)) {
            target = first;
            target_group = &group;
        }
    };
    auto& groups = found->second;
    if (own_lines.empty()) {
        if (auto plain = groups.find(std::vector<LyricLine>{}); plain != groups.end()) {
            consider(plain->second);
        }
    } else {
        for (auto& [lines, group] : groups) {
            if (std::includes(own_lines.begin(), own_lines.end(), lines.begin(), lines.end())) {
                consider(group);
            }
        }
    }
    if (target) {
        target_group->take(*target);
    }
    return target;
}

void add_tie_stop(score::Note& note, std::uint8_t number) {
    note.ties.stop = true;
    notation::TiedMark stop;
    stop.phase = score::LifecyclePhase::Stop;
    stop.number = number;
    note.tied.push_back(stop);
}

}  // namespace

void repair_unstopped_ties(score::Part& part, ReaderNotes& notes) {
    std::vector<PartNote> order = notes_in_order(part);
    const std::vector<std::size_t> unstopped = unstopped_starts(order);
    if (unstopped.empty()) {
        return;
    }
    const std::vector<Ratio> onsets = lane_onsets(part, order);
    StopIndex candidates = stop_candidates(order, onsets);
    // A stop taken is never a start, so a stop added here changes nothing a later start is matched by.
    for (std::size_t start : unstopped) {
        const std::optional<std::size_t> target = take_stop(candidates, order, onsets, start);
        if (target) {
            add_tie_stop(*order[*target].note, start_number(*order[start].note));
        }
        notes.push(error::UnstoppedTie{measure_note_location(part, order[start].at.measure), target.has_value()});
    }
}

namespace {

// ---- Beams ----

struct BeamEntry {
    NoteLocation at;
    std::size_t beam = 0;
    std::string text;
};

using GroupKey = std::pair<std::uint8_t, std::uint8_t>;  // voice, level

class BeamSanitizer {
  public:
    explicit BeamSanitizer(score::Part& part) : part_(part) {}

    void run(ReaderNotes& notes) {
        for (std::size_t m = 0; m < part_.measures.size(); ++m) {
            auto& events = part_.measures[m].events;
            for (std::size_t e = 0; e < events.size(); ++e) {
                visit_event(m, e, events[e]);
            }
        }
        while (!open_.empty()) {
            GroupKey key = open_.begin()->first;
            close_group(key, "begin");
        }
        apply(notes);
    }

  private:
    struct Member {
        NoteLocation at;
        score::Note* note;
        std::uint8_t voice;
    };
    struct Group {
        std::vector<BeamEntry> entries;
    };

    // The primary beam's level; every higher level is a secondary beam.
    static constexpr std::uint8_t kPrimaryLevel = 1;

    static bool has_level_one(const score::Note& note, notation::BeamMark value) {
        return std::any_of(note.beams.begin(), note.beams.end(), [&](const notation::Beam& beam) {
            return beam.number == kPrimaryLevel && beam.value == value;
        });
    }

    void visit_event(std::size_t m, std::size_t e, score::Event& event) {
        std::vector<Member> members = members_of(m, e, event);
        if (members.empty()) {
            return;
        }
        close_groups_the_event_leaves(members);
        std::set<GroupKey> ending;
        for (const auto& member : members) {
            for (std::size_t b = 0; b < member.note->beams.size(); ++b) {
                add_beam(member, b, m, e, ending);
            }
        }
        for (const GroupKey& key : ending) {
            close_group(key, "end");
        }
        close_secondaries_at_primary_ends(members);
    }

    /// The notes of a note or chord event, each with its voice; none for any other event.
    static std::vector<Member> members_of(std::size_t m, std::size_t e, score::Event& event) {
        std::vector<Member> members;
        if (auto* note = std::get_if<score::Note>(&event.kind)) {
            members.push_back(Member{{m, e, std::nullopt}, note, event.voice});
        } else if (auto* chord = std::get_if<score::event::Chord>(&event.kind)) {
            for (std::size_t k = 0; k < chord->members.size(); ++k) {
                members.push_back(Member{{m, e, k}, &chord->members[k].note, chord->members[k].voice});
            }
        }
        return members;
    }

    /// Before an event's beams: in each of its voices, a group at a level the event does not carry closes when
    /// the event is a rest or the level is a secondary one, and every secondary group closes where a new primary
    /// beam begins. A rest that carries no mark of a level only interrupts that level's group: the group runs on
    /// over it when the voice's next note, in the bar of the group's last note, continues or ends it, as a beam
    /// over a rest is written with marks on the notes alone, and closes at that note otherwise, as the rest would
    /// have closed it.
    void close_groups_the_event_leaves(const std::vector<Member>& members) {
        const std::size_t measure = members.front().at.measure;
        bool rest = std::all_of(members.begin(), members.end(),
                                [](const Member& member) { return !member.note->pitch && !member.note->unpitched; });
        std::set<std::uint8_t> voices;
        for (const auto& member : members) {
            voices.insert(member.voice);
        }
        for (std::uint8_t voice : voices) {
            std::set<std::uint8_t> levels;
            std::set<std::uint8_t> carried_on;  // levels whose open group a mark of this event continues or ends
            bool primary_begins = false;
            for (const auto& member : members) {
                if (member.voice != voice) {
                    continue;
                }
                for (const auto& beam : member.note->beams) {
                    levels.insert(beam.number);
                    if (beam.value == notation::BeamMark::Continue || beam.value == notation::BeamMark::End) {
                        carried_on.insert(beam.number);
                    }
                }
                primary_begins = primary_begins || has_level_one(*member.note, notation::BeamMark::Begin);
            }
            for (const GroupKey& key : open_keys_of(voice)) {
                if (!levels.contains(key.second) && rest) {
                    interrupted_.insert(key);
                } else if (interrupted_.erase(key) > 0 &&
                           (!carried_on.contains(key.second) || open_.at(key).entries.back().at.measure != measure)) {
                    close_group(key, "begin");
                } else if (!levels.contains(key.second) && key.second > kPrimaryLevel) {
                    close_group(key, "begin");
                }
            }
            if (primary_begins) {
                close_secondaries(voice, "begin");
            }
        }
    }

    /// One beam of a member: a begin opens a group (a chord's members beginning together share it), a continue
    /// or an end joins the open group; without one, the beam is taken off, or kept as a hook where a secondary
    /// beam continues beside a primary one.
    void add_beam(const Member& member, std::size_t b, std::size_t m, std::size_t e, std::set<GroupKey>& ending) {
        const auto& beam = member.note->beams[b];
        GroupKey key{member.voice, beam.number};
        BeamEntry entry{member.at, b, {}};
        auto group = open_.find(key);
        switch (beam.value) {
            case notation::BeamMark::Begin:
                if (group != open_.end() && group->second.entries.back().at.measure == m &&
                    group->second.entries.back().at.event == e) {
                    group->second.entries.push_back(std::move(entry));
                } else {
                    if (group != open_.end()) {
                        close_group(key, "begin");
                    }
                    open_[key].entries.push_back(std::move(entry));
                }
                break;
            case notation::BeamMark::Continue:
                if (group != open_.end()) {
                    group->second.entries.push_back(std::move(entry));
                } else {
                    entry.text = "continue";
                    bool primary =
                        std::any_of(member.note->beams.begin(), member.note->beams.end(),
                                    [](const notation::Beam& other) { return other.number == kPrimaryLevel; });
                    (beam.number > kPrimaryLevel && primary ? hooks_ : removals_).push_back(std::move(entry));
                }
                break;
            case notation::BeamMark::End:
                if (group != open_.end()) {
                    group->second.entries.push_back(std::move(entry));
                    ending.insert(key);
                } else {
                    entry.text = "end";
                    removals_.push_back(std::move(entry));
                }
                break;
            case notation::BeamMark::ForwardHook:
            case notation::BeamMark::BackwardHook:
                break;
        }
    }

    /// A voice whose primary beam ends leaves no secondary group open.
    void close_secondaries_at_primary_ends(const std::vector<Member>& members) {
        std::set<std::uint8_t> primary_ends;
        for (const auto& member : members) {
            if (has_level_one(*member.note, notation::BeamMark::End)) {
                primary_ends.insert(member.voice);
            }
        }
        for (std::uint8_t voice : primary_ends) {
            close_secondaries(voice, "continue");
        }
    }

    void close_secondaries(std::uint8_t voice, std::string_view missing) {
        for (const GroupKey& key : open_keys_of(voice)) {
            if (key.second > kPrimaryLevel) {
                close_group(key, missing);
            }
        }
    }

    std::vector<GroupKey> open_keys_of(std::uint8_t voice) const {
        std::vector<GroupKey> keys;
        for (auto it = open_.lower_bound(GroupKey{voice, 0}); it != open_.end() && it->first.first == voice; ++it) {
            keys.push_back(it->first);
        }
        return keys;
    }

    void close_group(const GroupKey& key, std::string_view reason) {
        auto found = open_.find(key);
        if (found == open_.end()) {
            return;
        }
        std::vector<BeamEntry> entries = std::move(found->second.entries);
        open_.erase(found);
        interrupted_.erase(key);
        std::set<std::pair<std::size_t, std::size_t>> events;
        for (const auto& entry : entries) {
            events.emplace(entry.at.measure, entry.at.event);
        }
        auto add_all = [&](std::vector<BeamEntry>& list) {
            for (auto& entry : entries) {
                entry.text = std::string(reason);
                list.push_back(std::move(entry));
            }
        };
        if (events.size() >= 2) {
            if (reason == "end") {
                return;
            }
            const NoteLocation last = entries.back().at;
            for (auto& entry : entries) {
                if (entry.at.measure == last.measure && entry.at.event == last.event) {
                    entry.text = std::string(reason);
                    remarks_.push_back(std::move(entry));
                }
            }
        } else if (key.second == 1 || reason == "end") {
            add_all(removals_);
        } else {
            add_all(hooks_);
        }
    }

    std::string location_of(const BeamEntry& entry) const {
        return measure_location(part_.id, part_.measures[entry.at.measure].number);
    }

    void apply(ReaderNotes& notes) {
        for (const auto& entry : remarks_) {
            notes.push(error::BeamRepaired{location_of(entry), entry.text});
            note_at(part_, entry.at).beams[entry.beam].value = notation::BeamMark::End;
        }
        for (auto& entry : hooks_) {
            score::Note& note = note_at(part_, entry.at);
            auto primary = std::find_if(note.beams.begin(), note.beams.end(),
                                        [](const notation::Beam& beam) { return beam.number == 1; });
            std::optional<notation::BeamMark> hook;
            if (primary != note.beams.end()) {
                if (primary->value == notation::BeamMark::Begin || primary->value == notation::BeamMark::ForwardHook) {
                    hook = notation::BeamMark::ForwardHook;
                } else if (primary->value == notation::BeamMark::End ||
                           primary->value == notation::BeamMark::BackwardHook) {
                    hook = notation::BeamMark::BackwardHook;
                }
            }
            if (!hook) {
                removals_.push_back(std::move(entry));
                continue;
            }
            notes.push(error::BeamRepaired{location_of(entry), entry.text});
            note.beams[entry.beam].value = *hook;
        }
        std::stable_sort(removals_.begin(), removals_.end(), [](const BeamEntry& a, const BeamEntry& b) {
            return std::tuple(b.at, b.beam) < std::tuple(a.at, a.beam);
        });
        for (const auto& entry : removals_) {
            notes.push(error::BeamRepaired{location_of(entry), entry.text});
            auto& beams = note_at(part_, entry.at).beams;
            beams.erase(beams.begin() + static_cast<std::ptrdiff_t>(entry.beam));
        }
        remove_beams_without_a_primary(notes);
    }

    /// A secondary beam stands beside a primary one: the marks of a note that has no primary beam, as written or
    /// once its primary mark was removed, draw nothing, and would leave the note with neither beam nor flag.
    void remove_beams_without_a_primary(ReaderNotes& notes) {
        for (const PartNote& entry : notes_in_order(part_)) {
            auto& beams = entry.note->beams;
            if (beams.empty() ||
                std::ranges::any_of(beams, [](const notation::Beam& beam) { return beam.number == kPrimaryLevel; })) {
                continue;
            }
            for (std::size_t b = 0; b < beams.size(); ++b) {
                notes.push(error::BeamRepaired{measure_note_location(part_, entry.at.measure), "no primary beam"});
            }
            beams.clear();
        }
    }

    score::Part& part_;
    std::map<GroupKey, Group> open_;
    std::set<GroupKey> interrupted_;  // open groups a rest without their level's mark stands in
    std::vector<BeamEntry> remarks_;
    std::vector<BeamEntry> hooks_;
    std::vector<BeamEntry> removals_;
};

}  // namespace

void sanitize_beam_marks(score::Part& part, ReaderNotes& notes) {
    BeamSanitizer(part).run(notes);
}

namespace {

// ---- Implicit tuplets ----

struct EventAt {
    std::size_t measure = 0;
    std::size_t event = 0;
    friend bool operator==(const EventAt&, const EventAt&) = default;
};

/// A run of events of one lane with the same time modification and no written tuplet: open while it grows, then
/// closed; a closed group of more than one event gets a synthesized tuplet.
struct ImplicitTupletGroup {
    EventAt first;
    EventAt last;
    std::uint8_t actual = 0;
    std::uint8_t normal = 0;
};

using TupletKey = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>;  // staff, voice, number

/// Every tuplet mark of an event with the lane it lies in: a chord member's marks lie in the member's lane.
template <class Visit>
void for_each_tuplet(score::Event& event, Visit visit) {
    if (auto* note = std::get_if<score::Note>(&event.kind)) {
        for (std::size_t t = 0; t < note->tuplets.size(); ++t) {
            visit(std::size_t{0}, t, note->tuplets[t], Lane{event.staff, event.voice});
        }
    } else if (auto* chord = std::get_if<score::event::Chord>(&event.kind)) {
        for (std::size_t k = 0; k < chord->members.size(); ++k) {
            auto& member = chord->members[k];
            for (std::size_t t = 0; t < member.note.tuplets.size(); ++t) {
                visit(k, t, member.note.tuplets[t], Lane{member.staff, member.voice});
            }
        }
    }
}

score::Note* first_note(score::Event& event) {
    if (auto* note = std::get_if<score::Note>(&event.kind)) {
        return note;
    }
    if (auto* chord = std::get_if<score::event::Chord>(&event.kind)) {
        return chord->members.empty() ? nullptr : &chord->members.front().note;
    }
    return nullptr;
}

}  // namespace

void synthesize_implicit_tuplet_marks(score::Part& part) {
    // Which written starts find their stop.
    using MarkAt = std::tuple<std::size_t, std::size_t, std::size_t, std::size_t>;  // measure, event, member, mark
    std::set<MarkAt> paired;
    std::map<TupletKey, std::vector<MarkAt>> stacks;
    for (std::size_t m = 0; m < part.measures.size(); ++m) {
        auto& events = part.measures[m].events;
        for (std::size_t e = 0; e < events.size(); ++e) {
            for_each_tuplet(events[e], [&](std::size_t k, std::size_t t, const score::TupletMark& mark, Lane lane) {
                TupletKey key{lane.first, lane.second, mark.number};
                if (mark.phase == notation::SpannerPhase::Start) {
                    stacks[key].push_back(MarkAt{m, e, k, t});
                } else if (mark.phase == notation::SpannerPhase::Stop && !stacks[key].empty()) {
                    paired.insert(stacks[key].back());
                    stacks[key].pop_back();
                }
            });
        }
    }

    std::map<TupletKey, unsigned> open_written;  // how many paired starts are open per key
    std::map<Lane, unsigned> open_written_by_lane;
    std::map<Lane, ImplicitTupletGroup> open_runs;
    std::vector<ImplicitTupletGroup> closed;
    for (std::size_t m = 0; m < part.measures.size(); ++m) {
        auto& events = part.measures[m].events;
        for (std::size_t e = 0; e < events.size(); ++e) {
            score::Event& event = events[e];
            Lane lane{event.staff, event.voice};
            score::Note* first = first_note(event);
            std::optional<std::pair<std::uint8_t, std::uint8_t>> ratio;
            if (first && !score::is_grace(first->kind) && first->written.time_modification) {
                ratio = std::pair(first->written.time_modification->actual_notes,
                                  first->written.time_modification->normal_notes);
            }
            bool explicit_tuplet = open_written_by_lane[lane] > 0;
            for_each_tuplet(event, [&](std::size_t, std::size_t, const score::TupletMark&, Lane mark_lane) {
                explicit_tuplet = explicit_tuplet || mark_lane == lane;
            });
            bool starts_primary_beam =
                first && std::any_of(first->beams.begin(), first->beams.end(), [](const notation::Beam& beam) {
                    return beam.number == 1 && beam.value == notation::BeamMark::Begin;
                });
            auto run = open_runs.find(lane);
            if (run != open_runs.end() && ratio && *ratio == std::pair(run->second.actual, run->second.normal) &&
                !starts_primary_beam && !explicit_tuplet) {
                run->second.last = EventAt{m, e};
            } else {
                if (run != open_runs.end()) {
                    closed.push_back(run->second);
                    open_runs.erase(run);
                }
                if (ratio && !explicit_tuplet) {
                    open_runs[lane] = ImplicitTupletGroup{EventAt{m, e}, EventAt{m, e}, ratio->first, ratio->second};
                }
            }
            for_each_tuplet(event, [&](std::size_t k, std::size_t t, const score::TupletMark& mark, Lane mark_lane) {
                TupletKey key{mark_lane.first, mark_lane.second, mark.number};
                if (mark.phase == notation::SpannerPhase::Start && paired.contains(MarkAt{m, e, k, t})) {
                    ++open_written[key];
                    ++open_written_by_lane[mark_lane];
                } else if (mark.phase == notation::SpannerPhase::Stop && open_written[key] > 0) {
                    --open_written[key];
                    --open_written_by_lane[mark_lane];
                }
            });
        }
    }
    for (auto& [lane, run] : open_runs) {
        closed.push_back(run);
    }
    for (const ImplicitTupletGroup& run : closed) {
        if (run.first == run.last) {
            continue;
        }
        auto mark = [&](notation::SpannerPhase phase) {
            score::TupletMark tuplet;
            tuplet.phase = phase;
            tuplet.number = 1;
            tuplet.actual_number = run.actual;
            tuplet.normal_number = run.normal;
            return tuplet;
        };
        first_note(part.measures[run.first.measure].events[run.first.event])
            ->tuplets.push_back(mark(notation::SpannerPhase::Start));
        first_note(part.measures[run.last.measure].events[run.last.event])
            ->tuplets.push_back(mark(notation::SpannerPhase::Stop));
    }
}

score::Part parse_part(base::XmlNode element, std::string part_id, const PartDefinition* definition,
                       const TextDefaults& defaults, ReaderNotes& notes) {
    PartState state;
    score::Part part;
    if (definition) {
        part.name = definition->name;
        part.abbreviation = definition->abbreviation;
        part.labels = definition->labels;
        for (const auto& instrument : definition->labels.instruments) {
            state.add_instrument(instrument.id, instrument.unpitched);
        }
    } else {
        part.name = part_id;
    }
    part.id = std::move(part_id);
    for (base::XmlNode measure : element.elements("measure")) {
        part.measures.push_back(parse_measure(measure, part.id, state, defaults, notes));
    }
    repair_unstopped_ties(part, notes);
    sanitize_beam_marks(part, notes);
    synthesize_implicit_tuplet_marks(part);
    part.staves = state.staves.value_or(1);
    part.part_symbol = state.part_symbol;
    return part;
}

}  // namespace stavel_musicxml::parser
