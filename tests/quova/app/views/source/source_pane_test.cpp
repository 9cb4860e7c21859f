/*
 * Drives the source pane through a headless gui harness and checks what it leaves in the shell
 * state and in the action struct. PaneFixture owns both and draws the pane in its body, so a test
 * sets up the shell, steps frames, sends clicks or keys, and reads the result back. Large sources
 * are indexed on another thread, so those tests poll with settle or settle_on before they touch
 * the text field. Requests last for one frame, which is why tests that wait for one swap in a body
 * that remembers it. Line severities, history row states and relative times are checked by direct
 * calls, without a frame.
 */
#include "quova/app/views/source/source_pane.h"

#include <gtest/gtest.h>

#include <thread>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/shell/source_panel.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/source/history_rows.h"

namespace quova_app_views_source {
namespace {

using namespace std::chrono_literals;
using quova_app_shell::SourceStatus;
using quova_app_shell::SourceTab;
using quova_app_shell::SourceView;

// Builds a four-line header and then repeats one 42-byte tune line until the text holds at least
// `bytes` bytes, so the result can overshoot by less than one line and ends in a newline.
std::string big_abc(std::size_t bytes) {
    std::string text = "X:1\nT:Reel\nM:4/4\nK:D\n";
    while (text.size() < bytes)
        text += "|:d2fd Adfd|e2ge Bege|d2fd Adfd|edcB A4:|\n";
    return text;
}

// The harness body captures `this`, so the fixture must stay where it was built. `h` is declared
// last and is therefore destroyed first, while the shell, action and reveal that its body refers
// to still exist. No frame runs in the constructor, so a test can fill the shell before the first
// draw.
struct PaneFixture {
    ShellState shell;
    NativeShellAction action;
    SourceReveal reveal;
    gui::Harness h;

