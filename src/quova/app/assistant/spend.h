// What the assistant's requests cost this run: the price of a usage report and the session budget that stops
// new requests once it is spent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "quova/llm/chat/events.h"
#include "quova/llm/config/config.h"

namespace quova_app_assistant {

/// The price in US dollars of one usage report, or nothing when neither tokens nor searches have a price.
/// Tokens are priced by the configured backend and its model; searches by `search_kind`, the backend of the
/// request that reported them.
[[nodiscard]] std::optional<double> usage_event_cost_usd(const quova_llm::config::VovidarConfig& config,
                                                         quova_llm::config::BackendKind search_kind,
                                                         const quova_llm::chat::event::Usage& usage);

/// `spent` grown by a price, in whole millionths of a dollar (halves away from zero); unchanged for a price
/// that is not finite.
[[nodiscard]] std::optional<std::uint64_t> add_spend(std::optional<std::uint64_t> spent, double price_usd);

/// The message that refuses a new request once the session budget is spent, in Spanish when `spanish` is set;
/// nothing while it is not spent, or when no budget is set.
[[nodiscard]] std::optional<std::string> budget_refusal(const quova_llm::config::VovidarConfig& config,
                                                        std::optional<std::uint64_t> spent_micro_usd, bool spanish);

}  // namespace quova_app_assistant
