#include "bench/frame/stage.h"

#include <atomic>
#include <map>
#include <span>

#include "base/invariant.h"
#include "base/read_file.h"
#include "base/text_case.h"
#include "base/xml.h"
#include "quova/app/control/document/import.h"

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
    if (base::ascii_lowercase(score.extension().string()) != ".mxl") {
        // Decoded as the application decodes a file it opens: UTF-16 with its mark becomes UTF-8.
        auto text = base::decode_xml_text(*bytes);
        if (!text) {
            return base::fail(text.error().message());
        }
        return std::move(*text);
    }
    // A compressed archive gives the MusicXML inside it, read as the application reads it when a score is opened.
    const std::atomic<bool> never_cancelled{false};
    const auto archive = std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    auto musicxml = quova_app_control::document::read_mxl_with_caps(archive, never_cancelled);
    if (!musicxml) {
        return base::fail(musicxml.error().message());
    }
    return std::move(*musicxml);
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
