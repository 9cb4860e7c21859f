// Starting an export as the application does it, with the window replaced by a host that records.
#include "quova/app/control/export/begin_export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "quova/app/control/document/file_commands.h"
#include "quova/app/control/document/open.h"
#include "quova/app/export/fixtures.h"

namespace quova_app_control::exporting {
namespace {

namespace fs = std::filesystem;
using quova_app_export::ExportFormat;

// Plays the user's part in the dialogs. A test sets the answers before the call, and each save or
// replace question leaves its arguments behind, so expectations can check both that a dialog came
// up and what it offered.
class ScriptedDialogs final : public platform::FileDialogs {
  public:
    // Left empty, this is the answer of a cancelled save dialog, so a test that expects a file has
    // to set it. It is not used up by a call: a second export in the same test gets the same path
    // again.
    std::optional<fs::path> next_save;
    std::string proposed;
    std::vector<platform::FileFilter> filters;
    int save_dialogs = 0;
    base::Result<std::optional<fs::path>, platform::DialogError> open_file(
        const std::vector<platform::FileFilter>&) override {
        // A success that holds no path, which is a cancelled dialog and not a dialog error.
        return std::optional<fs::path>{};
    }
    base::Result<std::optional<fs::path>, platform::DialogError> save_file(
        const std::vector<platform::FileFilter>& offered, const std::string& name) override {
        ++save_dialogs;
        proposed = name;
        filters = offered;
        return next_save;
    }
    // Refusing is the default, so a test that never sets this shows that an existing file survives
    // without consent.
    bool replace_answer = false;
    std::vector<fs::path> replace_asked;
    base::Result<bool, platform::DialogError> confirm_replace(const fs::path& path) override {
        replace_asked.push_back(path);
        return replace_answer;
    }
};

// Supplies the parts of the application that opening and exporting need: shell state, a real
// retirement service, the scripted dialogs and a clipboard in memory. The window, audio and layout
// calls do nothing, so no test depends on a display or a sound device.
class RecordingHost final : public document::DocumentHost {
  public:
    quova_app_shell::ShellState shell_state;
    std::unique_ptr<quova_app_support::retirement::LargeDataRetirement> service =
        quova_app_support::retirement::LargeDataRetirement::spawn();
    ScriptedDialogs scripted;
    platform::MemoryClipboard memory_clipboard;

    quova_app_shell::ShellState& shell() override { return shell_state; }
    quova_app_support::retirement::LargeDataRetirement& retirement() override { return *service; }
    void request_redraw() override {}
    void set_window_title(const std::string&) override {}
    platform::FileDialogs* dialogs() override { return &scripted; }
    platform::Clipboard* clipboard() override { return &memory_clipboard; }
    void stop_audio() override {}
    void replace_audio() override {}
    void quit() override {}
    std::string layout_json() override { return {}; }
    void install_layout(quova_app_shell::panels::SavedLayout) override {}
};

// Gives each test its own folder, host, documents and export state. TearDown deletes the folder
// while these members still exist, so a test that starts an export should let it end, or destroy
// its state, before returning.
class StartingAnExport : public ::testing::Test {
  protected:
    fs::path folder;
    RecordingHost host;
    document::Documents d;
    ExportState state;

    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string and not a temporary path.
        std::string pattern = (fs::temp_directory_path() / "quova-begin-export-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // From here the pattern holds the name of the created folder. The configuration folder is
        // pointed inside it, so the tests stay apart from the configuration of whoever runs them.
        folder = pattern;
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(folder); }

