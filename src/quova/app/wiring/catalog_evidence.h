// The advisory lines a catalog row gives about its cached output layout: a layout probed by another version of
// the hosting library, or by an unknown one, is only a hint until the plug-in runs.
#pragma once

#include "quova/app/catalog/instrument_info.h"
#include "quova/app/racks/draft_validation.h"

namespace quova_app_wiring {

/// Untranslated lines; the routing editor translates them when it shows them.
[[nodiscard]] quova_app_racks::RackCatalogEvidence row_evidence(const quova_app_catalog::InstrumentInfo& row);

}  // namespace quova_app_wiring
