/*
 * Checks the path from reported usage to a stopped session: usage becomes a cost in dollars, the
 * cost is added to a running total in micro-dollars, and the total is held against the budget. An
 * absent cost or total means the amount is unknown, which these tests keep apart from zero.
 */
#include "quova/app/assistant/spend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace quova_app_assistant;
using quova_llm::config::BackendKind;
using quova_llm::config::VovidarConfig;
using quova_llm::presets::ProviderPreset;

TEST(VovidarSpend, UsageIsPricedByTheConfiguredModelAndSearchesByTheRequestsBackend) {
    VovidarConfig config;
    config.backend = BackendKind::OpenAi;
    config.openai.model = "no-such-model";
    config.budget.input_usd_per_mtok = 3.0;
    config.budget.output_usd_per_mtok = 15.0;
    // 1000 input tokens at 3 dollars per million cost 0.003 and 500 output tokens at 15 cost
    // 0.0075, which makes 0.0105.
    const auto cost = usage_event_cost_usd(config, BackendKind::OpenAi, {1000, 500, 0});
    ASSERT_TRUE(cost);
    EXPECT_DOUBLE_EQ(*cost, 0.0105);

    // An unknown model needs both prices.
    config.budget.output_usd_per_mtok.reset();
    EXPECT_EQ(usage_event_cost_usd(config, BackendKind::OpenAi, {1000, 500, 0}), std::nullopt);

    config.openai.preset = ProviderPreset::Mimo;
    // Without tokens the missing output price does no harm, so four searches at 0.005 are still
    // priced. The fallback of -1 makes an absent cost fail here.
    EXPECT_DOUBLE_EQ(usage_event_cost_usd(config, BackendKind::OpenAi, {0, 0, 4}).value_or(-1), 0.02);
    // The backend passed in sets the search price, here 0.01 a search, although the configured
    // backend is still OpenAi.
    EXPECT_DOUBLE_EQ(usage_event_cost_usd(config, BackendKind::Anthropic, {0, 0, 3}).value_or(-1), 0.03);
    config.openai.preset = ProviderPreset::Groq;
    EXPECT_EQ(usage_event_cost_usd(config, BackendKind::OpenAi, {0, 0, 4}), std::nullopt);

    config.backend = BackendKind::Mock;
    EXPECT_EQ(usage_event_cost_usd(config, BackendKind::Mock, {1000, 500, 0}), std::nullopt);
}

TEST(VovidarSpend, SpendRoundsToMicroDollarsAndIgnoresPricesThatAreNotFinite) {
    EXPECT_EQ(add_spend(std::nullopt, 0.0105), 10500U);
    EXPECT_EQ(add_spend(10U, 0.0000005), 11U);  // halves away from zero
    EXPECT_EQ(add_spend(7U, std::numeric_limits<double>::infinity()), 7U);
    // An unusable cost must not turn an unknown total into a known zero.
    EXPECT_EQ(add_spend(std::nullopt, std::nan("")), std::nullopt);
}

TEST(VovidarSpend, ABudgetRefusesOnlyOnceItIsSpent) {
    VovidarConfig config;
    config.budget.session_usd = 1.0;
    // The limit is inclusive: 1,000,000 micro-dollars is exactly one dollar and refuses, while one
    // micro-dollar less passes.
    EXPECT_EQ(budget_refusal(config, 1'000'000U, false),
              "Vovidar budget reached: about $1.00 of the $1.00 session budget spent. Raise or clear the budget in "
              "Vovidar settings to keep going.");
    EXPECT_EQ(budget_refusal(config, 999'999U, false), std::nullopt);
    EXPECT_EQ(budget_refusal(config, std::nullopt, false), std::nullopt);
    config.budget.session_usd = 0.5;
    EXPECT_EQ(budget_refusal(config, 750'000U, true),
              "Se alcanzó el presupuesto de Vovidar: unos $0.75 gastados de los $0.50 de la sesión. Sube o quita el "
              "presupuesto en los ajustes de Vovidar para seguir.");
    // A budget of zero counts as no budget, the same as an unset one.
    config.budget.session_usd = 0.0;
    EXPECT_EQ(budget_refusal(config, 5'000'000U, false), std::nullopt);
    config.budget.session_usd.reset();
    EXPECT_EQ(budget_refusal(config, 5'000'000U, false), std::nullopt);
}

}  // namespace
