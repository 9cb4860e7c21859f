// Rack routing faults read in the interface's language, with their numbers in place.
#include <gtest/gtest.h>

#include "quova/app/shell/rack_draft_apply.h"
#include "quova/app/support/i18n.h"

namespace quova_app_shell {
namespace {

namespace i18n = quova_app_support::i18n;
using Kind = quova_app_racks::RackDraftFault::Kind;

// The active language is one setting for the whole process, so the test returns it to English at
// the end; otherwise later tests in the same run would read Spanish.
TEST(RackFaultText, EveryFaultAndTheRefusalAroundItReadInSpanish) {
    i18n::set_active(i18n::Lang::Spanish);
    for (auto k = std::uint8_t(Kind::EmptyMembers); k <= std::uint8_t(Kind::SharedOutputWithoutMainReturn); ++k) {
        // Each kind gets the same two numbers, so a translation that leaves a placeholder unfilled
        // shows up as a literal {}.
        const quova_app_racks::RackDraftFault fault{Kind(k), 2, 4096};
        const auto english = quova_app_racks::rack_fault_message(fault);
        const auto spanish = translated_fault_message(fault);
        EXPECT_NE(spanish, english) << english;
        EXPECT_EQ(spanish.find("{}"), std::string::npos) << spanish;
    }
    // Parts are counted from zero in the fault and from one in the text, so index 2 reads as 3.
    EXPECT_NE(translated_fault_message({Kind::DuplicatePart, 2}).find('3'), std::string::npos);
    const RackApplyRefusal refusal{quova_app_racks::RackApplyError::DraftFaults, {{Kind::EmptyMembers}}, nullptr};
    EXPECT_EQ(refusal.message(), "El enrutamiento del rack no se aplicó: Adjunta al menos una parte.");
    i18n::set_active(i18n::Lang::English);
    EXPECT_EQ(refusal.message(), "Rack routing was not applied: Attach at least one part.");
}

}  // namespace
}  // namespace quova_app_shell
