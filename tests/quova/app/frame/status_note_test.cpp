/*
 * Checks which of several competing messages the status bar shows, and how a typed delay is read.
 * compose_status_note gets all messages and the current time in one StatusNoteInputs, so the tests
 * fill in that struct, change a field at a time and compare the text. Ages are set by moving a
 * note's instant back from a fixed now, without waiting.
 */
#include "quova/app/frame/status_note.h"

#include <gtest/gtest.h>

#include "quova/app/frame/frame_step.h"

namespace {

using namespace quova_app_frame;
using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;

constexpr Instant kNow = Instant{} + 100s;

// Inputs that carry only the time, so a note appears only if the test puts it there.
StatusNoteInputs at_now() {
    StatusNoteInputs in;
    in.now = kNow;
    return in;
}

TEST(StatusNote, TransientNoteLivesUnderFiveSeconds) {
    auto in = at_now();
    in.transient = TimedNote{"Copied", kNow - 4900ms};
    EXPECT_EQ(compose_status_note(in), "Copied");
    // Exactly five seconds is already too old; 4.9 seconds was still shown.
    in.transient->at = kNow - 5000ms;
    EXPECT_EQ(compose_status_note(in), std::nullopt);
}

// Every message is present at first, and the one on show is removed at each step, so the next in
// rank has to come forward until none is left.
TEST(StatusNote, PrecedenceFromTheWaitingEditorDownToTheTransientNote) {
    auto all = at_now();
    all.editor_waits_for_voice = true;
    all.phase_text = "Exporting page 2 of 3…";
    all.lane_strip_message = "Lane engraving is unavailable because its background worker stopped.";
    all.second_notice = TimedNote{"Tune.qsn: saved", kNow};
    all.transient = TimedNote{"Copied", kNow};
    all.recovery_message = "Audio device stopped — reconnecting…";

    EXPECT_EQ(compose_status_note(all), "Opening the editor when the track's live instrument has stopped…");
    all.editor_waits_for_voice = false;
    EXPECT_EQ(compose_status_note(all), "Exporting page 2 of 3…");
    all.phase_text.reset();
    EXPECT_EQ(compose_status_note(all), all.lane_strip_message);
    all.lane_strip_message.reset();
    EXPECT_EQ(compose_status_note(all), "Tune.qsn: saved");
    all.second_notice.reset();
    // The recovery and the transient note share the bar, the recovery first.
    EXPECT_EQ(compose_status_note(all), "Audio device stopped — reconnecting… · Copied");
    all.transient.reset();
    EXPECT_EQ(compose_status_note(all), "Audio device stopped — reconnecting…");
    all.recovery_message.reset();
    EXPECT_EQ(compose_status_note(all), std::nullopt);
}

TEST(StatusNote, ANoticeStandingForTheWholeRunYieldsToEveryOtherNote) {
    auto in = at_now();
    in.standing_notice = "No keyring is available: API keys are kept in memory until Quova quits and are not saved.";
    in.transient = TimedNote{"Export failed: score.pdf: Permission denied", kNow};
    EXPECT_EQ(compose_status_note(in), "Export failed: score.pdf: Permission denied");
    // At five seconds the transient note has run out, and the standing notice returns by itself.
    in.transient->at = kNow - 5s;
    EXPECT_EQ(compose_status_note(in), in.standing_notice);
    in.recovery_message = "Audio device stopped — reconnecting…";
    // The recovery message replaces the standing notice; the two are not joined as a recovery and
    // a transient note are.
    EXPECT_EQ(compose_status_note(in), in.recovery_message);
    in.recovery_message.reset();
    // A second notice has no five-second life: this one is a minute old and still shown.
    in.second_notice = TimedNote{"Tune.qsn: saved", kNow - 1min};
    EXPECT_EQ(compose_status_note(in), "Tune.qsn: saved");
}

// A failed save's notice stands, but what the musician did after it speaks over it: an export's outcome while it
// is shown, and an export's failure until a later outcome takes its place, however long that is.
TEST(StatusNote, TheNewestOutcomeSpeaksAndAFailedExportStaysUntilALaterOne) {
    auto in = at_now();
    in.standing_notice = "No keyring is available: API keys are kept in memory until Quova quits and are not saved.";
    in.second_notice = TimedNote{"Tune.qsn: backup failed: the disk is full, so nothing was saved", kNow - 1min};
    struct Case {
        TimedNote transient;
        std::string shown;
    };
    // The second notice is one minute old. A plain note beats it for less than five seconds. The
    // true in the last two failures lifts that limit, so only age against the notice counts: 50
    // seconds is newer and wins, two minutes is older and loses.
    const Case cases[] = {
        {{"Exported score.pdf", kNow - 4s}, "Exported score.pdf"},
        {{"Exported score.pdf", kNow - 5s}, in.second_notice->text},
        {{"Export failed: score.pdf: Permission denied", kNow - 50s, true},
         "Export failed: score.pdf: Permission denied"},
        {{"Export failed: score.pdf: Permission denied", kNow - 2min, true}, in.second_notice->text},
    };
    for (const Case& c : cases) {
        in.transient = c.transient;
        EXPECT_EQ(compose_status_note(in), c.shown) << c.transient.text;
    }
    // With no later notice to take its place, the failure still shows after an hour and keeps
    // ahead of the standing notice.
    in.second_notice.reset();
    in.transient = TimedNote{"Export failed: score.pdf: Permission denied", kNow - 1h, true};
    EXPECT_EQ(compose_status_note(in), "Export failed: score.pdf: Permission denied");
}

// A running export would normally hide the recovery message, and a transient note would be joined
// to it. Once recovery has given up, its message outranks the one and drops the other.
TEST(StatusNote, AGivenUpRecoveryStandsAlone) {
    auto in = at_now();
    in.phase_text = "Exporting page 2 of 3…";
    in.transient = TimedNote{"Copied", kNow};
    in.recovery_message = "Audio device unavailable — open Audio Settings to reconnect";
    in.recovery_gave_up = true;
    EXPECT_EQ(compose_status_note(in), in.recovery_message);
}

// The second value is the largest that 64 bits hold, and one more is refused instead of wrapping
// to 0. A leading plus is accepted, but a minus, a space, a fraction or an exponent makes the
// whole text invalid.
TEST(FrameTiming, ReverbToggleDelayIsAPlainUnsignedDecimal) {
    EXPECT_EQ(parse_debug_millis("+1500"), 1500u);
    EXPECT_EQ(parse_debug_millis("18446744073709551615"), 18446744073709551615u);
    for (std::string_view ignored : {"1.5e3", "-1500", "", "+", "18446744073709551616", " 1500"})
        EXPECT_EQ(parse_debug_millis(ignored), std::nullopt) << ignored;
}

}  // namespace
