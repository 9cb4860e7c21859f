#include "bench/frame/stage.h"

#include <map>

#include "base/invariant.h"
#include "base/read_file.h"

namespace quova_bench {

namespace {

// Built on first use, so that stages may register from any file's static initialisation.
std::map<std::string, Stage, std::less<>>& registry() {
    static std::map<std::string, Stage, std::less<>> stages;
    return stages;
}

}  // namespace

base::Result<std::string, std::string> read_score(const std::filesystem::path& score) {
    auto bytes = base::read_file(score, max_score_bytes);
    if (!bytes) {
        return base::fail(bytes.error().detail);
    }
    return std::move(*bytes);
}

bool register_stage(const Stage& stage) {
    auto [at, added] = registry().emplace(std::string(stage.name), stage);
    base::invariant(added, "every benchmark stage has a name of its own");
    return true;
}

std::vector<Stage> stages() {
    std::vector<Stage> all;
    for (const auto& [name, stage] : registry()) {
        all.push_back(stage);
    }
    return all;
}

}  // namespace quova_bench
