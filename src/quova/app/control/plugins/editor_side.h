// What the plug-in work of the application needs of the plug-in editor controller: which part or rack an editor
// holds, closing it, handing a part's new instrument over through it, and opening it on a part. The frame
// implements it over the controller; an application without editor sessions answers that nothing is held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "quova/app/racks/instrument_rack.h"
#include "quova/app/shell/state.h"
#include "quova/audio/output_selection.h"

namespace quova_app_control_plugins {

/// The output an editor's audition plays into: the running output, else the saved selection's shape.
struct EditorOutput {
    std::string device;
    quova_audio::backend::OutputBufferRequest buffer = quova_audio::backend::DefaultBuffer{};
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::optional<std::uint32_t> block_frames;  // only while a real-time stream is open
    std::optional<std::uint32_t> stream_rate;   // only while an output runs
    friend bool operator==(const EditorOutput&, const EditorOutput&) = default;
};

/// The editor's sessions as a request for an editor sees them: the open one, the one being opened, a cancelled
/// open, one held for its state capture and one waiting to be opened again.
struct EditorSessions {
    /// The rack of the first of them, in that order, that carries a rack editor token, and whether the shell
    /// still holds that token as current.
    std::optional<quova_app_racks::RackId> token_rack;
    bool token_current = false;
    std::optional<std::size_t> open_part;
    /// A cancelled open, a held session or one waiting to be opened again exists.
    bool settling = false;
    /// The part whose editor shows or is on its way: the open, opening, held or reopening session's.
    std::optional<std::size_t> showing_part;
    std::optional<std::size_t> cancelled_part;
    /// The cancelled open's helper still has not ended after the time its phase was given.
    bool cancelled_stuck = false;
    friend bool operator==(const EditorSessions&, const EditorSessions&) = default;
};

class EditorSide {
  public:
    virtual ~EditorSide() = default;
    /// The part whose instrument the editor's current session holds.
    [[nodiscard]] virtual std::optional<std::size_t> held_part() const = 0;
    /// The shared rack the editor's current session holds.
    [[nodiscard]] virtual std::optional<quova_app_racks::RackId> held_rack() const = 0;
    /// The current session, or the outgoing one being replaced or closed, belongs to the part.
    [[nodiscard]] virtual bool session_holds_part(std::size_t part) const = 0;
    virtual void close(quova_app_shell::ShellState& shell) = 0;
    /// Gives the part its new instrument, taking the editor's captured state into account when it was just
    /// closed; false when the part keeps what it had.
    virtual bool replace_part_instrument_after_editor(quova_app_shell::ShellState& shell, std::size_t part,
                                                      std::optional<quova_app_racks::PartInstrument> instrument,
                                                      bool closed) = 0;
    /// Opens the editor on the part (with the rack's editor token for a shared rack).
    virtual void open_selected_with_rack(std::size_t part, quova_app_shell::ShellState& shell,
                                         const EditorOutput& output, std::uint64_t rack_editor_token) = 0;
    [[nodiscard]] virtual EditorSessions sessions(const quova_app_shell::ShellState&) const { return {}; }
    /// Brings the open editor of the part to the front again.
    virtual void reshow_editor(std::size_t) {}
    /// Clears the editor's notice.
    virtual void dismiss_notice() {}
    /// Forgets a cancelled open whose helper is stuck, so that the part can be retried or given another
    /// instrument; the helper's thread ends on its own.
    virtual void drop_cancelled_open() {}
};

/// No editor session exists: nothing is held, and a part's instrument is replaced in the shell directly.
class NoEditorSessions final : public EditorSide {
  public:
    [[nodiscard]] std::optional<std::size_t> held_part() const override { return std::nullopt; }
    [[nodiscard]] std::optional<quova_app_racks::RackId> held_rack() const override { return std::nullopt; }
    [[nodiscard]] bool session_holds_part(std::size_t) const override { return false; }
    void close(quova_app_shell::ShellState&) override {}
    bool replace_part_instrument_after_editor(quova_app_shell::ShellState& shell, std::size_t part,
                                              std::optional<quova_app_racks::PartInstrument> instrument,
                                              bool closed) override;
    void open_selected_with_rack(std::size_t, quova_app_shell::ShellState&, const EditorOutput&,
                                 std::uint64_t) override {}
};

}  // namespace quova_app_control_plugins
