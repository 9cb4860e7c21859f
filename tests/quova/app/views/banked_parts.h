// A shell whose first two parts are grouped into a new bank as the group form leaves them, for the tests of the
// views that show banks.
#pragma once

#include <initializer_list>

#include <gtest/gtest.h>

#include "quova/app/shell/part_routes.h"
#include "quova/app/shell/rack_draft_apply.h"
#include "quova/app/support/i18n.h"
#include "quova/app/wiring/group_preview.h"
#include "quova/app/wiring/planner.h"

namespace quova_app_views_tests {

inline constexpr auto kEn = quova_app_support::i18n::Lang::English;

inline const quova_app_wiring::NewBankPlugin kOrchestra{"/plugins/Orchestra.vst3", "0123456789ABCDEF0123456789ABCDEF",
                                                        "Orchestra", quova_app_racks::BankAdmission::Curated};

/// Parts of these names, each its own voice, with the first two grouped into a new Orchestra bank.
inline quova_app_shell::ShellState first_two_parts_banked(std::initializer_list<const char*> names) {
    namespace wiring = quova_app_wiring;
    quova_app_shell::ShellState shell;
    for (const char* name : names) {
        quova_app_shell::PartRow row;
        row.name = name;
        row.voice_key = name;
        shell.parts.push_back(row);
    }
    const auto preview = wiring::group_preview(kEn, quova_app_shell::wiring_state(shell), {}, {0, 1},
                                               {wiring::BankTarget::New{kOrchestra}});
    for (const auto& op : preview.ops()) {
        auto planned = wiring::plan(kEn, quova_app_shell::wiring_state(shell), {}, op);
        EXPECT_TRUE(planned.has_value());
        if (planned) {
            EXPECT_TRUE(quova_app_shell::apply_rack_draft(shell, planned->apply.draft, planned->apply.runtime,
                                                          planned->apply.catalog));
        }
    }
    return shell;
}

}  // namespace quova_app_views_tests
