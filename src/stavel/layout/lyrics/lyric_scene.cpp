/*
 * Turns a score's lyrics into scene objects. Each printed lyric becomes an entry, prepared at full
 * size and centred on its note; entries are then split by voice where verses are shared, sorted
 * into verse lines, and stacked so that the lines keep apart. Syllables are inserted once their
 * baselines are final, and hyphens and extender lines are drawn from one entry to the next in the
 * sorted list. The order of that list is what the later steps rely on: neighbours in it are
 * neighbours in a verse. Pieces on a smaller staff are narrowed after insertion.
 */
#include "stavel/layout/lyrics/lyric_scene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>
#include <vector>

#include "base/checked.h"
#include "base/invariant.h"
#include "stavel/layout/annotations/text_insertion.h"
#include "stavel/layout/lines/spanner_segments.h"
#include "stavel/layout/lyrics/lyric_component_text.h"
#include "stavel/layout/lyrics/lyric_elision.h"
#include "stavel/layout/lyrics/lyric_lines.h"
#include "stavel/layout/placement/onset_x.h"
#include "stavel/layout/prepare/staff_profiles.h"
#include "stavel/layout/spacing/measure_preparation.h"

namespace stavel_layout::lyrics {

namespace {

namespace score = stavel_model::score;
using annotations::ObjectKey;
using annotations::PreparedTextObject;
using annotations::TextObjectKind;
using annotations::TextRunKind;
using collision::ObjectClass;
using collision::ObjectId;
using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceId;
using stavel_model::ratio::Ratio;

constexpr double kLyricSize = 2.2;
// Without a placed lyric to follow, a syllable's baseline lies this far below its staff's top line.
constexpr double kDefaultBaseline = 5.5;
// How far an extender stays from a system's edge where it is broken; a cramped system reduces it.
constexpr double kSystemInset = 0.6;
// This gap and the next are the ones `prepare_lyric_extender` takes off both ends of a line, as
// the defaults of `LyricLineMetrics` have them. They are added back at system breaks, so the
// values must agree or broken lines would miss their inset.
constexpr double kExtenderStartGap = 0.25;
constexpr double kExtenderEndGap = 0.3;
// Scales this close to 1 count as full size, and the narrowing is skipped.
constexpr double kFullSizeTolerance = 1e-12;

// A single note or one note of a chord in a common form, so that later code need not tell them
// apart. The pointer leads into the score.
struct Member {
    std::size_t member = 0;
    const score::Note* note = nullptr;
    std::uint8_t staff = 1;
    std::uint8_t voice = 1;
};

// Events that are neither a note nor a chord give an empty list, which makes the loops over
// members pass them by.
std::vector<Member> members_of(const score::Event& event) {
    std::vector<Member> members;
    if (const auto* note = std::get_if<score::Note>(&event.kind)) {
        members.push_back({0, note, event.staff, event.voice});
    } else if (const auto* chord = std::get_if<score::event::Chord>(&event.kind)) {
        for (std::size_t i = 0; i < chord->members.size(); ++i) {
            members.push_back({i, &chord->members[i].note, chord->members[i].staff, chord->members[i].voice});
        }
    }
    return members;
}

// A name that is present but empty counts as no name, and the verse number is used instead.
// Entries with equal labels share a verse, so a verse named "2" and a nameless verse 2 fall
// together.
std::string label_of(const score::Lyric& lyric) {
    return lyric.name && !lyric.name->empty() ? *lyric.name : std::to_string(lyric.verse);
}

// One printed lyric on its way into the scene: its laid-out text, where it stands in the score,
// and what the sorting and line drawing need to know. `lyric` points into the score, which must
// stay unchanged while entries are in use.
struct Entry {
    PreparedTextObject object;
    std::string label;
    // The styled text that hyphens and the extender's colour are taken from.
    annotations::StyledText syllable;
    const score::Lyric* lyric = nullptr;
    std::size_t part = 0;
    // Counted from 0 and kept within the part's staves, for use as an index.
    std::uint8_t staff = 0;
    // The number as the score writes it, kept beside the index because the scans compare it with
    // the raw numbers of other notes.
    std::uint8_t staff_number = 1;
    std::uint8_t voice = 1;
    std::size_t measure = 0;
    Ratio onset;
    // The segment at the onset, or 0 when no segment starts there.
    std::size_t column = 0;
    std::size_t event = 0;
    std::size_t member = 0;
    // The lyric's place in its note's full list, unprinted lyrics counted, so hiding one verse
    // does not change the identity of another.
    std::size_t index = 0;
    double scale = 1.0;  ///< the size its staff is drawn at in its system
    // The base identity of the lyric's objects; copies of it get another component or ordinal for
    // each piece.
    SourceId source;
    bool held = false;  ///< lyrics without text that follow it carry its extender on
    /// 0 when the verse's line is shared by the staff's voices; otherwise the voice whose own line of the verse
    /// this is, because another voice of the staff sings the same verse number.
    std::uint8_t own_line = 0;
};

/// Whether two entries belong to one line of one verse: the same part, staff, label and voice line.
bool same_line(const Entry& a, const Entry& b) {
    return a.part == b.part && a.staff == b.staff && a.label == b.label && a.own_line == b.own_line;
}

// Empty text is not a number, although `all_of` alone would accept it.
bool is_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Does the work of one call. It keeps references to the builder and the input, so both must
// outlive it, and it is meant to run once: `run` fills and reorders `entries_`, and its steps
// share the maps below.
class LyricWriter {
  public:
    LyricWriter(scene::EngravingSceneBuilder& builder, const LyricSceneInput& input)
        : builder_(builder),
          input_(input),
          bounds_(lines::system_bounds(input.measures)),
          line_(standard_lyric_line_metrics(input.metrics)),
          profiles_(prepare::StaffProfiles::build(input.score)) {
        // Going backward lets the first measure of a system overwrite the later ones. With
        // measures 0 to 3 in system 0 and 4 to 7 in system 1, the map ends as 0 to 0 and 1 to 4.
        for (std::size_t m = input.measures.size(); m-- > 0;) {
            system_starts_[input.measures[m].system] = m;
        }
        for (const placed::PlacedElement& element : input.elements) {
            if (const auto* lyric = std::get_if<placed::kind::Lyric>(&element.kind)) {
                // The same word can occur many times in a verse, so all its positions are kept
                // under one key and `prepare` picks the nearest.
                placed_[{element.part, element.staff, lyric->verse, lyric->text}].push_back({element.x, element.y});
            }
        }
    }

