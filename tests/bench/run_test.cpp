/*
 * Runs the bench's command line in-process against a fake stage registered as "pretend", which
 * picks its result by the prefix of the file name, so the scores named in the tests need not
 * exist. The run helper collects both output streams and cuts standard output into rows of
 * tab-separated fields. The tests then compare those rows, the exit status (0 when the files went
 * well, 1 when one failed, 2 for a wrong command line) and the files left in a temporary
 * directory. One log, shared by the whole process, records when a stage's result is made and
 * released.
 */
#include "bench/frame/run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/invariant.h"
#include "bench/frame/stage.h"

namespace {

namespace fs = std::filesystem;

/// What the stages of files named "held..." did and when what they made was let go, in order.
std::vector<std::string>& held_log() {
    // Lives as long as the process, so a test that compares the log has to clear it first.
    static std::vector<std::string> log;
    return log;
}

// A stage that reads nothing: the file's name says what it does.
base::Result<quova_bench::StageOutput, std::string> pretend(const fs::path& score) {
    std::string name = score.filename().string();
    if (name.starts_with("held")) {
        held_log().push_back("made " + name);
        quova_bench::StageOutput output{"1 layout", "", {}, quova_bench::OutputShape::Whole};
        // The deleter writes to the log when the last reference goes, which shows how long the run
        // holds on to a result. It captures the name by value because it is called after this
        // function has returned.
        output.made = std::shared_ptr<const int>(new int(0), [name](const int* made) {
            held_log().push_back("let go " + name);
            delete made;
        });
        return output;
    }
    if (name.starts_with("broken")) {
        // The tab and the line break are there on purpose: printed as they stand, they would split
        // this one row into extra columns and lines.
        return base::fail(std::string("the score\thas\nno parts"));
    }
    if (name.starts_with("trips")) {
        // Fails inside the stage instead of returning an error; the run still has to turn it into
        // an error row and go on to the next file.
        base::invariant(false, "a measure has a width");
    }
    if (name.starts_with("streamed") || name.starts_with("unfinished")) {
        quova_bench::StageOutput output{"2 pages", "pdf", {}, quova_bench::OutputShape::Whole};
        const bool finishes = name.starts_with("streamed");
        // Called with a sink after the stage has returned, hence the capture by value. The text it
        // returns is joined to the summary, so "2 pages" and "8 bytes" are printed as "2 pages, 8
        // bytes".
        output.document = [finishes](const quova_bench::ByteSink& sink) -> base::Result<std::string, std::string> {
            const std::string first = "%PDF";
            // Goes out before the failure below, so an unfinished document has already delivered
            // four bytes when it gives up.
            static_cast<void>(sink({reinterpret_cast<const std::uint8_t*>(first.data()), first.size()}));
            if (!finishes) {
                return base::fail(std::string("the second page has no height"));
            }
            const std::string second = "-1.7";
            static_cast<void>(sink({reinterpret_cast<const std::uint8_t*>(second.data()), second.size()}));
            return std::string("8 bytes");
        };
        return output;
    }
    if (name.starts_with("paged")) {
        return quova_bench::StageOutput{
            "3 pages", "svg", {{'<', '1', '>'}, {'<', '2', '>'}, {'<', '3', '>'}}, quova_bench::OutputShape::Pages};
    }
    return quova_bench::StageOutput{"1 part", "mid", {{'M', 'T', 'h', 'd'}}, quova_bench::OutputShape::Whole};
}

QUOVA_BENCH_STAGE("pretend", "names what it would have done", pretend);

struct Ran {
    int status;
    std::vector<std::vector<std::string>> rows;
    std::string err;
};

// The views point into the caller's strings. A temporary such as out.string() lives until the end
// of the statement that calls this, which is long enough.
Ran run(std::vector<std::string_view> arguments) {
    std::ostringstream out, err;
    int status = quova_bench::run(arguments, out, err);
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        // Reading up to a tab yields no field for an empty last column, so such a row comes out
        // one field short.
        for (std::string cell; std::getline(cells, cell, '\t');) {
            fields.push_back(cell);
        }
        rows.push_back(fields);
    }
    return {status, rows, err.str()};
}

