/*
 * Checks how the service finds a model, performs a score with it and remembers the result. Small
 * MusicXML texts are assembled here and passed to reference_for(), which gives a shared
 * performance or null. A converted model is built once per process and copied into a test's own
 * folder, so tests can make it appear at a chosen moment. The played order of bars is checked
 * against the plain MIDI performance, and reference_of() is fed a hand-made performance to show
 * what it keeps.
 */
#include "quova/app/ai_pianist/service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>
#include <vector>

#include "base/midi_file.h"
#include "quova/app/ai_pianist/scratch.h"
#include "quova/app/playback/performance_midi.h"
#include "quova/virtuoso/support/model_folder.h"

namespace quova_app_ai_pianist {
namespace {

namespace fs = std::filesystem;
using quova_app_ai_pianist_tests::Scratch;

// A score of one piano part: `notes` quarter notes rising from the pitch, four to a measure.
std::string piano_score(int notes, int first_pitch = 60) {
    // Both tables are indexed by pitch modulo 12. Pitch 61 gives index 1, a C with alter 1, and
    // octave 61 / 12 - 1 = 4, so C sharp 4.
    static constexpr const char* steps[] = {"C", "C", "D", "D", "E", "F", "F", "G", "G", "A", "A", "B"};
    static constexpr int alters[] = {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};
    std::string measures;
    for (int i = 0; i < notes; ++i) {
        // Every fourth note opens a measure and closes the one before it. Note 4 closes measure 1
        // and opens 4 / 4 + 1 = 2. The last measure is closed in the return statement.
        if (i % 4 == 0) {
            measures +=
                (i > 0 ? "</measure>" : "") + std::string("<measure number=\"") + std::to_string(i / 4 + 1) + "\">";
            if (i == 0) {
                measures +=
                    "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type>"
                    "</time></attributes>";
            }
        }
        const int pitch = first_pitch + i;
        measures += std::string("<note><pitch><step>") + steps[pitch % 12] + "</step><alter>" +
                    std::to_string(alters[pitch % 12]) + "</alter><octave>" + std::to_string(pitch / 12 - 1) +
                    "</octave></pitch><duration>1</duration><voice>1</voice><type>quarter</type></note>";
    }
    return "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list><score-part id=\"P1\"><part-name>Piano"
           "</part-name></score-part></part-list><part id=\"P1\">" +
           measures + "</measure></part></score-partwise>";
}

// The converted model is made once, copied where each test wants it, and removed when the tests end.
const fs::path& converted_model() {
    struct Model {
        fs::path path = fs::temp_directory_path() / ("quova-pianist-model-" + std::to_string(::getpid()));
        Model() {
            fs::remove_all(path);
            quova_virtuoso_tests::write_model_folder(path, 11);
        }
        // A copy would delete the shared folder when it was destroyed, so copying is ruled out.
        Model(const Model&) = delete;
        Model& operator=(const Model&) = delete;
        ~Model() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    };
    // Built on first use, so a run that needs no model does not pay for one.
    static const Model model;
    return model.path;
}

void copy_model(const fs::path& to) {
    fs::create_directories(to);
    fs::copy(converted_model(), to, fs::copy_options::overwrite_existing | fs::copy_options::recursive);
}

TEST(AiPianistService, AFolderWithoutStatisticsIsInstalledButPerformsNothing) {
    Scratch s("no-stats");
    const auto named = s.root / "named";
    fs::create_directories(named);
    // The weights are copied without stats.json. They are enough for the folder to count as a
    // model, and the gap shows only when the model is loaded.
    fs::copy_file(converted_model() / "virtuosonet.safetensors", named / "virtuosonet.safetensors");
    ::setenv("QUOVA_VIRTUOSO_DIR", named.c_str(), 1);
    EXPECT_EQ(model_dir(), named);
    EXPECT_EQ(generation() % 2, 1U);
    ::testing::internal::CaptureStderr();
    // The capture encloses this call alone, because loading happens on the first request for a
    // performance and must report its failure there.
    EXPECT_EQ(reference_for(piano_score(8), {}), nullptr);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::MatchesRegex("quova: AI pianist model at .*named failed to load: cannot read .*stats.json: "
                                        ".*\n"));
}

TEST(AiPianistService, KeepsFourPerformancesAndSharesThem) {
    Scratch s("cache");
    copy_model(s.standard_folder());
    const auto first = reference_for(piano_score(8), {});
    ASSERT_NE(first, nullptr);
    // Compares pointers, not contents: the second request must return the very same performance.
    EXPECT_EQ(reference_for(piano_score(8), {}), first);
    EXPECT_THAT(first->piano_parts, ::testing::ElementsAre(0U));
    ASSERT_EQ(first->notes.size(), 8U);
    for (const auto& note : first->notes) {
        // Velocity 0 would mean a note-off in MIDI, so the lowest value allowed is 1.
        EXPECT_GE(note.velocity, 1);
        EXPECT_LE(note.velocity, 127);
        EXPECT_LT(note.onset, note.release);
    }
    EXPECT_FALSE(first->timeline.points.empty());
    // Four more texts, at pitches 61 to 64, make five with the first, one more than is kept.
    for (int pitch = 61; pitch <= 64; ++pitch) {
        ASSERT_NE(reference_for(piano_score(8, pitch), {}), nullptr);
    }
    const auto again = reference_for(piano_score(8), {});
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, first);  // the fifth text pushed the first out
}

