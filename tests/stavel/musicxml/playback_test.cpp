// Playback content: sound attributes and actions, play-order attributes, swing, offsets, MIDI and instrument
// declarations, each value the reader keeps or refuses with its capability note.
#include <gtest/gtest.h>

#include "reader_test_support.h"

namespace stavel_musicxml {
namespace {

namespace playback = stavel_model::playback;
namespace score = stavel_model::score;
using stavel_model::ratio::Ratio;
using testing::kDivisionsOne;
using testing::notes_of;
using testing::one_part;
using testing::read;

// Collects the codes of the playback capability notes, in the order the reader's warnings hold
// them. Warnings of other kinds are passed over, so a test that compares this list says nothing
// about skipped elements or repairs. Comparisons against it are sensitive to order and to repeats.
std::vector<std::string> capability_codes(const ParsedScore& parsed) {
    std::vector<std::string> codes;
    for (const auto& note : notes_of<error::PlaybackCapability>(parsed)) {
        codes.push_back(note.code);
    }
    return codes;
}

/// The direction a bare sound element of the first measure becomes.
const score::DirectionMark& sound_direction(const ParsedScore& parsed) {
    // Only the first part's first measure is searched, and the first direction in it wins, so a
    // test document should put the sound under test before any other direction.
    for (const auto& event : parsed.score.parts.at(0).measures.at(0).events) {
        if (const auto* mark = std::get_if<score::DirectionMark>(&event.kind)) {
            return *mark;
        }
    }
    // ADD_FAILURE marks the test as failed but does not stop it, so something must still be
    // returned. The static mark outlives the call, which keeps the returned reference valid.
    ADD_FAILURE() << "no direction";
    static const score::DirectionMark none;
    return none;
}

// One sound element and the complete list of codes it must produce. An empty list means the
// element is read without any capability note.
struct SoundCase {
    std::string sound;  ///< the sound element
    std::vector<std::string> codes;
};

TEST(Sound, AttributesKeptOrRefused) {
    // The first case shows that dynamics="1" raises no note, so in the later cases the code
    // belongs to the attribute beside it. The values sit near the limits: tempo 0 is accepted and
    // -1 refused, "1 , 2" passes as time-only while "1,3,2", which is out of order, does not. A
    // swing whose first and second are both bad reports only the first. In the long last case the
    // codes follow the order of the elements, and the midi-instrument without an id reports just
    // that, not its channel 40.
    const SoundCase cases[] = {
        {"<sound tempo=\"0\" dynamics=\"1\"/>", {}},
        {"<sound tempo=\"-1\" dynamics=\"1\"/>", {"playback.sound.tempo.invalid"}},
        {"<sound tempo=\"fast\" dynamics=\"1\"/>", {"playback.sound.tempo.invalid"}},
        {"<sound divisions=\"0\" dynamics=\"1\"/>", {"playback.sound.divisions.invalid"}},
        {"<sound damper-pedal=\"100.5\" dynamics=\"1\"/>", {"playback.sound.damper_pedal.invalid"}},
        {"<sound segno=\"   \" dynamics=\"1\"/>", {"playback.navigation.segno.empty"}},
        {"<sound dacapo=\"Yes\" dynamics=\"1\"/>", {"playback.navigation.dacapo.invalid"}},
        {"<sound time-only=\"1,3,2\"/>", {"playback.time_only.invalid"}},
        {"<sound time-only=\"0\"/>", {"playback.time_only.invalid"}},
        {"<sound time-only=\"\"/>", {"playback.time_only.invalid"}},
        {"<sound time-only=\"1 , 2\"/>", {}},
        {"<sound><swing><first>2</first></swing></sound>", {"playback.swing.second.invalid"}},
        {"<sound><swing><first>0</first><second>x</second></swing></sound>", {"playback.swing.first.invalid"}},
        {"<sound><swing><first>2</first><second>1</second><swing-type>quarter</swing-type></swing></sound>",
         {"playback.swing.type.invalid"}},
        {"<sound><midi-device port=\"17\">d</midi-device><midi-instrument><midi-channel>40</midi-channel>"
         "</midi-instrument><play><mute> cup </mute><semi-pitched>middle</semi-pitched><other-play/><foo/></play>"
         "<instrument-change/><bar/><offset sound=\"maybe\">1</offset></sound>",
         {"playback.midi_device.port.invalid", "playback.midi_instrument.id.missing",
          "playback.play.semi-pitched.invalid", "playback.play.other.type.missing", "playback.play.child.unsupported",
          "playback.instrument_change.id.missing", "playback.sound.child.unsupported",
          "playback.offset.sound.invalid"}},
    };
    for (const auto& c : cases) {
        auto parsed = read(one_part({kDivisionsOne + c.sound}));
        // The whole vector is compared, so an additional note fails the case as surely as a
        // missing one. The element is printed because all cases share this line.
        EXPECT_EQ(capability_codes(parsed), c.codes) << c.sound;
    }
}

TEST(Sound, ValuesAndActions) {
    // Good and bad values are mixed in one element to show that a refused part does not take its
    // neighbours with it. The swing holds both straight and an unreadable first, and straight
    // decides.
    auto parsed = read(one_part(
        {kDivisionsOne + "<sound tempo=\"0\" damper-pedal=\"yes\" soft-pedal=\"no\" sostenuto-pedal=\"50\" "
                         "segno=\" a   b \" dacapo=\"no\" time-only=\"1 , 2\"><swing><straight/><first>x</first>"
                         "</swing><midi-device port=\"17\">d</midi-device><play><mute> cup </mute></play>"
                         "<offset sound=\"maybe\">1</offset></sound>"}));
    const auto& mark = sound_direction(parsed);
    // Zero is a real tempo here and is kept as 0/1.
    EXPECT_EQ(mark.sound.tempo, Ratio(0, 1));
    // The pedal attributes share one value type with three forms: "yes" becomes Down, "no" becomes
    // Up, and a number such as 50 becomes a Depth in percent.
    EXPECT_TRUE(std::holds_alternative<playback::pedal::Down>(*mark.sound.damper_pedal));
    EXPECT_TRUE(std::holds_alternative<playback::pedal::Up>(*mark.sound.soft_pedal));
    EXPECT_EQ(std::get<playback::pedal::Depth>(*mark.sound.sostenuto_pedal).percent, Ratio(50, 1));
    EXPECT_TRUE(std::holds_alternative<playback::swing::Straight>(*mark.sound.swing));
    // The actions are the midi-device and the play, in document order. Swing and offset have
    // fields of their own and are not counted. The assertion also guards the indexing below.
    ASSERT_EQ(mark.sound.actions.size(), 2U);
    // Port 17 is refused, yet the device stays in the list with its port left empty.
    EXPECT_FALSE(std::get<playback::MidiDevice>(mark.sound.actions[0]).port);
    const auto& play = std::get<playback::PlayDirective>(mark.sound.actions[1]);
    EXPECT_EQ(play.techniques.at(0), playback::PlayTechnique{playback::technique::Mute{"cup"}});
    ASSERT_TRUE(mark.sound.offset);
    // The offset is written in divisions and stored as a fraction of a whole note: with one
    // division to the quarter, 1 becomes 1/4.
    EXPECT_EQ(mark.sound.offset->duration, Ratio(1, 4));
    EXPECT_FALSE(mark.sound.offset->sound);
    // dacapo="no" is valid but asks for nothing, so the segno is the single navigation action.
    ASSERT_EQ(mark.navigation.actions.size(), 1U);
    // The segno label is trimmed and its inner run of spaces collapsed, from " a   b " to "a b".
    EXPECT_EQ(mark.navigation.actions[0], score::NavigationAction{score::navigation::Segno{"a b"}});
    // Unlike the segno, time-only keeps its inner spaces exactly as written once it has passed the
    // check.
    EXPECT_EQ(mark.navigation.time_only, "1 , 2");
}

TEST(Instruments, DeclarationsOfTheScorePart) {
    auto parsed = read(
        "<score-partwise><part-list><score-part id=\"P1\"><part-name>Drums</part-name>"
        "<score-instrument id=\"P1-I1\"><instrument-name>Snare</instrument-name><solo/><ensemble>4</ensemble>"
        "</score-instrument><score-instrument id=\"P1-I2\"><ensemble>0</ensemble></score-instrument>"
        "<score-instrument><instrument-name>Bass</instrument-name></score-instrument>"
        "<midi-instrument id=\"P1-I1\"><midi-channel>10</midi-channel><midi-bank>16385</midi-bank>"
        "<midi-unpitched>39</midi-unpitched><volume>101</volume><pan>-180</pan></midi-instrument>"
        "</score-part></part-list><part id=\"P1\"><measure number=\"1\">" +
        kDivisionsOne +
        "<note><unpitched><display-step>C</display-step><display-octave>5</display-octave></unpitched>"
        "<duration>1</duration><instrument id=\"P1-I1\"/><type>quarter</type></note></measure></part>"
        "</score-partwise>");
    const auto& labels = parsed.score.parts.at(0).labels;
    ASSERT_EQ(labels.instruments.size(), 3U);
    // The first instrument declares both solo and ensemble. Solo is kept, and the clash is
    // reported as the ensemble conflict below.
    EXPECT_TRUE(std::holds_alternative<playback::performers::Solo>(*labels.instruments[0].playback.performers));
    // The number comes from the midi-instrument with the same id and is stored as written, without
    // a shift.
    EXPECT_EQ(labels.instruments[0].unpitched, 39);
    // An ensemble of 0 is still an ensemble, but one of unstated size.
    EXPECT_FALSE(std::get<playback::performers::Ensemble>(*labels.instruments[1].playback.performers).size);
    // An instrument without an id is reported but not dropped, so it keeps its place in the list
    // under an empty id.
    EXPECT_EQ(labels.instruments[2].id, "");
    const auto& midi = std::get<playback::MidiInstrument>(labels.playback.actions.at(0));
    EXPECT_EQ(midi.midi_channel, 10);
    // Bank 16385 and volume 101 are refused one by one, while channel 10 and pan -180 from the
    // same element are kept.
    EXPECT_FALSE(midi.midi_bank);
    EXPECT_FALSE(midi.volume);
    EXPECT_EQ(midi.pan, Ratio(-180, 1));
    const auto& note = testing::note_event(parsed, 0, 0);
    // The note names P1-I1 in its instrument element and takes that instrument's unpitched number.
    EXPECT_EQ(note.unpitched->midi_unpitched, 39);
    // The midi-instrument codes come before the score-instrument ones, although the elements stand
    // the other way round in the document.
    EXPECT_EQ(capability_codes(parsed),
              (std::vector<std::string>{
                  "playback.midi_instrument.bank.invalid", "playback.midi_instrument.volume.invalid",
                  "playback.score_instrument.ensemble.conflict", "playback.score_instrument.ensemble.size.invalid",
                  "playback.score_instrument.id.missing"}));
}

}  // namespace
}  // namespace stavel_musicxml
