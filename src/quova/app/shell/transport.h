// The transport, the playhead and the playback cursor in the shell.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace quova_app_shell {

struct ShellState;
enum class Transport : std::uint8_t;

/// A score element sounding at the cursor, as the sync index names it.
using ElementIdentity = std::array<std::uint8_t, 16>;

void set_transport(ShellState& s, Transport state);
/// Stops and returns to the start; the score page scrolls back to the top.
void rewind_playhead(ShellState& s);
/// Stops if not stopped and records the generation at which playback reached its natural end.
void stop_at_natural_end(ShellState& s);
void set_playback_cursor(ShellState& s, std::uint64_t tick, std::vector<ElementIdentity> highlights, double beats);
/// Shows another score page; the one-shot cursor request ends with it, since the cursor may lie on another page.
void set_current_page(ShellState& s, std::uint32_t page);

}  // namespace quova_app_shell
