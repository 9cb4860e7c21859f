#include "bench/frame/run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/thread.h"
#include "bench/frame/stage.h"

namespace quova_bench {

namespace {

namespace fs = std::filesystem;

struct CommandLine {
    Stage stage;
    std::optional<fs::path> out;
    std::vector<fs::path> files;
};

void print_usage(std::ostream& err) {
    err << "usage: quova-bench STAGE [--out DIR] FILE...\n";
    auto all = stages();
    if (all.empty()) {
        err << "no stages are built into this benchmark\n";
        return;
    }
    err << "stages:\n";
    for (const Stage& stage : all) {
        err << "  " << stage.name << "\t" << stage.summary << "\n";
    }
}

std::optional<CommandLine> parse(std::span<const std::string_view> arguments, std::ostream& err) {
    if (arguments.empty()) {
        print_usage(err);
        return std::nullopt;
    }
    std::optional<Stage> stage;
    for (const Stage& known : stages()) {
        if (known.name == arguments[0]) {
            stage = known;
        }
    }
    if (!stage) {
        err << "quova-bench: unknown stage \"" << arguments[0] << "\"\n";
        print_usage(err);
        return std::nullopt;
    }
    CommandLine line{*stage, std::nullopt, {}};
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--out") {
            if (i + 1 == arguments.size()) {
                err << "quova-bench: --out needs a folder\n";
                return std::nullopt;
            }
            line.out = fs::path(arguments[++i]);
        } else {
            line.files.emplace_back(arguments[i]);
        }
    }
    if (line.files.empty()) {
        err << "quova-bench: no files to run\n";
        print_usage(err);
        return std::nullopt;
    }
    return line;
}

// One line a file: tabs and line breaks inside a detail would break the columns.
std::string one_line(std::string text) {
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

std::string milliseconds_text(std::chrono::steady_clock::duration elapsed) {
    double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", ms);
    return text;
}

std::string page_suffix(std::size_t page) {
    char text[32];
    std::snprintf(text, sizeof text, "-%02zu", page);
    return text;
}

/// Makes the stage's streamed document, into its file under `folder` when there is one, and adds what the writer
/// says of it to the detail.
base::Result<void, std::string> write_document(const std::optional<fs::path>& folder, const fs::path& score,
                                               StageOutput& output) {
    if (!output.document) {
        return {};
    }
    base::invariant(output.files.empty(), "a stage makes its whole file either in memory or as it is written");
    base::Result<std::string, std::string> made = base::fail(std::string("the document was not made"));
    bool file_failed = false;
    auto make = [&](const ByteSink& sink) {
        made = output.document([&](std::span<const std::uint8_t> bytes) {
            file_failed = file_failed || !sink(bytes);
            return !file_failed;
        });
        return made.has_value();
    };
    if (folder) {
        const fs::path file = *folder / (score.stem().string() + "." + output.extension);
        auto written = base::write_file_atomically_from(file, make, {.create_folders = true});
        // A file that could not be written says why; otherwise the writer's own failure says more than the file's
        // "not finished".
        if (!written && (made || file_failed)) {
            return base::fail(written.error().message());
        }
    } else {
        make([](std::span<const std::uint8_t>) { return true; });
    }
    output.detail += ", " + TRY(std::move(made));
    return {};
}

base::Result<void, std::string> write_outputs(const fs::path& folder, const fs::path& score,
                                              const StageOutput& output) {
    if (output.files.empty()) {
        return {};
    }
    base::invariant(output.shape == OutputShape::Pages || output.files.size() == 1,
                    "a stage that makes one whole file makes exactly one");
    std::string stem = score.stem().string();
    for (std::size_t i = 0; i < output.files.size(); ++i) {
        std::string name =
            stem + (output.shape == OutputShape::Pages ? page_suffix(i + 1) : "") + "." + output.extension;
        if (auto written = base::write_file_atomically(folder / name, output.files[i], {.create_folders = true});
            !written) {
            return base::fail(written.error().message());
        }
    }
    return {};
}

/// Runs the command line; what the last file's stage made is left in `held`.
int run_files(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err,
              std::shared_ptr<const void>& held) {
    auto line = parse(arguments, err);
    if (!line) {
        return 2;
    }
    bool all_ok = true;
    for (const fs::path& score : line->files) {
        held.reset();
        auto start = std::chrono::steady_clock::now();
        auto guarded = base::guarded(line->stage.name, [&]() -> base::Result<StageOutput, std::string> {
            auto output = TRY(line->stage.run(score));
            TRY(write_document(line->out, score, output));
            return output;
        });
        auto elapsed = std::chrono::steady_clock::now() - start;
        base::Result<StageOutput, std::string> outcome =
            guarded ? std::move(*guarded) : base::fail(guarded.error().message());
        if (outcome && line->out) {
            if (auto written = write_outputs(*line->out, score, *outcome); !written) {
                outcome = base::fail(std::move(written).error());
            }
        }
        all_ok = all_ok && outcome.has_value();
        out << score.string() << '\t' << (outcome ? "ok" : "error") << '\t' << milliseconds_text(elapsed) << '\t'
            << one_line(outcome ? outcome->detail : outcome.error()) << '\n';
        // Each file's line is out as soon as its file is done: a run over many scores shows its progress, and a
        // later file that ends the process keeps the lines before it.
        out.flush();
        if (outcome) {
            held = std::move(outcome->made);
        }
    }
    return all_ok ? 0 : 1;
}

}  // namespace

int run(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err) {
    std::shared_ptr<const void> held;
    return run_files(arguments, out, err, held);
}

void run_and_exit(std::span<const std::string_view> arguments) {
    std::shared_ptr<const void> held;
    const int status = run_files(arguments, std::cout, std::cerr, held);
    std::cout.flush();
    std::cerr.flush();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitized run lets go of everything and ends through the exit handlers, so that its leak check runs.
    held.reset();
    std::exit(status);
#else
    std::_Exit(status);
#endif
}

}  // namespace quova_bench
