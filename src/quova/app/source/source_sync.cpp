/*
 * Brings the shell state in line with the session's source: diagnostics are converted, tempo and
 * meter are picked out of the compiled MusicXML by plain text search, and the source text goes
 * over with its revision. The scanners return nothing on input they cannot read, and the sync then
 * falls back to 120 and 4/4. Tempo, meter and the read-only flag are compared before they are
 * written, so that `changed` marks a real difference. The shell has to accept the MusicXML text
 * before the source text follows; otherwise the call ends there.
 */
#include "quova/app/source/source_sync.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/unicode.h"

namespace quova_app_source {

using quova_app_shell::DiagnosticSeverity;
using quova_app_shell::SourcePanelDiagnostic;
using quova_source::model::SourceDiagnosticSeverity;

namespace {

// Takes the first tempo attribute and looks no further, so a first value that cannot be used gives
// nothing even if a later one could. "120.5" gives 121, "0.9" gives nothing and "70000" gives
// 65535.
std::optional<std::uint32_t> read_tempo(std::string_view text) {
    constexpr std::string_view kAttribute = "tempo=\"";
    std::size_t at = text.find(kAttribute);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    at += kAttribute.size();
    std::size_t end = text.find('"', at);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view value = base::trim(text.substr(at, end - at));
    double tempo = 0;
    auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), tempo);
    // std::from_chars stops at the first character it cannot use and also accepts "inf" and "nan",
    // so the end pointer and finiteness are checked too: "120bpm" and "inf" are refused.
    if (ec != std::errc() || ptr != value.data() + value.size() || !std::isfinite(tempo) || tempo < 1) {
        return std::nullopt;
    }
    // The cap comes before the cast, because converting a double beyond the integer's range is
    // undefined.
    return static_cast<std::uint32_t>(std::min(std::round(tempo), 65535.0));
}

std::optional<std::uint32_t> element_number(std::string_view text, std::string_view name) {
    std::string open = "<" + std::string(name) + ">";
    std::size_t at = text.find(open);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    at += open.size();
    std::size_t end = text.find('<', at);
    // With no following '<' the value is empty and the check below refuses it. "3+2" is refused
    // too, as parsing stops at the plus sign.
    std::string_view value = base::trim(text.substr(at, end == std::string_view::npos ? 0 : end - at));
    std::uint32_t n = 0;
    auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || ptr != value.data() + value.size() || value.empty()) {
        return std::nullopt;
    }
    return n;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> read_meter(std::string_view text) {
    // The first <time> element, not <time-modification> or the like.
    std::size_t at = 0;
    while ((at = text.find("<time", at)) != std::string_view::npos) {
        char next = at + 5 < text.size() ? text[at + 5] : '\0';
        if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '/') {
            break;
        }
        at += 5;
    }
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    // Cutting at the closing tag keeps the numbers of a later time signature from completing a
    // first one that lacks them.
    std::size_t close = text.find("</time>", at);
    std::string_view element = text.substr(at, close == std::string_view::npos ? std::string_view::npos : close - at);
    auto beats = element_number(element, "beats");
    auto beat_type = element_number(element, "beat-type");
    if (!beats || !beat_type) {
        return std::nullopt;
    }
    return std::pair{*beats, *beat_type};
}

// Clamped before narrowing, since a plain cast would turn 256 into 0; a denominator of 0 therefore
// cannot reach the shell.
std::uint8_t meter_part(std::uint32_t v) {
    return static_cast<std::uint8_t>(std::clamp<std::uint32_t>(v, 1, 255));
}

}  // namespace

TempoAndMeter tempo_and_meter_from_musicxml(std::string_view musicxml) {
    return {read_tempo(musicxml), read_meter(musicxml)};
}

