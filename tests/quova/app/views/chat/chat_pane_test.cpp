// The assistant pane drawn in a test window: its texts, the transcript's rows and window, and its requests.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/assistant/outcome_text.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/chat/attachments.h"
#include "quova/app/views/chat/chat_pane.h"
#include "quova/app/views/chat/chat_text.h"
#include "quova/app/views/chat/clipboard_image.h"
#include "quova/app/views/chat/transcript.h"

namespace quova_app_views_chat {
namespace {

namespace vov = quova_app_assistant;

TEST(ChatText, AccidentalsAreSpelledOutAndLabelsCutByCharacters) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"F♯ and B♭", "F# and Bb"}, {"A♮", "A natural"}, {"C𝄪 D𝄫", "C## Dbb"}, {"plain", "plain"}};
    for (const auto& [text, shown] : cases) {
        // The result either borrows the given text or owns a changed copy, and copied() tells
        // which. Only text with an accidental sign needs the copy.
        const auto display = vovidar_chat_display_text(text);
        EXPECT_EQ(display.view(), shown);
        EXPECT_EQ(display.copied(), text != shown) << text;
    }
    const std::string plain = "no accidentals here";
    // The same address shows that plain text is passed through without copying. The view then
    // points into the caller's string, which must outlive it.
    EXPECT_EQ(vovidar_chat_display_text(plain).view().data(), plain.data());
    EXPECT_EQ(truncate_label("abcdefghij", 10), "abcdefghij");
    // The limit counts the ellipsis: ten characters cut to 9 leave eight and the mark, while ten
    // at a limit of 10 stay whole.
    EXPECT_EQ(truncate_label("abcdefghij", 9), "abcdefgh…");
    // Each é takes two bytes in UTF-8. Cutting by bytes would give another length or split a
    // character.
    EXPECT_EQ(truncate_label("ééééé", 3), "éé…");
}

TEST(ChatText, AStreamingReplyInsideAFenceIsClosedAndAClosedOneIsLeftAlone) {
    // The text does not end with a line break, so one is added first; a fence must stand on its
    // own line to close the block.
    EXPECT_EQ(close_open_fence("Here:\n```abc\nX:1"), "Here:\n```abc\nX:1\n```");
    // The closing fence repeats the character and the length of the opening one, here four tildes,
    // and no second line break is added.
    EXPECT_EQ(close_open_fence("~~~~\ncode\n"), "~~~~\ncode\n~~~~");
    // Five backticks close a block opened with three, since a closing fence may be longer than the
    // opening one.
    EXPECT_EQ(close_open_fence("```\nX:1\n`````\nafter"), "```\nX:1\n`````\nafter");
    // A shorter fence, or one of the other character, does not close it.
    EXPECT_EQ(close_open_fence("````\nX\n```"), "````\nX\n```\n````");
    EXPECT_EQ(close_open_fence("no fence"), "no fence");
}

vov::VovidarEntry message(std::string text, vov::ChatRole role = vov::ChatRole::User) {
    return vov::VovidarMessage{std::make_shared<const std::string>(std::move(text)), role};
}

vov::VovidarEntry tool(bool ok) {
    return vov::ToolRun{"c", "edit_abc", "done", ok};
}

TEST(TranscriptRows, SuccessfulToolCallsGroupAndBlankMessagesMakeNoRow) {
    // The entries have indices 0 to 6. Entry 0 is the first row, 1 to 3 form one group, 4 is blank
    // and makes no row, 5 is the failed call and 6 a group of one.
    const std::vector<vov::VovidarEntry> entries = {message("hi"),     tool(true),  tool(true), tool(true),
                                                    message(" \n\n "), tool(false), tool(true)};
    // The null pointer means that there are no earlier rows whose heights could be kept.
    const auto rows = transcript_rows(entries, 400, nullptr);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(rows[1].grouped);
    EXPECT_EQ(rows[1].first_entry, 1u);
    // The end is exclusive, so the group covers entries 1, 2 and 3.
    EXPECT_EQ(rows[1].end_entry, 4u);
    EXPECT_FLOAT_EQ(rows[1].height, 24);
    EXPECT_EQ(rows[2].first_entry, 5u);  // the failed call stands alone
    EXPECT_FLOAT_EQ(rows[2].height, 34);
    EXPECT_TRUE(rows[3].grouped);
    // A short message is one line of 18 points and 38 of chrome.
    EXPECT_FLOAT_EQ(rows[0].height, 56);
    // A row's bottom is the sum of the heights up to and including it, 138 here, with no gap added
    // between rows.
    EXPECT_FLOAT_EQ(rows.back().bottom, 56 + 24 + 34 + 24);
}

