/*
 * Checks the MIDI files made from a score, both the native performance and the humanized one built
 * on it. The tests write MIDI bytes, read them back with base::read_midi_file, and compare ticks,
 * onsets or velocities with what the notation asks for. Small scores are written inline, and one
 * test uses a real score from the corpus and is skipped when that is not there. The tick helpers
 * add up event deltas track by track, since MIDI stores times relative to the previous event.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/midi_file.h"
#include "quova/app/playback/performance_midi.h"
#include "quova/performer/controls.h"
#include "quova/performer/humanize.h"
#include "quova/source/orvik.h"
#include "support/corpus.h"

namespace {

using namespace quova_app_playback;
using quova_performer::style::PlaybackStyle;

// Returns nothing when there is no corpus folder or the file cannot be opened, so the caller can
// skip instead of fail. The file is read in binary so that its bytes arrive unchanged.
std::optional<std::string> corpus_score(std::string_view name) {
    const auto folder = quova_tests::corpus_folder();
    if (folder.empty()) {
        return std::nullopt;
    }
    std::ifstream in(folder / "scores" / name, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(HumanizedMidi, EveryStyleOfARealScoreIsReproducibleAndReadable) {
    const auto score = corpus_score("mozart-k545-movement1_exposition.musicxml");
    if (!score) {
        GTEST_SKIP() << "no corpus";
    }
    // The cleaned performance is the baseline: full settings must differ from it in each style,
    // and neutral settings must give back exactly its bytes.
    const auto plain = native_midi_cleaned(*score);
    ASSERT_TRUE(plain);
    for (PlaybackStyle style : quova_performer::style::all_styles) {
        const Humanization h{style, 100, 100, {}};
        const auto first = humanized_midi(*score, h);
        ASSERT_TRUE(first) << quova_performer::style::label(style);
        // Renders the same input a second time and compares the whole result, so any variation in
        // the performance has to be repeatable for equal settings.
        EXPECT_EQ(first, humanized_midi(*score, h)) << quova_performer::style::label(style);
        EXPECT_NE(*first, plain->bytes) << quova_performer::style::label(style);
        EXPECT_TRUE(base::read_midi_file(*first)) << quova_performer::style::label(style);
    }
    // No expression and no swing: the cleaned performance as it is.
    EXPECT_EQ(humanized_midi(*score, Humanization{PlaybackStyle::Romantic, 0, 0, {}}), plain->bytes);
    // Just the second percentage is 0 here, and Classical still gives the plain bytes with the
    // first one at 100.
    EXPECT_EQ(humanized_midi(*score, Humanization{PlaybackStyle::Classical, 100, 0, {}}), plain->bytes);
}

TEST(HumanizedMidi, SettingsFromTheShellNameTheirStyleAndLayers) {
    const Humanization h =
        humanization_of("Jazz / Swing", 40, 70, {true, false, true, true, true, true, true, false, true});
    EXPECT_EQ(h.style, PlaybackStyle::JazzSwing);
    EXPECT_EQ(h.swing_percent, 40);
    EXPECT_EQ(h.expression_percent, 70);
    EXPECT_FALSE(h.layers.accents);
    EXPECT_FALSE(h.layers.swing);
    EXPECT_TRUE(h.layers.jitter);
    // An unknown style name falls back to Default instead of failing.
    EXPECT_EQ(humanization_of("no such style", 100, 100, {}).style, PlaybackStyle::Default);
    EXPECT_FALSE(humanized_midi("<not-a-score/>", h));
}

/// A note lasting `beats` quarters, the divisions being 1.
std::string quarter_notes(std::string_view step, int octave, int beats) {
    return "<note><pitch><step>" + std::string(step) + "</step><octave>" + std::to_string(octave) +
           "</octave></pitch><duration>" + std::to_string(beats) + "</duration></note>";
}

/// The ticks of every event of the file that passes `wanted`, in file order.
template <typename Wanted>
std::vector<std::uint64_t> ticks_where(const std::vector<std::uint8_t>& bytes, Wanted wanted) {
    const auto file = base::read_midi_file(bytes);
    EXPECT_TRUE(file.has_value());
    std::vector<std::uint64_t> ticks;
    // EXPECT records the failure but does not stop the function, so this return keeps the
    // unreadable file from being accessed below.
    if (!file.has_value()) {
        return ticks;
    }
    for (const base::MidiTrack& track : file.value().tracks) {
        // Deltas are relative within a track, so the count restarts for each one. With several
        // tracks the result is therefore not sorted by time.
        std::uint64_t tick = 0;
        for (const base::MidiEvent& event : track.events) {
            // Added for each event, wanted or not; skipping the delta of an unwanted event would
            // move all later ticks forward.
            tick += event.delta;
            if (wanted(event.message)) {
                ticks.push_back(tick);
            }
        }
    }
    return ticks;
}

TEST(HumanizedMidi, ThePianistsPedalChangesWhereEachPlayedBarBegins) {
    // An upbeat and a half bar, neither marked implicit: the performance plays both at their written length, and
    // the pedal has to change where the notes of each bar begin, not a meter's length after the last change.
    const std::string piano_score =
        "<score-partwise><part-list><score-part id=\"P1\"><part-name>Piano</part-name></score-part></part-list>"
        "<part id=\"P1\"><measure number=\"0\"><attributes><divisions>1</divisions><time><beats>4</beats>"
        "<beat-type>4</beat-type></time></attributes>" +
        quarter_notes("G", 4, 1) + "</measure><measure number=\"1\">" + quarter_notes("C", 5, 2) +
        quarter_notes("E", 5, 2) + "</measure><measure number=\"2\">" + quarter_notes("D", 5, 1) +
        quarter_notes("B", 4, 1) + "</measure><measure number=\"3\">" + quarter_notes("A", 4, 4) +
        "</measure><measure number=\"4\">" + quarter_notes("G", 4, 4) + "</measure></part></score-partwise>";
    const auto plain = native_midi_cleaned(piano_score);
    ASSERT_TRUE(plain);
    // The first notes of the bars after the upbeat: C5, D5, A4 and the closing G4.
    const auto bar_starts = ticks_where(plain->bytes, [](const base::MidiMessage& message) {
        const auto* on = std::get_if<base::NoteOn>(&message);
        // Keys 72, 74 and 69 are C5, D5 and A4, each of which occurs once. The closing G4 has the
        // same key as the upbeat, so it is left out of the filter. A note-on with velocity 0 means
        // a note-off in MIDI and is not an onset.
        return on != nullptr && on->velocity > 0 && (on->key == 72 || on->key == 74 || on->key == 69);
    });
    ASSERT_EQ(bar_starts.size(), 3u);
    const auto shaped = humanized_midi(piano_score, Humanization{PlaybackStyle::Default, 100, 100, {}});
    ASSERT_TRUE(shaped);
    auto lifts = ticks_where(*shaped, [](const base::MidiMessage& message) {
        // Controller 64 is the sustain pedal in MIDI, and a value of 0 lifts it.
        const auto* cc = std::get_if<base::ControlChange>(&message);
        return cc != nullptr && cc->controller == 64 && cc->value == 0;
    });
    // The last bar's change and the lift at the end follow.
    ASSERT_GE(lifts.size(), 3u);
    // Cuts the list to the three bars with a known start, so the later lifts do not enter the
    // comparison.
    lifts.resize(3);
    EXPECT_EQ(lifts, bar_starts);
}

TEST(HumanizedMidi, EveryPassThroughARepeatedBarKeepsItsOwnDynamics) {
    // Forte, a repeat of the first two bars, then piano: the repeat is played forte again.
    const std::string score =
        "<score-partwise><part-list><score-part id=\"P1\"><part-name>Flute</part-name></score-part></part-list>"
        "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>1</divisions><time><beats>4</beats>"
        "<beat-type>4</beat-type></time></attributes><direction><direction-type><dynamics><f/></dynamics>"
        "</direction-type></direction>" +
        quarter_notes("C", 5, 4) + "</measure><measure number=\"2\">" + quarter_notes("D", 5, 4) +
        "<barline location=\"right\"><repeat direction=\"backward\"/></barline></measure>"
        "<measure number=\"3\"><direction><direction-type><dynamics><p/></dynamics></direction-type></direction>" +
        quarter_notes("E", 5, 4) + "</measure></part></score-partwise>";
    const auto shaped = humanized_midi(score, Humanization{PlaybackStyle::Default, 100, 100, {}});
    ASSERT_TRUE(shaped);
    const auto file = base::read_midi_file(*shaped);
    ASSERT_TRUE(file.has_value());
    std::vector<int> velocities;
    for (const base::MidiTrack& track : file.value().tracks) {
        for (const base::MidiEvent& event : track.events) {
            if (const auto* on = std::get_if<base::NoteOn>(&event.message); on != nullptr && on->velocity > 0) {
                velocities.push_back(on->velocity);
            }
        }
    }
    // C, D, C, D, E: the repeated bars stay forte, well above the piano bar after them.
    ASSERT_EQ(velocities.size(), 5u);
    // Indexes 2 and 3 are the second pass through the repeated bars and index 4 is the piano bar.
    // The margins leave room for humanizing: forte must be more than 25 above piano.
    EXPECT_GT(velocities[2] - velocities[4], 25);
    EXPECT_GT(velocities[3] - velocities[4], 25);
    // The same D in both passes may differ a little but must stay within 12, so the second pass is
    // neither a copy by requirement nor a drop in level.
    EXPECT_LT(std::abs(velocities[3] - velocities[1]), 12);
}

/// The onsets of the first track that sounds, in quarter notes.
std::vector<double> onsets_in_quarters(const std::vector<std::uint8_t>& bytes) {
    const auto file = base::read_midi_file(bytes);
    EXPECT_TRUE(file.has_value());
    if (!file.has_value()) {
        return {};
    }
    // Ticks per quarter exist only with metrical timing; std::get throws for a file with another
    // kind of timing. Held as a double so that the division below keeps fractions.
    const double per_quarter = std::get<base::MetricalTiming>(file.value().timing).ticks_per_quarter;
    for (const base::MidiTrack& track : file.value().tracks) {
        std::vector<double> onsets;
        std::uint64_t tick = 0;
        for (const base::MidiEvent& event : track.events) {
            tick += event.delta;
            if (const auto* on = std::get_if<base::NoteOn>(&event.message); on != nullptr && on->velocity > 0) {
                onsets.push_back(static_cast<double>(tick) / per_quarter);
            }
        }
        // Tracks without a sounding note are passed over, so the result does not depend on whether
        // the notes sit in the first track.
        if (!onsets.empty()) {
            return onsets;
        }
    }
    return {};
}

TEST(NativeMidi, AnUpbeatIsFollowedAtOnceByTheFirstFullBar) {
    // The upbeat is a single quarter, so the first full bar starts at 1 and the last note at 5.
    // Filling the upbeat up to a whole bar would put the first c at 4.
    constexpr std::string_view tune = "X:1\nL:1/4\nM:4/4\nK:C\nG | c d e f | g4 |]\n";
    // A MusicXML upbeat opens in the source pane as ABC and plays from there.
    constexpr std::string_view musicxml =
        "<score-partwise version=\"4.0\"><part-list><score-part id=\"P1\"><part-name>M</part-name></score-part>"
        "</part-list><part id=\"P1\"><measure number=\"0\" implicit=\"yes\"><attributes><divisions>1</divisions>"
        "<time><beats>4</beats><beat-type>4</beat-type></time></attributes>"
        "<note><pitch><step>G</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type></note>"
        "</measure><measure number=\"1\">"
        "<note><pitch><step>C</step><octave>5</octave></pitch><duration>4</duration><type>whole</type></note>"
        "</measure></part></score-partwise>";
    const auto abc = quova_source::orvik::musicxml_to_abc(musicxml);
    ASSERT_TRUE(abc);
    const std::vector<std::pair<std::string, std::vector<double>>> cases = {
        {std::string(tune), {0, 1, 2, 3, 4, 5}},
        {*abc, {0, 1}},
    };
    // Both cases take the same route: ABC text is compiled to MusicXML, which is then turned into
    // MIDI. The MusicXML upbeat has been converted to ABC first, so its length must survive both
    // conversions.
    for (const auto& [text, expected] : cases) {
        const auto compiled =
            quova_source::orvik::SourceCompiler{text, 1, quova_source::model::SourceKind::Abc}.compile(std::nullopt);
        ASSERT_NE(compiled.compiled(), nullptr) << text;
        const auto midi = native_midi(*compiled.compiled()->musicxml);
        ASSERT_TRUE(midi) << text;
        // Comparing doubles for equality works here because the expected onsets are whole
        // quarters, which the division gives exactly.
        EXPECT_EQ(onsets_in_quarters(*midi), expected) << text;
    }
}

TEST(NativeMidi, AnArpeggiatedChordRollsUpwardWhileGraceNotesAndOrnamentsAreLeftOut) {
    // A slashed grace before C, a rolled C-E-G chord, a trilled D and an E under a single tremolo.
    constexpr std::string_view musicxml =
        "<score-partwise version=\"4.0\"><part-list><score-part id=\"P1\"><part-name>M</part-name></score-part>"
        "</part-list><part id=\"P1\"><measure number=\"1\"><attributes><divisions>1</divisions>"
        "<time><beats>4</beats><beat-type>4</beat-type></time></attributes>"
        "<note><grace slash=\"yes\"/><pitch><step>D</step><octave>4</octave></pitch><type>eighth</type></note>"
        "<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type></note>"
        "<note><pitch><step>G</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type>"
        "<notations><arpeggiate/></notations></note>"
        "<note><chord/><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type>"
        "<notations><arpeggiate/></notations></note>"
        "<note><chord/><pitch><step>E</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type>"
        "<notations><arpeggiate/></notations></note>"
        "<note><pitch><step>D</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type>"
        "<notations><ornaments><trill-mark/></ornaments></notations></note>"
        "<note><pitch><step>E</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type>"
        "<notations><ornaments><tremolo type=\"single\">2</tremolo></ornaments></notations></note>"
        "</measure></part></score-partwise>";
    const auto midi = native_midi(musicxml);
    ASSERT_TRUE(midi);
    // 1/40 of a quarter between the chord's onsets, from the lowest key up.
    EXPECT_EQ(onsets_in_quarters(*midi), (std::vector<double>{0, 1, 1.025, 1.05, 2, 3}));
}

}  // namespace
