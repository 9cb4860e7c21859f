// Decorations as notations and directions, annotations and symbol lines as words, tempo marks, chord symbols as
// harmony, and the carriers that bring tuplet display details back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "musicxml_read_support.h"
#include "musicxml_write_support.h"
#include "orvik/musicxml/direction_marks.h"
#include "orvik/musicxml/write/harmony.h"

namespace orvik_test {
namespace {

using orvik_core::model::TempoModel;
using orvik_core::musicxml::harmony::ChordSymbol;
using orvik_core::musicxml::harmony::Degree;
using orvik_core::musicxml::harmony::parse_chord_symbol;
using orvik_core::musicxml::harmony::unread_chord_root;
using orvik_core::musicxml::harmony::unread_chord_symbol;
using testing::ElementsAre;
using testing::HasSubstr;

/// A one-part score of one quarter note whose only event carries the given tempo, and a score tempo text.
Written tempo_written(const TempoModel& tempo, std::optional<std::string> tempo_text = std::nullopt) {
    Lowered lowered = lower_tune("C |", "L:1/4\n");
    // A copy, so the tempo can be set by hand to values a tune's own text might not yield.
    orvik_core::model::Score score = lowered.score();
    score.metadata.tempo = tempo;
    // The text is stored beside the tempo, not in it; the tests below use it as what is shown when
    // the beat cannot be drawn.
    if (tempo_text) {
        score.metadata.tempo_text = orvik_core::parse::field::SpannedText{*tempo_text, {}};
    }
    return write_score(score);
}

// Cuts the first direction out of the flat text, or gives empty text when there is none, so a test
// can compare the whole element and notice extra children.
std::string direction_of(const Written& written) {
    const auto directions = written.all("direction");
    if (directions.empty()) {
        return "";
    }
    std::string flat = written.flat;
    // The search text also begins every direction-type tag, but the enclosing direction opens
    // before its types, so the first hit is the right one.
    const std::size_t start = flat.find("<direction");
    // 12 is the length of the closing tag, which the result includes.
    return flat.substr(start, flat.find("</direction>", start) + 12 - start);
}

TEST(MusicXmlDirections, TempoMarksShowWordsMetronomeAndSound) {
    EXPECT_EQ(direction_of(tempo_written({.text = "Allegro", .beat = orvik_core::model::Fraction{1, 4}, .bpm = 120})),
              "<direction placement=\"above\"><direction-type><words>Allegro</words></direction-type>"
              "<direction-type><metronome><beat-unit>quarter</beat-unit><per-minute>120</per-minute></metronome>"
              "</direction-type><sound tempo=\"120\"/></direction>");
    // The metronome keeps the beat as written, while the sound counts quarter notes per minute: 60
    // beats of 3/8 are 60 * 3/8 * 4 = 90.
    EXPECT_EQ(direction_of(tempo_written({.beat = orvik_core::model::Fraction{3, 8}, .bpm = 60})),
              "<direction placement=\"above\"><direction-type><metronome><beat-unit>quarter</beat-unit>"
              "<beat-unit-dot/><per-minute>60</per-minute></metronome></direction-type><sound tempo=\"90\"/>"
              "</direction>");
    // A dotted eighth is less than a quarter, so the sound is slower than the mark and may have a
    // fraction: 90 * 3/16 * 4 = 67.5.
    EXPECT_EQ(direction_of(tempo_written({.beat = orvik_core::model::Fraction{3, 16}, .bpm = 90})),
              "<direction placement=\"above\"><direction-type><metronome><beat-unit>eighth</beat-unit>"
              "<beat-unit-dot/><per-minute>90</per-minute></metronome></direction-type><sound tempo=\"67.5\"/>"
              "</direction>");
    // No bpm is given here, so neither a metronome nor a sound is expected, only the words.
    EXPECT_EQ(direction_of(tempo_written({.text = "Lento", .sound_only = true})),
              "<direction placement=\"above\"><direction-type><words>Lento</words></direction-type></direction>");
    // Beats for which no metronome is expected: 1/3 and 5/8 are neither a plain nor a dotted note
    // value, and 1/128 is turned down as well. The tempo text then stands as ordinary words with a
    // voice, without placement and without a sound.
    for (const orvik_core::model::Fraction beat : {orvik_core::model::Fraction{1, 3}, {5, 8}, {1, 128}}) {
        EXPECT_EQ(direction_of(tempo_written({.beat = beat, .bpm = 60}, "1/3=60 \"Odd\"")),
                  "<direction><direction-type><words>1/3=60 &quot;Odd&quot;</words></direction-type><voice>1</voice>"
                  "</direction>");
        // With neither a drawable beat nor a text, the direction is left out altogether.
        EXPECT_EQ(direction_of(tempo_written({.beat = beat, .bpm = 60})), "") << "no text to fall back on";
    }
}

TEST(MusicXmlDirections, TempoChangesAndSoundOnlyTemposInTheMusic) {
    // The Presto mark has a half note beat, so its 100 beats a minute become a sound of 200
    // quarters. The second tempo has no beat of its own.
    const Written written = write_tune("C [Q:\"Presto\" 1/2=100] D [I:orvik-sound-tempo bpm=80] E |", "L:1/4\n");
    EXPECT_THAT(written.flat, HasSubstr("<direction placement=\"above\"><direction-type><words>Presto</words>"
                                        "</direction-type><direction-type><metronome><beat-unit>half</beat-unit>"
                                        "<per-minute>100</per-minute></metronome></direction-type>"
                                        "<sound tempo=\"200\"/></direction>"));
    // A direction holds at least one direction type, so a tempo without words or metronome shows empty words; read
    // back, it is the same sound-only tempo.
    EXPECT_THAT(written.flat, HasSubstr("<direction placement=\"above\"><direction-type><words></words>"
                                        "</direction-type><sound tempo=\"80\"/></direction>"));
    // Reading the document back shows that the two tempos stay distinguishable after writing.
    const ReadScore read = read_xml(written.output.text);
    std::vector<std::string> tempos;
    for (const auto& event : read.score.parts.at(0).voices.at(0).events) {
        if (const auto* tempo = std::get_if<orvik_core::model::TempoModel>(&event.kind)) {
            // One line per tempo: its words, whether it is only heard, the denominator of its beat
            // and its speed. A tempo without a beat would show denominator 0.
            tempos.push_back(tempo->text.value_or("") + (tempo->sound_only ? " sound " : " shown ") +
                             std::to_string(tempo->beat ? tempo->beat->denominator : 0) + "=" +
                             std::to_string(tempo->bpm));
        }
    }
    // The second entry begins with a space because its text is empty. Its beat comes back as a
    // quarter, the unit in which a sound tempo counts.
    EXPECT_THAT(tempos, ElementsAre("Presto shown 2=100", " sound 4=80"));
}

TEST(MusicXmlDirections, AnnotationsLoseTheirPlacementMarkAndSymbolLinesAreWords) {
    // The symbol line is spread over the first four notes: G7 on C, nothing on D, the exclamation
    // mark on E and ho on F. E therefore carries both a failed chord symbol and an annotation,
    // which tests their order.
    const Written written =
        write_tune("\"^Andante\" C \"_dolce\" D \"<(\" E \"@x\" F | G A B c |\ns: \"G7\" * \"!\" ho", "L:1/4\n");
    std::vector<std::string> words;
    std::vector<std::string> placements;
    for (const base::XmlNode direction : written.all("direction")) {
        // Directions whose first type holds no words are passed over, so the two lists stay the
        // same length and their entries belong together.
        if (const base::XmlNode type = direction.child("direction-type"); type && type.child("words")) {
            words.emplace_back(type.child("words").text().value_or(""));
            placements.emplace_back(direction.attribute("placement").value_or("none"));
        }
    }
    // A quoted symbol is a chord symbol, and a chord symbol that is no chord is words: before the annotations.
    EXPECT_THAT(words, ElementsAre("Andante", "dolce", "!", "(", "x", "ho"));
    // The marks ^, < and @ all lead to above and _ to below, while words that come from the symbol
    // line have no placement.
    EXPECT_THAT(placements, ElementsAre("above", "below", "none", "above", "above", "none"));
    EXPECT_THAT(written.flat, HasSubstr("<kind text=\"G7\">dominant</kind>"));
}

TEST(MusicXmlDirections, WordsOnlyNameStaffTwoWhileDynamicsNameEveryStaff) {
    // Both voices carry one annotation, one dynamic and one note, so the only difference between
    // them is the staff.
    const Written written =
        write_tune("V:pno#1\n\"^up\" !p! c4 |\nV:pno#2\n\"^down\" !f! C,4 |\n", "L:1/4\n%%score {pno#1 pno#2}\n");
    ASSERT_EQ(written.all("part").size(), 1U) << "a brace of one part's voices is one part of two staves";
    // Staff 1 is named twice, by its dynamic and its note, since its words leave it out. Staff 2
    // is named three times, by words, dynamic and note.
    EXPECT_THAT(written.texts("staff"), ElementsAre("1", "1", "2", "2", "2"));
    EXPECT_THAT(written.flat, HasSubstr("<words>up</words></direction-type><voice>1</voice></direction>"));
    EXPECT_THAT(written.flat, HasSubstr("<words>down</words></direction-type><voice>2</voice><staff>2</staff>"));
    EXPECT_THAT(written.flat, HasSubstr("<dynamics><p/></dynamics></direction-type><voice>1</voice><staff>1</staff>"));
}

TEST(MusicXmlDirections, DynamicsAndHairpinsGoBelowUnlessLyricsOrTheCarrierSayOtherwise) {
    // The four directions are a dynamic, the start and the end of a hairpin, and a dynamic with
    // dp=a directly before it. Only that last one changes sides, so the carrier does not act
    // backwards on the earlier marks.
    const Written plain = write_tune("!mf! C !crescendo(! D !<)! E [I:ov dp=a] !sfz! F |", "L:1/4\n");
    std::vector<std::string> placements;
    for (const base::XmlNode direction : plain.all("direction")) {
        placements.emplace_back(direction.attribute("placement").value_or(""));
    }
    EXPECT_THAT(placements, ElementsAre("below", "below", "below", "above"));
    EXPECT_THAT(plain.flat, HasSubstr("<direction-type><wedge type=\"crescendo\"/></direction-type>"));

    // A lyric line is the only new condition here, and it alone moves the dynamic above the staff.
    const Written sung = write_tune("!mf! C D |\nw: la la", "L:1/4\n");
    EXPECT_EQ(sung.all("direction")[0].attribute("placement"), "above");
}

TEST(MusicXmlDecorations, NotationsAreGroupedInMusicXmlOrder) {
    // The decorations are deliberately out of order. The bow and the fingering stand at opposite
    // ends of the input, yet must share one technical element, and ornaments must come before it
    // although the trill was third.
    const Written written = write_tune("!upbow! . !trill! !fermata! !arpeggio! !4! C |", "L:1/4\n");
    EXPECT_THAT(written.flat, HasSubstr("<notations><ornaments><trill-mark/></ornaments><technical><up-bow/>"
                                        "<fingering>4</fingering></technical><articulations><staccato/>"
                                        "</articulations><fermata type=\"upright\"/><arpeggiate/></notations>"));
    // All six decorations have a mapping, so a report here would mean that one was lost.
    EXPECT_TRUE(written.codes().empty());
}

TEST(MusicXmlDecorations, SegnoAndCodaAreDirectionsAndUnknownNamesAreReported) {
    // Segno and coda are recognised whatever their letter case, but Trill with a capital is not,
    // and neither is 6 as a fingering. The roll on F is known and must not add a third report.
    const Written written = write_tune("!Segno! C !CODA! D !Trill! E ~F !6! G |", "L:1/4\n");
    EXPECT_THAT(written.flat, HasSubstr("<direction placement=\"above\"><direction-type><segno/></direction-type>"));
    EXPECT_THAT(written.flat, HasSubstr("<direction placement=\"above\"><direction-type><coda/></direction-type>"));
    // Checked with an assertion because the lines below index into the diagnostics.
    ASSERT_THAT(written.codes(),
                ElementsAre("abc.musicxml.decoration.unsupported", "abc.musicxml.decoration.unsupported"));
    EXPECT_EQ(written.output.diagnostics[0].message, "Decoration `Trill` has no MusicXML mapping and was ignored");
    EXPECT_EQ(written.output.diagnostics[1].message, "Decoration `6` has no MusicXML mapping and was ignored");
    EXPECT_EQ(written.output.diagnostics[0].note, "The decorated note was exported and timing was unchanged.");
}

TEST(MusicXmlDecorations, JumpsAreWordsWithTheSoundThatTakesThemAndComeBackAsTheSameDecorations) {
    // Seven jump marks in one voice, the last with a placement carrier of its own, so one tune
    // serves both the writing and the reading half of the test.
    const Written written = write_tune(
        "!segno! C D !dacoda! E F | G A B c !D.S.! | !coda! d e !fine! f !D.C.! g | [I:ov dp=b] !dacapo! a4 |",
        "L:1/4\n");
    EXPECT_TRUE(written.codes().empty());
    // Builds the complete direction, so the sound must be its last child and the voice must stand
    // right before it.
    const auto direction = [](std::string_view types, std::string_view sound) {
        return "<direction placement=\"above\">" + std::string(types) + "<voice>1</voice><sound " + std::string(sound) +
               "/></direction>";
    };
    const auto words = [](std::string_view text) {
        return "<direction-type><words>" + std::string(text) + "</words></direction-type>";
    };
    // Each mark pairs what is seen with what a player follows. The words Da before a coda sign
    // jump to the coda, while the bare coda sign marks the place jumped to, so they carry
    // different sound attributes.
    for (const std::string& expected : {
             direction("<direction-type><segno/></direction-type>", "segno=\"segno\""),
             direction(words("Da") + "<direction-type><coda/></direction-type>", "tocoda=\"coda\""),
             direction(words("D.S."), "dalsegno=\"segno\""),
             direction("<direction-type><coda/></direction-type>", "coda=\"coda\""),
             direction(words("Fine"), "fine=\"yes\""),
             direction(words("D.C."), "dacapo=\"yes\""),
         }) {
        EXPECT_TRUE(written.has(expected)) << expected;
    }
    // This mark has the same sound as D.C. and differs by its words, Da Capo, and by the placement
    // from its carrier.
    EXPECT_TRUE(written.has("<direction placement=\"below\">" + words("Da Capo") +
                            "<voice>1</voice><sound dacapo=\"yes\"/></direction>"));

    const ReadScore read = read_xml(written.output.text);
    EXPECT_TRUE(read.diagnostics.empty());
    std::vector<std::string> names;
    for (const auto& event : read.score.parts.at(0).voices.at(0).events) {
        for (const auto& decoration : event.attachments.decorations) {
            names.push_back(decoration.name);
        }
    }
    // The names come back as they were spelled, not in one common form: D.C. and dacapo stay apart
    // although both sounds say dacapo.
    EXPECT_THAT(names, ElementsAre("segno", "dacoda", "D.S.", "coda", "fine", "D.C.", "dacapo"));
}

TEST(MusicXmlDecorations, TheMarksOfAChordsLaterTonesStandAtTheChord) {
    // Only the first chord has its mark on the first tone; in the other four it stands before the
    // second tone, where a writer that looks at the first tone alone would lose it.
    const Written written = write_tune("[!p!CE] [C!f!E] [C\"^dolce\"!D.S.!E] [C!trill!E] [C!nonsense!E] |", "L:1/4\n");
    std::vector<std::string> marks;
    for (const base::XmlNode direction : written.all("direction")) {
        // A dynamic is named by the element inside dynamics, so p is collected from the tag name,
        // while words are collected from their text.
        for (const base::XmlNode dynamics : direction.descendant_elements("dynamics")) {
            for (const base::XmlNode dynamic : dynamics.elements()) {
                marks.emplace_back(dynamic.name());
            }
        }
        for (const base::XmlNode words : direction.descendant_elements("words")) {
            marks.emplace_back(words.text().value_or(""));
        }
    }
    // The third chord gives two entries, and its annotation comes before its jump.
    EXPECT_THAT(marks, ElementsAre("p", "f", "dolce", "D.S."));
    EXPECT_EQ(written.all("trill-mark").size(), 1U);
    // The unknown name is reported once for the chord, so marks of later tones take the same path
    // to the report as others.
    EXPECT_THAT(written.codes(), ElementsAre("abc.musicxml.decoration.unsupported"));
}

TEST(MusicXmlDecorations, ARollIsWrittenAsATurnSign) {
    // Both spellings of a roll are used, the tilde and the written name, and each must give one
    // turn.
    const Written written = write_tune("~A3 B !roll!c2 |", "L:1/8\n");
    EXPECT_EQ(written.all("turn").size(), 2U);
    EXPECT_THAT(written.flat, HasSubstr("<notations><ornaments><turn/></ornaments></notations>"));
    EXPECT_TRUE(written.codes().empty());
}

TEST(MusicXmlDecorations, CarrierNotationsAreWrittenWithTheirDetails) {
    // The carrier names hold their details in their parts: type, line and number, and free text as
    // hexadecimal bytes, so that 6162 becomes ab and 70 becomes p.
    const Written written = write_tune(
        "!musicxml-glissando-start-wavy-1-hex-6162! C !musicxml-tech-string-007! !musicxml-tech-fret-3! D "
        "!musicxml-wavy-line-start-2! !musicxml-tech-fingering-hex-70! E !musicxml-tech-fret-3a! F |",
        "L:1/4\n");
    EXPECT_THAT(written.flat,
                HasSubstr("<notations><glissando type=\"start\" number=\"1\" line-type=\"wavy\">ab</glissando>"));
    // The string keeps its leading zeros, so it is handled as text and not turned into a number.
    // String and fret share one technical element.
    EXPECT_THAT(written.flat, HasSubstr("<technical><string>007</string><fret>3</fret></technical>"));
    EXPECT_THAT(written.flat, HasSubstr("<ornaments><wavy-line type=\"start\" number=\"2\"/></ornaments>"
                                        "<technical><fingering>p</fingering></technical>"));
    // The single report is for the fret 3a, which is not a plain number.
    EXPECT_THAT(written.codes(), ElementsAre("abc.musicxml.decoration.unsupported"));
}

TEST(MusicXmlDecorations, DirectionNamesAreKnownOnBothSides) {
    using orvik_core::musicxml::direction::dynamic_decoration;
    using orvik_core::musicxml::direction::wedge_decoration;
    // Dynamic names are matched with their case, so p is a dynamic but P is not.
    EXPECT_EQ(dynamic_decoration("sfzp"), "sfzp");
    EXPECT_FALSE(dynamic_decoration("P"));
    // Both hairpin closers mean stop; a bare angle sign without its bracket is no hairpin.
    EXPECT_EQ(wedge_decoration(">)"), "stop");
    EXPECT_EQ(wedge_decoration("diminuendo("), "diminuendo");
    EXPECT_FALSE(wedge_decoration("<"));
}

TEST(MusicXmlHarmony, ChordSymbolsParseIntoRootKindDegreesAndBass) {
    const auto kind = [](std::string_view text) { return std::string(parse_chord_symbol(text).value().kind); };
    // Rows worth noting: C7sus4 stays dominant while Csus is a suspended fourth, Cm7b5 is a kind
    // of its own and not a minor seventh with an altered fifth, and outer spaces and brackets
    // around a degree are accepted.
    const struct {
        std::string_view text;
        std::string_view kind;
    } kinds[] = {
        {"Cm7", "minor-seventh"},
        {"Cmaj7", "major-seventh"},
        {"CM", "major"},
        {"C", "major"},
        {"C-", "minor"},
        {"Co7", "diminished-seventh"},
        {"C+", "augmented"},
        {"C7sus4", "dominant"},
        {"Csus", "suspended-fourth"},
        {"Csus2", "suspended-second"},
        {"Cm7b5", "half-diminished"},
        {" C7(b9) ", "dominant"},
    };
    for (const auto& c : kinds) {
        EXPECT_EQ(kind(c.text), c.kind) << c.text;
    }
    // Each degree is its number and its alteration in semitones, in the written order: b9 is 9
    // with -1 and #11 is 11 with 1.
    EXPECT_EQ(parse_chord_symbol("C7b9#11"), (ChordSymbol{'C', 0, "dominant", {Degree{9, -1}, Degree{11, 1}}}));
    EXPECT_EQ(parse_chord_symbol("C7 b9"), parse_chord_symbol("C7b9"));
    // The last two values are the bass step and its alteration, separate from the root's: F with 1
    // and C with 1.
    EXPECT_EQ(parse_chord_symbol("F#m7/C#"), (ChordSymbol{'F', 1, "minor-seventh", {}, 'C', 1}));
    // The parser is strict: a bass may not be a chord itself, the root must be a capital, and
    // brackets around the whole symbol are not accepted here.
    for (const char* words : {"Cadd9", "C7b3", "C/E7", "N.C.", "cm", "", "(C)"}) {
        EXPECT_FALSE(parse_chord_symbol(words)) << words;
    }
}

TEST(MusicXmlHarmony, KindTextCarriesTheSymbolAsWrittenAndOtherTextsAreWords) {
    // Four cases on four notes: no carrier, htx, ht with a text, and a text that is no chord. Each
    // carrier acts only on the symbol after it, since Dm7 has a text again after the G7 without
    // one.
    const Written written =
        write_tune("\"Bbm7/F\" C [I:ov htx] \"G7\" D [I:ov ht text=m7] \"Dm7\" E \"N.C.\" F |", "L:1/4\n");
    // The kind text holds the whole symbol, including root and bass, although both also have
    // elements of their own.
    EXPECT_THAT(written.flat, HasSubstr("<harmony><root><root-step>B</root-step><root-alter>-1</root-alter></root>"
                                        "<kind text=\"Bbm7/F\">minor-seventh</kind><bass><bass-step>F</bass-step>"
                                        "</bass></harmony>"));
    EXPECT_THAT(written.flat, HasSubstr("<kind>dominant</kind>"));
    EXPECT_THAT(written.flat, HasSubstr("<kind text=\"m7\">minor-seventh</kind>"));
    EXPECT_THAT(written.flat, HasSubstr("<direction><direction-type><words>N.C.</words></direction-type>"));
    // A flat ninth is added to the kind, not merged into it: the dominant keeps its name and the
    // degree says value 9, alter -1, type add.
    EXPECT_THAT(write_tune("\"C7b9\" C |", "L:1/4\n").flat,
                HasSubstr("<degree><degree-value>9</degree-value><degree-alter>-1</degree-alter>"
                          "<degree-type>add</degree-type></degree>"));
}

TEST(MusicXmlHarmony, ASymbolOutsideTheGrammarThatNamesItsRootIsAChordSymbolAsWritten) {
    // The first bar has three symbols the grammar rejects but whose root is plain, and one without
    // a root. The second begins with htx, which takes the written text from Gd, so a kind of other
    // would leave nothing to show and it must become words.
    const Written written = write_tune(
        "\"D/f+\" A \"C#d\" B \"Cadd9\" c \"N.C.\" d | [I:ov htx] \"Gd\" e \"(E7)\" f \"Dim.\" g \"Fine\" a |",
        "L:1/4\n");
    EXPECT_THAT(written.flat, HasSubstr("<harmony><root><root-step>D</root-step></root><kind text=\"D/f+\">other"
                                        "</kind></harmony>"));
    EXPECT_THAT(written.flat, HasSubstr("<harmony><root><root-step>C</root-step><root-alter>1</root-alter></root>"
                                        "<kind text=\"C#d\">other</kind></harmony>"));
    EXPECT_THAT(written.flat, HasSubstr("<kind text=\"Cadd9\">other</kind>"));
    // Brackets around the whole symbol are taken off for the root and kind, and kept in the text.
    EXPECT_THAT(written.flat, HasSubstr("<harmony><root><root-step>E</root-step></root><kind text=\"(E7)\">dominant"
                                        "</kind></harmony>"));
    EXPECT_THAT(written.texts("words"), ElementsAre("N.C.", "Gd", "Dim.", "Fine"))
        << "no root, no written text to show the symbol by, or words";

    // Goes back through ABC to show that the split into harmony and words loses nothing.
    const AbcRoundTrip trip = through_abc(written.output.text);
    std::vector<std::string> symbols;
    for (const auto& event : trip.again.voice().events) {
        for (const auto& symbol : event.attachments.chord_symbols) {
            symbols.push_back(symbol.text);
            EXPECT_FALSE(symbol.harmony_kind_text) << symbol.text << " is read back as written";
        }
    }
    // All eight come back as chord symbols in tune order, including the four that were written as
    // words.
    EXPECT_THAT(symbols, ElementsAre("D/f+", "C#d", "Cadd9", "N.C.", "Gd", "(E7)", "Dim.", "Fine")) << trip.abc;

    // A root is accepted when what follows looks like part of a chord, even if the grammar does
    // not know it; outer spaces do not matter.
    for (const char* chord : {"D/f+", "Gd", "Em/d+", "Fa7", " Cadd9 ", "C/E7", "Gmmaj7", "Dsus"}) {
        EXPECT_TRUE(unread_chord_root(chord)) << chord;
    }
    // A capital from A to G is not enough, as Fine, Coda and A tempo show. The bracketed E7 is
    // refused here because only the function below takes brackets off.
    for (const char* words : {"N.C.", "(E7)", "Fine", "Coda", "Dim.", "Cresc", "A tempo", "D.C.", "C\u266Fm"}) {
        EXPECT_FALSE(unread_chord_root(words)) << words;
    }
    // Inside the brackets the strict grammar is used where it fits; otherwise the root alone is
    // kept with the kind other, as for D/f+.
    EXPECT_EQ(unread_chord_symbol("(E7)"), parse_chord_symbol("E7"));
    EXPECT_EQ(unread_chord_symbol(" (D/f+) "), (ChordSymbol{'D', 0, "other"}));
    // Just one complete pair of brackets is taken off, and what is inside must itself be a chord.
    for (const char* words : {"(E7", "((E7))", "()", "(Fine)"}) {
        EXPECT_FALSE(unread_chord_symbol(words)) << words;
    }
}

TEST(MusicXmlTupletDisplay, CarriersDecideTheBracketAndTheDetailsOfATupletStart) {
    // The second carrier reads as 3 eighths without dots in the place of 2 sixteenths with two
    // dots, which gives two tuplet-dot elements below. The third stands on a note outside any
    // tuplet, and the fourth has a bracket value that is not known.
    const Written written = write_tune(
        "!musicxml-tuplet-detail-v1-bno!(3CDE "
        "!musicxml-tuplet-detail-v1-bnone-a3-eighth-0-n2-16th-2!(3CDE !musicxml-tuplet-detail-v1-byes!F2 "
        "!musicxml-tuplet-detail-v1-bmaybe!G2 |",
        "L:1/8\nM:4/4\n");
    EXPECT_THAT(written.flat, HasSubstr("<notations><tuplet type=\"start\" bracket=\"no\"/></notations>"));
    EXPECT_THAT(written.flat, HasSubstr("<notations><tuplet type=\"start\"><tuplet-actual><tuplet-number>3"
                                        "</tuplet-number><tuplet-type>eighth</tuplet-type></tuplet-actual>"
                                        "<tuplet-normal><tuplet-number>2</tuplet-number><tuplet-type>16th"
                                        "</tuplet-type><tuplet-dot/><tuplet-dot/></tuplet-normal></tuplet>"));
    // Two triplets with a start and a stop each make four.
    EXPECT_EQ(written.all("tuplet").size(), 4U) << "a display on a note that starts no tuplet writes nothing";
    // Only the unknown bracket value is reported; the carrier on the plain note F is dropped
    // without a message.
    EXPECT_THAT(written.codes(), ElementsAre("abc.musicxml.decoration.unsupported"));
}

}  // namespace
}  // namespace orvik_test
