/*
 * Compiles short ABC and MusicXML texts and examines the outcome: either a compiled source with
 * both notations and a score document, or a failure that may carry the previous good compile. Most
 * tests go through the compile helper; a few call the converters directly. Diagnostics get close
 * attention: their codes, order, byte spans and line positions, and whether copies share storage.
 * The tempo tests follow a tempo from raw MusicXML into the document, and through ABC back into
 * MusicXML.
 */
#include <gtest/gtest.h>

#include "quova/source/orvik.h"

namespace {

using namespace quova_source;
using model::CompiledSource;
using model::SourceCompileResult;
using model::SourceDiagnosticSeverity;
using model::SourceKind;

// Two measures of 3/4 with an eighth as the unit: three quarter-note events fill the first, and d6
// fills the second with 6 * 480 = 2880 ticks. Several tests rely on these four events.
constexpr std::string_view tune = "X:1\nT:Air\nC:Anon\nM:3/4\nL:1/8\nQ:1/4=96\nK:G\nB2 ^c2 [CEG]2|d6|]\n";

// The text is copied into the compiler, and a previous compile is handed over only when a test
// supplies one; without it a failure has nothing to fall back on.
SourceCompileResult compile(std::string_view text, SourceKind kind, std::uint64_t revision = 3,
                            std::optional<CompiledSource> previous = std::nullopt) {
    return orvik::SourceCompiler{std::string(text), revision, kind}.compile(std::move(previous));
}

TEST(SourceCompile, AbcBecomesMusicXmlAndAScoreDocument) {
    const SourceCompileResult result = compile(tune, SourceKind::Abc);
    const CompiledSource* compiled = result.compiled();
    ASSERT_NE(compiled, nullptr);
    EXPECT_EQ(result.revision, 3u);
    EXPECT_EQ(compiled->revision, 3u);
    EXPECT_EQ(compiled->abc, tune);
    ASSERT_NE(compiled->musicxml, nullptr);
    EXPECT_NE(compiled->musicxml->find("<score-partwise"), std::string::npos);
    EXPECT_NE(compiled->orvik_score, nullptr);

    const quova_score::document::ScoreDocument& document = compiled->document;
    EXPECT_EQ(document.metadata.title, "Air");
    EXPECT_EQ(document.metadata.composer, "Anon");
    EXPECT_EQ(document.tempo_marks, (std::vector<quova_score::document::TempoMark>{{0, 96}}));
    EXPECT_EQ(document.meter_marks, (std::vector<quova_score::document::MeterMark>{{0, 3, 4}}));
    EXPECT_EQ(document.key_marks.at(0).key, "G");
    ASSERT_EQ(document.parts.size(), 1u);
    const auto& events = document.parts[0].staves.at(0).voices.at(0).events;
    ASSERT_EQ(events.size(), 4u);
    // Velocity is 90 for every event, as the tune has no dynamics. B is key 71, the sharpened c is
    // 72 + 1 = 73, and the capitals C, E and G are 60, 64 and 67.
    EXPECT_EQ(events[0].kind, (quova_score::event::ScoreEventKind{quova_score::event::Note{71, 90}}));
    EXPECT_EQ(events[1].kind, (quova_score::event::ScoreEventKind{quova_score::event::Note{73, 90}}));
    EXPECT_EQ(events[2].kind, (quova_score::event::ScoreEventKind{quova_score::event::Chord{{60, 64, 67}, 90}}));
    EXPECT_EQ(events[3].start, 2880u);  // the second measure of 3/4
    EXPECT_EQ(events[3].duration, 2880u);
    EXPECT_EQ(events[3].measure, quova_score::ids::MeasureId{2});
    // Event ids run on across the barline instead of restarting in each measure.
    EXPECT_EQ(events[3].id, quova_score::ids::EventId{4});
}

TEST(SourceCompile, BrokenAbcKeepsTheLastGoodCompileAndSaysWhere) {
    SourceCompileResult good = compile(tune, SourceKind::Abc, 1);
    ASSERT_NE(good.compiled(), nullptr);
    // A copy is kept so that it can be passed to the failing compile and still be compared with
    // what comes back.
    const CompiledSource previous = *good.compiled();

    // There is no K: field, so the header never ends and the compile fails. The result bears the
    // new revision 2, while the source kept inside it stays at revision 1.
    const SourceCompileResult broken = compile("X:1\nT:Air\nabc|\n", SourceKind::Abc, 2, previous);
    ASSERT_TRUE(std::holds_alternative<model::Failed>(broken.outcome));
    const auto& kept = std::get<model::Failed>(broken.outcome).previous;
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->revision, 1u);
    EXPECT_EQ(kept->musicxml, previous.musicxml);  // the very same shared text
    EXPECT_EQ(broken.revision, 2u);
    ASSERT_FALSE(broken.diagnostics.empty());
    EXPECT_TRUE(std::ranges::any_of(broken.diagnostics, [](const model::SourceDiagnostic& d) {
        return d.severity == SourceDiagnosticSeverity::Error && d.code == "abc.file.missing_k" && d.line_columns;
    }));