    explicit PaneFixture(gui::Vec2 size = {900, 500}) : h(quova_app_support::theme::font_definitions(), size) {
        h.set_body([this](gui::Context& ctx) {
            // Cleared at the start of a frame, so a request made in one frame is gone after the
            // next. A test that runs several frames has to collect requests inside the body.
            action = {};
            gui::CentralPanel{}.show(ctx, [&](gui::Ui& ui) { source_pane_ui(ui, shell, action, reveal); });
        });
    }
    void set_text(std::string text, SourceStatus status) {
        // Puts a new string object behind the pointer and leaves the old one untouched. The pane
        // gets no other notice that the text was replaced, here or in the tests that call this
        // twice.
        shell.source_panel.text = std::make_shared<const std::string>(std::move(text));
        shell.source_panel.status = status;
    }
    // Frames until the text field of the editor shows (a virtual editor's index is built on another thread).
    bool settle() {
        // Gives up after 400 rounds with 5 ms of sleep in each, so at least two seconds pass
        // before a missing field counts as a failure.
        for (int i = 0; i < 400; ++i) {
            h.step();
            if (text_field())
                return true;
            // Real time has to pass here: stepping frames alone would not give the indexing thread
            // a chance to finish.
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    /// Steps until the text field shows `text`: a large source's field keeps showing its old window until the
    /// new source's window is cut.
    bool settle_on(std::string_view text) {
        for (int i = 0; i < 400; ++i) {
            h.step();
            // The field may exist while it still shows the old text, so its content is compared
            // too. The optional text is tested before it is read.
            auto field = text_field();
            if (field && field->info.current_text && field->info.current_text->find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // Returns a copy of the first text edit in the widget list, so the record outlives the list,
    // which the next step replaces. Its rectangle is that of the frame just drawn; look the field
    // up again after anything that moves it.
    std::optional<gui::WidgetRecord> text_field() const {
        for (const auto& w : h.widgets())
            if (w.info.role == gui::WidgetRole::TextEdit)
                return w;
        return std::nullopt;
    }
};

TEST(SourcePane, ApplyOnlyForModifiedAbcWhileNotPlaying) {
    struct Case {
        SourceStatus status;
        SourceView view;
        quova_app_shell::Transport transport;
        bool read_only;
        bool applies;
    };
    using quova_app_shell::Transport;
    // The first row is the one that applies; the rows below it differ from it in a single field.
    // Paused still applies, while playing, the XML view, a read-only source and an invalid status
    // each block the request on their own.
    const Case cases[] = {
        {SourceStatus::Edited, SourceView::Abc, Transport::Stopped, false, true},
        {SourceStatus::Edited, SourceView::Abc, Transport::Paused, false, true},
        {SourceStatus::Edited, SourceView::Abc, Transport::Playing, false, false},
        {SourceStatus::Edited, SourceView::Xml, Transport::Stopped, false, false},
        {SourceStatus::Edited, SourceView::Abc, Transport::Stopped, true, false},
        {SourceStatus::Invalid, SourceView::Abc, Transport::Stopped, false, false},
    };
    for (const auto& c : cases) {
        // A new fixture per row keeps the focus, status and requests of one case out of the next.
        PaneFixture f;
        f.set_text("X:1\nK:C\nabc|\n", c.status);
        f.shell.source_view = c.view;
        f.shell.transport = c.transport;
        f.shell.source_read_only = c.read_only;
        f.h.run();
        bool asked = false;
        // Replaces the fixture's body with the same drawing plus a latch. Without `asked |=` a
        // request would be lost as soon as a further frame cleared the action.
        f.h.set_body([&](gui::Context& ctx) {
            f.action = {};
            gui::CentralPanel{}.show(ctx, [&](gui::Ui& ui) { source_pane_ui(ui, f.shell, f.action, f.reveal); });
            asked |= f.action.apply_source_requested;
        });
        // The result of the click is left unchecked on purpose of the table: in the rows that must
        // not apply, what counts is that no request comes, however the pane prevents it.
        f.h.click("Apply");
        EXPECT_EQ(asked, c.applies) << int(c.status) << " " << int(c.view) << " " << int(c.transport);
    }
}

// The badge is part of the tab's label, so the tab is found and clicked by its full text. 150
// diagnostics read as "99+".
TEST(SourcePane, TabsSwitchAndTheDiagnosticsBadgeCounts) {
    PaneFixture f;
    f.set_text("X:1\nK:C\nabc|\n", SourceStatus::Invalid);
    f.shell.source_panel.diagnostics.assign(150, {quova_app_shell::DiagnosticSeverity::Error, "broken", 3, 1, 9});
    f.h.run();
    EXPECT_TRUE(f.h.find("Diagnostics  99+"));
    f.shell.changed = false;
    ASSERT_TRUE(f.h.click("Diagnostics  99+"));
    EXPECT_EQ(f.shell.source_tab, SourceTab::Diagnostics);
    EXPECT_TRUE(f.shell.changed);
    // Cleared again so that the second click is judged alone: choosing the tab that is already
    // open must not report a change.
    f.shell.changed = false;
    f.h.click("Diagnostics  99+");
    EXPECT_FALSE(f.shell.changed);
}

// Draws the same text at 900 and at 240 points wide. The narrow header has to shorten "Editor" to
// "Ed." and drop the Apply button, so a new header item needs checking at both widths.
TEST(SourcePane, NarrowPanesShortenTheHeader) {
    PaneFixture wide({900, 400});
    wide.set_text("abc", SourceStatus::CleanValid);
    wide.h.run();
    EXPECT_TRUE(wide.h.find("Editor"));
    EXPECT_TRUE(wide.h.find("Apply"));

    PaneFixture narrow({240, 400});
    narrow.set_text("abc", SourceStatus::CleanValid);
    narrow.h.run();
    EXPECT_TRUE(narrow.h.find("Ed."));
    EXPECT_FALSE(narrow.h.find("Apply"));
}

TEST(SourcePane, PlainEditorEditsMarkTheSourceModified) {
    PaneFixture f;
    f.set_text("X:1\nK:C\nabc|\n", SourceStatus::CleanValid);
    ASSERT_TRUE(f.settle());
    auto field = f.text_field();
    f.h.click_at(field->rect.center());
    // Moves the caret to the end of the text, wherever the click had put it. The starting text
    // holds no 'd', so finding one afterwards shows that the key reached the source.
    f.h.key(gui::Key::End, gui::Modifiers::command_only());
    f.h.type_text("d");
    f.h.run();
    EXPECT_EQ(f.shell.source_panel.status, SourceStatus::Edited);
    EXPECT_NE(f.shell.source_panel.text->find('d'), std::string::npos);

    // Command+Return asks to apply and types nothing.
    std::string typed = *f.shell.source_panel.text;
    bool asked = false;
    f.h.set_body([&](gui::Context& ctx) {
        f.action = {};
        gui::CentralPanel{}.show(ctx, [&](gui::Ui& ui) { source_pane_ui(ui, f.shell, f.action, f.reveal); });
        asked |= f.action.apply_source_requested;
    });
    f.h.key(gui::Key::Enter, gui::Modifiers::command_only());
    f.h.run();
    EXPECT_TRUE(asked);
    // Comparing with the copy taken before the shortcut shows that Return added no newline along
    // with the request.
    EXPECT_EQ(*f.shell.source_panel.text, typed);
}

// Undo in the editor goes back through the edits of the score it shows, never to the text of a score shown
// before: another score opened, a restore or the assistant's change hands the editor a new text, and the edits
// of the old one are no steps of the new.
TEST(SourcePane, UndoNeverBringsBackTheTextOfAScoreOpenedBefore) {
    // A small source in the plain editor, a large one in the virtual editor.
    for (std::size_t bytes : {std::size_t{200}, kVirtualizationBytes}) {
        PaneFixture f({900, 600});
        // Gives the same text for the same title, so calling it again later yields the expected
        // value without keeping a copy.
        auto tune = [&](std::string_view title) {
            std::string text = "X:1\nT:" + std::string(title) + "\nM:4/4\nK:D\n";
            while (text.size() < bytes)
                text += "|:d2fd Adfd|e2ge Bege|d2fd Adfd|edcB A4:|\n";
            return text;
        };
        // A failed ASSERT in here leaves the lambda and not the test; the comparisons after the
        // calls catch an edit that did not arrive.
        auto type_into_the_tune = [&](std::string_view text) {
            auto field = f.text_field();
            ASSERT_TRUE(field);
            float row = f.h.ctx().fonts().row_height(f.h.ctx().style()->font(gui::TextStyle::Monospace));
            // Row 5.5 is about the middle of the sixth row. The header takes four rows, so the
            // click lands in the second line of the tune body, a little way in from the left.
            f.h.click_at(field->rect.min + gui::Vec2{30, row * 5.5f});
            // The click takes the keyboard in a frame of its own, as a hand's would, so that the field holds the text
            // before the typing as a step to go back to.
            f.h.run();
            f.h.type_text(text);
            // A pause, so that the edit is a step of its own.
            f.h.advance_time(2);
            f.h.run();
        };
        f.set_text(tune("First"), SourceStatus::CleanValid);
        ASSERT_TRUE(f.settle());
        type_into_the_tune("a");
        ASSERT_NE(*f.shell.source_panel.text, tune("First"));

        f.set_text(tune("Second"), SourceStatus::CleanValid);
        // Plain settle would be satisfied by a field that still shows the first tune, and the
        // typing would then go into the wrong text.
        ASSERT_TRUE(f.settle_on("T:Second"));
        type_into_the_tune("b");
        // Three undos for one edit: the first takes back the "b", and the other two must find
        // nothing. If the first tune's steps were still in the history, they would surface here.
        for (int i = 0; i < 3; ++i) {
            f.h.key(gui::Key::Z, gui::Modifiers::command_only());
            f.h.run();
        }
        EXPECT_EQ(*f.shell.source_panel.text, tune("Second")) << bytes;
    }
}

TEST(SourcePane, TypingInATwoMegabyteAbcChangesExactlyOneByte) {
    PaneFixture f({900, 600});
    f.set_text(big_abc(2'000'000), SourceStatus::CleanValid);
    // A copy, because the pointer in the shell is given a new string when the edit is written.
    std::string before = *f.shell.source_panel.text;
    ASSERT_TRUE(f.settle());
    auto field = f.text_field();
    ASSERT_TRUE(field);
    // Into the tune body, below its four header lines.
    float row = f.h.ctx().fonts().row_height(f.h.ctx().style()->font(gui::TextStyle::Monospace));
    f.h.click_at(field->rect.min + gui::Vec2{30, row * 5.5f});
    f.h.type_text("e");
    f.h.run();
    const std::string& after = *f.shell.source_panel.text;
    ASSERT_EQ(after.size(), before.size() + 1);
    // Finds the first byte that differs. The size check above must come first, since this form of
    // mismatch reads `after` for the whole length of `before`. If the 'e' lands in front of
    // another 'e', as in "|e2" becoming "|ee2", the difference shows one byte later, but that byte
    // is still 'e' and the rest still matches.
    std::size_t at = std::mismatch(before.begin(), before.end(), after.begin()).first - before.begin();
    EXPECT_EQ(after[at], 'e');
    EXPECT_EQ(after.substr(at + 1), before.substr(at));
    EXPECT_EQ(f.shell.source_panel.status, SourceStatus::Edited);

    // Once the edit is written, Command+Return asks to apply.
    bool asked = false;
    f.h.set_body([&](gui::Context& ctx) {
        f.action = {};
        gui::CentralPanel{}.show(ctx, [&](gui::Ui& ui) { source_pane_ui(ui, f.shell, f.action, f.reveal); });
        asked |= f.action.apply_source_requested;
    });
    f.h.key(gui::Key::Enter, gui::Modifiers::command_only());
    f.h.run();
    EXPECT_TRUE(asked);
    // Reads the text through the shell again instead of using `after`, which refers to the string
    // as it was before the shortcut ran.
    EXPECT_EQ(f.shell.source_panel.text->size(), before.size() + 1);
}

// The XML view takes its text from `musicxml_text`, so set_text plays no part here. The size is
// reached before the closing tag is added, which puts the text over the virtualization limit. The
// root tag sits on the second line and can be seen without scrolling; the rows are plain labels,
// and no text edit may appear.
TEST(SourcePane, LargeMusicXmlIsShownReadOnlyWhenIndexed) {
    PaneFixture f;
    std::string xml = "<?xml version=\"1.0\"?>\n<score-partwise>\n";
    while (xml.size() < kVirtualizationBytes)
        xml += "  <note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration></note>\n";
    xml += "</score-partwise>\n";
    f.shell.musicxml_text = std::make_shared<const std::string>(xml);
    f.shell.source_view = SourceView::Xml;
    bool shown = false;
    for (int i = 0; i < 400 && !shown; ++i) {
        f.h.step();
        for (const auto& w : f.h.widgets())
            shown |= w.info.label.find("score-partwise") != std::string::npos;
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(shown);
    EXPECT_FALSE(f.text_field());
}

TEST(SourceEditor, LineSeveritiesKeepTheMostSevere) {
    using quova_app_shell::DiagnosticSeverity;
    std::vector<quova_app_shell::SourcePanelDiagnostic> d = {
        {DiagnosticSeverity::Warning, "w", 2, 1, 0},
        {DiagnosticSeverity::Error, "e", 2, 3, 0},
        {DiagnosticSeverity::Error, "no line", std::nullopt, std::nullopt, 0},
    };
    auto map = line_severities(d);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(2), DiagnosticSeverity::Error);
}

TEST(HistoryTab, RowStatesAndRelativeTimes) {
    ShellState shell;
    auto entry = [](std::uint64_t rev, bool identical, bool same_format) {
        return quova_app_shell::SourceHistoryEntry{"user", rev, 0, 10, identical, same_format};
    };
    // Revisions 1 and 3 both match the current text; the later one counts as current and the
    // earlier one is blocked as identical. Revision 2 is blocked by its format, and revision 4
    // differs in content but not in format, so it can be restored.
    shell.source_history = {entry(1, true, true), entry(2, false, false), entry(3, true, true), entry(4, false, true)};
    auto states = history_row_states(shell);
    EXPECT_EQ(states[0].kind, HistoryRowKind::Blocked);
    EXPECT_EQ(states[0].reason, "Identical to the current version");
    EXPECT_EQ(states[1].reason, "This revision is in a different format than the score's source");
    EXPECT_EQ(states[2].kind, HistoryRowKind::Current);
    EXPECT_EQ(states[3].kind, HistoryRowKind::Restorable);
    EXPECT_EQ(history_header(shell), "Current revision r3");

    // With unapplied edits during playback, the row that was current now gives playback as its
    // reason. A format mismatch still outranks playback, since stopping would not make that row
    // restorable.
    shell.source_panel.status = SourceStatus::Edited;
    shell.transport = quova_app_shell::Transport::Playing;
    states = history_row_states(shell);
    EXPECT_EQ(states[2].reason, "Stop playback to restore a version");
    EXPECT_EQ(states[1].reason, "This revision is in a different format than the score's source");
    EXPECT_EQ(history_header(shell), "Unapplied edits — a restore keeps them in the history");

    // Ages in seconds on both sides of each unit's limit. Units round down, so 3599 s is 59m and
    // 86399 s is 23h. An age of -5, a time slightly ahead of the clock, reads as "just now".
    const std::pair<std::int64_t, std::string> times[] = {{-5, "just now"},  {59, "just now"}, {60, "1m ago"},
                                                          {3599, "59m ago"}, {3600, "1h ago"}, {86399, "23h ago"},
                                                          {86400, "1d ago"}};
    for (const auto& [d, text] : times)
        EXPECT_EQ(relative_time(1'000'000, 1'000'000 - d), text) << d;
}

}  // namespace
}  // namespace quova_app_views_source

namespace quova_app_views_source {
namespace {

TEST(HistoryTab, RestoreAndCopyRequestsNameTheirRevision) {
    PaneFixture f;
    f.set_text("X:1\nK:C\nabc|\n", SourceStatus::CleanValid);
    f.shell.source_panel.compiled_revision = 6;
    f.shell.source_tab = SourceTab::History;
    f.shell.source_history = {{"import", 1, 100, 12, false, true}, {"user", 2, 200, 14, true, true}};
    // Kept outside the body and overwritten only when a request is present, so the frames after
    // the click do not wipe it.
    std::optional<quova_app_shell::HistoryRestoreRequest> restore;
    std::optional<quova_app_shell::HistoryCopyRequest> copy;
    f.h.set_body([&](gui::Context& ctx) {
        f.action = {};
        gui::CentralPanel{}.show(ctx, [&](gui::Ui& ui) { source_pane_ui(ui, f.shell, f.action, f.reveal); });
        if (f.action.restore_history)
            restore = f.action.restore_history;
        if (f.action.copy_history_text)
            copy = f.action.copy_history_text;
    });
    f.h.run();
    ASSERT_TRUE(f.h.click("Restore"));
    ASSERT_TRUE(restore);
    // The first three numbers come from the history entry, and the 6 is the compiled revision set
    // above, so the request also says which version it was made against.
    EXPECT_EQ(*restore, (quova_app_shell::HistoryRestoreRequest{1, 100, 12, 6}));

    // Looked up again after the click, as the frames since then have replaced the widget list. The
    // secondary click on it opens the menu that holds "Copy text", and the run after it lets that
    // menu be drawn before it is clicked.
    auto key = f.h.find("Restore");
    ASSERT_TRUE(key);
    f.h.click_at(key->rect.center(), gui::PointerButton::Secondary);
    f.h.run();
    ASSERT_TRUE(f.h.click("Copy text"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, (quova_app_shell::HistoryCopyRequest{1, 100, 12}));
}

}  // namespace
}  // namespace quova_app_views_source

namespace quova_app_views_source {
namespace {

// Counts the entries in the gui context's stored data before and after forty long scrolls. If the
// editor left state behind for the windows it has passed, the count would grow with the distance;
// a margin of two is allowed.
TEST(SourcePane, ScrollingALargeSourceKeepsOneWindowInMemory) {
    PaneFixture f({900, 600});
    f.set_text(big_abc(2'000'000), SourceStatus::CleanValid);
    ASSERT_TRUE(f.settle());
    auto field = f.text_field();
    ASSERT_TRUE(field);
    std::size_t entries = f.h.ctx().data().size();
    // Far enough for many different windows.
    for (int i = 0; i < 40; ++i) {
        f.h.scroll(field->rect.center(), {0, -4000});
        f.h.run();
    }
    auto moved = f.text_field();
    ASSERT_TRUE(moved);
    EXPECT_LE(f.h.ctx().data().size(), entries + 2);
}

// Undo takes back an edit that adds or joins lines. In the large source's editor such an edit changes how many of
// the window's lines its rows hold; the window must keep the lines its field edits, or the field's history is lost.
TEST(SourcePane, UndoTakesBackEditsThatAddOrJoinLines) {
    // Typed at the click: '\n' is Return, '^' is Home and '\b' Backspace.
    for (std::string_view edit : {"b\n", "\n\n\n", "^\b"}) {
        for (std::size_t bytes : {std::size_t{200}, kVirtualizationBytes}) {
            PaneFixture f({900, 600});
            std::string text = "X:1\nT:Reel\nM:4/4\nK:D\n";
            for (int n = 0; text.size() < bytes; ++n) {
                // Numbering makes the body lines differ, so an undo that put its text back at the
                // wrong line could not produce an equal string by chance.
                text += "|:d2fd Adfd|e2ge Bege|d2fd Adfd|edcB A4:| % " + std::to_string(n) + "\n";
            }
            auto type_into_the_tune = [&](std::string_view typed) {
                auto field = f.text_field();
                ASSERT_TRUE(field);
                float row = f.h.ctx().fonts().row_height(f.h.ctx().style()->font(gui::TextStyle::Monospace));
                f.h.click_at(field->rect.min + gui::Vec2{30, row * 5.5f});
                f.h.run();
                // The keys go in without a pause between them, and time moves on only after the
                // last. The single undo below therefore has to take back the entire string, such
                // as three Returns at once.
                for (char c : typed) {
                    if (c == '\n') {
                        f.h.key(gui::Key::Enter);
                    } else if (c == '^') {
                        f.h.key(gui::Key::Home);
                    } else if (c == '\b') {
                        f.h.key(gui::Key::Backspace);
                    } else {
                        f.h.type_text(std::string(1, c));
                    }
                }
                f.h.advance_time(2);
                f.h.run();
            };
            f.set_text(text, SourceStatus::CleanValid);
            ASSERT_TRUE(f.settle());
            // A first edit, closed by its own pause, gives the history an earlier step. The undo
            // further down must stop at the text with this "a" in it and not go back past it.
            type_into_the_tune("a");
            const std::string before = *f.shell.source_panel.text;
            type_into_the_tune(edit);
            ASSERT_NE(*f.shell.source_panel.text, before) << edit << " " << bytes;
            f.h.key(gui::Key::Z, gui::Modifiers::command_only());
            f.h.run();
            EXPECT_EQ(*f.shell.source_panel.text, before) << edit << " " << bytes;
        }
    }
}

}  // namespace
}  // namespace quova_app_views_source

namespace quova_app_views_source {
namespace {

// Every line of a large source shows and edits, down to the last: the field of the window scrolled to holds the
// lines under the view, and a click there types into them.
TEST(SourcePane, EveryLineOfALargeSourceShowsAndEditsToTheEnd) {
    // One large source of moderate size and one of two megabytes, so that reaching the last line
    // is checked for a short scroll range as well as a long one.
    for (std::size_t bytes : {std::size_t{140'000}, std::size_t{2'000'000}}) {
        PaneFixture f({900, 600});
        std::string text = "X:1\nT:Quartet\nM:4/4\nL:1/8\nK:D\n";
        std::size_t lines = 0;
        while (text.size() < bytes) {
            text += "d2fd Adfd|e2ge Bege|d2fd Adfd|edcB A4| % bar " + std::to_string(++lines) + "\n";
        }
        f.set_text(text, SourceStatus::CleanValid);
        ASSERT_TRUE(f.settle()) << bytes;
        auto field = f.text_field();
        ASSERT_TRUE(field);
        // To the end at once: the scroll area stops at its last row.
        f.h.scroll(field->rect.min + gui::Vec2{60, 40}, {0, -1e9f});
        // The newline is part of the search, so that "% bar 12" cannot be mistaken for the start
        // of "% bar 123".
        ASSERT_TRUE(f.settle_on("% bar " + std::to_string(lines) + "\n")) << bytes;

        // The last line is on screen and takes a click and a key.
        float row = f.h.ctx().fonts().row_height(f.h.ctx().style()->font(gui::TextStyle::Monospace));
        const std::string before = *f.shell.source_panel.text;
        bool typed = false;
        // The exact height of the last row is not known, so the clicks start near the bottom of
        // the pane and climb one row at a time until a key changes the text. The loop stops at the
        // first change, which the size check then confirms to be one byte.
        for (float y = 500; y > 60 && !typed; y -= row) {
            f.h.click_at({300, y});
            f.h.key(gui::Key::End);
            f.h.type_text("!");
            f.h.advance_time(1);
            f.h.run();
            typed = *f.shell.source_panel.text != before;
        }
        ASSERT_TRUE(typed) << bytes;
        const std::string& after = *f.shell.source_panel.text;
        ASSERT_EQ(after.size(), before.size() + 1) << bytes;
        // The source holds no '!', so the first difference is exactly where the key was typed.
        // With lines of some 50 bytes, the 4000 bytes allowed below cover roughly the last 80
        // lines.
        const std::size_t at = std::mismatch(before.begin(), before.end(), after.begin()).first - before.begin();
        EXPECT_EQ(after[at], '!') << bytes;
        EXPECT_GT(at, before.size() - 4000) << bytes;  // near the end, not in the first window
    }
}

}  // namespace
}  // namespace quova_app_views_source
