/*
 * Checks the MIDI export on small performance plans put together by hand, so that each expected
 * channel, tick and value can be worked out on paper. Most tests build a plan, run prepare on it
 * and look at the prepared events and diagnostics; a few run encode and read the bytes back.
 * Positions in a plan are quarters, and at the default 480 ticks to the quarter position 2 is tick
 * 960. Issues are expected as diagnostics under default options, and the strict options must turn
 * the same plan into an error.
 */
#include "stavel/midi/exporter/export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "base/midi_file.h"
#include "plan_fixture.h"

namespace stavel_midi::exporter {
namespace {

using smf::PreparedMessageKind;
using testing::NoteSpec;
using testing::PlanBuilder;
using testing::Ratio;

/// (kind, channel, first data byte, second data byte) of every channel message, in file order.
std::vector<std::tuple<PreparedMessageKind, int, int, int, std::uint64_t>> channel_messages(const PreparedMidi& midi) {
    // The tuple ends with the tick, after the three message values, so the tests can check timing
    // as well as content.
    std::vector<std::tuple<PreparedMessageKind, int, int, int, std::uint64_t>> out;
    for (const auto& e : midi.events) {
        // This relies on the order of the enumerators: note-on, note-off and pitch bend, which the
        // tests read through this function, must not sort before ControlChange, or they would drop
        // out unnoticed.
        if (e.message.kind() >= PreparedMessageKind::ControlChange) {
            out.emplace_back(e.message.kind(), e.message.a(), e.message.b(), e.message.c(), e.tick);
        }
    }
    return out;
}

std::vector<int> note_on_channels(const PreparedMidi& midi) {
    // The result has one entry for each note written, so tests also use its size to count the
    // notes that got through.
    std::vector<int> out;
    for (const auto& [kind, channel, key, velocity, tick] : channel_messages(midi)) {
        if (kind == PreparedMessageKind::NoteOn) {
            out.push_back(channel);
        }
    }
    return out;
}

TEST(MidiExport, SizeChecksCountNotesAndTieMembersBeforeAnyWork) {
    // Three notes with four written members: 2N + T = 10, 36N + 1 = 109, 3N + 1 = 10.
    const auto plan = PlanBuilder()
                          .note({Ratio(0, 1), Ratio(1, 1)}, 2)
                          .note({Ratio(1, 1), Ratio(2, 1)})
                          .note({Ratio(2, 1), Ratio(3, 1)})
                          .build();
    // A pointer to member lets one loop try three different limits; each case names the option,
    // the exact need of the plan and the resource the refusal must report.
    struct Case {
        std::uint64_t MidiExportOptions::*limit;
        std::uint64_t value;
        MidiResource resource;
    };
    for (const Case& c : {Case{&MidiExportOptions::max_lowered_events, 10, MidiResource::LoweredEvents},
                          Case{&MidiExportOptions::max_prepared_events, 109, MidiResource::PreparedEvents},
                          Case{&MidiExportOptions::max_diagnostics, 10, MidiResource::Diagnostics}}) {
        MidiExportOptions options;
        // A limit equal to the need is accepted and one less is refused, which fixes both the
        // formula and the comparison. The first note has two tie members and the others one each,
        // so T is 4.
        options.*c.limit = c.value;
        EXPECT_TRUE(prepare(plan, options).has_value());
        options.*c.limit = c.value - 1;
        const auto refused = prepare(plan, options);
        ASSERT_FALSE(refused.has_value());
        const auto* exceeded = std::get_if<ResourceLimitExceeded>(&refused.error());
        ASSERT_NE(exceeded, nullptr);
        EXPECT_EQ(exceeded->resource, c.resource);
        // The error gives the full need and not just that the limit was passed, so a caller can
        // tell how far to raise it.
        EXPECT_EQ(exceeded->required, c.value);
        EXPECT_EQ(exceeded->limit, c.value - 1);
    }
}

TEST(MidiExport, PedalledPianoPieceIsNotRefusedByTheSizeEstimate) {
    // Two thousand pedal changes on a two-staff piano: the estimate is 36N + 2M + 1 + C x (96L + 16384), above the
    // historical bound of 32,000,000 but far below the application's.
    PlanBuilder builder;
    builder.instrument(0, 0).instrument(0, 1);
    // Each round presses the damper at quarter i and lifts it half a quarter later, for example at
    // 3 and 7/2. The keys run from 48 to 71 and start over, so the same key comes back every 24
    // notes.
    for (int i = 0; i < 1000; ++i) {
        builder.note({Ratio(i, 1), Ratio(i + 1, 1), Ratio(48 + i % 24, 1)});
        builder.pedal(Ratio(i, 1), Ratio(1, 1)).pedal(Ratio(2 * i + 1, 2), Ratio(0, 1));
    }
    const auto plan = builder.build();
    // The default options must accept the plan, since a long pedalled piece is ordinary music.
    const auto encoded = encode(plan, MidiExportOptions{});
    ASSERT_TRUE(encoded.has_value()) << error_text(encoded.error());
    const auto file = base::read_midi_file(encoded->bytes);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->tracks.size(), 2U);

