/*
 * Keeps one scan at a time on a detached thread and swaps its index in when the owner polls. An
 * engaged `receiver_` means a scan is running. The thread works on its own roots and a shared,
 * immutable previous index, so the members need no lock. Answers per target are cached until the
 * next index arrives.
 */
#include "quova/app/presets/preset_library.h"

#include <utility>

#include "base/thread.h"

namespace quova_app_presets {

void PresetLibrary::refresh_roots(std::vector<PresetRoot> roots) {
    if (receiver_) {
        pending_roots_ = std::move(roots);
        return;
    }
    auto [sender, receiver] = base::make_channel<SharedIndex>();
    auto started = base::spawn_detached(
        "quova-preset-scan", [sender = std::move(sender), roots = std::move(roots), previous = index_]() mutable {
            sender.send(std::make_shared<const PresetIndex>(PresetIndex::scan(std::move(roots), *previous)));
        });
    if (started) {
        receiver_ = std::move(receiver);
    }
}

void PresetLibrary::refresh() {
    refresh_roots(user_standard_roots());
}

bool PresetLibrary::poll() {
    if (!receiver_) {
        return false;
    }
    auto result = receiver_->try_receive();
    if (!result && result.error() == base::ReceiveError::Empty) {
        return false;
    }
    // Must come before the `refresh_roots` call below, which would otherwise take the scan as
    // still running and only store the roots again.
    receiver_.reset();
    loaded_ = true;
    if (!result) {
        return true;  // the scan thread ended without an index: keep the old one and any pending roots
    }
    index_ = std::move(*result);
    cache_.clear();
    if (auto pending = std::exchange(pending_roots_, std::nullopt)) {
        refresh_roots(std::move(*pending));
    }
    return true;
}

// The reference stays good until `poll` clears the cache, so the public getters hand out copies of
// the shared pointers instead.
const PresetLibrary::TargetPresets& PresetLibrary::presets_of(const PresetTarget& target) {
    if (const auto cached = cache_.find(target); cached != cache_.end()) {
        return cached->second;
    }
    auto entries = std::make_shared<const std::vector<PresetEntry>>(entries_for_target(*index_, target));
    auto folders = std::make_shared<const std::vector<PresetFolder>>(folder_tree(*entries));
    return cache_.emplace(target, TargetPresets{std::move(entries), std::move(folders)}).first->second;
}

PresetLibrary::Entries PresetLibrary::entries_for(const PresetTarget& target) {
    return presets_of(target).entries;
}

PresetLibrary::Folders PresetLibrary::folders_for(const PresetTarget& target) {
    return presets_of(target).folders;
}

}  // namespace quova_app_presets
