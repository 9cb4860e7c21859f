/*
 * Repairs the tracks of a MIDI file and counts each kind of fix under the track's label.
 * sanitize() takes each track's role from the MusicXML parts when the counts fit and gives each
 * track its own TrackCleaner. The cleaner works on absolute ticks and refers to events by index,
 * so its steps mark events as removed, move their ticks or append new ones, but do not erase any.
 * Only at the end are the survivors sorted and turned back into delta times. A track is replaced
 * only if its cleaner reported a fix, and without any fix the input bytes are returned as they
 * came.
 */
#include "quova/performer/sanitize.h"

#include <algorithm>
#include <array>
#include <deque>
#include <optional>

#include "base/midi_codes.h"
#include "base/midi_file.h"
#include "base/text_case.h"
#include "base/unicode.h"

namespace quova_performer::sanitize {

namespace {

using base::midi_controller::kSoftPedal;
using base::midi_controller::kSostenuto;
using base::midi_controller::kSustain;
// A sustain value of 64 or more counts as pedal down, following the MIDI convention for switch
// controllers.
constexpr std::uint8_t kPedalDownFrom = 64;
// The middle of the 14-bit range from 0 to 16383, meaning no bend.
constexpr std::uint16_t kBendCentre = 8192;
// The largest size_t, which no real index reaches.
constexpr std::size_t kNoEvent = static_cast<std::size_t>(-1);

// Prefixes of MusicXML sound identifiers, which name the instrument family before the first dot.
constexpr std::array<std::string_view, 3> kMonophonicSounds{"voice.", "wind.", "brass."};
// Searched for anywhere inside a lower-cased part name, so "french horn" matches through "horn".
constexpr std::array<std::string_view, 20> kMonophonicNames{
    "voice",        "soprano",  "mezzo",   "alto",      "tenor", "baritone", "vocal",   "flute", "piccolo",  "oboe",
    "english horn", "clarinet", "bassoon", "saxophone", "sax",   "recorder", "trumpet", "horn",  "trombone", "tuba"};

struct Timed {
    std::uint64_t tick = 0;
    base::MidiMessage message;
    bool removed = false;
};

// Refers to its events by index rather than pointer, because appending to the event list may move
// the events in memory.
struct Note {
    std::size_t end = kNoEvent;  // index of its note-off
    std::size_t on = 0;
    std::uint64_t start = 0;
    std::uint8_t channel = 0;
    std::uint8_t key = 0;
    bool removed = false;
};

struct TrackRole {
    std::string label;
    bool piano = false;
    bool monophonic = false;
};

// A note-on with velocity 0 is a note-off by the MIDI standard, so both forms count.
bool is_release(const base::MidiMessage& m) {
    if (std::holds_alternative<base::NoteOff>(m)) {
        return true;
    }
    const auto* on = std::get_if<base::NoteOn>(&m);
    return on != nullptr && on->velocity == 0;
}

// At equal ticks releases go first, so a repeated key is let go before it is struck again, and the
// end-of-track marker goes last, behind events appended at the final tick.
int sort_priority(const base::MidiMessage& m) {
    if (is_release(m)) {
        return 0;
    }
    return std::holds_alternative<base::EndOfTrack>(m) ? 2 : 1;
}

class TrackCleaner {
  public:
    TrackCleaner(const base::MidiTrack& track, const TrackRole& role, CleanReport& report)
        : role_(role), report_(report) {
        std::uint64_t tick = 0;
        events_.reserve(track.events.size());
        for (const base::MidiEvent& e : track.events) {
            tick += e.delta;
            events_.push_back({tick, e.message});
        }
        // Events added later are placed at this tick, so repairs do not lengthen the track.
        end_tick_ = events_.empty() ? 0 : events_.back().tick;
    }

    // The order matters. Open notes are closed before the zero-length check, because one struck at
    // the last tick gets its release at that same tick and must then go. Duplicates are merged
    // before overlaps are resolved, or they would be counted as overlaps. The held pedals and
    // bends are read from the events that survive.
    base::MidiTrack clean() {
        remove_non_piano_pedals();
        pair_notes();
        end_unterminated_notes();
        remove_zero_length_notes();
        merge_duplicates();
        if (role_.monophonic) {
            resolve_monophonic_overlaps();
        }
        release_held_state();
        return written();
    }