TEST(TranscriptRows, MeasuredHeightsStayForUnchangedRowsAndTheWindowFindsOnlyNearRows) {
    std::vector<vov::VovidarEntry> entries;
    for (int i = 0; i < 3000; ++i)
        entries.push_back(message("message " + std::to_string(i)));
    auto rows = transcript_rows(entries, 400, nullptr);
    // The value 99 plays a height measured while drawing. It differs from the estimate of 56, so
    // finding it again proves that it was carried over.
    rows[0].height = 99;
    entries.push_back(message("one more"));
    const auto again = transcript_rows(entries, 400, &rows);
    EXPECT_FLOAT_EQ(again[0].height, 99);
    EXPECT_FLOAT_EQ(again[1].height, 56);

    // With the first row at 99, row i starts at 56 * i + 43. The window from 56,000 to 56,500
    // therefore touches rows 999 to 1008, and the bounds leave some room for extra rows on both
    // sides.
    const auto [first, last] = visible_rows(again, 56 * 1000, 56 * 1000 + 500);
    EXPECT_GE(first, 990u);
    EXPECT_LE(last, 1020u);
    EXPECT_LT(first, last);
    // The last 300 points hold five or six rows of 56. The end index is exclusive and so equals
    // the number of rows.
    const auto [end_first, end_last] = visible_rows(again, again.back().bottom - 300, again.back().bottom);
    EXPECT_EQ(end_last, again.size());
    EXPECT_GT(end_first, 2980u);
}

// The body reads the members through this, so a test changes state, status, wiring or cards and
// then draws the next frame. A Pane must stay where it was built. The first frame is drawn in the
// constructor's body, when the members declared after the harness already exist.
struct Pane {
    gui::Harness h;
    vov::VovidarState state;
    std::string composer;
    quova_app_shell::NativeShellAction action;
    // The backend's name and the model id given here are the ones the failure notice and the model
    // chip are checked against.
    VovidarBackendStatus status{std::nullopt, "groq", "openai/gpt-oss-120b", false, false, true};

    bool detached = false;
    WiringCardContext wiring;
    CardsContext cards;

    explicit Pane(gui::Vec2 size = {420, 700}, std::optional<std::string> problem = std::nullopt,
                  bool in_own_window = false)
        : h(quova_app_support::theme::font_definitions(), size), detached(in_own_window) {
        status.problem = std::move(problem);
        h.set_body([this](gui::Context& ctx) {
            // The action is cleared at the start of each frame, so it holds what that one frame
            // asked for. A test must read it right after the frame that handled the input; another
            // frame would wipe it.
            action = {};
            gui::CentralPanel().show(ctx, [this](gui::Ui& ui) {
                // The pane empties the composer and fills the action in place, so these have to be
                // the members themselves, not temporaries of this frame.
                ChatPaneInput in{state, composer, action, status, detached};
                in.wiring = wiring;
                in.cards = cards;
                vovidar_pane_ui(ui, std::move(in));
            });
        });
        h.run();
    }
};

TEST(ChatPane, EnterSendsTheTrimmedPromptAndClearsTheComposer) {
    Pane p;
    ASSERT_TRUE(p.h.find("Send"));
    EXPECT_FALSE(p.h.find("Send")->info.enabled);
    // The composer is found by its role, as the test knows no label for it. If there were several
    // text fields, the last one drawn would win.
    std::optional<gui::Rect> field;
    for (const auto& w : p.h.widgets())
        if (w.info.role == gui::WidgetRole::TextEdit)
            field = w.rect;
    ASSERT_TRUE(field);
    p.h.click_at(field->center());
    p.h.run();
    p.h.type_text("  add a flute  ");
    p.h.run();
    EXPECT_TRUE(p.h.find("Send")->info.enabled);
    p.h.key(gui::Key::Enter);
    // One step is drawn here instead of a run, because the frame after it would clear the prompt
    // from the action.
    p.h.step();
    EXPECT_EQ(p.action.vovidar.prompt, "add a flute");
    EXPECT_TRUE(p.composer.empty());
}

TEST(ChatPane, WhileAReplyRunsTheKeyStopsItAndAFailureShowsTheNotice) {
    Pane p;
    p.state.begin_request();
    p.h.run();
    EXPECT_FALSE(p.h.find("Send"));
    auto stop = p.h.find("Stop");
    ASSERT_TRUE(stop);
    // Press and release are handled in separate frames. The action belongs to the frame of the
    // release and is read before another one is drawn.
    p.h.press(stop->rect.center());
    p.h.step();
    p.h.release(stop->rect.center());
    p.h.step();
    EXPECT_TRUE(p.action.vovidar.cancel_prompt);

    p.state.end_request();
    p.state.status = vov::status::Failed{"HTTP 500"};
    p.h.run();
    // The notice names the backend from the status and leaves out the raw error "HTTP 500".
    EXPECT_TRUE(p.h.find("Reply failed using groq. Try again or configure."));
    ASSERT_TRUE(p.h.find("Configure"));
}

