// Slurs through the whole layout pass: where a slur attaches and how it clears the marks, accidentals, beams and ties
// around its notes, judged on the finished scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout {
namespace {

using collision::ObjectClass;
using shape::Point;
using testing::leland;
using testing::score_of;

LayoutScore laid_out(const stavel_model::score::Score& score) {
    const style::LayoutStyle style;
    auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score, style, leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    EXPECT_TRUE(layout) << layout.error().message();
    return std::move(*layout);
}

std::vector<const scene::PlacedObject*> of_class(const LayoutScore& layout, ObjectClass cls) {
    std::vector<const scene::PlacedObject*> out;
    for (const scene::PlacedObject& object : *layout.scene.objects) {
        if (object.object_class == cls) {
            out.push_back(&object);
        }
    }
    return out;
}

// One note of a voice with its stem direction written out, as engraving programs export it; `accidental` is the
// written one, `marks` the beams and notations that follow the stem.
std::string note(std::string_view step, int alter, int octave, std::string_view type, int duration,
                 std::string_view stem, std::string_view accidental = "", std::string_view marks = "") {
    std::string pitch = "<step>" + std::string(step) + "</step>";
    if (alter != 0) {
        pitch += "<alter>" + std::to_string(alter) + "</alter>";
    }
    pitch += "<octave>" + std::to_string(octave) + "</octave>";
    std::string written;
    if (!accidental.empty()) {
        written = "<accidental>" + std::string(accidental) + "</accidental>";
    }
    return "<note><pitch>" + pitch + "</pitch><duration>" + std::to_string(duration) +
           "</duration><voice>1</voice><type>" + std::string(type) + "</type>" + written + "<stem>" +
           std::string(stem) + "</stem>" + std::string(marks) + "</note>";
}

std::string slur(std::string_view type) {
    return "<notations><slur number=\"1\" type=\"" + std::string(type) + "\" placement=\"above\"/></notations>";
}

constexpr std::string_view kAltoClef = "<attributes><clef><sign>C</sign><line>3</line></clef></attributes>";

// A forte written just above the staff over a slurred group: the slur passes beneath it, as a musician reads it,
// instead of climbing through it.
TEST(SlurLayout, SlurPassesBeneathADynamicStandingAboveItsNotes) {
    const std::string measure =
        std::string(kAltoClef) + note("F", 0, 3, "quarter", 4, "up") +
        "<direction placement=\"above\"><direction-type><dynamics default-y=\"29\"><ff/></dynamics></direction-type>"
        "<offset>1</offset></direction>" +
        note("F", -1, 3, "eighth", 2, "up", "flat", slur("start")) + note("F", 0, 3, "quarter", 4, "up", "natural") +
        note("D", 0, 4, "eighth", 2, "down", "natural", slur("stop"));
    const LayoutScore layout = laid_out(score_of(std::vector<std::string>{measure}));
    const auto slurs = of_class(layout, ObjectClass::Slur);
    const auto dynamics = of_class(layout, ObjectClass::Dynamic);
    ASSERT_EQ(slurs.size(), 1u);
    ASSERT_EQ(dynamics.size(), 1u);
    EXPECT_FALSE(slurs[0]->shapes.shape.overlaps(dynamics[0]->shapes.shape));
    EXPECT_GT(slurs[0]->shapes.shape.bounds().min_y, dynamics[0]->shapes.shape.bounds().max_y);
}

// A grace note before a beamed note whose stem hangs down on the slur's side, as clarinet parts write a turn into
// a run: the slur below ends beside the main note's head, clear of its stem, instead of dropping to the beam. Also
// where the main note stands inside its beam, which runs on under the grace note, and where the grace note's stem is
// written short, so that its flag hangs down beside its head.
TEST(SlurLayout, GraceSlurEndsBesideTheStemOfItsMainNote) {
    const auto grace = [](std::string_view stem) {
        return "<note><grace slash=\"yes\"/><pitch><step>E</step><octave>5</octave></pitch><voice>1</voice>"
               "<type>eighth</type>" +
               std::string(stem) +
               "<notations><slur number=\"1\" type=\"start\" placement=\"below\"/></notations></note>";
    };
    const auto beamed = [](std::string_view step, int alter, std::string_view beam, std::string_view more = "") {
        return note(step, alter, 5, "eighth", 2, "down", alter != 0 ? "sharp" : "",
                    "<beam number=\"1\">" + std::string(beam) + "</beam>" + std::string(more));
    };
    const std::string stop = "<notations><slur number=\"1\" type=\"stop\"/></notations>";
    const std::string plain_stem = "<stem>up</stem>";
    const std::string short_stem = "<stem default-y=\"13\">up</stem>";
    struct Case {
        std::string_view name;
        std::string measure;
        std::size_t main;  ///< the main note's place among the heads from the left
    };
    const Case cases[] = {
        {"first of its beam",
         note("D", 0, 5, "quarter", 4, "down") + grace(plain_stem) + beamed("D", 0, "begin", stop) +
             beamed("C", 1, "continue") + beamed("D", 0, "end"),
         2},
        {"inside its beam",
         note("D", 0, 5, "quarter", 4, "down") + beamed("C", 0, "begin") + grace(plain_stem) +
             beamed("D", 0, "continue", stop) + beamed("C", 0, "end"),
         3},
        {"short grace stem",
         note("D", 0, 5, "quarter", 4, "down") + beamed("C", 0, "begin") + grace(short_stem) +
             beamed("D", 0, "continue", stop) + beamed("C", 0, "end"),
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        const LayoutScore layout = laid_out(score_of(std::vector<std::string>{c.measure}));
        const auto slurs = of_class(layout, ObjectClass::Slur);
        auto heads = of_class(layout, ObjectClass::Notehead);
        ASSERT_EQ(slurs.size(), 1u);
        ASSERT_EQ(heads.size(), 5u);
        std::ranges::stable_sort(heads, {},
                                 [](const scene::PlacedObject* h) { return h->shapes.shape.bounds().min_x; });
        const auto main_head = heads[c.main]->shapes.shape.bounds();
        const auto& arc = slurs[0]->shapes.shape;
        EXPECT_LT(arc.bounds().max_y, main_head.max_y + 1.0) << "the slur stays beside the head";
        for (const scene::PlacedObject* stem : of_class(layout, ObjectClass::Stem)) {
            EXPECT_FALSE(arc.overlaps(stem->shapes.shape));
        }
    }
}

// Hairpins above the staff inside a slur's span and over a tied chord: the curves keep to their notes, the slur
// ending at its last note and each tie a flat arc beside its head, and the hairpins stand above them.
TEST(SlurLayout, CurvesKeepToTheirNotesUnderHairpinsAbove) {
    const auto wedge = [](std::string_view type) {
        return "<direction placement=\"above\"><direction-type><wedge type=\"" + std::string(type) +
               "\"/></direction-type></direction>";
    };
    const auto plain = [](std::string_view step, int octave, std::string_view marks) {
        return "<note><pitch><step>" + std::string(step) + "</step><octave>" + std::to_string(octave) +
               "</octave></pitch><duration>8</duration><voice>1</voice><type>half</type>" + std::string(marks) +
               "</note>";
    };
    const auto tied = [](std::string_view step, bool chord, std::string_view type) {
        return std::string("<note>") + (chord ? "<chord/>" : "") + "<pitch><step>" + std::string(step) +
               "</step><octave>4</octave></pitch><duration>8</duration><tie type=\"" + std::string(type) +
               "\"/><voice>1</voice><type>half</type><stem>up</stem><notations><tied type=\"" + std::string(type) +
               "\"/></notations></note>";
    };
    const std::string half_rest = "<note><rest/><duration>8</duration><voice>1</voice><type>half</type></note>";
    const std::vector<std::string> measures{
        "<attributes><time><beats>2</beats><beat-type>2</beat-type></time><clef><sign>G</sign><line>2</line></clef>"
        "</attributes>" +
            plain("B", 4, "<notations><slur number=\"1\" type=\"start\"/></notations>") + plain("A", 4, ""),
        wedge("crescendo") + plain("D", 4, "") + wedge("stop") + wedge("diminuendo") +
            plain("C", 4, "<notations><slur number=\"1\" type=\"stop\"/></notations>") + wedge("stop"),
        half_rest + wedge("diminuendo") + tied("D", false, "start") + tied("F", true, "start"),
        wedge("stop") + tied("D", false, "stop") + tied("F", true, "stop") + half_rest};
    const LayoutScore layout = laid_out(score_of(measures));
    const auto slurs = of_class(layout, ObjectClass::Slur);
    const auto ties = of_class(layout, ObjectClass::Tie);
    const auto hairpins = of_class(layout, ObjectClass::Hairpin);
    const auto staves = of_class(layout, ObjectClass::Staff);
    ASSERT_EQ(slurs.size(), 1u);
    ASSERT_EQ(ties.size(), 2u);
    ASSERT_EQ(hairpins.size(), 3u);
    ASSERT_FALSE(staves.empty());
    const double top_line = staves[0]->shapes.shape.bounds().min_y;
    const auto end = std::ranges::find(*slurs[0]->attachments, scene::AnchorRole::End, &scene::Attachment::role);
    ASSERT_NE(end, slurs[0]->attachments->end());
    EXPECT_GT(end->point.y, top_line) << "the slur ends at its last note, not in the air above the staff";
    for (const scene::PlacedObject* tie : ties) {
        const auto box = tie->shapes.shape.bounds();
        EXPECT_LT(box.max_y - box.min_y, 1.2) << "a tie stays a flat arc";
    }
    std::vector<const scene::PlacedObject*> curves = ties;
    curves.push_back(slurs[0]);
    for (const scene::PlacedObject* hairpin : hairpins) {
        const auto pin = hairpin->shapes.shape.bounds();
        for (const scene::PlacedObject* curve : curves) {
            const auto arc = curve->shapes.shape.bounds();
            if (arc.max_x > pin.min_x && arc.min_x < pin.max_x) {
                EXPECT_FALSE(curve->shapes.shape.overlaps(hairpin->shapes.shape));
                EXPECT_LT(pin.min_y, arc.min_y) << "the hairpin stands above the curve";
            }
        }
    }
}

// Two-note slurs a third and a fifth apart, under stem-up notes and over stem-down ones: each end stands under or
// over the middle of its head, so the slur arcs past both heads instead of joining their sides like a tie.
TEST(SlurLayout, TwoNoteSlurEndsStandOverTheMiddleOfTheirHeads) {
    const auto slurred = [](std::string_view first, std::string_view second, std::string_view stem,
                            std::string_view placement) {
        const std::string start =
            "<notations><slur number=\"1\" type=\"start\" placement=\"" + std::string(placement) + "\"/></notations>";
        const std::string stop = "<notations><slur number=\"1\" type=\"stop\"/></notations>";
        return note(first.substr(0, 1), 0, first[1] - '0', "quarter", 4, stem, "", start) +
               note(second.substr(0, 1), 0, second[1] - '0', "quarter", 4, stem, "", stop);
    };
    struct Case {
        std::string_view first, second, stem, placement;
        bool above;
    };
    for (const Case& c : {Case{"A4", "F4", "up", "below", false}, Case{"D5", "A4", "down", "above", true},
                          Case{"B4", "E5", "down", "above", true}}) {
        SCOPED_TRACE(std::string(c.first) + " to " + std::string(c.second));
        const std::string measure = "<attributes><clef><sign>G</sign><line>2</line></clef></attributes>" +
                                    slurred(c.first, c.second, c.stem, c.placement) + "<note><rest/><duration>8" +
                                    "</duration><voice>1</voice><type>half</type></note>";
        const LayoutScore layout = laid_out(score_of(std::vector<std::string>{measure}));
        const auto slurs = of_class(layout, ObjectClass::Slur);
        auto heads = of_class(layout, ObjectClass::Notehead);
        ASSERT_EQ(slurs.size(), 1u);
        ASSERT_EQ(heads.size(), 2u);
        std::ranges::stable_sort(heads, {},
                                 [](const scene::PlacedObject* h) { return h->shapes.shape.bounds().min_x; });
        const auto& ends = *slurs[0]->attachments;
        const auto at = [&](scene::AnchorRole role) {
            const auto it = std::ranges::find(ends, role, &scene::Attachment::role);
            EXPECT_NE(it, ends.end());
            return it == ends.end() ? Point{} : it->point;
        };
        const std::pair<Point, const scene::PlacedObject*> pairs[] = {{at(scene::AnchorRole::Start), heads[0]},
                                                                      {at(scene::AnchorRole::End), heads[1]}};
        for (const auto& [end, head] : pairs) {
            const auto box = head->shapes.shape.bounds();
            const double quarter = (box.max_x - box.min_x) / 4.0;
            EXPECT_GT(end.x, box.min_x + quarter);
            EXPECT_LT(end.x, box.max_x - quarter);
            if (c.above) {
                EXPECT_LT(end.y, box.min_y);
            } else {
                EXPECT_GT(end.y, box.max_y);
            }
        }
    }
}

// A long slur over a falling bar and a rising run whose beam climbs above the staff just before the slur's last
// notes: the slur rises over that beam and its stems instead of cutting through them.
TEST(SlurLayout, LongSlurClearsABeamRisingNearItsEnd) {
    const std::string beam_begin = "<beam number=\"1\">begin</beam><beam number=\"2\">begin</beam>";
    const std::string beam_on = "<beam number=\"1\">continue</beam><beam number=\"2\">continue</beam>";
    const std::string beam_end = "<beam number=\"1\">end</beam><beam number=\"2\">end</beam>";
    const std::vector<std::string> measures{
        "<attributes><clef><sign>G</sign><line>2</line></clef></attributes>" +
            note("G", 0, 5, "quarter", 4, "down", "", slur("start")) + note("F", 0, 5, "quarter", 4, "down") +
            note("E", 0, 5, "quarter", 4, "down") + note("D", 0, 5, "quarter", 4, "down"),
        note("C", 0, 4, "16th", 1, "up", "", beam_begin) + note("E", 0, 4, "16th", 1, "up", "", beam_on) +
            note("G", 0, 4, "16th", 1, "up", "", beam_on) + note("C", 0, 5, "16th", 1, "up", "", beam_end) +
            note("E", 0, 5, "eighth", 2, "down", "", "<beam number=\"1\">begin</beam>") +
            note("D", 0, 5, "eighth", 2, "down", "",
                 "<beam number=\"1\">end</beam><notations><slur number=\"1\" type=\"stop\"/></notations>") +
            "<note><rest/><duration>8</duration><voice>1</voice><type>half</type></note>"};
    const LayoutScore layout = laid_out(score_of(measures));
    const auto slurs = of_class(layout, ObjectClass::Slur);
    ASSERT_EQ(slurs.size(), 1u);
    const auto& arc = slurs[0]->shapes.shape;
    for (const ObjectClass cls : {ObjectClass::Beam, ObjectClass::Stem, ObjectClass::Notehead}) {
        for (const scene::PlacedObject* object : of_class(layout, cls)) {
            EXPECT_FALSE(arc.overlaps(object->shapes.shape)) << collision::debug_text(cls);
        }
    }
}

// A rehearsal mark and a tempo standing over a tied note at the top of the staff: the tie stays a flat arc by its
// heads instead of looping over the marks.
TEST(SlurLayout, TieStaysFlatUnderRehearsalAndTempoMarks) {
    const std::string marks =
        "<direction placement=\"above\"><direction-type><metronome><beat-unit>quarter</beat-unit>"
        "<per-minute>120</per-minute></metronome></direction-type></direction>"
        "<direction placement=\"above\"><direction-type><rehearsal>A</rehearsal></direction-type></direction>";
    const auto tied = [](std::string_view type) {
        return "<note><pitch><step>E</step><octave>5</octave></pitch><duration>8</duration><tie type=\"" +
               std::string(type) + "\"/><voice>1</voice><type>half</type><notations><tied type=\"" + std::string(type) +
               "\"/></notations></note>";
    };
    const std::string measure =
        "<attributes><clef><sign>G</sign><line>2</line></clef></attributes>" + marks + tied("start") + tied("stop");
    const LayoutScore layout = laid_out(score_of(std::vector<std::string>{measure}));
    const auto ties = of_class(layout, ObjectClass::Tie);
    ASSERT_EQ(ties.size(), 1u);
    const auto box = ties[0]->shapes.shape.bounds();
    EXPECT_LT(box.max_y - box.min_y, 1.2);
}

// A tie into a note with a fermata on the tie's side, over a stem-down G5 and under a stem-up D4 whose fermata is
// turned below: the tie stays a flat arc by its heads, under (or over) the fermata, instead of looping round it.
TEST(SlurLayout, TieIntoAFermataNoteStaysFlat) {
    struct Case {
        const char* name;
        const char* step;
        int octave;
        const char* fermata;
    };
    const Case cases[] = {{"fermata above", "G", 5, "<fermata type=\"upright\"/>"},
                          {"fermata below", "D", 4, "<fermata type=\"inverted\"/>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tied = [&](std::string_view type, std::string_view value, std::string_view mark) {
            return "<note><pitch><step>" + std::string(c.step) + "</step><octave>" + std::to_string(c.octave) +
                   "</octave></pitch><duration>8</duration><tie type=\"" + std::string(type) +
                   "\"/><voice>1</voice><type>" + std::string(value) + "</type><notations><tied type=\"" +
                   std::string(type) + "\"/>" + std::string(mark) + "</notations></note>";
        };
        const std::string measure = "<attributes><clef><sign>G</sign><line>2</line></clef></attributes>" +
                                    tied("start", "half", "") + tied("stop", "half", c.fermata);
        const LayoutScore layout = laid_out(score_of(std::vector<std::string>{measure}));
        const auto ties = of_class(layout, ObjectClass::Tie);
        const auto fermatas = of_class(layout, ObjectClass::Articulation);
        ASSERT_EQ(ties.size(), 1u);
        ASSERT_EQ(fermatas.size(), 1u);
        const auto box = ties[0]->shapes.shape.bounds();
        EXPECT_LT(box.max_y - box.min_y, 1.2);
        EXPECT_FALSE(ties[0]->shapes.shape.overlaps(fermatas[0]->shapes.shape));
    }
}

// A C natural held under a key of two sharps, its tied note written with its natural again, as in the jig "Danny
// MacPhail's Dilemma" (=c3 -=c2): the sign stands further before the head than a tie's end may draw back, and the tie,
// which ran through it, ends before it at the head's height.
TEST(SlurLayout, TieEndsBeforeTheAccidentalOfTheNoteItReaches) {
    const auto tied = [](std::string_view type, std::string_view value, int duration, std::string_view dot) {
        return "<note><pitch><step>C</step><octave>5</octave></pitch><duration>" + std::to_string(duration) +
               "</duration><tie type=\"" + std::string(type) + "\"/><voice>1</voice><type>" + std::string(value) +
               "</type>" + std::string(dot) +
               "<accidental>natural</accidental><stem>down</stem><notations><tied type=\"" + std::string(type) +
               "\"/></notations></note>";
    };
    const std::string measure =
        "<attributes><key><fifths>2</fifths></key><time><beats>6</beats><beat-type>8</beat-type></time>"
        "<clef><sign>G</sign><line>2</line></clef></attributes>" +
        tied("start", "quarter", 6, "<dot/>") + tied("stop", "quarter", 4, "") + note("D", 0, 5, "eighth", 2, "down");
    const LayoutScore layout = laid_out(score_of(std::vector<std::string>{measure}));
    const auto ties = of_class(layout, ObjectClass::Tie);
    ASSERT_EQ(ties.size(), 1u);
    const scene::PlacedObject* sign = nullptr;
    for (const scene::PlacedObject* a : of_class(layout, ObjectClass::Accidental)) {
        if (sign == nullptr || a->shapes.shape.bounds().min_x > sign->shapes.shape.bounds().min_x) {
            sign = a;
        }
    }
    ASSERT_NE(sign, nullptr);
    const auto box = ties[0]->shapes.shape.bounds();
    EXPECT_LE(box.max_x, sign->shapes.shape.bounds().min_x) << "the tie runs into the tied note's natural";
    EXPECT_GE(box.max_x - box.min_x, 0.75);
    EXPECT_LT(box.max_y - box.min_y, 1.0);
}

// Notes of a chord tied into the next chord, which adds a note whose sign stands in a tie's way, as a piano's hand
// holds notes into a new harmony: a sharp over the held B, a natural over a held C in the staff and on a ledger line
// under three flats, and a sharp over an A set beside the stem of a chord low under the staff, whose ledger line runs
// over it. The next chord stands far enough on for the tie to end before the sign, level with its head, instead of
// running into it; a tie on the far side of its head passes the sign by.
TEST(SlurLayout, TieIntoAChordEndsBeforeTheSignOfItsNewNote) {
    struct Case {
        const char* what;
        const char* key;
        std::vector<std::string> held;
        std::string left;  ///< a note of the first chord only
        std::string added;
    };
    const auto head = [](std::string_view pitch, std::string_view type, int duration, std::string_view tie,
                         bool chord) {
        const std::string ties = tie.empty() ? "" : "<tie type=\"" + std::string(tie) + "\"/>";
        const std::string notations =
            tie.empty() ? "" : "<notations><tied type=\"" + std::string(tie) + "\"/></notations>";
        std::string alter;
        if (pitch.size() == 3) {
            alter = std::string("<alter>") + (pitch[1] == '#' ? "1" : "-1") + "</alter>";
        }
        return std::string("<note>") + (chord ? "<chord/>" : "") + "<pitch><step>" + std::string(pitch.substr(0, 1)) +
               "</step>" + alter + "<octave>" + std::string(pitch.substr(pitch.size() - 1)) + "</octave></pitch>" +
               "<duration>" + std::to_string(duration) + "</duration>" + ties + "<voice>1</voice><type>" +
               std::string(type) + "</type>" + notations + "</note>";
    };
    const Case cases[] = {{"a sharp above the held note", "0", {"G4", "B4"}, "", "D#5"},
                          {"a natural above the held note", "-3", {"C5"}, "", "E5"},
                          {"a natural above a held note on a ledger line", "-3", {"C4"}, "", "E4"},
                          {"a sharp above a held note beside the stem", "0", {"E3", "G3", "A3"}, "D4", "C#4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bar = std::string("<attributes><key><fifths>") + c.key +
                          "</fifths></key><time><beats>2</beats><beat-type>4</beat-type></time>"
                          "<clef><sign>G</sign><line>2</line></clef></attributes>";
        for (std::size_t i = 0; i < c.held.size(); ++i) {
            bar += head(c.held[i], "eighth", 2, "start", i > 0);
        }
        if (!c.left.empty()) {
            bar += head(c.left, "eighth", 2, "", true);
        }
        for (std::size_t i = 0; i < c.held.size(); ++i) {
            bar += head(c.held[i], "eighth", 2, "stop", i > 0);
        }
        bar += head(c.added, "eighth", 2, "", true);
        bar += "<note><rest/><duration>4</duration><voice>1</voice><type>quarter</type></note>";
        const LayoutScore layout = laid_out(score_of(std::vector<std::string>{bar}));
        const auto ties = of_class(layout, ObjectClass::Tie);
        const auto signs = of_class(layout, ObjectClass::Accidental);
        ASSERT_EQ(ties.size(), c.held.size());
        ASSERT_EQ(signs.size(), 1u);
        const auto sign = signs[0]->shapes.shape.bounds();
        const double clearance = style::LayoutStyle{}.tie_obstacle;
        for (const scene::PlacedObject* tie : ties) {
            const auto box = tie->shapes.shape.bounds();
            const bool passes_by = box.min_y >= sign.max_y + clearance || box.max_y <= sign.min_y - clearance;
            EXPECT_TRUE(passes_by || box.max_x <= sign.min_x) << "the tie runs into the sign";
            EXPECT_GE(box.max_x - box.min_x, 0.75) << "the tie no longer reads as one";
        }
    }
}

// A chord held into the next, which adds a sharp over its top note, each tie written under, as the ABC compile
// writes a tie's side from the stem: the top note's tie, between the heads, has the sharp in its way. Where the
// chords leave room it ends before the sharp, by its heads, instead of being driven round it into a V hanging under
// the chord.
TEST(SlurLayout, TieWrittenUnderAChordEndsBeforeTheSharpOverIt) {
    const auto head = [](std::string_view step, int alter, std::string_view tie, bool chord) {
        const std::string tied =
            tie.empty() ? "" : "<notations><tied type=\"" + std::string(tie) + "\" orientation=\"under\"/></notations>";
        return std::string("<note>") + (chord ? "<chord/>" : "") + "<pitch><step>" + std::string(step) + "</step>" +
               (alter != 0 ? "<alter>1</alter>" : "") + "<octave>4</octave></pitch><duration>4</duration>" +
               (tie.empty() ? "" : "<tie type=\"" + std::string(tie) + "\"/>") +
               "<voice>1</voice><type>quarter</type><stem>up</stem>" + tied + "</note>";
    };
    std::vector<std::string> bars;
    for (int i = 0; i < 4; ++i) {
        std::string bar = i > 0 ? ""
                                : "<attributes><time><beats>4</beats><beat-type>4</beat-type></time>"
                                  "<clef><sign>G</sign><line>2</line></clef></attributes>";
        for (const char* tie : {"start", "stop"}) {
            bar += head("C", 0, tie, false) + head("E", 0, tie, true) + head("G", 0, tie, true);
        }
        bar += head("A", 1, "", true) + "<note><rest/><duration>8</duration><voice>1</voice><type>half</type></note>";
        bars.push_back(bar);
    }
    const LayoutScore layout = laid_out(score_of(bars));
    const auto ties = of_class(layout, ObjectClass::Tie);
    ASSERT_EQ(ties.size(), 12u);
    for (const scene::PlacedObject* tie : ties) {
        const auto box = tie->shapes.shape.bounds();
        EXPECT_LT(box.max_y - box.min_y, 1.0) << "the tie leaves its heads";
    }
}

// A chord low under the staff held into the next, its middle note a second below a note set beside the stem, with
// ledger lines through and over them: the middle note's tie, which has no room by its heads, is drawn in the room
// between the chords, level with them, instead of under the outer note's tie, crossing it.
TEST(SlurLayout, InnerTieOfAHeldChordStaysBetweenTheChords) {
    const auto head = [](std::string_view step, int octave, std::string_view tie, bool chord) {
        const std::string marks = tie.empty() ? "" : "<tie type=\"" + std::string(tie) + "\"/>";
        const std::string notations =
            tie.empty() ? "" : "<notations><tied type=\"" + std::string(tie) + "\"/></notations>";
        return std::string("<note>") + (chord ? "<chord/>" : "") + "<pitch><step>" + std::string(step) +
               "</step><octave>" + std::to_string(octave) + "</octave></pitch><duration>2</duration>" + marks +
               "<voice>1</voice><type>eighth</type>" + notations + "</note>";
    };
    const std::string bar =
        "<attributes><time><beats>2</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef>"
        "</attributes>" +
        head("E", 3, "start", false) + head("G", 3, "start", true) + head("A", 3, "start", true) +
        head("D", 4, "", true) + head("E", 3, "stop", false) + head("G", 3, "stop", true) + head("A", 3, "stop", true) +
        "<note><rest/><duration>4</duration><voice>1</voice><type>quarter</type></note>";
    const LayoutScore layout = laid_out(score_of(std::vector<std::string>{bar}));
    const auto ties = of_class(layout, ObjectClass::Tie);
    ASSERT_EQ(ties.size(), 3u);
    for (std::size_t i = 0; i < ties.size(); ++i) {
        const auto box = ties[i]->shapes.shape.bounds();
        EXPECT_LT(box.max_y - box.min_y, 1.0) << "a tie stays by its heads";
        for (std::size_t j = i + 1; j < ties.size(); ++j) {
            EXPECT_FALSE(ties[i]->shapes.shape.overlaps(ties[j]->shapes.shape)) << "two ties cross";
        }
    }
}

// A chord of sixteenths held into the next, stems down, its lowest note a second under the next and set beside the
// stem, as a rag's right hand holds a chord: below the heads the second's upper note has no room between the chords,
// where the next chord's head beside the stem stands, so its tie is drawn over its heads, under the ties above, and
// not as a narrow bowl hanging under that head.
TEST(SlurLayout, InnerTieOfAChordWithASecondStaysByItsHeads) {
    const auto head = [](std::string_view step, int octave, std::string_view tie, bool chord) {
        return std::string("<note>") + (chord ? "<chord/>" : "") + "<pitch><step>" + std::string(step) +
               "</step><octave>" + std::to_string(octave) + "</octave></pitch><duration>1</duration><tie type=\"" +
               std::string(tie) + "\"/><voice>1</voice><type>16th</type><stem>down</stem><notations><tied type=\"" +
               std::string(tie) + "\"/></notations></note>";
    };
    std::string bar =
        "<attributes><time><beats>2</beats><beat-type>4</beat-type></time>"
        "<clef><sign>G</sign><line>2</line></clef></attributes>";
    for (const char* tie : {"start", "stop"}) {
        bar += head("A", 4, tie, false) + head("B", 4, tie, true) + head("D", 5, tie, true) + head("G", 5, tie, true);
    }
    bar +=
        "<note><rest/><duration>2</duration><voice>1</voice><type>eighth</type></note>"
        "<note><rest/><duration>4</duration><voice>1</voice><type>quarter</type></note>";
    const LayoutScore layout = laid_out(score_of(std::vector<std::string>{bar}));
    const auto ties = of_class(layout, ObjectClass::Tie);
    ASSERT_EQ(ties.size(), 4u);
    for (std::size_t i = 0; i < ties.size(); ++i) {
        const auto box = ties[i]->shapes.shape.bounds();
        EXPECT_LT(box.max_y - box.min_y, 1.0) << "a tie stays by its heads";
        for (std::size_t j = i + 1; j < ties.size(); ++j) {
            EXPECT_FALSE(ties[i]->shapes.shape.overlaps(ties[j]->shapes.shape)) << "two ties cross";
        }
    }
}

// Two slurs of a cello's bar that the score overlaps, as a string quartet writes them: the first from a held C to
// the C after it, the second from the sixteenth before that C to the B after it. The second keeps to its notes and
// crosses the first where it ends, as written, instead of climbing over its end into a spike; the audit lets them
// cross.
TEST(SlurLayout, SlursTheScoreOverlapsCrossAtTheirOwnHeight) {
    const auto slurred = [](std::string_view type, int number) {
        return "<notations><slur type=\"" + std::string(type) + "\" placement=\"above\" number=\"" +
               std::to_string(number) + "\"/></notations>";
    };
    const std::string measure =
        "<attributes><time><beats>3</beats><beat-type>4</beat-type>"
        "</time><clef><sign>F</sign><line>4</line></clef></attributes>" +
        note("C", 0, 4, "quarter", 4, "down", "", slurred("start", 2)) + note("C", 0, 4, "eighth", 2, "down") +
        note("A", 0, 3, "16th", 1, "down") + note("B", 0, 3, "16th", 1, "down", "", slurred("start", 3)) +
        note("C", 0, 4, "eighth", 2, "down", "", slurred("stop", 2)) +
        note("B", 0, 3, "eighth", 2, "down", "", slurred("stop", 3));
    const LayoutScore layout = laid_out(score_of(std::vector<std::string>{measure}));
    const auto slurs = of_class(layout, ObjectClass::Slur);
    ASSERT_EQ(slurs.size(), 2u);
    const scene::PlacedObject& later =
        slurs[0]->shapes.shape.bounds().min_x < slurs[1]->shapes.shape.bounds().min_x ? *slurs[1] : *slurs[0];
    double highest_end = std::numeric_limits<double>::infinity();
    for (const scene::Attachment& a : *later.attachments) {
        highest_end = std::fmin(highest_end, a.point.y);
    }
    EXPECT_LT(highest_end - later.shapes.shape.bounds().min_y, 1.5) << "the slur climbs off its notes";
    ASSERT_TRUE(layout.scene.collisions);
    for (const collision::CollisionRecord& r : *layout.scene.collisions) {
        const bool two_slurs = r.first.object_class == ObjectClass::Slur && r.second.object_class == ObjectClass::Slur;
        EXPECT_FALSE(two_slurs && std::holds_alternative<collision::Unresolved>(r.cause)) << "the crossing counts";
    }
}

// A slur over two stem-up E4s whose stems end on the top line: it is set on the stem ends and lifted off the line,
// and still may touch the stems it stands on; the audit finds nothing unresolved between them.
TEST(SlurLayout, SlurLiftedOffALineStillStandsOnItsStems) {
    const std::string measure = "<attributes><clef><sign>G</sign><line>2</line></clef></attributes>" +
                                note("E", 0, 4, "quarter", 4, "up", "", slur("start")) +
                                note("G", 0, 4, "quarter", 4, "up") +
                                note("E", 0, 4, "quarter", 4, "up", "", slur("stop")) +
                                "<note><rest/><duration>4</duration><voice>1</voice><type>quarter</type></note>";
    const LayoutScore layout = laid_out(score_of(std::vector<std::string>{measure}));
    const auto slurs = of_class(layout, ObjectClass::Slur);
    ASSERT_EQ(slurs.size(), 1u);
    const auto stems = of_class(layout, ObjectClass::Stem);
    const auto start = std::ranges::find(*slurs[0]->attachments, scene::AnchorRole::Start, &scene::Attachment::role);
    ASSERT_NE(start, slurs[0]->attachments->end());
    // Set on the first stem's end, above the top line.
    EXPECT_LT(start->point.y, stems.front()->shapes.shape.bounds().min_y);
    EXPECT_NEAR(start->point.x,
                0.5 * (stems.front()->shapes.shape.bounds().min_x + stems.front()->shapes.shape.bounds().max_x), 0.1);
    ASSERT_TRUE(layout.scene.collisions);
    for (const collision::CollisionRecord& r : *layout.scene.collisions) {
        const bool slur_and_stem =
            (r.first.object_class == ObjectClass::Slur && r.second.object_class == ObjectClass::Stem) ||
            (r.first.object_class == ObjectClass::Stem && r.second.object_class == ObjectClass::Slur);
        EXPECT_FALSE(slur_and_stem && std::holds_alternative<collision::Unresolved>(r.cause));
    }
}

// A tie carried onto a new system whose first note stands close after the clef and key signature: the piece on the
// new system starts after the signatures, long and flat enough to read as a tie, not as a hook before the head.
TEST(SlurLayout, TieCarriedOntoANewSystemStartsAfterTheKeySignature) {
    const auto tied = [](std::string_view type, std::string_view accidental) {
        return "<note><pitch><step>E</step><octave>4</octave></pitch><duration>16</duration><tie type=\"" +
               std::string(type) + "\"/><voice>1</voice><type>whole</type>" + std::string(accidental) +
               "<stem>up</stem><notations><tied type=\"" + std::string(type) + "\"/></notations></note>";
    };
    const std::string first =
        "<attributes><key><fifths>-4</fifths></key><clef><sign>G</sign><line>2</line></clef></attributes>" +
        tied("start", "");
    const std::string second = "<print new-system=\"yes\"/>" + tied("stop", "<accidental>flat</accidental>");
    const style::LayoutStyle style;
    const auto broken = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score_of(std::vector<std::string>{first, second}), style, leland(), style.horizontal,
        {std::nullopt, style::SystemMode::paged_with_source_breaks()});
    ASSERT_TRUE(broken) << broken.error().message();
    const LayoutScore& layout = *broken;
    ASSERT_EQ(layout.systems.size(), 2u);
    const auto ties = of_class(layout, ObjectClass::Tie);
    ASSERT_EQ(ties.size(), 2u);
    const auto carried =
        std::ranges::max_element(ties, {}, [](const scene::PlacedObject* t) { return t->owner.system; });
    const auto box = (*carried)->shapes.shape.bounds();
    EXPECT_GE(box.max_x - box.min_x, 1.5);
    EXPECT_LT(box.max_y - box.min_y, 1.0);
}

// Lays the measures out with a system break wherever a measure asks for a new system.
LayoutScore laid_out_with_breaks(const std::vector<std::vector<std::string>>& parts) {
    const style::LayoutStyle style;
    auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score_of(parts), style, leland(), style.horizontal,
        {std::nullopt, style::SystemMode::paged_with_source_breaks()});
    EXPECT_TRUE(layout) << layout.error().message();
    return std::move(*layout);
}

Point attachment(const scene::PlacedObject& curve, scene::AnchorRole role) {
    const auto it = std::ranges::find(*curve.attachments, role, &scene::Attachment::role);
    EXPECT_NE(it, curve.attachments->end());
    return it == curve.attachments->end() ? Point{} : it->point;
}

// A tie broken at a system end into a new system that opens with another clef: the tied note stands far lower on the
// staff there, yet each piece of the tie stays level with the note it leaves or reaches, as a tie does, instead of
// slanting towards the other note's line like a slur.
TEST(SlurLayout, TieBrokenAtASystemBreakStaysLevelUnderAClefChange) {
    const auto tied = [](std::string_view type) {
        return "<note><pitch><step>G</step><octave>3</octave></pitch><duration>16</duration><tie type=\"" +
               std::string(type) + "\"/><voice>1</voice><type>whole</type><stem>down</stem><notations><tied type=\"" +
               std::string(type) + "\"/></notations></note>";
    };
    const LayoutScore layout = laid_out_with_breaks(
        {{"<attributes><clef><sign>F</sign><line>4</line></clef></attributes>" + tied("start"),
          "<print new-system=\"yes\"/><attributes><clef><sign>G</sign><line>2</line></clef></attributes>" +
              tied("stop")}});
    ASSERT_EQ(layout.systems.size(), 2u);
    const auto ties = of_class(layout, ObjectClass::Tie);
    ASSERT_EQ(ties.size(), 2u);
    for (const scene::PlacedObject* tie : ties) {
        const Point start = attachment(*tie, scene::AnchorRole::Start);
        const Point end = attachment(*tie, scene::AnchorRole::End);
        EXPECT_NEAR(end.y, start.y, 0.35) << "system " << tie->owner.system;
    }
}

// A note on a ledger line tied over a system break: the tie leaves and reaches the heads at their edge, clear of the
// ledger line through their middle, and each piece stays at that height instead of slanting to the break at the height
// of the head's middle.
TEST(SlurLayout, TieBrokenAtASystemBreakStaysLevelWithALedgerLineNote) {
    const auto tied = [](std::string_view type, std::string_view value, int duration, bool dot) {
        return "<note><pitch><step>C</step><octave>4</octave></pitch><duration>" + std::to_string(duration) +
               "</duration><tie type=\"" + std::string(type) + "\"/><voice>1</voice><type>" + std::string(value) +
               "</type>" + (dot ? "<dot/>" : "") + "<stem>up</stem><notations><tied type=\"" + std::string(type) +
               "\"/></notations></note>";
    };
    const std::string rest = "<note><rest/><duration>4</duration><voice>1</voice><type>quarter</type></note>";
    const LayoutScore layout = laid_out_with_breaks(
        {{"<attributes><clef><sign>G</sign><line>2</line></clef></attributes>" + rest + tied("start", "half", 12, true),
          "<print new-system=\"yes\"/>" + tied("stop", "whole", 16, false)}});
    ASSERT_EQ(layout.systems.size(), 2u);
    const auto ties = of_class(layout, ObjectClass::Tie);
    ASSERT_EQ(ties.size(), 2u);
    for (const scene::PlacedObject* tie : ties) {
        const Point start = attachment(*tie, scene::AnchorRole::Start);
        const Point end = attachment(*tie, scene::AnchorRole::End);
        EXPECT_NEAR(end.y, start.y, 1e-6) << "system " << tie->owner.system;
    }
}

// A slur carried onto a new system that ends on the first note of a rising run, low under the staff with its stem and
// beam up: the slur ends over the beam, and the piece on the new system comes in from the left at that height, not
// from down by the head, climbing into the beam.
TEST(SlurLayout, SlurCarriedOntoANewSystemComesInLevelWithTheBeamItEndsOn) {
    const auto sixteenth = [](std::string_view step, int octave, std::string_view beam, std::string_view more) {
        return note(step, 0, octave, "16th", 1, "up", "",
                    "<beam number=\"1\">" + std::string(beam) + "</beam><beam number=\"2\">" + std::string(beam) +
                        "</beam>" + std::string(more));
    };
    const std::string rest = "<note><rest/><duration>12</duration><voice>1</voice><type>half</type><dot/></note>";
    const LayoutScore layout = laid_out_with_breaks(
        {{"<attributes><clef><sign>G</sign><line>2</line></clef></attributes>" +
              note("F", 0, 5, "quarter", 4, "down", "", slur("start")) + note("D", 0, 5, "quarter", 4, "down") +
              note("B", 0, 4, "quarter", 4, "down") + note("G", 0, 4, "quarter", 4, "up"),
          "<print new-system=\"yes\"/>" +
              sixteenth("E", 3, "begin", "<notations><slur number=\"1\" type=\"stop\"/></notations>") +
              sixteenth("C", 4, "continue", "") + sixteenth("D", 4, "continue", "") + sixteenth("E", 4, "end", "") +
              rest}});
    ASSERT_EQ(layout.systems.size(), 2u);
    const auto slurs = of_class(layout, ObjectClass::Slur);
    ASSERT_EQ(slurs.size(), 2u);
    const auto carried =
        std::ranges::max_element(slurs, {}, [](const scene::PlacedObject* s) { return s->owner.system; });
    const Point start = attachment(**carried, scene::AnchorRole::Start);
    const Point end = attachment(**carried, scene::AnchorRole::End);
    const auto beams = of_class(layout, ObjectClass::Beam);
    ASSERT_FALSE(beams.empty());
    EXPECT_LT(end.y, beams.front()->shapes.shape.bounds().max_y) << "the slur ends over the beam";
    EXPECT_LT(std::fabs(end.y - start.y), 1.5) << "the piece comes in level with its end";
}

// A chord tied onto a new system whose notes off the key restate their natural and flat there: the ties carried over
// to them end before those accidentals, level with their heads, instead of rising off the heads into spikes over the
// accidentals in the little room after the key signature; the tie over the top line begins right after the
// signatures to have room for that.
TEST(SlurLayout, TieCarriedOntoANewSystemEndsBeforeTheRestatedAccidental) {
    const auto tied = [](std::string_view step, int alter, int octave, bool chord, std::string_view type) {
        std::string pitch = "<step>" + std::string(step) + "</step>";
        if (alter != 0) {
            pitch += "<alter>" + std::to_string(alter) + "</alter>";
        }
        pitch += "<octave>" + std::to_string(octave) + "</octave>";
        return std::string("<note>") + (chord ? "<chord/>" : "") + "<pitch>" + pitch +
               "</pitch><duration>8</duration><tie type=\"" + std::string(type) +
               "\"/><voice>1</voice><type>half</type><stem>down</stem><notations><tied type=\"" + std::string(type) +
               "\"/></notations></note>";
    };
    const auto chord = [&](std::string_view type) {
        return tied("E", -1, 4, false, type) + tied("A", 0, 4, true, type) + tied("G", -1, 5, true, type);
    };
    // Under a resting part, as a piano's right hand under a solo line: the system's measure number stands over the
    // solo line, not over the chord.
    const std::string opening =
        "<attributes><key><fifths>-3</fifths></key><time><beats>2</beats><beat-type>4</beat-type>"
        "</time><clef><sign>G</sign><line>2</line></clef></attributes>";
    const std::string rest = "<note><rest/><duration>8</duration><voice>1</voice><type>half</type></note>";
    const LayoutScore layout =
        laid_out_with_breaks({{opening + rest, "<print new-system=\"yes\"/>" + rest},
                              {opening + chord("start"), "<print new-system=\"yes\"/>" + chord("stop")}});
    ASSERT_EQ(layout.systems.size(), 2u);
    const auto ties = of_class(layout, ObjectClass::Tie);
    ASSERT_EQ(ties.size(), 6u);
    std::vector<const scene::PlacedObject*> accidentals;
    for (const scene::PlacedObject* a : of_class(layout, ObjectClass::Accidental)) {
        if (a->owner.system == 1) {
            accidentals.push_back(a);
        }
    }
    ASSERT_EQ(accidentals.size(), 2u) << "the natural and the flat are restated";
    for (const scene::PlacedObject* tie : ties) {
        if (tie->owner.system != 1) {
            continue;
        }
        const auto box = tie->shapes.shape.bounds();
        EXPECT_LT(box.max_y - box.min_y, 1.0) << "a carried tie stays by its head";
        for (const scene::PlacedObject* a : accidentals) {
            EXPECT_FALSE(tie->shapes.shape.overlaps(a->shapes.shape));
        }
    }
}

// A third D flat and F held over a line break under a key of two flats, as the Maple Leaf Rag's right hand into bar
// 11: the layout restates the D flat's sign before the chord, and the F's tie, which ran over it while the D flat's
// ran under it, as a cautionary sign's parentheses, ends before it.
TEST(SlurLayout, TiesCarriedIntoAChordEndBeforeAnotherNotesRestatedSign) {
    const auto tied = [](std::string_view step, int alter, bool chord, std::string_view type) {
        std::string pitch = "<step>" + std::string(step) + "</step>";
        if (alter != 0) {
            pitch += "<alter>" + std::to_string(alter) + "</alter>";
        }
        return std::string("<note>") + (chord ? "<chord/>" : "") + "<pitch>" + pitch +
               "<octave>5</octave></pitch><duration>4</duration><tie type=\"" + std::string(type) +
               "\"/><voice>1</voice><type>quarter</type>" +
               (alter != 0 && type == "start" ? "<accidental>flat</accidental>" : "") +
               "<stem>down</stem><notations><tied type=\"" + std::string(type) + "\"/></notations></note>";
    };
    const std::string rest = "<note><rest/><duration>4</duration><voice>1</voice><type>quarter</type></note>";
    const LayoutScore layout = laid_out_with_breaks(
        {{"<attributes><key><fifths>-2</fifths></key><time><beats>2</beats><beat-type>4</beat-type></time>"
          "<clef><sign>G</sign><line>2</line></clef></attributes>" +
              rest + tied("D", -1, false, "start") + tied("F", 0, true, "start"),
          "<print new-system=\"yes\"/>" + tied("D", -1, false, "stop") + tied("F", 0, true, "stop") + rest}});
    ASSERT_EQ(layout.systems.size(), 2u);
    const scene::PlacedObject* flat = nullptr;
    for (const scene::PlacedObject* a : of_class(layout, ObjectClass::Accidental)) {
        flat = a->owner.system == 1 ? a : flat;
    }
    ASSERT_NE(flat, nullptr) << "the D flat's sign is restated";
    std::vector<const scene::PlacedObject*> carried;
    for (const scene::PlacedObject* tie : of_class(layout, ObjectClass::Tie)) {
        if (tie->owner.system == 1) {
            carried.push_back(tie);
        }
    }
    ASSERT_EQ(carried.size(), 2u);
    const auto upper = std::ranges::min_element(
        carried, {}, [](const scene::PlacedObject* t) { return t->shapes.shape.bounds().min_y; });
    EXPECT_LE((*upper)->shapes.shape.bounds().max_x, flat->shapes.shape.bounds().min_x)
        << "the F's tie passes over the D flat's sign";
    EXPECT_GE((*upper)->shapes.shape.bounds().max_x - (*upper)->shapes.shape.bounds().min_x, 0.75);
}

// A note under a fermata tied over a system break, as where a fugue's phrase holds into the next line: the piece
// leaving the note keeps to its head beneath the fermata, as a tie in one system does, instead of arching over it.
TEST(SlurLayout, TieBrokenAtASystemBreakStaysUnderItsFermata) {
    const auto tied = [](std::string_view type, std::string_view mark) {
        return "<note><pitch><step>D</step><alter>-1</alter><octave>5</octave></pitch><duration>8</duration>"
               "<tie type=\"" +
               std::string(type) + "\"/><voice>1</voice><type>half</type><stem>down</stem><notations><tied type=\"" +
               std::string(type) + "\"/>" + std::string(mark) + "</notations></note>";
    };
    const std::string rest = "<note><rest/><duration>8</duration><voice>1</voice><type>half</type></note>";
    const LayoutScore layout =
        laid_out_with_breaks({{"<attributes><clef><sign>G</sign><line>2</line></clef></attributes>" + rest +
                                   tied("start", "<fermata type=\"upright\"/>"),
                               "<print new-system=\"yes\"/>" + tied("stop", "") + rest}});
    ASSERT_EQ(layout.systems.size(), 2u);
    const auto ties = of_class(layout, ObjectClass::Tie);
    const auto fermatas = of_class(layout, ObjectClass::Articulation);
    ASSERT_EQ(ties.size(), 2u);
    ASSERT_EQ(fermatas.size(), 1u);
    for (const scene::PlacedObject* tie : ties) {
        const auto box = tie->shapes.shape.bounds();
        EXPECT_LT(box.max_y - box.min_y, 1.2) << "system " << tie->owner.system;
        EXPECT_FALSE(tie->shapes.shape.overlaps(fermatas[0]->shapes.shape));
    }
}

// A trilled note with its wavy line tied to the next: the tie joins the two heads beneath the trill, as under a
// fermata, instead of rising off the heads over the wavy line, where it reads as a slur over the trill.
TEST(SlurLayout, TieFromATrilledNoteStaysUnderItsWavyLine) {
    const auto tied = [](std::string_view type, std::string_view value, int duration, std::string_view marks) {
        return "<note><pitch><step>F</step><octave>5</octave></pitch><duration>" + std::to_string(duration) +
               "</duration><tie type=\"" + std::string(type) + "\"/><voice>1</voice><type>" + std::string(value) +
               "</type><stem>down</stem><notations><tied type=\"" + std::string(type) + "\"/>" + std::string(marks) +
               "</notations></note>";
    };
    const std::string measure =
        "<attributes><clef><sign>G</sign><line>2</line></clef></attributes>" +
        tied("start", "half", 8, "<ornaments><trill-mark/><wavy-line type=\"start\"/></ornaments>") +
        tied("stop", "half", 8, "<ornaments><wavy-line type=\"stop\"/></ornaments>");
    const LayoutScore layout = laid_out(score_of(std::vector<std::string>{measure}));
    const auto ties = of_class(layout, ObjectClass::Tie);
    const auto heads = of_class(layout, ObjectClass::Notehead);
    ASSERT_EQ(ties.size(), 1u);
    ASSERT_EQ(heads.size(), 2u);
    const Point start = attachment(*ties[0], scene::AnchorRole::Start);
    EXPECT_GT(start.y, heads[0]->shapes.shape.bounds().min_y - 0.5) << "the tie leaves its head";
    EXPECT_LT(ties[0]->shapes.shape.bounds().max_y - ties[0]->shapes.shape.bounds().min_y, 1.2);
    for (const scene::PlacedObject* mark : of_class(layout, ObjectClass::Articulation)) {
        EXPECT_FALSE(ties[0]->shapes.shape.overlaps(mark->shapes.shape));
    }
}

// A slur over two notes whose last one is staccato, under stem-up notes and over stem-down ones: the slur ends
// beyond the dot, over the head's middle, and never touches it.
TEST(SlurLayout, SlurEndsBeyondTheStaccatoOfItsLastNote) {
    for (const bool up : {true, false}) {
        SCOPED_TRACE(up ? "stems up, slur below" : "stems down, slur above");
        const std::string stem = up ? "up" : "down";
        const std::string placement = up ? "below" : "above";
        const std::string start =
            "<notations><slur number=\"1\" type=\"start\" placement=\"" + placement + "\"/></notations>";
        const std::string stop =
            "<notations><slur number=\"1\" type=\"stop\"/><articulations><staccato/></articulations></notations>";
        const std::string measure = "<attributes><clef><sign>G</sign><line>2</line></clef></attributes>" +
                                    note(up ? "A" : "D", 0, up ? 4 : 5, "quarter", 4, stem, "", start) +
                                    note(up ? "F" : "B", 0, 4, "quarter", 4, stem, "", stop) +
                                    "<note><rest/><duration>8</duration><voice>1</voice><type>half</type></note>";
        const LayoutScore layout = laid_out(score_of(std::vector<std::string>{measure}));
        const auto slurs = of_class(layout, ObjectClass::Slur);
        const auto marks = of_class(layout, ObjectClass::Articulation);
        ASSERT_EQ(slurs.size(), 1u);
        ASSERT_EQ(marks.size(), 1u);
        const auto dot = marks[0]->shapes.shape.bounds();
        EXPECT_FALSE(slurs[0]->shapes.shape.overlaps(marks[0]->shapes.shape));
        const auto end = std::ranges::find(*slurs[0]->attachments, scene::AnchorRole::End, &scene::Attachment::role);
        ASSERT_NE(end, slurs[0]->attachments->end());
        if (up) {
            EXPECT_GT(end->point.y, dot.max_y);
        } else {
            EXPECT_LT(end->point.y, dot.min_y);
        }
        EXPECT_GT(end->point.x, dot.min_x - 0.25);
        EXPECT_LT(end->point.x, dot.max_x + 0.25);
    }
}

// A tie and a slur held over a system break where the system closes with a double, final or repeat barline, or where
// the next one opens with a repeat or an ending right after its signatures: the pieces at the break stop short of the
// barline's ink and begin after it, as they do at a plain barline, instead of running into its lines and dots.
TEST(SlurLayout, CurvePiecesAtASystemBreakKeepClearOfItsBarlines) {
    const auto half = [](std::string_view step, std::string_view marks, std::string_view tie = "") {
        std::string sound;
        if (!tie.empty()) {
            sound = "<tie type=\"" + std::string(tie) + "\"/>";
        }
        return "<note><pitch><step>" + std::string(step) + "</step><octave>4</octave></pitch><duration>8</duration>" +
               sound + "<voice>1</voice><type>half</type><stem>down</stem><notations>" + std::string(marks) +
               "</notations></note>";
    };
    const std::string slur_start = "<slur number=\"1\" type=\"start\" placement=\"below\"/>";
    const std::string slur_stop = "<slur number=\"1\" type=\"stop\"/>";
    struct Case {
        std::string_view name;
        std::string closing;  ///< ends the first system
        std::string opening;  ///< opens the second
    };
    const std::vector<Case> cases{
        {"double barline", "<barline location=\"right\"><bar-style>light-light</bar-style></barline>", ""},
        {"final barline", "<barline location=\"right\"><bar-style>light-heavy</bar-style></barline>", ""},
        {"end repeat",
         "<barline location=\"right\"><bar-style>light-heavy</bar-style><repeat direction=\"backward\"/></barline>",
         ""},
        {"start repeat", "",
         "<barline location=\"left\"><bar-style>heavy-light</bar-style><repeat direction=\"forward\"/></barline>"},
        {"ending", "", "<barline location=\"left\"><ending number=\"1\" type=\"start\"/></barline>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutScore layout =
            laid_out_with_breaks({{"<attributes><clef><sign>G</sign><line>2</line></clef></attributes>" +
                                       half("A", slur_start) + half("B", "<tied type=\"start\"/>", "start") + c.closing,
                                   "<print new-system=\"yes\"/>" + c.opening +
                                       half("B", "<tied type=\"stop\"/>", "stop") + half("A", slur_stop)}});
        ASSERT_EQ(layout.systems.size(), 2u);
        const auto barlines = of_class(layout, ObjectClass::Barline);
        std::size_t pieces = 0;
        for (const ObjectClass cls : {ObjectClass::Tie, ObjectClass::Slur}) {
            for (const scene::PlacedObject* curve : of_class(layout, cls)) {
                ++pieces;
                const auto box = curve->shapes.shape.bounds();
                for (const scene::PlacedObject* barline : barlines) {
                    const auto ink = barline->shapes.shape.bounds();
                    if (barline->owner.system == curve->owner.system && ink.min_y < box.max_y &&
                        ink.max_y > box.min_y) {
                        EXPECT_TRUE(ink.max_x + 0.15 < box.min_x || box.max_x + 0.15 < ink.min_x)
                            << collision::debug_text(cls) << " from " << box.min_x << " to " << box.max_x
                            << " meets a barline from " << ink.min_x << " to " << ink.max_x;
                    }
                }
            }
        }
        EXPECT_EQ(pieces, 4u);
    }
}

// A note tied over two grace notes that stand above it to its repetition: the tie keeps to the heads it joins, below
// them, instead of lifting off both heads over the grace notes into a tall arch that ends on their beam.
TEST(SlurLayout, TieOverGraceNotesStaysWithItsHeads) {
    const auto c5 = [](std::string_view tie) {
        return "<note><pitch><step>C</step><octave>5</octave></pitch><duration>4</duration><tie type=\"" +
               std::string(tie) + "\"/><voice>1</voice><type>quarter</type><notations><tied type=\"" +
               std::string(tie) + "\"/></notations></note>";
    };
    const auto grace = [](std::string_view step, std::string_view beam) {
        return "<note><grace/><pitch><step>" + std::string(step) +
               "</step><octave>5</octave></pitch><voice>1</voice><type>eighth</type><beam number=\"1\">" +
               std::string(beam) + "</beam></note>";
    };
    const std::string measure = "<attributes><clef><sign>G</sign><line>2</line></clef></attributes>" + c5("start") +
                                grace("E", "begin") + grace("D", "end") + c5("stop") +
                                "<note><rest/><duration>8</duration><voice>1</voice><type>half</type></note>";
    const LayoutScore layout = laid_out(score_of(std::vector<std::string>{measure}));
    const auto ties = of_class(layout, ObjectClass::Tie);
    ASSERT_EQ(ties.size(), 1u);
    auto heads = of_class(layout, ObjectClass::Notehead);
    ASSERT_EQ(heads.size(), 4u);
    std::ranges::sort(heads, {}, [](const scene::PlacedObject* h) { return h->shapes.shape.bounds().min_x; });
    const auto tie = ties[0]->shapes.shape.bounds();
    EXPECT_LT(tie.max_y - tie.min_y, 1.5);
    for (const scene::PlacedObject* head : {heads.front(), heads.back()}) {
        const auto box = head->shapes.shape.bounds();
        EXPECT_LT(std::fmax(tie.min_y - box.max_y, box.min_y - tie.max_y), 0.5) << "the tie stays by its head";
    }
    for (const scene::PlacedObject* grace : {heads[1], heads[2]}) {
        EXPECT_FALSE(ties[0]->shapes.shape.overlaps(grace->shapes.shape));
    }
}

// A slur over two beamed triplets whose numbers the score sets above, on the slur's side, as clarinet parts write a
// run: the slur lies on the notes and the numbers stand beyond it, instead of the slur arching over the numbers,
// where it reads as a tuplet bracket or hides them. The same with the slur ending inside the second triplet.
TEST(SlurLayout, TupletNumbersOfItsNotesStandBeyondTheSlur) {
    const auto eighth = [](std::string_view step, int octave, std::string_view beam, std::string_view tuplet,
                           std::string_view slur_type) {
        std::string notations;
        if (!tuplet.empty()) {
            notations += "<tuplet type=\"" + std::string(tuplet) + "\" placement=\"above\"/>";
        }
        if (!slur_type.empty()) {
            notations += "<slur number=\"1\" type=\"" + std::string(slur_type) + "\"/>";
        }
        return "<note><pitch><step>" + std::string(step) + "</step><octave>" + std::to_string(octave) +
               "</octave></pitch><duration>1</duration><voice>1</voice><type>eighth</type><time-modification>"
               "<actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification><stem>down</stem>"
               "<beam number=\"1\">" +
               std::string(beam) + "</beam>" + (notations.empty() ? "" : "<notations>" + notations + "</notations>") +
               "</note>";
    };
    struct Case {
        std::string_view name;
        std::string notes;
    };
    const Case cases[] = {
        {"over both triplets", eighth("C", 5, "begin", "start", "start") + eighth("D", 5, "continue", "", "") +
                                   eighth("E", 5, "end", "stop", "") + eighth("F", 5, "begin", "start", "") +
                                   eighth("E", 5, "continue", "", "") + eighth("D", 5, "end", "stop", "stop")},
        {"into the second triplet", eighth("C", 5, "begin", "start", "start") + eighth("D", 5, "continue", "", "") +
                                        eighth("E", 5, "end", "stop", "") + eighth("F", 5, "begin", "start", "") +
                                        eighth("E", 5, "continue", "", "stop") + eighth("D", 5, "end", "stop", "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        const std::string measure =
            "<attributes><divisions>3</divisions><clef><sign>G</sign><line>2</line></clef></attributes>" + c.notes +
            "<note><rest/><duration>6</duration><voice>1</voice><type>half</type></note>";
        const LayoutScore layout = laid_out(score_of(std::vector<std::string>{measure}));
        const auto slurs = of_class(layout, ObjectClass::Slur);
        const auto tuplets = of_class(layout, ObjectClass::Tuplet);
        ASSERT_EQ(slurs.size(), 1u);
        ASSERT_EQ(tuplets.size(), 2u);
        double top_head = std::numeric_limits<double>::infinity();
        for (const scene::PlacedObject* head : of_class(layout, ObjectClass::Notehead)) {
            top_head = std::fmin(top_head, head->shapes.shape.bounds().min_y);
        }
        const auto& arc = slurs[0]->shapes.shape;
        EXPECT_LT(top_head - arc.bounds().min_y, 2.0) << "the slur keeps to the notes";
        for (const scene::PlacedObject* tuplet : tuplets) {
            const auto number = tuplet->shapes.shape.bounds();
            if (number.min_x > arc.bounds().max_x) {
                continue;
            }
            EXPECT_FALSE(arc.overlaps(tuplet->shapes.shape));
            // No ink of the slur at the number's height or above it, over the number's width.
            for (const auto& [from, to] : arc.filled_x_intervals_in_band(arc.bounds().min_y - 1.0, number.max_y)) {
                EXPECT_TRUE(to < number.min_x || from > number.max_x) << "the number stands over the slur";
            }
        }
    }
}

// A slur from an accented note, its accent written just over the head, to a note whose flat its plain arc would run
// into, so that it is tried again from beside the heads: it starts at its head, under the accent, instead of on the
// accent's lower tip, where a slur set over the head's column would begin.
TEST(SlurLayout, SlurRetriedBesideItsHeadsStartsUnderTheAccent) {
    const auto marks = [](std::string_view slur_type, std::string_view articulation = "") {
        return "<notations><slur number=\"1\" type=\"" + std::string(slur_type) + "\" placement=\"above\"/>" +
               std::string(articulation) + "</notations>";
    };
    const std::string accent =
        "<articulations><accent default-x=\"-2\" default-y=\"29\" placement=\"above\"/></articulations>";
    const auto dotted = [](std::string note) { return note.replace(note.find("<stem>"), 0, "<dot/>"); };
    const std::string measure =
        "<attributes><key><fifths>-1</fifths></key><clef><sign>G</sign><line>2</line></clef></attributes>" +
        note("C", 0, 5, "quarter", 4, "down") +
        dotted(note("C", 0, 6, "quarter", 6, "down", "", marks("start", accent))) +
        note("B", 0, 5, "eighth", 2, "down", "natural", "<beam number=\"1\">begin</beam>") +
        dotted(note("B", -1, 5, "eighth", 3, "down", "flat", "<beam number=\"1\">continue</beam>" + marks("stop"))) +
        note("E", 0, 5, "16th", 1, "down", "", "<beam number=\"1\">end</beam><beam number=\"2\">backward hook</beam>");
    const LayoutScore layout = laid_out(score_of(std::vector<std::string>{measure}));
    const auto slurs = of_class(layout, ObjectClass::Slur);
    const auto accents = of_class(layout, ObjectClass::Articulation);
    ASSERT_EQ(slurs.size(), 1u);
    ASSERT_EQ(accents.size(), 1u);
    EXPECT_FALSE(slurs[0]->shapes.shape.overlaps(accents[0]->shapes.shape));
    const Point start = attachment(*slurs[0], scene::AnchorRole::Start);
    EXPECT_GT(start.y, accents[0]->shapes.shape.bounds().max_y + 0.1) << "the slur starts under the accent";
}

}  // namespace
}  // namespace stavel_layout
