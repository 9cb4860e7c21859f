/*
 * Checks the way from raw predictions to a timed performance. Predictions are first scaled back by
 * the output statistics, then the predicted tempos of the chords build a map from quarters to
 * seconds, and the notes are placed on that map with their own deviation, articulation and
 * velocity. Most cases use a steady 60 quarters a minute, where one quarter lasts one second, so
 * expected times can be worked out by hand. The map begins at 0.5 s, which is why each expected
 * time carries that offset.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quova/virtuoso/perform/performance.h"

namespace quova_virtuoso::perform {
namespace {

using ::testing::ElementsAre;

// One note of a score in 4/4 with four divisions a quarter, onsets at the notated 60 quarters a minute.
score::ScoreNote note_at(std::int64_t position, std::int64_t duration, std::int64_t pitch = 60) {
    // The fields not set here keep their defaults, and the tests change those they need, such as
    // the grace or overlap flags.
    score::ScoreNote note;
    note.position = position;
    note.duration = duration;
    note.divisions = 4;
    note.pitch = pitch;
    note.voice = 1;
    note.start_seconds = static_cast<double>(position) / 4.0;
    note.duration_seconds = static_cast<double>(duration) / 4.0;
    return note;
}

score::Score score_of(std::vector<score::ScoreNote> notes, std::size_t beats = 8) {
    score::Score score;
    score.notes = std::move(notes);
    // A measure of 4/4 is 4 × 4 = 16 divisions long, and a beat falls on each multiple of 4.
    score.measure_starts = {0, 16};
    for (std::size_t b = 0; b < beats; ++b) {
        score.beat_positions.push_back(4.0 * static_cast<double>(b));
    }
    return score;
}

// Every note at 60 quarters a minute, velocity 64, played as written.
std::vector<NoteFeatures> steady(std::size_t count) {
    NoteFeatures f;
    // Tempo is predicted as a base-10 logarithm, so 60 is stored as about 1.78. Velocity is on the
    // plain MIDI scale.
    f.beat_tempo = std::log10(60.0);
    f.velocity = 64.0;
    return std::vector<NoteFeatures>(count, f);
}

stats::Stats output_stats() {
    stats::Stats stats;
    // The means run from 1 to 11 in column order, so a value scaled with another column's
    // statistics comes out different.
    double mean = 1.0;
    for (const char* name :
         {"beat_tempo", "velocity", "onset_deviation", "articulation", "pedal_refresh_time", "pedal_cut_time",
          "pedal_at_start", "pedal_at_end", "soft_pedal", "pedal_refresh", "pedal_cut"}) {
        stats.output_keys.emplace_back(name);
        stats.stats[name] = {.mean = mean, .stds = 2.0};
        mean += 1.0;
    }
    return stats;
}

TEST(Denormalize, ScalesEachColumnByItsOutputsStatistics) {
    PredictionRow row{};
    row[0] = 0.5F;
    row[10] = -1.0F;
    const auto features = denormalize(std::vector<PredictionRow>{row}, output_stats());
    ASSERT_TRUE(features.has_value());
    // Each value is multiplied by the deviation and the mean is added: 0.5 × 2 + 1 = 2 for the
    // tempo, 0 × 2 + 2 = 2 for the velocity, and -1 × 2 + 11 = 9 for the last column.
    EXPECT_EQ(features->at(0).beat_tempo, 2.0);
    EXPECT_EQ(features->at(0).velocity, 2.0);
    EXPECT_EQ(features->at(0).pedal_cut, 9.0);
}

TEST(Denormalize, RefusesStatisticsThatDoNotNameTheElevenOutputs) {
    auto short_list = output_stats();
    short_list.output_keys.pop_back();
    // The number of outputs is checked even when there are no rows to scale.
    EXPECT_EQ(denormalize({}, short_list).error().message(), "stats list 10 output features, expected 11");

    auto unknown = output_stats();
    unknown.output_keys[3] = "loudness";
    // The unknown name gets statistics of its own, so the name itself is what is refused and not a
    // missing entry.
    unknown.stats["loudness"] = {};
    EXPECT_EQ(denormalize(std::vector<PredictionRow>(1), unknown).error().message(),
              "unknown output feature \"loudness\"");
    EXPECT_EQ(NoteFeatures{}.set("loud\"ness", 1.0).error().message(), "unknown output feature \"loud\\\"ness\"");
}

TEST(AverageOnsetTime, DropsOutliersOneAtATimeButNeverOutOfTwo) {
    // The value 1.0 lies far from the rest and is dropped, leaving (0 + 0.05) / 2 = 0.025. Two
    // values are both kept however far apart they are, and no values give NaN.
    EXPECT_DOUBLE_EQ(average_onset_time({0.0, 0.05, 1.0}), 0.025);
    EXPECT_DOUBLE_EQ(average_onset_time({0.0, 5.0}), 2.5);
    EXPECT_DOUBLE_EQ(average_onset_time({1.0}), 1.0);
    EXPECT_TRUE(std::isnan(average_onset_time({})));
}

TEST(RenderFeatures, MapsTheBeatsAtThePredictedTempoFromHalfASecond) {
    auto features = steady(4);
    // The new tempo starts at the third note, so the quarters before it still last one second and
    // the anchors fall at 0.5, 1.5 and 2.5 s.
    features[2].beat_tempo = std::log10(120.0);
    const auto score = score_of({note_at(0, 4), note_at(4, 4), note_at(8, 4), note_at(12, 4)}, 5);
    const auto performance = render_features(score, features);
    ASSERT_TRUE(performance.has_value()) << performance.error().message();
    ASSERT_EQ(performance->tempo.size(), 3U);  // the last note's chord never becomes an anchor
    EXPECT_DOUBLE_EQ(performance->tempo[0].seconds, 0.5);
    EXPECT_DOUBLE_EQ(performance->tempo[1].seconds, 1.5);
    EXPECT_DOUBLE_EQ(performance->tempo[2].quarter, 2.0);
    EXPECT_DOUBLE_EQ(performance->tempo[2].seconds, 2.5);
    EXPECT_DOUBLE_EQ(performance->tempo[2].qpm, 120.0);
    ASSERT_EQ(performance->notes.size(), 4U);
    EXPECT_DOUBLE_EQ(performance->notes[3].start, 3.0);  // one quarter at 120 after the third beat
    EXPECT_DOUBLE_EQ(performance->notes[3].end, 3.5);
}

TEST(RenderFeatures, ShiftsOnsetsAndStretchesDurationsInTheWrittenPositionsSegment) {
    auto features = steady(3);
    features[1].onset_deviation = 0.5;           // half a quarter late
    features[1].articulation = std::log10(0.5);  // played half as long
    const auto score = score_of({note_at(0, 4), note_at(4, 4), note_at(8, 4)});
    const auto performance = render_features(score, features).value();
    // The written onset is 0.5 + 1 = 1.5 s, and half a quarter at 60 adds 0.5 s. Articulation is a
    // base-10 logarithm too: the factor 0.5 turns one second into half a second, which ends the
    // note at 2.5.
    EXPECT_DOUBLE_EQ(performance.notes[1].start, 2.0);
    EXPECT_DOUBLE_EQ(performance.notes[1].end, 2.5);
}

TEST(RenderFeatures, AGraceNoteTakesItsShareOfTheTimeToItsMainNote) {
    auto grace = note_at(4, 0, 62);
    grace.is_grace = true;
    grace.grace_count = 2;
    // The grace note is written 0.25 s before its main note, which starts at 1.0, although both
    // share position 4.
    grace.start_seconds = 0.75;
    auto features = steady(4);
    features[1].onset_deviation = -0.25;  // one division early
    const auto score = score_of({note_at(0, 4), grace, note_at(4, 4), note_at(8, 4)});
    const auto performance = render_features(score, features).value();
    const auto& rendered = performance.notes;
    ASSERT_EQ(rendered.size(), 4U);
    EXPECT_EQ(rendered[1].note_index, 1U);
    // The shared position maps to 1.5 s and the deviation takes off 0.25 s. The quarter second up
    // to the main note is divided by the grace count of 2, so the note lasts 0.125 s.
    EXPECT_DOUBLE_EQ(rendered[1].start, 1.25);
    EXPECT_DOUBLE_EQ(rendered[1].end, 1.375);
}

TEST(RenderFeatures, ClampsDurationsAndVelocitiesAndOrdersHigherPitchesFirst) {
    struct Case {
        double articulation;
        double velocity;
        double duration;
        std::uint8_t midi_velocity;
    };
    // One second times 0.001 is raised to 5 ms, and times 30 is held to 10 s. Velocities stay
    // within 0 to 127, and 64.5 becomes 64, not 65.
    const Case cases[] = {
        {std::log10(0.001), 127.6, 0.005, 127},
        {std::log10(30.0), 64.5, 10.0, 64},
        {0.0, -3.0, 1.0, 0},
    };
    for (const Case& c : cases) {
        auto features = steady(3);
        features[1].articulation = c.articulation;
        features[1].velocity = c.velocity;
        const auto performance = render_features(score_of({note_at(0, 4), note_at(4, 4), note_at(8, 4)}), features);
        const auto& note = performance.value().notes[1];
        EXPECT_NEAR(note.end - note.start, c.duration, 1e-12) << c.velocity;
        EXPECT_EQ(note.velocity, c.midi_velocity) << c.velocity;
    }
    const auto chord = render_features(score_of({note_at(0, 4, 60), note_at(0, 4, 67), note_at(4, 4)}), steady(3));
    ASSERT_TRUE(chord.has_value());
    // Both notes start together, and the higher one comes first although the score lists it
    // second.
    EXPECT_EQ(chord->notes[0].pitch, 67);
    EXPECT_EQ(chord->notes[1].pitch, 60);
}

TEST(RenderFeatures, LeavesOutUnisonsHiddenByALongerNote) {
    auto hidden = note_at(0, 2, 60);
    hidden.overlapped = true;
    const auto performance = render_features(score_of({note_at(0, 4, 60), hidden, note_at(4, 4)}), steady(3));
    // The hidden note still needs its row of predictions, three for three notes, but gives no
    // rendered note.
    ASSERT_EQ(performance.value().notes.size(), 2U);
    EXPECT_EQ(performance->notes[0].note_index, 0U);
}

TEST(RenderFeatures, Failures) {
    const auto chord = score_of({note_at(0, 4, 60), note_at(0, 4, 64)});
    // Two notes at one position are a single chord, and the last chord is never an anchor, so the
    // map has none.
    EXPECT_EQ(render_features(chord, steady(2)).error().message(), "the score is too short to build a tempo map");
    // The count of predictions is checked before the length of the score, since this chord would
    // also be too short.
    EXPECT_EQ(render_features(chord, steady(1)).error().message(), "expected one prediction per note (2), got 1");
    EXPECT_EQ(render_features(score_of({note_at(0, 4), note_at(4, 4), note_at(8, 4)}, 1), steady(3)).error().kind,
              PerformErrorKind::TooShort);

    const auto three = score_of({note_at(0, 4), note_at(4, 4), note_at(8, 4)});
    auto not_a_number = steady(3);
    not_a_number[1].velocity = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(render_features(three, not_a_number).error().message(),
              "the performance has a prediction that is not a finite number");
    // A tempo of 10^-400 quarters a minute is no tempo: the map's times cannot be counted.
    auto standstill = steady(3);
    // Ten to the power -400 is below the smallest double and becomes 0, so the length of a quarter
    // is not finite.
    standstill[0].beat_tempo = -400.0;
    EXPECT_EQ(render_features(three, standstill).error().kind, PerformErrorKind::NotFinite);
    // A note without divisions a quarter cannot be placed in time.
    auto undivided = three;
    undivided.notes[1].divisions = 0;
    EXPECT_EQ(render_features(undivided, steady(3)).error().message(),
              "the performance has a note time that is not a finite number");
}

}  // namespace
}  // namespace quova_virtuoso::perform
