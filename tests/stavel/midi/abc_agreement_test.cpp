// Over the ABC tunes of the shared corpus, when it is present: the MIDI file a tune becomes holds the notes that a
// plain reading of the MusicXML written for it gives, where every bar lasts as long as what is written in it and
// repeats, endings and jumps are followed as written. Each tune's notes are compared as (onset, key) pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "abc_fixture.h"
#include "base/xml.h"
#include "support/corpus_scores.h"

namespace stavel_midi::exporter {
namespace {

using testing::Heard;
using testing::musicxml_of_abc;
using testing::played;

std::int64_t number_of(std::optional<std::string_view> text, std::int64_t fallback = 0) {
    // An absent text gives the fallback, and so does one that is not a number or does not fit,
    // because from_chars leaves `value` alone when it fails. Trailing text is ignored, so "4.5"
    // reads as 4.
    if (!text) {
        return fallback;
    }
    std::int64_t value = fallback;
    const std::string_view digits = *text;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

std::optional<std::string_view> child_text(base::XmlNode node, std::string_view name) {
    // An absent child and a child without text both come back as nullopt, so callers choose their
    // default in one place.
    const base::XmlNode child = node.child(name);
    return child ? child.text() : std::nullopt;
}

/// One measure as the plain reading sees it: its notes, its length and what it says about the order of play.
struct ReadMeasure {
    // Grace notes and the continuations of ties are left out, and keys already include the part's
    // transposition.
    std::vector<std::pair<std::int64_t, int>> onsets;  ///< divisions from the measure start, key
    std::int64_t length = 0;                           ///< divisions
    bool forward = false;
    std::optional<std::int64_t> backward;  ///< the times a backward repeat plays its section
    // An empty list means that the measure belongs to no ending and is played on every pass.
    std::vector<std::int64_t> endings;     ///< the ending numbers covering the measure
    bool segno = false, coda = false, dacapo = false, dalsegno = false, fine = false, tocoda = false;
};

struct ReadPart {
    std::vector<ReadMeasure> measures;
    std::int64_t divisions = 1;
};

std::vector<std::int64_t> ending_numbers(std::string_view text) {
    std::vector<std::int64_t> numbers;
    std::size_t from = 0;
    // The bound is inclusive so that the last piece is read too: "1, 2" gives 1 and 2. An empty
    // text still makes one piece, which reads as 0 and matches no pass, since passes count from 1.
    while (from <= text.size()) {
        // After the last comma find returns npos; clamping it to the size makes the last piece end
        // with the text and lets the loop finish.
        const std::size_t comma = std::min(text.find(',', from), text.size());
        std::string_view piece = text.substr(from, comma - from);
        while (!piece.empty() && piece.front() == ' ') {
            piece.remove_prefix(1);
        }
        numbers.push_back(number_of(piece));
        from = comma + 1;
    }
    return numbers;
}

int key_of(base::XmlNode pitch, int transposition) {
    static constexpr int steps[] = {9, 11, 0, 2, 4, 5, 7};  // A to G
    const std::string_view step = child_text(pitch, "step").value_or("C");
    // A step that is empty or outside A to G counts as C, which also keeps the table index in
    // range.
    const int base = step.empty() || step[0] < 'A' || step[0] > 'G' ? 0 : steps[step[0] - 'A'];
    const double alter = std::stod(std::string(child_text(pitch, "alter").value_or("0")));
    // Octave 4 starts at key 60: C4 is 12 x (4 + 1) + 0 = 60, and an alter of 1 makes it 61. A
    // fractional alter is rounded to the nearest semitone, halves away from zero.
    return 12 * (static_cast<int>(number_of(child_text(pitch, "octave"), 4)) + 1) + base +
           static_cast<int>(std::lround(alter)) + transposition;
}

/// Notes by their written durations; a bar as long as its latest end, a bar of nothing (or of a measure rest) as
/// long as its meter.
ReadPart read_part(base::XmlNode part) {
    ReadPart read;
    std::int64_t meter = 4;  // divisions of a bar, once divisions and a time signature are known
    std::int64_t beats = 4, beat_type = 4;
    int transposition = 0;
    std::vector<std::int64_t> open_endings;
    for (const base::XmlNode measure : part.elements("measure")) {
        ReadMeasure bar;
        // An ending opened in an earlier measure also covers this one until a barline closes it.
        bar.endings = open_endings;
        std::int64_t cursor = 0, previous = 0, extent = 0;
        for (const base::XmlNode element : measure.elements()) {
            const std::string_view name = element.name();
            if (name == "attributes") {
                // Passing the present value as the fallback keeps the divisions when a later
                // attributes element changes just the meter or the transposition.
                read.divisions = number_of(child_text(element, "divisions"), read.divisions);
                if (const base::XmlNode time = element.child("time")) {
                    beats = number_of(child_text(time, "beats"), 4);
                    beat_type = number_of(child_text(time, "beat-type"), 4);
                }
                if (const base::XmlNode transpose = element.child("transpose")) {
                    transposition = static_cast<int>(number_of(child_text(transpose, "chromatic")) +
                                                     12 * number_of(child_text(transpose, "octave-change")));
                }
                // This comes after both the divisions and the time have been read, as either can
                // change it. With 4 divisions, 6/8 gives 4 x 4 x 6 / 8 = 12. The lower bound of 1
                // avoids a division by zero.
                meter = read.divisions * 4 * beats / std::max<std::int64_t>(beat_type, 1);
            } else if (name == "note") {
                const std::int64_t duration = number_of(child_text(element, "duration"));
                // A grace note takes no time and is left out of the comparison, so it must not
                // move the cursor.
                if (element.child("grace")) {
                    continue;
                }
                const bool chord = static_cast<bool>(element.child("chord"));
                // A chord note starts with the note before it. Chord notes leave `previous` as it
                // is, so the third note of a chord gets the same onset as the second.
                const std::int64_t onset = chord ? previous : cursor;
                // A note that ends a tie is not struck again, even when it also starts the next
                // tie, but its duration still moves the cursor and extends the bar.
                bool continues_tie = false;
                for (const base::XmlNode tie : element.elements("tie")) {
                    continues_tie = continues_tie || tie.attribute("type") == "stop";
                }
                if (const base::XmlNode pitch = element.child("pitch"); pitch && !continues_tie) {
                    bar.onsets.emplace_back(onset, key_of(pitch, transposition));
                }
                if (!chord) {
                    previous = cursor;
                    cursor += duration;
                }
                // A measure rest lasts as long as the rest of the music makes its bar.
                const base::XmlNode rest = element.child("rest");
                if (!(rest && rest.attribute("measure") == "yes")) {
                    // The bar reaches to the latest end over its voices: a voice of 16, a backup
                    // of 16 and a voice of 8 leave the extent at 16, although the cursor stands at
                    // 8.
                    extent = std::max(extent, onset + duration);
                }
            } else if (name == "backup") {
                // A backup longer than what has been written stops at the start of the measure, so
                // onsets cannot become negative.
                cursor = std::max<std::int64_t>(0, cursor - number_of(child_text(element, "duration")));
            } else if (name == "forward") {
                cursor += number_of(child_text(element, "duration"));
                extent = std::max(extent, cursor);
            } else if (name == "barline") {
                if (const base::XmlNode repeat = element.child("repeat")) {
                    if (repeat.attribute("direction") == "forward") {
                        bar.forward = true;
                    } else {
                        bar.backward = number_of(repeat.attribute("times"), 2);
                    }
                }
                if (const base::XmlNode ending = element.child("ending")) {
                    if (ending.attribute("type") == "start") {
                        // The start barline belongs to the measure it opens, so the numbers go
                        // both to this measure and to the list that following measures copy.
                        open_endings = ending_numbers(ending.attribute("number").value_or(""));
                        bar.endings = open_endings;
                    } else {
                        // Closing an ending clears what later measures inherit, while this measure
                        // keeps the numbers it already holds.
                        open_endings.clear();
                    }
                }
            }
            // A sound element can stand directly in the measure or inside a direction; both forms
            // are gathered so that one loop reads their marks.
            std::vector<base::XmlNode> sounds;
            if (name == "sound") {
                sounds.push_back(element);
            } else if (name == "direction") {
                for (const base::XmlNode sound : element.elements("sound")) {
                    sounds.push_back(sound);
                }
            }
            for (const base::XmlNode sound : sounds) {
                bar.forward = bar.forward || sound.attribute("forward-repeat") == "yes";
                // Segno, coda, dalsegno, fine and tocoda carry a value that is not compared, so
                // their presence is enough; dacapo and forward-repeat count when they say "yes".
                bar.segno = bar.segno || sound.attribute("segno").has_value();
                bar.coda = bar.coda || sound.attribute("coda").has_value();
                bar.dacapo = bar.dacapo || sound.attribute("dacapo") == "yes";
                bar.dalsegno = bar.dalsegno || sound.attribute("dalsegno").has_value();
                bar.fine = bar.fine || sound.attribute("fine").has_value();
                bar.tocoda = bar.tocoda || sound.attribute("tocoda").has_value();
            }
        }
        // A bar without timed content, or with just a measure rest, has extent 0 and takes the
        // length of the meter.
        bar.length = extent > 0 ? extent : meter;
        read.measures.push_back(std::move(bar));
    }
    return read;
}

bool covers(const ReadMeasure& measure, std::int64_t pass) {
    return measure.endings.empty() || std::ranges::find(measure.endings, pass) != measure.endings.end();
}

/// The measures in the order they are played. A repeat opens at a forward repeat (or, with none open, at the
/// start); an ending is skipped on the passes it does not name; a jump is taken once, and repeats are not taken
/// after it.
std::vector<std::size_t> play_order(const std::vector<ReadMeasure>& measures) {
    // An open repeat: the measure to go back to and the pass now being played, counted from 1. The
    // innermost repeat is at the back of the stack.
    struct Frame {
        std::size_t start = 0;
        std::int64_t pass = 1;
    };
    std::vector<Frame> frames;
    // Holds the start of each open repeat. Without it, going back to a forward repeat would open a
    // second frame there and the pass count would begin again.
    std::set<std::size_t> framed;
    // The pass of the repeat closed last. It lets a second ending that stands after the backward
    // barline be recognised: a repeated A, first ending B and second ending C play as A B A C,
    // with C checked against the carried 2.
    std::int64_t carried = 1;
    bool jumped = false;
    // Gives the first measure with the sign, or nullopt when no measure has it; in that case the
    // jump is not made and play goes on.
    const auto find = [&](bool ReadMeasure::*sign) -> std::optional<std::size_t> {
        for (std::size_t m = 0; m < measures.size(); ++m) {
            if (measures[m].*sign) {
                return m;
            }
        }
        return std::nullopt;
    };
    const auto largest = [](const std::vector<std::int64_t>& numbers) {
        return numbers.empty() ? std::int64_t{0} : std::ranges::max(numbers);
    };
    std::vector<std::size_t> order;
    std::size_t m = 0;
    // The cap on played measures bounds the walk through badly nested repeats.
    while (m < measures.size() && order.size() < 100'000) {
        const ReadMeasure& measure = measures[m];
        if (measure.forward && !framed.contains(m)) {
            frames.push_back({m, 1});
            framed.insert(m);
        }
        // A plain measure outside any repeat ends the reach of the carried pass, so a later ending
        // starts again from pass 1.
        if (frames.empty() && measure.endings.empty()) {
            carried = 1;
        }
        const std::int64_t pass = frames.empty() ? carried : frames.back().pass;
        if (covers(measure, pass)) {
            order.push_back(m);
            // Fine is passed over the first time and ends the music after a jump. The measure is
            // already in the order, so it sounds in full.
            if (jumped && measure.fine) {
                break;
            }
            // The jump is decided after the measure has been added, so a measure is played before
            // it is left. To coda counts after a jump, and da capo and dal segno before one, which
            // keeps play from jumping back without end.
            const std::optional<std::size_t> target = jumped && measure.tocoda      ? find(&ReadMeasure::coda)
                                                      : !jumped && measure.dacapo   ? std::optional<std::size_t>(0)
                                                      : !jumped && measure.dalsegno ? find(&ReadMeasure::segno)
                                                                                    : std::nullopt;
            if (target) {
                jumped = true;
                // The repeats open at the jump are dropped, so the measures played after it are
                // counted from pass 1 again.
                frames.clear();
                framed.clear();
                carried = 1;
                m = *target;
                continue;
            }
        }
        if (!measure.backward) {
            ++m;
            continue;
        }
        // After a jump a backward repeat does not go back; its frame is closed and its pass is
        // carried to the endings that follow.
        if (jumped) {
            if (!frames.empty()) {
                carried = frames.back().pass;
                framed.erase(frames.back().start);
                frames.pop_back();
            }
            ++m;
            continue;
        }
        // A backward repeat with no repeat open goes back to the first measure, which is treated
        // as if it had been opened there.
        if (frames.empty()) {
            frames.push_back({0, 1});
            framed.insert(0);
        }
        std::int64_t passes = *measure.backward;
        // With endings, the largest number in this ending and the next measure's decides the count
        // instead of the times attribute: ending 1 followed by ending 2 gives 2 passes, and 1,2
        // followed by 3 gives 3.
        if (!measure.endings.empty()) {
            passes = std::max(largest(measure.endings), m + 1 < measures.size() ? largest(measures[m + 1].endings) : 0);
        }
        if (frames.back().pass < passes) {
            ++frames.back().pass;
            m = frames.back().start;
            continue;
        }
        // Taking the start out of `framed` lets an enclosing repeat open this one afresh when it
        // comes round again.
        carried = frames.back().pass;
        framed.erase(frames.back().start);
        frames.pop_back();
        ++m;
    }
    return order;
}

std::multiset<Heard> plainly_read(const std::string& xml, std::uint16_t ticks_per_quarter) {
    std::multiset<Heard> heard;
    // A document that does not parse, or has no parts, gives an empty set, which then differs from
    // a tune that sounds.
    const auto document = base::XmlDocument::parse(xml);
    if (!document) {
        return heard;
    }
    std::vector<ReadPart> parts;
    for (const base::XmlNode part : document->root().elements("part")) {
        parts.push_back(read_part(part));
    }
    if (parts.empty()) {
        return heard;
    }
    // Every part plays the same order of bars; a bar lasts as long as its longest part.
    std::vector<std::int64_t> lengths(parts.front().measures.size(), 0);
    for (const ReadPart& part : parts) {
        for (std::size_t m = 0; m < part.measures.size() && m < lengths.size(); ++m) {
            // Divisions differ between parts, so lengths are brought to 960ths of a quarter: 16 at
            // 4 divisions and 4 at 1 division are both 3840.
            lengths[m] = std::max(lengths[m], part.measures[m].length * 960 / part.divisions);
        }
    }
    // Repeats and jumps are taken from the first part and applied to the others.
    const std::vector<std::size_t> order = play_order(parts.front().measures);
    for (const ReadPart& part : parts) {
        std::int64_t start = 0;  // in 960ths of a quarter
        for (const std::size_t m : order) {
            // A part with fewer measures is silent in the extra ones, but the start below still
            // moves on so that the parts stay together.
            if (m < part.measures.size()) {
                for (const auto& [onset, key] : part.measures[m].onsets) {
                    const std::int64_t at = start + onset * 960 / part.divisions;
                    // Rescaled to the resolution of the MIDI file: at 480 ticks to the quarter,
                    // 960 becomes tick 480.
                    heard.emplace(std::llround(static_cast<double>(at) * ticks_per_quarter / 960.0), key);
                }
            }
            start += m < lengths.size() ? lengths[m] : 0;
        }
    }
    return heard;
}

TEST(AbcAgreement, TunesPlayTheNotesTheirMusicXmlWrites) {
    const auto tunes = quova_tests::corpus_abc_tunes();
    if (!tunes || tunes->empty()) {
        GTEST_SKIP() << "the shared corpus is not present";
    }
    std::size_t compared = 0;
    std::vector<std::string> differing;
    // Takes every fourth tune of the list, which keeps the run short.
    for (std::size_t i = 0; i < tunes->size(); i += 4) {
        const std::string name = (*tunes)[i].filename().string();
        const auto xml = musicxml_of_abc(quova_tests::read_corpus_file((*tunes)[i]));
        // A tune that cannot be converted or played stops the test at once, whereas tunes with
        // differing notes are collected and judged together at the end.
        ASSERT_TRUE(xml.has_value()) << name;
        const auto heard = played(*xml);
        ASSERT_TRUE(heard.has_value()) << name;
        ++compared;
        const auto reference = plainly_read(*xml, heard->ticks_per_quarter);
        // As multisets these ignore the order of notes struck together, yet a note struck twice
        // must also appear twice in the reading.
        if (heard->notes != reference) {
            differing.push_back(name);
        }
    }
    std::string list;
    for (const std::string& name : differing) {
        list += " " + name;
    }
    // Printed on success as well, so that differences within the allowance can still be seen in
    // the log.
    std::printf("agreement: %zu of %zu differ:%s\n", differing.size(), compared, list.c_str());
    // At least 98 tunes in a hundred agree.
    EXPECT_LE(differing.size() * 100, compared * 2) << differing.size() << " of " << compared << " differ:" << list;
}

}  // namespace
}  // namespace stavel_midi::exporter
