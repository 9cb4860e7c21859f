/*
 * Exercises a library of bank templates stored as one JSON list with a separate .state file for
 * each saved plug-in state. Tests on the fixture get a temporary folder of their own, plant files
 * in it or open several libraries over it, and compare the copy in memory with what is on disk.
 * They cover damaged, newer and partly unreadable lists, changes made by another copy, and saves
 * that fail halfway. The remaining tests use a library without a folder and the functions that
 * bound records.
 */
#include "quova/app/banks/template_library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "base/read_file.h"
#include "quova/llm/temp_dir.h"

namespace {

using namespace quova_app_banks;
namespace fs = std::filesystem;
using Kind = TemplateError::Kind;
constexpr Lang kEn = Lang::English;

// The padded name and the slots listed with channel 2 before channel 1 let the tests see that a
// save trims and sorts.
BankTemplate strings_template(std::string id = "strings") {
    BankTemplate t;
    t.id = std::move(id);
    t.name = "  Strings  ";
    t.plugin = {"Example", "Orchestra", "ABCD", "VST3", "/plugins/Orchestra.vst3"};
    t.slots = {{2, "Viola", std::nullopt, std::nullopt, std::nullopt}, {1, "Violin", "Violin", "Solo", 0}};
    return t;
}

// Creates the parent folders first, so a test can plant a file before any library has saved.
void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// For files that must exist: the result is dereferenced without a check.
std::string contents(const fs::path& path) {
    return *base::read_file(path, 1 << 24);
}

std::vector<fs::path> siblings_ending(const fs::path& folder, std::string_view suffix) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().string().ends_with(suffix))
            out.push_back(entry.path());
    return out;
}

// The paths are built from one another in the order of declaration, so `temp` must stay first and
// `settings` ahead of the two that use it.
struct Library : ::testing::Test {
    quova_llm_test::TempDir temp;
    fs::path settings = temp.path() / "quova";
    fs::path list = settings / "bank-templates.json";
    fs::path states = settings / "bank-templates";
    // Reads the disk anew on each call, so a second call acts as a later start or as another
    // window on the same folder.
    BankTemplateLibrary open() const { return BankTemplateLibrary::load_from(settings); }
};

TEST_F(Library, FirstSaveCreatesTheFilesAndReadsBack) {
    BankTemplateLibrary library = open();
    EXPECT_FALSE(library.notice);
    const std::vector<std::uint8_t> state{1, 2, 3};
    ASSERT_TRUE(library.add(strings_template(), state).has_value());
    const std::string text = contents(list);
    EXPECT_TRUE(text.ends_with("}"));
    EXPECT_EQ(text.find("bank_name"), std::string::npos);
    EXPECT_NE(text.find("\"label\": \"Solo\""), std::string::npos);

    const BankTemplateLibrary again = open();
    ASSERT_EQ(again.templates.size(), 1u);
    const BankTemplate& t = again.templates[0];
    EXPECT_EQ(t.name, "Strings");
    EXPECT_EQ(t.state_bytes, 3u);
    EXPECT_EQ(t.slots[0].channel, 1);  // sorted by channel
    EXPECT_EQ(t.slots[1].output_bus, std::nullopt);
    EXPECT_EQ((*again.load_state("strings"))->bytes().size(), 3u);
}

// The damaged list is moved to a sibling ending in .bad, which the notice names. The library then
// starts empty and can be changed without destroying the old text.
TEST_F(Library, AnUnreadableFileIsSetAsideAndItsStatesKept) {
    write(list, "{ not json");
    write(states / "strings.state", "abc");
    BankTemplateLibrary library = open();
    EXPECT_TRUE(library.templates.empty());
    EXPECT_TRUE(library.writable().has_value());
    ASSERT_TRUE(library.notice);
    const auto aside = siblings_ending(settings, ".bad");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_NE(library.notice->find(aside[0].filename().string()), std::string::npos);
    // The next load finds no list; the states of the set-aside templates must survive it.
    (void)open();
    EXPECT_TRUE(fs::exists(states / "strings.state"));
}

