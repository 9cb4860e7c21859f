// How every part of the open document plays right now, as the managers write it and the views read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace quova_app_racks {

namespace play {
/// It plays as it should: its voice or rack worker is installed, or it needs none.
struct Ready {
    friend bool operator==(const Ready&, const Ready&) = default;
};
/// A live voice for it is queued or opening.
struct Opening {
    friend bool operator==(const Opening&, const Opening&) = default;
};
/// A freeze render runs: `done` of `total` blocks (both 0 while the job reports no progress).
struct Freezing {
    std::uint32_t done = 0;
    std::uint32_t total = 0;
    friend bool operator==(const Freezing&, const Freezing&) = default;
};
struct Frozen {
    friend bool operator==(const Frozen&, const Frozen&) = default;
};
/// Its live voice could not be opened or installed, or was lost; the text says why.
struct Failed {
    std::string reason;
    friend bool operator==(const Failed&, const Failed&) = default;
};
/// It would need a live voice but the voice budget is full.
struct OverBudget {
    friend bool operator==(const OverBudget&, const OverBudget&) = default;
};
}  // namespace play

using PartPlayStatus =
    std::variant<play::Ready, play::Opening, play::Freezing, play::Frozen, play::Failed, play::OverBudget>;

/// One status per part. A board belongs to one audio session: its identity is unique in the process, and its
/// revision rises with every real change, so a view may keep what it drew until either moves.
struct PartStatusBoard {
    std::vector<PartPlayStatus> statuses;
    std::uint64_t identity = 0;
    std::uint64_t revision = 0;

    /// An empty board with the next identity of the process.
    [[nodiscard]] static PartStatusBoard fresh();
    /// False (and nothing changes) for an index outside the board; an equal status leaves the revision alone.
    bool set(std::size_t part, PartPlayStatus status);
};

/// The identity the next board takes; the first board of the process has 1.
[[nodiscard]] std::uint64_t next_board_identity();

}  // namespace quova_app_racks
