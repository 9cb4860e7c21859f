// quova-bench: a development tool that times score files through the application's road. Not installed.
#include <string_view>
#include <vector>

#include "bench/frame/run.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    quova_bench::run_and_exit(arguments);
}