    MidiExportOptions historical;
    // Lowering this one bound on the same plan brings the refusal back, which shows that the
    // default bound is what lets the piece through.
    historical.max_prepared_events = 32'000'000;
    const auto refused = encode(plan, historical);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(std::get<ResourceLimitExceeded>(refused.error()).resource, MidiResource::PreparedEvents);
}

TEST(MidiExport, FormatZeroWritesOneTrackAndBytesMatchEncode) {
    const auto plan = PlanBuilder().tempo(Ratio(0, 1), Ratio(120, 1)).note({Ratio(0, 1), Ratio(1, 1)}).build();
    MidiExportOptions options;
    options.format = SmfFormat::Format0;
    const auto encoded = encode(plan, options);
    ASSERT_TRUE(encoded.has_value());
    const auto file = base::read_midi_file(encoded->bytes);
    ASSERT_TRUE(file.has_value());
    // Format 0 holds everything in one track, so the tempo and the note have to be merged there.
    EXPECT_EQ(file->format, base::MidiFileFormat::SingleTrack);
    EXPECT_EQ(file->tracks.size(), 1U);
    // The two entry points must give identical bytes for the same plan and options.
    EXPECT_EQ(*encode_bytes(plan, options), encoded->bytes);
    EXPECT_EQ(encoded->ticks_per_quarter, 480);
    // One quarter at 480 ticks ends at tick 480.
    EXPECT_EQ(encoded->end_tick, 480U);
}

TEST(MidiExport, MicrotoneUnderApplicationOptionsIsReportedAndTheRestWritten) {
    const auto plan = PlanBuilder()
                          .note({Ratio(0, 1), Ratio(1, 1), Ratio(121, 2)})
                          .note({Ratio(0, 1), Ratio(1, 1), Ratio(64, 1)})
                          .build();
    const auto midi = prepare(plan, MidiExportOptions{});
    ASSERT_TRUE(midi.has_value());
    // Pitch 121/2 is 60.5, halfway between two keys, and the default policy reports it instead of
    // choosing one. The other note, on 64, must still be written.
    ASSERT_EQ(midi->diagnostics.size(), 1U);
    const auto* routing_issue = std::get_if<routing::MidiRoutingDiagnostic>(&midi->diagnostics[0]);
    ASSERT_NE(routing_issue, nullptr);
    EXPECT_EQ(routing_issue->issue.kind, routing::MidiRoutingIssueKind::FractionalPitch);
    EXPECT_EQ(note_on_channels(*midi).size(), 1U);

    MidiExportOptions strict;
    strict.fail_on_routing_issue = true;
    // With the strict option the same issue is returned as the error of prepare, and no events
    // come back.
    EXPECT_TRUE(std::holds_alternative<routing::MidiRoutingDiagnostic>(prepare(plan, strict).error()));
}

TEST(MidiRouting, InstrumentsKeepTheirChannelsAndChordsShareOne) {
    // A chord of one instrument, then a second instrument while it sounds, then the second alone after the first
    // stopped: channels are never handed to another instrument.
    const auto plan = PlanBuilder()
                          .note({Ratio(0, 1), Ratio(2, 1), Ratio(60, 1)})
                          .note({Ratio(0, 1), Ratio(2, 1), Ratio(64, 1)})
                          .note({Ratio(0, 1), Ratio(2, 1), Ratio(67, 1)})
                          .note({Ratio(1, 1), Ratio(2, 1), Ratio(72, 1), 0, 1})
                          .note({Ratio(3, 1), Ratio(4, 1), Ratio(72, 1), 0, 1})
                          .build();
    const auto midi = prepare(plan, MidiExportOptions{});
    ASSERT_TRUE(midi.has_value());
    // Three chord notes on channel 0, then the second instrument on channel 1 twice. Its last note
    // starts at 3, when channel 0 has been silent since 2, and still stays on channel 1.
    EXPECT_EQ(note_on_channels(*midi), (std::vector<int>{0, 0, 0, 1, 1}));
}

TEST(MidiRouting, PitchBendGivesEachBendItsChannelWithSensitivitySetup) {
    const auto plan = PlanBuilder()
                          .note({Ratio(0, 1), Ratio(1, 1), Ratio(60, 1)})
                          .note({Ratio(0, 1), Ratio(1, 1), Ratio(241, 4)})
                          .note({Ratio(0, 1), Ratio(1, 1), Ratio(239, 4)})
                          .build();
    MidiExportOptions options;
    // Bends reach 2 semitones and 0 cents either way.
    options.microtone_policy = {routing::MicrotoneHandling::PitchBend, {2, 0}};
    const auto midi = prepare(plan, options);
    ASSERT_TRUE(midi.has_value());
    // A pitch bend acts on a whole channel, so 60, 60.25 and 59.75 sounding together need three
    // channels.
    EXPECT_EQ(note_on_channels(*midi), (std::vector<int>{0, 1, 2}));
    std::vector<std::pair<int, int>> bends;  // channel, value
    int sensitivity_messages = 0;
    for (const auto& [kind, channel, a, b, tick] : channel_messages(*midi)) {
        if (kind == PreparedMessageKind::PitchBend) {
            bends.emplace_back(channel, 0);
        }
        // Controller 6 is data entry, which carries the semitones of the bend range. A receiver
        // must know the range before a bend means anything, so one such message is expected on
        // each of the three channels.
        if (kind == PreparedMessageKind::ControlChange && a == 6) {
            EXPECT_EQ(b, 2);
            ++sensitivity_messages;
        }
    }
    EXPECT_EQ(sensitivity_messages, 3);
    std::vector<std::uint32_t> values;
    for (const auto& e : midi->events) {
        if (e.message.kind() == PreparedMessageKind::PitchBend) {
            // The bend is a 14-bit number and is read from the wide value of the message. For
            // 60.25 the offset is 0.25 x 819100 / 200 = 1023.875, rounded to 1024, so the bend is
            // 9216.
            values.push_back(e.message.wide());
        }
    }
    // 60 is the centre; a quarter tone up is 8192 + round(0.25 x 819100 / 200); down is 8192 - 1024.
    EXPECT_EQ(values, (std::vector<std::uint32_t>{8192, 9216, 7168}));
}

TEST(MidiRouting, KeyOutOfRangeBendOutOfRangeAndVelocity) {
    struct Case {
        Ratio pitch;
        // Velocity is a share of 127: 1/255 gives 0.498 and rounds to 0, which MIDI would take as
        // a release, while 1/254 gives exactly 0.5 and rounds up to 1.
        Ratio velocity;
        routing::MicrotonePolicy policy;
        // Without a value the note is expected to be written with no issue checked.
        std::optional<routing::MidiRoutingIssueKind> issue;
    };
    const routing::MicrotonePolicy nearest{routing::MicrotoneHandling::Nearest, {}};
    // A range of 40 cents cannot reach 60.5, which lies 50 cents from the keys on both sides.
    const routing::MicrotonePolicy narrow_bend{routing::MicrotoneHandling::PitchBend, {0, 40}};
    // With no range at all even the 25 cents of 60.25 are too many.
    const routing::MicrotonePolicy no_bend{routing::MicrotoneHandling::PitchBend, {0, 0}};
    // The pitch cases sit at the edges of the keys 0 to 127: -1/2 is refused although the nearest
    // policy may round, and 128 is one too high.
    for (const Case& c : {
             Case{Ratio(121, 2), Ratio(1, 1), nearest, std::nullopt},
             Case{Ratio(-1, 2), Ratio(1, 1), nearest, routing::MidiRoutingIssueKind::KeyOutOfRange},
             Case{Ratio(128, 1), Ratio(1, 1), {}, routing::MidiRoutingIssueKind::KeyOutOfRange},
             Case{Ratio(121, 2), Ratio(1, 1), narrow_bend, routing::MidiRoutingIssueKind::BendOutOfRange},
             Case{Ratio(241, 4), Ratio(1, 1), no_bend, routing::MidiRoutingIssueKind::BendOutOfRange},
             Case{Ratio(60, 1), Ratio(0, 1), {}, routing::MidiRoutingIssueKind::VelocityOutOfRange},
             Case{Ratio(60, 1), Ratio(1, 255), {}, routing::MidiRoutingIssueKind::VelocityOutOfRange},
             Case{Ratio(60, 1), Ratio(1, 254), {}, std::nullopt},
         }) {
        const auto plan = PlanBuilder().note({Ratio(0, 1), Ratio(1, 1), c.pitch, 0, 0, c.velocity}).build();
        MidiExportOptions options;
        options.microtone_policy = c.policy;
        const auto midi = prepare(plan, options);
        // An issue with a note is not an error under these options, so prepare has to succeed in
        // every case and the report is looked for among the diagnostics.
        ASSERT_TRUE(midi.has_value());
        if (c.issue) {
            ASSERT_EQ(midi->diagnostics.size(), 1U) << stavel_model::ratio::to_string(c.pitch);
            EXPECT_EQ(std::get<routing::MidiRoutingDiagnostic>(midi->diagnostics[0]).issue.kind, *c.issue);
        } else {
            EXPECT_EQ(note_on_channels(*midi).size(), 1U) << stavel_model::ratio::to_string(c.pitch);
        }
    }
}

TEST(MidiRouting, PitchedNotesOnThePercussionChannelPlayTheirKeysAsDrums) {
    // A drum part written with pitches on MIDI channel 10, as a General MIDI player reads it: each whole key is a
    // drum, never bent, and the part's damper reaches that channel; a fractional pitch there has no drum.
    constexpr std::uint8_t kDrums = 9;
    const routing::MicrotonePolicy bend{routing::MicrotoneHandling::PitchBend, {2, 0}};
    const auto plan = PlanBuilder()
                          .instrument(0, 0, std::nullopt, kDrums)
                          .pedal(Ratio(0, 1), Ratio(1, 1))
                          .note({Ratio(0, 1), Ratio(1, 1), Ratio(36, 1), 0, 0, Ratio(1, 1), kDrums})
                          .note({Ratio(0, 1), Ratio(1, 1), Ratio(42, 1), 0, 0, Ratio(1, 1), kDrums})
                          .note({Ratio(1, 1), Ratio(2, 1), Ratio(77, 2), 0, 0, Ratio(1, 1), kDrums})
                          .build();
    // Both policies must agree, because on this channel a key selects a drum and bending it would
    // not give the pitch between two drums.
    for (const routing::MicrotonePolicy& policy : {routing::MicrotonePolicy{}, bend}) {
        MidiExportOptions options;
        options.microtone_policy = policy;
        const auto midi = prepare(plan, options);
        ASSERT_TRUE(midi.has_value());
        std::vector<std::tuple<int, int>> drums;  // channel, key
        bool bent = false;
        bool damper_on_drums = false;
        for (const auto& [kind, channel, data, value, tick] : channel_messages(*midi)) {
            if (kind == PreparedMessageKind::NoteOn) {
                drums.emplace_back(channel, data);
            }
            bent = bent || kind == PreparedMessageKind::PitchBend;
            // Controller 64 is the damper pedal.
            damper_on_drums =
                damper_on_drums || (kind == PreparedMessageKind::ControlChange && data == 64 && channel == kDrums);
        }
        // The two whole keys are written on the drum channel. The third note, 77/2 or 38.5, is
        // missing here and accounts for the one diagnostic below.
        EXPECT_EQ(drums, (std::vector<std::tuple<int, int>>{{kDrums, 36}, {kDrums, 42}}));
        EXPECT_FALSE(bent);
        EXPECT_TRUE(damper_on_drums);
        ASSERT_EQ(midi->diagnostics.size(), 1U);
        EXPECT_TRUE(std::holds_alternative<routing::MidiRoutingDiagnostic>(midi->diagnostics[0]));
    }
}

TEST(MidiRouting, RepeatedKeyReleasesOneTickEarlierUnlessTheNoteIsOneTickLong) {
    const auto plan = PlanBuilder()
                          .note({Ratio(0, 1), Ratio(1, 1), Ratio(60, 1)})
                          .note({Ratio(1, 1), Ratio(2, 1), Ratio(60, 1)})
                          .note({Ratio(2, 1), Ratio(2 * 480 + 1, 480), Ratio(60, 1)})
                          .note({Ratio(2 * 480 + 1, 480), Ratio(3, 1), Ratio(60, 1)})
                          .build();
    const auto midi = prepare(plan, MidiExportOptions{});
    ASSERT_TRUE(midi.has_value());
    // Kept in file order, because a note-off and a note-on can share a tick and their order then
    // decides whether the new note survives.
    std::vector<std::pair<PreparedMessageKind, std::uint64_t>> notes;
    for (const auto& [kind, channel, key, velocity, tick] : channel_messages(*midi)) {
        if (kind == PreparedMessageKind::NoteOn || kind == PreparedMessageKind::NoteOff) {
            notes.emplace_back(kind, tick);
        }
    }
    using K = PreparedMessageKind;
    // The first two notes would end at 480 and 960, just as the same key starts again, so they are
    // released at 479 and 959. The third lasts from 960 to 961 and would vanish if shortened; its
    // release stays at 961, ahead of the new note-on. Nothing follows the last note, so it ends in
    // full at 1440.
    EXPECT_EQ(notes, (std::vector<std::pair<K, std::uint64_t>>{{K::NoteOn, 0},
                                                               {K::NoteOff, 479},
                                                               {K::NoteOn, 480},
                                                               {K::NoteOff, 959},
                                                               {K::NoteOn, 960},
                                                               {K::NoteOff, 961},
                                                               {K::NoteOn, 961},
                                                               {K::NoteOff, 1440}}));
}

TEST(MidiControls, DamperReleaseReachesEveryChannelItWasPressedOn) {
    // The damper holds the first note's channel busy, so the second note of the same key needs a second channel;
    // the press at 0 reached only channel 0, yet the release goes to both.
    const auto plan = PlanBuilder()
                          .instrument(0, 0)
                          .pedal(Ratio(0, 1), Ratio(3, 10))
                          .pedal(Ratio(0, 1), Ratio(1, 1))
                          .note({Ratio(0, 1), Ratio(1, 1), Ratio(60, 1)})
                          .note({Ratio(2, 1), Ratio(3, 1), Ratio(60, 1)})
                          .pedal(Ratio(4, 1), Ratio(0, 1))
                          .build();
    const auto midi = prepare(plan, MidiExportOptions{});
    ASSERT_TRUE(midi.has_value());
    std::vector<std::tuple<int, int, std::uint64_t>> dampers;  // channel, value, tick
    for (const auto& [kind, channel, controller, value, tick] : channel_messages(*midi)) {
        // Controller 64 is the damper; its value runs from 0, released, to 127, fully down.
        if (kind == PreparedMessageKind::ControlChange && controller == 64) {
            dampers.emplace_back(channel, value, tick);
        }
    }
    // The first note's key is lifted at tick 480, but the damper still holds its sound when the
    // second note starts at tick 960. Both are key 60, so sharing a channel would disturb the held
    // one.
    EXPECT_EQ(note_on_channels(*midi), (std::vector<int>{0, 1}));
    // At 0: the depth 0.3 (38) and the press (127); the second note's setup repeats the held damper on channel 1;
    // the release at 4 reaches both channels.
    EXPECT_EQ(dampers, (std::vector<std::tuple<int, int, std::uint64_t>>{
                           {0, 38, 0}, {0, 127, 0}, {1, 127, 960}, {0, 0, 1920}, {1, 0, 1920}}));
}

TEST(MidiMetadata, TempoAndMeterProjectExactly) {
    const auto plan = PlanBuilder()
                          .tempo(Ratio(0, 1), Ratio(120, 1))
                          .meter(Ratio(0, 1), 6, 8)
                          .meter(Ratio(3, 1), 5, 6)
                          .tempo(Ratio(3, 1), Ratio(1, 4))
                          .build();
    const auto midi = prepare(plan, MidiExportOptions{});
    ASSERT_TRUE(midi.has_value());
    // The first tempo and the first meter are written; the two changes at quarter 3 cannot be
    // expressed and become diagnostics.
    ASSERT_EQ(midi->events.size(), 2U);
    EXPECT_EQ(midi->events[0].message.kind(), PreparedMessageKind::SetTempo);
    // MIDI gives a tempo as microseconds to the quarter in 24 bits: 60,000,000 / 120 = 500,000. A
    // tempo of 1/4 would need 240,000,000, above the largest value of 16,777,215.
    EXPECT_EQ(midi->events[0].message.wide(), 500'000U);
    // The beat type is stored as a power of two, 3 for an eighth, so the later 5/6 has no form in
    // the file. The last two values are the 24 MIDI clocks of a click and the 8 thirty-seconds in
    // a quarter.
    EXPECT_EQ(midi->events[1].message, *smf::PreparedMessage::time_signature(6, 3, 24, 8));
    ASSERT_EQ(midi->diagnostics.size(), 2U);
    EXPECT_EQ(std::get<metadata::MetadataProjectionDiagnostic>(midi->diagnostics[0]).kind,
              metadata::MetadataProjectionKind::Tempo);
    EXPECT_EQ(std::get<metadata::MetadataProjectionDiagnostic>(midi->diagnostics[1]).kind,
              metadata::MetadataProjectionKind::TimeSignature);

    MidiExportOptions strict;
    strict.strict_metadata = true;
    // In strict mode the same plan is refused instead of losing its tempo and meter changes.
    EXPECT_TRUE(std::holds_alternative<metadata::MetadataError>(prepare(plan, strict).error()));
}

TEST(MidiMetadata, CommonCutAndSingleNumberTimesKeepTheirNumbers) {
    using stavel_model::music::TimeSymbol;
    struct Case {
        TimeSymbol symbol;
        std::uint8_t beats;
        std::uint8_t beat_type;
        // The power of two that gives the beat type: 4 is 2, 2 is 1 and 8 is 3.
        std::uint8_t exponent;
    };
    for (const Case& c :
         {Case{TimeSymbol::Common, 4, 4, 2}, Case{TimeSymbol::Cut, 2, 2, 1}, Case{TimeSymbol::SingleNumber, 3, 8, 3}}) {
        auto plan = PlanBuilder().build();
        auto signature = stavel_model::music::TimeSignature::simple(c.beats, c.beat_type);
        // The signature is built from plain numbers and then given its symbol, so the case tests
        // that a symbol changes how a time is drawn and not what is written to the file.
        std::get<stavel_model::music::MeasuredTime>(signature.form).symbol = c.symbol;
        // The meter point is put into the finished plan directly, because the builder's meter
        // takes just the two numbers.
        plan.meter_points = stavel_performance::SharedList<stavel_performance::plan::MeterPoint>(
            {stavel_performance::plan::MeterPoint{0, {}, Ratio(0, 1), signature}});
        const auto midi = prepare(plan, MidiExportOptions{});
        ASSERT_TRUE(midi.has_value());
        ASSERT_EQ(midi->events.size(), 1U);
        EXPECT_EQ(midi->events[0].message, *smf::PreparedMessage::time_signature(c.beats, c.exponent, 24, 8));
        // Common, cut and single-number times lose nothing in MIDI, so they must not be reported.
        EXPECT_TRUE(midi->diagnostics.empty());
    }
}

TEST(MidiMetadata, SourceIdentityTexts) {
    // Part and member are left at their defaults and still appear as 0 in the text, so the text
    // has the same fields for every source.
    stavel_model::identity::SourceId source;
    source.measure = 12;
    source.event = 4;
    source.component = stavel_model::identity::ComponentKind::Tempo;
    source.ordinal = 1;
    EXPECT_EQ(metadata::source_identity(3, source),
              "stavel/source/v1;occ=3;part=0;measure=12;event=4;member=0;component=tempo;ordinal=1");
    // A numbered component carries its number in the name, so two beam levels of the same event
    // give different texts.
    source.component = stavel_model::identity::SourceComponent::beam(2);
    // Without an occurrence the text says "none", which keeps it distinct from occurrence 0.
    EXPECT_EQ(metadata::source_identity(std::nullopt, source),
              "stavel/source/v1;occ=none;part=0;measure=12;event=4;member=0;component=beam-2;ordinal=1");

    const auto plan = PlanBuilder().tempo(Ratio(0, 1), Ratio(120, 1)).build();
    MidiExportOptions header;
    header.source_identity = SourceIdentityMode::Header;
    const auto midi = prepare(plan, header);
    ASSERT_TRUE(midi.has_value());
    // Header mode adds a single text for the whole file ahead of the tempo event and none for the
    // tempo itself.
    ASSERT_EQ(midi->events.size(), 2U);
    EXPECT_EQ(midi->events[0].message.kind(), PreparedMessageKind::SequencerSpecific);
    EXPECT_EQ(midi->events[0].message.payload(),
              "stavel/source/v1;revision=" + std::string(64, '0') + ";plan=" + std::string(64, '0'));
    // The header needs one text, so a limit of 0 is already too small, and the error reports the
    // amount 1.
    header.max_source_texts = 0;
    const auto refused = prepare(plan, header);
    ASSERT_FALSE(refused.has_value());
    const auto& error = std::get<metadata::MetadataError>(refused.error());
    EXPECT_EQ(error.kind, metadata::MetadataErrorKind::TooManySourceTexts);
    EXPECT_EQ(error.amount, 1U);
}

}  // namespace
}  // namespace stavel_midi::exporter

