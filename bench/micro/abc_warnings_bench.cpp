// The compile step of an ABC source whose one line is full of what earns a warning: stray slur ends, and lone
// brackets that each read as a barline. Each runs at one and four times as many, so the reported complexity and the
// peak memory counter show whether the warnings cost in step with their number.
// Compare the two sizes of a case in a process of their own (`--benchmark_filter=BM_StraySlurEnds`, then
// `--benchmark_filter=BM_LoneBrackets`): a case run first leaves the allocator's threshold for fresh mappings
// raised, so the next case's smaller size is served from recycled pages and the two sizes are timed unlike.
// Each size is timed after a warm-up compile of its own, for the same reason: the first compile maps and faults
// all its memory afresh and the next ones reuse what the allocator kept of it, and without the warm-up a size that
// takes more than the minimum time was timed on its first compile alone while a quicker one was timed on later ones.
// The first compile in a fresh process, as when a file is opened, costs more than a repeated one but grows no
// faster with the input, so the repeated compile is the one that shows how the cost grows.
// The faults counter gives the pages each compile takes afresh from the system: blocks above the allocator's
// ceiling for recycled memory (32 MiB) are mapped anew on every compile, and a heap the allocator gave back after
// the compile before is faulted in again, so a size whose memory is recycled and one whose memory is not are
// timed unlike even when their work grows in step.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <new>
#include <string>

#include "quova/source/orvik.h"

namespace {

// The bytes allocated and not yet freed, and the most there were since the last reset, across the whole program.
std::size_t live_bytes = 0;
std::size_t peak_bytes = 0;

struct Sized {
    std::size_t bytes;
    std::max_align_t align;
};

// Out of line, so that the compiler does not pair a `new` it sees with this `free`.
[[gnu::noinline]] void release(void* memory) noexcept {
    Sized* block = static_cast<Sized*>(memory) - 1;
    live_bytes -= block->bytes;
    std::free(block);
}

}  // namespace

void* operator new(std::size_t bytes) {
    auto* block = static_cast<Sized*>(std::malloc(sizeof(Sized) + bytes));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    block->bytes = bytes;
    live_bytes += bytes;
    peak_bytes = std::max(peak_bytes, live_bytes);
    return block + 1;
}

void operator delete(void* memory) noexcept {
    if (memory != nullptr) {
        release(memory);
    }
}

void operator delete(void* memory, std::size_t /*bytes*/) noexcept {
    if (memory != nullptr) {
        release(memory);
    }
}

namespace {

// The minor page faults of this process so far: pages the compile maps or takes back from the system afresh.
long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A tune whose one music line holds `count` copies of `run` between two notes.
std::string hostile_tune(char run, std::size_t count) {
    return "X:1\nT:Hostile\nM:4/4\nL:1/4\nK:C\nC " + std::string(count, run) + " D|\n";
}

void compile_with_warnings(benchmark::State& state, char run) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::string text = hostile_tune(run, count);
    std::size_t warnings = 0;
    std::size_t peak = 0;
    const long faults_before = minor_faults();
    for (auto _ : state) {
        const std::size_t before = live_bytes;
        peak_bytes = before;
        const auto result =
            quova_source::orvik::SourceCompiler{text, 1, quova_source::model::SourceKind::Abc}.compile(std::nullopt);
        warnings = result.diagnostics.size();
        peak = std::max(peak, peak_bytes - before);
        benchmark::DoNotOptimize(result);
    }
    const long faults = minor_faults() - faults_before;
    state.SetComplexityN(state.range(0));
    state.counters["warnings"] = static_cast<double>(warnings);
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["peak_bytes_per_warning"] = static_cast<double>(peak) / static_cast<double>(warnings);
    state.counters["faults_per_compile"] =
        static_cast<double>(faults) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void BM_StraySlurEnds(benchmark::State& state) {
    compile_with_warnings(state, ')');
}

void BM_LoneBrackets(benchmark::State& state) {
    compile_with_warnings(state, '[');
}

}  // namespace

BENCHMARK(BM_StraySlurEnds)
    ->Arg(20'000)
    ->Arg(80'000)
    ->MinWarmUpTime(1.0)
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_LoneBrackets)
    ->Arg(100'000)
    ->Arg(400'000)
    ->MinWarmUpTime(1.0)
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