TEST(ChatPane, TheWiringCardAppliesOrRejectsAndSaysWhyApplyIsUnavailable) {
    // One change puts the part Solo on channel 5 of bank 1. The card's line is put together from
    // the part name, the bank label and channel_after, while the quoted request is shown on its
    // own.
    vov::WiringProposal proposal;
    proposal.changes.emplace_back();
    proposal.changes[0].part_name = "Solo";
    proposal.changes[0].bank = vov::BankLabel{"Kontakt 7", std::nullopt, 1, false};
    proposal.changes[0].action = vov::ProposedAction{vov::proposed::AssignBank{1, 5}};
    proposal.changes[0].channel_after = 5;
    proposal.quoted_request = "put Solo in bank 1";
    struct Case {
        const char* what;
        bool playing;
        bool stale;
        bool edits_wait;
        std::optional<std::string> blocker;
        // This is the reason shown beside a disabled Apply; when it is empty, Apply is available.
        std::optional<std::string> status;
    };
    // The fourth case has two reasons at once and fixes their order: waiting for the score edits
    // is named before running playback.
    const std::vector<Case> cases{
        {"free to apply", false, false, false, std::nullopt, std::nullopt},
        {"playback runs", true, false, false, std::nullopt, "Stop playback to change wiring"},
        {"the queue is busy", false, false, false, "A rack routing change is already waiting for cleanup.",
         "A rack routing change is already waiting for cleanup."},
        {"the turn's edits wait, also while playing", true, false, true, std::nullopt,
         "Waiting for Vovidar's score edits to apply."},
        {"the wiring moved", false, true, false, std::nullopt, "Wiring changed since this proposal."},
    };
    for (const auto& c : cases) {
        Pane p({420, 900});
        p.state.wiring_proposal = proposal;
        p.state.wiring_proposal->waits_for_edits = c.edits_wait;
        // A proposal that waits for edits needs an edit to wait for, so the pending change is set
        // together with the flag.
        if (c.edits_wait)
            p.state.pending_change = quova_llm::teacher::SourceChange{};
        p.state.wiring_blocker = c.blocker;
        p.wiring = {c.playing, c.stale};
        p.h.run();
        EXPECT_TRUE(p.h.find("· Solo → Bank 1 (Kontakt 7) · Ch 5")) << c.what;
        EXPECT_TRUE(p.h.find("You asked: “put Solo in bank 1”")) << c.what;
        // The reason is checked twice, once from the function and once as drawn, so the card
        // cannot show something else than the function says.
        EXPECT_EQ(wiring_card_status(p.state, p.wiring), c.status) << c.what;
        EXPECT_TRUE(!c.status || p.h.find(*c.status)) << c.what;
        // A stale proposal can no longer be applied. Its Apply is gone, not just disabled, and
        // Dismiss rejects the proposal.
        if (c.stale) {
            EXPECT_FALSE(p.h.find("Apply")) << c.what;
            const auto dismiss = p.h.find("Dismiss");
            ASSERT_TRUE(dismiss) << c.what;
            p.h.press(dismiss->rect.center());
            p.h.step();
            p.h.release(dismiss->rect.center());
            p.h.step();
            EXPECT_TRUE(p.action.vovidar.reject_wiring_proposal) << c.what;
            continue;
        }
        const auto apply = p.h.find("Apply");
        ASSERT_TRUE(apply) << c.what;
        EXPECT_EQ(apply->info.enabled, !c.status) << c.what;
        // Apply is pressed even when it is disabled, to show that the press then asks for nothing.
        p.h.press(apply->rect.center());
        p.h.step();
        p.h.release(apply->rect.center());
        p.h.step();
        EXPECT_EQ(p.action.vovidar.apply_wiring_proposal, !c.status) << c.what;
    }
}

// The press and the release each get a frame, and no further frame is drawn, so the action caused
// by the click is still there on return. The record's rectangle comes from an earlier frame, so
// the widget must not have moved since.
void click(gui::Harness& h, const gui::WidgetRecord& w) {
    h.press(w.rect.center());
    h.step();
    h.release(w.rect.center());
    h.step();
}

TEST(TranscriptCards, MeasureAnchorsAndIssueSeverities) {
    // The result counts from zero, so "M. 6-8" gives 5, and a range stands for its first measure.
    // Case, dots and spaces around the number do not matter. Measure 0 has no index, and other
    // words or a number too large for the type give nothing.
    const std::pair<std::string_view, std::optional<std::size_t>> anchors[] = {
        {"M. 6-8", 5},           {"  m.7 ", 6},
        {"MM. 12–14", 11},       {"Measure 3", 2},
        {"measure.. 4", 3},      {"m6", 5},
        {"m 0", std::nullopt},   {"measures 3-5", std::nullopt},
        {"bar 4", std::nullopt}, {"M.", std::nullopt},
        {"", std::nullopt},      {"m 99999999999999999999", std::nullopt}};
    for (const auto& [anchor, measure] : anchors)
        EXPECT_EQ(parse_measure_anchor(anchor), measure) << anchor;
    // Case is ignored, and an unknown severity such as "Terrible" counts as an issue, so it is
    // shown openly and not put among the closed notes.
    for (std::string_view issue : {"Warning", "ERROR", "critical", "Caution", "Terrible"})
        EXPECT_TRUE(observation_is_issue(issue)) << issue;
    for (std::string_view note : {"suggestion", "info", ""})
        EXPECT_FALSE(observation_is_issue(note)) << note;
}

