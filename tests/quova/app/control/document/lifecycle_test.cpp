// The document lifecycle driven as the application drives it, with the window replaced by a host that records.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "base/zip_writer.h"
#include "quova/app/assistant/state.h"
#include "quova/app/control/document/edit.h"
#include "quova/app/control/document/file_commands.h"
#include "quova/app/control/document/lane_edit.h"
#include "quova/app/control/document/open.h"
#include "quova/app/control/document/save.h"
#include "quova/app/session_file/rack_conversion.h"
#include "quova/app/session_file/reader.h"
#include "quova/app/shell/effect_slots.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/source_panel.h"
#include "quova/app/shell/track_controls.h"
#include "quova/source/orvik.h"
#include "support/corpus.h"

namespace quova_app_control::document {
namespace {

namespace fs = std::filesystem;
using quova_app_shell::SourceStatus;

// Answers file dialogs from fields that a test sets beforehand. An answer is not used up:
// next_save serves every later save dialog until the test changes it, and an empty one stands for
// a dialog closed without a choice. The counters show whether a dialog was shown at all.
class ScriptedDialogs final : public platform::FileDialogs {
  public:
    std::optional<fs::path> next_open;
    std::optional<fs::path> next_save;
    std::string proposed;
    int save_dialogs = 0;
    int confirmations = 0;
    // By default the user declines to replace an existing file.
    bool replace = false;
    base::Result<std::optional<fs::path>, platform::DialogError> open_file(
        const std::vector<platform::FileFilter>&) override {
        return next_open;
    }
    base::Result<std::optional<fs::path>, platform::DialogError> save_file(const std::vector<platform::FileFilter>&,
                                                                           const std::string& name) override {
        ++save_dialogs;
        proposed = name;
        return next_save;
    }
    base::Result<bool, platform::DialogError> confirm_replace(const fs::path&) override {
        ++confirmations;
        return replace;
    }
};

// Stands in for the application window. It owns the shell state that the document code changes,
// notes what is asked of it, and lets a test switch on the conditions that make a save, an open or
// a quit wait: rack routing, loading audio, an open plug-in editor and live effects.
class RecordingHost final : public DocumentHost {
  public:
    quova_app_shell::ShellState shell_state;
    // A real retirement service, not a fake, so old document data is let go in the background here
    // too; settle waits until it is idle.
    std::unique_ptr<quova_app_support::retirement::LargeDataRetirement> service =
        quova_app_support::retirement::LargeDataRetirement::spawn();
    ScriptedDialogs scripted;
    platform::MemoryClipboard memory_clipboard;
    std::string title;
    int audio_replacements = 0;
    bool quitted = false;
    bool routing_pending = false;
    bool audio_loading = false;
    quova_app_assistant::VovidarState assistant;
    /// Plays an open plug-in editor's capture, one answer a poll; none while no editor is open.
    std::function<PluginStateCapture(quova_app_shell::ShellState&)> capture;
    int capture_cancels = 0;

    quova_app_shell::ShellState& shell() override { return shell_state; }
    quova_app_support::retirement::LargeDataRetirement& retirement() override { return *service; }
    // Nothing to draw: the tests call the poll functions themselves instead of waiting for a
    // frame.
    void request_redraw() override {}
    void set_window_title(const std::string& t) override { title = t; }
    platform::FileDialogs* dialogs() override { return &scripted; }
    platform::Clipboard* clipboard() override { return &memory_clipboard; }
    /// The steps a document install asked of the application, in order.
    std::vector<std::string> steps;

    void stop_audio() override { steps.emplace_back("stop audio"); }
    void replace_audio() override {
        ++audio_replacements;
        steps.emplace_back("replace audio");
    }
    void drop_document_freezes() override { steps.emplace_back("drop freezes"); }
    void release_live_voices() override { steps.emplace_back("release voices"); }
    void reset_effects_for_document() override { steps.emplace_back("reset effects"); }
    void close_plugin_editor() override { steps.emplace_back("close editor"); }
    void invalidate_lane_views(std::vector<quova_app_support::retirement::RetiredLargeValue>&) override {
        steps.emplace_back("release lanes");
    }
    void request_document_lanes(std::vector<quova_app_support::retirement::RetiredLargeValue>&) override {
        // The new score is in place when its lanes are asked for.
        steps.emplace_back("request lanes for " + std::to_string(shell_state.parts.size()) + " parts");
    }
    void quit() override { quitted = true; }
    std::string layout_json() override { return {}; }
    void install_layout(quova_app_shell::panels::SavedLayout) override {}
    bool rack_routing_pending() override { return routing_pending; }
    bool session_audio_loading() override { return audio_loading; }
    quova_app_assistant::VovidarState* vovidar() override { return &assistant; }
    /// Frozen parts whose audio a save would store, and how often the frozen racks were asked for.
    std::size_t frozen_parts = 0;
    int rack_freeze_requests = 0;
    // The entries are default-made and hold no audio; a test looks at how many there are.
    std::vector<quova_app_session_file::SaveFreezeInput> part_freezes_to_save() override {
        return std::vector<quova_app_session_file::SaveFreezeInput>(frozen_parts);
    }
    std::vector<quova_app_session_file::SaveRackFreezeInput> rack_freezes_to_save() override {
        ++rack_freeze_requests;
        return {};
    }
    // Takes the conversations out of the assistant and puts them into the batch, so that they are
    // let go together with the rest of the old document.
    void retire_assistant_document(std::vector<quova_app_support::retirement::RetiredLargeValue>& batch) override {
        batch.push_back(quova_app_support::retirement::RetiredLargeValue::unknown(assistant.take_document_state()));
    }
    // Without a capture function no editor is open and there is nothing to wait for. Otherwise the
    // rack generation serves as the capture's id, which the poll below does not check.
    std::optional<std::uint64_t> begin_plugin_state_capture() override {
        return capture ? std::optional(shell_state.rack_generation) : std::nullopt;
    }
    PluginStateCapture poll_plugin_state_capture(std::uint64_t) override { return capture(shell_state); }
    void cancel_plugin_state_capture() override { ++capture_cancels; }

    /// A live effect graph: the guard captures its states before a save or a source edit, and what waited runs
    /// when the test ends the capture.
    bool live_effects = false;
    bool effect_capture_running = false;
    std::optional<DocumentContinuation> after_effects;
    std::optional<fs::path> save_behind_effects;
    // Has three outcomes. With no live effects and no capture running, the caller goes on at once.
    // If another operation already waits, this one is dropped. Otherwise the continuation and the
    // save destination are kept, and the caller has to return and let the continuation do the work
    // later.
    EffectCapture capture_effects_before(DocumentContinuation then, std::optional<fs::path> save_target) override {
        if (!live_effects && !effect_capture_running)
            return EffectCapture::Proceed;
        // There is room for one waiting operation; a second one is refused, not queued.
        if (after_effects)
            return EffectCapture::Dropped;
        // Cleared here so that the continuation, which comes through this same guard again, is
        // told to proceed once the capture has ended.
        live_effects = false;
        effect_capture_running = true;
        after_effects = std::move(then);
        save_behind_effects = std::move(save_target);
        return EffectCapture::Deferred;
    }
    /// An effect operation failed to start and waits for Retry.
    bool effect_retry_waiting = false;
    // Tells whether a retry was waiting and clears it in the same step, so a second call reports
    // false.
    bool cancel_effect_retry_intent() override { return std::exchange(effect_retry_waiting, false); }
    bool holds_live_effects() override { return live_effects; }
    // A held save destination counts as pending even when the capture itself has stopped, so
    // whoever ends a capture has to clear both.
    bool effect_capture_pending() override { return effect_capture_running || save_behind_effects; }
};

/// An editor whose capture runs for a few polls, then writes a state into part 0's instrument and closes.
auto capture_writing_state(RecordingHost& host, int polls) {
    // The count is tested before it is lowered: with polls at 3, three calls answer Capturing and
    // the fourth writes the state. The lambda is mutable because it keeps its own count between
    // calls.
    return [&host, polls, left = polls](quova_app_shell::ShellState& shell) mutable {
        if (left-- > 0)
            return PluginStateCapture::Capturing;
        EXPECT_TRUE(quova_app_shell::try_replace_part_instrument(
            shell, 0,
            quova_app_racks::PartInstrument{"0123456789ABCDEF0123456789ABCDEF", "/plugins/Synth.vst3",
                                            quova_app_racks::SharedPluginState({1, 2, 3}), nullptr}));
        // The editor is closed from here on, so a later save or quit finds no capture to wait for.
        host.capture = nullptr;
        return PluginStateCapture::Captured;
    };
}

// Drives the document functions as the frame loop would. Each test starts from a settled new
// document; it then changes the host or the shell, calls one command, and uses settle to run
// frames until the background work is done.
class Lifecycle : public ::testing::Test {
  protected:
    fs::path folder = fs::temp_directory_path() / ("quova-lifecycle-" + std::to_string(::getpid()));
    RecordingHost host;
    // Declared after the host and therefore destroyed before it, while the host's services still
    // exist.
    Documents d;

