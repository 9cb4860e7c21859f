// The lowering entry and score assembly: when a score is withheld, what the header gives, how %%score groups
// voices into parts and staves, and the MIDI settings of voices.
#include <gtest/gtest.h>

#include "lowering_support.h"

namespace orvik_test {
namespace {

using orvik_core::model::Fraction;

TEST(LowerScore, BlankAndKeylessSourcesGiveNoScore) {
    // The source is a byte order mark and white space. Nothing can be lowered, so the diagnostics
    // are exactly the source-level ones, with none added by lowering.
    const auto blank = lower("\xEF\xBB\xBF  \n\t\n");
    EXPECT_FALSE(blank.lowered.value);
    EXPECT_EQ(blank.lowered.diagnostics, orvik_core::parse::source_level_diagnostics(blank.parsed.value.source));

    const auto no_tune = lower("just some text\n");
    ASSERT_FALSE(no_tune.lowered.value);
    ASSERT_EQ(no_tune.codes(), std::vector<std::string>{"abc.file.missing_k"});
    // The text is 15 bytes with its line end, so the missing key is reported at the very end of
    // the source.
    EXPECT_EQ(no_tune.lowered.diagnostics[0].span.start, 15U);
    EXPECT_FALSE(no_tune.lowered.diagnostics[0].note);

    // The first tune has no key and the second one does. Lowering does not move on to the second,
    // but the report gains a note that the single-tune case lacks.
    const auto two = lower("X:1\nT:First\nC D\n\nX:2\nK:C\nC D\n");
    ASSERT_EQ(two.codes(), std::vector<std::string>{"abc.file.missing_k"});
    EXPECT_TRUE(two.lowered.diagnostics[0].note);
    EXPECT_FALSE(two.lowered.value);

    // Barlines, a key change and a lyric line do not count as music.
    const auto no_music = lower("X:1\nK:C\n| [K:G] |\nw: la\n");
    ASSERT_FALSE(no_music.lowered.value);
    ASSERT_EQ(no_music.codes().back(), "abc.file.no_music");
    // The span covers the body alone: the two header lines take 8 bytes, and the two lines after
    // them end at 24.
    EXPECT_EQ(no_music.lowered.diagnostics.back().span, (orvik_core::diagnostic::Span{8, 24}));
}

TEST(LowerScore, Utf16SourceLowersLikeItsUtf8Twin) {
    const std::string tune = "X:1\nT:Caf\xC3\xA9\nM:3/4\nL:1/4\nK:G\nGAB|\n";
    for (const bool big_endian : {false, true}) {
        std::string bytes;
        // Each character here fits in one 16-bit unit, so splitting it into two bytes makes valid
        // UTF-16 without surrogates. The mark U+FEFF comes out as FE FF or FF FE and tells the
        // reader the byte order.
        for (const char32_t unit : std::u32string(U"\uFEFFX:1\nT:Caf\u00E9\nM:3/4\nL:1/4\nK:G\nGAB|\n")) {
            const auto high = static_cast<char>(unit >> 8U);
            const auto low = static_cast<char>(unit & 0xFFU);
            bytes += big_endian ? std::string{high, low} : std::string{low, high};
        }
        const auto wide = lower(bytes);
        // The twin gets its own byte order mark, so the two sources differ only in encoding.
        const auto twin = lower("\xEF\xBB\xBF" + tune);
        ASSERT_TRUE(wide.lowered.value) << big_endian;
        EXPECT_EQ(wide.codes(), twin.codes());
        // The title comes out as UTF-8 from either byte order: U+00E9 becomes the bytes C3 A9.
        EXPECT_EQ(wide.score().metadata.title->value, "Caf\xC3\xA9");
        EXPECT_EQ(note_facts(wide.voice()), note_facts(twin.voice()));
    }
}

TEST(LowerScore, TheFirstTuneIsLoweredWhateverItsNumber) {
    // The empty title line is passed over, so `Second` is the title and `Third` a subtitle. The
    // tune numbered 1 comes later in the source and must not be chosen for its number.
    const auto result = lower("X:5\nT:\nT:Second\nT:Third\nC:Anon\nQ:1/4=96\nK:C\nC D\n\nX:1\nK:C\nE F G\n");
    EXPECT_EQ(result.score().metadata.reference.value, "5");
    EXPECT_EQ(result.score().metadata.title->value, "Second");
    ASSERT_EQ(result.score().metadata.subtitles.size(), 1U) << "a later title is a subtitle";
    EXPECT_EQ(result.score().metadata.subtitles[0].text, "Third");
    EXPECT_EQ(result.score().metadata.composers.at(0).text, "Anon");
    EXPECT_EQ(result.score().metadata.tempo->beat, (Fraction{1, 4}));
    // Two notes are C and D. Five would mean that the second tune had been read too.
    EXPECT_EQ(note_facts(result.voice()).size(), 2U);
    EXPECT_EQ(result.score().parts[0].name->value, "Second");  // a single voice is named by the title
}

// The symbol carrier acts on the next meter field, so the order of the header lines matters: after
// the meter it has nothing to act on and the meter keeps no symbol.
TEST(LowerScore, TheHeaderTimeSymbolNeedsAMeterAfterIt) {
    const auto before = lower("X:1\nI:orvik-time-symbol symbol=common\nM:4/4\nK:C\nC\n");
    EXPECT_EQ(before.score().metadata.meter->symbol, "common");
    const auto after = lower("X:1\nM:4/4\nI:orvik-time-symbol symbol=common\nK:C\nC\n");
    EXPECT_FALSE(after.score().metadata.meter->symbol);
}

TEST(LowerScore, KeysKnowTheirPlaceOnTheCircleOfFifths) {
    struct Case {
        std::string_view key;
        int fifths;
        std::size_t accidentals;
    };
    // Modes are reduced to their signature: G minor shares -2 with B flat, and D dorian has none.
    // Explicit accidentals are listed apart and leave fifths alone, so `C exp ^f` stays at 0 with
    // one entry.
    const Case cases[] = {{"F#", 6, 0},  {"Gm", -2, 0},  {"Bb", -2, 0},
                          {"Cb", -7, 0}, {"Ddor", 0, 0}, {"C exp ^f", 0, 1}};
    for (const Case& c : cases) {
        const auto result = lower(std::string("X:1\nK:") + std::string(c.key) + "\nC\n");
        EXPECT_EQ(result.score().metadata.key->fifths, c.fifths) << c.key;
        EXPECT_EQ(result.score().metadata.key->accidentals.size(), c.accidentals) << c.key;
    }
}

TEST(LowerScore, DivisionsExpressEveryDuration) {
    // The count starts from 8 to a quarter and grows only as needed: the sixteenth already fits as
    // 2, while the triplet eighth is a third of a quarter and raises 8 to 24.
    EXPECT_EQ(lower_tune("C D/ (3EFG").score().divisions, 24U);
    // Two prime subdivisions need more divisions than fit; the first that overflows is reported, once.
    const auto fine = lower_tune("C/65521 D/65519 E/65519 F/4", "L:1/1\n");
    // D would need 8 × 65521 × 65519, about 34 billion. E needs the same factor but adds no second
    // report.
    ASSERT_EQ(count_code(fine, "abc.music.divisions_overflow"), 1U);
    EXPECT_EQ(fine.text(fine.lowered.diagnostics.back().span), "D/65519");
    // The divisions stay at the last value that fitted, the one that expresses C.
    EXPECT_EQ(fine.score().divisions, 8U * 65521U);
}

// Flattens a score to voice names nested by part and staff, so that a whole layout can be compared
// at once. It reads the voices listed on each staff, not those of the part.
std::vector<std::vector<std::vector<std::string>>> layout(const orvik_core::model::Score& score) {
    std::vector<std::vector<std::vector<std::string>>> parts;
    for (const auto& part : score.parts) {
        std::vector<std::vector<std::string>> staves;
        for (const auto& staff : part.staves) {
            std::vector<std::string> voices;
            for (const auto& voice : staff.voices) {
                voices.push_back(voice.text);
            }
            staves.push_back(voices);
        }
        parts.push_back(staves);
    }
    return parts;
}

TEST(LowerScore, ScoreDirectivesGroupVoicesIntoPartsAndStaves) {
    using Layout = std::vector<std::vector<std::vector<std::string>>>;
    struct Case {
        std::string_view voices;
        std::string_view directive;
        Layout expected;
    };
    // Parentheses put voices on one staff. Braces make one part of two staves only for names like
    // P#1 and P#2, while RH and LH stay separate parts. Voices not listed follow as parts of their
    // own, unknown names are ignored, an empty directive leaves the earlier one in force, and a
    // voice listed twice appears twice.
    const Case cases[] = {
        {"S A T B", "%%score (S A) (T B)", {{{"S", "A"}}, {{"T", "B"}}}},
        {"RH LH", "%%score {RH | LH}", {{{"RH"}}, {{"LH"}}}},
        {"P#1 P#2", "%%score {P#1 | P#2}", {{{"P#1"}, {"P#2"}}}},
        {"S A", "%%score S", {{{"S"}}, {{"A"}}}},
        {"S A", "%%score Q", {{{"S"}}, {{"A"}}}},
        {"S A", "%%score {S}", {{{"S"}}, {{"A"}}}},
        {"S A", "%%score A S\n%%score ( )", {{{"A"}}, {{"S"}}}},
        {"S A", "%%score S (A S)", {{{"S"}}, {{"A", "S"}}}},
    };
    for (const Case& c : cases) {
        std::string text = "X:1\nL:1/8\n";
        text += c.directive;
        text += "\nK:C\n";
        std::string_view voices = c.voices;
        while (!voices.empty()) {
            // When no blank is left, find gives npos, and min turns that into the length so the
            // last name is taken whole.
            const std::size_t blank = std::min(voices.find(' '), voices.size());
            text += "[V:" + std::string(voices.substr(0, blank)) + "] C |\n";
            // Removing more than the view holds is undefined, so the step past the blank is
            // capped. For `S A` the first turn removes 2 characters and the last removes 1.
            voices.remove_prefix(std::min(blank + 1, voices.size()));
        }
        const auto result = lower(text);
        EXPECT_EQ(layout(result.score()), c.expected) << c.directive;
    }
    const auto numbered = lower("X:1\n%%score {P#1 | P#2}\nK:C\n[V:P#1] C |\n[V:P#2] D |\n");
    // Staves are numbered from 1 within their part, and each voice carries the number of its
    // staff, so the second voice must also say 2.
    EXPECT_EQ(numbered.score().parts[0].staves[1].number, 2U);
    EXPECT_EQ(numbered.score().parts[0].voices[1].staff.number, 2U);
    EXPECT_EQ(numbered.score().parts[0].id, "P1");
}

TEST(LowerScore, AVoiceListedThousandsOfTimesIsCopiedOnlyWithinABudget) {
    // Six kilobytes that would otherwise make two thousand copies of a voice of sixteen hundred notes.
    std::string text = "X:1\nL:1/8\n%%score";
    for (int i = 0; i < 2000; ++i) {
        text += " 1";
    }
    text += "\nK:C\nV:1\n";
    for (int i = 0; i < 200; ++i) {
        text += "abcd abcd|";
    }
    const auto result = lower(text + "\n");
    const auto& parts = result.score().parts;
    std::size_t events = 0;
    for (const auto& part : parts) {
        for (const auto& voice : part.voices) {
            events += voice.events.size();
        }
    }
    // The first copy is the measure for the bound below, because a voice's events may be more than
    // its notes.
    const std::size_t voice_events = parts.at(0).voices.at(0).events.size();
    // The budget has to allow repeats, so more than two copies must exist, yet it must stop well
    // before two thousand.
    EXPECT_GT(parts.size(), 2U);
    EXPECT_LT(parts.size(), 2000U);
    // For a voice of 1600 events the bound is 73536 in total, against 3.2 million if every listing
    // were copied.
    EXPECT_LE(events, 5 * voice_events + 65536);
}

TEST(LowerScore, PartsAreNamedByTheirFirstVoice) {
    // Both spellings, `nm` and `name`, give the voice its name.
    const auto named = lower("X:1\nT:Duet\nV:1 nm=\"Fl\"\nV:2 name=\"Oboe\"\nK:C\n[V:1] C |\n[V:2] D |\n");
    EXPECT_EQ(named.score().parts[0].name->value, "Fl");
    EXPECT_EQ(named.score().parts[1].name->value, "Oboe");
    // With more than one voice the title does not stand in for a missing name, as it does for a
    // single voice.
    const auto unnamed = lower("X:1\nT:Duet\nK:C\n[V:1] C |\n[V:2] D |\n");
    EXPECT_FALSE(unnamed.score().parts[0].name);
}

TEST(LowerMidi, DirectivesSetTheVoiceInEffect) {
    struct Case {
        std::string_view lines;
        std::optional<int> program;
        std::optional<int> channel;
    };
    // With two numbers, program reads the first as a channel. A channel of 17 is out of range and
    // is dropped while the program is kept, but a program of 200 discards the whole directive,
    // channel included. The inline form needs a separator after MIDI.
    const Case cases[] = {
        {"%%MIDI program 1 41", 41, 1},
        {"%%MIDI program 41", 41, std::nullopt},
        {"%%MIDI program 17 41", 41, std::nullopt},
        {"%%MIDI program 1 200", std::nullopt, std::nullopt},
        {"%%MIDI channel 17", std::nullopt, std::nullopt},
        {"%%MIDI channel 10", std::nullopt, 10},
        {"%%MIDI program 5 % a comment", 5, std::nullopt},
        {"[I:MIDI=program 5] C", 5, std::nullopt},
        {"[I:MIDIprogram 5] C", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto result = lower(std::string("X:1\nK:C\n") + std::string(c.lines) + "\nC D |\n");
        const auto& midi = result.voice().midi;
        // When nothing valid was set there are no MIDI settings at all, rather than an empty
        // record.
        if (!c.program && !c.channel) {
            EXPECT_FALSE(midi) << c.lines;
            continue;
        }
        ASSERT_TRUE(midi) << c.lines;
        // Both sides are compared as optional ints, so a missing program and a wrong one fail in
        // the same way.
        EXPECT_EQ(midi->program.has_value() ? std::optional<int>(*midi->program) : std::nullopt, c.program) << c.lines;
        EXPECT_EQ(midi->channel.has_value() ? std::optional<int>(*midi->channel) : std::nullopt, c.channel) << c.lines;
    }
    // Controllers 7 and 10 are volume and pan. A pan of 0 is a real setting and must not be read
    // as absent, and the transposition is kept on the voice, outside its MIDI settings.
    const auto control = lower("X:1\nK:C\n%%MIDI control 7 100\n%%MIDI control 10 0\n%%MIDI transpose -12\nC\n");
    EXPECT_EQ(control.voice().midi->volume, 100);
    EXPECT_EQ(control.voice().midi->pan, 0);
    EXPECT_EQ(control.voice().midi_transpose, -12);
}

TEST(LowerMidi, SettingsFollowVoiceLinesNotInlineVoiceFields) {
    // The inline field moves the note F to voice A, but the directive after it still goes to B,
    // whose V: line came last.
    const auto result = lower("X:1\nK:C\n%%MIDI program 7\nV:A\nC D |\nV:B\nE [V:A] F [I:MIDI program 9] |\n");
    EXPECT_EQ(result.voice(0, 0).midi->program, 7);  // before any voice: the first voice
    EXPECT_EQ(result.voice(1, 0).midi->program, 9);  // the V: line in force, not the inline field
}

TEST(LowerMidi, InstrumentDirectivesGoToTheVoicesPart) {
    const auto result = lower(
        "X:1\nK:C\nV:1\n%%orvik-musicxml-instrument id=I1 name=Flute program=73\n"
        "%%orvik-musicxml-instrument id=I2 volume-cc=300\n%%orvik-musicxml-instrument id=I1 name=Piccolo\nC D |\n");
    const auto& instruments = result.score().parts[0].instruments;
    // Three records use only two ids, so the part holds two instruments.
    ASSERT_EQ(instruments.size(), 2U);
    EXPECT_EQ(instruments[0].name, "Piccolo");  // the later record replaces the earlier in place
    // Replacement is whole, not a merge: the program given with Flute is gone because the Piccolo
    // record has none.
    EXPECT_FALSE(instruments[0].midi);
    EXPECT_EQ(instruments[1].id, "I2");
    // A volume of 300 is out of range, so the setting is dropped while the instrument itself
    // stays.
    EXPECT_FALSE(instruments[1].midi);
}

}  // namespace
}  // namespace orvik_test