  private:
    // Only the sostenuto and soft pedals are dropped here; sustain stays on other instruments too.
    void remove_non_piano_pedals() {
        if (role_.piano) {
            return;
        }
        std::uint64_t count = 0;
        for (Timed& e : events_) {
            const auto* cc = std::get_if<base::ControlChange>(&e.message);
            if (cc != nullptr && (cc->controller == kSostenuto || cc->controller == kSoftPedal)) {
                e.removed = true;
                ++count;
            }
        }
        report_.add(Fix::NonPianoPedal, role_.label, count);
    }

    // Pairs first in, first out: when a key is struck twice before any release, the first release
    // ends the first strike. A release with no open note is paired with nothing and stays in the
    // track.
    void pair_notes() {
        for (std::size_t i = 0; i < events_.size(); ++i) {
            const base::MidiMessage& m = events_[i].message;
            if (const auto* on = std::get_if<base::NoteOn>(&m); on != nullptr && on->velocity > 0) {
                open_[{on->channel, on->key}].push_back(notes_.size());
                notes_.push_back({kNoEvent, i, events_[i].tick, on->channel, on->key});
            } else if (is_release(m)) {
                const auto [channel, key] = channel_key(m);
                auto& queue = open_[{channel, key}];
                if (!queue.empty()) {
                    notes_[queue.front()].end = i;
                    queue.pop_front();
                }
            }
        }
    }

    static std::pair<std::uint8_t, std::uint8_t> channel_key(const base::MidiMessage& m) {
        if (const auto* off = std::get_if<base::NoteOff>(&m)) {
            return {off->channel, off->key};
        }
        // Callers pass releases only, so whatever is not a NoteOff holds a NoteOn here; std::get
        // would throw on anything else.
        const auto& on = std::get<base::NoteOn>(m);
        return {on.channel, on.key};
    }

    void end_unterminated_notes() {
        std::uint64_t count = 0;
        for (Note& note : notes_) {
            if (note.end == kNoEvent) {
                // The index is taken before the push, when the size still equals the position the
                // new event will get.
                note.end = events_.size();
                events_.push_back({end_tick_, base::NoteOff{note.channel, note.key, 0}});
                ++count;
            }
        }
        report_.add(Fix::UnterminatedNote, role_.label, count);
    }

    // Both ends go together, so no release is left behind without its note.
    void remove_note(Note& note) {
        note.removed = true;
        events_[note.on].removed = true;
        if (note.end != kNoEvent) {
            events_[note.end].removed = true;
        }
    }

    void remove_zero_length_notes() {
        std::uint64_t count = 0;
        for (Note& note : notes_) {
            if (note.end != kNoEvent && events_[note.end].tick == note.start) {
                remove_note(note);
                ++count;
            }
        }
        report_.add(Fix::ZeroLengthNote, role_.label, count);
    }

    // Notes with the same start and key are one note, even on different channels. The first
    // survives and takes the longest length: ends at 600 and 720 leave one note ending at 720.
    void merge_duplicates() {
        std::map<std::pair<std::uint64_t, std::uint8_t>, std::size_t> first;
        std::uint64_t count = 0;
        for (std::size_t i = 0; i < notes_.size(); ++i) {
            Note& note = notes_[i];
            if (note.removed) {
                continue;
            }
            auto [it, inserted] = first.try_emplace({note.start, note.key}, i);
            if (inserted) {
                continue;
            }
            Note& kept = notes_[it->second];
            if (kept.end != kNoEvent && note.end != kNoEvent && events_[note.end].tick > events_[kept.end].tick) {
                events_[kept.end].tick = events_[note.end].tick;
            }
            remove_note(note);
            ++count;
        }
        report_.add(Fix::DuplicateNote, role_.label, count);
    }

