// The ABC writer: the tune header and voice sections, the music line with its barlines, inline fields, tuplets,
// chords and carriers, what stands around each note, overlays, and the lyric and symbol lines. Most cases enter
// as ABC, are lowered and written again; facts only MusicXML gives are built as scores.
#include <gtest/gtest.h>

#include "musicxml_read_support.h"

namespace orvik_test {
namespace {

using orvik_core::model::Fraction;
namespace model = orvik_core::model;

// The legend is off by default, so exact comparisons can start at "X:1".
std::string written(const model::Score& score, bool legend = false) {
    return orvik_core::to_abc::write_abc(score, legend);
}

/// The ABC of a tune with `music` after the header, as lowered and written again.
std::string rewrite(std::string_view music, std::string_view header = "L:1/8\n") {
    const Lowered lowered = lower_tune(music, header);
    return written(lowered.score());
}

/// The body lines of a rewritten tune: everything after the K: line.
std::string body(std::string_view music, std::string_view header = "L:1/8\n") {
    // Finds the line break before "K:", then cuts through the end of that line:
    // "X:1\nL:1/8\nK:C\nC D |\n" gives "C D |\n". V: lines come after K: and therefore stay in the
    // result.
    const std::string text = rewrite(music, header);
    return text.substr(text.find("\nK:") + 1).substr(text.substr(text.find("\nK:") + 1).find('\n') + 1);
}

/// A score of one part and one voice "P1" that holds `events`, in measures 0 to `measures` - 1.
model::Score score_of(std::vector<model::TimedEvent> events, std::uint32_t measures = 1) {
    // The measures are listed apart from the events, so a measure can exist with nothing in it;
    // the tests of empty measures depend on this.
    model::Voice voice{.id = {"P1", {}}};
    for (std::uint32_t index = 0; index < measures; ++index) {
        voice.measures.push_back(model::Measure{.measure = model::MeasureId::at(index)});
    }
    voice.events = std::move(events);
    model::Score score;
    score.parts.push_back(model::Part{.id = "P1", .voices = {std::move(voice)}});
    return score;
}

// The default length of 1/8 equals the unit length these scores are written with, so such a note
// appears as a bare letter.
model::TimedEvent note(char32_t letter, Fraction duration = {1, 8}, std::uint32_t measure = 0) {
    return model::TimedEvent{
        .kind = model::NoteEvent{.letter = letter}, .measure = model::MeasureId::at(measure), .duration = duration};
}

// For events that take no time; a test that needs a length, as the tied chord does, sets it
// afterwards.
model::TimedEvent event(model::TimedEventKind kind, std::uint32_t measure = 0) {
    return model::TimedEvent{.kind = std::move(kind), .measure = model::MeasureId::at(measure)};
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

TEST(AbcWriter, HeaderFieldsInTheirOrder) {
    // The second title moves up before the composer, and the space after "T:" and at the end of
    // the title is gone.
    EXPECT_EQ(rewrite("C D |", "T: A title \nC:Someone\nT:A subtitle\nM:3/4\nL:1/8\nQ:\"Allegro\" 1/4=120\n"),
              "X:1\nT:A title\nT:A subtitle\nC:Someone\nM:3/4\nL:1/8\nQ:\"Allegro\" 1/4=120\nK:C\nC D |\n");
    // Without an L: field the unit follows the meter, as ABC defines it: 2/4 is 0.5, below 0.75,
    // and gives 1/16; 6/8 is exactly 0.75 and gives 1/8, as does free meter.
    EXPECT_TRUE(rewrite("C D |", "M:2/4\n").starts_with("X:1\nM:2/4\nL:1/16\n"));
    EXPECT_TRUE(contains(rewrite("C D |", "M:6/8\n"), "\nL:1/8\n"));
    EXPECT_TRUE(contains(rewrite("C D |", "M:none\n"), "\nL:1/8\n"));

    model::Score score = score_of({note('C')});
    EXPECT_TRUE(contains(written(score), "\nK:C\n"));
    // The text "4/4" does not tell that the sign C was printed, so a carrier has to. Once the text
    // itself is "C", the carrier would be redundant and is dropped.
    score.metadata.meter = model::MeterModel{.text = "4/4", .symbol = "common", .measure_length = Fraction{1, 1}};
    EXPECT_TRUE(contains(written(score), "\nI:orvik-time-symbol symbol=common\nM:4/4\n"));
    score.metadata.meter->text = "C";
    EXPECT_FALSE(contains(written(score), "orvik-time-symbol"));
}

TEST(AbcWriter, APrintedTempoWhoseTextNeedsHexMovesIntoTheFirstVoice) {
    model::Score score = score_of({note('C')});
    // A percent sign starts a comment in ABC, so the text cannot stand in a Q: field. In hex, 31
    // 30 30 25 spells "100%", and the beat and speed travel beside it as numbers.
    score.metadata.tempo = model::TempoModel{.text = "100%", .beat = Fraction{1, 4}, .bpm = 120};
    const std::string text = written(score);
    EXPECT_FALSE(contains(text, "\nQ:"));
    EXPECT_TRUE(contains(text, "V:P1\n[I:orvik-tempo role=printed text-hex=31303025 bpm=120 beat-n=1 beat-d=4] C"));
    // A tempo that is only heard has no printed text to preserve, so the carrier goes away.
    score.metadata.tempo->sound_only = true;
    EXPECT_FALSE(contains(written(score), "orvik-tempo"));
}

TEST(AbcWriter, VoiceSectionsWithTheirPartLines) {
    // A lone voice without properties needs no V: line; a name is enough to bring it back.
    EXPECT_EQ(body("C D |"), "C D |\n");
    EXPECT_EQ(body("V:1 name=\"Flute\"\nC D |"), "V:1 name=\"Flute\"\nC D |\n");

    model::Score score = score_of({note('C')});
    model::Part& part = score.parts[0];
    // The instrument with a blank id gets no line: the expected text goes straight from V:P1 to
    // P1-I1. The quote inside the name is escaped so that it does not end the value.
    part.instruments = {
        {.id = "  "},
        {.id = "P1-I1", .name = "Fl\"ute", .midi = model::MidiInstrumentModel{.program = 73, .channel = 2, .pan = 64}}};
    part.voices[0].midi_transpose = -2;
    EXPECT_TRUE(contains(written(score),
                         "V:P1\n%%orvik-musicxml-instrument id=\"P1-I1\" name=\"Fl\\\"ute\" channel=2 program=73 "
                         "pan-cc=64\n%%MIDI transpose -2\nC\n"));
}

TEST(AbcWriter, InitialKeyAndMeterOfAVoiceAreCarriers) {
    model::Score score = score_of({note('C')});
    score.metadata.key = model::KeySignatureModel{.text = "C"};
    // The voice starts in D while the tune's header says C, so its own key must be stated in its
    // section. F:1 means F raised by one semitone.
    score.parts[0].voices[0].key = model::KeySignatureModel{
        .text = "D", .accidentals = {{.letter = 'F', .accidental = model::Accidental::Sharp}}, .fifths = 2};
    score.parts[0].voices[0].meter = model::MeterModel{.text = "C|", .symbol = "cut"};
    EXPECT_TRUE(contains(written(score),
                         "V:P1\n[I:orvik-initial-key fifths=2 accidentals=F:1] "
                         "[I:orvik-initial-meter display=\"C|\" symbol=cut] C\n"));
}

// Neither a score built by hand nor one read from MusicXML carries a reference number, yet an ABC
// tune has to start with X:.
TEST(AbcWriter, ATuneWithoutReferenceNumberIsNumberOne) {
    EXPECT_TRUE(written(score_of({note(U'C')})).starts_with("X:1\n"));
    const std::string measure = "<measure number=\"1\"><attributes><divisions>1</divisions></attributes>" +
                                note_xml("C4", 4, "<type>whole</type>") + "</measure>";
    EXPECT_TRUE(written(read_xml(one_part(measure)).score).starts_with("X:1\n"));
}

TEST(AbcWriter, TheLegendNamesTheCompactCarriersUsed) {
    // Only dp and kr occur in the tune, so only they are explained. The second tune uses no
    // carrier and gets no legend at all, even though one is asked for.
    const Lowered lowered = lower_tune("[I:ov dp=a]!p!C [I:ov kr] [K:C] D |");
    const std::string text = written(lowered.score(), true);
    EXPECT_TRUE(
        text.starts_with("% orvik carriers used in this file:\n"
                         "%   [I:ov dp=<a|b>]                  direction placement (above/below)\n"
                         "%   [I:ov kr]                        key restatement\nX:1\n"))
        << text;
    EXPECT_TRUE(written(lower_tune("C D |").score(), true).starts_with("X:1\n"));
}

TEST(AbcWriter, MeasuresBarlinesAndMeasureNumbers) {
    EXPECT_EQ(body("C D |: E F |] G A || B c :|"), "C D |: E F |] G A || B c :|\n");
    EXPECT_EQ(body("C D ||: E F |"), "C D ||: E F |\n");

    // Notes stand in measures 0-based 2 and 4 only. No barline events are given, so the bars in
    // the result come from the empty measures 0, 1 and 3, each written as "y |".
    std::vector<model::TimedEvent> events{note('C', {1, 8}, 2), note('D', {1, 8}, 4)};
    model::Score score = score_of(events, 5);
    auto& measures = score.parts[0].voices[0].measures;
    // Label "3" is what index 2 would be numbered anyway (index + 1), so it leaves no trace; "5
    // bis" differs from 5 and needs a carrier.
    measures[2].label = "3";
    measures[4].label = "5 bis";
    EXPECT_TRUE(contains(written(score), "\ny | y | C y | [I:orvik-measure-number n=\"5 bis\"] D\n"));
    // Without a space the value needs no quotes.
    measures[4].label = "5a";
    EXPECT_TRUE(contains(written(score), "[I:orvik-measure-number n=5a] D\n"));
}

TEST(AbcWriter, TupletsAndChords) {
    // The short form (3 comes back with all three numbers: three notes in the time of two, over
    // the next three notes.
    EXPECT_EQ(body("(3CDE F2 |"), "(3:2:3C D E F2 |\n");
    // A length shared by all tones goes behind the bracket; unequal lengths, as in [C2E], stay
    // with their tones.
    EXPECT_EQ(body("[CE]2 [C2E] [C-E]2 | C2 |"), "[CE]2 [C2E] [C-E]2 | C2 |\n");
    EXPECT_EQ(body("[I:orvik-musicxml-tuplet id=1 actual=11 normal=8 role=start]C D |"),
              "[I:orvik-musicxml-tuplet id=1 actual=11 normal=8 role=start]C D |\n");
}

TEST(AbcWriter, AChordTiedOnOneToneTiesOnlyThatTone) {
    // As the MusicXML reader builds it: the chord carries its first tone's attachments.
    model::ChordEvent chord;
    chord.members.push_back(model::ChordMemberEvent{.letter = 'C', .duration = {1, 4}});
    chord.members.push_back(model::ChordMemberEvent{.letter = 'E', .duration = {1, 4}});
    const model::SlurAttachment tie{.id = 1, .role = model::SlurRole::Start};
    chord.members[0].attachments.ties.push_back(tie);
    model::TimedEvent tied = event(chord);
    tied.duration = {1, 4};
    // The same tie is on the chord and on its first tone. Written after the bracket it would tie E
    // as well, so it must appear once, behind C. The 1/4 length becomes 2 units of 1/8.
    tied.attachments.ties.push_back(tie);
    EXPECT_TRUE(contains(written(score_of({tied})), "\n[C-E]2\n"));
}

TEST(AbcWriter, ClefChangesKeepTheVoicesOctave) {
    std::vector<model::TimedEvent> events{note('C'),
                                          event(model::ClefEvent{.clef = "bass"}),
                                          note('D'),
                                          event(model::ClefEvent{.clef = "treble-8"}),
                                          note('E'),
                                          event(model::ClefEvent{.clef = "bass"}),
                                          event(model::ClefEvent{.clef = "al]to"}),
                                          event(model::ClefEvent{.clef = "tenor", .back = Fraction{1, 4}})};
    // The voice sounds an octave below its notes, so middle C is written "c"; a clef whose text would end the
    // field early is left out.
    model::Score score = score_of(events);
    // This starting clef fixes the shift of -1 that later clefs must keep. Bass brings no shift of
    // its own and needs octave=-1; treble-8 already brings -1 and therefore gets octave=0.
    score.parts[0].voices[0].properties.clef = orvik_core::parse::field::SpannedText{"treble-8", {}};
    EXPECT_TRUE(contains(written(score),
                         "c [K:clef=bass octave=-1] d [K:clef=treble-8 octave=0] e [K:clef=bass octave=-1] "
                         "[I:orvik-clef-cursor clef=\"tenor\" back-n=1 back-d=4]\n"))
        << written(score);
}

TEST(AbcWriter, PartLabelsWithBracketsStandOnTheirOwnLine) {
    // Inline, the first "]" of "A[1]" would close the field too soon, so that label breaks the
    // music line. "B" has no bracket and stays inline.
    const std::string text = written(score_of(
        {note('C'), event(model::PartLabelEvent{"A[1]"}), note('D'), event(model::PartLabelEvent{"B"}), note('E')}));
    EXPECT_TRUE(contains(text, "\nC\nP:A[1]\nD [P:B] E\n")) << text;
}

TEST(AbcWriter, SlursBetweenVoicesBecomeCarrierPairs) {
    EXPECT_EQ(body("V:A\nC [I:orvik-xvoice-slur pair=1 role=start]D E F |\nV:B\nA B [I:orvik-xvoice-slur pair=1 "
                   "role=stop]c d |"),
              "V:A\nC [I:orvik-xvoice-slur pair=1 role=start]D E F |\nV:B\nA B [I:orvik-xvoice-slur pair=1 "
              "role=stop]c d |\n");
    // Two voices of a MusicXML part: a slur that opens in one and closes in the other.
    model::Score score = score_of({note('C'), note('D')});
    // A plain "(" cannot be closed from another voice. The writer has to match this start with the
    // stop of the same id in the second voice and give both the same pair number.
    score.parts[0].voices[0].events[0].attachments.slurs.push_back({.id = 1, .role = model::SlurRole::Start});
    model::Voice second{
        .id = {"P1#2", {}}, .measures = score.parts[0].voices[0].measures, .events = {note('E'), note('F')}};
    second.events[1].attachments.slurs.push_back({.id = 1, .role = model::SlurRole::Stop});
    score.parts[0].voices.push_back(second);
    const std::string text = written(score);
    EXPECT_TRUE(contains(text, "V:P1\n[I:orvik-xvoice-slur pair=1 role=start]C D\n")) << text;
    EXPECT_TRUE(contains(text, "V:P1#2\nE [I:orvik-xvoice-slur pair=1 role=stop]F\n")) << text;
}

TEST(AbcWriter, NothingWrittenLeavesAnEmptyLineThatWouldEndTheTune) {
    // A voice without events has no music line; the next voice follows its V: line.
    model::Score score = score_of({});
    // An empty line ends a tune in ABC, so writing one for the silent first voice would cut off
    // everything after it.
    score.parts[0].voices.push_back(model::Voice{.id = {"P1#2", {}}, .events = {note('C')}});
    EXPECT_TRUE(contains(written(score), "\nV:P1\nV:P1#2\nC\n"));

    // Labels with brackets, one after the other and at the end, after the voice's leading carriers.
    model::Score labelled = score_of({event(model::PartLabelEvent{"[A]"}), event(model::PartLabelEvent{"[B]"}),
                                      note('C'), event(model::PartLabelEvent{"[C]"})});
    // The meter forces a leading carrier, which must get its own line before the first label; the
    // two labels in a row must then not leave an empty music line between them.
    labelled.parts[0].voices[0].meter = model::MeterModel{.text = "3/4"};
    const std::string text = written(labelled);
    EXPECT_TRUE(contains(text, "V:P1\n[I:orvik-initial-meter display=\"3/4\"]\nP:[A]\nP:[B]\nC\nP:[C]\n")) << text;
    EXPECT_FALSE(contains(text, "\n\n")) << text;
}

TEST(AbcWriter, MarksAndTextsAroundANote) {
    // Each carrier stands directly before the mark it describes, with no space between them.
    EXPECT_EQ(body("[I:ov dp=b]!trill!C .D \"Am\"E \"^hi\"F [I:ov ht text=\"x\"]\"C\"G [I:ov htx]\"F\"A |"),
              "[I:ov dp=b]!trill!C .D \"Am\"E \"^hi\"F [I:ov ht text=\"x\"]\"C\"G [I:ov htx]\"F\"A |\n");
    // Grace notes marked as coming after a note belong to the c before them, so they are joined to
    // c and the space moves in front of e, the reverse of the input.
    EXPECT_EQ(body("{/AB}c [I:orvik-after-grace]{d}e ({f}g) (C-C) |"),
              "{/AB}c[I:orvik-after-grace]{d} e ({f}g) (C- C) |\n");
}

TEST(AbcWriter, ChordSymbolTextsThatWouldBreakTheirQuotesBecomeAnnotations) {
    // Inside a quoted chord symbol, a quote would end the text, a percent sign would start a
    // comment, and a final backslash would escape the closing quote.
    for (const std::string text : {"say \"hi\"", "100%", "back\\"}) {
        model::TimedEvent marked = note('C');
        // The kind text is set to show that its "ov ht" carrier disappears along with the chord
        // symbol it would describe.
        marked.attachments.chord_symbols.push_back(
            model::TextAttachment{.text = text, .harmony_kind_text = model::KindText{"x"}});
        const std::string abc = written(score_of({marked}));
        // Reading the result back proves that the text survives whole, now as an annotation with
        // "^" in front.
        const Lowered again = lower(abc);
        ASSERT_TRUE(again.lowered.value) << abc;
        const auto& attachments = again.voice().events.at(0).attachments;
        EXPECT_TRUE(attachments.chord_symbols.empty()) << abc;
        ASSERT_EQ(attachments.annotations.size(), 1U) << abc;
        EXPECT_EQ(attachments.annotations[0].text, "^" + text) << abc;
        EXPECT_FALSE(contains(abc, "ov ht")) << abc;
    }
}

TEST(AbcWriter, LineBreaksInTextsStayOnTheirLine) {
    model::TimedEvent marked = note('C');
    marked.attachments.chord_symbols.push_back(model::TextAttachment{.text = "C\nmaj"});
    // A carriage return with its line feed counts as one break and becomes a single space.
    marked.attachments.annotations.push_back(model::TextAttachment{.text = "^poco\r\na poco"});
    model::Score score = score_of({marked});
    score.metadata.title = orvik_core::parse::field::SpannedText{"Two\nlines", {}};
    // Words may take several lines, so each break starts a new W: field instead of becoming a
    // space; the blank line between "Second" and "Third" is dropped.
    score.metadata.words = {{"First\r\nSecond\n\nThird", {}}};
    const std::string abc = written(score);
    EXPECT_TRUE(contains(abc, "\nT:Two lines\n")) << abc;
    EXPECT_TRUE(contains(abc, "\"C maj\"\"^poco a poco\"C\n")) << abc;
    EXPECT_TRUE(abc.ends_with("\nW:First\nW:Second\nW:Third\n")) << abc;
    EXPECT_FALSE(has_error(lower(abc).lowered.diagnostics)) << abc;
}

TEST(AbcWriter, OverlaysStandBeforeTheirMeasuresBarline) {
    // The ampersand part belongs to the same measure as the notes before it, so the barline has to
    // wait until both are written.
    EXPECT_EQ(body("C D & E F | G A |"), "C D & E F | G A |\n");
    EXPECT_EQ(body("C2 & [EG]2 | A2 |"), "C2 & [EG]2 | A2 |\n");
}

TEST(AbcWriter, LyricLinesHaveOneSlotPerNote) {
    // The hold "_" takes the fourth note's slot. A verse with no syllables shrinks to one "*",
    // while a verse with a single syllable is filled up to all four notes.
    EXPECT_EQ(body("C D E F |\nw:a- b c_\nw:*\nw:x"), "C D E F |\nw:a- b c _\nw:*\nw:x * * *\n");
    model::TimedEvent first = note('C');
    // One slot holds one syllable per verse, so the second text for verse 1 moves into a carrier.
    // In the first, the percent sign is escaped and the space becomes "~", which keeps it a single
    // syllable.
    first.attachments.lyrics = {{.text = "50% a", .verse = 1}, {.text = "again", .verse = 1}};
    model::TimedEvent third = note('E');
    // Verse 2 has no text but still gets its "w:*" line; without it verse 3 would be read as verse
    // 2.
    third.attachments.lyrics = {{.text = "x", .verse = 3}};
    const std::string abc = written(score_of({first, note('D'), third}));
    EXPECT_TRUE(contains(abc, "[I:orvik-lyric-duplicate verse=1 text=\"again\"]C D E\nw:50\\%~a * *\nw:*\nw:* * x\n"))
        << abc;
}

TEST(AbcWriter, SymbolLinesDropTrailingEmptySlots) {
    // Five notes but two symbols: the three empty slots at the end are left out, unlike in a lyric
    // line with text.
    EXPECT_EQ(body("C D E F G |\ns:!p! \"^x\""), "C D E F G |\ns:!p! \"^x\"\n");
}

TEST(AbcWriter, MarksThatEndAMeasureKeepATieAcrossTheBarline) {
    model::TimedEvent tied = note('B', {1, 4});
    tied.attachments.ties.push_back({.id = 1, .role = model::SlurRole::Start});
    // A spacer that only holds a decoration stands between the tied note and the barline. The tie
    // sign must still directly follow the first B.
    model::TimedEvent marks = event(model::SpacerEvent{});
    marks.attachments.decorations.push_back({.name = "p"});
    model::TimedEvent end = note('B', {1, 4}, 1);
    end.attachments.ties.push_back({.id = 1, .role = model::SlurRole::Stop});
    const std::string abc = written(score_of({tied, marks, event(model::MeasureBarline{.span = {1, 1}}), end}, 2));
    EXPECT_TRUE(contains(abc, "\nB2- !p! | B2\n")) << abc;
    const Lowered again = lower(abc);
    // The check is for no diagnostics at all, so even a warning about a tie left open would fail
    // it.
    EXPECT_TRUE(again.lowered.diagnostics.empty()) << abc;
}

}  // namespace
}  // namespace orvik_test