    // The command only starts the open, so the document can be used once the polling in
    // wait_for_open has brought it in.
    void open_new_document() {
        document::handle_file_command(d, host, document::FileCommand{document::FileCommand::Kind::New, {}});
        wait_for_open();
    }
    // Goes through a real file on disk, which lets a test choose how long the score is, such as
    // one that fills several pages.
    void open_score(const std::string& musicxml) {
        const fs::path path = folder / "opened.musicxml";
        export_fixtures::write_text(path, musicxml);
        document::open_path(d, host, path);
        wait_for_open();
    }
    // Stands in for the frame loop, which would poll the open. It makes at most 2000 rounds of 2
    // ms, about 4 seconds of sleep, and then returns without reporting anything, so an open that
    // never ends shows up in the expectations that follow.
    void wait_for_open() {
        for (int i = 0; i < 2000 && document::open_in_progress(d); ++i) {
            document::poll_session_open(d, host);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Polls until the export is no longer pending, for at most 5000 rounds of 2 ms, about 10
    // seconds of sleep. It returns at once when nothing is pending, so it may also follow an
    // export that was refused.
    void finish_export() {
        for (int i = 0; i < 5000 && state.pending; ++i) {
            poll_export(state, host, Clock::now());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // An absent note reads as an empty string, so comparing with "" does not tell a missing note
    // from one without text.
    std::string note() const { return state.note ? state.note->text : std::string(); }
};

TEST_F(StartingAnExport, WithoutACompiledScoreNothingIsAskedFor) {
    // No document has been opened here, so the refusal has to come before the save dialog: asking
    // for a path that cannot be used would waste the musician's answer.
    begin_export(state, d, host, {ExportFormat::Pdf, {}}, {}, {}, Clock::now());
    EXPECT_EQ(note(), "Nothing to export yet — compile a score first.");
    EXPECT_EQ(host.scripted.save_dialogs, 0);
}

TEST_F(StartingAnExport, ChosenPathGetsTheFormatsExtensionAndTheNoteNamesTheFile) {
    open_new_document();
    // Chosen without an extension on purpose: the export has to turn "out" into "out.musicxml".
    host.scripted.next_save = folder / "out";
    begin_export(state, d, host, {ExportFormat::MusicXml, {}}, {}, {}, Clock::now());
    ASSERT_TRUE(state.pending.has_value()) << note();
    EXPECT_EQ(note(), "Exporting MusicXML…");
    // The proposed name already carries the extension, and the single filter below limits the
    // dialog to the format that was asked for.
    EXPECT_EQ(host.scripted.proposed, d.document.title() + ".musicxml");
    ASSERT_EQ(host.scripted.filters.size(), 1U);
    EXPECT_EQ(host.scripted.filters[0].name, "MusicXML");

    // Nothing has polled since the first call, so that export still counts as running however
    // quickly its work was done. The dialog count stays at 1 because the refusal precedes the
    // dialog.
    begin_export(state, d, host, {ExportFormat::Pdf, {}}, {}, {}, Clock::now());
    EXPECT_EQ(note(), "An export is already running.");
    EXPECT_EQ(host.scripted.save_dialogs, 1);

    finish_export();
    EXPECT_EQ(note(), "Exported out.musicxml");
    EXPECT_TRUE(fs::exists(folder / "out.musicxml"));
}

TEST_F(StartingAnExport, AFailedExportsNoteIsMarkedToStayAndASuccessfulOnesIsNot) {
    open_new_document();
    // The missing parent folder makes the write fail, while the choice of path itself is accepted,
    // so the failure is reported through polling like that of any running export.
    host.scripted.next_save = folder / "no such folder" / "out.musicxml";
    begin_export(state, d, host, {ExportFormat::MusicXml, {}}, {}, {}, Clock::now());
    finish_export();
    ASSERT_TRUE(state.note.has_value());
    EXPECT_TRUE(note().starts_with("Export failed: ")) << note();
    EXPECT_TRUE(state.note->failed);

    // The same state is used again, which shows that the failed mark of the first note does not
    // carry over to the next one.
    host.scripted.next_save = folder / "out.musicxml";
    begin_export(state, d, host, {ExportFormat::MusicXml, {}}, {}, {}, Clock::now());
    finish_export();
    EXPECT_EQ(note(), "Exported out.musicxml");
    EXPECT_FALSE(state.note->failed);
}

TEST_F(StartingAnExport, ReplacingAPageArchiveTheMusicianDidNotNameIsAskedFirst) {
    // Three pages do not fit in one SVG file, so the pages go into score.zip although the musician
    // chose score.svg. The save dialog could only have asked about the chosen name, hence the
    // separate question.
    open_score(export_fixtures::scale_score(export_fixtures::kThreePageMeasures));
    export_fixtures::write_text(folder / "score.zip", "the old archive");
    host.scripted.next_save = folder / "score.svg";

    begin_export(state, d, host, {ExportFormat::Svg, {}}, {}, {}, Clock::now());
    finish_export();
    EXPECT_THAT(host.scripted.replace_asked, ::testing::ElementsAre(folder / "score.zip"));
    // After a refusal the old archive is unchanged, no single page is left under the chosen name,
    // and the note is empty because declining is not a failure.
    EXPECT_EQ(export_fixtures::read_text(folder / "score.zip"), "the old archive");
    EXPECT_FALSE(fs::exists(folder / "score.svg"));
    EXPECT_EQ(note(), "");

    // next_save still holds score.svg, so the second run differs from the first only in the answer
    // to the replace question.
    host.scripted.replace_answer = true;
    begin_export(state, d, host, {ExportFormat::Svg, {}}, {}, {}, Clock::now());
    finish_export();
    EXPECT_EQ(note(), "Exported score.zip");
    // The archive existed beforehand, so its presence would prove nothing; only changed content
    // shows that it was replaced.
    EXPECT_NE(export_fixtures::read_text(folder / "score.zip"), "the old archive");
}

TEST_F(StartingAnExport, AnExtensionAddedToTheChosenNameIsConfirmedWhenThatFileExists) {
    open_new_document();
    export_fixtures::write_text(folder / "out.musicxml", "kept");
    // The dialog returns "out", which does not exist, so it had no reason to warn. Adding the
    // extension leads to a file that does exist, and that is the name the question must show.
    host.scripted.next_save = folder / "out";
    begin_export(state, d, host, {ExportFormat::MusicXml, {}}, {}, {}, Clock::now());
    // Checked without polling: the refused replacement has to stop the export inside begin_export
    // itself.
    EXPECT_FALSE(state.pending.has_value());
    EXPECT_THAT(host.scripted.replace_asked, ::testing::ElementsAre(folder / "out.musicxml"));
    EXPECT_EQ(export_fixtures::read_text(folder / "out.musicxml"), "kept");
}

TEST_F(StartingAnExport, EveryPartIndexWithAnInstrumentGetsAMixStrip) {
    open_new_document();
    auto& shell = host.shell_state;
    const std::size_t rows = shell.parts.size();
    // Two more instruments than the shell has part rows, so the strips have to be counted by
    // instruments. With 1 row there would be 3 instruments and 3 strips.
    auto instruments = std::make_shared<quova_app_shell::PartInstruments>(rows + 2);
    shell.part_instruments = instruments;
    // Only index 0 has a stored mix, and only the last index has track controls. The two sources
    // have different lengths and must be merged by part index.
    shell.part_mix.assign(1, quova_app_shell::PartMix{0.5F, -0.25F});
    shell.track_controls.push_back({rows + 1, {}});
    shell.track_controls.back().controls.mute = true;
    const auto inputs = export_inputs(d, shell, {});
    ASSERT_TRUE(inputs.has_value());
    ASSERT_EQ(inputs->part_mixes.size(), rows + 2);
    EXPECT_EQ(inputs->part_mixes[0].gain, 0.5F);
    EXPECT_EQ(inputs->part_mixes[0].pan, -0.25F);
    // The last index has no stored mix, so its gain falls back to 1, while its mute still arrives
    // from the track controls.
    EXPECT_EQ(inputs->part_mixes[rows + 1].gain, 1.0F);
    EXPECT_TRUE(inputs->part_mixes[rows + 1].mute);
}

TEST_F(StartingAnExport, AnAudioExportWaitsForTheLiveEffectStatesAndAScoreExportDoesNot) {
    open_new_document();
    int guard_asked = 0;
    ExportGuards guards;
    // Returning true means that the effect states are still to be captured, so the export must not
    // go on yet. The counter shows whether the guard was consulted at all.
    guards.capture_effects_first = [&guard_asked] {
        ++guard_asked;
        return true;
    };
    host.scripted.next_save = folder / "score";
    begin_export(state, d, host, {ExportFormat::Wav, {}}, {}, guards, Clock::now());
    // The audio export stops at the guard, before the dialog, and leaves nothing pending.
    EXPECT_EQ(guard_asked, 1);
    EXPECT_EQ(host.scripted.save_dialogs, 0);
    EXPECT_FALSE(state.pending.has_value());

    begin_export(state, d, host, {ExportFormat::Pdf, {}}, {}, guards, Clock::now());
    // Still 1: a score export contains no effect sound, so it goes straight to the dialog without
    // consulting the guard.
    EXPECT_EQ(guard_asked, 1);
    EXPECT_EQ(host.scripted.save_dialogs, 1);
    EXPECT_TRUE(state.pending.has_value()) << note();
    // Lets the export end before TearDown removes the folder it writes into.
    finish_export();
}

TEST_F(StartingAnExport, CancellingTheSaveDialogLeavesTheNoteAsItWas) {
    open_new_document();
    state.note = ExportNote{"earlier", Clock::now()};
    // next_save was never set, so the dialog opens and comes back without a path. The earlier note
    // must survive, because nothing was started that would deserve a new one.
    begin_export(state, d, host, {ExportFormat::Abc, {}}, {}, {}, Clock::now());
    EXPECT_EQ(host.scripted.save_dialogs, 1);
    EXPECT_FALSE(state.pending.has_value());
    EXPECT_EQ(note(), "earlier");
}

TEST_F(StartingAnExport, ExportRunningWhenTheApplicationGoesIsCancelledAndLeavesNoFile) {
    open_new_document();
    host.scripted.next_save = folder / "out.png";
    {
        // A local state instead of the fixture's, so that its destructor runs at the closing
        // brace, before the folder is listed. It is never polled, so the export is still pending
        // when it goes.
        ExportState leaving;
        begin_export(leaving, d, host, {ExportFormat::Png, {}}, {}, {}, Clock::now());
        ASSERT_TRUE(leaving.pending.has_value());
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // The configuration folder lives here too and may have been created by the application;
        // anything else would be a leftover of the cancelled export.
        if (entry.path().filename() != "config") {
            left.push_back(entry.path().filename().string());
        }
    }
    // The message is evaluated only when the expectation fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(left.empty()) << left.front();
}

// All obstacles are raised at once and then cleared one by one, so each check shows which refusal
// takes precedence over those that remain.
TEST(ExportRefusals, AreToldInTheirOrderAndOnlyAudioWaitsForPlugInWork) {
    ExportState idle;
    ExportGuards all;
    all.effect_render_refusal = "Plate has failed. Retry or bypass it before rendering audio.";
    all.rack_routing_pending = true;
    all.session_audio_loading = true;
    all.editor_session = true;
    all.freeze_running = true;
    EXPECT_EQ(export_refusal(idle, all, ExportFormat::Wav), all.effect_render_refusal);
    // With the same guards a PDF skips the effect refusal and is stopped by the rack routing
    // alone. Once that is cleared it may start, although the other four still hold audio back.
    EXPECT_EQ(export_refusal(idle, all, ExportFormat::Pdf), "Finish the pending rack routing change before exporting.");
    all.rack_routing_pending = false;
    EXPECT_EQ(export_refusal(idle, all, ExportFormat::Pdf), std::nullopt);
    all.effect_render_refusal.reset();
    EXPECT_EQ(export_refusal(idle, all, ExportFormat::Flac), "Wait for session audio to finish loading, then export.");
    all.session_audio_loading = false;
    EXPECT_EQ(export_refusal(idle, all, ExportFormat::Wav), "Close the plugin editor before exporting audio.");
    all.editor_session = false;
    EXPECT_EQ(export_refusal(idle, all, ExportFormat::Wav), "Wait for the freeze to finish, then export.");
    all.freeze_running = false;
    EXPECT_EQ(export_refusal(idle, all, ExportFormat::Wav), std::nullopt);
}

// Walks through the phases with made-up times, so no real waiting is involved. Loading and warming
// up draw on one deadline of 345 s, and rendering has its own budget.
TEST(ExportProgress, EachPhaseShowsItsBudgetAndTheStreamDeadlineIsSharedUntilRendering) {
    using quova_audio::vst3_render::RenderPhase;
    ExportRenderProgress progress;
    const auto t0 = Clock::now();
    EXPECT_EQ(progress.phase_status_text(t0), std::nullopt);
    progress.observe(RenderPhase::LoadingComponent, t0);
    EXPECT_EQ(progress.phase_status_text(t0 + std::chrono::seconds(3)), "Export: Loading component (3 s / 345 s)");
    // Loading used 45 s of the shared 345 s, which leaves 300 s, shown as 5 min. The elapsed time
    // starts again at 0 with the new phase.
    progress.observe(RenderPhase::WarmingUp, t0 + std::chrono::seconds(45));
    EXPECT_EQ(progress.phase_status_text(t0 + std::chrono::seconds(45)), "Export: Warming up plug-in (0 s / 5 min)");
    // Warming up long after loading began leaves nothing of the stream deadline, never less.
    progress.observe(RenderPhase::WarmingUp, t0 + std::chrono::seconds(400));
    EXPECT_EQ(progress.phase_status_text(t0 + std::chrono::seconds(400)), "Export: Warming up plug-in (0 s / 0 s)");
    // Rendering begins at 401 s, and the repeated observation at 420 s must not restart its clock:
    // at 421 s the text shows 20 s, not 1 s.
    progress.observe(RenderPhase::Rendering, t0 + std::chrono::seconds(401));
    progress.observe(RenderPhase::Rendering, t0 + std::chrono::seconds(420));
    EXPECT_EQ(progress.phase_status_text(t0 + std::chrono::seconds(421)), "Export: Rendering audio (20 s / 30 s)");
    // An empty phase clears the status, so no text is left over from the finished render.
    progress.observe(std::nullopt);
    EXPECT_EQ(progress.phase_status_text(t0), std::nullopt);
}

TEST(ExportNames, DefaultFileNameAndDoneNote) {
    // Slash, colon and backslash each become a dash, since they could act as path separators or be
    // refused in a file name. The space is kept.
    EXPECT_EQ(export_file_name("a/b:c\\d e", ExportFormat::Tiff), "a-b-c-d e.tiff");
    const std::vector<fs::path> stems{"/music/mix/X - Horn.wav", "/music/mix/X - horn-2.wav"};
    EXPECT_EQ(export_done_note({}), "Export wrote no files");
    EXPECT_EQ(export_done_note(std::span(stems).first(1)), "Exported X - Horn.wav");
    // Several files are summed up by their count and the last component of their folder, here
    // "mix" from "/music/mix".
    EXPECT_EQ(export_done_note(stems), "Exported 2 stems to mix");
    // Names without a parent folder have no component to show, so the note leaves out the "to"
    // part.
    const std::vector<fs::path> bare{"a.wav", "b.wav"};
    EXPECT_EQ(export_done_note(bare), "Exported 2 stems");
}

}  // namespace
}  // namespace quova_app_control::exporting