    // No previous compile is passed, so the failure must hold none, and the single diagnostic
    // shows that empty text is reported once.
    const SourceCompileResult empty = compile("", SourceKind::Abc, 4);
    ASSERT_TRUE(std::holds_alternative<model::Failed>(empty.outcome));
    EXPECT_FALSE(std::get<model::Failed>(empty.outcome).previous);
    ASSERT_EQ(empty.diagnostics.size(), 1u);
    EXPECT_EQ(empty.diagnostics[0].code, "abc.file.empty");
}

TEST(SourceCompile, WarningsTravelWithTheCompiledSource) {
    // The slur opened in the last line is never closed, which earns a warning but does not stop
    // the compile.
    const SourceCompileResult result = compile("X:1\nK:C\nC D E F|G4|]\n(AB\n", SourceKind::Abc);
    ASSERT_NE(result.compiled(), nullptr);
    ASSERT_FALSE(result.diagnostics.empty());
    EXPECT_TRUE(std::ranges::none_of(result.diagnostics, [](const model::SourceDiagnostic& d) {
        return d.severity == SourceDiagnosticSeverity::Error;
    }));
    EXPECT_EQ(result.compiled()->diagnostics, result.diagnostics);
    // A source can hold a warning for nearly every byte: the compiled source and its copies share the result's
    // list rather than copying each warning.
    const CompiledSource copy = *result.compiled();
    EXPECT_EQ(&copy.diagnostics.list(), &result.diagnostics.list());
}

// A source can hold a warning for nearly every byte: each names its code by the library's own constant, in the
// compile's list and in the compiled source's copy of it, rather than by a text of its own.
TEST(SourceCompile, WarningsNameTheLibrarysOwnCodes) {
    // The order checked at the end is not that of the text: both stray slur ends stand before the
    // double bracket, yet their warnings come after the barline and chord ones.
    const SourceCompileResult result = compile("X:1\nL:1/8\nK:C\nC ) D ) E [[ F|]\n", SourceKind::Abc);
    const CompiledSource* compiled = result.compiled();
    ASSERT_NE(compiled, nullptr);
    ASSERT_EQ(compiled->diagnostics, result.diagnostics);
    std::vector<std::string_view> codes;
    for (std::size_t i = 0; i < result.diagnostics.size(); ++i) {
        const std::string_view code = result.diagnostics[i].code;
        // Comparing data pointers rather than text proves that both lists refer to the same
        // characters; equal text in separate buffers would fail here.
        EXPECT_EQ(code.data(), compiled->diagnostics[i].code.data()) << code;
        // The search compares text, and the check after it compares addresses. The second
        // unmatched slur finds the first one and must point to the same constant.
        const auto first = std::ranges::find(codes, code);
        if (first != codes.end()) {
            EXPECT_EQ(code.data(), first->data()) << code;
        }
        codes.push_back(code);
    }
    EXPECT_EQ(codes, (std::vector<std::string_view>{"abc.music.barline.liberal", "abc.music.unclosed_chord",
                                                    "abc.music.unmatched_slur", "abc.music.unmatched_slur"}));
}