    void resolve_monophonic_overlaps() {
        std::array<std::size_t, 16> per_channel{};
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < notes_.size(); ++i) {
            if (!notes_[i].removed) {
                ++per_channel[notes_[i].channel & 0x0F];
                order.push_back(i);
            }
        }
        // The channel with the most notes is taken as the main line. On a tie max_element returns
        // the first, so the lowest channel wins.
        const auto main = static_cast<std::uint8_t>(std::ranges::max_element(per_channel) - per_channel.begin());
        std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
            const Note& x = notes_[a];
            const Note& y = notes_[b];
            if (x.start != y.start) {
                return x.start < y.start;
            }
            // At the same start the main channel's note comes first, so a note from another
            // channel is the one found overlapping and removed.
            return (x.channel == main) && (y.channel != main);
        });
        std::uint64_t count = 0;
        std::size_t previous = kNoEvent;
        for (std::size_t index : order) {
            Note& next = notes_[index];
            if (previous != kNoEvent) {
                Note& prev = notes_[previous];
                if (prev.end != kNoEvent && next.start < events_[prev.end].tick) {
                    ++count;
                    if (next.channel != main) {
                        remove_note(next);
                        // `previous` stays on the note that was kept, so the next one is compared
                        // with what still sounds.
                        continue;
                    }
                    // A repeated key gets a gap of one tick: a note struck at 480 cuts the same
                    // key off at 479, but a different key at 480. Requiring a start above 0 keeps
                    // the unsigned subtraction from wrapping, and the cut note keeps at least one
                    // tick.
                    const bool same_key = prev.key == next.key && next.start > 0;
                    events_[prev.end].tick = std::max(next.start - (same_key ? 1 : 0), prev.start + 1);
                }
            }
            previous = index;
        }
        report_.add(Fix::MonophonicOverlap, role_.label, count);
    }

    // Keeps the last sustain and bend value of each channel in event order. A pedal still down or
    // a bend off centre is reset at the final tick, so neither outlasts the track.
    void release_held_state() {
        std::map<std::uint8_t, std::uint8_t> sustain;
        std::map<std::uint8_t, std::uint16_t> bend;
        for (const Timed& e : events_) {
            if (e.removed) {
                continue;
            }
            if (const auto* cc = std::get_if<base::ControlChange>(&e.message);
                cc != nullptr && cc->controller == kSustain) {
                sustain[cc->channel] = cc->value;
            } else if (const auto* pb = std::get_if<base::PitchBend>(&e.message)) {
                bend[pb->channel] = pb->value;
            }
        }
        std::uint64_t held = 0;
        for (auto [channel, value] : sustain) {
            if (value >= kPedalDownFrom) {
                events_.push_back({end_tick_, base::ControlChange{channel, kSustain, 0}});
                ++held;
            }
        }
        std::uint64_t bent = 0;
        for (auto [channel, value] : bend) {
            if (value != kBendCentre) {
                events_.push_back({end_tick_, base::PitchBend{channel, kBendCentre}});
                ++bent;
            }
        }
        report_.add(Fix::SustainHeld, role_.label, held);
        report_.add(Fix::PitchBendHeld, role_.label, bent);
    }

    base::MidiTrack written() {
        std::vector<const Timed*> kept;
        // These pointers lead into `events_`, so nothing may be appended to it while they are in
        // use.
        kept.reserve(events_.size());
        for (const Timed& e : events_) {
            if (!e.removed) {
                kept.push_back(&e);
            }
        }
        // Ticks were moved and events appended, so order has to be restored. The sort is stable,
        // which keeps a controller ahead of the note it preceded at the same tick.
        std::ranges::stable_sort(kept, [](const Timed* a, const Timed* b) {
            return std::pair(a->tick, sort_priority(a->message)) < std::pair(b->tick, sort_priority(b->message));
        });
        base::MidiTrack track;
        track.events.reserve(kept.size());
        std::uint64_t previous = 0;
        for (const Timed* e : kept) {
            // Sorting guarantees that the difference is not negative. A gap too long for a MIDI
            // variable-length number is cut to the largest one allowed.
            const std::uint64_t delta = std::min<std::uint64_t>(e->tick - previous, base::max_midi_variable_length);
            track.events.push_back({static_cast<std::uint32_t>(delta), e->message});
            previous = e->tick;
        }
        return track;
    }

    const TrackRole& role_;
    CleanReport& report_;
    std::vector<Timed> events_;
    std::vector<Note> notes_;
    // For each channel and key, the indices in `notes_` of notes still waiting for a release,
    // oldest first.
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::deque<std::size_t>> open_;
    std::uint64_t end_tick_ = 0;
};

