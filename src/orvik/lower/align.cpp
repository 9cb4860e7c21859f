/*
 * Hands the items of w: and s: lines to the notes they belong to. For each voice, alignable_refs
 * lists the lead events by ordinal, blocks_for gives every line a window of that list, and a
 * cursor walks the window token by token. Syllables, holds, symbols and skips move the cursor by
 * one, bars move it to a later measure, and hyphens leave it in place. The timelines are changed
 * in place, and syllables or symbols that find no note become warnings.
 */
#include "orvik/lower/align.h"

#include <algorithm>
#include <map>
#include <span>

#include "base/checked.h"
#include "orvik/lower/diagnostics.h"
#include "orvik/syntax/text.h"

namespace orvik_core::lower::align {

namespace {

using syntax::lyric::LyricTokenKind;
using syntax::lyric::LyricTokenSyntax;
using syntax::lyric::SymbolTokenKind;

/// The references one w: or s: line hands its items to.
struct LineBlock {
    // The window is a half-open range of indexes into the voice's references; equal ends mean that
    // there is nothing to fill.
    std::size_t window_start = 0;
    std::size_t window_end = 0;
    std::size_t bound = 0;     ///< the measure a leading bar counts from
    std::uint32_t number = 1;  ///< the verse, or the symbol line
};

/// Where the cursor stands and what the last bar aimed at.
struct BarState {
    bool last_was_bar = false;  ///< the previous token was a bar that left the cursor where it was
    // The measure the last bar asked for, which counts only while last_was_bar is set.
    std::size_t last_target = 0;
};

// Turns a reference into the event it names, checking each index first, so one that is out of
// range gives null. The segment matters only for overlays.
model::VoiceTimedEvent* referenced(std::vector<model::VoiceMeasureTimeline>& measures, const AlignableRef& ref) {
    if (ref.measure >= measures.size()) {
        return nullptr;
    }
    model::VoiceMeasureTimeline& measure = measures[ref.measure];
    if (ref.target == RefTarget::Main) {
        return ref.event < measure.events.size() ? &measure.events[ref.event] : nullptr;
    }
    if (ref.segment >= measure.overlays.size() || ref.event >= measure.overlays[ref.segment].events.size()) {
        return nullptr;
    }
    return &measure.overlays[ref.segment].events[ref.event];
}

/// Builds one block per line: adjacent lines share a window and count verses; a new block covers the notes written
/// since the previous block.
template <class Line>
std::vector<LineBlock> blocks_for(const std::vector<const Line*>& lines, const std::vector<AlignableRef>& refs) {
    std::vector<LineBlock> blocks;
    // Number of references written before the current line. While line numbers rise it only moves
    // forward, so one scan serves all lines; a line number that goes back starts the scan again.
    // This counts on refs being in rising line order.
    std::size_t p = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t index = lines[i]->line_index;
        if (i > 0 && index < lines[i - 1]->line_index) {
            p = 0;
        }
        while (p < refs.size() && refs[p].line < index) {
            ++p;
        }
        LineBlock block;
        if (i > 0 && index == lines[i - 1]->line_index + 1) {
            block = blocks.back();
            block.number = base::saturating_add(block.number, 1U);
        } else {
            block.window_start = blocks.empty() ? 0 : blocks.back().window_end;
            block.window_end = p;
            block.number = 1;
            // Lines out of source order give a reversed window, which holds nothing.
            block.window_end = std::max(block.window_end, block.window_start);
        }
        if (block.window_start == 0) {
            block.bound = 0;
        } else {
            // The measure after the last note before the window, unless the window itself starts
            // sooner: if the notes break off inside measure 3 and go on in a later line, the bound
            // is min(4, 3) = 3.
            block.bound = base::saturating_add(refs[block.window_start - 1].measure, std::size_t{1});
            if (block.window_start < block.window_end && block.window_start < refs.size()) {
                block.bound = std::min(block.bound, refs[block.window_start].measure);
            }
        }
        blocks.push_back(block);
    }
    return blocks;
}

/// Moves the cursor at a bar: to the first reference of the next measure.
void apply_bar(const std::vector<AlignableRef>& refs, const LineBlock& block, std::size_t& h, BarState& bar) {
    if (refs.empty() || block.window_start >= block.window_end) {
        return;
    }
    // Take a window over six notes, two in each of measures 0, 1 and 2. In "a |" the bar moves the
    // cursor from 1 to 2, and a second bar right after it moves on to 4. A bar before the first
    // syllable counts from bound 0 and goes to 2. In "a b |" the cursor is already at 2 and stays
    // there.
    std::size_t target = 0;
    if (bar.last_was_bar) {
        target = base::saturating_add(bar.last_target, std::size_t{1});
    } else if (h > block.window_start) {
        target = base::saturating_add(refs[h - 1].measure, std::size_t{1});
    } else {
        target = base::saturating_add(block.bound, std::size_t{1});
    }
    if (h < block.window_end) {
        // If no note left in the window reaches the target, the cursor goes to the end and later
        // syllables of the line find no note.
        std::size_t next = block.window_end;
        for (std::size_t r = std::min(h, block.window_end); r < block.window_end; ++r) {
            if (refs[r].measure >= target) {
                next = r;
                break;
            }
        }
        h = next;
    }
    // The next bar counts on from this one, whether or not this one moved the cursor: "a | | b" puts b two
    // measures after a.
    bar.last_was_bar = true;
    bar.last_target = target;
}

std::size_t advance(std::size_t h, const LineBlock& block) {
    return h < block.window_end ? h + 1 : h;
}

bool inside(const std::vector<AlignableRef>& refs, const LineBlock& block, std::size_t h) {
    return h < block.window_end && h < refs.size();
}

/// Whether the first syllable among the tokens would find a free event.
bool future_syllable_can_attach(const std::vector<AlignableRef>& refs, const LineBlock& block, std::size_t h,
                                BarState bar, std::span<const LyricTokenSyntax> tokens) {
    // Plays the tokens ahead on copies of the cursor and the bar state, so the caller's own walk
    // is not disturbed. The first syllable settles the answer; without one it is no.
    for (const LyricTokenSyntax& token : tokens) {
        switch (token.kind) {
            case LyricTokenKind::Syllable:
                return inside(refs, block, h);
            case LyricTokenKind::Hold:
            case LyricTokenKind::Skip:
                h = advance(h, block);
                bar.last_was_bar = false;
                break;
            case LyricTokenKind::BarLine:
                apply_bar(refs, block, h, bar);
                break;
            case LyricTokenKind::Hyphen:
                break;
        }
    }
    return false;
}

/// The lines of each voice, in their order.
template <class Line, class Voiced>
std::map<std::string, std::vector<const Line*>, std::less<>> lines_by_voice(const std::vector<Voiced>& lines) {
    // The map holds pointers into the argument, so the lines have to outlive it.
    std::map<std::string, std::vector<const Line*>, std::less<>> result;
    for (const Voiced& line : lines) {
        result[line.voice].push_back(&line.line);
    }
    return result;
}

}  // namespace