    // The order of steps matters. Sorting needs the voice lines from the split, holding and
    // stacking need sorted neighbours, and insertion needs final baselines. Lines come last
    // because they measure from the stacked syllables on both sides.
    void run() {
        prepare_all();
        split_shared_verses();
        std::ranges::stable_sort(entries_, [this](const Entry& a, const Entry& b) {
            if (std::tie(a.part, a.staff) != std::tie(b.part, b.staff)) {
                return std::tie(a.part, a.staff) < std::tie(b.part, b.staff);
            }
            // Both entries are of one part and staff by now, so asking `a` alone gives the answer
            // for `b` too, and the ordering stays consistent. On such a staff the voice outranks
            // the verse label.
            if (a.voice != b.voice && stacked_by_voice(a)) {
                return a.voice < b.voice;
            }
            if (a.label != b.label) {
                return verse_label_less(a.label, b.label);
            }
            // Within a verse line this is score order, which makes the next entry the next
            // syllable.
            return std::tie(a.own_line, a.measure, a.column, a.event, a.member, a.index) <
                   std::tie(b.own_line, b.measure, b.column, b.event, b.member, b.index);
        });
        hold_textless_extends();
        stack_verses();
        for (const Entry& entry : entries_) {
            insert_syllables(entry);
        }
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].object.shape) {
                lines_after(i);
            }
        }
    }

  private:
    // The staff's top line measured from the top of its lane; the index must be within the lane's
    // offsets, which `prepare_all` checks.
    double staff_y(std::size_t part, std::uint8_t staff) const {
        const auto& lane = input_.lanes[part];
        return lane.staff_offsets[staff] - lane.top;
    }

    // The onset's x plus the offset recorded for this very notehead, such as one set apart from
    // others at the same onset. A head without a recorded offset counts as 0.
    double note_x(std::size_t measure, const Ratio& onset, std::size_t part, std::size_t event,
                  std::size_t member) const {
        SourceId head;
        head.part = base::saturating_cast<std::uint32_t>(part);
        head.measure = base::saturating_cast<std::uint32_t>(measure);
        head.event = base::saturating_cast<std::uint32_t>(event);
        head.member = member;
        head.component = ComponentKind::Notehead;
        const auto anchor = input_.anchors.find(head);
        return placed::onset_x(input_.measures[measure], onset) +
               (anchor != input_.anchors.end() ? anchor->second : 0.0);
    }

    std::size_t column_of(std::size_t measure, const Ratio& onset) const {
        const auto& segments = input_.measures[measure].segments;
        const auto it = std::ranges::lower_bound(segments, onset, {}, &Segment::time);
        // Returns 0 both for the first segment and for an onset without a segment, so a caller
        // that must tell them apart compares the time again. The binary search needs segments in
        // ascending time.
        return it != segments.end() && it->time == onset ? static_cast<std::size_t>(it - segments.begin()) : 0;
    }

    /// The size the staff is drawn at in the system, as a share of full size.
    [[nodiscard]] double staff_scale(std::size_t system, std::size_t part, std::uint8_t staff) const {
        // The size is read at the system's first measure, so a whole system has one size. A system
        // that is not in the map falls back to measure 0.
        const auto first = system_starts_.find(system);
        return spacing::staff_scale_at(profiles_, input_.style, part, static_cast<std::uint8_t>(staff + 1),
                                       first == system_starts_.end() ? 0 : first->second);
    }

    /// Narrows an inserted piece to its staff's size, towards `from`, the x it keeps; the staff's scaling shrinks
    /// its height with the rest of the staff. Each line of a lyric is laid out at full size across a gap widened
    /// to match, so that what it runs between is the syllables and notes as drawn.
    void narrow_to_staff(ObjectId id, double from, double scale) {
        // The map x to scale * x + from * (1 - scale) leaves `from` in place. With `from` 10 and
        // scale 0.8, 10 stays 10 and 20 becomes 16 + 2 = 18, while y is unchanged.
        if (std::abs(scale - 1.0) > kFullSizeTolerance) {
            (void)builder_.transform_object(id, {scale, 0.0, 0.0, 1.0, from * (1.0 - scale), 0.0}, scale, 1.0);
        }
    }

    /// Where a line drawn from `start` to `end` at a staff's size ends when laid out at full size.
    [[nodiscard]] static double full_size_end(double start, double end, double scale) {
        // The inverse of the narrowing: a line from 10 that must end at 18 on a staff of scale 0.8
        // is laid out to 10 + 8 / 0.8 = 20, and `narrow_to_staff` brings that end back to 18.
        return std::abs(scale - 1.0) <= kFullSizeTolerance ? end : start + (end - start) / scale;
    }

    /// The right edge of the entry's ink as drawn: a lyric on a smaller staff narrows towards its left edge, where
    /// spacing measured it to start, all its syllables and undertie together.
    [[nodiscard]] static double drawn_right(const Entry& entry) {
        // Needs an entry with a shape. Its bounds are still at full size here, so ink from 10 to
        // 20 at scale 0.8 is reported to end at 18.
        const auto& ink = entry.object.shape->bounds();
        if (std::abs(entry.scale - 1.0) <= kFullSizeTolerance) {
            return ink.max_x;
        }
        return ink.min_x + entry.scale * (ink.max_x - ink.min_x);
    }

    /// The right edge of the head centred at `centre`, in measure `measure` of the entry's staff, as drawn: the head
    /// of a smaller staff narrows towards its left edge.
    [[nodiscard]] double head_right(double centre, std::size_t measure, const Entry& entry) const {
        // With a centre at 10, a width of 1.2 and scale 0.75, the left edge stays at 9.4 and the
        // right edge comes to 9.4 + 0.9 = 10.3. The scale is that of the measure's own system,
        // which may differ from the syllable's.
        const double width = input_.notehead_width;
        const double scale = staff_scale(input_.measures[measure].system, entry.part, entry.staff);
        if (std::abs(scale - 1.0) <= kFullSizeTolerance) {
            return centre + width / 2.0;
        }
        return centre - width / 2.0 + scale * width;
    }

    // Walks the score in order and hands each printed lyric to `prepare`. The loops stop at the
    // shorter of score and layout, so parts without a lane and measures without a layout are left
    // out.
    void prepare_all() {
        const auto& parts = input_.score.parts;
        for (std::size_t p = 0; p < parts.size() && p < input_.lanes.size(); ++p) {
            const std::uint8_t staves = std::max<std::uint8_t>(parts[p].staves, 1);
            for (std::size_t m = 0; m < parts[p].measures.size() && m < input_.measures.size(); ++m) {
                const auto& events = parts[p].measures[m].events;
                for (std::size_t e = 0; e < events.size(); ++e) {
                    for (const Member& member : members_of(events[e])) {
                        if (!member.note->print_lyric) {
                            continue;
                        }
                        for (std::size_t l = 0; l < member.note->lyrics.size(); ++l) {
                            const score::Lyric& lyric = member.note->lyrics[l];
                            if (!lyric.print_object) {
                                continue;
                            }
                            // Staff numbers count from 1; 0 is treated as 1, and a number beyond
                            // the part's staves falls on its last staff.
                            const std::uint8_t staff = std::min<std::uint8_t>(
                                static_cast<std::uint8_t>(std::max<std::uint8_t>(member.staff, 1) - 1), staves - 1);
                            if (staff >= input_.lanes[p].staff_offsets.size()) {
                                continue;
                            }
                            prepare(p, m, e, member, l, lyric, staff, events[e].offset);
                        }
                    }
                }
            }
        }
    }

    // Lays one lyric out at x 0 on its baseline, then moves it under its note and files it as an
    // entry. A lyric whose text cannot be prepared, has no shape or cannot be moved leaves no
    // entry, so the later steps do not meet it.
    void prepare(std::size_t p, std::size_t m, std::size_t e, const Member& member, std::size_t l,
                 const score::Lyric& lyric, std::uint8_t staff, const Ratio& onset) {
        const double s = staff_y(p, staff);
        const double x = note_x(m, onset, p, e, member.member);
        double baseline = s + kDefaultBaseline;
        if (const auto found = placed_.find({p, staff, lyric.verse, lyric.text}); found != placed_.end()) {
            // Of the placed lyrics with the same verse and text, the one nearest in x gives the
            // baseline, which keeps a repeated word from taking the height of another occurrence.
            // On a tie the first one found stays. The placed y is relative to the staff, hence the
            // added `s`.
            double best = std::numeric_limits<double>::infinity();
            for (const auto& [px, py] : found->second) {
                if (std::abs(px - x) < best) {
                    best = std::abs(px - x);
                    baseline = s + py;
                }
            }
        }
        // The position written on the lyric has the last word; the baseline found above is what it
        // starts from.
        const double y = lyric.position.resolve_y(s, baseline);
        std::vector<annotations::StyledText> texts;
        std::vector<TextRunKind> kinds;
        annotations::StyledText whole;
        whole.text = lyric.text;
        whole.style = lyric.style;
        whole.role = stavel_model::notation::TextRole::Lyric;
        // A lyric without components is one run of its whole text. Otherwise the components alone
        // supply the runs, and `whole` serves merely as a fallback for the style.
        if (lyric.components.empty()) {
            texts.push_back(whole);
            kinds.push_back(TextRunKind::LyricSyllable);
        }
        // Sized to the runs present so far, so that `texts`, `kinds` and `glyphs` stay parallel
        // when components are added.
        std::vector<std::optional<annotations::RunGlyph>> glyphs(texts.size());
        for (const score::LyricComponent& component : lyric.components) {
            const bool elision = component.kind == score::LyricComponentKind::Elision;
            std::optional<ElisionUndertie> undertie;
            // An elision is drawn with an undertie glyph when one can be had, and the component's
            // own text is then kept beside it. Without one, the elision goes through
            // `lyric_component_text` like a syllable and carries no glyph.
            if (elision) {
                undertie = elision_undertie(input_.metrics, cache_, component.text, kLyricSize);
            }
            texts.push_back(undertie ? component.text : lyric_component_text(component));
            kinds.push_back(elision ? TextRunKind::LyricElision : TextRunKind::LyricSyllable);
            glyphs.push_back(undertie ? std::optional(annotations::RunGlyph{undertie->glyph, undertie->scale,
                                                                            undertie->lead, undertie->room})
                                      : std::nullopt);
        }
        std::vector<annotations::TextRunRequest> runs;
        runs.reserve(texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            runs.push_back({texts[i], kLyricSize, kinds[i], glyphs[i]});
        }
        SourceId source;
        source.part = base::saturating_cast<std::uint32_t>(p);
        source.measure = base::saturating_cast<std::uint32_t>(m);
        source.event = base::saturating_cast<std::uint32_t>(e);
        source.member = member.member;
        source.component = ComponentKind::LyricText;
        // The plain index is what hyphens and extenders keep as their ordinal; syllable runs
        // replace it with a packed one on insertion.
        source.ordinal = l;
        collision::ObjectOwner owner;
        owner.measure = base::saturating_cast<std::uint32_t>(m);
        owner.system = input_.measures[m].system;
        owner.lane = base::saturating_cast<std::uint32_t>(p);
        const auto& segments = input_.measures[m].segments;
        const std::size_t column = column_of(m, onset);
        // Column 0 may mean that no segment was found, so the time is compared before the object
        // is tied to a segment.
        if (column < segments.size() && segments[column].time == onset) {
            owner.segment = base::saturating_cast<std::uint32_t>(column);
        }
        owner.staff = staff;
        owner.voice = member.voice;
        auto prepared = annotations::prepare_text_object(input_.metrics, ObjectKey::source(source), owner,
                                                         TextObjectKind::LyricSyllable, runs, 0.0, y);
        if (!prepared || !prepared->shape) {
            return;
        }
        const auto& ink = prepared->shape->bounds();
        // Centres the ink, not the advance width, on the note. Ink from -0.2 to 3.0 has its middle
        // at 1.4, so for x = 20 the text moves by 18.6 and its ink runs from 18.4 to 21.6. The
        // lyric's own position may override this.
        const double at = lyric.position.resolve_x(x, x - (ink.min_x + ink.max_x) / 2.0);
        auto moved = annotations::translate_text_object(*prepared, at, 0.0);
        if (!moved) {
            return;
        }
        Entry entry;
        entry.object = std::move(*moved);
        entry.label = label_of(lyric);
        // Hyphens should look like the words, so the first real text component is taken, not an
        // elision that might stand before it.
        const auto first_text =
            std::ranges::find(lyric.components, score::LyricComponentKind::Text, &score::LyricComponent::kind);
        entry.syllable = first_text != lyric.components.end() ? first_text->text : whole;
        entry.lyric = &lyric;
        entry.part = p;
        entry.staff = staff;
        entry.staff_number = member.staff;
        entry.voice = member.voice;
        entry.measure = m;
        entry.onset = onset;
        entry.column = column;
        entry.event = e;
        entry.member = member.member;
        entry.index = l;
        // Taken from the system the syllable stands in; a line that runs on into other systems
        // asks for their scales anew.
        entry.scale = staff_scale(owner.system, p, staff);
        entry.source = source;
        entries_.push_back(std::move(entry));
    }

    /// Where two voices of a staff sing the same verse number, each voice gets its own line of that verse: the
    /// staff's lowest voice keeps the verse's line, and a later voice's syllable that repeats one of an earlier
    /// voice (the same text at the same time) is printed once. The staff's lines then stack voice by voice, each
    /// voice on one line unless it sings two verses at one time.
    void split_shared_verses() {
        using Verse = std::tuple<std::size_t, std::uint8_t, std::string>;
        // The lowest voice of each verse has to be known before any entry is judged, since entries
        // come in score order and a higher voice may well appear first.
        std::map<Verse, std::uint8_t> lowest_voice;
        for (const Entry& entry : entries_) {
            const auto [at, inserted] = lowest_voice.try_emplace({entry.part, entry.staff, entry.label}, entry.voice);
            at->second = std::min(at->second, entry.voice);
        }
        using Sung = std::tuple<std::size_t, std::uint8_t, std::string, std::size_t, Ratio, std::string>;
        std::map<Sung, std::uint8_t> sung;  // the lowest voice singing a text at a time
        for (const Entry& entry : entries_) {
            const auto [at, inserted] = sung.try_emplace(
                {entry.part, entry.staff, entry.label, entry.measure, entry.onset, entry.lyric->text}, entry.voice);
            at->second = std::min(at->second, entry.voice);
        }
        std::vector<Entry> kept;
        kept.reserve(entries_.size());
        for (Entry& entry : entries_) {
            // The verse's lowest voice is kept untouched, with `own_line` left at 0.
            if (entry.voice != lowest_voice.at({entry.part, entry.staff, entry.label})) {
                const std::uint8_t first =
                    sung.at({entry.part, entry.staff, entry.label, entry.measure, entry.onset, entry.lyric->text});
                if (first != entry.voice && !entry.lyric->text.empty()) {
                    continue;
                }
                entry.own_line = entry.voice;
                // Tentative: the pass below takes it back for staves where a voice needs more than
                // one line.
                voice_stacked_[{entry.part, entry.staff}] = true;
            }
            kept.push_back(std::move(entry));
        }
        entries_ = std::move(kept);
        // A voice that sings two verses at one time keeps a line per verse.
        std::map<std::tuple<std::size_t, std::uint8_t, std::uint8_t, std::size_t, Ratio>, std::string> first_label;
        for (const Entry& entry : entries_) {
            const auto at = voice_stacked_.find({entry.part, entry.staff});
            if (at == voice_stacked_.end()) {
                continue;
            }
            // The first entry of a voice at an onset records its label, and any later one at that
            // onset is compared with it.
            const auto [label, inserted] = first_label.try_emplace(
                {entry.part, entry.staff, entry.voice, entry.measure, entry.onset}, entry.label);
            if (!inserted && label->second != entry.label) {
                // Two verses at once cannot share one line, so the staff as a whole, in all its
                // systems, goes back to stacking by verse. The entry stays in the map as false.
                at->second = false;
            }
        }
    }

    // False both for a staff whose voices share no verse and for one where voice stacking was
    // withdrawn.
    [[nodiscard]] bool stacked_by_voice(const Entry& entry) const {
        const auto at = voice_stacked_.find({entry.part, entry.staff});
        return at != voice_stacked_.end() && at->second;
    }

    /// The line an entry stacks on: its verse, or its voice on a staff whose voices share verse numbers.
    [[nodiscard]] std::string stacking_line(const Entry& entry) const {
        // The names merely have to differ between lines. Voice 2 on a voice-stacked staff gives
        // "voice 2"; otherwise verse 1 gives "1" on the shared line and "1 voice 2" on that
        // voice's own line.
        if (stacked_by_voice(entry)) {
            return "voice " + std::to_string(entry.voice);
        }
        return entry.own_line == 0 ? entry.label : entry.label + " voice " + std::to_string(entry.own_line);
    }

    /// On a staff stacked voice by voice, a voice's verses share its line: in each system they drop to the lowest
    /// baseline any of them has there.
    void align_voice_lines(std::vector<LyricVerseSpan>& spans) {
        // `spans` must run parallel to `entries_`, as both are moved under the same index.
        std::map<std::tuple<std::size_t, std::uint8_t, std::uint8_t, std::uint32_t>, double> lowest;
        const auto line_of = [&](const Entry& entry) {
            return std::tuple{entry.part, entry.staff, entry.voice, input_.measures[entry.measure].system};
        };
        for (const Entry& entry : entries_) {
            if (stacked_by_voice(entry)) {
                const auto [at, inserted] = lowest.try_emplace(line_of(entry), entry.object.baseline);
                // The greatest y is the lowest baseline on the page. `fmax` also passes over a
                // baseline that is not a number when the other one is.
                at->second = std::fmax(at->second, entry.object.baseline);
            }
        }
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            Entry& entry = entries_[i];
            if (!stacked_by_voice(entry)) {
                continue;
            }
            // With baselines at 5.5 and 7.5 in one voice line, the first entry drops by 2 and the
            // second stays.
            const double drop = lowest.at(line_of(entry)) - entry.object.baseline;
            if (drop > 0.0) {
                if (auto moved = annotations::translate_text_object(entry.object, 0.0, drop)) {
                    entry.object = std::move(*moved);
                    // The span follows only when the text has really moved, so that stacking sees
                    // the true baseline. Ascent and descent are relative to it and need no change.
                    spans[i].baseline += drop;
                }
            }
        }
    }

    // Describes each entry as a span, levels the voice lines, then lets `lyric_verse_block_shifts`
    // say how far each entry drops. That function forms blocks from runs of neighbouring spans, so
    // it depends on the sorted order of `entries_`.
    void stack_verses() {
        std::vector<LyricVerseSpan> spans;
        for (const Entry& entry : entries_) {
            const auto& object = entry.object;
            const double top = object.shape ? object.shape->bounds().min_y : object.baseline;
            const double bottom = object.shape ? object.shape->bounds().max_y : object.baseline;
            // Ink that does not reach above or below the baseline would give a negative extent, so
            // both are held at 0.
            spans.push_back({stacking_line(entry), entry.part, object.baseline, std::max(object.baseline - top, 0.0),
                             std::max(bottom - object.baseline, 0.0), entry.staff});
        }
        // Must come before the shifts are computed, or lines would be stacked from baselines that
        // change afterwards.
        align_voice_lines(spans);
        const auto shifts = lyric_verse_block_shifts(spans);
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (shifts[i] > 0.0) {
                if (auto moved = annotations::translate_text_object(entries_[i].object, 0.0, shifts[i])) {
                    entries_[i].object = std::move(*moved);
                }
            }
        }
    }

    // Splits a lyric into one scene object per text run, so that each syllable and elision has an
    // identity of its own, and chains the objects together in reading order.
    void insert_syllables(const Entry& entry) {
        const auto& primitives = *entry.object.primitives;
        std::optional<ObjectId> previous;
        std::uint64_t component = 0;
        for (std::size_t i = 0; i < primitives.size(); ++i) {
            const auto* run = std::get_if<annotations::PreparedRunPrimitive>(&primitives[i]);
            if (run == nullptr || (run->kind != TextRunKind::LyricSyllable && run->kind != TextRunKind::LyricElision)) {
                continue;
            }
            std::vector<annotations::PreparedTextPrimitive> own{primitives[i]};
            std::vector<shape::EngravingShape> ink;
            if (run->run->ink) {
                ink.push_back(*run->run->ink);
            }
            // What follows a run up to the next run, such as an enclosure, belongs to that run and
            // is inserted with it. The frame's outline joins the ink, so the object's shape covers
            // it too.
            for (std::size_t j = i + 1;
                 j < primitives.size() && !std::holds_alternative<annotations::PreparedRunPrimitive>(primitives[j]);
                 ++j) {
                own.push_back(primitives[j]);
                if (const auto* frame = std::get_if<annotations::PreparedTextEnclosure>(&primitives[j])) {
                    ink.push_back(frame->shape);
                }
            }
            // The index is about to fill the upper 32 bits of the ordinal; a larger one would lose
            // bits and could coincide with another lyric's key.
            base::invariant(entry.index <= UINT32_MAX, "lyric component identity exceeds canonical u64 range");
            SourceId key = entry.source;
            key.component =
                run->kind == TextRunKind::LyricElision ? ComponentKind::LyricElision : ComponentKind::LyricText;
            // Component 1 of lyric 2 becomes (2 << 32) + 1. Syllables and elisions share one
            // count, and `lyric_of` in the row code shifts the lyric's index back out.
            key.ordinal = (static_cast<std::uint64_t>(entry.index) << 32) + component;
            ++component;
            // The copy keeps the baseline and owner of the whole lyric; the key, primitives,
            // fallbacks and shape are then replaced by those of this run.
            PreparedTextObject piece = entry.object;
            piece.key = ObjectKey::source(key);
            piece.primitives = shape::share(std::move(own));
            piece.fallbacks = run->run->fallbacks;
            piece.shape = shape::EngravingShape::union_of(ink);
            const auto id = annotations::insert_prepared_text_scene_keyed(
                builder_, piece.key, piece, ObjectClass::Lyric, {}, scene::AnchorSource::Automatic);
            if (id && entry.object.shape) {
                // All pieces narrow towards the left edge of the whole lyric. If each used its own
                // edge, gaps would open between the syllables and their undertie.
                narrow_to_staff(*id, entry.object.shape->bounds().min_x, entry.scale);
            }
            if (id && previous) {
                (void)builder_.push_relationship(scene::RelationshipKind::AttachedTo, *previous, *id);
            }
            // After a failed insertion this is empty, so the next piece is not linked across the
            // missing one.
            previous = id;
        }
    }

    /// A lyric with no text that only carries an extend is no syllable of its own: it holds the syllable before it
    /// in its verse, whose extender then runs on to the next syllable.
    void hold_textless_extends() {
        std::vector<Entry> kept;
        kept.reserve(entries_.size());
        for (Entry& entry : entries_) {
            if (entry.lyric->text.empty() && entry.lyric->extend != score::LyricExtend::None) {
                // The last kept entry is the syllable before this one, thanks to the sorting, and
                // several textless lyrics in a row all reach the same syllable.
                if (!kept.empty() && same_line(kept.back(), entry)) {
                    kept.back().held = true;
                }
                // The lyric leaves the list whether or not it found a syllable to hold, so it
                // neither takes a place in the stacking nor counts as the next syllable.
                continue;
            }
            kept.push_back(std::move(entry));
        }
        entries_ = std::move(kept);
    }

    // The following syllable of the same verse line, or null at the line's end. Since a line's
    // entries stand together after sorting, the first entry behind `i` settles the answer.
    const Entry* next_of(std::size_t i) const {
        const Entry& entry = entries_[i];
        for (std::size_t j = i + 1; j < entries_.size(); ++j) {
            const Entry& next = entries_[j];
            if (!same_line(next, entry)) {
                return nullptr;
            }
            return next.object.shape ? &next : nullptr;
        }
        return nullptr;
    }

    // Pieces on later systems cannot reuse the source key, which belongs to the first piece. The
    // running counter keeps their keys apart, and it makes the keys depend on the order in which
    // lines are drawn.
    ObjectKey continuation_key(std::size_t measure, std::size_t part) {
        return ObjectKey::synthetic(
            {base::saturating_cast<std::uint32_t>(measure), 0, base::saturating_cast<std::uint32_t>(part),
             scene::continuation_index(scene::ContinuationTag::LyricLine, continuation_counter_++),
             scene::SyntheticKind::Continuation});
    }

    /// The first measure of the system, searched from `from`.
    std::size_t first_measure_of(std::size_t system, std::size_t from) const {
        for (std::size_t m = from; m < input_.measures.size(); ++m) {
            if (input_.measures[m].system == system) {
                return m;
            }
        }
        // A system without a measure at or after `from` falls back to `from`.
        return from;
    }

    // Draws what follows one syllable, from its right edge as drawn to the next one's left edge.
    // `l` is a mere placeholder when there is no next syllable, so it must be read together with
    // `next`.
    void lines_after(std::size_t i) {
        const Entry& entry = entries_[i];
        const Entry* next = next_of(i);
        const double r = drawn_right(entry);
        const double l = next ? next->object.shape->bounds().min_x : 0.0;
        const score::Syllabic syllabic = entry.lyric->syllabic;
        // Only a syllable that its word continues after gets hyphens, and only across a real gap;
        // touching or overlapping syllables get none.
        if (next && (syllabic == score::Syllabic::Begin || syllabic == score::Syllabic::Middle) && r < l) {
            hyphens(entry, *next, r, l);
        }
        extender(entry, next, r, l);
    }

    /// The end of a gap or melisma cut at system breaks, kept just past the point where a line may resume on the
    /// end's later system. A syllable that begins before that point leaves its own system no room for a piece,
    /// while the systems before it keep theirs.
    double resumable_end(std::size_t start_system, std::size_t end_system, double end_x, double margin) const {
        if (end_system == start_system) {
            return end_x;
        }
        const auto last = std::ranges::find(bounds_, end_system, &lines::SpannerSystemBounds::system);
        if (last == bounds_.end()) {
            return end_x;
        }
        // A system narrower than the margin resumes at its right edge at the latest.
        const double resume = std::min(last->left_x + margin, last->right_x);
        // One step of floating point past the resume point. With the left edge at 100 and a margin
        // of 0.6, an end at 100.2 is moved to just over 100.6, while an end at 105 stays.
        return std::max(end_x, std::nextafter(resume, std::numeric_limits<double>::infinity()));
    }

    // Cuts the gap at system breaks and lets each piece have hyphens of its own. If the gap cannot
    // be cut into pieces, nothing is drawn.
    void hyphens(const Entry& entry, const Entry& next, double r, double l) {
        const double end = resumable_end(input_.measures[entry.measure].system, input_.measures[next.measure].system, l,
                                         lines::kSpannerMargin);
        const auto pieces = lines::line_spanner_segments(entry.measure, next.measure, input_.measures, bounds_,
                                                         {r, entry.object.baseline}, {end, next.object.baseline});
        if (!pieces) {
            return;
        }
        std::optional<ObjectId> previous;
        for (std::size_t k = 0; k < pieces->size(); ++k) {
            const auto& piece = (*pieces)[k];
            SourceId source = entry.source;
            source.component = ComponentKind::LyricHyphen;
            // The first piece takes the syllable's own identity, while later pieces get synthetic
            // keys.
            const ObjectKey key = k == 0 ? ObjectKey::source(source)
                                         : continuation_key(first_measure_of(piece.system, entry.measure), entry.part);
            const double scale = staff_scale(piece.system, entry.part, entry.staff);
            auto hyphen =
                prepare_lyric_hyphens(input_.metrics, key, entry.object.owner, entry.syllable, line_, kLyricSize,
                                      piece.start.y, piece.start.x, full_size_end(piece.start.x, piece.end.x, scale));
            // A piece too narrow for a hyphen is passed over without touching `previous`, so its
            // neighbours are still linked to each other.
            if (!hyphen || !*hyphen) {
                continue;
            }
            // The owner was copied from the syllable, which lies in an earlier system. A later
            // piece belongs to its own system's first measure and to no segment, or it would be
            // grouped with the wrong row.
            if (k > 0) {
                (*hyphen)->owner.measure =
                    base::saturating_cast<std::uint32_t>(first_measure_of(piece.system, entry.measure));
                (*hyphen)->owner.system = static_cast<std::uint32_t>(piece.system);
                (*hyphen)->owner.segment.reset();
            }
            const auto id = annotations::insert_prepared_text_scene_keyed(builder_, key, **hyphen, ObjectClass::Lyric,
                                                                          {}, scene::AnchorSource::Automatic);
            if (id && previous) {
                (void)builder_.push_relationship(scene::RelationshipKind::LyricLineContinuation, *previous, *id);
            }
            if (id) {
                narrow_to_staff(*id, piece.start.x, scale);
                previous = id;
            }
        }
    }

    std::optional<double> melisma_end(const Entry& entry) const;

    /// The last note an extender of `entry` runs under: the right edge of the head of the last sounding note that
    /// follows the syllable in its voice before a rest or the verse's next syllable, and that note's measure.
    struct HeldNote {
        double x = 0.0;
        std::size_t measure = 0;
    };
    std::optional<HeldNote> last_held_note(const Entry& entry, const Entry* next) const;
    /// Whether the first event after the syllable in its voice carries the verse's next syllable.
    bool next_syllable_follows(const Entry& entry, const Entry& next) const;

    /// One later event of the syllable's voice on its staff, as the extender scans see it.
    struct Following {
        double x = 0.0;  ///< the right edge of its first note's head
        std::size_t measure = 0;
        bool sounding = false;
        bool grace = true;           ///< it holds only grace notes, which take no time of the melisma
        bool next_syllable = false;  ///< it carries a printed syllable of the same verse
    };
    /// Calls `visit` with each later event of the syllable's voice, in score order up to the end of measure
    /// `last`, until it answers false.
    template <typename Visit>
    void scan_following(const Entry& entry, std::size_t last, Visit visit) const;

    // Decides whether the syllable has an extender, where it ends, and how it is cut at system
    // breaks, then draws the pieces and links them. A line is wanted when the score marks one or a
    // textless extend holds the syllable; otherwise `melisma_end` may find one by itself.
    void extender(const Entry& entry, const Entry* next, double r, double l) {
        const score::Lyric& lyric = *entry.lyric;
        // Names the verse line in `pending_`, with the same four parts that `same_line` compares.
        const std::tuple<std::size_t, std::uint8_t, std::string, std::uint8_t> verse{entry.part, entry.staff,
                                                                                     entry.label, entry.own_line};
        const bool marked = entry.held || lyric.extender || lyric.extend == score::LyricExtend::Start ||
                            lyric.extend == score::LyricExtend::Continue;
        std::optional<double> automatic;
        // Automatic melismas are tried only when the input asks for them and the lyric's own mark
        // does not already call for a line.
        if (!marked && input_.auto_melisma &&
            (lyric.extend == score::LyricExtend::None || lyric.extend == score::LyricExtend::Stop)) {
            automatic = melisma_end(entry);
        }
        if (!marked && !automatic) {
            if (lyric.extend == score::LyricExtend::Stop) {
                // A stop that draws nothing closes the chain, so a later continue does not link
                // back to a line before it.
                pending_.erase(verse);
            }
            return;
        }
        const LayoutMeasure& own = input_.measures[entry.measure];
        // A marked extender ends under the last note it holds, not at the barline or over the rests before the
        // next syllable; one whose syllable is followed at once by the next keeps its line up to it.
        double e = next ? l : own.x + own.width;
        std::size_t end_measure = next ? next->measure : entry.measure;
        if (automatic) {
            e = next ? std::min(*automatic, l) : *automatic;
        } else if (const auto held = last_held_note(entry, next)) {
            e = next ? std::min(held->x, l) : held->x;
            // The end's measure must match the end's x. With the next syllable at 50, a held head
            // reaching 52 ends the line at 50, in the next syllable's measure; a head reaching 40
            // ends it there, in the note's own measure.
            end_measure = next && l <= held->x ? next->measure : held->measure;
        } else if (!next || !next_syllable_follows(entry, *next)) {
            // Nothing is held and no syllable follows directly, as before a rest, so the line is
            // given no length and the check below drops it.
            e = r;
        }
        // Written as a negation so that an end that is not a number also draws nothing.
        if (!(r < e)) {
            if (lyric.extend == score::LyricExtend::Stop) {
                pending_.erase(verse);
            }
            return;
        }
        const std::size_t start_system = own.system;
        const std::size_t end_system = input_.measures[end_measure].system;
        double inset = kSystemInset;
        if (end_system != start_system) {
            const auto first = std::ranges::find(bounds_, start_system, &lines::SpannerSystemBounds::system);
            const auto last = std::ranges::find(bounds_, end_system, &lines::SpannerSystemBounds::system);
            if (first == bounds_.end() || last == bounds_.end()) {
                return;
            }
            // At a break the inset may use up at most half of the room on either side, so some
            // line remains. With the first system's edge at 100 and `r` at 99 the room is 0.75, so
            // the inset shrinks from 0.6 to 0.375.
            inset = std::min({kSystemInset, std::max((first->right_x - r - kExtenderStartGap) / 2.0, 0.0),
                              std::max((e - kExtenderEndGap - last->left_x) / 2.0, 0.0)});
        }
        const double end_y = next && end_measure == next->measure ? next->object.baseline : entry.object.baseline;
        const auto pieces = lines::segment_spanner(start_system, end_system, bounds_, {r, entry.object.baseline},
                                                   {resumable_end(start_system, end_system, e, inset), end_y}, inset);
        if (!pieces) {
            return;
        }
        std::optional<ObjectId> previous;
        // A continue joins the last piece drawn for this verse line, and taking it out of the map
        // keeps it from being joined twice.
        if (lyric.extend == score::LyricExtend::Continue) {
            if (const auto found = pending_.find(verse); found != pending_.end()) {
                previous = found->second;
                pending_.erase(found);
            }
        }
        const auto colour = entry.syllable.style.resolved.color;
        std::optional<ObjectId> last;
        for (std::size_t k = 0; k < pieces->size(); ++k) {
            const auto& piece = (*pieces)[k];
            // `prepare_lyric_extender` takes its gaps off both ends, so a cut end is widened by
            // the gap first: a piece that resumes at 100.6 is passed as 100.35 and drawn from
            // 100.6. At the syllable and at the true end the gap is wanted, so nothing is added.
            const double start = k == 0 ? r : piece.start.x - kExtenderStartGap;
            // The last piece uses `e` itself, because `resumable_end` may have pushed the piece's
            // end further on. If that leaves no room after the start, the helper returns no line.
            const double end = k + 1 == pieces->size() ? e : piece.end.x + kExtenderEndGap;
            SourceId source = entry.source;
            source.component = ComponentKind::LyricExtender;
            const ObjectKey key = k == 0 ? ObjectKey::source(source)
                                         : continuation_key(first_measure_of(piece.system, entry.measure), entry.part);
            const double scale = staff_scale(piece.system, entry.part, entry.staff);
            // The pieces supply the x range only; each is drawn at the syllable's own baseline.
            auto line = prepare_lyric_extender(key, entry.object.owner, colour, line_, entry.object.baseline, start,
                                               full_size_end(start, end, scale));
            if (!line || !*line) {
                continue;
            }
            // As with hyphens, a later piece is owned by the system it is drawn in, not by the
            // syllable's.
            if (k > 0) {
                (*line)->owner.measure =
                    base::saturating_cast<std::uint32_t>(first_measure_of(piece.system, entry.measure));
                (*line)->owner.system = static_cast<std::uint32_t>(piece.system);
                (*line)->owner.segment.reset();
            }
            const auto id = annotations::insert_prepared_text_scene_keyed(builder_, key, **line, ObjectClass::Lyric, {},
                                                                          scene::AnchorSource::Automatic);
            if (!id) {
                continue;
            }
            narrow_to_staff(*id, start, scale);
            if (previous) {
                (void)builder_.push_relationship(scene::RelationshipKind::LyricLineContinuation, *previous, *id);
            }
            previous = id;
            last = id;
        }
        if (last) {
            // Remembered for a later syllable of the line whose extend says continue; a newer line
            // replaces it.
            pending_[verse] = *last;
        }
    }

    scene::EngravingSceneBuilder& builder_;
    const LyricSceneInput& input_;
    std::vector<lines::SpannerSystemBounds> bounds_;
    LyricLineMetrics line_;
    // Part, staff, verse number and text lead to the (x, y) of the placed lyrics that have them,
    // with y relative to the staff.
    std::map<std::tuple<std::size_t, std::uint8_t, std::uint8_t, std::string>, std::vector<std::pair<double, double>>>
        placed_;
    // Sorted by `run`, and in that order from then on; `held` marks and neighbours depend on it.
    std::vector<Entry> entries_;
    // The last extender piece drawn for each verse line that a continue may still join.
    std::map<std::tuple<std::size_t, std::uint8_t, std::string, std::uint8_t>, ObjectId> pending_;
    // No entry when no voices share a verse on the staff, true when it stacks by voice, false when
    // a voice sings two verses at once.
    std::map<std::pair<std::size_t, std::uint8_t>, bool> voice_stacked_;
    // Grows for hyphens and extenders alike and is not reset between lyrics.
    std::uint64_t continuation_counter_ = 0;
    prepare::ShapeCache cache_;  ///< the undertie glyphs of elisions
    prepare::StaffProfiles profiles_;
    std::map<std::size_t, std::size_t> system_starts_;  ///< each system's first measure
};

