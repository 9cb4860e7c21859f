/*
 * Checks how export bytes reach the disk: they are staged in a `.part` file beside the target, and
 * the target changes only when the write succeeds. Single files go through `write_atomic_inner`
 * or, piece by piece from a producer, `write_atomic_streamed`. Files staged beforehand go through
 * `publish_staged_set`, which replaces the targets as one set and puts the old ones back if any of
 * them fails. The tests compare contents to see that old files survive, and the sorted folder
 * listing to find leftover staging or backup files.
 */
#include "quova/app/export/staging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "quova/app/export/fixtures.h"

namespace quova_app_export {
namespace {

namespace fs = std::filesystem;
using export_fixtures::names_in;
using export_fixtures::read_text;
using export_fixtures::ScratchFolder;
using export_fixtures::write_text;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// The span does not own its bytes. Given a literal, as in `bytes("new")`, it points into a
// temporary string that lives to the end of the full expression, so use it inside the call and do
// not store it.
std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Staging, StagingNameSitsBesideTheTarget) {
    EXPECT_EQ(staging_path("/music/song.wav"), fs::path("/music/song.wav.part"));
    // A path with no file name, and below it a name that is not valid UTF-8, both fall back to
    // `export.part`, still in the target's folder.
    EXPECT_EQ(staging_path("/music/"), fs::path("/music/export.part"));
    EXPECT_EQ(staging_path("/music/\xff.wav"), fs::path("/music/export.part"));
}

TEST(Staging, AtomicWriteReplacesTheTargetAndLeavesNoStagingFile) {
    ScratchFolder folder;
    write_text(folder / "score.abc", "old");
    std::string big(200'000, 'x');
    ASSERT_TRUE(write_atomic_inner(folder / "score.abc", bytes(big), nullptr));
    EXPECT_EQ(read_text(folder / "score.abc"), big);
    EXPECT_THAT(names_in(folder.path()), ElementsAre("score.abc"));
}

TEST(Staging, CancelledWriteKeepsTheOldFile) {
    ScratchFolder folder;
    write_text(folder / "score.abc", "old");
    // The flag is set before the call, so no part of the new text may reach the target.
    CancelFlag cancel{true};
    const auto written = write_atomic_inner(folder / "score.abc", bytes("new"), &cancel);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "export cancelled");
    EXPECT_EQ(read_text(folder / "score.abc"), "old");
    EXPECT_THAT(names_in(folder.path()), ElementsAre("score.abc"));
}

TEST(Staging, StreamedWriteStopsItsProducerWhenCancelledAndKeepsTheOldFile) {
    ScratchFolder folder;
    write_text(folder / "score.pdf", "old");
    CancelFlag cancel{false};
    int pieces = 0;
    const auto written = write_atomic_streamed(
        folder / "score.pdf",
        [&](const StagedSink& sink) -> base::Result<void, std::string> {
            // The musician cancels after the second piece; the producer stops at the next one.
            while (sink(bytes("piece"))) {
                if (++pieces == 2) {
                    cancel = true;
                }
            }
            // The producer itself reports success here, yet the write must still answer "export
            // cancelled": the flag outweighs the producer's result.
            return {};
        },
        &cancel);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "export cancelled");
    EXPECT_EQ(pieces, 2);
    EXPECT_EQ(read_text(folder / "score.pdf"), "old");
    EXPECT_THAT(names_in(folder.path()), ElementsAre("score.pdf"));
}

TEST(Staging, StreamedWriteJoinsThePiecesOrAnswersTheProducersFailure) {
    ScratchFolder folder;
    const auto written = write_atomic_streamed(
        folder / "score.pdf",
        [](const StagedSink& sink) -> base::Result<void, std::string> {
            EXPECT_TRUE(sink(bytes("%PDF")) && sink(bytes("-1.7")));
            return {};
        },
        nullptr);
    ASSERT_TRUE(written);
    EXPECT_EQ(read_text(folder / "score.pdf"), "%PDF-1.7");

    const auto failed = write_atomic_streamed(
        folder / "score.pdf",
        [](const StagedSink& sink) -> base::Result<void, std::string> {
            // The sink's answer is dropped on purpose, since the case is a producer that fails by
            // itself after part of its output is staged.
            static_cast<void>(sink(bytes("half")));
            return base::fail(std::string("the layout failed"));
        },
        nullptr);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "the layout failed");
    // The file from the first write is the old target here, so the staged "half" must neither
    // replace it nor stay in the folder.
    EXPECT_EQ(read_text(folder / "score.pdf"), "%PDF-1.7");
    EXPECT_THAT(names_in(folder.path()), ElementsAre("score.pdf"));
}

TEST(Staging, ReadOnlyFolderFailsWithTheSystemText) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    ScratchFolder folder;
    write_text(folder / "score.pdf", "old");
    // Without write permission no staging file can be created in the folder, while the old file
    // can still be reached and read.
    fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
    const auto written = write_atomic_inner(folder / "score.pdf", bytes("new"), nullptr);
    // Restored before any assertion, because a failed ASSERT leaves the test at once.
    fs::permissions(folder.path(), fs::perms::owner_all);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Permission denied");
    EXPECT_EQ(read_text(folder / "score.pdf"), "old");
}

