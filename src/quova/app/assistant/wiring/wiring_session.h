// The propose_wiring tool during one assistant turn: the wiring as it was when the request was sent, the lines
// the model asked for so far, each call checked at once by replaying every line, and what the turn leaves for
// the musician's confirm card.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "quova/app/assistant/wiring/wiring_replay.h"
#include "quova/app/assistant/wiring_tool.h"
#include "quova/llm/tools/tool_loop.h"

namespace quova_app_assistant_wiring {

/// What every call of one turn is judged against; made when the request is sent.
struct WiringPlanner {
    quova_app_shell::ShellState snapshot;
    Catalog instruments;
    std::vector<BankProduct> products;

    [[nodiscard]] static WiringPlanner of(const quova_app_shell::ShellState& shell, Catalog instruments,
                                          std::vector<BankProduct> products);
};

class WiringSession final : public quova_app_assistant::WiringTool {
  public:
    WiringSession(WiringPlanner planner, std::string user_message)
        : planner_(std::move(planner)), user_message_(std::move(user_message)) {}

    /// One call of the tool with its arguments, against the turn's working ABC source (where a part the model
    /// added this turn is found). A refusal leaves the lines and changes as they were.
    [[nodiscard]] quova_llm::tools::ToolOutput call(const base::JsonValue& args,
                                                    std::string_view working_source) override;

    [[nodiscard]] const std::vector<LineRequest>& lines() const { return lines_; }
    [[nodiscard]] const std::vector<ProposedChange>& changes() const { return changes_; }

    /// The proposal the turn leaves, when it holds a change; `waits_for_edits` tells that the turn also
    /// changed the score.
    [[nodiscard]] std::optional<WiringProposal> into_proposal(bool waits_for_edits) &&;
    [[nodiscard]] std::optional<WiringProposal> take_proposal(bool waits_for_edits) override {
        return std::move(*this).into_proposal(waits_for_edits);
    }

  private:
    struct Resolved {
        std::string voice_key;
        bool from_edits = false;
    };
    [[nodiscard]] base::Result<Resolved, ProposalError> resolve(const base::JsonValue& args,
                                                                std::string_view working_source);

    WiringPlanner planner_;
    std::string user_message_;
    std::vector<LineRequest> lines_;
    std::vector<ProposedChange> changes_;
    std::vector<quova_source::part_extract::LaneSpec> edited_lanes_;
};

}  // namespace quova_app_assistant_wiring