TEST(SourceCompile, PlusMarksDecorationsOnlyInAbcTwoPointZeroTunes) {
    struct Case {
        std::string_view text;
        bool plus_refused;
    };
    // Plus signs mark a decoration when the file declares version 2.0 or the tune itself asks for
    // it with I:decoration. Without a version line, or with 2.1, they are refused. The tune
    // compiles in all four cases, so only the diagnostic tells them apart.
    const Case cases[] = {
        {"X:1\nK:C\n+trill+C D E F|]\n", true},
        {"%abc-2.0\nX:1\nK:C\n+trill+C D E F|]\n", false},
        {"%abc-2.1\nX:1\nK:C\n+trill+C D E F|]\n", true},
        {"X:1\nI:decoration +\nK:C\n+trill+C D E F|]\n", false},
    };
    for (const Case& c : cases) {
        const SourceCompileResult result = compile(c.text, SourceKind::Abc);
        ASSERT_NE(result.compiled(), nullptr) << c.text;
        const bool refused = std::ranges::any_of(result.diagnostics, [](const model::SourceDiagnostic& d) {
            return d.code == "abc.music.invalid_decoration";
        });
        EXPECT_EQ(refused, c.plus_refused) << c.text;
    }
}

TEST(SourceCompile, AbcTheMusicXmlCannotSayIsReportedWhereItWasWritten) {
    const std::string_view text = "X:1\nM:2/4\nL:1/8\nK:C\n!shortphrase!C D [C2E]2|]\n";
    const SourceCompileResult result = compile(text, SourceKind::Abc);
    ASSERT_NE(result.compiled(), nullptr);
    std::vector<std::string> codes;
    for (const model::SourceDiagnostic& d : result.diagnostics) {
        codes.emplace_back(d.code);
    }
    // The chord's lengths are reported once, by the lowering; the writer's word for them says nothing more.
    EXPECT_EQ(codes,
              (std::vector<std::string>{"abc.music.chord.variable_duration", "abc.musicxml.decoration.unsupported"}));
    // The decoration comes first in the text but last in the list, since the lowering reports the
    // chord before the MusicXML writer meets the decoration.
    const model::SourceDiagnostic& decoration = result.diagnostics.back();
    EXPECT_EQ(decoration.severity, SourceDiagnosticSeverity::Warning);
    EXPECT_EQ(decoration.message, "Decoration `shortphrase` has no MusicXML mapping and was ignored");
    // Cutting the text by the reported bytes must give back the decoration with both exclamation
    // marks, so start is inclusive and end exclusive.
    EXPECT_EQ(text.substr(decoration.start, decoration.end - decoration.start), "!shortphrase!");
    EXPECT_EQ(decoration.line_columns, (model::LineColumns{5, 1, 5, 14}));
    EXPECT_EQ(result.compiled()->diagnostics, result.diagnostics);

    // Lengths finer than MusicXML's divisions: the lowering names the first that is rounded, the writer the others.
    const std::string_view fine = "X:1\nL:1/8\nK:C\nC/65537 D/65539 E/65543 G5|]\n";
    const SourceCompileResult rounded = compile(fine, SourceKind::Abc);
    std::vector<std::string_view> places;
    for (const model::SourceDiagnostic& d : rounded.diagnostics) {
        // The two codes come from different stages, and collecting both shows that no length is
        // reported twice. C/65537 must not appear in the list.
        if (d.code == "abc.music.divisions_overflow" || d.code == "abc.musicxml.duration.non_integral") {
            places.push_back(fine.substr(d.start, d.end - d.start));
        }
    }
    EXPECT_EQ(places, (std::vector<std::string_view>{"D/65539", "E/65543"}));
}