template <typename Visit>
void LyricWriter::scan_following(const Entry& entry, std::size_t last, Visit visit) const {
    const auto& measures = input_.score.parts[entry.part].measures;
    // `last` may be the largest value of its type to mean no limit; the two sizes then end the
    // loop.
    for (std::size_t m = entry.measure; m <= last && m < measures.size() && m < input_.measures.size(); ++m) {
        const auto& events = measures[m].events;
        // The syllable's own event is left out; later measures are read from their first event.
        for (std::size_t e = m == entry.measure ? entry.event + 1 : 0; e < events.size(); ++e) {
            Following following;
            following.measure = m;
            bool taken = false;
            for (const Member& member : members_of(events[e])) {
                // Compares the staff as written, not the clamped index, since other notes carry
                // raw numbers too.
                if (member.staff != entry.staff_number || member.voice != entry.voice) {
                    continue;
                }
                if (!taken) {
                    following.x = head_right(note_x(m, events[e].offset, entry.part, e, member.member), m, entry);
                }
                taken = true;
                const score::Note& note = *member.note;
                // One sounding note makes the whole event sound, whereas a single note that is not
                // a grace note is enough to end its grace standing. Rests have neither pitch nor
                // unpitched mark and so do not sound.
                following.sounding = following.sounding || ((note.pitch || note.unpitched) && note.duration > Ratio());
                following.grace = following.grace && score::is_grace(note.kind);
                // A lyric without text is no syllable and does not end the melisma, which lets an
                // extend be carried across several notes.
                following.next_syllable =
                    following.next_syllable || std::ranges::any_of(note.lyrics, [&](const score::Lyric& lyric) {
                        return lyric.print_object && !lyric.text.empty() && label_of(lyric) == entry.label;
                    });
            }
            // Events without a note of this voice on this staff are not reported, so another
            // voice's notes cannot end the scan.
            if (taken && !visit(following)) {
                return;
            }
        }
    }
}

