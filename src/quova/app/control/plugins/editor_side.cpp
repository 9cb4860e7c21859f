/*
 * Without editor sessions there is no captured state to merge, so the closed flag is ignored and
 * the shell's own replacement decides: an empty result is reported as false.
 */
#include "quova/app/control/plugins/editor_side.h"

#include "quova/app/shell/part_instruments.h"

namespace quova_app_control_plugins {

bool NoEditorSessions::replace_part_instrument_after_editor(quova_app_shell::ShellState& shell, std::size_t part,
                                                            std::optional<quova_app_racks::PartInstrument> instrument,
                                                            bool) {
    return quova_app_shell::try_replace_part_instrument(shell, part, std::move(instrument)).has_value();
}

}  // namespace quova_app_control_plugins