std::vector<SourcePanelDiagnostic> source_panel_diagnostics(
    const std::vector<quova_source::model::SourceDiagnostic>& diagnostics) {
    std::vector<SourcePanelDiagnostic> out;
    out.reserve(diagnostics.size());
    for (const auto& d : diagnostics) {
        SourcePanelDiagnostic p;
        // Whatever is neither an error nor a warning is shown as information.
        p.severity = d.severity == SourceDiagnosticSeverity::Error     ? DiagnosticSeverity::Error
                     : d.severity == SourceDiagnosticSeverity::Warning ? DiagnosticSeverity::Warning
                                                                       : DiagnosticSeverity::Info;
        p.message = d.message;
        // Without a line and column the panel's fields keep their defaults; the byte offset is
        // still given.
        if (d.line_columns) {
            p.line = d.line_columns->start_line;
            p.column = d.line_columns->start_column;
        }
        p.byte_offset = d.start;
        out.push_back(std::move(p));
    }
    return out;
}

void sync_shell_source_from_session(quova_app_shell::ShellState& shell, const SessionSource& session) {
    if (session.document == nullptr) {
        return;
    }
    using Compile = SessionSource::Compile;
    const auto& document = *session.document;
    std::vector<SourcePanelDiagnostic> diagnostics;
    // NotCompiled leaves the list empty even when the session still points at diagnostics.
    if (session.compile != Compile::NotCompiled && session.diagnostics != nullptr) {
        diagnostics = source_panel_diagnostics(session.diagnostics->list());
    }

    std::shared_ptr<const std::string> musicxml = std::make_shared<const std::string>();
    if (session.compile == Compile::Clean && session.compiled != nullptr) {
        musicxml = session.compiled->musicxml;
        auto read = tempo_and_meter_from_musicxml(*musicxml);
        std::uint32_t tempo = read.tempo ? std::clamp<std::uint32_t>(*read.tempo, 20, 300) : 120;
        auto [num, den] = read.meter ? std::pair{meter_part(read.meter->first), meter_part(read.meter->second)}
                                     : std::pair<std::uint8_t, std::uint8_t>{4, 4};
        // The generation counts real tempo changes; a sync that reads the same tempo leaves it
        // alone.
        if (shell.score_tempo_bpm != tempo) {
            shell.score_tempo_bpm = tempo;
            ++shell.tempo_generation;
            shell.changed = true;
        }
        if (shell.meter_numerator != num || shell.meter_denominator != den) {
            shell.meter_numerator = num;
            shell.meter_denominator = den;
            shell.changed = true;
        }
    } else if (session.compile == Compile::Failed && session.compiled != nullptr) {
        // The last good score text is kept while the new source fails, and tempo and meter stay as
        // they were.
        musicxml = session.compiled->musicxml;
    }
    if (!musicxml) {
        musicxml = std::make_shared<const std::string>();
    }

    // A MusicXML document becomes read-only once it compiled cleanly or has an earlier good
    // result; one not compiled, or failed without such a result, does not.
    bool is_musicxml = false;
    if (document.kind == quova_source::model::SourceKind::MusicXml) {
        is_musicxml =
            session.compile == Compile::Clean || (session.compile == Compile::Failed && session.compiled != nullptr);
    }
    if (shell.source_read_only != is_musicxml) {
        shell.source_read_only = is_musicxml;
        shell.changed = true;
    }
    // When the old MusicXML text cannot be retired yet, the source state waits for the next sync.
    if (!quova_app_shell::set_source_musicxml_shared(shell, std::move(musicxml))) {
        return;
    }
    // The clean branch passes the ABC text made by the compile, the other the document's own text.
    // Both carry the document's revision.
    if (session.compile == Compile::Clean && session.compiled != nullptr) {
        quova_app_shell::set_source_clean_valid(shell, session.compiled->abc, document.revision,
                                                std::move(diagnostics));
    } else {
        quova_app_shell::set_source_invalid(shell, document.text, document.revision, std::move(diagnostics));
    }
}

}  // namespace quova_app_source
