// The item bytes of the shared value encoders, the note encoder and the direction record, each case checked
// against its bytes written out by hand.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fingerprint_test_support.h"
#include "stavel/performance/fingerprint/canonical_stream.h"
#include "stavel/performance/fingerprint/field_encoders.h"
#include "stavel/performance/fingerprint/source_direction_record.h"
#include "stavel/performance/fingerprint/source_note_encoder.h"

namespace stavel_performance::fingerprint {
namespace {

namespace model = stavel_model;
namespace playback = stavel_model::playback;
namespace notation = stavel_model::notation;
namespace score = stavel_model::score;
using model::ratio::Ratio;
using testing::Bytes;

// write runs on a fresh hasher, and expected is the same stream spelled out by hand. Many lambdas
// below capture local values by reference, which holds because expect_cases runs them before the
// test returns.
struct Case {
    std::string name;
    std::function<void(Sha256&)> write;
    Bytes expected;
};

void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        Sha256 hasher;
        c.write(hasher);
        EXPECT_EQ(base::to_hex(hasher.finish()), c.expected.digest_hex()) << c.name;
    }
}

// Tag 07 and then the four bytes, lowest first: 300 gives 07 2C 01 00 00.
Bytes u32(std::uint32_t value) {
    return Bytes{}.raw(
        {0x07, int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF), int(value >> 24)});
}

// Appends in place and returns the first argument, so calls can be nested, with the inner call's
// bytes coming first. more must be a different object, as a vector cannot insert its own range
// into itself.
Bytes& append(Bytes& bytes, const Bytes& more) {
    bytes.data.insert(bytes.data.end(), more.data.begin(), more.data.end());
    return bytes;
}

// Writes the numbers as given, without reducing them, so the caller passes the normal form. A
// negative numerator becomes its two's complement: -1 is eight FF bytes.
Bytes ratio(std::int64_t num, std::int64_t den) {
    return Bytes{}.raw({0x0B}).le64(static_cast<std::uint64_t>(num)).le64(static_cast<std::uint64_t>(den));
}