namespace stavel_midi::exporter {
namespace {

std::shared_ptr<const stavel_model::music::KeySignature> key(std::int8_t fifths, bool minor) {
    // Negative fifths are flats, so -2 in minor is G minor; the second argument chooses between
    // the two modes that a MIDI key signature can express.
    stavel_model::music::KeySignature signature;
    signature.kind = stavel_model::music::TraditionalKey{fifths, std::nullopt};
    if (minor) {
        signature.mode = stavel_model::music::key_mode::Minor{};
    } else {
        signature.mode = stavel_model::music::key_mode::Major{};
    }
    // Key points hold their signature through a shared pointer to const, hence the return type.
    return std::make_shared<const stavel_model::music::KeySignature>(std::move(signature));
}

TEST(MidiMetadata, KeyWithoutAModeIsWrittenAsMajorAndAChurchModeIsNot) {
    namespace mode = stavel_model::music::key_mode;
    struct Case {
        stavel_model::music::KeyMode written;
        std::optional<bool> minor;  ///< none: no key event, a diagnostic
    };
    for (const Case& c : {Case{mode::None{}, false}, Case{mode::Major{}, false}, Case{mode::Minor{}, true},
                          Case{mode::Other{"dorian"}, std::nullopt}}) {
        // The plan holds nothing but the key, so the events and diagnostics counted below come
        // from it alone.
        auto plan = PlanBuilder().build();
        stavel_model::music::KeySignature signature;
        // Two sharps in each case, so the cases differ in mode alone.
        signature.kind = stavel_model::music::TraditionalKey{2, std::nullopt};
        signature.mode = c.written;
        plan.key_points = stavel_performance::SharedList<stavel_performance::plan::KeyPoint>(
            {{0, 0, {}, Ratio(0, 1), std::make_shared<const stavel_model::music::KeySignature>(signature)}});
        const auto midi = prepare(plan, MidiExportOptions{});
        ASSERT_TRUE(midi.has_value());
        if (c.minor) {
            ASSERT_EQ(midi->events.size(), 1U);
            // The first argument is the minor flag and the second the fifths. A key that names no
            // mode is expected with the flag off, as major.
            EXPECT_EQ(midi->events[0].message, *smf::PreparedMessage::key_signature(*c.minor, 2));
            EXPECT_TRUE(midi->diagnostics.empty());
        } else {
            // MIDI has one flag for major or minor, so writing dorian as either would state a
            // wrong key; the key is left out and reported.
            EXPECT_TRUE(midi->events.empty());
            ASSERT_EQ(midi->diagnostics.size(), 1U);
            EXPECT_EQ(std::get<metadata::MetadataProjectionDiagnostic>(midi->diagnostics[0]).kind,
                      metadata::MetadataProjectionKind::KeySignature);
        }
    }
}

TEST(MidiMetadata, KeysOfOnePartAndTimeProjectTogether) {
    auto plan = PlanBuilder().build();
    std::vector<stavel_performance::plan::KeyPoint> keys;
    // Part 0 gets two equal keys at time 0 that differ in measure and occurrence, as if two
    // written keys fell on the same moment.
    for (std::uint32_t i = 0; i < 2; ++i) {
        stavel_model::identity::SourceId source;
        source.measure = i;
        source.component = stavel_model::identity::ComponentKind::KeySignature;
        keys.push_back({0, i, source, Ratio(0, 1), key(-2, true)});
    }
    // Key points of one source share its first key, so the conflict needs two sources.
    stavel_model::identity::SourceId first_staff;
    first_staff.part = 1;
    stavel_model::identity::SourceId second_staff = first_staff;
    // A different event makes this a source of its own while part and time stay the same.
    second_staff.event = 1;
    // One sharp against two at the same moment in part 1: neither can be preferred, so this pair
    // forms the conflict.
    keys.push_back({1, 0, first_staff, Ratio(0, 1), key(1, false)});
    keys.push_back({1, 0, second_staff, Ratio(0, 1), key(2, false)});
    plan.key_points = stavel_performance::SharedList<stavel_performance::plan::KeyPoint>(keys);

    MidiExportOptions options;
    // Events mode adds a source text for the written events next to the one for the file.
    options.source_identity = SourceIdentityMode::Events;
    const auto midi = prepare(plan, options);
    ASSERT_TRUE(midi.has_value());
    // The file text, one text for each of the two equal keys, then one key event; the conflicting keys of part 1
    // write nothing.
    ASSERT_EQ(midi->events.size(), 4U);
    EXPECT_TRUE(midi->events[0].message.payload().starts_with("stavel/source/v1;revision="));
    // Both equal keys keep their own text, told apart by occurrence and measure, although one key
    // event stands for both.
    EXPECT_EQ(midi->events[1].message.payload(),
              "stavel/source/v1;occ=0;part=0;measure=0;event=0;member=0;component=key-signature;ordinal=0");
    EXPECT_EQ(midi->events[2].message.payload(),
              "stavel/source/v1;occ=1;part=0;measure=1;event=0;member=0;component=key-signature;ordinal=0");
    EXPECT_EQ(midi->events[3].message, *smf::PreparedMessage::key_signature(true, -2));
    // The key belongs to part 0 and goes on that part's own track.
    EXPECT_EQ(midi->events[3].track, smf::PreparedTrack::musical(0));
    // The conflict is reported once for the pair and not once for each key.
    ASSERT_EQ(midi->diagnostics.size(), 1U);
    EXPECT_EQ(std::get<metadata::MetadataProjectionDiagnostic>(midi->diagnostics[0]).kind,
              metadata::MetadataProjectionKind::ConflictingKeySignatures);
}

}  // namespace
}  // namespace stavel_midi::exporter
