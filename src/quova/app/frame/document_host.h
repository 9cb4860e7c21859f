// What the document lifecycle reaches of the running application: the shell, the retirement service, the main
// window's title and redraws, the desktop's dialogs and clipboard, the audio side and the loop's end.
#pragma once

#include <memory>

#include "quova/app/control/document/documents.h"
#include "quova/app/frame/native_app.h"

namespace quova_app_frame {

[[nodiscard]] std::unique_ptr<quova_app_control::document::DocumentHost> make_document_host(NativeApp& app);

}  // namespace quova_app_frame
