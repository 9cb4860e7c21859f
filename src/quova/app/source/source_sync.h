// Bringing the shell's view of the source up to date after every change of the session's source: the text the
// source pane shows with its status and diagnostics, the shared MusicXML text the score views read, whether the
// ABC view is derived from MusicXML, and the tempo and meter the transport shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "quova/app/shell/state.h"
#include "quova/source/model.h"

namespace quova_app_source {

/// What the session holds of its source, as the sync reads it.
struct SessionSource {
    enum class Compile : std::uint8_t { Clean, Failed, NotCompiled };
    /// None: no document is open.
    const quova_source::model::SourceDocument* document = nullptr;
    Compile compile = Compile::NotCompiled;
    /// After a clean compile the new compiled source; after a failed one the last good one, if any.
    const quova_source::model::CompiledSource* compiled = nullptr;
    /// The diagnostics of the last compile.
    const quova_source::model::DiagnosticList* diagnostics = nullptr;
};

/// The shell's copies of the compiler's diagnostics, in the compiler's order.
[[nodiscard]] std::vector<quova_app_shell::SourcePanelDiagnostic> source_panel_diagnostics(
    const std::vector<quova_source::model::SourceDiagnostic>& diagnostics);

/// Copies the session's source state into the shell; changes nothing when no document is open.
void sync_shell_source_from_session(quova_app_shell::ShellState& shell, const SessionSource& session);

struct TempoAndMeter {
    std::optional<std::uint32_t> tempo;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> meter;
};
/// The first written tempo="…" (a decimal of at least 1, rounded, at most 65,535) and the beats and beat type of
/// the first time signature of a MusicXML text.
[[nodiscard]] TempoAndMeter tempo_and_meter_from_musicxml(std::string_view musicxml);

}  // namespace quova_app_source