// Keeps overwriting the result while notes go on sounding, so the last one before the stop
// remains. For a syllable followed by two quarters and a rest, it is the second quarter. Empty
// when the very next event is a rest or a syllable.
std::optional<LyricWriter::HeldNote> LyricWriter::last_held_note(const Entry& entry, const Entry* next) const {
    std::optional<HeldNote> held;
    const std::size_t last = next ? next->measure : std::numeric_limits<std::size_t>::max();
    scan_following(entry, last, [&](const Following& following) {
        // Grace notes are stepped over without becoming the end, unless they carry the next
        // syllable, which stops the scan just below.
        if (following.grace && !following.next_syllable) {
            return true;
        }
        if (!following.sounding || following.next_syllable) {
            return false;
        }
        // A note without a usable x leaves the earlier end in place, but the scan goes on past it.
        if (std::isfinite(following.x)) {
            held = HeldNote{following.x, following.measure};
        }
        return true;
    });
    return held;
}

bool LyricWriter::next_syllable_follows(const Entry& entry, const Entry& next) const {
    bool follows = false;
    scan_following(entry, next.measure, [&](const Following& following) {
        follows = following.next_syllable;
        // Goes on only over grace notes without a syllable, so the first proper event gives the
        // answer. If the voice has no further event, the answer stays false.
        return following.grace && !following.next_syllable;
    });
    return follows;
}