TEST(ChatPane, TheTeachersReviewShowsIssuesOpenAndNotesClosedAndRevealsAMeasure) {
    Pane p({420, 1100});
    quova_llm::teacher::TeacherResponse review;
    review.summary = "Three things worth a look.";
    // Each observation has a severity, a text, its topics and an anchor. The first topic becomes
    // the title, "Harmony", and the others are joined below it as "voice leading · dynamics". The
    // warning is the one issue; the other two make "Notes (2)".
    review.observations = {{"Warning", "Parallel fifths.", {"harmony", "voice leading", "dynamics"}, "M. 6-8"},
                           {"info", "Strings stay at p.", {}, "bar 6"},
                           {"suggestion", "Smooth the leap.", {"voice leading"}, std::nullopt}};
    review.actions = {{"Smooth Flute line", "Change C#5 to B4.", "M. 8"}};
    p.state.teacher = review;
    p.h.run();
    EXPECT_TRUE(p.h.find("summary"));
    EXPECT_TRUE(p.h.find("Three things worth a look."));
    EXPECT_TRUE(p.h.find("OBSERVATIONS (1)"));
    EXPECT_TRUE(p.h.find("Harmony"));
    EXPECT_TRUE(p.h.find("voice leading · dynamics"));
    EXPECT_TRUE(p.h.find("SUGGESTED FIXES (1)"));
    EXPECT_TRUE(p.h.find("FIX 1"));
    // This review brings no questions to ask, so their heading must be missing too.
    EXPECT_FALSE(p.h.find("Try asking:"));
    // Notes start closed; opened, an anchor that names no measure keeps its caption but offers no reveal.
    EXPECT_FALSE(p.h.find("Strings stay at p."));
    const auto notes = p.h.find("Notes (2)");
    ASSERT_TRUE(notes);
    click(p.h, *notes);
    p.h.run();
    EXPECT_TRUE(p.h.find("Strings stay at p."));
    EXPECT_TRUE(p.h.find("bar 6"));
    EXPECT_TRUE(p.h.find("Info"));

    // With the notes open there are three anchors, but "bar 6" names no measure and offers no key.
    // The rectangles come in drawing order, which puts the fix last.
    std::vector<gui::Rect> reveals;
    for (const auto& w : p.h.widgets())
        if (w.info.label == "Show in score")
            reveals.push_back(w.rect);
    ASSERT_EQ(reveals.size(), 2u);  // the warning's and the fix's
    p.h.press(reveals.back().center());
    p.h.step();
    p.h.release(reveals.back().center());
    p.h.step();
    // The fix's anchor "M. 8" is passed on as 7, since measures count from zero here.
    EXPECT_EQ(p.action.vovidar.reveal_measure, 7u);
}

TEST(ChatPane, AnAppliedChangeRollsBackOnlyWhileItIsStillTheSourceAndPlaybackIsStopped) {
    Pane p({420, 900});
    // The change holds the text before and after it, a summary and the revision it made, 6. The
    // cards' context below has the same revision and text with playback stopped, the state in
    // which a rollback is allowed.
    p.state.applied = vov::AppliedSourceChange{"X:1\nC D|\n", "X:1\nG A|\n", "Raised the bar.", 6};
    p.cards = {false, 6, std::make_shared<const std::string>("X:1\nG A|\n")};
    p.h.run();
    EXPECT_TRUE(p.h.find("applied to source"));
    EXPECT_TRUE(p.h.find("Raised the bar."));
    // The line "X:1" is the same in both texts, so the difference consists of one added and one
    // removed line.
    EXPECT_TRUE(p.h.find("+ G A|"));
    EXPECT_TRUE(p.h.find("- C D|"));
    const auto roll_back = p.h.find("Roll back");
    ASSERT_TRUE(roll_back);
    EXPECT_TRUE(roll_back->info.enabled);
    click(p.h, *roll_back);
    EXPECT_TRUE(p.action.vovidar.roll_back_applied_change);
    // The pane only reports the rollback through the action and leaves the state alone, so the
    // card is still there for this second click.
    click(p.h, *p.h.find("Keep"));
    EXPECT_TRUE(p.action.vovidar.keep_applied_change);

    // A later revision, even with the same text, or running playback leave it disabled.
    for (const CardsContext& later :
         {CardsContext{false, 7, p.cards.source_text}, CardsContext{true, 6, p.cards.source_text}}) {
        // Both contexts were built before the loop began and hold their own pointer to the text,
        // so replacing the pane's context here does not affect the second one.
        p.cards = later;
        p.h.run();
        EXPECT_FALSE(p.h.find("Roll back")->info.enabled);
        click(p.h, *p.h.find("Roll back"));
        EXPECT_FALSE(p.action.vovidar.roll_back_applied_change);
    }
}

