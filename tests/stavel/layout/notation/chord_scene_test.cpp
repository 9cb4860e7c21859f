// Chords in the primary scene: noteheads with their edges, stems and flags on them, accidentals, dots and ledger
// lines, what each is related to and allowed to touch, and the clearance findings of accidentals.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "scene_fixture.h"
#include "stavel/layout/geometry/displacement.h"

namespace stavel_layout::notation {
namespace {

using collision::ObjectClass;
using scene::AnchorRole;
using scene::AnchorSource;
using scene::ContactReason;
using scene::RelationshipKind;
using shape::MoveDirection;
using stavel_layout::testing::chord_note;
using stavel_layout::testing::note;
using stavel_layout::testing::rest;
using stavel_layout::testing::score_of;
using stavel_model::identity::ComponentKind;
using testing::objects_of;
using testing::relation;
using testing::SceneFixture;

TEST(ChordScene, ASecondsHeadsTouchTheirStemAndEachOther) {
    // C4 and D4 with a stem up: D4 steps right of the stem; C4 carries a ledger line.
    const SceneFixture fixture(
        score_of({note("C4", "eighth", 2, "<stem>up</stem>") + chord_note("D4", "eighth", 2, "<stem>up</stem>") +
                  rest("eighth", 2) + rest("quarter", 4) + rest("half", 8)}));
    const auto scene = fixture.build();
    const auto& b = scene.builder;
    const auto heads = objects_of(b, ObjectClass::Notehead);
    const auto stems = objects_of(b, ObjectClass::Stem);
    ASSERT_EQ(heads.size(), 2u);
    ASSERT_EQ(stems.size(), 1u);
    // Each head: its centre, then its right and left edges on its centre line.
    const auto& attachments = *heads[0]->attachments;
    ASSERT_EQ(attachments.size(), 3u);
    EXPECT_EQ(attachments[1].role, AnchorRole::Start);
    EXPECT_GT(attachments[1].point.x, attachments[2].point.x);
    EXPECT_EQ(attachments[1].point.y, attachments[0].point.y);
    EXPECT_EQ(heads[0]->owner.voice, std::optional<std::uint8_t>(1));
    // The stem meets its heads by the font's anchor, and both heads are its own.
    EXPECT_EQ(stems[0]->attachments->front().source, AnchorSource::FontAnchor);
    for (const auto* head : heads) {
        EXPECT_EQ(relation(b, RelationshipKind::StemNotehead, stems[0]->id, head->id).contact,
                  ContactReason::StemOwnNotehead);
    }
    const auto seconds = relation(b, RelationshipKind::AttachedTo, heads[0]->id, heads[1]->id);
    if (heads[0]->shapes.shape.overlaps(heads[1]->shapes.shape)) {
        EXPECT_TRUE(seconds.related);
    }
    // The flag hangs on the stem.
    const auto others = testing::event_objects_of(b, ObjectClass::Other);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(relation(b, RelationshipKind::FlagStem, others[0]->id, stems[0]->id).contact, ContactReason::FlagStem);
    // C4's ledger line, cut where the heads' ink covers it, crosses C4 (and reaches D4's box) and touches the stem.
    const auto ledgers = objects_of(b, ObjectClass::LedgerLine);
    ASSERT_FALSE(ledgers.empty());
    for (const auto* ledger : ledgers) {
        EXPECT_TRUE(relation(b, RelationshipKind::LedgerNotehead, ledger->id, heads[0]->id).related);
        EXPECT_EQ(relation(b, RelationshipKind::AttachedTo, ledger->id, stems[0]->id).contact,
                  ContactReason::LedgerStem);
        EXPECT_EQ(b.paint(ledger->id).front().layer, scene::PaintLayer::StaffLines);
    }
}

TEST(ChordScene, DotsMayMoveSidewaysAndAccidentalsThatKeepClearReportNothing) {
    const SceneFixture fixture(
        score_of({note("F#4", "half", 12, "<accidental>sharp</accidental><dot/>") + rest("quarter", 4)}));
    const auto scene = fixture.build();
    const auto dots = objects_of(scene.builder, ObjectClass::Dot);
    const auto heads = objects_of(scene.builder, ObjectClass::Notehead);
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_EQ(dots[0]->placement_values.movement, scene::Movement::HorizontalOnly);
    EXPECT_EQ(dots[0]->placement_values.max_horizontal_travel, 12.0);
    EXPECT_TRUE(relation(scene.builder, RelationshipKind::AttachedTo, dots[0]->id, heads[0]->id).related);
    EXPECT_EQ(objects_of(scene.builder, ObjectClass::Accidental).size(), 1u);
    EXPECT_TRUE(scene.provenance.empty());
}

TEST(ChordScene, AColouredNoteColoursItsHeadAndItsStemTakesItsOwnColour) {
    const SceneFixture fixture(
        score_of({"<note color=\"#FF0000\"><pitch><step>A</step><octave>4</octave></pitch><duration>4</duration>"
                  "<type>quarter</type><stem color=\"#00FF00\">up</stem></note>" +
                  rest("quarter", 4) + rest("half", 8)}));
    const auto scene = fixture.build();
    const auto head = objects_of(scene.builder, ObjectClass::Notehead).front();
    const auto stem = objects_of(scene.builder, ObjectClass::Stem).front();
    const auto head_colour = scene.builder.paint(head->id).front().colour;
    const auto stem_colour = scene.builder.paint(stem->id).front().colour;
    ASSERT_TRUE(head_colour && stem_colour);
    EXPECT_EQ(head_colour->red, 255);
    EXPECT_EQ(stem_colour->green, 255);
}

TEST(ChordScene, AUnisonOfTwoVoicesIsPaintedOnceAndBothStemsShareIt) {
    const auto voice = [](int number, std::string_view stem) {
        return "<note><pitch><step>B</step><octave>4</octave></pitch><duration>16</duration><voice>" +
               std::to_string(number) + "</voice><type>half</type><stem>" + std::string(stem) + "</stem></note>";
    };
    const SceneFixture fixture(score_of({voice(1, "up") + stavel_layout::testing::backup(16) + voice(2, "down")}));
    const auto scene = fixture.build();
    const auto heads = objects_of(scene.builder, ObjectClass::Notehead);
    ASSERT_EQ(heads.size(), 2u);
    const bool first_painted = !scene.builder.paint(heads[0]->id).empty();
    const bool second_painted = !scene.builder.paint(heads[1]->id).empty();
    EXPECT_NE(first_painted, second_painted);
    EXPECT_EQ(relation(scene.builder, RelationshipKind::AttachedTo, heads[0]->id, heads[1]->id).contact,
              ContactReason::CoincidentNoteheads);
    // Each stem reaches the head of its own voice and, through the unison, its partner.
    for (const auto* stem : objects_of(scene.builder, ObjectClass::Stem)) {
        for (const auto* head : heads) {
            EXPECT_TRUE(relation(scene.builder, RelationshipKind::StemNotehead, stem->id, head->id).related);
        }
    }
}

TEST(ChordScene, ATremoloMarkWithoutPositionSitsBesideTheMiddleOfItsStem) {
    const SceneFixture fixture(
        score_of({note("A4", "half", 8,
                       "<stem>up</stem><notations><ornaments><tremolo type=\"single\" placement=\"below\">3</tremolo>"
                       "</ornaments></notations>") +
                  rest("half", 8)}));
    const auto scene = fixture.build();
    const auto marks = objects_of(scene.builder, ObjectClass::Tremolo);
    const auto stems = objects_of(scene.builder, ObjectClass::Stem);
    ASSERT_EQ(marks.size(), 1u);
    ASSERT_EQ(stems.size(), 1u);
    const auto base = stems[0]->attachments->at(0).point;
    const auto tip = stems[0]->attachments->at(1).point;
    const auto centre = marks[0]->attachments->front().point;
    EXPECT_DOUBLE_EQ(centre.y, (base.y + tip.y) / 2.0 + 0.35);
    EXPECT_EQ(relation(scene.builder, RelationshipKind::TremoloStem, marks[0]->id, stems[0]->id).contact,
              ContactReason::TremoloStem);
}

TEST(ChordScene, AChordsTremoloStandsOnItsStemBeyondItsHeadsWhicheverNoteCarriesIt) {
    // A wide chord, stem up, its strokes written on the lowest note or on a note that does not drive the stem.
    const std::string strokes = "<notations><ornaments><tremolo type=\"single\">3</tremolo></ornaments></notations>";
    for (const bool on_the_driving_note : {true, false}) {
        const SceneFixture fixture(
            score_of({note("F3", "quarter", 4, on_the_driving_note ? strokes : "") + chord_note("C4") +
                      chord_note("G4", "quarter", 4, on_the_driving_note ? "" : strokes) + chord_note("D5") +
                      rest("quarter", 4) + rest("half", 8)}));
        const auto scene = fixture.build();
        const auto marks = objects_of(scene.builder, ObjectClass::Tremolo);
        const auto stems = objects_of(scene.builder, ObjectClass::Stem);
        ASSERT_EQ(marks.size(), 1u) << on_the_driving_note;
        ASSERT_EQ(stems.size(), 1u);
        EXPECT_TRUE(relation(scene.builder, RelationshipKind::TremoloStem, marks[0]->id, stems[0]->id).related);
        const auto& strokes_box = marks[0]->shapes.shape.bounds();
        const auto tip = stems[0]->attachments->at(1).point;
        EXPECT_GT(strokes_box.min_y, tip.y) << "on the stem";
        for (const auto* head : objects_of(scene.builder, ObjectClass::Notehead)) {
            EXPECT_LT(strokes_box.max_y, head->shapes.shape.bounds().min_y) << "clear of the heads";
        }
    }
}

TEST(ChordScene, AFlaggedStemGrowsToHoldItsTremoloStrokesBetweenItsHeadsAndItsFlag) {
    // An eighth with three strokes, alone with its stem down, or a chord with its stem up and the strokes written on a
    // note that does not drive the stem: the strokes stand on the stem between the heads and the flag, clear of both.
    const std::string strokes = "<notations><ornaments><tremolo type=\"single\">3</tremolo></ornaments></notations>";
    const std::string filler = rest("eighth", 2) + rest("quarter", 4) + rest("half", 8);
    struct Case {
        const char* name;
        std::string notes;
        bool up;
    };
    const std::vector<Case> cases{
        {"a single eighth", note("A5", "eighth", 2, "<stem>down</stem>" + strokes), false},
        {"a chord",
         note("C4", "eighth", 2, "<stem>up</stem>") + chord_note("E4", "eighth", 2, strokes) +
             chord_note("G4", "eighth", 2),
         true},
    };
    for (const Case& c : cases) {
        const SceneFixture fixture(score_of({c.notes + filler}));
        const auto scene = fixture.build();
        const auto marks = objects_of(scene.builder, ObjectClass::Tremolo);
        const auto stems = objects_of(scene.builder, ObjectClass::Stem);
        const auto flags = testing::event_objects_of(scene.builder, ObjectClass::Other);
        ASSERT_EQ(marks.size(), 1u) << c.name;
        ASSERT_EQ(stems.size(), 1u) << c.name;
        ASSERT_EQ(flags.size(), 1u) << c.name;
        const auto& strokes_box = marks[0]->shapes.shape.bounds();
        const auto& flag_box = flags[0]->shapes.shape.bounds();
        const double to_flag = c.up ? strokes_box.min_y - flag_box.max_y : flag_box.min_y - strokes_box.max_y;
        EXPECT_GE(to_flag, 0.3) << c.name << ": clear of the flag";
        for (const auto* head : objects_of(scene.builder, ObjectClass::Notehead)) {
            const auto& head_box = head->shapes.shape.bounds();
            const double to_head = c.up ? head_box.min_y - strokes_box.max_y : strokes_box.min_y - head_box.max_y;
            EXPECT_GE(to_head, 0.3) << c.name << ": clear of the heads";
        }
    }
}

TEST(ChordScene, AGraceSlashMayCrossItsStemAndFlag) {
    const SceneFixture fixture(
        score_of({"<note><grace slash=\"yes\"/><pitch><step>D</step><octave>5</octave></pitch>"
                  "<voice>1</voice><type>eighth</type><stem>up</stem></note>" +
                  note("C5", "whole", 16)}));
    const auto scene = fixture.build();
    const scene::PlacedObject* slash = nullptr;
    const scene::PlacedObject* flag = nullptr;
    for (const auto* other : objects_of(scene.builder, ObjectClass::Other)) {
        const auto* source = other->key.source_id();
        if (source != nullptr && source->component == ComponentKind::Flag) {
            flag = other;
        } else if (source != nullptr && source->component == ComponentKind::Other) {
            slash = other;
        }
    }
    const auto stems = objects_of(scene.builder, ObjectClass::Stem);
    ASSERT_TRUE(slash != nullptr && flag != nullptr);
    ASSERT_FALSE(stems.empty());
    EXPECT_EQ(relation(scene.builder, RelationshipKind::AttachedTo, slash->id, stems[0]->id).contact,
              ContactReason::GraceSlashStem);
    EXPECT_EQ(relation(scene.builder, RelationshipKind::AttachedTo, slash->id, flag->id).contact,
              ContactReason::GraceSlashStem);
}

TEST(ChordScene, AScoreOfRestsHasStavesAndSymbolsAndNoFindings) {
    const SceneFixture fixture(score_of({rest("whole", 16)}));
    const auto scene = fixture.build();
    EXPECT_FALSE(objects_of(scene.builder, ObjectClass::Staff).empty());
    EXPECT_EQ(objects_of(scene.builder, ObjectClass::Rest).size(), 1u);
    EXPECT_TRUE(objects_of(scene.builder, ObjectClass::Notehead).empty());
    EXPECT_TRUE(scene.provenance.empty());
}

TEST(StaffContacts, NoteheadsOnALineTouchTheirColumnsPieceAndHeadsInASpaceDoNot) {
    // E4 sits on the bottom line; A5 lies above the top line, clear of the staff, and its stem reaches down into it.
    const SceneFixture fixture(score_of({note("E4", "half", 8) + note("A5", "half", 8, "<stem>down</stem>")}));
    const auto scene = fixture.build();
    const auto heads = objects_of(scene.builder, ObjectClass::Notehead);
    ASSERT_EQ(heads.size(), 2u);
    std::vector<const scene::PlacedObject*> pieces;
    for (const auto* staff : objects_of(scene.builder, ObjectClass::Staff)) {
        if (staff->owner.segment) {
            pieces.push_back(staff);
        }
    }
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(relation(scene.builder, RelationshipKind::StaffOverlap, heads[0]->id, pieces[0]->id).contact,
              ContactReason::StaffOverlap);
    EXPECT_FALSE(relation(scene.builder, RelationshipKind::StaffOverlap, heads[1]->id, pieces[1]->id).related);
    // A stem that reaches into the staff is close to it.
    const auto stems = objects_of(scene.builder, ObjectClass::Stem);
    ASSERT_EQ(stems.size(), 2u);
    EXPECT_EQ(relation(scene.builder, RelationshipKind::StemNearStaff, stems[1]->id, pieces[1]->id).contact,
              ContactReason::StemNearStaff);
}

TEST(StaffContacts, InkTouchesItsColumnsPieceExactlyWhereItsOutlineMeetsTheLines) {
    // Heads of every kind on every line and space and beyond, with accidentals, dots and rests, and accidentals that
    // reach out of their column, stems and beams: whatever settles a contact, the ink touches its column's piece
    // exactly where its outline overlaps the piece's lines, a stem where it would have to move to keep the general
    // clearance from them, and a beam where it would have to move up or down to clear them.
    std::vector<std::string> measures;
    for (const char* octave : {"4", "5"}) {
        for (const char* step : {"C", "D", "E", "F", "G", "A", "B"}) {
            const std::string pitch = std::string(step) + octave;
            const std::string sharp = std::string(step) + "#" + octave;
            const std::string flat = std::string(step) + "b" + octave;
            measures.push_back(note(pitch, "quarter", 4) + note(sharp, "eighth", 2) + note(flat, "eighth", 2) +
                               note(pitch, "half", 8));
            measures.push_back(note(pitch, "half", 8, "<dot/>") +
                               note(pitch, "quarter", 4, "<accidental>natural</accidental>"));
        }
    }
    // Sixteenths close together, whose accidentals reach into the column before them.
    std::string close;
    for (const char* pitch : {"F#4", "Gb4", "A#4", "Bb4", "C#5", "Db5", "E#5", "Fb5"}) {
        close += note(pitch, "16th", 1) + note("G4", "16th", 1);
    }
    measures.push_back(close);
    // Beamed eighths across the staff and stems that end inside it, beside it and beyond it.
    measures.push_back(note("C4", "eighth", 2) + note("G5", "eighth", 2) + note("D5", "eighth", 2) +
                       note("F4", "eighth", 2) + note("A3", "quarter", 4, "<stem>up</stem>") +
                       note("C6", "quarter", 4, "<stem>down</stem>"));
    measures.push_back(rest("whole", 16));
    measures.push_back(rest("half", 8) + rest("quarter", 4) + rest("eighth", 2) + rest("16th", 1) + rest("16th", 1));
    measures.push_back(note("G3", "whole", 16));
    measures.push_back(note("D6", "whole", 16));
    const SceneFixture fixture(score_of(measures));
    const auto scene = fixture.build();
    const auto& objects = scene.builder.objects();
    std::size_t touching = 0;
    std::size_t stems_near = 0;
    std::size_t beams_across = 0;
    std::size_t clear = 0;
    const double stem_clearance = style::general_engraving_clearance(fixture.style);
    const auto needs_move = [](const scene::PlacedObject& ink, const scene::PlacedObject& piece,
                               std::initializer_list<MoveDirection> moves, double clearance) {
        return std::ranges::any_of(moves, [&](MoveDirection move) {
            return shape::needs_displacement(ink.shapes.shape, piece.shapes.shape, move, clearance);
        });
    };
    for (const scene::PlacedObject& ink : objects) {
        // A beam without a column of its own meets every column of its measure.
        const bool whole_measure = ink.object_class == ObjectClass::Beam && !ink.owner.segment;
        if (!ink.owner.measure || (!ink.owner.segment && !whole_measure) || ink.object_class == ObjectClass::Staff) {
            continue;
        }
        for (const scene::PlacedObject& piece : objects) {
            if (piece.object_class != ObjectClass::Staff || !piece.owner.segment ||
                piece.owner.measure != ink.owner.measure ||
                (!whole_measure && piece.owner.segment != ink.owner.segment) || piece.owner.lane != ink.owner.lane ||
                piece.owner.staff != ink.owner.staff) {
                continue;
            }
            const bool overlaps = ink.shapes.shape.overlaps(piece.shapes.shape);
            const auto touch = [&](RelationshipKind kind) {
                return relation(scene.builder, kind, ink.id, piece.id).related;
            };
            if (ink.object_class == ObjectClass::Stem) {
                const bool near = needs_move(
                    ink, piece, {MoveDirection::Left, MoveDirection::Right, MoveDirection::Up, MoveDirection::Down},
                    stem_clearance);
                EXPECT_EQ(touch(RelationshipKind::StemNearStaff), near) << ink.id;
                EXPECT_EQ(touch(RelationshipKind::StaffOverlap), !near && overlaps) << ink.id;
                ++(near ? stems_near : clear);
            } else if (ink.object_class == ObjectClass::Beam) {
                const bool across = needs_move(ink, piece, {MoveDirection::Up, MoveDirection::Down}, 0.0);
                EXPECT_EQ(touch(RelationshipKind::BeamAcrossStaff), across) << ink.id;
                EXPECT_EQ(touch(RelationshipKind::StaffOverlap), !across && overlaps) << ink.id;
                beams_across += across ? 1 : 0;
            } else {
                EXPECT_EQ(touch(RelationshipKind::StaffOverlap), overlaps)
                    << collision::debug_text(ink.object_class) << " " << ink.id;
                ++(overlaps ? touching : clear);
            }
        }
    }
    EXPECT_GT(touching, 40u);
    EXPECT_GT(stems_near, 20u);
    EXPECT_GT(beams_across, 0u);
    EXPECT_GT(clear, 10u);
}

TEST(PrimaryScene, ArticulationsComeBeforeTheLinesAndTechnicalMarksOfTheirNotes) {
    // A staccato, a trill with its wavy line and a fingering on one note: the articulation scene's stack is drawn
    // first, then the wavy line, then the technical mark, so their ids follow that order.
    const SceneFixture fixture(score_of({note("C5", "half", 8,
                                              "<notations><articulations><staccato/></articulations>"
                                              "<ornaments><trill-mark/><wavy-line type=\"start\"/></ornaments>"
                                              "<technical><fingering>2</fingering></technical></notations>") +
                                         note("C5", "half", 8,
                                              "<notations><ornaments><wavy-line type=\"stop\"/></ornaments>"
                                              "</notations>")}));
    const auto scene = fixture.build();
    std::optional<collision::ObjectId> stack;
    std::optional<collision::ObjectId> wavy;
    std::optional<collision::ObjectId> fingering;
    for (const auto& object : scene.builder.objects()) {
        const auto* source = object.key.source_id();
        if (source == nullptr) {
            continue;
        }
        if (source->component == ComponentKind::Articulation) {
            stack = object.id;
        } else if (source->component == ComponentKind::Ornament && source->ordinal == 1) {
            wavy = object.id;  // the wavy line is the note's second ornament
        } else if (source->component == ComponentKind::Technical) {
            fingering = object.id;
        }
    }
    ASSERT_TRUE(stack && wavy && fingering);
    EXPECT_LT(*stack, *wavy);
    EXPECT_LT(*wavy, *fingering);
}

TEST(PrimaryScene, LyricsAreDrawnAfterTheFiguredBassAndBeforeTheArpeggios) {
    const SceneFixture fixture(
        score_of({note("C5", "whole", 16,
                       "<notations><arpeggiate/></notations>"
                       "<lyric number=\"1\"><syllabic>single</syllabic><text>la</text></lyric>")}));
    const auto scene = fixture.build();
    const auto lyrics = objects_of(scene.builder, ObjectClass::Lyric);
    const auto arpeggios = objects_of(scene.builder, ObjectClass::Arpeggio);
    ASSERT_EQ(lyrics.size(), 1u);
    ASSERT_EQ(arpeggios.size(), 1u);
    EXPECT_LT(lyrics.front()->id, arpeggios.front()->id);
}

TEST(ChordScene, TheHeadsOfAThirdMayTouch) {
    // The font draws a black notehead a little taller than a space, so the heads of a third overlap by a hair.
    const SceneFixture fixture(
        score_of({note("C5", "quarter", 4) + chord_note("E5", "quarter", 4) + rest("quarter", 4) + rest("half", 8)}));
    const auto scene = fixture.build();
    const auto heads = objects_of(scene.builder, ObjectClass::Notehead);
    ASSERT_EQ(heads.size(), 2u);
    ASSERT_TRUE(heads[0]->shapes.shape.overlaps(heads[1]->shapes.shape));
    EXPECT_EQ(relation(scene.builder, RelationshipKind::AttachedTo, heads[0]->id, heads[1]->id).contact,
              ContactReason::AdjacentNoteheads);
}

}  // namespace
}  // namespace stavel_layout::notation