std::string trimmed_text(base::XmlNode element) {
    if (!element) {
        return {};
    }
    return std::string(base::trim(element.text().value_or("")));
}

// Returns an empty node when nothing matches, which trimmed_text turns into an empty string. A
// part without an instrument sound therefore falls through to the name test.
base::XmlNode first_inside(base::XmlNode element, std::string_view name) {
    for (base::XmlNode found : element.descendant_elements(name)) {
        return found;
    }
    return {};
}

}  // namespace

// A zero count leaves no entry, so the cleaning steps can report unconditionally and total() grows
// only when something was fixed.
void CleanReport::add(Fix fix, const std::string& label, std::uint64_t count) {
    if (count == 0) {
        return;
    }
    counts[fix][label] += count;
}

std::uint64_t CleanReport::total() const {
    std::uint64_t sum = 0;
    for (const auto& [fix, labels] : counts) {
        for (const auto& [label, count] : labels) {
            sum += count;
        }
    }
    return sum;
}

// A sound identifier decides alone when there is one: "strings.violin" is not monophonic even if
// the name contains "flute". Both arguments must already be lower case.
bool is_monophonic(std::string_view sound, std::string_view name) {
    if (!sound.empty()) {
        return std::ranges::any_of(kMonophonicSounds, [&](std::string_view p) { return sound.starts_with(p); });
    }
    return std::ranges::any_of(kMonophonicNames,
                               [&](std::string_view n) { return name.find(n) != std::string_view::npos; });
}

std::vector<PartInfo> part_infos(const base::XmlDocument& document) {
    std::vector<PartInfo> infos;
    // Parts are collected in document order, which sanitize() relies on when it matches them to
    // tracks by position.
    for (base::XmlNode part : document.document_node().descendant_elements("score-part")) {
        PartInfo info;
        info.name = trimmed_text(first_inside(part, "part-name"));
        const std::string sound = base::to_lowercase(trimmed_text(first_inside(part, "instrument-sound")));
        // Only the copy used for matching is lower-cased; the original spelling stays in
        // `info.name` and becomes the label in the report.
        const std::string name = base::to_lowercase(info.name);
        info.is_piano = name.find("piano") != std::string::npos || sound.starts_with("keyboard.piano");
        info.monophonic = is_monophonic(sound, name);
        infos.push_back(std::move(info));
    }
    return infos;
}

Cleaned sanitize(std::span<const std::uint8_t> smf, std::string_view musicxml) {
    // Prepared up front with an empty report, as the answer both when the file cannot be read and
    // when the repaired one cannot be written.
    Cleaned unchanged{std::vector<std::uint8_t>(smf.begin(), smf.end()), {}};
    auto file = base::read_midi_file(smf);
    if (!file) {
        return unchanged;
    }
    std::vector<PartInfo> parts;
    if (auto document = base::XmlDocument::parse(musicxml)) {
        parts = part_infos(*document);
    }
    // Roles are assigned only when there is exactly one track more than parts: three parts need
    // four tracks, where track 0 is the extra one and track 1 belongs to the first part.
    const bool matched = file->tracks.size() == parts.size() + 1;
    Cleaned out;
    bool replaced = false;
    for (std::size_t t = 0; t < file->tracks.size(); ++t) {
        // A track without a matching part keeps both flags false, so its overlaps are left alone
        // but the piano-only pedals are removed.
        TrackRole role{"track " + std::to_string(t)};
        if (matched && t >= 1) {
            role = {parts[t - 1].name, parts[t - 1].is_piano, parts[t - 1].monophonic};
        }
        // A rise in the total is the sign that this track was changed; otherwise the cleaner's
        // rewritten copy is dropped.
        const std::uint64_t before = out.report.total();
        base::MidiTrack cleaned = TrackCleaner(file->tracks[t], role, out.report).clean();
        if (out.report.total() > before) {
            file->tracks[t] = std::move(cleaned);
            replaced = true;
        }
    }
    if (!replaced) {
        out.bytes = std::move(unchanged.bytes);
        return out;
    }
    auto bytes = base::write_midi_file(*file);
    // The collected report is dropped as well, since none of its fixes reached the returned bytes.
    if (!bytes) {
        return unchanged;
    }
    out.bytes = std::move(*bytes);
    return out;
}

}  // namespace quova_performer::sanitize