TEST_F(Library, ACleanLoadRemovesOnlyOrphanedStates) {
    BankTemplateLibrary library = open();
    ASSERT_TRUE(library.add(strings_template(), std::vector<std::uint8_t>{7}).has_value());
    // A .state file whose id is not in the list is an orphan. Other files in the folder, such as
    // notes.txt, are not the library's to delete.
    write(states / "ghost.state", "x");
    write(states / "notes.txt", "x");
    (void)open();
    EXPECT_FALSE(fs::exists(states / "ghost.state"));
    EXPECT_TRUE(fs::exists(states / "notes.txt"));
    EXPECT_TRUE(fs::exists(states / "strings.state"));
}

TEST_F(Library, ANewerFileIsOnlyRead) {
    // The templates of a newer version are still shown, but each kind of change is refused, since
    // a rewrite could lose what this version doesn't know.
    write(list, R"({"version": 2, "templates": [{"id": "a", "slots": [{"channel": 1}]}]})");
    BankTemplateLibrary library = open();
    EXPECT_EQ(library.templates.size(), 1u);
    EXPECT_EQ(library.notice, TemplateError{Kind::NewerVersion}.message(kEn));
    EXPECT_EQ(library.add(strings_template()).error().kind, Kind::NewerVersion);
    EXPECT_EQ(library.rename("a", "B").error().kind, Kind::NewerVersion);
    EXPECT_EQ(library.remove("a").error().kind, Kind::NewerVersion);
}

TEST_F(Library, UnreadableTemplatesLockChangesUntilKept) {
    // The first "a" stays with one of its three slots: the second channel 1 is a duplicate and 17
    // is out of range. The repeated id and "has.dot" are the two templates counted in the notice.
    write(list, R"({"templates": [{"id": "a", "slots": [{"channel": 1}, {"channel": 1}, {"channel": 17}]},
                                  {"id": "a"}, {"id": "has.dot"}]})");
    BankTemplateLibrary library = open();
    ASSERT_EQ(library.templates.size(), 1u);
    EXPECT_EQ(library.templates[0].slots.size(), 1u);
    EXPECT_TRUE(library.notice->starts_with("2 bank templates could not be read"));
    // Even a rename rewrites the whole list and would erase the two entries that were not read.
    EXPECT_EQ(library.rename("a", "B").error().kind, Kind::SkippedUnreadable);
    const auto backup = library.acknowledge_dropped();
    // The outer result tells whether the step worked, the inner one whether a backup was made. The
    // name it holds is relative to the settings folder.
    ASSERT_TRUE(backup.has_value() && backup->has_value());
    EXPECT_TRUE(fs::exists(settings / **backup));
    ASSERT_TRUE(library.rename("a", "B").has_value());
    EXPECT_EQ(open().templates.size(), 1u);
    EXPECT_EQ(open().notice, std::nullopt);
}

TEST_F(Library, AChangeMadeElsewhereIsNotOverwritten) {
    BankTemplateLibrary mine = open();
    BankTemplateLibrary theirs = open();
    ASSERT_TRUE(theirs.add(strings_template("one")).has_value());
    // `mine` was loaded before the list existed, so saving now would erase "one". Reading the file
    // again brings it up to date and lifts the refusal.
    EXPECT_EQ(mine.add(strings_template("two")).error().kind, Kind::ChangedElsewhere);
    mine.read_file();
    ASSERT_TRUE(mine.add(strings_template("two")).has_value());
    EXPECT_EQ(open().templates.size(), 2u);
    // A list that has vanished since the last read counts as a change too.
    fs::remove(list);
    EXPECT_EQ(mine.remove("one").error().kind, Kind::ChangedElsewhere);
}

