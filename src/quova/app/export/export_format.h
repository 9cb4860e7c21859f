// The export vocabulary the job shares with the dialog and the application.
#pragma once

#include "quova/app/shell/export_request.h"

namespace quova_app_export {

using quova_app_shell::ExportFormat;
using quova_app_shell::ExportFormatInfo;
using quova_app_shell::ExportOptions;
using quova_app_shell::ExportRequest;
using quova_app_shell::format_info;
using quova_app_shell::is_audio_format;
using quova_app_shell::kExportFormats;
using quova_app_shell::TiffPageScope;
using quova_app_shell::validated_image_scale;

}  // namespace quova_app_export
