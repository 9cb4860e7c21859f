// The wiring tool as the ABC tool host sees it during one turn: it answers propose_wiring calls against the
// host's working source and, at the end of the turn, leaves the proposal for the musician. The planning behind
// it reads the document's shell and lives with the application.
#pragma once

#include <optional>
#include <string_view>

#include "base/json.h"
#include "quova/app/assistant/wiring_outcome.h"
#include "quova/llm/tools/tool_loop.h"

namespace quova_app_assistant {

class WiringTool {
  public:
    virtual ~WiringTool() = default;
    /// One call with its arguments; a refusal changes nothing.
    [[nodiscard]] virtual quova_llm::tools::ToolOutput call(const base::JsonValue& args,
                                                            std::string_view working_source) = 0;
    /// The turn's proposal, when it holds a change; `waits_for_edits` tells that the turn also edited the score.
    [[nodiscard]] virtual std::optional<WiringProposal> take_proposal(bool waits_for_edits) = 0;
};

}  // namespace quova_app_assistant
