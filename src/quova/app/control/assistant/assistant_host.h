// What the assistant's operations reach of the application beyond the open document: the audio engine's state,
// the windows, the source pane's reveal, the interface language, the settings folder, the part map and the
// wiring queue that carries out an accepted proposal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quova/app/assistant/wiring/wiring_replay.h"
#include "quova/app/assistant/wiring_tool.h"
#include "quova/app/control/document/documents.h"
#include "quova/app/racks/part_map/part_map.h"
#include "quova/app/wiring/wiring_op.h"

namespace quova_app_control::assistant {

struct AssistantState;
class AssistantHost;

/// An assistant operation held back until the live effect states have been captured into the shell.
using AssistantContinuation = std::function<void(AssistantState&, AssistantHost&)>;

class AssistantHost {
  public:
    virtual ~AssistantHost() = default;
    [[nodiscard]] virtual document::Documents& documents() = 0;
    [[nodiscard]] virtual document::DocumentHost& document_host() = 0;
    /// A rack routing change has not finished: the audio engine is being rebuilt.
    [[nodiscard]] virtual bool rack_routing_pending() = 0;
    /// Redraws the main window and the detached assistant window.
    virtual void redraw_all() = 0;
    /// Brings the score page and the source editor to the changed line.
    virtual void reveal_source_change(std::uint64_t line) = 0;
    [[nodiscard]] virtual bool ui_spanish() = 0;
    /// Where "vovidar.json" lives; none without a settings folder.
    [[nodiscard]] virtual std::optional<std::filesystem::path> settings_file() = 0;
    /// The part map as the assistant reads it: every part's routing, the banks still re-routing marked.
    [[nodiscard]] virtual quova_app_racks_part_map::PartMap part_map() = 0;
    /// The part map as JSON of at most `budget` bytes.
    [[nodiscard]] virtual std::string part_map_json(std::size_t budget) { return part_map().context_json(budget); }
    /// The installed instruments and the products a new bank may be made of, as the planner reads them.
    [[nodiscard]] virtual const quova_app_assistant_wiring::Catalog& catalog() = 0;
    [[nodiscard]] virtual std::vector<quova_app_assistant_wiring::BankProduct> bank_products() = 0;
    /// Why a wiring proposal cannot be applied now (a routing change, queued ops or a part assignment under way,
    /// or an applied proposal not yet settled when `proposal_watched`); none when it can.
    [[nodiscard]] virtual std::optional<std::string> wiring_blocker(bool proposal_watched) = 0;
    /// No routing change is pending, no op is queued and no part waits for its instrument.
    [[nodiscard]] virtual bool wiring_idle() = 0;
    /// Hands a list of bank operations to the wiring queue, which refuses it with a notice when it cannot start.
    virtual void queue_wiring(std::vector<quova_app_wiring::WiringOp> ops) = 0;
    /// The effect guard: when the audio holds a live effect graph, its states are captured into the shell before
    /// `then` runs. False when there was nothing to capture and the operation goes on now.
    // NOLINTNEXTLINE(performance-unnecessary-value-param): an override keeps the continuation it is given.
    [[nodiscard]] virtual bool capture_effects_before(AssistantContinuation then) {
        (void)then;
        return false;
    }
    [[nodiscard]] virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
    /// The wiring tool of a request made by this message, judged against the wiring as it is now; none where
    /// wiring proposals are not offered.
    [[nodiscard]] virtual std::unique_ptr<quova_app_assistant::WiringTool> wiring_tool(std::string_view message) {
        (void)message;
        return nullptr;
    }
};

}  // namespace quova_app_control::assistant
