// Several voices in one tune: where music goes, how voices are defined and redefined, and the changes of key,
// meter and clef that inline fields make.
#include <gtest/gtest.h>

#include "lowering_support.h"

namespace orvik_test {
namespace {

using orvik_core::model::BarlineKind;
using orvik_core::model::ClefEvent;
using orvik_core::model::Fraction;
using orvik_core::model::KeySignatureModel;
using orvik_core::model::MeterModel;
using orvik_core::model::RestEvent;

// Parts are walked in order, then the voices of each part, so the list shows score order as well
// as which voices exist. An extra or nameless voice makes a comparison fail.
std::vector<std::string> voice_ids(const orvik_core::model::Score& score) {
    std::vector<std::string> ids;
    for (const auto& part : score.parts) {
        for (const auto& voice : part.voices) {
            ids.push_back(voice.id.text);
        }
    }
    return ids;
}

// Picks the events whose variant holds Kind, in voice order, so the size of the result counts the
// changes of that kind. The pointers lead into voice.events: keep the lowered result in a named
// variable while they are used.
template <class Kind>
std::vector<const Kind*> events_of(const orvik_core::model::Voice& voice) {
    std::vector<const Kind*> result;
    for (const auto& event : voice.events) {
        if (const auto* kind = std::get_if<Kind>(&event.kind)) {
            result.push_back(kind);
        }
    }
    return result;
}

TEST(LowerVoices, MusicGoesToTheVoiceInForce) {
    // Music before the first V: line opens voice 1 by itself. The later V:1 line goes on with that
    // voice, so both lines of notes land in one voice of 4 notes.
    const auto implicit = lower_tune("C D |\nV:1 name=\"Solo\"\nE F |");
    EXPECT_EQ(voice_ids(implicit.score()), std::vector<std::string>{"1"});
    EXPECT_EQ(note_facts(implicit.voice()).size(), 4U);
    // A property given after music has begun shows in properties but not in initial_properties,
    // which keeps the state the voice started with.
    EXPECT_EQ(implicit.voice().properties.name->value, "Solo");
    EXPECT_FALSE(implicit.voice().initial_properties.name);

    // C falls to the implicit voice 1, D E and the following line's F to voice 2, and G to voice
    // 3. The index passed to voice() is a part index here, so voice(1) is the first voice of the
    // second part.
    const auto switched = lower_tune("C [V:2] D E |\nF |\nV:3\nG |");
    EXPECT_EQ(voice_ids(switched.score()), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(note_facts(switched.voice(0)).size(), 1U);
    EXPECT_EQ(note_facts(switched.voice(1)).size(), 3U);  // the next line stays in voice 2

    // The order of the header's V: lines decides the order of the parts, even though voice 1 has
    // music first.
    const auto ordered = lower_tune("[V:1] C |\n[V:2] D |", "L:1/8\nV:2\nV:1\n");
    EXPECT_EQ(voice_ids(ordered.score()), (std::vector<std::string>{"2", "1"}));

    // No implicit voice 1 appears when a V: line comes before any music.
    const auto named_elsewhere = lower_tune("V:A\nC |\nV:B\nD |");
    EXPECT_EQ(voice_ids(named_elsewhere.score()), (std::vector<std::string>{"A", "B"}));

    // "[V:]" names no voice: the music goes on in the voice in force and no nameless part appears.
    const auto unnamed = lower_tune("V:A\nC [V:] D |\nV:B\nE |");
    EXPECT_EQ(voice_ids(unnamed.score()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(note_facts(unnamed.voice(0)).size(), 2U);
}

TEST(LowerVoices, ARedefinedClefIsAClefChange) {
    // The header sets treble, so the first bass line is a change. The second bass line repeats the
    // clef in force and the last V:1 names none, so neither adds an event and F stays in bass.
    const auto result = lower_tune("C |\nV:1 clef=bass\nD |\nV:1 clef=bass\nE |\nV:1\nF |", "L:1/8\nV:1 clef=treble\n");
    const auto clefs = events_of<ClefEvent>(result.voice());
    ASSERT_EQ(clefs.size(), 1U);
    EXPECT_EQ(clefs[0]->clef, "bass");
    EXPECT_EQ(result.voice().initial_properties.clef->value, "treble");
}

TEST(LowerVoices, MultiMeasureRestsFillWholeMeasures) {
    // Z4 in 4/4 becomes four rests of 4/4 = 1/1, each in its own measure. The count of 4 stands on
    // the first measure alone, so a reader of the model can tell one multi-measure rest from four
    // single ones.
    const auto visible = lower_tune("Z4 |", "L:1/8\nM:4/4\n");
    const auto rests = sounding_events(visible.voice());
    ASSERT_EQ(rests.size(), 4U);
    for (const auto* rest : rests) {
        EXPECT_EQ(rest->duration, (Fraction{1, 1}));
    }
    EXPECT_EQ(visible.voice().measures.size(), 4U);
    EXPECT_EQ(visible.voice().measures[0].multi_rest, 4U);
    EXPECT_FALSE(visible.voice().measures[1].multi_rest);

    // X4 leaves the count unset although it asks for several measures, and so does a Z without a
    // number.
    EXPECT_FALSE(lower_tune("X4 |", "L:1/8\nM:4/4\n").voice().measures[0].multi_rest);
    EXPECT_FALSE(lower_tune("Z |", "L:1/8\nM:4/4\n").voice().measures[0].multi_rest);

    // Without a meter there is no measure length to fill, so the number multiplies the unit length
    // instead: 3 x 1/8 = 3/8 in a single rest, with a diagnostic.
    const auto free = lower_tune("Z3 |", "L:1/8\nM:none\n");
    EXPECT_TRUE(has_code(free, "abc.music.multirest.free_meter"));
    EXPECT_EQ(sounding_events(free.voice()).at(0)->duration, (Fraction{3, 8}));

    const auto long_rest = lower_tune("Z20000 |", "L:1/8\nM:4/4\n");
    // The assertion has to stop the test here, because the next check indexes the diagnostics.
    ASSERT_TRUE(has_code(long_rest, "abc.music.multirest.too_long"));
    EXPECT_EQ(long_rest.lowered.diagnostics[0].message,
              "Multi-measure rest of 20000 measures exceeds the supported 10000; recovered as 10000");
    EXPECT_EQ(long_rest.voice().measures.size(), 10000U);
}

TEST(LowerVoices, MultiMeasureRestsShareATuneWideBudget) {
    // Each rest stays within the limit of 10000 for one rest, but together they ask for 110000
    // measures. Ten of them fill 100000 unreported; the eleventh is cut to 1 rather than dropped,
    // which gives 100001 measures and exactly one report.
    std::string music;
    for (int i = 0; i < 11; ++i) {
        music += "Z10000 | ";
    }
    const auto result = lower_tune(music, "L:1/8\nM:4/4\n");
    ASSERT_EQ(count_code(result, "abc.music.multirest.too_long"), 1U);
    EXPECT_EQ(result.lowered.diagnostics.back().message,
              "Multi-measure rest of 10000 measures exceeds the supported 1; recovered as 1");
    EXPECT_EQ(result.voice().measures.size(), 100001U);
}

TEST(LowerVoices, InlineKeysChangeKeysOrClefs) {
    // A K: field that names only a clef leaves the key alone: it adds a clef event and no key
    // event.
    const auto clef_only = lower_tune("C [K:clef=bass] D");
    EXPECT_EQ(events_of<ClefEvent>(clef_only.voice()).size(), 1U);
    EXPECT_TRUE(events_of<KeySignatureModel>(clef_only.voice()).empty());

    // Naming the key already in force adds nothing. With the instruction in front of it the same
    // field does add an event, marked as a restatement so that it can be told from a real change.
    const auto same = lower_tune("C [K:C] D");
    EXPECT_TRUE(events_of<KeySignatureModel>(same.voice()).empty());
    const auto restated = lower_tune("C [I:ov kr][K:C] D");
    ASSERT_EQ(events_of<KeySignatureModel>(restated.voice()).size(), 1U);
    EXPECT_TRUE(events_of<KeySignatureModel>(restated.voice())[0]->restatement);

    // A K: field with accidentals but no tonic builds on the key in force. G major keeps its one
    // sharp, the text becomes "G ^c", and the c that follows is raised by 1.
    const auto modified = lower_tune("G [K:^c] c", "L:1/8\nK:G\n");
    const auto keys = events_of<KeySignatureModel>(modified.voice());
    ASSERT_EQ(keys.size(), 1U);
    EXPECT_EQ(keys[0]->text, "G ^c");
    EXPECT_EQ(keys[0]->fifths, 1);
    EXPECT_EQ(note_facts(modified.voice())[1].alter, 1);
    // After K:none the same field is reported instead of being added to a key.
    EXPECT_TRUE(has_code(lower_tune("C [K:^c] D", "L:1/8\nK:none\n"), "abc.field.invalid_k"));

    // An empty K: field does add an event, although its 0 fifths equal those of the C major in
    // force; it is not treated like the repeated [K:C] above.
    const auto none = lower_tune("C [K:] D");
    ASSERT_EQ(events_of<KeySignatureModel>(none.voice()).size(), 1U);
    EXPECT_EQ(events_of<KeySignatureModel>(none.voice())[0]->fifths, 0);
}

TEST(LowerVoices, InlineMetersChangeOnceAndReportNonsense) {
    // Of the three fields only two change the meter: 4/4 to 3/4, then back to 4/4. The second 3/4
    // repeats the meter in force.
    const auto repeated = lower_tune("C [M:3/4] D [M:3/4] E [M:4/4] F", "L:1/8\nM:4/4\n");
    EXPECT_EQ(events_of<MeterModel>(repeated.voice()).size(), 2U);

    // An unreadable meter is reported and leaves the old one in force, so no event is added.
    const auto invalid = lower_tune("C [M:xyz] D");
    EXPECT_TRUE(has_code(invalid, "abc.field.invalid_m"));
    EXPECT_TRUE(events_of<MeterModel>(invalid.voice()).empty());

    // A complex meter is also reported, but it does take effect, as a free meter. The two kinds of
    // bad input therefore leave different models behind.
    const auto complex = lower_tune("C [M:2+3/8] D");
    EXPECT_TRUE(has_code(complex, "abc.music.meter.unsupported_complex"));
    ASSERT_EQ(events_of<MeterModel>(complex.voice()).size(), 1U);
    EXPECT_TRUE(events_of<MeterModel>(complex.voice())[0]->free);

    // The header is already in 4/4, so the field alone would be a repeat and add nothing. The
    // symbol instruction before it makes it an event that carries the symbol.
    const auto symbol = lower_tune("C [I:orvik-time-symbol symbol=common][M:4/4] D", "L:1/8\nM:4/4\n");
    ASSERT_EQ(events_of<MeterModel>(symbol.voice()).size(), 1U);
    EXPECT_EQ(events_of<MeterModel>(symbol.voice())[0]->symbol, "common");
}

TEST(LowerVoices, StartRepeatsThatAlsoCloseAPart) {
    using K = BarlineKind;
    struct Case {
        std::string_view music;
        std::vector<BarlineKind> kinds;
    };
    // The first three signs end one part and start a repeated one, so each gives two barlines, the
    // closing kind first. A plain "|:" closes nothing and gives the start alone.
    const Case cases[] = {
        {"C ||: D", {K::Double, K::RepeatStart}},
        {"C [|: D", {K::ThickThin, K::RepeatStart}},
        {"C |]: D", {K::Final, K::RepeatStart}},
        {"C |: D", {K::RepeatStart}},
    };
    for (const Case& c : cases) {
        const auto result = lower_tune(c.music);
        std::vector<BarlineKind> kinds;
        // The barlines of all measures are joined into one list, so the test fixes their kinds and
        // order but not which measure holds which.
        for (const auto& measure : result.voice().measures) {
            for (const auto& barline : measure.barlines) {
                kinds.push_back(barline.kind);
            }
        }
        EXPECT_EQ(kinds, c.kinds) << c.music;
    }
}

TEST(LowerVoices, AnEndingAfterNotesClosesTheMeasure) {
    // No barline stands before "[1", yet the notes C D must not fall under the ending. The ending
    // closes their measure and belongs to the second one.
    const auto after_notes = lower_tune("C D [1 E F :|");
    ASSERT_EQ(after_notes.voice().measures.size(), 2U);
    EXPECT_EQ(after_notes.voice().measures[1].endings.size(), 1U);
    // Here the barline has already closed the measure, so the ending must not close it again:
    // there are still two measures, and the first has a single barline.
    const auto after_barline = lower_tune("C D |1 E F :|");
    ASSERT_EQ(after_barline.voice().measures.size(), 2U);
    EXPECT_EQ(after_barline.voice().measures[0].barlines.size(), 1U);
}

TEST(LowerVoices, SpacersCarryTextsOrNothing) {
    // The quoted text attaches to the spacer, which is event 1 between the two notes. It must not
    // be handed on to D as well; D is sounding event 1 because spacers are not counted there.
    const auto carrying = lower_tune("C \"^rit.\"y D");
    const auto& events = carrying.voice().events;
    ASSERT_TRUE(std::holds_alternative<orvik_core::model::SpacerEvent>(events[1].kind));
    EXPECT_EQ(events[1].attachments.annotations.at(0).text, "^rit.");
    EXPECT_TRUE(sounding_events(carrying.voice())[1]->attachments.annotations.empty());
    const auto bare = lower_tune("C y D");
    EXPECT_TRUE(std::holds_alternative<orvik_core::model::SpacerEvent>(bare.voice().events[1].kind));
}

TEST(LowerVoices, CrossVoiceSlursShareTuneWideIdentifiers) {
    // The pair numbers only match a start with its stop. Pair 7 gets id 1000000 and pair 8 the
    // next one, and the stop in voice 2 finds the id that its start received in voice 1, so the
    // numbering cannot restart with each voice.
    const auto result = lower_tune(
        "[V:1][I:orvik-xvoice-slur pair=7 role=start]C [I:orvik-xvoice-slur pair=8 role=start]D |\n"
        "[V:2][I:orvik-xvoice-slur pair=7 role=stop]E F |");
    const auto first = sounding_events(result.voice(0, 0));
    const auto second = sounding_events(result.voice(1, 0));
    EXPECT_EQ(first[0]->attachments.slurs.at(0).id, 1000000U);
    EXPECT_EQ(first[1]->attachments.slurs.at(0).id, 1000001U);
    EXPECT_EQ(second[0]->attachments.slurs.at(0).id, 1000000U);
    EXPECT_EQ(second[0]->attachments.slurs[0].role, orvik_core::model::SlurRole::Stop);
}

TEST(LowerVoices, BodyUnitLengthChangesOnlyTheCurrentVoice) {
    // The first L: line stands while voice 1 is in force, so D lasts 1/4 and E in voice 2 keeps
    // the header's 1/8. The later L:1/0 is read as 1/1, which gives F a whole note.
    const auto result = lower_tune("[V:1] C |\nL:1/4\n[V:1] D |\n[V:2] E |\nL:1/0\n[V:2] F |");
    EXPECT_EQ(note_facts(result.voice(0, 0))[1].duration, (Fraction{1, 4}));
    EXPECT_EQ(note_facts(result.voice(1, 0))[0].duration, (Fraction{1, 8}));
    EXPECT_EQ(note_facts(result.voice(1, 0))[1].duration, (Fraction{1, 1}));
}

TEST(LowerVoices, TempoAndPartFieldsBecomeEvents) {
    // The inline tempo supplies both its text and its speed. The tempo line with no closing quote
    // adds a diagnostic but no event, hence one tempo from two fields.
    const auto result = lower_tune("C [Q:\"Slower\" 1/4=60] D\nQ:\"Lento\nP:B\nE [P:A] F");
    const auto tempi = events_of<orvik_core::model::TempoModel>(result.voice());
    ASSERT_EQ(tempi.size(), 1U);  // an unclosed quote alone reads as no tempo
    EXPECT_EQ(tempi[0]->text, "Slower");
    EXPECT_EQ(tempi[0]->bpm, 60U);
    EXPECT_TRUE(has_code(result, "abc.field.tempo.unterminated_quote"));
    // A P: line and an inline P: field give the same kind of event, kept in source order: B, then
    // A.
    const auto labels = events_of<orvik_core::model::PartLabelEvent>(result.voice());
    ASSERT_EQ(labels.size(), 2U);
    EXPECT_EQ(labels[0]->text, "B");
    EXPECT_EQ(labels[1]->text, "A");
}

TEST(LowerVoices, ExportPoliciesOfSpecialBarlinesAreReported) {
    // Both special barlines are reported, the dotted one first, while the header of this tune
    // causes no diagnostics of its own. The style instruction applies to the barline that follows
    // it, which closes the measure of D.
    const auto result = lower_tune("C .| D [I:orvik-barline-style style=dashed]| E");
    ASSERT_EQ(count_code(result, "abc.musicxml.barline_policy"), 2U);
    const auto& dotted = result.lowered.diagnostics[0];
    EXPECT_EQ(dotted.severity, orvik_core::diagnostic::Severity::Info);
    EXPECT_EQ(dotted.message, "Dotted barline is exported as a MusicXML dotted bar-style");
    EXPECT_FALSE(dotted.note);
    EXPECT_EQ(result.voice().measures[1].barlines.at(0).kind, BarlineKind::Dashed);
}

}  // namespace
}  // namespace orvik_test