TEST(SourceCompile, MusicXmlIsKeptAsWrittenAndWrittenBackAsAbc) {
    const SourceCompileResult abc = compile(tune, SourceKind::Abc);
    ASSERT_NE(abc.compiled(), nullptr);
    // The trailing XML comment changes nothing in the music but would be lost if the text were
    // parsed and written again, so finding it proves that the input is kept byte for byte.
    const std::string musicxml = *abc.compiled()->musicxml + "\n<!-- kept -->";

    const SourceCompileResult result = compile(musicxml, SourceKind::MusicXml, 9);
    ASSERT_NE(result.compiled(), nullptr) << (result.diagnostics.empty() ? "" : result.diagnostics[0].message);
    const CompiledSource& compiled = *result.compiled();
    EXPECT_EQ(*compiled.musicxml, musicxml);
    EXPECT_NE(compiled.abc.find("K:G"), std::string::npos);
    EXPECT_EQ(compiled.revision, 9u);
    ASSERT_EQ(compiled.document.parts.size(), 1u);
    EXPECT_EQ(compiled.document.parts[0].staves.at(0).voices.at(0).events.size(), 4u);
    EXPECT_TRUE(orvik::musicxml_to_abc(musicxml));

    // An unfinished tag has to fail in both ways in: as a failed outcome from the compiler and as
    // an empty result from the direct conversion.
    const SourceCompileResult broken = compile("<score-partwise", SourceKind::MusicXml);
    EXPECT_TRUE(std::holds_alternative<model::Failed>(broken.outcome));
    EXPECT_FALSE(orvik::musicxml_to_abc("<score-partwise"));
}

// Compiles the tune's MusicXML with the given text appended and returns the first tempo of the
// document. The tail follows the root element, so the cases wrap it in an XML comment: the
// document stays well-formed, and the tempo can only be found by searching the raw text.
std::uint16_t compiled_tempo(const std::string& musicxml_tail) {
    const SourceCompileResult abc = compile(tune, SourceKind::Abc);
    std::string musicxml = *abc.compiled()->musicxml;
    // Whatever tempo the writer put in is renamed, so that only the test's own text counts.
    for (std::string_view word : {"tempo=", "per-minute>"}) {
        // The loop ends because neither replacement contains the word searched for. Matching the
        // word up to its closing bracket renames opening and closing per-minute tags alike, which
        // keeps the XML well-formed.
        for (std::size_t at = musicxml.find(word); at != std::string::npos; at = musicxml.find(word)) {
            musicxml.replace(at, word.size(), word == "tempo=" ? "tempx=" : "per-minutx>");
        }
    }
    musicxml += musicxml_tail;
    const SourceCompileResult result = compile(musicxml, SourceKind::MusicXml);
    if (result.compiled() == nullptr) {
        // The ASSERT macros can only be used in functions returning void, so the failure is
        // recorded by hand and 0 returned, a tempo that no case expects.
        ADD_FAILURE() << "the MusicXML does not compile";
        return 0;
    }
    return result.compiled()->document.tempo_marks.at(0).bpm;
}

TEST(SourceCompile, MusicXmlPlaybackTempoComesFromTheRawText) {
    struct Case {
        std::string tail;
        std::uint16_t bpm;
    };
    // Halves round up, as in 96.5 to 97 and 60.5 to 61, and spaces around a number are ignored.
    // 100000 is held to 65535, the largest 16-bit value. A tempo of 0.5 or inf is passed over in
    // favour of the per-minute text, and with neither usable the result is 120.
    const Case cases[] = {
        {"<!-- tempo=\"96.5\" -->", 97},
        {"<!-- tempo=\" 72 \" -->", 72},
        {"<!-- tempo=\"100000\" -->", 65535},
        {"<!-- tempo=\"0.5\" <per-minute>80</per-minute> -->", 80},
        {"<!-- tempo=\"inf\" <per-minute>81</per-minute> -->", 81},
        {"<!-- tempo=\"nan\" -->", 120},  // no override, and the score's own marks were renamed away
        {"<!-- <per-minute> 60.5 </per-minute> -->", 61},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compiled_tempo(c.tail), c.bpm) << c.tail;
    }
}