// Collects main events before overlay events, measure by measure, and then sorts by ordinal; the
// sort is stable, so equal ordinals keep the collecting order. The references are indexes, which
// stay right only while no event is inserted or removed. Attaching lyrics and symbols does
// neither.
std::vector<AlignableRef> alignable_refs(const std::vector<model::VoiceMeasureTimeline>& measures) {
    std::vector<AlignableRef> refs;
    for (std::size_t m = 0; m < measures.size(); ++m) {
        const auto& measure = measures[m];
        for (std::size_t e = 0; e < measure.events.size(); ++e) {
            if (measure.events[e].is_lead) {
                refs.push_back({RefTarget::Main, 0, e, m, measure.events[e].line, measure.events[e].ordinal});
            }
        }
        for (std::size_t s = 0; s < measure.overlays.size(); ++s) {
            const auto& events = measure.overlays[s].events;
            for (std::size_t e = 0; e < events.size(); ++e) {
                if (events[e].is_lead) {
                    refs.push_back({RefTarget::Overlay, s, e, m, events[e].line, events[e].ordinal});
                }
            }
        }
    }
    std::stable_sort(refs.begin(), refs.end(),
                     [](const AlignableRef& a, const AlignableRef& b) { return a.ordinal < b.ordinal; });
    return refs;
}