TEST(ChatPane, SuccessfulToolCallsShowAsOneQuietRowNamingTheToolOrCountingTheSteps) {
    // A single call is named by its tool, while several are reduced to their number.
    for (const auto& [calls, shown] : {std::pair{1, "⚙ Web search"}, std::pair{3, "⚙ 3 internal steps"}}) {
        Pane p;
        p.state.apply_event(vov::event::UserPrompt{"look it up"});
        // A start and its result share an id, which ties them together, and each call gets an id
        // of its own so that three calls stay three steps.
        for (int i = 0; i < calls; ++i) {
            const std::string id = "call_" + std::to_string(i);
            p.state.apply_event(vov::event::Backend{quova_llm::chat::event::ToolCallStarted{id, "web_search"}});
            p.state.apply_event(
                vov::event::Backend{quova_llm::chat::event::ToolResult{id, "web_search", "done", true}});
        }
        p.h.run();
        EXPECT_TRUE(p.h.find(shown)) << calls;
    }
}

TEST(ChatPane, TheModelChipNamesTheBuiltInModelAndOpensTheSettings) {
    // An id without a known name is shown as it is.
    EXPECT_EQ(model_display_name("no-such-model"), "no-such-model");
    Pane p;
    // The label is asked from the same function the chip's text comes from, so a new display name
    // would not break this test.
    const auto chip = p.h.find(model_display_name("openai/gpt-oss-120b"), gui::WidgetRole::Button);
    ASSERT_TRUE(chip);
    p.h.click_at(chip->rect.center());
    p.h.step();
    EXPECT_EQ(p.action.open_settings_page, quova_app_shell::SettingsPage::Vovidar);
}

TEST(ChatPane, TheChatsKeysHintShowsOverTheClosedKeyButNotOverItsOpenMenu) {
    Pane p;
    const std::string hint = "New chat or continue a saved conversation";
    ASSERT_TRUE(p.h.hover("Chats"));
    // The hint appears after the pointer has rested for a while, so the clock is moved past that
    // delay.
    p.h.advance_time(1);
    p.h.run();
    EXPECT_TRUE(p.h.find(hint));
    ASSERT_TRUE(p.h.click("Chats"));
    ASSERT_TRUE(p.h.find("New chat"));
    // The pointer still rests on the key while the menu is open. After this second wait the hint
    // would appear if the open menu did not hold it back.
    p.h.advance_time(1);
    p.h.run();
    EXPECT_TRUE(p.h.find("New chat"));
    EXPECT_FALSE(p.h.find(hint));
}

TEST(ChatPane, AConfigurationNoteShowsTheMessageOrInTheCompactFormTheTitleOnItsDetailsKey) {
    // Only the height differs: at 200 points the pane chooses the compact form, at 700 the full
    // one.
    for (const bool compact : {false, true}) {
        Pane p({420, compact ? 200.0f : 700.0f}, "Vovidar unavailable: no key.");
        EXPECT_EQ(bool(p.h.find("Check Vovidar configuration.")), !compact);
        EXPECT_EQ(bool(p.h.find("Details")), !compact);
        EXPECT_EQ(bool(p.h.find("Needs attention", gui::WidgetRole::Button)), compact);
    }
}

}  // namespace
}  // namespace quova_app_views_chat