TEST(AiPianistService, AModelThatAppearsIsLoadedForNewTextsWhileFailuresAreRemembered) {
    Scratch s("appears");
    // Asked before any model exists, so that this text is remembered as a failure.
    EXPECT_EQ(reference_for(piano_score(8), {}), nullptr);
    const auto before = generation();
    copy_model(s.standard_folder());
    EXPECT_EQ(generation(), before + 1);                    // the low bit: a model is there now
    EXPECT_EQ(reference_for(piano_score(8), {}), nullptr);  // remembered until reloaded or pushed out
    // A text of another length has no remembered failure, so it is the one that leads to the new
    // model being loaded.
    EXPECT_NE(reference_for(piano_score(12), {}), nullptr);
    // The counter moves in steps of two above the low bit. If before was 4, the model's appearance
    // made it 5 and its discovery makes it 7.
    EXPECT_EQ(generation(), before + 3);  // and the model's discovery advanced the counter
    reload();
    EXPECT_NE(reference_for(piano_score(8), {}), nullptr);
}

// A piano part in 4/4 of the given measure bodies, a quarter note to a division.
std::string piano_measures(const std::vector<std::string>& bodies) {
    // Only the first measure carries the divisions and the time signature, which hold for the
    // measures after it.
    std::string measures;
    for (std::size_t m = 0; m < bodies.size(); ++m) {
        measures += "<measure number=\"" + std::to_string(m + 1) + "\">";
        if (m == 0) {
            measures +=
                "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
                "</attributes>";
        }
        measures += bodies[m] + "</measure>";
    }
    return "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list><score-part id=\"P1\"><part-name>Piano"
           "</part-name></score-part></part-list><part id=\"P1\">" +
           measures + "</part></score-partwise>";
}

// With one division to a quarter, the duration equals the number of quarters, so written("C", 4)
// fills a 4/4 bar.
std::string written(const std::string& step, int quarters, int voice = 1) {
    return "<note><pitch><step>" + step + "</step><octave>4</octave></pitch><duration>" + std::to_string(quarters) +
           "</duration><voice>" + std::to_string(voice) + "</voice></note>";
}

std::string barline(const char* location, const std::string& content) {
    return std::string("<barline location=\"") + location + "\">" + content + "</barline>";
}

using Onsets = std::vector<std::pair<long, int>>;  // ticks at 960 a quarter, MIDI key

Onsets sorted(Onsets onsets) {
    // Notes that start together may be listed in a different order by the two sources, so both
    // sides are sorted before they are compared.
    std::ranges::sort(onsets);
    return onsets;
}

// Every note the plain performance plays, from its MIDI.
Onsets performed_onsets(const std::vector<std::uint8_t>& bytes) {
    const auto file = base::read_midi_file(bytes);
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and an empty list is returned.
    EXPECT_TRUE(file.has_value());
    if (!file) {
        return {};
    }
    // std::get throws if the file's timing is not metrical, since ticks could not be turned into
    // quarters then.
    const double per_quarter = std::get<base::MetricalTiming>(file->timing).ticks_per_quarter;
    Onsets onsets;
    for (const base::MidiTrack& track : file->tracks) {
        std::uint64_t tick = 0;
        for (const base::MidiEvent& event : track.events) {
            // Every event's delta counts, including those that are not notes. Skipping one would
            // shift all later notes of the track.
            tick += event.delta;
            // A note-on with velocity 0 is a note-off by MIDI convention.
            if (const auto* on = std::get_if<base::NoteOn>(&event.message); on != nullptr && on->velocity > 0) {
                // Brings any resolution to 960 a quarter. At 480 ticks a quarter, tick 720 is 1.5
                // quarters and becomes 1440.
                onsets.emplace_back(std::lround(static_cast<double>(tick) / per_quarter * 960.0), on->key);
            }
        }
    }
    return sorted(std::move(onsets));
}

