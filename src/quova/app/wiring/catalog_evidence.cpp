/*
 * Compares the library version stored with a row's cached layout with `kHostingLibraryVersion` and
 * returns one advisory line if it is absent or different, and an empty list of advisories if the
 * two are equal.
 */
#include "quova/app/wiring/catalog_evidence.h"

#include <string>

namespace quova_app_wiring {

quova_app_racks::RackCatalogEvidence row_evidence(const quova_app_catalog::InstrumentInfo& row) {
    quova_app_racks::RackCatalogEvidence evidence;
    const auto& version = row.capabilities.provenance.kavlo_version;
    if (!version) {
        evidence.advisories.emplace_back("Cached layout has no kavlo version; runtime layout remains authoritative.");
    } else if (*version != quova_app_catalog::kHostingLibraryVersion) {
        evidence.advisories.push_back("Cached layout came from kavlo " + *version +
                                      "; runtime layout remains authoritative.");
    }
    return evidence;
}

}  // namespace quova_app_wiring
