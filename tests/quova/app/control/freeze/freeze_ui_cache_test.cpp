/*
 * Checks a cache that holds a single view under a key of counters: a lookup hits only while the
 * whole key is equal, and an insert displaces the entry before it.
 */
#include "quova/app/control/freeze/freeze_ui_cache.h"

#include <gtest/gtest.h>

namespace {

using namespace quova_app_control_freeze;

TEST(FreezeUiCacheTest, TheSameKeyGivesTheSameViewAndAnyChangedCounterNone) {
    FreezeUiCache cache;
    FreezeUiKey key;
    key.frozen_generation = 4;
    EXPECT_EQ(cache.get(key), nullptr);
    auto view = cache.insert(key, FreezeUiView{.busy = true});
    EXPECT_EQ(cache.get(key), view);
    auto changed = key;
    changed.stem_store_revision = 1;
    EXPECT_EQ(cache.get(changed), nullptr);
    changed = key;
    changed.batch = BatchProgress{1, 3, 0, 0};
    EXPECT_EQ(cache.get(changed), nullptr);
    auto replaced = cache.insert(changed, FreezeUiView{});
    EXPECT_EQ(cache.get(key), nullptr) << "one entry only";
    EXPECT_TRUE(view->busy) << "a view handed out stays valid";
    // `view` is still held here, so its address cannot have been reused for the new one.
    EXPECT_NE(replaced, view);
}

}  // namespace
