#include "quova/app/catalog/instrument_info.h"

#include <algorithm>
#include <variant>

namespace quova_app_catalog {

namespace {

// The root counts as a component of its own, so that "/a" and "a" differ; empty components (from repeated or
// trailing separators) do not count.
std::vector<std::string> components(const std::filesystem::path& path) {
    std::vector<std::string> out;
    if (path.has_root_directory()) {
        out.emplace_back("/");
    }
    for (const auto& part : path.relative_path()) {
        if (!part.empty()) {
            out.push_back(part.native());
        }
    }
    return out;
}

}  // namespace

bool PluginClassInfo::is_vst3() const {
    return component && std::holds_alternative<quova_audio::instrument_component::Vst3Component>(component->variant());
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    return components(a) == components(b);
}

std::strong_ordering compare_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto left = components(a);
    auto right = components(b);
    return std::lexicographical_compare_three_way(
        left.begin(), left.end(), right.begin(), right.end(),
        [](const std::string& x, const std::string& y) { return x.compare(y) <=> 0; });
}

}  // namespace quova_app_catalog