namespace quova_app_views_chat {
namespace {

namespace images = quova_app_assistant::images;

// This builds what a worker would deliver for a finished image. The encoded bytes are filler, so
// only their number and the tag matter, and they cannot be decoded again. The 2 by 2 pixmap needs
// 2 * 2 * 4 = 16 bytes.
ImageResult ready_image(std::size_t bytes, std::uint8_t tag = 0) {
    images::Bytes data(bytes, tag);
    return std::pair{images::prepared("image/png", std::move(data), 10, 10),
                     images::Pixmap{2, 2, images::Bytes(16, 255)}};
}

TEST(Attachments, TheMessageLimitsRefuseTheFifthImageAndTheOneOverTwelveMegabytes) {
    gui::Context ctx;
    PendingAttachments pending;
    // Three images make 11,250,000 bytes. Another 750,001 would pass 12,000,000 by one byte and
    // are refused, while 750,000 reach the limit exactly and are accepted.
    for (int i = 0; i < 3; ++i)
        pending.deliver(ctx, ready_image(3'750'000, std::uint8_t(i)));
    pending.deliver(ctx, ready_image(750'001, 9));
    EXPECT_EQ(pending.images.size(), 3u);
    EXPECT_EQ(pending.notice, "Images are limited to 12 MB per message.");
    pending.deliver(ctx, ready_image(750'000, 8));
    EXPECT_EQ(pending.images.size(), 4u);

    // These bytes begin like a JPEG, so the format is not what gets them refused. The count is
    // checked before any work starts, which is why nothing is in flight afterwards.
    pending.add_bytes(ctx, images::Bytes{0xFF, 0xD8, 0xFF, 0xE0});
    EXPECT_EQ(pending.notice, "Up to 4 images per message.");
    EXPECT_TRUE(pending.in_flight.empty());

    // Taking the images empties the strip and keeps their order, so the last one delivered, of
    // 750,000 bytes, is at index 3.
    const auto sent = pending.take_for_send(ctx);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[3].data->size(), 750'000u);
    EXPECT_TRUE(pending.images.empty());
    EXPECT_TRUE(thumbnail_texture(ctx, sent[0]));  // the strip's thumbnail moved to the transcript's cache
}

TEST(Attachments, RefusedBytesSayWhyAndAcceptedOnesArePreparedOnAWorker) {
    gui::Context ctx;
    PendingAttachments pending;
    pending.add_bytes(ctx, images::Bytes{'G', 'I', 'F', '8', '9', 'a'});
    EXPECT_EQ(pending.notice, "Only PNG and JPEG images can be attached.");
    // The bytes are neither PNG nor JPEG, yet the notice speaks of the size, so the size is
    // checked first.
    pending.add_bytes(ctx, images::Bytes(images::kMaxImageBytes + 1, 0xFF));
    EXPECT_EQ(pending.notice, "That image is too large (over 40 megapixels or 50 MB).");

    images::Pixmap pixels{40, 20, images::Bytes(40 * 20 * 4, 200)};
    pending.add_bytes(ctx, *images::encode_png(pixels));
    // An accepted image also removes the notice left by the refusal before it.
    EXPECT_FALSE(pending.notice);
    ASSERT_EQ(pending.in_flight.size(), 1u);
    // The worker finishes at a time of its own, and poll() collects its result. The loop waits for
    // at most 500 * 10 ms, or five seconds, and ends as soon as nothing is in flight.
    for (int i = 0; i < 500 && !pending.in_flight.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pending.poll(ctx);
    }
    ASSERT_EQ(pending.images.size(), 1u);
    EXPECT_EQ(pending.images[0].prepared.width, 40u);
    EXPECT_EQ(pending.images[0].texture.size()[0], 40u);
}

TEST(Attachments, APasteCountsForTwoPassesAndSentImagesKeepOnlyLiveThumbnails) {
    // A request made in pass 10 counts up to pass 12 and is too old in pass 13. A current pass
    // lower than the request's does not make it expire.
    EXPECT_TRUE(paste_request_counts(10, 12));
    EXPECT_FALSE(paste_request_counts(10, 13));
    EXPECT_TRUE(paste_request_counts(10, 9));

    gui::Context ctx;
    PendingAttachments pending;
    pending.deliver(ctx, ready_image(100, 1));
    pending.deliver(ctx, ready_image(100, 2));
    const auto sent = pending.take_for_send(ctx);
    // The transcript holds only the second image, so the first one's thumbnail has no entry that
    // still needs it.
    std::vector<vov::VovidarEntry> entries = {
        vov::Images{std::make_shared<const std::vector<vov::SentImage>>(std::vector{sent[1]})}};
    retain_live_thumbnails(ctx, entries);
    // The first image's thumbnail was released: it is made again from its bytes, which are no picture here.
    EXPECT_FALSE(thumbnail_texture(ctx, sent[0]));
    EXPECT_TRUE(thumbnail_texture(ctx, sent[1]));
}

TEST(Attachments, SendWaitsWhileAnImageIsPreparedAndAnImageAloneCanBeSent) {
    Pane p;
    p.status.image_input = true;
    PendingAttachments pending;
    // An empty slot is a worker that has not delivered yet, and since none will, the image stays
    // in preparation.
    pending.in_flight.push_back(std::make_shared<ResultSlot>());
    // The pane takes its attachments from the context. The local object is separate from what was
    // stored, so it has to be stored again after each change below.
    store_pending(p.h.ctx(), pending);
    p.h.run();
    ASSERT_TRUE(p.h.find("Send"));
    EXPECT_FALSE(p.h.find("Send")->info.enabled);

    pending.in_flight.clear();
    pending.deliver(p.h.ctx(), ready_image(100, 3));
    store_pending(p.h.ctx(), pending);
    p.h.run();
    const auto send = p.h.find("Send");
    ASSERT_TRUE(send && send->info.enabled);
    p.h.click_at(send->rect.center());
    p.h.step();
    // No text was typed: the empty prompt together with one image is the whole message.
    EXPECT_EQ(p.action.vovidar.prompt, "");
    EXPECT_EQ(p.action.vovidar.prompt_images.size(), 1u);
}

}  // namespace
}  // namespace quova_app_views_chat

namespace quova_app_views_chat {
namespace {

TEST(ClipboardImage, FileUrlsBecomePathsWithTheirEscapesDecoded) {
    // An empty host and "localhost" both mean this machine, and another host is refused. A line
    // ending after the URL is dropped. An escape that is cut short, has no hex digits, gives a
    // zero byte or leaves invalid UTF-8 makes the whole URL fail, not just that character.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"file:///home/x/My%20Scan.png", "/home/x/My Scan.png"},
        {"file://localhost/tmp/a.png", "/tmp/a.png"},
        {"file:///tmp/%E2%99%AF.png\r\n", "/tmp/\u266f.png"},
        {"file:///tmp/bad%2", std::nullopt},
        {"file:///tmp/%zz", std::nullopt},
        {"file:///tmp/%FF.png", std::nullopt},  // not UTF-8
        {"file:///tmp/%00.png", std::nullopt},
        {"https://example.org/a.png", std::nullopt},
        {"file://server/share.png", std::nullopt},
    };
    for (const auto& [url, path] : cases)
        EXPECT_EQ(file_url_path(url), path) << url;
}

}  // namespace
}  // namespace quova_app_views_chat

namespace quova_app_views_chat {
namespace {

TEST(ChatText, TitleCaseUsesTheFullUpperCaseMappingOfTheFirstCharacter) {
    // The first character may take several bytes, and its upper case may be longer than itself:
    // "ß" becomes "SS". The rest of the text stays as it is, also after a space.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"harmony", "Harmony"}, {"ßpiel", "SSpiel"}, {"élan vital", "Élan vital"}, {"", ""}, {"7th", "7th"}};
    for (const auto& [text, titled] : cases)
        EXPECT_EQ(title_case(text), titled) << text;
}

}  // namespace
}  // namespace quova_app_views_chat

namespace quova_app_views_chat {
namespace {

TEST(ChatPane, OnlyADetachedWindowOfAtLeast340By240ShowsTheWordmark) {
    // The test window's panel keeps 8 points of margin on every side.
    const std::tuple<gui::Vec2, bool, bool> cases[] = {
        {{456, 776}, true, true},  {{356, 256}, true, true},   {{355, 776}, true, false},
        {{456, 255}, true, false}, {{900, 900}, false, false},
    };
    for (const auto& [size, detached, wordmark] : cases) {
        Pane p(size, std::nullopt, detached);
        EXPECT_EQ(bool(p.h.find("Vovidar")), wordmark) << size.x << "x" << size.y;
    }
}

}  // namespace
}  // namespace quova_app_views_chat

namespace quova_app_views_chat {
namespace {

TEST(ChatPane, CapabilityGlyphsTakeTheirRoomFromTheStatusLabelAndTheModelChip) {
    // The first glyph shifts 34 points from the chip's figure to the label's and the second 19
    // more, so the two figures add up to 426 in each row.
    const std::tuple<std::size_t, float, float> cases[] = {
        // glyphs, room the status label keeps, chip room in a 400-point header
        {0, 144, 282},
        {1, 178, 248},
        {2, 197, 229},
    };
    for (const auto& [glyphs, label, chip] : cases) {
        EXPECT_FLOAT_EQ(status_label_room(glyphs), label) << glyphs;
        EXPECT_FLOAT_EQ(model_chip_room(400, glyphs), chip) << glyphs;
    }
    // At a width of 400 the chip gets 171 points less than the header. Taken from 100 that would
    // be -71, so a lower bound of 14 applies.
    EXPECT_FLOAT_EQ(model_chip_room(100, 2), 14);
}

TEST(TranscriptCards, EachOutcomeGetsItsMarkAndColour) {
    namespace kind = vov::outcome_kind;
    // The colours are read from the active palette, so the expectations follow the theme instead
    // of fixed values.
    const auto& p = quova_app_support::theme::active_palette();
    const auto c = [](std::uint32_t rgb) { return quova_app_support::theme::color(rgb); };
    const OutcomeStyle check{OutcomeMark::Check, c(p.green)};
    const OutcomeStyle cross{OutcomeMark::Cross, c(p.danger)};
    const OutcomeStyle dash{OutcomeMark::Dash, c(p.text_secondary)};
    // The ring stands for something still open, the check for success, the cross for a change or
    // reply that did not come through, and the dash for an end without a failure. Wiring that
    // waits for edits has the palette's warn colour, not the orange of a waiting score change.
    const std::pair<vov::VovidarOutcome, OutcomeStyle> cases[] = {
        {vov::outcome::Applied{3}, check},
        {vov::outcome::Waiting{false}, {OutcomeMark::Ring, c(p.orange)}},
        {vov::outcome::Waiting{true}, {OutcomeMark::Ring, c(p.orange)}},
        {vov::outcome::NotApplied{"did not compile", vov::NotAppliedReason::Compile}, cross},
        {vov::outcome::RolledBack{3}, dash},
        {vov::outcome::ReplyEnded{}, cross},
        {vov::outcome::Superseded{}, cross},
        {vov::outcome::ChatSwitched{}, cross},
        {vov::outcome::NoChanges{}, dash},
        {vov::outcome::NotEditable{}, dash},
        {vov::outcome::Wiring{{kind::AfterEdits{}}}, {OutcomeMark::Ring, c(p.warn)}},
        {vov::outcome::Wiring{{kind::Applied{}}}, check},
        {vov::outcome::Wiring{{kind::NotApplied{"changed", "changed"}}}, cross},
        {vov::outcome::Wiring{{kind::Incomplete{{}, std::nullopt, 1, 2}}}, cross},
        {vov::outcome::Wiring{{kind::Rejected{}}}, dash},
    };
    for (const auto& [outcome, style] : cases) {
        EXPECT_EQ(outcome_style(outcome), style) << vov::display_text(outcome);
    }
}

}  // namespace
}  // namespace quova_app_views_chat

namespace quova_app_views_chat {
namespace {

// Returns the opacity of the first text shape whose whole text matches. Lists can hold further
// lists, so the search goes down into them. It gives -1 when the text was not drawn, which keeps
// that apart from a text drawn with opacity 0.
float text_opacity(const gui::ShapeList& shapes, std::string_view text) {
    for (const auto& shape : shapes) {
        if (const auto* t = std::get_if<gui::shape::Text>(&shape.v); t && t->layout->text() == text)
            return t->opacity;
        // A negative result from a nested list means not found there, and the search goes on with
        // the next shape.
        if (const auto* list = std::get_if<gui::ShapeList>(&shape.v))
            if (float o = text_opacity(*list, text); o >= 0)
                return o;
    }
    return -1;
}

// The frame's output wraps each shape with its clip area, so the shapes are first gathered into a
// plain list for the search above.
float text_opacity(const gui::FullOutput& out, std::string_view text) {
    gui::ShapeList shapes;
    for (const auto& clipped : out.shapes)
        shapes.push_back(clipped.shape);
    return text_opacity(shapes, text);
}

// The streaming reply fades in like a row, and the row it becomes once finished goes on with that fade rather
// than starting a new one.
TEST(ChatPane, AFinishedReplyKeepsTheFadeItsLiveTailHad) {
    Pane p;
    p.state.apply_event(vov::event::UserPrompt{"hello"});
    // The user's own message gets time to finish its fade before the reply begins.
    p.h.advance_time(1);
    p.h.run();
    for (quova_llm::chat::ChatEvent e : std::vector<quova_llm::chat::ChatEvent>{
             quova_llm::chat::event::Started{"m"}, quova_llm::chat::event::TextDelta{"Here is the answer."}}) {
        p.state.apply_event(vov::event::Backend{std::move(e)});
    }
    // This is the first frame that draws the reply, so its fade has just begun. A result of at
    // least 0 also proves that the text was found.
    const float appearing = text_opacity(p.h.step(), "Here is the answer.");
    EXPECT_GE(appearing, 0);
    EXPECT_LT(appearing, 0.5f);
    p.h.advance_time(1);
    EXPECT_FLOAT_EQ(text_opacity(p.h.step(), "Here is the answer."), 1);
    p.state.apply_event(
        vov::event::Backend{quova_llm::chat::event::Finished{1, quova_llm::chat::StopReason::Completed}});
    // With the partial reply gone, the text in the next frame comes from the finished row. A fade
    // started anew would show it below 0.5 again, as in the first frame above.
    ASSERT_FALSE(p.state.partial_reply);
    EXPECT_FLOAT_EQ(text_opacity(p.h.step(), "Here is the answer."), 1);
}

TEST(ChatPane, ALinkInASettledReplyOpensAndTheBubbleStillOffersItsCopyMenu) {
    Pane p;
    p.state.apply_event(vov::event::UserPrompt{"where is the manual?"});
    for (quova_llm::chat::ChatEvent e : std::vector<quova_llm::chat::ChatEvent>{
             quova_llm::chat::event::Started{"m"},
             quova_llm::chat::event::TextDelta{"[manual](https://example.com/manual)"},
             quova_llm::chat::event::Finished{1, quova_llm::chat::StopReason::Completed}}) {
        p.state.apply_event(vov::event::Backend{std::move(e)});
    }
    // The second lets the fades run out, and the run after it lays out the settled reply that the
    // position below is measured from.
    p.h.advance_time(1);
    p.h.run();
    // The reply's first line lies below the user's bubble (its margin, the gap, the reply's margin), and the
    // link begins it.
    const auto asked = p.h.find("where is the manual?");
    ASSERT_TRUE(asked);
    // From the bottom of the question's text come 9 points of margin, 6 of gap, 9 of the reply's
    // margin and 8 into its first line, 32 in total.
    const gui::Vec2 on_link{34, asked->rect.bottom() + 9 + 6 + 9 + 8};
    // The pointer is moved and a frame drawn first, so the link is already under it when the click
    // arrives.
    p.h.move_pointer(on_link);
    p.h.step();
    p.h.click_at(on_link);
    // The address to open is part of the output of the frame that handles the click, so it is read
    // from that step directly.
    EXPECT_EQ(p.h.step().platform.open_url, "https://example.com/manual");
    p.h.run();
    // The secondary click lands on the link itself, where the link could have kept the click from
    // the bubble.
    p.h.click_at(on_link, gui::PointerButton::Secondary);
    p.h.run();
    EXPECT_TRUE(p.h.find("Copy message"));
}

}  // namespace
}  // namespace quova_app_views_chat
