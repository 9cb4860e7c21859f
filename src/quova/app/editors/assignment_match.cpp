/*
 * Decides whether a part still has the instrument that a class id and bundle path describe. The
 * class id must match exactly, while paths are first compared as raw text and then by their
 * components, so spelling differences do not count as a change.
 */
#include "quova/app/editors/assignment_match.h"

#include <algorithm>
#include <vector>

namespace quova_app_editors {
namespace {

// The components that name something: "a//b/./c/" and "a/b/c" list the same ones.
std::vector<std::filesystem::path> named_components(const std::filesystem::path& path) {
    // Iterating "/a/b/" yields "/", "a", "b" and an empty last element, which is dropped while the
    // root stays. ".." is kept, so "a/x/../b" and "a/b" differ.
    std::vector<std::filesystem::path> out;
    for (const auto& part : path) {
        if (!part.empty() && part != ".") {
            out.push_back(part);
        }
    }
    return out;
}

}  // namespace

bool same_bundle_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (a.native() == b.native()) {
        return true;
    }
    if (a.is_absolute() != b.is_absolute()) {
        return false;
    }
    return named_components(a) == named_components(b);
}

std::uint64_t instrument_revision(const quova_app_shell::ShellState& shell) {
    return shell.rack_generation;
}

bool assignment_still_matches(const quova_app_shell::ShellState& shell, std::size_t part, std::string_view class_id,
                              const std::filesystem::path& path) {
    const auto& list = *shell.part_instruments;
    if (part >= list.size() || !list[part]) {
        return false;
    }
    return list[part]->uid == class_id && same_bundle_path(list[part]->path, path);
}

}  // namespace quova_app_editors
