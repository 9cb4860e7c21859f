/*
 * Builds the Export dialog's starting state from environment variables, whose mere presence
 * counts: even an empty value switches them on.
 */
#include "quova/app/shell/export_request.h"

#include <cstdlib>

namespace quova_app_shell {

ExportUi ExportUi::from_environment() {
    ExportUi ui;
    ui.open = std::getenv("QUOVA_OPEN_EXPORT") != nullptr;
    if (std::getenv("QUOVA_SCREENSHOT") != nullptr && std::getenv("QUOVA_SCREENSHOT_EXPORT_TIFF") != nullptr) {
        ui.format = ExportFormat::Tiff;
    }
    return ui;
}

}  // namespace quova_app_shell