    void SetUp() override {
        // The configuration folder is moved into the test folder, so the recent list starts empty
        // and the user's own list is not touched.
        fs::create_directories(folder);
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        settle();
        // handle_file_command runs the command directly. request_file_command is the one that asks
        // first when there is unsaved work.
        handle_file_command(d, host, FileCommand{FileCommand::Kind::New, {}});
        settle();
    }
    void TearDown() override { fs::remove_all(folder); }

    // Frames until nothing is opening and the retirement is idle. The wait is bounded by the clock, not by a count
    // of frames: a large score opens slowly on a loaded machine or under the address sanitizer.
    void settle() {
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
             std::chrono::steady_clock::now() < deadline;) {
            // One pass is one frame: a source edit that waits is tried again, then the open and
            // the save are polled, and a quit under way moves one step.
            retry_source_sync(d, host);
            poll_session_open(d, host);
            poll_session_save(d, host);
            if (d.quit_state != QuitState::Idle)
                apply_quit_preflight(d, host, tick_quit_preflight(d, host));
            // All four conditions have to hold in the same frame. A finished open may still leave
            // old data on its way out, and the next edit would have to wait for that.
            if (!open_in_progress(d) && !save_in_progress(d) && host.service->is_idle() &&
                !host.shell_state.musicxml_retirement_pending)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // FAIL leaves settle but not the test that called it, so further failures may follow this
        // one.
        FAIL() << "the open did not finish";
    }
    fs::path write(const std::string& name, std::string_view bytes) {
        auto path = folder / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Apply, as the dispatcher does it: again on later frames while it waits for the retirement.
    void apply() {
        apply_source_edit(d, host);
        // Bounded at 2000 tries of two milliseconds, about four seconds, so an edit that stays
        // pending fails the test instead of hanging it.
        for (int i = 0; i < 2000 && d.apply_pending; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            apply_source_edit(d, host);
        }
        ASSERT_FALSE(d.apply_pending);
        settle();
    }
    // Changes the text in the editor panel and nothing else. The session's source and the score
    // keep their old state until an apply.
    void type(std::string text) { quova_app_shell::set_source_text(host.shell_state, std::move(text)); }
    // The capture of the live effect states ends with these chains in the shell; what waited for it runs.
    void end_effect_capture(quova_audio::fx::EffectGraphConfig captured) {
        ASSERT_TRUE(host.effect_capture_running);
        ASSERT_TRUE(quova_app_shell::install_effects(host.shell_state, std::move(captured)));
        host.effect_capture_running = false;
        host.save_behind_effects.reset();
        // The continuation is taken out before it runs. It passes through capture_effects_before
        // again, and one still stored there would make the guard drop it.
        auto then = std::exchange(host.after_effects, std::nullopt);
        ASSERT_TRUE(then);
        (*then)(d, host);
    }
    // The text in the editor, which can differ from d.session.source->text while an edit is not
    // applied. It is a reference, so tests that compare with it later keep a copy.
    const std::string& source_text() { return *host.shell_state.source_panel.text; }
};

TEST_F(Lifecycle, ANewDocumentIsTheTemplateUntitledAndClean) {
    EXPECT_EQ(source_text(), kNewDocumentTemplate);
    EXPECT_EQ(host.title, "quova — Untitled");
    EXPECT_FALSE(document_dirty_now(d, host));
    EXPECT_EQ(host.shell_state.parts.size(), 1u);
    EXPECT_TRUE(d.recent.paths.empty());
}

TEST_F(Lifecycle, NewOnADirtyDocumentWaitsForThePromptAndCancelKeepsTheTyping) {
    std::string typed = std::string(kNewDocumentTemplate) + "CDEF|\n";
    type(typed);
    EXPECT_TRUE(document_dirty_now(d, host));
    request_file_command(d, host, FileCommand{FileCommand::Kind::New, {}});
    // The command is held, not run: the typed text is still in place while the prompt is open.
    ASSERT_TRUE(d.guarded.has_value());
    EXPECT_EQ(source_text(), typed);

    // Cancel drops the held command together with the prompt, which is why it has to be requested
    // again below. Discard runs it.
    apply_guard_choice(d, host, GuardChoice::Cancel);
    EXPECT_FALSE(d.guarded.has_value());
    EXPECT_EQ(source_text(), typed);

    request_file_command(d, host, FileCommand{FileCommand::Kind::New, {}});
    apply_guard_choice(d, host, GuardChoice::Discard);
    settle();
    EXPECT_EQ(source_text(), kNewDocumentTemplate);
    EXPECT_FALSE(document_dirty_now(d, host));
}

TEST_F(Lifecycle, QuitLeavesAtOnceWhenCleanAndAsksWhenDirty) {
    request_quit(d, host);
    EXPECT_TRUE(host.quitted);
    host.quitted = false;
    // Text that was typed but not applied already counts as unsaved work.
    type("X:1\nK:C\nC|\n");
    request_quit(d, host);
    EXPECT_FALSE(host.quitted);
    ASSERT_TRUE(d.guarded && d.guarded->is_quit());
    apply_guard_choice(d, host, GuardChoice::Discard);
    EXPECT_TRUE(host.quitted);
}

TEST_F(Lifecycle, OpeningAFileInstallsItTitlesTheWindowAndRemembersIt) {
    auto path = write("Reel.abc", "X:1\nT:Reel\nM:4/4\nL:1/8\nK:D\nV:1\nDEFG ABcd|\nV:2\nD,2F,2 A,2D2|\n");
    host.scripted.next_open = path;
    request_file_command(d, host, FileCommand{FileCommand::Kind::Open, {}});
    settle();
    EXPECT_EQ(host.title, "quova — Reel");
    EXPECT_EQ(source_text().substr(0, 4), "X:1\n");
    EXPECT_EQ(host.shell_state.parts.size(), 2u);
    ASSERT_EQ(d.recent.paths.size(), 1u);
    EXPECT_EQ(d.recent.paths.front(), path);
    EXPECT_FALSE(document_dirty_now(d, host));
    // An opened file starts a new history with a single entry marked as an import.
    ASSERT_EQ(d.history->size(), 1u);
    EXPECT_EQ(d.history->front().origin, "import");
    // The recent list was written where start-up reads it.
    EXPECT_EQ(RecentFiles::load().paths, d.recent.paths);
}

TEST_F(Lifecycle, OpeningAFileLetsGoOfTheOldDocumentsAudioBeforeReplacingIt) {
    auto path = write("Duet.abc", "X:1\nT:Duet\nK:C\nV:1\nCDEF|\nV:2\nC,D,E,F,|\n");
    host.scripted.next_open = path;
    // Drops the steps recorded by the New in SetUp, so that the list holds those of this open
    // alone.
    host.steps.clear();
    request_file_command(d, host, FileCommand{FileCommand::Kind::Open, {}});
    settle();
    // Voices leave the old audio before it is replaced, so that they are retired rather than dropped with it.
    const std::vector<std::string> expected{
        "drop freezes", "stop audio",    "release voices", "reset effects",
        "close editor", "release lanes", "replace audio",  "request lanes for 2 parts"};
    EXPECT_EQ(host.steps, expected);
}

TEST_F(Lifecycle, RackNoticesOfAnAppliedEditJoinTheFileNotice) {
    d.file_notice = "Reel.abc: saved";
    host.shell_state.rack_notices = {"Bank one was parked.", "Bank two was parked."};
    // A line starting with % is a comment in ABC, so the text changes but the music does not.
    type(std::string(kNewDocumentTemplate) + "% edited\n");
    apply();
    // The notices are added to the file notice on lines of their own, not put in its place, and
    // are then taken off the shell so that they do not show twice.
    EXPECT_EQ(d.file_notice, "Reel.abc: saved\nBank one was parked.\nBank two was parked.");
    EXPECT_TRUE(host.shell_state.rack_notices.empty());
}

TEST_F(Lifecycle, BrokenAbcShowsDiagnosticsWhileTheLastGoodScoreStays) {
    // Copies the pointer, not the text; it keeps the good score at hand for the comparisons below.
    auto good_musicxml = host.shell_state.musicxml_text;
    ASSERT_FALSE(good_musicxml->empty());
    auto revision = d.session.source->revision;
    type("X:1\nT:Broken\nK:C\n[[[|\n");
    apply();
    // Text that does not compile is still accepted as the next revision. What stays behind is the
    // compiled score and its parts.
    EXPECT_EQ(d.session.source->revision, revision + 1);
    EXPECT_EQ(host.shell_state.source_panel.status, SourceStatus::Invalid);
    EXPECT_FALSE(host.shell_state.source_panel.diagnostics.empty());
    EXPECT_EQ(*host.shell_state.musicxml_text, *good_musicxml);
    EXPECT_EQ(host.shell_state.parts.size(), 1u);

    type("X:1\nT:Fixed\nK:C\nV:1\nC|\nV:2\nE|\n");
    apply();
    EXPECT_EQ(host.shell_state.source_panel.status, SourceStatus::CleanValid);
    EXPECT_EQ(host.shell_state.parts.size(), 2u);
    EXPECT_NE(*host.shell_state.musicxml_text, *good_musicxml);
    EXPECT_TRUE(document_dirty_now(d, host));
}

TEST_F(Lifecycle, AnArchiveOfTwoHundredAndOneEntriesIsRefusedWithTheDocumentUnchanged) {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> entries;
    // None of the entries is a score, yet the notice is about their number, so the count is
    // checked before a score is looked for.
    for (int i = 0; i < 201; ++i)
        entries.emplace_back("part" + std::to_string(i) + ".txt", std::vector<std::uint8_t>{'x'});
    auto bytes = base::zip_to_bytes(entries);
    ASSERT_TRUE(bytes.has_value());
    auto path = write("Many.mxl", std::string(bytes->begin(), bytes->end()));
    auto before_text = source_text();
    auto before_generation = d.document_generation;
    open_path(d, host, path);
    settle();
    EXPECT_EQ(d.file_notice, "Many.mxl: archive has too many entries");
    EXPECT_EQ(source_text(), before_text);
    // An unchanged generation shows that no document was installed, not even one with the same
    // text.
    EXPECT_EQ(d.document_generation, before_generation);
    EXPECT_EQ(host.title, "quova — Untitled");
    EXPECT_TRUE(d.recent.paths.empty());
}

TEST_F(Lifecycle, AFileThatIsNoSessionIsReportedWithTheDocumentUnchanged) {
    auto before = source_text();
    open_path(d, host, write("Bad.QSN", "plain text, not a session"));
    settle();
    ASSERT_TRUE(d.file_notice.has_value());
    EXPECT_TRUE(d.file_notice->starts_with("Bad.QSN: ")) << *d.file_notice;
    EXPECT_EQ(source_text(), before);
    EXPECT_EQ(host.title, "quova — Untitled");
}

TEST_F(Lifecycle, AnEditWhileAFileLoadsDiscardsTheOpenWithANotice) {
    auto path = write("Later.abc", "X:1\nT:Later\nK:C\nC|\n");
    open_path(d, host, path);
    // Typed after the open began and before its result is polled. The edit wins: the loaded file
    // is thrown away and the typed text stays.
    type("X:1\nK:C\nE|\n");
    settle();
    EXPECT_EQ(d.file_notice,
              "Later.abc: open cancelled because the current document changed while the session was loading");
    EXPECT_EQ(source_text(), "X:1\nK:C\nE|\n");
}

// What a save keeps beside the source counts as a change too: an instrument, an effect or a conversation.
TEST_F(Lifecycle, AnInstrumentEffectOrConversationChangeWhileAFileLoadsDiscardsTheOpenWithANotice) {
    // Each change raises one of the counters by which the document code notices a change. The
    // source text is untouched, so a check of the text alone would miss all four.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"instrument", [&] { ++host.shell_state.rack_generation; }},
        {"effect", [&] { ++host.shell_state.effects_generation; }},
        {"freeze", [&] { ++host.shell_state.freeze_edit_generation; }},
        {"conversation", [&] { ++host.assistant.persisted_revision; }},
    };
    for (const auto& [what, change] : changes) {
        auto path = write("Later.abc", "X:1\nT:Later\nK:C\nC|\n");
        const auto before = source_text();
        open_path(d, host, path);
        change();
        settle();
        EXPECT_EQ(d.file_notice,
                  "Later.abc: open cancelled because the current document changed while the session was loading")
            << what;
        EXPECT_EQ(source_text(), before) << what;
        EXPECT_EQ(host.title, "quova — Untitled") << what;
    }
}

TEST_F(Lifecycle, ASecondOpenSupersedesTheFirstSilently) {
    auto first = write("First.abc", "X:1\nT:First\nK:C\nC|\n");
    auto second = write("Second.abc", "X:1\nT:Second\nK:C\nD|\n");
    open_path(d, host, first);
    // The second open starts before the first has been polled. The first is dropped without a
    // notice, because the user asked for the change.
    open_path(d, host, second);
    settle();
    EXPECT_EQ(host.title, "quova — Second");
    EXPECT_FALSE(d.file_notice.has_value());
    EXPECT_EQ(d.recent.paths.front(), second);
}

TEST_F(Lifecycle, CopyingAVersionGoneFromTheHistoryShowsTheNoticeOnce) {
    // No entry in the history of a fresh document matches the request, so a notice is set and the
    // clipboard stays untouched.
    copy_revision(d, host, quova_app_shell::HistoryCopyRequest{99, 0, 0});
    ASSERT_TRUE(host.shell_state.history_notice.has_value());
    EXPECT_EQ(host.shell_state.history_notice->text, "That revision is no longer in the history");
    EXPECT_FALSE(host.memory_clipboard.text().has_value());
}

TEST_F(Lifecycle, EveryCompressedScoreOfTheCorpusOpens) {
    auto corpus = quova_tests::corpus_folder();
    if (corpus.empty() || !fs::is_directory(corpus / "mxl"))
        GTEST_SKIP() << "no corpus";
    for (const auto& entry : fs::directory_iterator(corpus / "mxl")) {
        if (entry.path().extension() != ".mxl")
            continue;
        open_path(d, host, entry.path());
        settle();
        EXPECT_FALSE(d.file_notice.has_value()) << entry.path() << ": " << d.file_notice.value_or("");
        // The title is the file name without its extension, whatever title the score itself
        // carries.
        EXPECT_EQ(host.title, "quova — " + entry.path().stem().string());
        EXPECT_FALSE(host.shell_state.parts.empty()) << entry.path();
    }
}

TEST_F(Lifecycle, TypingSurvivesNewThroughSaveAtThePromptAndReopening) {
    std::string typed = "X:1\nT:Song\nM:4/4\nL:1/4\nK:G\nV:1 name=\"Piano\"\nGABc|d4|]\n";
    type(typed);
    host.shell_state.playback_style = "AI Pianist";
    request_file_command(d, host, FileCommand{FileCommand::Kind::New, {}});
    ASSERT_TRUE(d.guarded.has_value());

    // The part after the last dot, ".2", is not the session extension, so .qsn is added to the
    // whole name and "Song v1.2" is not cut short.
    host.scripted.next_save = folder / "Song v1.2";
    apply_guard_choice(d, host, GuardChoice::Save);
    // The dialog has already been answered when the choice returns; only the writing goes on in
    // the background. The name is proposed from the untitled document, not from the T: line of the
    // typed text.
    EXPECT_EQ(host.scripted.proposed, "Untitled.qsn");
    settle();
    auto saved = folder / "Song v1.2.qsn";
    ASSERT_TRUE(fs::exists(saved)) << d.file_notice.value_or("");
    // The New that waited for the save has run.
    EXPECT_EQ(source_text(), kNewDocumentTemplate);
    EXPECT_EQ(host.title, "quova — Untitled");
    // The saved file stays at the head of the recent list although the document has already been
    // replaced by a new one.
    EXPECT_EQ(d.recent.paths.front(), saved);

    EXPECT_FALSE(document_dirty_now(d, host));
    // Changed on purpose, so that "AI Pianist" below can have come from nowhere but the file.
    host.shell_state.playback_style = "Default";
    handle_file_command(d, host, FileCommand{FileCommand::Kind::OpenPath, saved});
    settle();
    EXPECT_FALSE(d.file_notice.has_value()) << *d.file_notice;
    EXPECT_EQ(source_text(), typed);
    EXPECT_EQ(host.title, "quova — Song v1.2");
    EXPECT_EQ(host.shell_state.playback_style, "AI Pianist");
    EXPECT_FALSE(document_dirty_now(d, host));
    ASSERT_FALSE(d.history->empty());
    // The typed text was never applied by hand, yet the saved history ends with it.
    EXPECT_EQ(d.history->back().text, typed);

    // Saving a document opened from its session file writes there without a dialog.
    int dialogs = host.scripted.save_dialogs;
    type(typed + "% more\n");
    EXPECT_EQ(save_session(d, host, false), SaveStart::Started);
    settle();
    EXPECT_EQ(host.scripted.save_dialogs, dialogs);
    EXPECT_FALSE(document_dirty_now(d, host));
}

TEST_F(Lifecycle, ASessionKeepsItsTrackMixAndPlaybackValues) {
    open_path(d, host, write("Duet.abc", "X:1\nT:Duet\nK:C\nV:1\nC|\nV:2 clef=bass\nC,|\n"));
    settle();
    ASSERT_EQ(host.shell_state.parts.size(), 2u);
    quova_app_shell::set_part_gain(host.shell_state, 1, 0.5f);
    quova_app_shell::toggle_track_mute(host.shell_state, 1);
    host.shell_state.tempo_override_bpm = 90;
    host.shell_state.loop_enabled = true;
    EXPECT_TRUE(document_dirty_now(d, host));
    host.scripted.next_save = folder / "Duet";
    ASSERT_EQ(save_session(d, host, false), SaveStart::Started);
    settle();
    EXPECT_FALSE(document_dirty_now(d, host));

    // A new document in between clears the mix, so the values checked below have to be read from
    // the file.
    handle_file_command(d, host, FileCommand{FileCommand::Kind::New, {}});
    settle();
    handle_file_command(d, host, FileCommand{FileCommand::Kind::OpenPath, folder / "Duet.qsn"});
    settle();
    ASSERT_EQ(host.shell_state.parts.size(), 2u);
    EXPECT_EQ(host.shell_state.part_mix.at(1).gain, 0.5f);
    ASSERT_FALSE(host.shell_state.track_controls.empty());
    // Searched by part number, not by position, since the list need not have an entry for every
    // part.
    EXPECT_TRUE(std::any_of(host.shell_state.track_controls.begin(), host.shell_state.track_controls.end(),
                            [](const auto& e) { return e.part == 1 && e.controls.mute; }));
    EXPECT_EQ(host.shell_state.tempo_override_bpm, 90u);
    EXPECT_TRUE(host.shell_state.loop_enabled);
    EXPECT_FALSE(document_dirty_now(d, host));
}

TEST_F(Lifecycle, AQuitDuringARackRoutingChangeWaitsForItToFinish) {
    host.routing_pending = true;
    request_quit(d, host);
    EXPECT_FALSE(host.quitted);
    // The quit is remembered but has not begun: its state stays Idle, so settle would not move it
    // on. It has to be requested again once the routing is done.
    EXPECT_TRUE(d.quit_deferred);
    EXPECT_EQ(d.quit_state, QuitState::Idle);
    host.routing_pending = false;
    request_quit(d, host);  // as the frame starts it once the change is done
    EXPECT_TRUE(host.quitted);
}

TEST_F(Lifecycle, ApplyDuringARackRoutingChangeWaitsAndTakesTheTextTypedThen) {
    const auto revision = d.session.source->revision;
    host.routing_pending = true;
    type("X:1\nT:First\nK:C\nC|\n");
    apply_source_edit(d, host);
    EXPECT_TRUE(d.apply_pending);
    EXPECT_EQ(d.session.source->revision, revision) << "the score waits for the audio engine";
    type("X:1\nT:Second\nK:C\nE|\n");
    host.routing_pending = false;
    apply();
    // One revision, not two: the first text was never applied. An apply that waits reads the
    // editor when it runs, not when it was asked for.
    EXPECT_EQ(d.session.source->revision, revision + 1);
    EXPECT_EQ(d.session.source->text, "X:1\nT:Second\nK:C\nE|\n");
}

TEST_F(Lifecycle, NewAndOpenWaitForARackRoutingChangeToFinish) {
    type("X:1\nT:Kept\nK:C\nC|\n");
    apply();
    host.routing_pending = true;
    handle_file_command(d, host, FileCommand{FileCommand::Kind::New, {}});
    // Twenty polls stand in for twenty frames in which the command must keep waiting.
    for (int frame = 0; frame < 20; ++frame)
        poll_session_open(d, host);
    EXPECT_EQ(d.session.source->text, "X:1\nT:Kept\nK:C\nC|\n") << "the racks are still being re-routed";
    host.routing_pending = false;
    settle();
    EXPECT_EQ(d.session.source->text, kNewDocumentTemplate);

    // The same wait for a file: the path is remembered, but reading starts after the routing
    // change is done.
    host.routing_pending = true;
    open_path(d, host, write("Later.abc", "X:1\nT:Later\nK:C\nG|\n"));
    for (int frame = 0; frame < 20; ++frame)
        poll_session_open(d, host);
    EXPECT_FALSE(d.pending_open) << "no file is read while the racks are re-routed";
    host.routing_pending = false;
    settle();
    EXPECT_EQ(d.session.source->text, "X:1\nT:Later\nK:C\nG|\n");
    EXPECT_EQ(host.title, "quova — Later");
}

TEST_F(Lifecycle, NoSaveWhileRacksAreReroutedOrFrozenAudioIsStillComingBack) {
    host.scripted.next_save = folder / "Tune";
    host.routing_pending = true;
    EXPECT_EQ(save_session(d, host, false), SaveStart::Busy);
    EXPECT_EQ(d.file_notice, "Finish the pending rack routing change before saving the session.");
    host.routing_pending = false;
    host.audio_loading = true;
    EXPECT_EQ(save_session(d, host, false), SaveStart::AudioLoading);
    EXPECT_EQ(d.file_notice, "Session audio is still loading; save again when it finishes.");
    // The check also sits in the function that saves to a given path, so leaving out the dialog
    // does not get round it.
    EXPECT_EQ(begin_save_session_to(d, host, folder / "Tune.qsn"), SaveStart::AudioLoading);
    settle();
    // All three refusals came before a dialog was shown; the user is not asked for a name that
    // cannot be used yet.
    EXPECT_EQ(host.scripted.save_dialogs, 0);
    EXPECT_FALSE(fs::exists(folder / "Tune.qsn"));
    host.audio_loading = false;
    EXPECT_EQ(save_session(d, host, false), SaveStart::Started);
    settle();
    EXPECT_TRUE(fs::exists(folder / "Tune.qsn"));
}

TEST_F(Lifecycle, EffectAndInstrumentChangesAreUnsavedWorkUntilASaveTakesThem) {
    open_path(d, host, write("Duet.abc", "X:1\nT:Duet\nK:C\nV:1\nC|\nV:2 clef=bass\nC,|\n"));
    settle();
    ASSERT_FALSE(document_dirty_now(d, host));
    // Describes a plug-in by path and class id. The tests look at the stored description; no such
    // plug-in has to be installed.
    quova_audio::fx::EffectSlot plate{
        1,       quova_audio::instrument_component::Vst3Component{"/fx/Plate.vst3", "00000000000000000000000000000001"},
        "Plate", "1.0",
        {},      false};
    ASSERT_TRUE(quova_app_shell::edit_effects(host.shell_state, {}, quova_app_shell::AddEffect{plate}));
    EXPECT_TRUE(document_dirty_now(d, host));

    host.scripted.next_save = folder / "Duet";
    ASSERT_EQ(save_session(d, host, false), SaveStart::Started);
    // A change while the file is written is not what the save took.
    (void)quova_app_shell::take_part_instruments(host.shell_state);
    settle();
    EXPECT_TRUE(document_dirty_now(d, host));
    // The document has its file by now, so the second save needs no dialog.
    ASSERT_EQ(save_session(d, host, false), SaveStart::Started);
    settle();
    EXPECT_FALSE(document_dirty_now(d, host));

    // The saved chain comes back without making the opened session dirty.
    handle_file_command(d, host, FileCommand{FileCommand::Kind::OpenPath, folder / "Duet.qsn"});
    settle();
    ASSERT_EQ(host.shell_state.effects->master.size(), 1u);
    EXPECT_FALSE(document_dirty_now(d, host));
}

TEST_F(Lifecycle, AFinishedFreezeOrUnfreezeIsUnsavedWorkUntilASaveStoresIt) {
    open_path(d, host, write("Duet.abc", "X:1\nT:Duet\nK:C\nV:1\nC|\nV:2 clef=bass\nC,|\n"));
    settle();
    // Frozen flags alone, as a restore on open sets them, are not a change.
    quova_app_shell::set_part_frozen(host.shell_state, 1, true);
    ASSERT_FALSE(document_dirty_now(d, host));

    // What a completed freeze does to the shell.
    ++host.shell_state.freeze_edit_generation;
    EXPECT_TRUE(document_dirty_now(d, host));
    host.scripted.next_save = folder / "Duet";
    ASSERT_EQ(save_session(d, host, false), SaveStart::Started);
    settle();
    EXPECT_FALSE(document_dirty_now(d, host));

    // And a completed unfreeze.
    quova_app_shell::set_part_frozen(host.shell_state, 1, false);
    ++host.shell_state.freeze_edit_generation;
    EXPECT_TRUE(document_dirty_now(d, host));
}

// The same slot with a chosen state, so a test can tell the state from before the capture from the
// one the capture brought.
quova_audio::fx::EffectSlot plate_with_state(std::vector<std::uint8_t> state) {
    return quova_audio::fx::EffectSlot{
        1,
        quova_audio::instrument_component::Vst3Component{"/fx/Plate.vst3", "00000000000000000000000000000001"},
        "Plate",
        "1.0",
        std::move(state),
        false};
}

TEST_F(Lifecycle, ASaveAndAQuitWaitForTheLiveEffectStatesAndTheSavedFileHoldsThem) {
    open_path(d, host, write("Duet.abc", "X:1\nT:Duet\nK:C\nV:1\nC|\nV:2 clef=bass\nC,|\n"));
    settle();
    ASSERT_TRUE(quova_app_shell::edit_effects(host.shell_state, {}, quova_app_shell::AddEffect{plate_with_state({1})}));
    host.live_effects = true;
    host.scripted.next_save = folder / "Duet.qsn";
    // Deferred means that the destination is chosen but nothing is being written yet; the save
    // goes on when the capture ends.
    ASSERT_EQ(save_session(d, host, false), SaveStart::Deferred);
    EXPECT_FALSE(save_in_progress(d));
    EXPECT_EQ(save_session(d, host, false), SaveStart::Busy) << "a second Save is refused behind the first";
    request_quit(d, host);
    EXPECT_EQ(d.quit_state, QuitState::WaitingForSave);
    // settle returns although the quit still waits, because no save is running and nothing holds
    // up the frames. The file must not exist at this point.
    settle();
    EXPECT_FALSE(host.quitted);
    EXPECT_FALSE(fs::exists(folder / "Duet.qsn"));

    // The plug-in's parameter moved while it played: the capture brings its new state.
    auto captured = *host.shell_state.effects;
    // The shell held state {1} when the save was asked for. Finding {7, 7, 7} in the file shows
    // that the snapshot is taken after the capture, not before.
    captured.master[0].state = {7, 7, 7};
    end_effect_capture(captured);
    EXPECT_TRUE(save_in_progress(d));
    settle();
    EXPECT_TRUE(host.quitted) << "the saved document was clean, so the quit went on";
    ASSERT_TRUE(fs::exists(folder / "Duet.qsn"));

    // Quitting sets a flag in this host and nothing more, so the same documents can go on to open
    // the file.
    handle_file_command(d, host, FileCommand{FileCommand::Kind::OpenPath, folder / "Duet.qsn"});
    settle();
    ASSERT_EQ(host.shell_state.effects->master.size(), 1u);
    EXPECT_EQ(host.shell_state.effects->master[0].state, (std::vector<std::uint8_t>{7, 7, 7}));
}

TEST_F(Lifecycle, TheSavePromptsHeldOperationRunsAfterASaveThatWaitedForTheEffects) {
    ASSERT_TRUE(quova_app_shell::edit_effects(host.shell_state, {}, quova_app_shell::AddEffect{plate_with_state({1})}));
    type(std::string(kNewDocumentTemplate) + "CDEF|\n");
    request_file_command(d, host, FileCommand{FileCommand::Kind::New, {}});
    ASSERT_TRUE(d.guarded);
    host.live_effects = true;
    host.scripted.next_save = folder / "Typed";
    apply_guard_choice(d, host, GuardChoice::Save);
    EXPECT_FALSE(d.guarded) << "the New waits behind the save, not at the prompt";
    // Ends the capture with the chains unchanged. The save is written first, and the New follows
    // it.
    end_effect_capture(*host.shell_state.effects);
    settle();
    EXPECT_TRUE(fs::exists(folder / "Typed.qsn"));
    EXPECT_EQ(source_text(), kNewDocumentTemplate) << "the New ran once the save was written";
}

TEST_F(Lifecycle, SaveAtThePromptBehindAnotherQueuedEffectOperationAsksAgain) {
    type(std::string(kNewDocumentTemplate) + "CDEF|\n");
    request_file_command(d, host, FileCommand{FileCommand::Kind::New, {}});
    ASSERT_TRUE(d.guarded);
    // Another operation already waits for the live effect states: the save is refused behind it.
    host.effect_capture_running = true;
    host.after_effects = [](Documents&, DocumentHost&) {};
    host.scripted.next_save = folder / "Typed";
    apply_guard_choice(d, host, GuardChoice::Save);
    ASSERT_TRUE(d.guarded) << "the New is back at the prompt, not parked behind a save that will not run";
    EXPECT_EQ(d.guarded->operation,
              (std::variant<std::monostate, FileCommand>{FileCommand{FileCommand::Kind::New, {}}}));
    // A New left parked here would run after some later save the user did not connect with it.
    EXPECT_FALSE(d.save->parked_for_effects);
    EXPECT_NE(source_text(), kNewDocumentTemplate);
}

TEST_F(Lifecycle, DontSaveAndCancelGiveUpWhatWaitedForAFailedEffectOperation) {
    // Discard comes first and Cancel last, so the final check on the text sees the result of
    // Cancel. In the first round the New runs and puts the template back.
    for (auto choice : {GuardChoice::Discard, GuardChoice::Cancel}) {
        type(std::string(kNewDocumentTemplate) + "CDEF|\n");
        request_file_command(d, host, FileCommand{FileCommand::Kind::New, {}});
        ASSERT_TRUE(d.guarded);
        host.effect_retry_waiting = true;
        // Set by hand to look like an operation that waits behind the failed one. The generation
        // ties it to the current document.
        d.save->parked_for_effects = std::pair{PendingGuarded{}, d.document_generation};
        apply_guard_choice(d, host, choice);
        EXPECT_FALSE(host.effect_retry_waiting);
        EXPECT_FALSE(d.save->parked_for_effects) << "no quit runs behind a retry the musician gave up";
        settle();
    }
    EXPECT_EQ(source_text(), std::string(kNewDocumentTemplate) + "CDEF|\n") << "Cancel kept the typing";
}

TEST_F(Lifecycle, ASaveWhoseEffectCaptureFailedIsRetriedToTheSameFile) {
    host.live_effects = true;
    host.scripted.next_save = folder / "Kept";
    ASSERT_EQ(save_session(d, host, false), SaveStart::Deferred);
    // The capture failed: the effects hand the destination back and drop what waited.
    host.after_effects.reset();
    host.effect_capture_running = false;
    host.save_behind_effects.reset();
    // Hands back the full path with its extension, since the name has already been through the
    // dialog.
    keep_save_for_retry(d, folder / "Kept.qsn");
    // A second dialog would now return nothing and the save could not start, so Started shows that
    // the kept path was used.
    host.scripted.next_save.reset();
    ASSERT_EQ(save_session(d, host, false), SaveStart::Started);
    settle();
    EXPECT_EQ(host.scripted.save_dialogs, 1);
    EXPECT_TRUE(fs::exists(folder / "Kept.qsn"));
}

TEST_F(Lifecycle, ApplyWithLiveEffectsRunsAfterTheirCaptureWithTheTextTypedThen) {
    const auto replacements = host.audio_replacements;
    host.live_effects = true;
    type("X:1\nK:C\nC|\n");
    apply_source_edit(d, host);
    // While the capture runs, neither the audio nor the applied source may change: the states
    // being captured belong to the score that is still playing.
    EXPECT_EQ(host.audio_replacements, replacements);
    EXPECT_EQ(d.session.source->text, kNewDocumentTemplate);
    type("X:1\nK:C\nE|\n");
    end_effect_capture(*host.shell_state.effects);
    settle();
    EXPECT_EQ(d.session.source->text, "X:1\nK:C\nE|\n");
    // The edit that waited replaced the audio once, with the text typed last, not once for each
    // text.
    EXPECT_EQ(host.audio_replacements, replacements + 1);
}

TEST_F(Lifecycle, ASessionsRacksParkedBanksAndEffectsSurviveOpeningAndSavingAgain) {
    namespace sf = quova_app_session_file;
    // Fills a session with racks, parked banks, freezes, effects and conversations, writes it
    // straight to disk, opens and saves it through the document code, and compares the two files
    // field by field.
    quova_app_racks::InstrumentRack rack;
    rack.id = 4;
    rack.path = "/plugins/Ensemble.vst3";
    rack.uid = quova_app_racks::RackClassRef::explicit_text("0123456789ABCDEF0123456789ABCDEF");
    rack.state = quova_app_racks::SharedPluginState({1, 2, 3});
    rack.component =
        std::make_shared<const quova_app_racks::InstrumentComponent>(quova_app_racks::InstrumentComponent::vst3(
            rack.path, *kavlo::id::ClassId::from_str("0123456789ABCDEF0123456789ABCDEF")));
    rack.members.push_back({"Strings", 0, "1", 0, {}, {quova_app_racks::RackMemberOutput::Bus{0}}});
    // The second member has no name and an explicit MIDI route, so the optional fields are tested
    // both empty and filled.
    rack.members.push_back({std::nullopt, 1, "2", 0, {quova_app_racks::RackMidiRoute::Explicit{2}}, {}});
    rack.returns.push_back({5, 2, "Room", 0.5f, 0.25f, true, false});
    quova_app_presets::RackPreset preset{"Warm",
                                         {"Factory"},
                                         quova_app_presets::PresetFile{"/p/warm.vstpreset"},
                                         "0123456789ABCDEF0123456789ABCDEF",
                                         77};
    // Banks already numbered as opening numbers them.
    rack.bank = quova_app_racks::BankMeta{};
    auto parked = rack;
    parked.id = 9;
    parked.bank->number = 2;
    parked.bank = quova_app_racks::BankMeta{};
    parked.bank->number = 2;

    sf::SessionSnapshot stored;
    stored.source = "X:1\nT:Band\nK:C\nV:1\nC|\nV:2 clef=bass\nC,|\n";
    stored.source_format = "abc";
    stored.title = "Band";
    stored.style = "Default";
    stored.interpretation = "111111111";
    stored.history = {{1, 100, "user", stored.source}};
    // One row for each of the two voices in the source.
    stored.tracks.resize(2);
    stored.instrument_racks =
        std::vector<sf::InstrumentRackRow>{sf::rack_row(rack, std::nullopt, sf::preset_row(preset))};
    sf::RackFreezeManifestRow manifest;
    manifest.set_key = 1;
    manifest.lifecycle_generation = 2;
    manifest.source_hash = 3;
    manifest.midi_engine_revision = "stavel-v0.7.1+orvik-v1.4.0";
    manifest.plugin_uid = "0123456789ABCDEF0123456789ABCDEF";
    manifest.plugin_path = "/plugins/Ensemble.vst3";
    manifest.state_hash = 4;
    manifest.route_hash = 5;
    manifest.style = "Default";
    manifest.layers = "111111111";
    manifest.sample_rate = 48'000;
    manifest.channels = 2;
    manifest.block_frames = 512;
    manifest.member_midi_signatures = {{0, 6}, {1, 7}};
    manifest.outputs = {
        {sf::FreezeToPart{0}, 1.0f, 8}, {sf::FreezeToPart{1}, 1.0f, 9}, {sf::FreezeToReturn{5}, 1.5f, 10}};
    stored.instrument_racks->front().freeze = manifest;
    stored.tracks[1].freeze = sf::FreezeRow{
        3, "stavel-v0.7.1+orvik-v1.4.0", "uid", "/p", 11, 12, "Baroque", 90, 100, "110000000", 48000, 2, 1.5f, 99};
    stored.parked_banks = {sf::rack_row(parked, std::nullopt, std::nullopt)};
    // A bank whose state cannot be decoded is carried along as raw text and written back
    // unchanged. Its id, 12, still counts: new racks must be numbered above it, or two would share
    // an id.
    stored.parked_banks_unreadable = {"{\"id\":12,\"state_b64\":\"not base64\"}"};
    quova_audio::fx::EffectSlot slot{
        5,
        quova_audio::instrument_component::Vst3Component{"/fx/Gain.vst3", "00000000000000000000000000000001"},
        "Gain",
        "1.0",
        {1, 2, 3},
        false};
    stored.effects.parts = {{}, {slot}};
    stored.conversations = {{3, "Harmony", 50, 60, {{50, "user", "Hello"}}}};
    stored.active_vovidar_conversation = 3;
    auto path = folder / "Band.qsn";
    // Written by the session-file code itself, so the file on disk does not depend on the save
    // under test.
    ASSERT_TRUE(sf::save_qsn_inner(path, stored).has_value());
    // Frozen audio lives in a folder beside the session, named after it. The content here is no
    // real audio; the test needs the files to survive a save.
    fs::create_directories(folder / "Band.freeze/R4/S1");
    std::ofstream(folder / "Band.freeze/P2.flac") << "frozen audio";

    handle_file_command(d, host, FileCommand{FileCommand::Kind::OpenPath, path});
    settle();
    ASSERT_EQ(host.shell_state.parts.size(), 2u) << d.file_notice.value_or("");
    // The bank that did not read is named in the notice, and new racks are numbered above it.
    EXPECT_NE(d.file_notice.value_or("").find("1 parked instrument(s) in this session could not be read."),
              std::string::npos);
    EXPECT_GT(host.shell_state.next_rack_id, 12u);
    // The conversations went to the assistant, and the freshly opened session is clean.
    EXPECT_EQ(host.assistant.active_id, 3u);
    ASSERT_EQ(host.assistant.conversations->size(), 1u);
    EXPECT_FALSE(document_dirty_now(d, host));
    ASSERT_EQ(save_session(d, host, false), SaveStart::Started);
    settle();
    // The notice about the unreadable bank must be gone, and a failed save would have left one of
    // its own.
    ASSERT_FALSE(d.file_notice) << *d.file_notice;

    auto back = sf::load_qsn_cancellable_with_limits(path, nullptr, {});
    ASSERT_TRUE(back.has_value()) << back.error().message();
    // Both sides are compared in their written form, so the test is about what the file says, not
    // about how the objects hold it.
    EXPECT_EQ(sf::write_rack_rows(*back->instrument_racks), sf::write_rack_rows(*stored.instrument_racks));
    EXPECT_EQ(sf::write_rack_rows(back->parked_banks), sf::write_rack_rows(stored.parked_banks));
    EXPECT_EQ(back->parked_banks_unreadable, stored.parked_banks_unreadable);
    EXPECT_EQ(back->effects, stored.effects);
    // A message is stored with the time of the save that wrote it.
    ASSERT_EQ(back->conversations.size(), 1u);
    const auto& chat = back->conversations.front();
    EXPECT_EQ(std::tie(chat.id, chat.title, chat.created_at, chat.updated_at),
              std::make_tuple(std::uint64_t{3}, std::string("Harmony"), std::int64_t{50}, std::int64_t{60}));
    ASSERT_EQ(chat.chat.size(), 1u);
    // The time of the message is left out of the comparison, as the save puts in its own.
    EXPECT_EQ(std::tie(chat.chat[0].role, chat.chat[0].text),
              std::make_tuple(std::string("user"), std::string("Hello")));
    EXPECT_EQ(back->active_vovidar_conversation, 3u);
    // A new conversation is unsaved work.
    ASSERT_TRUE(host.assistant.new_conversation().has_value());
    EXPECT_TRUE(document_dirty_now(d, host));
    EXPECT_EQ(back->history, stored.history);
    EXPECT_EQ(back->tracks, stored.tracks);  // the frozen part's row still points at its file
    EXPECT_TRUE(fs::exists(folder / "Band.freeze/P2.flac"));
    EXPECT_TRUE(fs::exists(folder / "Band.freeze/R4/S1"));
}

// A parked bank of the test plug-in: the instrument its voice left behind.
quova_app_racks::InstrumentRack parked_bank(quova_app_racks::RackId id) {
    quova_app_racks::InstrumentRack rack;
    rack.id = id;
    rack.path = "/plugins/Ensemble.vst3";
    rack.uid = quova_app_racks::RackClassRef::explicit_text("0123456789ABCDEF0123456789ABCDEF");
    rack.state = quova_app_racks::SharedPluginState({1, 2, 3});
    rack.component =
        std::make_shared<const quova_app_racks::InstrumentComponent>(quova_app_racks::InstrumentComponent::vst3(
            rack.path, *kavlo::id::ClassId::from_str("0123456789ABCDEF0123456789ABCDEF")));
    rack.bank = quova_app_racks::BankMeta{};
    rack.bank->number = std::uint16_t(id);
    rack.bank->unplaced.push_back(quova_app_racks::UnplacedSlot{.voice_key = "V" + std::to_string(id)});
    return rack;
}

TEST_F(Lifecycle, ASaveKeepsTheParkedInstrumentsWithinTheirLimitAndEverySaveSaysWhatWentSince) {
    namespace sf = quova_app_session_file;
    quova_app_shell::RackList parked;
    // Five banks are one more than a save keeps. Bank 1 is let go, and banks 2 to 5 go into the
    // file.
    for (quova_app_racks::RackId id = 1; id <= 5; ++id)
        parked.push_back(parked_bank(id));
    host.shell_state.parked_racks = std::make_shared<const quova_app_shell::RackList>(std::move(parked));
    host.scripted.next_save = folder / "Banks.qsn";
    ASSERT_EQ(save_session(d, host, false), SaveStart::Started);
    // Checked before settle: the list is cut when the save starts, not when the file has been
    // written.
    EXPECT_EQ(host.shell_state.parked_racks->size(), 4u);
    settle();
    // Gives the position of the text in the notice; npos means that the notice does not mention
    // it.
    const auto evicted = [&] { return d.file_notice.value_or("").find("Removed the parked instrument"); };
    EXPECT_NE(evicted(), std::string::npos) << "the finished save still tells what it let go";
    auto back = sf::load_qsn_cancellable_with_limits(folder / "Banks.qsn", nullptr, {});
    ASSERT_TRUE(back.has_value()) << back.error().message();
    ASSERT_EQ(back->parked_banks.size(), 4u);
    EXPECT_EQ(back->parked_banks.front().id, 2u) << "the oldest went";

    // Cleared so that the text found next must come from the second save, which had nothing left
    // to remove and still reports the earlier loss.
    d.file_notice.reset();
    ASSERT_EQ(save_session(d, host, false), SaveStart::Started);
    settle();
    EXPECT_NE(evicted(), std::string::npos);

    handle_file_command(d, host, FileCommand{FileCommand::Kind::New, {}});
    settle();
    host.scripted.next_save = folder / "Fresh.qsn";
    ASSERT_EQ(save_session(d, host, false), SaveStart::Started);
    settle();
    EXPECT_EQ(evicted(), std::string::npos) << "another document's saves do not repeat it";
}

TEST_F(Lifecycle, EditsMadeWhileTheFileIsWrittenStayUnsaved) {
    // Shared with the writer, which runs on another thread, so the flag lives as long as either
    // side needs it.
    auto release = std::make_shared<std::atomic<bool>>(false);
    d.save->writer = [release](const SaveRequest& request, const std::shared_ptr<const std::atomic<bool>>& cancel) {
        while (!release->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Held back, then handed to the real writer, so a real file is produced once the test lets
        // go.
        return run_save_request(request, cancel);
    };
    host.scripted.next_save = folder / "Busy.qsn";
    type("X:1\nK:C\nC|\n");
    ASSERT_EQ(save_session(d, host, false), SaveStart::Started);
    EXPECT_EQ(save_session(d, host, false), SaveStart::Busy);
    // Typed after the snapshot was taken: the file holds C, the editor holds CD, and the document
    // must remain unsaved although the save succeeded.
    type("X:1\nK:C\nCD|\n");
    release->store(true);
    settle();
    EXPECT_TRUE(fs::exists(folder / "Busy.qsn")) << d.file_notice.value_or("");
    EXPECT_EQ(host.title, "quova — Busy");
    EXPECT_TRUE(document_dirty_now(d, host));
}

TEST_F(Lifecycle, AnAbandonedSaveIsCancelledWithoutWaitingForItsWorker) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto entered = std::make_shared<std::atomic<bool>>(false);
    auto saw_cancel = std::make_shared<std::atomic<bool>>(false);
    // The flags are captured by value as shared pointers because the worker is detached and may
    // outlive the test body.
    d.save->writer = [release, entered, saw_cancel](const SaveRequest& request,
                                                    const std::shared_ptr<const std::atomic<bool>>& cancel) {
        entered->store(true);
        while (!release->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        saw_cancel->store(cancel->load());
        return run_save_request(request, cancel);
    };
    host.scripted.next_save = folder / "Gone.qsn";
    type("X:1\nK:C\nA|\n");
    ASSERT_EQ(save_session(d, host, false), SaveStart::Started);
    // Waits until the worker is inside the writer. Cancelling before that would not show what
    // happens to a save already under way.
    for (int i = 0; i < 2000 && !entered->load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Takes the running save out of the document state and leaves the optional empty, as if the
    // documents had let go of it.
    auto running = std::move(*d.save->running);
    d.save->running.reset();
    std::move(running).cancel_and_detach();  // returns while the worker is still held
    release->store(true);
    for (int i = 0; i < 2000 && !saw_cancel->load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(saw_cancel->load());
    // The worker cannot be joined any more, so it gets 200 milliseconds to finish before the
    // folder is checked.
    for (int i = 0; i < 200; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(fs::exists(folder / "Gone.qsn"));  // the cancelled worker wrote nothing
}

TEST_F(Lifecycle, QuitWaitsForARunningSaveAndThenLeaves) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    d.save->writer = [release](const SaveRequest& request, const std::shared_ptr<const std::atomic<bool>>& cancel) {
        while (!release->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return run_save_request(request, cancel);
    };
    host.scripted.next_save = folder / "Last.qsn";
    type("X:1\nK:C\nE|\n");
    ASSERT_EQ(save_session(d, host, false), SaveStart::Started);
    request_quit(d, host);
    // The quit does not ask about the unsaved text, since the running save may settle that
    // question. The settle below moves it on when the file is written.
    EXPECT_EQ(d.quit_state, QuitState::WaitingForSave);
    EXPECT_FALSE(host.quitted);
    release->store(true);
    settle();
    EXPECT_TRUE(host.quitted);
}

TEST_F(Lifecycle, ASaveWaitsForTheOpenPluginEditorsStateAndWritesIt) {
    type("X:1\nK:C\nC|\n");
    apply();
    host.capture = capture_writing_state(host, 3);
    host.scripted.next_save = folder / "Edited.qsn";
    ASSERT_EQ(save_session(d, host, false), SaveStart::Started);
    // The save is accepted, but no worker starts until the editor has answered. A second save is
    // refused during this wait as well.
    EXPECT_TRUE(d.save->capture_pending);
    EXPECT_FALSE(d.save->running);
    EXPECT_EQ(save_session(d, host, false), SaveStart::Busy);
    settle();
    ASSERT_TRUE(fs::exists(folder / "Edited.qsn")) << d.file_notice.value_or("");
    // The captured state changed the instrument after the save was asked for. The document is
    // still clean, because the snapshot was taken after the change.
    EXPECT_FALSE(document_dirty_now(d, host));
    handle_file_command(d, host, FileCommand{FileCommand::Kind::OpenPath, folder / "Edited.qsn"});
    settle();
    ASSERT_EQ(host.shell_state.racks->size(), 1u);
    const auto state = host.shell_state.racks->front().state.bytes();
    EXPECT_EQ(std::vector<std::uint8_t>(state.begin(), state.end()), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(Lifecycle, ASaveThatWaitedForTheEditorsStateJudgesItsFreezesAgain) {
    type("X:1\nK:C\nC|\n");
    apply();
    host.frozen_parts = 1;
    std::optional<std::size_t> written_part_freezes;
    // Captures the local variable by reference, so the settle below has to see the save finished
    // before the test ends.
    d.save->writer = [&](const SaveRequest& request, const std::shared_ptr<const std::atomic<bool>>& cancel) {
        written_part_freezes = request.freezes.size();
        // The freeze entries of this host hold no audio, so they are taken out of a copy before
        // the real writer gets the request. Their number has been noted by then.
        auto plain = request;
        plain.freezes.clear();
        return run_save_request(plain, cancel);
    };
    host.capture = capture_writing_state(host, 2);
    host.scripted.next_save = folder / "Frozen.qsn";
    ASSERT_EQ(save_session(d, host, false), SaveStart::Started);
    EXPECT_EQ(host.rack_freeze_requests, 1);
    ++host.shell_state.frozen_generation;  // a part was frozen again while the editor answered
    settle();
    // Asked for once when the save started and once more after the capture, because the first
    // answer was based on the old plug-in states.
    EXPECT_EQ(host.rack_freeze_requests, 2) << "the racks hold the captured states now";
    EXPECT_EQ(written_part_freezes, 0u) << "the frozen audio no longer matches what the file would say";
}

TEST_F(Lifecycle, AFailedCaptureAbandonsTheSaveAndTheQuitAsksFirst) {
    type("X:1\nK:C\nD|\n");
    // This capture stays in place after it has failed, so the quit below runs into the same
    // failure.
    host.capture = [](quova_app_shell::ShellState&) { return PluginStateCapture::Failed; };
    host.scripted.next_save = folder / "Lost.qsn";
    ASSERT_EQ(save_session(d, host, false), SaveStart::Started);
    settle();
    EXPECT_FALSE(fs::exists(folder / "Lost.qsn"));
    EXPECT_EQ(d.file_notice, "Lost.qsn: plug-in state capture failed; the session was not saved");
    EXPECT_EQ(host.capture_cancels, 1);

    request_quit(d, host);
    ASSERT_EQ(d.quit_state, QuitState::Capturing);
    // One step by hand: the failed capture ends the quit and brings up the prompt, since the state
    // of the document can no longer be known in full.
    apply_quit_preflight(d, host, tick_quit_preflight(d, host));
    EXPECT_EQ(d.quit_state, QuitState::Idle);
    EXPECT_EQ(host.capture_cancels, 2);
    EXPECT_FALSE(host.quitted);
    EXPECT_TRUE(d.guarded && d.guarded->is_quit());
}

TEST_F(Lifecycle, QuitAsksWhenTheCapturedPluginStateChangedTheDocument) {
    ASSERT_FALSE(document_dirty_now(d, host));
    host.capture = capture_writing_state(host, 2);
    request_quit(d, host);
    // Two polls answer Capturing and the third writes the state; ten frames leave room to spare.
    // The new instrument makes a clean document unsaved, so the quit has to ask.
    for (int frame = 0; frame < 10 && d.quit_state != QuitState::Idle; ++frame) {
        EXPECT_EQ(d.quit_state, QuitState::Capturing);
        apply_quit_preflight(d, host, tick_quit_preflight(d, host));
    }
    EXPECT_FALSE(host.quitted);
    EXPECT_TRUE(d.guarded && d.guarded->is_quit());
}

TEST_F(Lifecycle, EffectsThatChangeWhileTheQuitTakesTheEditorsStateAskFirst) {
    ASSERT_FALSE(document_dirty_now(d, host));
    // This editor never finishes. Only the change to the effects can end the wait, and it does so
    // by cancelling the capture.
    host.capture = [](quova_app_shell::ShellState&) { return PluginStateCapture::Capturing; };
    request_quit(d, host);
    ASSERT_EQ(d.quit_state, QuitState::Capturing);
    ++host.shell_state.effects_generation;
    apply_quit_preflight(d, host, tick_quit_preflight(d, host));
    EXPECT_EQ(d.quit_state, QuitState::Idle);
    EXPECT_EQ(host.capture_cancels, 1);
    EXPECT_FALSE(host.quitted);
    EXPECT_TRUE(d.guarded && d.guarded->is_quit());
}

TEST_F(Lifecycle, ASessionNameTheExtensionMadeNewIsConfirmedBeforeItIsReplaced) {
    auto existing = write("Tune.qsn", "not yet a session");
    // The dialog returned "Tune", a name no file has, so it had no reason to ask about replacing.
    // Adding the extension leads to a file that exists, and the save has to ask for itself.
    host.scripted.next_save = folder / "Tune";
    EXPECT_EQ(save_session(d, host, true), SaveStart::NotStarted);
    EXPECT_EQ(host.scripted.confirmations, 1);
    std::ifstream in(existing);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not yet a session");

    // The name already has the extension, in capitals, so nothing is added and no second question
    // is asked.
    host.scripted.next_save = folder / "Other.QSN";
    EXPECT_EQ(save_session(d, host, true), SaveStart::Started);
    settle();
    EXPECT_TRUE(fs::exists(folder / "Other.QSN"));
    EXPECT_EQ(host.scripted.confirmations, 1);
}

TEST_F(Lifecycle, AFailedSaveNamesTheFileAndLeavesTheDocumentDirty) {
    // Replaces the writer with one that fails, so the error path is reached without filling a
    // disk.
    d.save->writer = [](const SaveRequest&, const std::shared_ptr<const std::atomic<bool>>&) {
        return base::Result<std::unique_ptr<SaveCompletion>, SaveWriteError>(
            base::fail(SaveWriteError{"file error: disk full"}));
    };
    host.scripted.next_save = folder / "Full.qsn";
    type("X:1\nK:C\nG|\n");
    request_quit(d, host);
    // The quit was waiting for this save. The failure cancels it, so the unsaved text is not lost.
    apply_guard_choice(d, host, GuardChoice::Save);
    settle();
    EXPECT_EQ(d.file_notice, "Full.qsn: file error: disk full");
    EXPECT_FALSE(host.quitted);
    EXPECT_TRUE(document_dirty_now(d, host));
}

TEST_F(Lifecycle, ABackupThatCannotBeMadeFailsTheSaveAndKeepsTheFile) {
    auto saved = folder / "Kept.qsn";
    host.scripted.next_save = saved;
    type("X:1\nK:C\nG|\n");
    ASSERT_EQ(save_session(d, host, false), SaveStart::Started);
    settle();
    ASSERT_TRUE(fs::exists(saved)) << d.file_notice.value_or("");
    // Reads the file afresh on each call, for comparison before and after the failed save.
    auto bytes = [&] {
        std::ifstream in(saved, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string before = bytes();

    // A plain file where the backup folder belongs.
    std::ofstream(folder / "Kept.qsn.backups") << "not a folder";
    type("X:1\nK:C\nA|\n");
    ASSERT_EQ(save_session(d, host, false), SaveStart::Started);
    settle();
    ASSERT_TRUE(d.file_notice.has_value());
    EXPECT_TRUE(d.file_notice->starts_with("Kept.qsn: backup failed: ")) << *d.file_notice;
    EXPECT_TRUE(document_dirty_now(d, host));
    EXPECT_EQ(bytes(), before);
}

TEST_F(Lifecycle, ALaneProgramIsWrittenIntoTheAbcAndApplied) {
    auto revision = d.session.source->revision;
    type(source_text() + "% typed, not applied\n");
    // Refused while the editor differs from the applied source, as writing the program into one of
    // the two texts would lose the other.
    edit_lane_program(d, host, "P1", 40);
    EXPECT_EQ(d.session.source->revision, revision);  // the editor holds text that was not applied

    // Puts the editor back in step with the session, after which the same call is accepted.
    type(std::string(kNewDocumentTemplate));
    apply();
    revision = d.session.source->revision;
    edit_lane_program(d, host, "P1", 40);
    // The program change becomes a revision of its own without a separate apply.
    EXPECT_EQ(d.session.source->revision, revision + 1);
    EXPECT_NE(d.session.source->text.find("program"), std::string::npos) << d.session.source->text;
    EXPECT_EQ(host.shell_state.source_panel.status, SourceStatus::CleanValid);
}

TEST_F(Lifecycle, AMusicXmlScoreRefusesLaneEditsWithANotice) {
    auto musicxml =
        quova_source::orvik::SourceCompiler{std::string(kNewDocumentTemplate), 1, model::SourceKind::Abc}.compile(
            std::nullopt);
    ASSERT_NE(musicxml.compiled(), nullptr);
    // Loaded directly, because opening a MusicXML file turns it into ABC when it converts, and
    // this score would.
    load_document(d, host, model::SourceDocument{*musicxml.compiled()->musicxml, 1, model::SourceKind::MusicXml},
                  std::nullopt);
    settle();
    ASSERT_EQ(d.session.source->kind, model::SourceKind::MusicXml);
    edit_lane_channel(d, host, "P1", 3);
    EXPECT_EQ(d.file_notice, "MIDI channel edits require an ABC source. This MusicXML score is read-only.");
    EXPECT_EQ(d.session.source->revision, 1u);
}

TEST_F(Lifecycle, TheMusiciansPlaybackSettingsCarryOverToTheOpenedScore) {
    host.shell_state.playback_style = "Baroque";
    host.shell_state.swing_percent = 60;
    host.shell_state.interpretation[3] = false;
    open_path(d, host, write("Next.abc", "X:1\nT:Next\nK:C\nC|\n"));
    settle();
    EXPECT_EQ(host.title, "quova — Next");
    EXPECT_EQ(host.shell_state.playback_style, "Baroque");
    EXPECT_EQ(host.shell_state.swing_percent, 60);
    EXPECT_FALSE(host.shell_state.interpretation[3]);
    // The carried settings count as the starting state of the new document, not as a change to it.
    EXPECT_FALSE(document_dirty_now(d, host));
}

TEST(SessionNames, TheExtensionIsAddedUnlessItIsAlreadyThere) {
    // A name counts as complete when it ends in .qsn, in capitals or not. Other endings are kept
    // and the extension is added after them, so Song.abc becomes Song.abc.qsn.
    EXPECT_EQ(with_session_extension("/s/Song v1.2"), "/s/Song v1.2.qsn");
    EXPECT_EQ(with_session_extension("/s/Song"), "/s/Song.qsn");
    EXPECT_EQ(with_session_extension("/s/Song.QSN"), "/s/Song.QSN");
    EXPECT_EQ(with_session_extension("/s/Song.abc"), "/s/Song.abc.qsn");
}

TEST(SessionNames, EveryStyleNameIsKept) {
    for (auto name : kPlaybackStyleNames)
        EXPECT_EQ(saved_style_name(name), name);
    // A name that is not in the list of styles is saved as "Default".
    EXPECT_EQ(saved_style_name("Bebop"), "Default");
}

TEST(RecentFilesList, KeepsTenNewestWithoutDuplicates) {
    RecentFiles recent;
    // Eleven files, 0 to 10, go into a list of ten: the newest, 10, is in front, 0 has dropped
    // out, and 1 is last.
    for (int i = 0; i < 11; ++i)
        recent.push("/scores/" + std::to_string(i) + ".abc");
    ASSERT_EQ(recent.paths.size(), 10u);
    EXPECT_EQ(recent.paths.front(), "/scores/10.abc");
    EXPECT_EQ(recent.paths.back(), "/scores/1.abc");
    // Another spelling of a path already in the list. It replaces the old entry and moves to the
    // front as it was typed, so the length stays ten.
    recent.push("/scores//./8.abc");
    EXPECT_EQ(recent.paths.size(), 10u);
    EXPECT_EQ(recent.paths.front(), "/scores//./8.abc");
    EXPECT_EQ(std::count(recent.paths.begin(), recent.paths.end(), fs::path("/scores/8.abc")), 0);
}

TEST(RecentFilesList, LoadsOnlyAWellFormedRecord) {
    auto file = fs::temp_directory_path() / ("quova-recent-" + std::to_string(::getpid()) + ".json");
    struct Case {
        std::string text;
        std::size_t expected;
    };
    std::string many = "{\"paths\": [";
    for (int i = 0; i < 25; ++i)
        many += (i ? ",\"/" : "\"/") + std::to_string(i) + "\"";
    many += "]}";
    // Text after the record, a repeated key or an entry that is no string makes the whole list
    // empty. An unknown key is ignored, and a bare array in place of the named field is accepted.
    for (const auto& c : std::vector<Case>{{"{\"paths\": []}", 0},
                                           {"{}", 0},
                                           {"{\"paths\": [\"/a\"]} x", 0},
                                           {"{\"paths\": [\"/a\"], \"paths\": [\"/b\"]}", 0},
                                           {"{\"paths\": [1]}", 0},
                                           {"[[\"/a\", \"/b\"]]", 2},
                                           {"{\"paths\": [\"/a\"], \"other\": 1}", 1},
                                           {many, 25}}) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        EXPECT_EQ(RecentFiles::load_from(file).paths.size(), c.expected) << c.text;
    }
    // The file still holds the 25 paths of the last case. Loading does not shorten the list; the
    // next push cuts it to ten.
    auto loaded = RecentFiles::load_from(file);
    loaded.push("/new");
    EXPECT_EQ(loaded.paths.size(), 10u);
    loaded.save_to(file);
    EXPECT_EQ(RecentFiles::load_from(file).paths, loaded.paths);
    fs::remove(file);
}

TEST(DocumentTitle, IsTheFileNameWithoutItsLastExtension) {
    DocumentState state;
    EXPECT_EQ(state.title(), "Untitled");
    state.path = "/music/Etude.op10.qsn";
    // Only the last extension is cut, so the dot in "Etude.op10" stays. A path with no file name,
    // such as "/", gives the same title as no path.
    EXPECT_EQ(state.title(), "Etude.op10");
    state.path = "/";
    EXPECT_EQ(state.title(), "Untitled");
}

}  // namespace
}  // namespace quova_app_control::document
