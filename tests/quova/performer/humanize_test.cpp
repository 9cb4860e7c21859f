/*
 * Performs small MIDI files through humanize_with_reference and reads the resulting bytes back to
 * check onsets, lengths, velocities, pedal and tempo. One list of WrittenNote goes through
 * one_part_score and through plain_midi, so that the score and the performance describe the same
 * notes and the humanizer can pair them. Tests mostly start from quiet_options and switch on the
 * stage they look at, which keeps the expected numbers exact. Times are in ticks at 480 a quarter,
 * so an eighth is 240. A null last argument means that there is no reference performance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <string>

#include "quova/performer/controls.h"
#include "quova/performer/humanize.h"
#include "quova/performer/track_work.h"
#include "smf_fixture.h"

namespace quova_performer {
namespace {

using namespace quova_performer_tests;

/// One part in 4/4 with divisions of 2 (eighth notes); each note is (MIDI key, eighths, notations).
struct WrittenNote {
    std::uint8_t key = 60;
    int eighths = 2;
    // Markup for the inside of the note's notations element, which is left out when this is empty.
    std::string notations;
};

std::string one_part_score(std::string_view part_name, const std::vector<WrittenNote>& notes,
                           std::string_view first_direction = "") {
    // Black keys are spelled as sharps: key 66 has remainder 6, which gives F with an alter of 1,
    // and 66 / 12 - 1 gives octave 4.
    static constexpr std::array<const char*, 12> kSteps{"C", "C", "D", "D", "E", "F", "F", "G", "G", "A", "A", "B"};
    static constexpr std::array<int, 12> kAlters{0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};
    std::string text = "<score-partwise><part-list><score-part id=\"P1\"><part-name>" + std::string(part_name) +
                       "</part-name></score-part></part-list><part id=\"P1\"><measure><attributes><divisions>2"
                       "</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>" +
                       std::string(first_direction);
    int filled = 0;
    for (const WrittenNote& n : notes) {
        // A bar is closed only when exactly 8 eighths are in it, so the notes have to fill each
        // bar exactly; one that crossed a bar line would step over 8 and no further bar would
        // begin. The check comes before a note is written, so a full last bar is not followed by
        // an empty one.
        if (filled == 8) {
            text += "</measure><measure>";
            filled = 0;
        }
        text += "<note><pitch><step>" + std::string(kSteps[n.key % 12]) + "</step><alter>" +
                std::to_string(kAlters[n.key % 12]) + "</alter><octave>" + std::to_string(n.key / 12 - 1) +
                "</octave></pitch><duration>" + std::to_string(n.eighths) + "</duration>";
        if (!n.notations.empty()) {
            text += "<notations>" + n.notations + "</notations>";
        }
        text += "</note>";
        filled += n.eighths;
    }
    return text + "</measure></part></score-partwise>";
}

/// The plain performance of the same notes: a conductor track and one part track on channel 0.
std::vector<std::uint8_t> plain_midi(const std::vector<WrittenNote>& notes, std::uint8_t velocity = 80) {
    // Opens with expression, controller 11, at 100. Tests read this first event back to see
    // whether the humanizer left it alone or raised it.
    std::vector<TimedMessage> part{{0, base::ControlChange{0, 11, 100}}};
    std::uint64_t tick = 0;
    for (const WrittenNote& n : notes) {
        part.emplace_back(tick, base::NoteOn{0, n.key, velocity});
        tick += static_cast<std::uint64_t>(n.eighths) * 240;
        // Notes follow each other without a gap, so this release falls on the tick of the next
        // attack. It is added first, and the stable sort keeps that order.
        part.emplace_back(tick, base::NoteOff{0, n.key, 0});
    }
    std::ranges::stable_sort(part, {}, &TimedMessage::first);
    // The tempo is half a second a quarter, 120 a minute. MIDI stores the lower number of a meter
    // as a power of two, so 4 and 2 stand for 4/4.
    return bytes_of(
        file_of({track_of({{0, base::SetTempo{500'000}}, {0, base::TimeSignature{4, 2}}}), track_of(part)}));
}

// Turns off the stages that would blur exact numbers: jitter, accents, rules, phrasing, tempo
// words and pedal. Intensity and dynamics keep their defaults, and
// FullIntensityTakesTheDynamicLevelAndNeutralisesExpression relies on both.
HumanizeOptions quiet_options() {
    HumanizeOptions o;
    o.accents = false;
    o.velocity_jitter = false;
    o.micro_timing = false;
    o.rules = {};
    o.phrase = false;
    o.tempo_words = false;
    o.pedal = false;
    return o;
}

/// A note of the given step and octave lasting `duration` divisions.
std::string pitched(std::string_view step, int octave, int duration) {
    return "<note><pitch><step>" + std::string(step) + "</step><octave>" + std::to_string(octave) +
           "</octave></pitch><duration>" + std::to_string(duration) + "</duration></note>";
}

// Two full bars. The onsets are at ticks 0, 480, 720, 960, 1440, 1920 and 2880, and the last note
// ends at 3840, a bar line. Only the note at 720 is off the beat.
const std::vector<WrittenNote> kScale{{60, 2}, {62, 1}, {64, 1}, {65, 2}, {67, 2}, {69, 4}, {71, 4}};

TEST(Humanize, IntensityZeroWithoutSwingReturnsTheInput) {
    HumanizeOptions o;
    o.intensity = 0.0;
    const auto midi = plain_midi(kScale);
    EXPECT_EQ(humanize_with_reference(midi, one_part_score("Piano", kScale), {}, o, nullptr), midi);
    // A header that breaks off after six bytes. Input that is not a readable file comes back byte
    // for byte, and so does an empty one.
    const std::vector<std::uint8_t> garbage{'M', 'T', 'h', 'd', 0, 0};
    EXPECT_EQ(humanize_with_reference(garbage, "", {}, o, nullptr), garbage);
    EXPECT_TRUE(humanize_with_reference({}, "", {}, o, nullptr).empty());
    // An intensity that is not a number acts like 0 and does not spread into the arithmetic.
    o.intensity = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(humanize_with_reference(midi, "", {}, o, nullptr), midi);
}

TEST(Humanize, SwingAloneMovesOnlyOffbeatOnsets) {
    HumanizeOptions o = controls::resolve_humanize_options(style::PlaybackStyle::JazzSwing, 100, 0, {});
    // A ratio of 1.5 splits a quarter 3 to 2, so the second eighth starts 288 ticks in, not 240:
    // 480 + 288 = 768.
    o.swing_ratio = 1.5;
    o.swing_follows_tempo = false;
    const auto midi = plain_midi(kScale);
    const base::MidiFile out = read(humanize_with_reference(midi, one_part_score("Piano", kScale), {}, o, nullptr));
    const base::MidiFile in = read(midi);
    // The conductor track stays event for event as it was.
    EXPECT_EQ(out.tracks[0], in.tracks[0]);
    const auto before = notes_of(in.tracks[1]);
    const auto after = notes_of(out.tracks[1]);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].velocity, before[i].velocity);
        // The eighth on the off-beat (tick 720) is swung 48 ticks later; the note before it ends no later.
        EXPECT_EQ(after[i].on, before[i].on == 720 ? 768u : before[i].on) << i;
    }
    // With velocities left alone, the expression value is left alone too.
    EXPECT_EQ(std::get<base::ControlChange>(out.tracks[1].events[0].message).value, 100);
}

TEST(Humanize, FullIntensityTakesTheDynamicLevelAndNeutralisesExpression) {
    // A velocity of 30 is far from any expected result, so 90 can only come from the written f.
    const auto midi = plain_midi(kScale, 30);
    const std::string score = one_part_score("Flute", kScale,
                                             "<direction><direction-type><dynamics><f/></dynamics>"
                                             "</direction-type></direction>");
    const base::MidiFile out = read(humanize_with_reference(midi, score, {}, quiet_options(), nullptr));
    for (const PlayedNote& n : notes_of(out.tracks[1])) {
        EXPECT_EQ(n.velocity, 90);
    }
    // Expression goes from 100 to its maximum of 127, so that it no longer scales down the level
    // now carried by the velocities.
    EXPECT_EQ(std::get<base::ControlChange>(out.tracks[1].events[0].message).value, 127);

    // Without dynamics the velocity stage (kept on here by a jitter of no range) aims at the default level.
    HumanizeOptions no_dynamics = quiet_options();
    no_dynamics.dynamics = false;
    no_dynamics.velocity_jitter = true;
    no_dynamics.velocity_jitter_range = 0;
    const base::MidiFile flat = read(humanize_with_reference(midi, score, {}, no_dynamics, nullptr));
    EXPECT_EQ(notes_of(flat.tracks[1]).front().velocity, 72);
}

TEST(Humanize, ArticulationShortensAndAccentsNotes) {
    const std::vector<WrittenNote> notes{{60, 2, "<articulations><staccato/></articulations>"},
                                         {62, 2, "<articulations><accent/></articulations><slur type=\"start\"/>"},
                                         {64, 2, "<slur type=\"stop\"/>"},
                                         {65, 2}};
    HumanizeOptions o = quiet_options();
    o.dynamics = false;
    o.velocity_jitter = true;
    o.velocity_jitter_range = 0;
    // 82 percent of a quarter would be about 394 ticks. The full 480 expected below shows that
    // neither the slurred notes nor the unmarked one is shortened by it.
    o.legato_percent = 82.0;
    const base::MidiFile out =
        read(humanize_with_reference(plain_midi(notes), one_part_score("Oboe", notes), {}, o, nullptr));
    const auto played = notes_of(out.tracks[1]);
    EXPECT_EQ(played[0].off - played[0].on, 240u);  // staccato: half of a quarter
    // The accent raises the default level by a fifth: 72 * 1.2 = 86.4, rounded to 86.
    EXPECT_EQ(played[1].velocity, static_cast<std::uint8_t>(std::round(72 * 1.2)));
    EXPECT_EQ(played[1].off - played[1].on, 480u);  // under a slur: full length
    EXPECT_EQ(played[2].off - played[2].on, 480u);
    EXPECT_EQ(played[3].off - played[3].on, 480u);  // no marks: the written length
}

TEST(Humanize, AutomaticPedalChangesAtEveryMeasureOfAPianoAndEndsLifted) {
    HumanizeOptions o = quiet_options();
    o.pedal = true;
    // Half intensity also halves the depth of the pedal: 127 * 0.5 = 63.5, rounded to 64.
    o.intensity = 0.5;
    using Pedal = std::vector<std::pair<std::uint64_t, std::uint8_t>>;
    // Leaves out the last note, so the track ends at 2880, halfway through the second bar.
    const std::vector<WrittenNote> mid_measure(kScale.begin(), kScale.end() - 1);
    const std::vector<std::pair<std::vector<WrittenNote>, Pedal>> cases{
        // The track ends on a measure start: the change there only lifts the pedal.
        {kScale, {{1, 64}, {1920, 0}, {1921, 64}, {3840, 0}}},
        // The track ends inside a measure: the pedal is lifted at its end.
        {mid_measure, {{1, 64}, {1920, 0}, {1921, 64}, {2880, 0}}},
    };
    for (const auto& [notes, expected] : cases) {
        const auto midi = plain_midi(notes);
        const base::MidiFile out =
            read(humanize_with_reference(midi, one_part_score("Grand Piano", notes), {}, o, nullptr));
        Pedal pedal;
        for (const auto& [tick, message] : timed(out.tracks[1])) {
            if (const auto* cc = std::get_if<base::ControlChange>(&message); cc != nullptr && cc->controller == 64) {
                pedal.emplace_back(tick, cc->value);
            }
        }
        EXPECT_EQ(pedal, expected);
    }
    const auto midi = plain_midi(kScale);
    // The same notes under another part name: with Violin in place of Grand Piano no pedal is
    // added.
    const base::MidiFile violin = read(humanize_with_reference(midi, one_part_score("Violin", kScale), {}, o, nullptr));
    for (const auto& [tick, message] : timed(violin.tracks[1])) {
        const auto* cc = std::get_if<base::ControlChange>(&message);
        EXPECT_TRUE(cc == nullptr || cc->controller != 64);
    }
}

TEST(Humanize, TheAutomaticPedalChangesWhereThePlayedBarsBegin) {
    // Four quarters, a half bar that is not marked implicit, two whole notes: the performance plays the half bar
    // at its written length, and says so through the measures it hands over.
    const std::string piano_score =
        "<score-partwise><part-list><score-part id=\"P1\"><part-name>Piano</part-name></score-part></part-list>"
        "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>1</divisions><time><beats>4</beats>"
        "<beat-type>4</beat-type></time></attributes>" +
        pitched("C", 4, 1) + pitched("D", 4, 1) + pitched("E", 4, 1) + pitched("F", 4, 1) +
        "</measure><measure number=\"2\">" + pitched("G", 4, 1) + pitched("A", 4, 1) +
        "</measure><measure number=\"3\">" + pitched("C", 5, 4) + "</measure><measure number=\"4\">" +
        pitched("D", 5, 4) + "</measure></part></score-partwise>";
    // 28 eighths, or 14 quarters, so the performance ends at 14 * 480 = 6720, the last lift in
    // both cases.
    const auto midi = plain_midi({{60, 2}, {62, 2}, {64, 2}, {65, 2}, {67, 2}, {69, 2}, {72, 8}, {74, 8}});
    HumanizeOptions o = quiet_options();
    o.pedal = true;
    o.intensity = 0.5;
    struct Case {
        std::string_view what;
        std::vector<PlayedMeasure> played;
        std::vector<std::int64_t> lifts;
    };
    const std::vector<Case> cases{
        {"every measure where it is played", {{0, 0, 4}, {1, 4, 2}, {2, 6, 4}, {3, 10, 4}}, {1920, 2880, 4800, 6720}},
        {"no performance to ask: every measure its meter", {}, {1920, 3840, 5760, 6720}},
    };
    for (const Case& c : cases) {
        const base::MidiFile out = read(humanize_with_reference(midi, piano_score, c.played, o, nullptr));
        std::vector<std::int64_t> lifts;
        for (const auto& [tick, message] : timed(out.tracks[1])) {
            const auto* cc = std::get_if<base::ControlChange>(&message);
            // Counts lifts only; the presses that follow them are passed over.
            if (cc != nullptr && cc->controller == 64 && cc->value == 0) {
                lifts.push_back(static_cast<std::int64_t>(tick));
            }
        }
        EXPECT_EQ(lifts, c.lifts) << c.what;
    }
}

TEST(Humanize, RepeatedKeyIsReleasedBeforeItsReattack) {
    // Two overlapping notes of one key, no score: channel numbers stand for parts.
    const auto midi = bytes_of(file_of({track_of({{0, base::NoteOn{0, 60, 80}},
                                                  {240, base::NoteOn{0, 60, 80}},
                                                  {480, base::NoteOff{0, 60, 0}},
                                                  {720, base::NoteOff{0, 60, 0}}},
                                                 false)},
                                       480, base::MidiFileFormat::SingleTrack));
    const base::MidiFile out = read(humanize_with_reference(midi, "", {}, quiet_options(), nullptr));
    const auto played = notes_of(out.tracks[0]);
    ASSERT_EQ(played.size(), 2u);
    // The first note would have lasted to 480, and its release would then have cut off the second,
    // which shares its key. It is closed one tick before the new attack at 240.
    EXPECT_EQ(played[0].off, 239u);
    EXPECT_TRUE(std::holds_alternative<base::EndOfTrack>(out.tracks[0].events.back().message));
    // The second note keeps its own release at 720, which is also where the track ends.
    EXPECT_EQ(timed(out.tracks[0]).back().first, 720u);
}

TEST(Humanize, TimeCodeFilesArePerformedAtFourHundredEightyTicksAQuarter) {
    base::MidiFile file = read(plain_midi(kScale));
    // Timing in frames has no quarters of its own, so the beat is taken as 480 ticks and the
    // file's timing is written back unchanged.
    file.timing = base::TimeCodeTiming{25, 40};
    HumanizeOptions o = quiet_options();
    o.swing = true;
    // Intensity 0 alone would return the input; with swing on, the file is still performed.
    o.intensity = 0.0;
    const base::MidiFile out = read(humanize_with_reference(bytes_of(file), "", {}, o, nullptr));
    EXPECT_EQ(out.timing, file.timing);
    // The off-beat eighth moves from 720 to 768, as it does in a file timed in quarters.
    EXPECT_EQ(notes_of(out.tracks[1])[2].on, 768u);
}

TEST(Humanize, EveryStyleIsReproducible) {
    // Holds runs of eighths, a fermata and a long last note, to give the styles' different stages
    // something to work on.
    const std::vector<WrittenNote> notes{{60, 1}, {62, 1}, {64, 1}, {65, 1}, {67, 2}, {72, 2}, {71, 1, "<fermata/>"},
                                         {69, 1}, {67, 2}, {65, 4}};
    const auto midi = plain_midi(notes);
    const std::string score = one_part_score("Piano", notes);
    for (style::PlaybackStyle s : style::all_styles) {
        const HumanizeOptions o = controls::resolve_humanize_options(s, 100, 100, {});
        const auto first = humanize_with_reference(midi, score, {}, o, nullptr);
        // Two runs on the same input must give the same bytes, so any random shift has to follow
        // from the input and the options.
        EXPECT_EQ(first, humanize_with_reference(midi, score, {}, o, nullptr)) << style::label(s);
        // Guards against passing by doing nothing: two untouched copies would be equal as well.
        EXPECT_NE(first, midi) << style::label(s);
        EXPECT_TRUE(base::read_midi_file(first).has_value());
    }
}

TEST(Humanize, AReferencePerformanceShapesThePianoPart) {
    reference::ReferencePerformance pianist;
    // Ties quarter q to second q / 2. The 17 points enclose 16 segments, each lasting half a
    // second a quarter.
    for (int q = 0; q <= 16; ++q) {
        pianist.timeline.points.push_back({static_cast<double>(q), 0.5 * q});
    }
    // The first note a twentieth of a second late (a tenth of a quarter), louder, and held to the third beat.
    pianist.notes = {{0, 0.0, 0.05, 1.5, 60, 100}};
    // The lift at second 1.0 is two quarters in, at tick 960.
    pianist.pedals = {{0.0, 127}, {1.0, 0}};
    pianist.piano_parts = {0};
    HumanizeOptions o = quiet_options();
    o.pedal = true;
    const auto midi = plain_midi(kScale);
    const base::MidiFile out = read(humanize_with_reference(midi, one_part_score("Piano", kScale), {}, o, &pianist));
    const auto played = notes_of(out.tracks[1]);
    EXPECT_EQ(played[0], (PlayedNote{48, 1440, 60, 100}));
    EXPECT_EQ(played[1].on, 480u);  // no reference note: as written
    std::vector<std::pair<std::uint64_t, std::uint8_t>> pedal;
    for (const auto& [tick, message] : timed(out.tracks[1])) {
        if (const auto* cc = std::get_if<base::ControlChange>(&message); cc != nullptr && cc->controller == 64) {
            pedal.emplace_back(tick, cc->value);
        }
    }
    // The pedal option is on, yet no automatic change shows at the bar lines: the pianist's two
    // events are the whole pedalling.
    EXPECT_EQ(pedal, (std::vector<std::pair<std::uint64_t, std::uint8_t>>{{0, 127}, {960, 0}}));
    // The pianist's tempo replaces the conductor's, one entry a timeline segment: here a steady 120 a minute.
    std::vector<std::uint64_t> tempo_ticks;
    for (const auto& [tick, message] : timed(out.tracks[0])) {
        if (const auto* tempo = std::get_if<base::SetTempo>(&message)) {
            EXPECT_EQ(tempo->microseconds_per_quarter, 500'000u);
            tempo_ticks.push_back(tick);
        }
    }
    ASSERT_EQ(tempo_ticks.size(), 16u);
    // One quarter after the first entry, where the second segment begins.
    EXPECT_EQ(tempo_ticks[1], 480u);
}

TEST(Humanize, MicroTimingMovesAChordTogetherAndNeverBeforeTheStart) {
    // A chord spread over two tracks (10 ticks apart, within one group at 480 a quarter) and a later note.
    const auto midi = bytes_of(file_of({track_of({{0, base::SetTempo{500'000}}}),
                                        track_of({{0, base::NoteOn{0, 60, 80}},
                                                  {10, base::NoteOn{0, 64, 80}},
                                                  {480, base::NoteOff{0, 60, 0}},
                                                  {480, base::NoteOff{0, 64, 0}},
                                                  {2000, base::NoteOn{0, 62, 80}},
                                                  {2400, base::NoteOff{0, 62, 0}}}),
                                        track_of({{5, base::NoteOn{1, 67, 80}}, {480, base::NoteOff{1, 67, 0}}})}));
    HumanizeOptions o = quiet_options();
    o.micro_timing = true;
    // At 120 a minute, 40 ms are 40 / 500 of a quarter, about 38 ticks, enough to be seen against
    // the 10 that separate the chord's notes.
    o.timing_jitter_ms = 40.0;
    o.downbeat_jitter_scale = 1.0;
    const base::MidiFile out = read(humanize_with_reference(midi, "", {}, o, nullptr));
    const auto one = notes_of(out.tracks[1]);
    const auto two = notes_of(out.tracks[2]);
    // The shift is measured on the note written at 10 and then expected of the notes at 0 and 5,
    // the latter on another track and channel.
    const auto shift = static_cast<std::int64_t>(one[1].on) - 10;
    EXPECT_EQ(static_cast<std::int64_t>(one[0].on), std::max<std::int64_t>(shift, 0));
    EXPECT_EQ(static_cast<std::int64_t>(two[0].on), 5 + shift);
    EXPECT_GE(shift, 0);  // never before the start of the file
    // Attack and release move by the same amount, so the length is kept.
    EXPECT_EQ(one[1].off - one[1].on, 480u - 10u);
    // Written at 2000, this note is a group of its own and gets its own shift.
    EXPECT_NE(one[2].on, 2000u);
}

TEST(Humanize, VelocitiesApproachTheLimitsSoftly) {
    HumanizeOptions o = quiet_options();
    o.dynamics = false;
    o.velocity_jitter = true;
    o.velocity_jitter_range = 0;
    // Levels between the bends are kept, as 72 is. Above 108 the rest is squeezed into 19 more
    // steps, so 120 becomes 119 and 200 comes to 127; below 34 it is squeezed into 12, so 20
    // becomes 24 and -50 comes to 22.
    const std::vector<std::pair<double, std::uint8_t>> cases{
        {72.0, 72},   {120.0, static_cast<std::uint8_t>(std::round(108 + 19 * std::tanh(12.0 / 19.0)))},
        {200.0, 127}, {20.0, static_cast<std::uint8_t>(std::round(34 - 12 * std::tanh(14.0 / 12.0)))},
        {-50.0, 22},
    };
    for (const auto& [level, expected] : cases) {
        // With dynamics off and a jitter of no range, this level is what the velocity stage aims
        // at, so the curve can be read straight from the first note.
        o.default_level = level;
        const base::MidiFile out = read(humanize_with_reference(plain_midi(kScale), "", {}, o, nullptr));
        EXPECT_EQ(notes_of(out.tracks[1]).front().velocity, expected) << level;
    }
}

TEST(OnsetGroups, ChainsOfCloseOnsetsFormOneGroup) {
    const std::vector<base::MidiTrack> tracks{
        track_of({{0, base::NoteOn{0, 60, 80}}, {10, base::NoteOn{0, 64, 80}}, {100, base::NoteOn{0, 67, 0}}}),
        track_of({{25, base::NoteOn{1, 60, 80}}, {100, base::NoteOn{1, 62, 80}}})};
    // Maps each onset to the first one of its group, across all tracks. 25 lies 15 ticks after 10
    // and joins through it, while 100 is too far off and leads a group of its own.
    EXPECT_EQ(shaping::onset_groups(tracks, 480),
              (std::map<std::int64_t, std::int64_t>{{0, 0}, {10, 0}, {25, 0}, {100, 100}}));
}

}  // namespace
}  // namespace quova_performer