// Adds one lyric to an event. A syllable also collects what the carrier attachments hold for its
// verse: an extend entry becomes its extend flag, and the duplicates follow it in their order.
// Both are removed as they are used, so a later syllable does not receive them again. Hyphens and
// extenders leave them waiting.
void attach_lyric(std::vector<model::VoiceMeasureTimeline>& measures, const AlignableRef& ref,
                  model::AlignedLyric lyric) {
    model::VoiceTimedEvent* event = referenced(measures, ref);
    if (event == nullptr) {
        return;
    }
    std::vector<model::AlignedLyric> duplicates;
    model::CarrierAttachments* facts = event->attachments.carrier.if_set();
    if (lyric.kind == model::LyricKind::Syllable && facts != nullptr) {
        auto& extends = facts->lyric_extends;
        if (auto found = std::find(extends.begin(), extends.end(), lyric.verse); found != extends.end()) {
            extends.erase(found);
            lyric.extend = true;
        }
        auto& pending = facts->lyric_duplicates;
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->verse == lyric.verse) {
                duplicates.push_back(std::move(*it));
                // erase returns the element after the removed one, so the iterator must not be
                // advanced as well.
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The lyric goes into both lists, and the copy has to come before the move.
    event->attachments.lyrics.push_back(lyric);
    event->lyrics.push_back(std::move(lyric));
    for (auto& duplicate : duplicates) {
        event->attachments.lyrics.push_back(duplicate);
        event->lyrics.push_back(std::move(duplicate));
    }
}

void align_lyrics(std::vector<model::VoiceTimeline>& timelines, const std::vector<VoicedLyricLine>& lines,
                  std::vector<diagnostic::Diagnostic>& diagnostics) {
    const auto by_voice = lines_by_voice<syntax::lyric::LyricLineSyntax>(lines);
    for (model::VoiceTimeline& timeline : timelines) {
        const auto found = by_voice.find(timeline.id.text);
        if (found == by_voice.end()) {
            continue;
        }
        const std::vector<const syntax::lyric::LyricLineSyntax*>& voice_lines = found->second;
        const std::vector<AlignableRef> refs = alignable_refs(timeline.measures);
        const std::vector<LineBlock> blocks = blocks_for(voice_lines, refs);
        // Whether some later line of the same verse would place its first syllable, for the hyphens of each line.
        std::vector<bool> later_line_takes(voice_lines.size(), false);
        std::map<std::uint32_t, bool> verse_takes;
        // Runs from the last line to the first, so takes describes only the lines after l when it
        // is stored, and line l is added afterwards. Verse numbers start again with each new
        // window, so verse 1 of a later window continues verse 1 of this one.
        for (std::size_t l = voice_lines.size(); l-- > 0;) {
            bool& takes = verse_takes[blocks[l].number];
            later_line_takes[l] = takes;
            takes = takes || future_syllable_can_attach(refs, blocks[l], blocks[l].window_start, BarState{},
                                                        voice_lines[l]->tokens);
        }
        for (std::size_t l = 0; l < voice_lines.size(); ++l) {
            const auto& line = *voice_lines[l];
            const LineBlock& block = blocks[l];
            std::size_t h = block.window_start;
            BarState bar;
            bool has_syllable = false;
            for (std::size_t t = 0; t < line.tokens.size(); ++t) {
                const LyricTokenSyntax& token = line.tokens[t];
                const bool was_bar = token.kind == LyricTokenKind::BarLine;
                switch (token.kind) {
                    case LyricTokenKind::Syllable:
                        has_syllable = true;
                        if (inside(refs, block, h)) {
                            attach_lyric(timeline.measures, refs[h],
                                         {.text = token.text, .span = token.span, .verse = block.number});
                            ++h;
                        } else {
                            // The cursor never moves back, so each further syllable of this line
                            // ends up here too.
                            diagnostics.push_back(diagnostics::lyric_syllable_count_warning(token.span));
                        }
                        break;
                    case LyricTokenKind::Hyphen: {
                        // No note of this window lies before the cursor, so nothing could carry
                        // the hyphen.
                        if (h <= block.window_start) {
                            break;
                        }
                        // The hyphen stays if no syllable follows in this line, or if the next one
                        // would find a note from here. With two notes and "a-b-c", the hyphen
                        // after b is dropped because c has no note, unless a later line takes a
                        // syllable.
                        std::size_t next = t + 1;
                        while (next < line.tokens.size() && line.tokens[next].kind != LyricTokenKind::Syllable) {
                            ++next;
                        }
                        bool keep = next >= line.tokens.size();
                        const auto rest = std::span(line.tokens).subspan(t + 1);
                        if (!keep) {
                            keep = future_syllable_can_attach(refs, block, h, bar, rest);
                        }
                        // The next syllable may be the first of a later line of the same verse.
                        keep = keep || later_line_takes[l];
                        if (keep) {
                            attach_lyric(timeline.measures, refs[h - 1],
                                         {.text = token.text,
                                          .span = token.span,
                                          .verse = block.number,
                                          .kind = model::LyricKind::Hyphen});
                        }
                        break;
                    }
                    case LyricTokenKind::Hold:
                        // Beyond the window a hold is dropped without a warning, unlike a
                        // syllable.
                        if (inside(refs, block, h)) {
                            attach_lyric(
                                timeline.measures, refs[h],
                                {.span = token.span, .verse = block.number, .kind = model::LyricKind::Extender});
                            ++h;
                        }
                        break;
                    case LyricTokenKind::Skip:
                        h = advance(h, block);
                        break;
                    case LyricTokenKind::BarLine:
                        apply_bar(refs, block, h, bar);
                        break;
                }
                // Another token between two bars ends the run, so the next bar counts from the
                // cursor again.
                if (!was_bar) {
                    bar.last_was_bar = false;
                }
            }
            // Notes are left over, which is reported only for a line with a syllable in it. A
            // syllable without a note means that the cursor has reached the end, so a line gets
            // either this warning or the ones for single syllables, not both.
            if (h < block.window_end && has_syllable) {
                diagnostics.push_back(diagnostics::lyric_syllable_count_warning(line.span));
            }
        }
    }
}

// Walks the lines as align_lyrics does but needs no look-ahead, since there are no hyphens to
// decide on. Notes left over at the end of a line raise no warning here.
void align_symbols(std::vector<model::VoiceTimeline>& timelines, const std::vector<VoicedSymbolLine>& lines,
                   std::vector<diagnostic::Diagnostic>& diagnostics) {
    const auto by_voice = lines_by_voice<syntax::lyric::SymbolLineSyntax>(lines);
    for (model::VoiceTimeline& timeline : timelines) {
        const auto found = by_voice.find(timeline.id.text);
        if (found == by_voice.end()) {
            continue;
        }
        const std::vector<const syntax::lyric::SymbolLineSyntax*>& voice_lines = found->second;
        const std::vector<AlignableRef> refs = alignable_refs(timeline.measures);
        const std::vector<LineBlock> blocks = blocks_for(voice_lines, refs);
        for (std::size_t l = 0; l < voice_lines.size(); ++l) {
            const LineBlock& block = blocks[l];
            std::size_t h = block.window_start;
            BarState bar;
            for (const auto& token : voice_lines[l]->tokens) {
                if (token.kind == SymbolTokenKind::BarLine) {
                    apply_bar(refs, block, h, bar);
                    continue;
                }
                bar.last_was_bar = false;
                if (token.kind == SymbolTokenKind::Skip) {
                    h = advance(h, block);
                    continue;
                }
                if (!inside(refs, block, h)) {
                    diagnostics.push_back(diagnostics::symbol_count_warning(token.span));
                    continue;
                }
                // Kinds without a case below stay words. Only annotations have their text decoded;
                // the others keep the token's text.
                model::SymbolKind kind = model::SymbolKind::Word;
                std::string text = token.text;
                switch (token.kind) {
                    case SymbolTokenKind::Decoration:
                        kind = model::SymbolKind::Decoration;
                        break;
                    case SymbolTokenKind::ChordSymbol:
                        kind = model::SymbolKind::Quoted;
                        break;
                    case SymbolTokenKind::Annotation:
                        kind = model::SymbolKind::PlacedQuoted;
                        text = text::decode_text_string(token.text);
                        break;
                    default:
                        break;
                }
                const model::AlignedSymbol symbol{
                    .text = std::move(text), .span = token.span, .line = block.number, .kind = kind};
                if (model::VoiceTimedEvent* event = referenced(timeline.measures, refs[h])) {
                    event->attachments.symbols.push_back(symbol);
                    event->symbols.push_back(symbol);
                }
                // The cursor moves on even if the reference led to no event, so the symbols after
                // it keep their places.
                ++h;
            }
        }
    }
}

}  // namespace orvik_core::lower::align