TEST(SourceCompile, ASoundTempoWrittenInTheMeasureSurvivesOpeningMusicXmlAsAbc) {
    // Opened MusicXML plays from the MusicXML of its ABC text, so the tempi must come through that text.
    const std::string note =
        "<note><pitch><step>C</step><octave>5</octave></pitch><duration>1</duration>"
        "<type>quarter</type></note>";
    // The second tempo stands between the two notes of measure 2, so it must survive as a change
    // inside a measure and not only at a barline.
    const std::string musicxml =
        "<score-partwise version=\"4.0\"><part-list><score-part id=\"P1\"><part-name>Soprano</part-name>"
        "</score-part></part-list><part id=\"P1\"><measure number=\"1\"><attributes><divisions>1</divisions>"
        "<time><beats>2</beats><beat-type>4</beat-type></time></attributes><sound tempo=\"96\"/>" +
        note + note + "</measure><measure number=\"2\">" + note + "<sound tempo=\"60\"/>" + note +
        "</measure></part></score-partwise>";
    const auto abc = orvik::musicxml_to_abc(musicxml);
    ASSERT_TRUE(abc);
    const SourceCompileResult result = compile(*abc, SourceKind::Abc);
    ASSERT_NE(result.compiled(), nullptr) << *abc;
    const std::string& played = *result.compiled()->musicxml;
    const std::size_t first = played.find("<sound tempo=\"96\"/>");
    const std::size_t second = played.find("<sound tempo=\"60\"/>");
    // Both searches need their own check: npos is the largest value, so a missing second tempo
    // would still satisfy the order comparison below.
    EXPECT_NE(first, std::string::npos) << *abc;
    EXPECT_NE(second, std::string::npos) << *abc;
    EXPECT_LT(first, second);
}

TEST(SourceDiagnostics, SpansThatCannotBePlacedKeepOnlyTheirBytes) {
    using orvik_core::diagnostic::Diagnostic;
    using orvik_core::diagnostic::Span;
    // The byte order mark takes bytes 0 to 2 and the first line bytes 3 to 6, so K: is bytes 7 and
    // 8. The accented letter fills bytes 9 and 10, which puts offset 10 in the middle of a
    // character.
    const std::string text = "\xEF\xBB\xBFX:1\nK:\xC3\xA9\n";
    const std::vector<Diagnostic> found = {Diagnostic::warning("abc.test", "placed", Span{7, 9}),
                                           Diagnostic::warning("abc.test", "reversed", Span{9, 7}),
                                           Diagnostic::info("abc.test", "mid-character", Span{10, 11}),
                                           Diagnostic::error("abc.test", "in the mark", Span{1, 3})};
    const auto mapped = orvik::diagnostics_from_orvik(text, found);
    ASSERT_EQ(mapped.size(), 4u);
    EXPECT_EQ(mapped[0].line_columns, (model::LineColumns{2, 1, 2, 3}));
    EXPECT_EQ(mapped[0].severity, SourceDiagnosticSeverity::Warning);
    EXPECT_EQ(mapped[0].message, "placed");
    // A reversed span, one starting inside a character and one starting inside the byte order mark
    // get no line position. The diagnostics themselves are still kept, in their original order.
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_FALSE(mapped[i].line_columns) << mapped[i].message;
    }
    EXPECT_EQ(mapped[2].severity, SourceDiagnosticSeverity::Info);
    // The byte offsets pass through unchanged even where no line and column could be worked out.
    EXPECT_EQ(mapped[2].start, 10u);
    EXPECT_EQ(mapped[2].end, 11u);
}

}  // namespace