TEST(FieldEncoders, EveryVariantWritesItsCodeAndFieldsInOrder) {
    playback::InstrumentChange change;
    change.id = "i";
    change.instrument.performers = playback::performers::Ensemble{4};
    // The first text is present and follows its flag 03 01 as "L"; the missing second still writes
    // 03 00, so absence takes bytes too.
    change.instrument.virtual_instrument = playback::VirtualInstrument{"L", std::nullopt};
    Bytes change_bytes = Bytes{}.raw({0x05, 0x00}).text("i").raw({0x03, 0x00, 0x05, 0x02, 0x05, 0x01});
    append(change_bytes, u32(4)).raw({0x05, 0x01, 0x03, 0x01}).text("L").raw({0x03, 0x00});

    playback::MidiInstrument halved;
    halved.id = "m";
    halved.midi_channel = 3;
    // 300 is 0x012C and does not fit one byte; it is written under tag 06 as 2C 01. The channel 3
    // goes under tag 05.
    halved.midi_bank = 300;
    halved.volume = Ratio(200, 2);
    // Setting the parts directly puts 200/2 back whatever form the constructor stored, and the
    // encoder must bring it to 100/1.
    halved.volume->num = 200;
    halved.volume->den = 2;
    Bytes midi_bytes = Bytes{}.raw({0x05, 0x02}).text("m").raw({0x05, 0x01, 0x05, 0x03, 0x03, 0x00});
    midi_bytes.raw({0x05, 0x01, 0x06, 0x2C, 0x01, 0x05, 0x00, 0x05, 0x00, 0x05, 0x01});
    append(midi_bytes, ratio(100, 1)).raw({0x05, 0x00, 0x05, 0x00});

    playback::PlayDirective play;
    play.id = "p";
    play.techniques = {playback::technique::Mute{"on"}, playback::technique::OtherPlay{"t", "x"}};
    // The leading 05 03 is the code of a play action. The 05 03 before "t" is the code of
    // OtherPlay within the technique list, where Mute has 1.
    Bytes play_bytes = Bytes{}.raw({0x05, 0x03, 0x03, 0x01}).text("p").count(2);
    play_bytes.raw({0x05, 0x01}).text("on").raw({0x05, 0x03}).text("t").text("x");

    Bytes swung_bytes = Bytes{}.raw({0x05, 0x01});
    append(append(swung_bytes, u32(2)), u32(1)).raw({0x05, 0x02, 0x03, 0x01}).text("s");

    Bytes pitched_bytes = Bytes{}.raw({0x05, 0x00});
    append(pitched_bytes, ratio(121, 2)).raw({0x05, 0x01, 0x09, 0xFF, 0xFF, 0xFF, 0xFF});

    expect_cases({
        {"instrument change", [&](Sha256& h) { encode_playback_action(h, change); }, change_bytes},
        {"midi instrument", [&](Sha256& h) { encode_playback_action(h, halved); }, midi_bytes},
        {"play", [&](Sha256& h) { encode_playback_action(h, play); }, play_bytes},
        {"swung",
         [](Sha256& h) {
             encode_swing(h, playback::swing::Swung{2, 1, playback::SwingType::Sixteenth, "s"});
         },
         swung_bytes},
        {"navigation",
         [](Sha256& h) {
             // Actions without data write their code alone, and Segno and Fine add a text item
             // after theirs.
             encode_navigation(h, score::navigation::DaCapo{});
             encode_navigation(h, score::navigation::Segno{"A"});
             encode_navigation(h, score::navigation::ForwardRepeat{});
             encode_navigation(h, score::navigation::Fine{""});
         },
         Bytes{}.raw({0x05, 0x00, 0x05, 0x02}).text("A").raw({0x05, 0x06, 0x05, 0x05}).text("")},
        {"fermata shapes",
         [](Sha256& h) {
             encode_fermata_shape(h, notation::NamedFermataShape::Curlew);
             encode_fermata_shape(h, notation::OtherFermataShape{"x"});
         },
         Bytes{}.raw({0x05, 0x07, 0x05, 0x08}).text("x")},
        {"pitches",
         [](Sha256& h) {
             encode_pitch(h, SoundingPitch::pitched(Ratio(121, 2), -1));
             encode_pitch(h, SoundingPitch::unpitched(36));
         },
         append(pitched_bytes, Bytes{}.raw({0x05, 0x01, 0x05, 0x24}))},
        {"placements and a breath mark",
         [](Sha256& h) {
             // Placement folds absence into its code, 0 for none, 1 for Above and 2 for Below,
             // instead of writing a flag and a value.
             encode_option_placement(h, std::nullopt);
             encode_option_placement(h, notation::Placement::Above);
             encode_option_placement(h, notation::Placement::Below);
             encode_articulation_kind(h, notation::articulation::BreathMark{notation::BreathMarkValue::Tick});
             encode_articulation_kind(h, notation::articulation::StrongAccent{});
         },
         Bytes{}.raw({0x05, 0x00, 0x05, 0x01, 0x05, 0x02, 0x05, 0x07, 0x05, 0x01, 0x05, 0x06})},
    });
}

/// Everything of a note after its pitch, duration and role up to the articulation flags, when nothing is set.
Bytes unset_playback() {
    // Instruments come first as an empty count. Of the five flags that follow, the first is attack
    // and the last pizzicato; then come the text flag of time_only, the count of ties and one more
    // empty list.
    Bytes bytes = Bytes{}.count(0);
    bytes.raw({0x05, 0x00, 0x05, 0x00, 0x05, 0x00, 0x05, 0x00, 0x05, 0x00, 0x03, 0x00});
    return bytes.count(0).count(0);
}

