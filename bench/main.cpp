// quova-bench: a development tool that times score files through the application's road. Not installed.
#include <iostream>
#include <string_view>
#include <vector>

#include "bench/frame/run.h"

int main(int argc, char** argv) {
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    return quova_bench::run(arguments, std::cout, std::cerr);
}