TEST(AiPianistService, TheReferenceReadsEveryBarWhereThePerformancePlaysIt) {
    Scratch s("played");
    copy_model(s.standard_folder());
    const std::string forward = barline("left", "<repeat direction=\"forward\"/>");
    const std::string backward = barline("right", "<repeat direction=\"backward\"/>");
    const auto first_ending = barline("left", "<ending number=\"1\" type=\"start\"/>");
    const auto first_ending_back =
        barline("right", "<ending number=\"1\" type=\"stop\"/><repeat direction=\"backward\"/>");
    // The expected order is not written out, since the plain performance supplies it. In the last
    // case the second voice stops after two of four quarters, yet the next bar must begin at
    // quarter 4, tick 3840, not at quarter 2.
    const struct {
        const char* name;
        std::vector<std::string> measures;
    } cases[] = {
        {"a repeat played three times",
         {written("C", 4), forward + written("D", 4),
          written("E", 4) + barline("right", "<repeat direction=\"backward\" times=\"3\"/>"), written("F", 4)}},
        {"endings nested in a repeat",
         {forward + written("C", 4), forward + written("D", 4), written("E", 4) + backward,
          first_ending + written("F", 4) + first_ending_back,
          barline("left", "<ending number=\"2\" type=\"start\"/>") + written("G", 4) +
              barline("right", "<ending number=\"2\" type=\"stop\"/>")}},
        {"a lone backward repeat after an earlier one",
         {written("C", 4), written("D", 4) + backward, written("E", 4), written("F", 4) + backward, written("G", 4)}},
        {"a bar whose last-written voice is short",
         {written("C", 4) + "<backup><duration>4</duration></backup>" + written("E", 2, 2), written("G", 4)}},
    };
    for (const auto& c : cases) {
        const std::string text = piano_measures(c.measures);
        const auto plain = quova_app_playback::native_midi_cleaned(text);
        ASSERT_TRUE(plain) << c.name;
        // The reference is given the played order from the plain performance, so both sides follow
        // the same repeats and endings.
        const auto reference = reference_for(text, plain->played);
        ASSERT_NE(reference, nullptr) << c.name;
        Onsets read;
        for (const auto& note : reference->notes) {
            // Uses the position in quarters, not the performed onset in seconds, because
            // expressive timing would not match the plain MIDI.
            read.emplace_back(std::lround(note.quarter * 960.0), note.pitch);
        }
        EXPECT_EQ(sorted(std::move(read)), performed_onsets(plain->bytes)) << c.name;
    }
}

TEST(AiPianistService, ReferenceNotesKeepPitchedScoreNotesWithAudibleVelocities) {
    quova_virtuoso::ScorePerformance performed;
    performed.score.notes.resize(2);
    performed.score.notes[0].pitch = 64;
    performed.score.notes[0].part_index = 1;
    performed.score.notes[0].position_quarters = 2.5;
    performed.score.notes[1].pitch = 300;
    // The fourth value is the index of the score note. The first entry refers to note 0 and is
    // kept, with its velocity raised from 0 to 1. The second has pitch 300, outside the MIDI
    // range, and the third points to note 7 of a score that has two. Both are dropped.
    performed.performance.notes = {{0.5, 0.9, 64, 0, 0}, {0.6, 0.8, 300, 1, 90}, {0.7, 0.8, 64, 7, 90}};
    // The third value is the controller number. Number 64, the sustain pedal, is kept, and 67, the
    // soft pedal, is left out.
    performed.performance.pedals = {{0.4, 127, 64}, {0.5, 90, 67}};
    performed.performance.tempo = {{0.0, 0.5, 100.0}};
    const auto reference = reference_of("not a score", performed);
    ASSERT_EQ(reference.notes.size(), 1U);
    // Part 1 and quarter 2.5 come from the score note, the two times from the performed one.
    EXPECT_EQ(reference.notes[0], (quova_performer::reference::ReferenceNote{1, 2.5, 0.5, 0.9, 64, 1}));
    ASSERT_EQ(reference.pedals.size(), 1U);
    EXPECT_EQ(reference.pedals[0], (quova_performer::reference::ReferencePedal{0.4, 127}));
    EXPECT_EQ(reference.timeline.points.size(), 1U);
    // The text cannot be read as a score, so no piano parts are found, yet the notes are still
    // delivered.
    EXPECT_TRUE(reference.piano_parts.empty());
}

}  // namespace
}  // namespace quova_app_ai_pianist