TEST(SourceNoteEncoder, RolesPlaybackMarksOrnamentsAndArpeggiosWriteTheirItems) {
    score::Note bare;
    bare.written.base = model::music::NoteBase::Quarter;
    bare.duration = Ratio(1, 4);
    // Takes the start of a note's bytes by value and returns it extended. The written quarter and
    // the duration are both 1/4, hence the same ratio twice. The role codes used below are 0 for a
    // plain note, 1 for a cue and 3 for a grace cue.
    const auto head = [](Bytes bytes, std::uint8_t role) {
        append(append(bytes, ratio(1, 4)), ratio(1, 4)).raw({0x05, role});
        return bytes;
    };
    // 04 is the tag of a bool. The three flags come before the articulation list and are derived
    // from it: the next note sets no flag itself, and its staccato, accent and tenuto turn on all
    // three.
    const auto bare_tail = [](Bytes bytes, bool detached, bool accented, bool sustained) {
        bytes.raw({0x04, detached, 0x04, accented, 0x04, sustained});
        return bytes;
    };

    score::Note implied_short = bare;
    implied_short.kind = score::note_kind::Cue{};
    implied_short.articulations = {
        {notation::articulation::Staccato{}}, {notation::articulation::Accent{}}, {notation::articulation::Tenuto{}}};
    // The two leading 05 00 say that there is neither a pitch nor an unpitched part. The one after
    // the role is the tie byte.
    Bytes marks = head(Bytes{}.raw({0x05, 0x00, 0x05, 0x00}), 1).raw({0x05, 0x00});
    append(marks, unset_playback());
    marks = bare_tail(marks, true, true, true).count(3).raw({0x05, 0x02, 0x05, 0x00, 0x05, 0x03});
    // Fermatas, ornaments and arpeggiations close the note, and an empty list still writes its
    // count.
    marks.count(0).count(0).count(0);

    score::Note grace_cue = bare;
    grace_cue.duration = Ratio(1, 4);
    score::GraceSpec spec;
    spec.slash = true;
    spec.make_time = Ratio(1, 8);
    grace_cue.kind = score::note_kind::GraceCue{spec};
    // Both ties go into one byte as two bits: 1 + 2 = 3.
    grace_cue.ties = {true, true};
    Bytes grace_bytes = head(Bytes{}.raw({0x05, 0x00, 0x05, 0x00}), 3);
    // These fields follow the role of a grace note only; the cue above goes from its role straight
    // to the tie byte. Here they are the slash as a present bool, two absent values, and then
    // make_time.
    grace_bytes.raw({0x05, 0x01, 0x04, 0x01, 0x05, 0x00, 0x05, 0x00, 0x05, 0x01});
    append(grace_bytes, ratio(1, 8)).raw({0x05, 0x03});
    append(grace_bytes, unset_playback());
    grace_bytes = bare_tail(grace_bytes, false, false, false).count(0).count(0).count(0).count(0);

    score::Note played = bare;
    // The two absent leading fields write nothing, so the bytes go from the present flag to "I1"
    // and then to 37 = 0x25.
    played.unpitched = score::Unpitched{std::nullopt, std::nullopt, "I1", 37};
    played.playback.instruments = {"I1"};
    played.playback.attack = Ratio(-1, 2);
    // False is not the same as unset: it writes 05 01 04 00 where unset playback has 05 00.
    played.playback.pizzicato = false;
    played.playback.time_only = "1";
    played.playback.ties = {{playback::PlaybackTieType::Stop, "2"}};
    played.fermatas.push_back({notation::NamedFermataShape::Normal, true});
    Bytes played_bytes = Bytes{}.raw({0x05, 0x00, 0x05, 0x01, 0x03, 0x01}).text("I1").raw({0x05, 0x01, 0x05, 0x25});
    played_bytes = head(played_bytes, 0).raw({0x05, 0x00}).count(1).text("I1").raw({0x05, 0x01});
    append(played_bytes, ratio(-1, 2)).raw({0x05, 0x00, 0x05, 0x00, 0x05, 0x00, 0x05, 0x01, 0x04, 0x00});
    played_bytes.raw({0x03, 0x01}).text("1").count(1).raw({0x05, 0x01, 0x03, 0x01}).text("2").count(0);
    played_bytes = bare_tail(played_bytes, false, false, false);
    played_bytes.count(0).count(1).raw({0x05, 0x00, 0x05, 0x01, 0x03, 0x00});
    played_bytes.count(0).count(0);

    score::Note ornamented = bare;
    ornamented.pitch = model::music::Pitch{model::music::Step::D, Ratio(1, 2), -1};
    notation::OrnamentMark mordent;
    mordent.kind = notation::ornament::Mordent{true, true, notation::Placement::Above, std::nullopt};
    mordent.trill_sound.start_note = notation::StartNote::Upper;
    mordent.trill_sound.beats = Ratio(3, 1);
    mordent.in_chord = true;
    notation::OrnamentAccidentalMark sharp;
    sharp.accidental = notation::Accidental::Sharp;
    sharp.placement = notation::Placement::Below;
    mordent.accidental_marks.push_back(sharp);
    notation::OrnamentMark turn;
    turn.kind = notation::ornament::Turn{notation::TurnKind::DelayedInvertedTurn, true};
    notation::OrnamentMark wavy;
    wavy.kind = notation::ornament::WavyLine{notation::SpannerPhase::Stop, 2};
    ornamented.ornaments = {mordent, turn, wavy};
    notation::ArpeggiationMark bracket;
    bracket.kind = notation::arpeggiation::NonArpeggiate{notation::NonArpeggiateEndpoint::Bottom};
    ornamented.arpeggiations = {bracket};
    Bytes ornament_bytes = Bytes{}.raw({0x05, 0x01, 0x05, 0x01});
    append(ornament_bytes, ratio(1, 2)).raw({0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x00});
    ornament_bytes = head(ornament_bytes, 0).raw({0x05, 0x00});
    append(ornament_bytes, unset_playback());
    ornament_bytes = bare_tail(ornament_bytes, false, false, false).count(0).count(0).count(3);
    // These two values are read from the enums, so the test fixes their place in the stream and
    // not their numbers; the other codes here are literal.
    const std::uint8_t sharp_value = static_cast<std::uint8_t>(notation::Accidental::Sharp);
    const std::uint8_t stop_phase = static_cast<std::uint8_t>(notation::SpannerPhase::Stop);
    ornament_bytes.raw({0x05, 0x02, 0x04, 0x01, 0x04, 0x01, 0x05, 0x01, 0x05, 0x00});
    // Start note Upper is present with code 0, three settings are absent, and the fifth is beats
    // with 3/1. Two more absent settings follow, then 1 for in_chord.
    ornament_bytes.raw({0x05, 0x01, 0x05, 0x00, 0x05, 0x00, 0x05, 0x00, 0x05, 0x00, 0x05, 0x01});
    append(ornament_bytes, ratio(3, 1)).raw({0x05, 0x00, 0x05, 0x00, 0x05, 0x01}).count(1);
    ornament_bytes.raw({0x05, sharp_value, 0x05, 0x02});
    // Seven absent sound settings and an in_chord of 0, eight pairs in all, as the turn and the
    // wavy line leave them unset.
    const Bytes unset_sound =
        Bytes{}.raw({0x05, 0x00, 0x05, 0x00, 0x05, 0x00, 0x05, 0x00, 0x05, 0x00, 0x05, 0x00, 0x05, 0x00, 0x05, 0x00});
    ornament_bytes.raw({0x05, 0x01, 0x05, 0x03, 0x04, 0x01});
    append(ornament_bytes, unset_sound).count(0);
    ornament_bytes.raw({0x05, 0x06, 0x05, stop_phase, 0x05, 0x02});
    append(ornament_bytes, unset_sound).count(0);
    ornament_bytes.count(1).raw({0x05, 0x01, 0x05, 0x03, 0x05, 0x01, 0x05, 0x00});

    expect_cases({
        {"cue with three marks", [&](Sha256& h) { encode_source_note(h, implied_short); }, marks},
        {"grace cue", [&](Sha256& h) { encode_source_note(h, grace_cue); }, grace_bytes},
        {"unpitched with playback", [&](Sha256& h) { encode_source_note(h, played); }, played_bytes},
        {"ornaments and a bracket", [&](Sha256& h) { encode_source_note(h, ornamented); }, ornament_bytes},
    });
}