// The two lists run in parallel: `staged[i]` is the file to be moved to `targets[i]`.
struct StemSet {
    std::vector<fs::path> targets;
    std::vector<fs::path> staged;
};

// Writes only the staging files, each with text naming its target, such as "new a.wav", so a
// mix-up between stems would show. The targets stay as the test set them up.
StemSet staged_stems(const ScratchFolder& folder, std::initializer_list<const char*> names) {
    StemSet set;
    for (const char* name : names) {
        set.targets.push_back(folder / name);
        set.staged.push_back(staging_path(folder / name));
        write_text(set.staged.back(), std::string("new ") + name);
    }
    return set;
}

TEST(Staging, SetReplacesEveryTargetAndKeepsNoRollbackFile) {
    ScratchFolder folder;
    // Only a.wav exists beforehand, so the set covers both replacing an old file and creating a
    // new one.
    write_text(folder / "a.wav", "old a");
    const auto set = staged_stems(folder, {"a.wav", "b.wav"});
    const auto published = publish_staged_set(set.targets, set.staged);
    ASSERT_TRUE(published) << published.error();
    EXPECT_EQ(*published, set.targets);
    EXPECT_EQ(read_text(folder / "a.wav"), "new a.wav");
    EXPECT_EQ(read_text(folder / "b.wav"), "new b.wav");
    EXPECT_THAT(names_in(folder.path()), ElementsAre("a.wav", "b.wav"));
}

TEST(Staging, FolderAtATargetIsRefusedAndTheSetRolledBack) {
    ScratchFolder folder;
    write_text(folder / "a.wav", "old a");
    // A link in the set shows that rollback brings back the link itself, not a copy of the file it
    // points to.
    fs::create_symlink("a.wav", folder / "link.wav");
    fs::create_directory(folder / "b.wav");
    write_text(folder / "b.wav" / "inside.txt", "keep me");
    // The folder b.wav stands third: two valid targets come before it and one after, so the
    // rollback has to cover both sides of the failure.
    const auto set = staged_stems(folder, {"a.wav", "link.wav", "b.wav", "c.wav"});

    const auto published = publish_staged_set(set.targets, set.staged);

    ASSERT_FALSE(published);
    EXPECT_EQ(published.error(), "b.wav: Is a directory");
    EXPECT_EQ(read_text(folder / "a.wav"), "old a");
    EXPECT_TRUE(fs::is_symlink(folder / "link.wav"));
    EXPECT_EQ(fs::read_symlink(folder / "link.wav"), fs::path("a.wav"));
    EXPECT_EQ(read_text(folder / "b.wav" / "inside.txt"), "keep me");
    // Neither c.wav, which did not exist before, nor any `.part` or backup file may remain.
    EXPECT_THAT(names_in(folder.path()), ElementsAre("a.wav", "b.wav", "link.wav"));
}

TEST(Staging, FailedMoveInRestoresEveryOldTargetAndRemovesNewOnes) {
    ScratchFolder folder;
    write_text(folder / "b.wav", "old b");
    auto set = staged_stems(folder, {"a.wav", "b.wav", "c.wav"});
    // Stems one and two are still in place, so the failure leaves a.wav to be removed, as it had
    // no old file, and b.wav to be restored.
    fs::remove(set.staged[2]);  // the third stem cannot be moved in

    const auto published = publish_staged_set(set.targets, set.staged);

    ASSERT_FALSE(published);
    // Only the start is compared, as the rest is the cause of the failed move.
    EXPECT_THAT(published.error(), StartsWith("c.wav: "));
    EXPECT_EQ(read_text(folder / "b.wav"), "old b");
    EXPECT_THAT(names_in(folder.path()), ElementsAre("b.wav"));
}

TEST(Staging, MismatchedSetDeletesTheStagedFiles) {
    ScratchFolder folder;
    write_text(folder / "a.wav", "old a");
    const auto set = staged_stems(folder, {"a.wav", "b.wav"});
    // One target against two staged files. Both staged files must go, even the one whose target
    // was given, and the old a.wav stays.
    const auto published = publish_staged_set(std::span(set.targets).first(1), set.staged);
    ASSERT_FALSE(published);
    EXPECT_EQ(published.error(), "export set target/staging count mismatch");
    EXPECT_THAT(names_in(folder.path()), ElementsAre("a.wav"));
}

TEST(Staging, FailedRestoreIsNamedInTheText) {
    // The folder does not exist, so moving the backup back is bound to fail without any setup on
    // disk.
    const std::vector<fs::path> targets{"/nonexistent-folder/a.wav"};
    const std::vector<std::optional<fs::path>> backups{fs::path("/nonexistent-folder/.backup")};
    const auto failures = restore_publish_backups(targets, backups);
    ASSERT_EQ(failures.size(), 1U);
    EXPECT_EQ(failures[0],
              "restore /nonexistent-folder/a.wav from recovery file /nonexistent-folder/.backup: No such file or "
              "directory");
    // The failed target is shortened to its file name, while the restore text keeps full paths so
    // that the recovery file can be found by hand.
    EXPECT_EQ(publish_failure("/x/a.wav", "boom", failures), "a.wav: boom; rollback failed: " + failures[0]);
}

}  // namespace
}  // namespace quova_app_export
