/*
 * Keeps a single view with the key it was made for, so a different key gives null and an insert
 * replaces the entry for later lookups.
 */
#include "quova/app/control/freeze/freeze_ui_cache.h"

namespace quova_app_control_freeze {

std::shared_ptr<const FreezeUiView> FreezeUiCache::get(const FreezeUiKey& key) const {
    if (!entry_ || entry_->first != key) {
        return nullptr;
    }
    return entry_->second;
}

std::shared_ptr<const FreezeUiView> FreezeUiCache::insert(FreezeUiKey key, FreezeUiView view) {
    auto shared = std::make_shared<const FreezeUiView>(std::move(view));
    entry_.emplace(key, shared);
    return shared;
}

}  // namespace quova_app_control_freeze