TEST(DirectionRecord, OffsetTempoNavigationSoundAndComponentsInOrder) {
    const Bytes empty_sound = Bytes{}
                                  .raw({0x05, 0x00, 0x05, 0x00, 0x05, 0x00, 0x05, 0x00, 0x05, 0x00, 0x05, 0x00, 0x05,
                                        0x00, 0x05, 0x00, 0x05, 0x00})
                                  .count(0)
                                  .raw({0x05, 0x00, 0x05, 0x00});
    // Nine absent options take 18 bytes, an empty count 9 and the last two options 4, which makes
    // 31. This guards the hand-written list itself.
    EXPECT_EQ(empty_sound.data.size(), 31U);
    Bytes empty = Bytes{}.raw({0x05, 0x00, 0x05, 0x00, 0x03, 0x00}).count(0);
    append(empty, empty_sound).count(0);

    score::DirectionMark full;
    full.offset = playback::PlaybackOffset{Ratio(1, 4), true};
    full.semantic_tempo = score::SemanticTempo{Ratio(120, 1), score::TempoSource::Sound};
    full.navigation.time_only = "1, 2";
    full.navigation.actions = {score::navigation::DaCapo{}, score::navigation::Segno{"A"},
                               score::navigation::ForwardRepeat{}};
    full.sound.tempo = Ratio(60, 1);
    full.sound.pizzicato = false;
    full.sound.pan = Ratio(90, 1);
    full.sound.pan->num = 90;
    // The fields are set directly to get the denominator -1. The encoder must move the sign to the
    // numerator, so 90/-1 is expected as -90/1.
    full.sound.pan->den = -1;
    full.sound.soft_pedal = playback::pedal::Up{};
    full.sound.sostenuto_pedal = playback::pedal::Down{};
    full.sound.actions = {playback::MidiDevice{}};
    full.sound.swing = playback::swing::Straight{};
    full.sound.offset = playback::PlaybackOffset{Ratio(1, 2), std::nullopt};
    // The sound's id and the placement below are set but have no bytes in the expected stream, so
    // neither may change the digest.
    full.sound.id = "ignored";
    full.placement = notation::Placement::Below;
    score::direction::SegnoCoda coda;
    coda.coda = true;
    score::direction::Dynamics dynamics;
    // Both marks end up with the text "sfz"; only the codes, 0 for Standard and 1 for Other, keep
    // them apart.
    dynamics.marks = {score::dynamic::Standard{"sfz"}, score::dynamic::Other{{}}};
    std::get<score::dynamic::Other>(dynamics.marks[1]).text.text = "sfz";
    score::direction::Rehearsal rehearsal;
    rehearsal.text = "dolce";
    score::direction::Pedal sostenuto;
    sostenuto.pedal_type = score::PedalType::Sostenuto;
    sostenuto.number = 2;
    score::direction::Line octave;
    // A line writes only its code 5: neither its kind nor the 15 appears in the expected bytes.
    octave.kind = score::line_kind::OctaveShift{15, std::nullopt};
    full.components = {score::direction::SegnoCoda{}, coda, dynamics, rehearsal, sostenuto, octave};

    Bytes full_bytes = Bytes{}.raw({0x05, 0x01});
    append(full_bytes, ratio(1, 4)).raw({0x05, 0x01, 0x04, 0x01, 0x05, 0x01});
    append(full_bytes, ratio(120, 1)).raw({0x05, 0x01, 0x03, 0x01}).text("1, 2").count(3);
    full_bytes.raw({0x05, 0x00, 0x05, 0x02}).text("A").raw({0x05, 0x06, 0x05, 0x01});
    append(full_bytes, ratio(60, 1)).raw({0x05, 0x00, 0x05, 0x00, 0x05, 0x01, 0x04, 0x00, 0x05, 0x01});
    append(full_bytes, ratio(-90, 1)).raw({0x05, 0x00, 0x05, 0x00, 0x05, 0x02, 0x05, 0x01}).count(1);
    full_bytes.raw({0x05, 0x01, 0x03, 0x00, 0x05, 0x00}).text("").raw({0x05, 0x01, 0x05, 0x00, 0x03, 0x00});
    append(full_bytes.raw({0x05, 0x01}), ratio(1, 2)).raw({0x05, 0x00}).count(6);
    full_bytes.raw({0x05, 0x03, 0x05, 0x00, 0x05, 0x03, 0x05, 0x01, 0x05, 0x00}).count(2);
    full_bytes.raw({0x05, 0x00}).text("sfz").raw({0x05, 0x01}).text("sfz").raw({0x05, 0x02}).text("dolce");
    full_bytes.raw({0x05, 0x04, 0x05, 0x06, 0x05, 0x02, 0x05, 0x05});

    expect_cases({
        {"nothing set", [](Sha256& h) { encode_direction(h, score::DirectionMark{}); }, empty},
        {"everything set", [&](Sha256& h) { encode_direction(h, full); }, full_bytes},
    });
}

}  // namespace
}  // namespace stavel_performance::fingerprint
