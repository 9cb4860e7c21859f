// The tools the model uses during one assistant turn to read, edit, replace and check the score's ABC source,
// and to look up this dialect's help. The host edits a private working copy; nothing reaches the open document
// until the turn ends and the copy comes back as one source change. Used by one worker thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quova/app/assistant/wiring_tool.h"
#include "quova/llm/prompt/teacher.h"
#include "quova/llm/tools/records.h"
#include "quova/llm/tools/tool_loop.h"

namespace quova_app_assistant {

class AbcToolHost final : public quova_llm::tools::ToolExecutor {
  public:
    /// `wiring` answers propose_wiring; without it the tool is offered but refused.
    AbcToolHost(std::string source, std::uint64_t revision, std::unique_ptr<WiringTool> wiring = nullptr)
        : initial_(source), working_(std::move(source)), revision_(revision), wiring_(std::move(wiring)) {}

    /// The tools offered to the model, in the order it sees them.
    [[nodiscard]] static std::vector<quova_llm::tools::ToolDef> tool_defs();

    [[nodiscard]] quova_llm::tools::ToolOutput execute(std::string_view name, std::string_view arguments) override;

    /// ("valid" or "invalid", the diagnostics report) of the working copy, compiled afresh.
    [[nodiscard]] std::pair<std::string, std::string> validation_status() const;

    [[nodiscard]] const std::string& working_source() const { return working_; }
    [[nodiscard]] bool edited() const { return working_ != initial_; }

    /// The whole working copy as one change against the turn's revision; nothing when it equals the source the
    /// turn started from.
    [[nodiscard]] std::optional<quova_llm::teacher::SourceChange> into_source_change(std::string summary) &&;

    /// The wiring the turn proposed, taken once before the source change; it waits for the turn's edits when the
    /// working copy differs from the source the turn started from.
    [[nodiscard]] std::optional<WiringProposal> take_wiring_proposal();

  private:
    [[nodiscard]] quova_llm::tools::ToolOutput edit(const base::JsonValue& arguments);
    [[nodiscard]] quova_llm::tools::ToolOutput write(const base::JsonValue& arguments);

    std::string initial_;
    std::string working_;
    std::uint64_t revision_ = 0;
    std::unique_ptr<WiringTool> wiring_;
};

/// The answer of the help tool to a topic (an id or alias; empty for the index).
[[nodiscard]] quova_llm::tools::ToolOutput abc_help(std::string_view topic);

}  // namespace quova_app_assistant