TEST_F(Library, AFailedSaveRollsBack) {
    BankTemplateLibrary library = open();
    ASSERT_TRUE(library.add(strings_template("kept")).has_value());
    const std::string before = contents(list);
    const std::uint64_t revision = library.revision;
    // Every temporary name the next writes of the list could take is a folder, so writing the list fails.
    const std::uint64_t next = next_unique();
    // A folder under the temporary name can't be opened as a file. Sixteen numbers leave room for
    // the several saves tried below, each of which may use up some.
    for (std::uint64_t n = next; n < next + 16; ++n)
        fs::create_directories(list.string() + "." + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp");
    const auto added = library.add(strings_template("lost"), std::vector<std::uint8_t>{1, 2});
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error().kind, Kind::SaveFailed);
    EXPECT_EQ(library.templates.size(), 1u);
    EXPECT_EQ(library.revision, revision);
    // Only the list's temporary names are blocked, so the state file itself could be written; the
    // rollback must leave none behind.
    EXPECT_FALSE(fs::exists(states / "lost.state"));
    EXPECT_EQ(library.rename("kept", "Other").error().kind, Kind::SaveFailed);
    EXPECT_EQ(library.templates[0].name, "Strings");
    EXPECT_EQ(library.remove("kept").error().kind, Kind::SaveFailed);
    EXPECT_EQ(library.templates.size(), 1u);
    EXPECT_EQ(contents(list), before);
}

TEST_F(Library, SavedStatesAreCheckedWhenRead) {
    BankTemplateLibrary library = open();
    ASSERT_TRUE(library.add(strings_template(), std::vector<std::uint8_t>{1, 2, 3}).has_value());
    // The list recorded three bytes and the file now has two, so the state is refused rather than
    // passed on cut short.
    write(states / "strings.state", "ab");
    EXPECT_EQ(library.load_state("strings").error().kind, Kind::StateUnreadable);
    fs::remove(states / "strings.state");
    EXPECT_EQ(library.load_state("strings").error().kind, Kind::StateMissing);
    EXPECT_EQ(library.load_state("nobody").error().kind, Kind::NotFound);
    // One byte above the limit is enough to be refused. Rounded to one decimal, both sizes in the
    // message read 64.0 MB.
    const std::vector<std::uint8_t> huge(kMaxTemplateStateBytes + 1);
    EXPECT_EQ(library.add(strings_template("big"), huge).error().message(kEn),
              "The loaded instruments (64.0 MB) exceed the 64.0 MB plug-in state limit; save the template without "
              "them.");
    EXPECT_EQ(library.rename("strings", "   ").has_value(), true);
}

TEST(TemplateLibraryInMemory, ChangesStayInTheWindowsCopyAndOnlyAStateNeedsAFolder) {
    // Made without load_from, so there is no file path and changes count as done once the copy in
    // memory has them.
    BankTemplateLibrary library;
    library.templates = {strings_template("winds")};
    ASSERT_TRUE(library.rename("winds", "Winds").has_value());
    EXPECT_EQ(library.templates[0].name, "Winds");
    EXPECT_EQ(library.revision, 1u);
    // An empty state needs no file, which is why this add works while the one with three bytes
    // below is refused.
    ASSERT_TRUE(library.add(strings_template("strings"), {}).has_value());
    EXPECT_EQ(library.templates.size(), 2u);
    const std::vector<std::uint8_t> state{1, 2, 3};
    const auto with_state = library.add(strings_template("more"), state);
    ASSERT_FALSE(with_state.has_value());
    EXPECT_EQ(with_state.error().kind, Kind::NoSettingsFolder);
    ASSERT_TRUE(library.remove("winds").has_value());
    ASSERT_EQ(library.templates.size(), 1u);
    EXPECT_EQ(library.templates[0].id, "strings");
    EXPECT_FALSE(library.file_path);
}

TEST(TemplateRecords, SanitizeKeepsTheFirstOfEachIdAndAtMost256) {
    std::vector<BankTemplate> list(300);
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i].id = "t" + std::to_string(i);
    // All 300 ids differ, so the limit alone drops templates: 300 - 256 = 44. The return value is
    // the number dropped, not the number kept.
    EXPECT_EQ(sanitize(list), 44u);
    EXPECT_EQ(list.size(), 256u);
    EXPECT_EQ(TemplateError{Kind::TooMany}.message(kEn),
              "There are already 256 bank templates; delete one before saving another.");
    EXPECT_FALSE(valid_template_id(std::string(65, 'a')));
    EXPECT_TRUE(valid_template_id(new_template_id()));
    EXPECT_EQ(bounded(std::string(100, 'x')).size(), 80u);
}

}  // namespace
