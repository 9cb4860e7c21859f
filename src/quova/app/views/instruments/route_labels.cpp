/*
 * Builds the route texts with their measured widths and the labels of the bank racks, and keeps
 * the result in the context's temporary store. cached_route_labels first makes a key from the
 * shell's change counters, the language, the display scale and the catalog; an equal key hands
 * back the stored labels, any other key rebuilds them all and replaces the entry. Panes then read
 * single parts through route_at, which builds a route itself when the index lies past the cached
 * ones. The list of banks being re-routed is stored under an id of its own and is not in the key,
 * so changing it rebuilds no labels.
 */
#include "quova/app/views/instruments/route_labels.h"

#include <bit>
#include <cstring>

#include "base/siphash.h"
#include "quova/app/catalog/bank_catalog.h"
#include "quova/app/shell/part_routes.h"
#include "quova/app/wiring/bank_labels.h"
#include "quova/ui/fonts.h"

namespace quova_app_views_instruments::track_sound_identity {

namespace {

namespace i18n = quova_app_support::i18n;
namespace part_map = quova_app_racks_part_map;
using quova_app_racks::BankOutputMode;
using quova_app_racks::InstrumentRack;

constexpr std::string_view kAdvancedBank = "Advanced bank — this plug-in is not on Quova's curated bank list.";
// Hashed in place of a return id when a shared-main bank has no return on output bus 0, so that
// losing the return still moves the digest.
constexpr std::uint64_t kNoMainReturn = ~std::uint64_t{0};

// The inputs that decide whether stored labels still hold. The defaulted equality takes in a new
// field by itself, but cache_key must fill it too: left at its default it is equal in both keys
// and never causes a rebuild.
struct RouteCacheKey {
    bool spanish = false;
    std::uint64_t parts_revision = 0;
    std::uint64_t part_remap_revision = 0;
    std::uint64_t rack_revision = 0;
    std::uint64_t wiring_revision = 0;
    std::uint64_t shared_output_digest = 0;
    std::uint64_t routed_channels_revision = 0;
    std::uint32_t scale_bits = 0;
    // The catalog is identified by address and length alone; its entries are not compared and this
    // pointer is never read through.
    const void* catalog_data = nullptr;
    std::size_t catalog_size = 0;
    friend bool operator==(const RouteCacheKey&, const RouteCacheKey&) = default;
};

// The labels sit beside the key they were built from. Because they are shared, a pane that still
// holds an older set keeps it alive after the entry is replaced.
struct RouteCache {
    RouteCacheKey key;
    std::shared_ptr<const RouteLabels> labels;
};

struct ReroutingBanks {
    std::vector<std::uint16_t> numbers;
};

const gui::Id& route_cache_id() {
    static const gui::Id id = gui::Id::of("quova_track_route_labels");
    return id;
}

const gui::Id& rerouting_id() {
    static const gui::Id id = gui::Id::of("quova_banks_rerouting");
    return id;
}

/// The first return on the main output.
const quova_app_racks::RackReturnRoute* main_return(const InstrumentRack& rack) {
    for (const auto& r : rack.returns) {
        if (r.output_bus == 0) {
            return &r;
        }
    }
    return nullptr;
}

/// Changes whenever a bank with one shared main output appears, goes, or changes its main return.
std::uint64_t shared_output_digest(const quova_app_shell::ShellState& shell) {
    // The hasher's keys are fixed, so equal racks give an equal digest on each call; the
    // comparison with the stored key depends on that.
    base::SipHasher13 hasher(0, 0);
    for (const auto& rack : *shell.racks) {
        if (!rack.bank || rack.bank->output_mode != BankOutputMode::SharedMain) {
            continue;
        }
        // The rack id goes in before its main return, in rack order, so a swap shows. Racks 1 and
        // 2 with main returns 5 and 6 feed 1, 5, 2, 6; after a swap they feed 1, 6, 2, 5.
        hasher.update_u64(rack.id);
        const auto* main = main_return(rack);
        hasher.update_u64(main ? std::uint64_t{main->id} : kNoMainReturn);
    }
    return hasher.finish();
}

RouteCacheKey cache_key(gui::Context& ctx, const quova_app_shell::ShellState& shell,
                        const std::vector<quova_app_catalog::InstrumentInfo>& catalog) {
    RouteCacheKey key;
    key.spanish = i18n::active_is_spanish();
    key.parts_revision = shell.projection_revision;
    key.part_remap_revision = shell.part_remap_generation;
    key.rack_revision = shell.rack_generation;
    key.wiring_revision = shell.routing_generation;
    key.shared_output_digest = shared_output_digest(shell);
    key.routed_channels_revision = shell.routed_channels_generation;
    // The scale is kept as its bit pattern, which makes the comparison exact and lets even a NaN
    // equal itself instead of missing the cache on each call.
    key.scale_bits = std::bit_cast<std::uint32_t>(ctx.pixels_per_point());
    key.catalog_data = catalog.data();
    key.catalog_size = catalog.size();
    return key;
}

std::shared_ptr<const RouteLabels> build_labels(gui::Context& ctx, const quova_app_shell::ShellState& shell,
                                                const std::vector<quova_app_catalog::InstrumentInfo>& catalog) {
    const auto lang = i18n::active();
    const auto map = quova_app_shell::project_part_map(shell, catalog);
    const auto at10 = measure_at(ctx, 10);
    const auto at9 = measure_at(ctx, 9);
    auto labels = std::make_shared<RouteLabels>();
    labels->routes.reserve(map.parts.size());
    for (const auto& part : map.parts) {
        // Route and metrics are pushed in the same pass, so metrics[i] measures routes[i];
        // route_at reads both with one index.
        labels->routes.push_back(track_route(lang, part, map.banks));
        labels->metrics.push_back(RouteMetrics::measure(labels->routes.back(), at10, at9));
    }
    // Racks without a bank add nothing, so a position in returns is not a position in the rack
    // list. Match entries by rack_id.
    for (const auto& rack : *shell.racks) {
        if (rack.bank) {
            labels->returns.push_back(return_labels(lang, rack, catalog, at9));
        }
    }
    labels->stereo_out = std::string(i18n::tr_in(lang, "Stereo out"));
    labels->stereo_out_width = at9(labels->stereo_out);
    return labels;
}

}  // namespace

// The returned function refers to the context and must not outlive it; the font is held by value.
MeasureText measure_at(gui::Context& ctx, float points) {
    const gui::FontId font = quova_ui::fonts::ui_font(points);
    return [&ctx, font](std::string_view text) {
        return ctx.fonts().layout_no_wrap(std::string(text), font, gui::Color::white())->size().x;
    };
}

// The rack must have a bank, because it is dereferenced without a test; build_labels checks this
// before calling.
ReturnLabels return_labels(Lang lang, const InstrumentRack& rack,
                           const std::vector<quova_app_catalog::InstrumentInfo>& catalog, const MeasureText& at9) {
    namespace bank_catalog = quova_app_catalog::bank_catalog;
    ReturnLabels out;
    const auto& bank = *rack.bank;
    const std::string bank_text = quova_app_wiring::bank_label(lang, bank.number, bank.name);
    const auto* row = bank_catalog::catalog_row_for_rack(rack, catalog);
    // Stays null when the rack has no catalog row, and output_label is handed it in that state.
    const auto* curation = row ? bank_catalog::curation_for(row->vendor, row->name) : nullptr;
    out.product = part_map::rack_product_name(rack, catalog);
    out.advanced = bank.admission != quova_app_racks::BankAdmission::Curated;
    out.product_suffix = " · " + out.product;
    if (out.advanced) {
        out.product_suffix += "\n" + std::string(i18n::tr_in(lang, kAdvancedBank));
    }
    const auto* main = main_return(rack);
    for (const auto& r : rack.returns) {
        // Addresses are compared, not bus numbers, so at most one return is called "Shared" even
        // if several use output bus 0. With no main return the pointer is null and no return
        // matches.
        const bool shared = bank.output_mode == BankOutputMode::SharedMain && &r == main;
        out.returns.emplace_back(r.id,
                                 shared ? std::string(i18n::tr_in(lang, "Shared"))
                                        : bank_text + " · " + bank_catalog::output_label(curation, r.output_bus, lang));
    }
    out.rack_id = rack.id;
    out.colour = quova_app_wiring::bank_color(bank.number);
    // Measures the product name alone, without the separator or the second line that
    // product_suffix adds.
    out.product_width = at9(out.product);
    return out;
}

std::shared_ptr<const RouteLabels> cached_route_labels(gui::Context& ctx, const quova_app_shell::ShellState& shell,
                                                       const std::vector<quova_app_catalog::InstrumentInfo>& catalog) {
    const RouteCacheKey key = cache_key(ctx, shell, catalog);
    // There is one entry per context, so a difference in a single field of the key is a miss and
    // the old labels are dropped from the store.
    if (auto cached = ctx.data().get_temp<RouteCache>(route_cache_id()); cached && cached->key == key) {
        return cached->labels;
    }
    auto labels = build_labels(ctx, shell, catalog);
    ctx.data().insert_temp(route_cache_id(), RouteCache{key, labels});
    return labels;
}

std::pair<TrackRoute, RouteMetrics> route_at(const RouteLabels& labels, gui::Context& ctx, std::size_t part,
                                             const std::optional<std::string>& fallback_program) {
    if (part < labels.routes.size() && part < labels.metrics.size()) {
        return {labels.routes[part], labels.metrics[part]};
    }
    // Only the score's program is set, and no banks are passed. With four cached routes, part 4 is
    // the first to come here; its route is built and measured anew on each call because it is not
    // stored.
    part_map::PartRoute general;
    general.score_program = fallback_program;
    auto route = track_route(i18n::active(), general, {});
    auto metrics = RouteMetrics::measure(route, measure_at(ctx, 10), measure_at(ctx, 9));
    return {std::move(route), std::move(metrics)};
}

void set_rerouting_banks(gui::Context& ctx, std::vector<std::uint16_t> numbers) {
    // The lists are compared in order, so a stored 2, 5 and a new 5, 2 count as different and the
    // new list is written.
    if (auto stored = ctx.data().get_temp<ReroutingBanks>(rerouting_id()); stored && stored->numbers == numbers) {
        return;
    }
    ctx.data().insert_temp(rerouting_id(), ReroutingBanks{std::move(numbers)});
}

bool bank_rerouting(gui::Context& ctx, std::uint16_t number) {
    const auto stored = ctx.data().get_temp<ReroutingBanks>(rerouting_id());
    // Before the first list is stored, no bank counts as being re-routed.
    return stored && std::ranges::find(stored->numbers, number) != stored->numbers.end();
}

}  // namespace quova_app_views_instruments::track_sound_identity