TEST(Bench, PrintsOneLineAFileAndGoesOnAfterAnError) {
    Ran ran = run({"pretend", "a/tune.abc", "broken.musicxml", "trips.abc", "b/paged.musicxml"});
    EXPECT_EQ(ran.status, 1);
    ASSERT_EQ(ran.rows.size(), 4u);
    for (const auto& row : ran.rows) {
        ASSERT_EQ(row.size(), 4u);
        // The third column has to parse as a number; its value is not compared.
        EXPECT_NO_THROW((void)std::stod(row[2])) << row[2];
    }
    EXPECT_EQ(ran.rows[0][0], "a/tune.abc");
    EXPECT_EQ(ran.rows[0][1], "ok");
    EXPECT_EQ(ran.rows[0][3], "1 part");
    EXPECT_EQ(ran.rows[1][1], "error");
    EXPECT_EQ(ran.rows[1][3], "the score has no parts") << "tabs and line breaks stay out of the columns";
    EXPECT_EQ(ran.rows[2][1], "error");
    EXPECT_NE(ran.rows[2][3].find("a measure has a width"), std::string::npos);
    // The good file comes last, so its row proves that neither kind of failure stopped the run.
    EXPECT_EQ(ran.rows[3][1], "ok");

    EXPECT_EQ(run({"pretend", "tune.abc"}).status, 0);
}

TEST(Bench, WritesWholeFilesAndNumberedPages) {
    fs::path out = fs::temp_directory_path() / ("quova-bench-test-" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left, and leaves it to the run to
    // create the directory.
    fs::remove_all(out);
    Ran ran = run({"pretend", "--out", out.string(), "scores/tune.abc", "paged.musicxml", "broken.abc"});
    EXPECT_EQ(ran.status, 1);
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(out)) {
        written.push_back(entry.path().filename().string());
    }
    // A directory iterator gives its entries in no particular order.
    std::sort(written.begin(), written.end());
    // The directory and extension of the input are dropped, so scores/tune.abc becomes tune.mid.
    // Pages count from 01, and the broken file adds nothing.
    EXPECT_EQ(written, (std::vector<std::string>{"paged-01.svg", "paged-02.svg", "paged-03.svg", "tune.mid"}));
    std::ifstream second(out / "paged-02.svg");
    std::string text;
    std::getline(second, text);
    EXPECT_EQ(text, "<2>");
    fs::remove_all(out);
}

TEST(Bench, StreamsADocumentIntoItsFileOrIntoNothing) {
    fs::path out = fs::temp_directory_path() / ("quova-bench-stream-" + std::to_string(::getpid()));
    fs::remove_all(out);
    Ran ran = run({"pretend", "--out", out.string(), "streamed.musicxml", "unfinished.musicxml"});
    EXPECT_EQ(ran.status, 1);
    ASSERT_EQ(ran.rows.size(), 2u);
    EXPECT_EQ(ran.rows[0][3], "2 pages, 8 bytes");
    EXPECT_EQ(ran.rows[1][1], "error");
    EXPECT_EQ(ran.rows[1][3], "the second page has no height");
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(out)) {
        written.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(written, std::vector<std::string>{"streamed.pdf"}) << "an unfinished document leaves no file";
    std::ifstream file(out / "streamed.pdf");
    std::string text;
    std::getline(file, text);
    EXPECT_EQ(text, "%PDF-1.7");
    fs::remove_all(out);

    // Without --out the document is still produced, since its size can be known only by running
    // it.
    Ran nowhere = run({"pretend", "streamed.musicxml"});
    EXPECT_EQ(nowhere.status, 0);
    ASSERT_EQ(nowhere.rows.size(), 1u);
    EXPECT_EQ(nowhere.rows[0][3], "2 pages, 8 bytes");
}

TEST(Bench, LetsGoOfWhatAStageMadeBeforeTheNextFileAndWhenTheRunEnds) {
    held_log().clear();
    Ran ran = run({"pretend", "held-1.abc", "held-2.abc"});
    EXPECT_EQ(ran.status, 0);
    // The first result has to go before the second is made, and the second before the run returns;
    // holding both until the end would put the two "made" entries side by side.
    EXPECT_EQ(held_log(), (std::vector<std::string>{"made held-1.abc", "let go held-1.abc", "made held-2.abc",
                                                    "let go held-2.abc"}));
}

TEST(Bench, RefusesAWrongCommandLine) {
    Ran none = run({});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("usage: quova-bench STAGE [--out DIR] FILE..."), std::string::npos);
    EXPECT_NE(none.err.find("pretend"), std::string::npos) << "the usage lists the stages";
    // A stage that is not registered, a stage without files and an --out without its directory are
    // refused in the same way as an empty command line.
    EXPECT_EQ(run({"engrave", "tune.abc"}).status, 2);
    EXPECT_EQ(run({"pretend"}).status, 2);
    EXPECT_EQ(run({"pretend", "tune.abc", "--out"}).status, 2);
}

}  // namespace
