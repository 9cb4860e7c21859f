/*
 * Turns a usage report into dollars, adds dollars to a running total in whole micro-dollars, and
 * compares that total with the session budget. The amounts stay optional along the way, so an
 * unknown price or a total not yet started is kept apart from zero. Integer micro-dollars keep the
 * total from collecting fractions, and dollars reappear when the limit is checked and the message
 * is written.
 */
#include "quova/app/assistant/spend.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "quova/app/support/i18n.h"
#include "quova/llm/presets/models.h"

namespace quova_app_assistant {

namespace {

using quova_llm::config::BackendKind;
using quova_llm::presets::ProviderPreset;

constexpr double kMicroPerUsd = 1'000'000.0;
constexpr double kTokensPerMillion = 1'000'000.0;
constexpr double kAnthropicSearchUsd = 0.01;
// The two placeholders take the spent amount and then the limit, in the order budget_refusal
// passes them. The dollar signs belong to this text, so dollars() returns the bare number.
constexpr std::string_view kBudgetReached =
    "Vovidar budget reached: about ${} of the ${} session budget spent. Raise or clear the budget in Vovidar settings "
    "to keep going.";

/// Search prices of the OpenAI-protocol presets that bill for searches.
struct PresetSearchPrice {
    ProviderPreset preset;
    double usd_per_request;
};
constexpr PresetSearchPrice kPresetSearchPrices[] = {
    {ProviderPreset::Zai, 0.01},
    {ProviderPreset::Mimo, 0.005},
};

std::optional<std::pair<double, double>> token_prices(const quova_llm::config::VovidarConfig& config) {
    std::string_view model;
    switch (config.backend) {
        case BackendKind::OpenAi:
            model = config.openai.model;
            break;
        case BackendKind::Anthropic:
            model = config.anthropic.model;
            break;
        default:
            return std::nullopt;
    }
    const auto table = quova_llm::presets::model_pricing_usd_per_mtok(model);
    const auto& budget = config.budget;
    // Without a table entry both configured prices are needed. With one of them the other
    // direction would fall back to 0.0 and be counted as free. A configured price takes precedence
    // over the table for its own direction.
    if (!table && !(budget.input_usd_per_mtok && budget.output_usd_per_mtok)) {
        return std::nullopt;
    }
    return std::pair{budget.input_usd_per_mtok.value_or(table ? table->first : 0.0),
                     budget.output_usd_per_mtok.value_or(table ? table->second : 0.0)};
}

std::optional<double> search_price(const quova_llm::config::VovidarConfig& config, BackendKind search_kind) {
    if (search_kind == BackendKind::Anthropic) {
        return kAnthropicSearchUsd;
    }
    if (search_kind == BackendKind::OpenAi) {
        for (const PresetSearchPrice& price : kPresetSearchPrices) {
            if (price.preset == config.openai.preset) {
                return price.usd_per_request;
            }
        }
    }
    return std::nullopt;
}

/// An amount of US dollars with two decimals.
std::string dollars(double usd) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.2f", usd);
    return text.data();
}

}  // namespace

std::optional<double> usage_event_cost_usd(const quova_llm::config::VovidarConfig& config, BackendKind search_kind,
                                           const quova_llm::chat::event::Usage& usage) {
    std::optional<double> cost;
    if (const auto prices = token_prices(config)) {
        // With prices of 3 and 15, 2000 input and 1000 output tokens cost (6000 + 15000) / 1000000
        // = 0.021 dollars.
        cost = (prices->first * static_cast<double>(usage.input_tokens) +
                prices->second * static_cast<double>(usage.output_tokens)) /
               kTokensPerMillion;
    }
    if (usage.web_search_requests > 0) {
        if (const auto price = search_price(config, search_kind)) {
            // Searches with a known price give a cost even when the tokens have none, which is why
            // the sum starts from 0.0 here.
            cost = cost.value_or(0.0) + *price * static_cast<double>(usage.web_search_requests);
        }
    }
    return cost;
}

std::optional<std::uint64_t> add_spend(std::optional<std::uint64_t> spent, double price_usd) {
    if (!std::isfinite(price_usd)) {
        return spent;
    }
    const double micro = std::round(price_usd * kMicroPerUsd);
    const double total = static_cast<double>(spent.value_or(0)) + micro;
    // A negative price can lower the total, but not below zero, since the result is unsigned.
    if (total <= 0.0) {
        return std::uint64_t{0};
    }
    constexpr auto kTop = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
    // The limit becomes 2^64 as a double, one more than the type can hold, so the comparison
    // includes equality: converting 2^64 itself would be undefined.
    return total >= kTop ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(total);
}

std::optional<std::string> budget_refusal(const quova_llm::config::VovidarConfig& config,
                                          std::optional<std::uint64_t> spent_micro_usd, bool spanish) {
    const auto limit = config.budget.session_usd;
    // Written as a negated comparison so that a NaN limit counts as no budget, like zero and
    // negative limits.
    if (!spent_micro_usd || !limit || !(*limit > 0.0)) {
        return std::nullopt;
    }
    const double spent = static_cast<double>(*spent_micro_usd) / kMicroPerUsd;
    if (*limit > spent) {
        return std::nullopt;
    }
    return quova_app_support::i18n::tr_fmt_in(spanish, kBudgetReached, {dollars(spent), dollars(*limit)});
}

}  // namespace quova_app_assistant