// Finds where an unmarked syllable's melisma ends, judged by slurs and ties on the notes after it.
// The first of them must be slurred or tied; the run then goes on over sounding notes until a rest
// or the verse's next syllable, and its last note's right edge is the result.
std::optional<double> LyricWriter::melisma_end(const Entry& entry) const {
    const score::Syllabic syllabic = entry.lyric->syllabic;
    // Inside a word the gap belongs to hyphens, so no automatic line is drawn there.
    if (syllabic == score::Syllabic::Begin || syllabic == score::Syllabic::Middle) {
        return std::nullopt;
    }
    struct Record {
        double x = 0.0;
        bool sounding = false;
        bool next_syllable = false;
        bool slurred = false;
        bool tied = false;
    };
    std::vector<Record> run;
    // Counts the ties open after each event, from the first event behind the syllable onward.
    int tie_depth = 0;
    const auto& measures = input_.score.parts[entry.part].measures;
    bool ended = false;
    for (std::size_t m = entry.measure; !ended && m < measures.size() && m < input_.measures.size(); ++m) {
        const auto& events = measures[m].events;
        for (std::size_t e = m == entry.measure ? entry.event + 1 : 0; !ended && e < events.size(); ++e) {
            Record record;
            bool taken = false;
            for (const Member& member : members_of(events[e])) {
                if (member.staff != entry.staff_number || member.voice != entry.voice) {
                    continue;
                }
                if (!taken) {
                    record.x = head_right(note_x(m, events[e].offset, entry.part, e, member.member), m, entry);
                }
                taken = true;
                const score::Note& note = *member.note;
                record.sounding = record.sounding || ((note.pitch || note.unpitched) && note.duration > Ratio());
                for (const auto& tie : note.tied) {
                    if (tie.phase == score::LifecyclePhase::Start) {
                        ++tie_depth;
                    } else if (tie.phase == score::LifecyclePhase::Stop) {
                        // A tie begun on the syllable's own note was not counted, so its stop
                        // would take the depth to -1 and hide the next tie; the floor at 0
                        // prevents that.
                        tie_depth = std::max(tie_depth - 1, 0);
                    }
                }
                // A slur carries the melisma on.
                record.slurred = record.slurred || !note.slurs.empty();
                // Unlike the scan for marked extenders, this one lets a printed lyric of the verse
                // end the run even when it has no text.
                record.next_syllable =
                    record.next_syllable || std::ranges::any_of(note.lyrics, [&](const score::Lyric& lyric) {
                        return lyric.print_object && label_of(lyric) == entry.label;
                    });
            }
            if (!taken) {
                continue;
            }
            // Read after the event's own starts and stops, so a note that merely ends the last
            // open tie does not count as tied.
            record.tied = tie_depth > 0;
            const bool continues = (record.slurred || record.tied) && std::isfinite(record.x);
            // The slur or tie is asked of the first note alone. Later notes need only sound,
            // because the run has been established by then.
            if (run.empty()) {
                if (!record.sounding || record.next_syllable || !continues) {
                    return std::nullopt;
                }
            } else if (!record.sounding || record.next_syllable) {
                // Ends both loops at once without adding this event to the run.
                ended = true;
                continue;
            }
            run.push_back(record);
        }
    }
    if (run.empty()) {
        return std::nullopt;
    }
    const bool any_slur = std::ranges::any_of(run, &Record::slurred);
    // Without a slur, one tied note is not enough and two are needed; a single slurred note
    // already makes a melisma.
    if (!any_slur && run.size() < 2) {
        return std::nullopt;
    }
    return run.back().x;
}

}  // namespace

