// The benchmark's command line: quova-bench STAGE [--out DIR] FILE...
//
// Each file goes through the stage on its own; one tab-separated line a file tells its path, "ok" or "error", the
// milliseconds the stage took and a short detail. An error does not stop the run, but makes its exit status 1.
// With --out, what a stage makes is written to DIR/STEM.EXT, or DIR/STEM-01.EXT and so on for pages.
#pragma once

#include <ostream>
#include <span>
#include <string_view>

namespace quova_bench {

/// Runs the command line (without the program's name); returns the exit status: 0 when every file went through,
/// 1 when one did not, 2 when the command line itself is wrong.
int run(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err);

/// Runs the command line on the standard streams and ends the process with the exit status. What the last file's
/// stage made, the painter and its fonts go back to the system with the process rather than being torn down piece
/// by piece first, which for a large engraving takes longer than the system takes to end the whole process.
[[noreturn]] void run_and_exit(std::span<const std::string_view> arguments);

}  // namespace quova_bench