bool verse_label_less(std::string_view a, std::string_view b) {
    const bool da = is_digits(a);
    const bool db = is_digits(b);
    if (da != db) {
        // Exactly one of the labels is a number, and numbers come before names.
        return da;
    }
    // Compares numbers as text, so their length cannot overflow an integer. Without leading zeros
    // the longer one is greater, so 2 comes before 10, and equal lengths compare digit by digit. A
    // label of zeros strips to nothing and sorts first.
    if (da) {
        const auto strip = [](std::string_view s) {
            const auto first = s.find_first_not_of('0');
            return first == std::string_view::npos ? std::string_view() : s.substr(first);
        };
        const std::string_view na = strip(a);
        const std::string_view nb = strip(b);
        if (na.size() != nb.size()) {
            return na.size() < nb.size();
        }
        if (na != nb) {
            return na < nb;
        }
    }
    // Names compare as plain text. Numbers of equal value, such as "02" and "2", also come here,
    // so different labels do not count as equal and their lines are not mixed in the sort.
    return a < b;
}

// The writer exists for this call alone, so nothing it gathers is carried over to another call;
// its results are the objects and links left in `builder`.
void add_lyric_scene(scene::EngravingSceneBuilder& builder, const LyricSceneInput& input) {
    LyricWriter(builder, input).run();
}

}  // namespace stavel_layout::lyrics
