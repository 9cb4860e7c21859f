/*
 * Builds the searchable list of instruments and draws it. In each frame the text field is drawn
 * first, its text selects groups of catalog entries, and those become a model of category sections
 * and product rows, which the Picker draws and whose click it turns into a part instrument. The
 * model holds plain pointers to catalog entries and owns none of them, so it is made anew each
 * frame and must not be kept. What this code stores between frames is the search text, in the
 * context's temporary data under the caller's menu id.
 */
#include "quova/app/views/instrument_menu/instrument_menu.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>

#include "base/unicode.h"
#include "base/utf8.h"
#include "gui/scroll_area.h"
#include "gui/widgets.h"
#include "quova/app/catalog/instrument_category.h"
#include "quova/app/catalog/plugin_catalog.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/menu_rows.h"
#include "quova/ui/fonts.h"
#include "quova/ui/menu.h"
#include "quova/ui/widgets/form_parts.h"

namespace quova_app_views_instrument_menu {

namespace {

namespace catalog = quova_app_catalog;
namespace categories = quova_app_catalog::instrument_category;
namespace i18n = quova_app_support::i18n;
namespace parts = quova_ui::widgets::form_parts;
using catalog::InstrumentInfo;
using catalog::PreferredInstrumentFormat;
using quova_app_racks::PartInstrument;
using Theme = quova_ui::theme::Theme;
using Group = std::vector<const InstrumentInfo*>;

constexpr float kSearchGap = 3;
// Caps the list, and also limits how far below the field's top search_and_rows asks the
// surrounding menu to scroll.
constexpr float kListHeight = 300;
constexpr float kEmptyGap = 28;
constexpr float kEmptyTextSize = 12;
/// Where a row with a submenu shows its chevron; plain rows keep it free so that every key cap lines up.
constexpr float kChevronReserve = 18;
// Sizes the bucket array that is indexed by the numeric value of an InstrumentCategory, so it must
// stay above the highest value of that enum.
constexpr std::size_t kCategoryCount = 12;
constexpr std::string_view kNoMatch = "No matching instruments. Try another search or rescan.";

// The conversion is lossy, so the result serves for display and row ids, not for opening the file.
std::string shown_path(const InstrumentInfo& info) {
    return base::utf8_lossy(info.path.native());
}

// Compares two yes-or-no answers: under the Vst3 preference a plug-in that is not VST3 gives false
// == true and fails, while under another preference it gives false == false and fits.
bool has_format(const InstrumentInfo& info, PreferredInstrumentFormat format) {
    return info.is_vst3() == (format == PreferredInstrumentFormat::Vst3);
}

// The first member in the preferred format wins; without one the group's first member stands in,
// so a product installed only in the other format still gets its row. The group must not be empty,
// which instrument_menu_model sees to before it builds rows.
const InstrumentInfo& representative(const Group& group, PreferredInstrumentFormat preferred) {
    for (const InstrumentInfo* member : group) {
        if (has_format(*member, preferred)) {
            return *member;
        }
    }
    return *group.front();
}

// Compares the current instrument with the assignment a click on this entry would make, so ticks
// and the no-change test in Picker::pick follow one rule. A part without an instrument plays
// nothing here.
bool plays(const std::optional<PartInstrument>& current, const InstrumentInfo& info) {
    return current && same_part_instrument(*current, catalog::assignment_for(info));
}

// The location comes first, and vendor and version share the second line, each left out when blank
// after trimming. An entry without a path names the Audio Unit registry as its location.
std::string row_hover(const InstrumentInfo& info) {
    std::string location = info.path.empty() ? std::string(i18n::tr("Audio Unit registry")) : shown_path(info);
    const std::string vendor(base::trim(info.vendor));
    const std::string version(base::trim(info.version));
    const std::string version_text = version.empty() ? std::string() : i18n::tr_fmt("Version {}", {version});
    if (!vendor.empty() && !version.empty()) {
        return i18n::tr_fmt("{}\n{} · {}", {location, vendor, version_text});
    }
    if (!vendor.empty()) {
        return i18n::tr_fmt("{}\n{}", {location, vendor});
    }
    if (!version.empty()) {
        return i18n::tr_fmt("{}\n{}", {location, version_text});
    }
    return location;
}

/// The groups the query finds by name, vendor and format, then whole products whose category label it names.
std::vector<Group> matching_groups(const std::vector<InstrumentInfo>& instruments, std::string_view search,
                                   PreferredInstrumentFormat preferred, const categories::ProductCategories& products) {
    auto groups = catalog::instrument_groups(instruments, search, preferred);
    // A search that comes down to an empty needle has no words to name a category with, so the
    // second pass is skipped.
    if (catalog::search_needle(search).empty()) {
        return groups;
    }
    // Keys of the products the first pass found, handed to the category test so that it can tell
    // which products are listed already.
    std::set<catalog::ProductKey> shown;
    for (const auto& group : groups) {
        if (const auto key = catalog::group_key(group)) {
            shown.insert(*key);
        }
    }
    // Groups the catalog again without a search text, so a product found through its category is
    // not cut down to the versions that match the text.
    for (auto& group : catalog::instrument_groups(instruments, "", preferred)) {
        if (categories::category_section_accepts(group, shown, search, products, i18n::active())) {
            groups.push_back(std::move(group));
        }
    }
    return groups;
}

// Leaves out the shown member by address, not by content, so `shown` must refer to a member of
// this same group, as representative returns it. A group of one gives no rows, and Picker::draw
// then draws no submenu.
std::vector<VersionRow> version_rows(const Group& group, const InstrumentInfo& shown,
                                     const std::optional<PartInstrument>& current) {
    std::vector<VersionRow> rows;
    for (const InstrumentInfo* member : group) {
        if (member == &shown) {
            continue;
        }
        const auto tag = catalog::format_label(*member);
        VersionRow row{member, i18n::tr_fmt("Use {} version", {tag}), plays(current, *member), shown_path(*member)};
        // Counts the shown member too. With two VST3 copies and one Audio Unit, one VST3 copy
        // being shown, the other copy counts 2 and gets its path and uid appended, while the Audio
        // Unit counts 1 and keeps the short label.
        const auto same_format = std::count_if(group.begin(), group.end(), [&](const InstrumentInfo* other) {
            return catalog::format_label(*other) == tag;
        });
        if (same_format > 1) {
            row.label += i18n::tr_fmt(" · {} · {}", {shown_path(*member), member->uid});
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Name, vendor and format come from the representative, but the tick looks at the whole group: a
// part playing the Audio Unit of a product shown as VST3 still finds its product ticked, and the
// submenu ticks the exact version.
ProductRow product_row(const Group& group, const std::optional<PartInstrument>& current,
                       PreferredInstrumentFormat preferred) {
    const InstrumentInfo& shown = representative(group, preferred);
    ProductRow row;
    row.member = &shown;
    row.name = std::string(base::trim(shown.name));
    if (const auto vendor = base::trim(shown.vendor); !vendor.empty()) {
        row.vendor_suffix = " · " + std::string(vendor);
    }
    // The row stores a view and not a copy, so the text behind it has to outlive the model.
    row.format_tag = catalog::format_label(shown);
    row.ticked =
        std::any_of(group.begin(), group.end(), [&](const InstrumentInfo* member) { return plays(current, *member); });
    row.hover = row_hover(shown);
    row.versions = version_rows(group, shown, current);
    return row;
}

// Draws the rows of one frame and collects the pick. It refers to the current instrument and the
// theme without copying them, so it must not outlive either; `result` is read once the list has
// been drawn.
struct Picker {
    const std::optional<PartInstrument>& current;
    const Theme& theme;
    std::optional<PartInstrument> result;

    /// A click picks the member, or just closes the menu when the part plays it already.
    void pick(gui::Ui& ui, const InstrumentInfo& member) {
        if (!plays(current, member)) {
            result = catalog::assignment_for(member);
        }
        ui.close_menu();
    }

    quova_ui::menu::MenuRow menu_row(std::string label, bool ticked) const {
        auto row = quova_ui::menu::MenuRow::new_row(std::move(label));
        row.with_theme(theme);
        row.check_state = ticked;
        // A long name gives way to the format key at the menu's right edge, never the other way round.
        row.shrink = true;
        return row;
    }

    // Both kinds of row end in one response, so the hover text and the click on the product itself
    // are handled in one place. `versions` tells whether some product in the menu has a submenu,
    // not whether this one has.
    void draw(gui::Ui& ui, const ProductRow& product, bool versions) {
        auto row = menu_row(product.name, product.ticked);
        row.suffix = product.vendor_suffix;
        row.keys = {std::string(product.format_tag)};
        gui::Response response;
        if (product.versions.empty()) {
            row.trailing_space = versions ? kChevronReserve : 0;
            response = row.ui(ui);
        } else {
            response = quova_app_views::menu_rows::row_with_submenu(ui, std::move(row), i18n::tr("Other versions"),
                                                                    [&](gui::Ui& sub) {
                                                                        for (const auto& version : product.versions) {
                                                                            if (menu_row(version.label, version.ticked)
                                                                                    .ui(sub)
                                                                                    .on_hover_text(version.hover)
                                                                                    .clicked()) {
                                                                                // Takes exactly this version, whereas a click on the
                                                                                // product row takes the representative.
                                                                                pick(sub, *version.member);
                                                                            }
                                                                        }
                                                                    })
                           .row;
        }
        if (response.on_hover_text(product.hover).clicked()) {
            pick(ui, *product.member);
        }
    }
};

}  // namespace

bool same_part_instrument(const PartInstrument& a, const PartInstrument& b) {
    if (a.component && b.component) {
        // Once both have a component, it alone decides: equal paths and uids do not make up for
        // components that differ.
        return a.component == b.component || *a.component == *b.component;
    }
    return catalog::same_path(a.path, b.path) && a.uid == b.uid;
}

// Finds the groups, drops each into the bucket of its category, then sorts each bucket and turns
// it into rows. The sort is needed because matching_groups appends category matches behind text
// matches, which would otherwise stand as two runs in a section.
InstrumentMenuModel instrument_menu_model(const std::vector<InstrumentInfo>& instruments, std::string_view search,
                                          const std::optional<PartInstrument>& current,
                                          PreferredInstrumentFormat preferred) {
    // Worked out from the whole catalog, so this table does not depend on the search text.
    const auto products = categories::categories_by_product(instruments);
    std::array<std::vector<Group>, kCategoryCount> buckets;
    for (auto& group : matching_groups(instruments, search, preferred, products)) {
        if (!group.empty()) {
            // The category is read through group.front() before push_back moves the group away,
            // and front() needs the emptiness test above.
            buckets[static_cast<std::size_t>(categories::row_category(products, *group.front()))].push_back(
                std::move(group));
        }
    }
    InstrumentMenuModel model;
    for (std::size_t c = 0; c < kCategoryCount; ++c) {
        if (buckets[c].empty()) {
            continue;
        }
        catalog::sort_groups_by_product(buckets[c]);
        CategorySection section{static_cast<categories::InstrumentCategory>(c), {}};
        for (const auto& group : buckets[c]) {
            // One product with two versions in the last section is enough to set this for the
            // whole menu, which is why it is settled before drawing starts.
            model.versions = model.versions || group.size() > 1;
            section.rows.push_back(product_row(group, current, preferred));
        }
        model.sections.push_back(std::move(section));
    }
    return model;
}

namespace {

/// Where the search and its results sit in a menu that scrolls as a whole.
enum class Results : std::uint8_t { StayPut, ComeIntoView };

// The field is drawn before the model is built, so a letter typed in this frame already filters
// the rows under it. A pick is returned in the frame of its click; other frames return nothing.
std::optional<PartInstrument> search_and_rows(gui::Ui& ui, const InstrumentMenuInputs& in, Results results) {
    const Theme t = quova_app_support::ui_theme::active();
    const gui::Id search_id = in.menu_id.with(std::string_view("search_text"));
    const auto before = ui.ctx().data().get_temp<std::string>(search_id);
    // The preset query fills in only while nothing is stored. An emptied field is stored as an
    // empty string, so it stays empty instead of getting the query back.
    std::string search = before.value_or(catalog::screenshot_picker_query());
    const gui::Rect field = parts::text_well(ui, t, in.menu_id.with(std::string_view("search_well")), search,
                                             {.hint = i18n::tr("Search instruments…"), .search = true}, in.width)
                                .rect;
    ui.add_space(kSearchGap);
    ui.ctx().data().insert_temp(search_id, search);

    const auto model = instrument_menu_model(in.instruments, search, in.current, in.preferred);
    Picker picker{in.current, t, std::nullopt};
    const auto list = gui::ScrollArea::vertical()
                          .id_salt(in.menu_id.with(std::string_view("rows")))
                          .max_height(kListHeight)
                          .show(ui, [&](gui::Ui& list) {
                              if (model.sections.empty()) {
                                  list.add_space(kEmptyGap);
                                  list.add(gui::Label(i18n::tr(kNoMatch))
                                               .font(quova_ui::fonts::ui_font(kEmptyTextSize))
                                               .color(t.text_muted)
                                               .wrap());
                                  return;
                              }
                              for (const auto& section : model.sections) {
                                  quova_ui::menu::heading(list, t, i18n::tr(categories::label(section.category)));
                                  for (const auto& product : section.rows) {
                                      // Path and uid identify the row, so it keeps its id when the
                                      // search changes the rows around it; the uid tells apart
                                      // entries with the same path or none.
                                      list.push_id(gui::Id::of(shown_path(*product.member)).with(product.member->uid),
                                                   [&](gui::Ui& row) { picker.draw(row, product, model.versions); });
                                  }
                              }
                          });
    // A new search shows its results: the menu around the list scrolls until the field and the rows under it
    // are in view, as far as the list's own height allows.
    if (results == Results::ComeIntoView && !search.empty() && search != before.value_or(std::string())) {
        // The area to reveal starts at the field and ends at the list's bottom or 300 points below
        // the field's top, whichever is higher up. With the field at 100 and the list ending at
        // 430 it ends at 400.
        const gui::Rect rows = list.inner_rect;
        ui.scroll_to_rect(gui::Rect{field.min, {rows.right(), std::min(rows.bottom(), field.top() + kListHeight)}});
    }
    return picker.result;
}

}  // namespace

std::optional<PartInstrument> instrument_rows(gui::Ui& ui, const InstrumentMenuInputs& in) {
    return search_and_rows(ui, in, Results::ComeIntoView);
}

// Works in a child scope, so the width limit and the tight spacing end with this menu and do not
// reach what the caller draws next.
std::optional<PartInstrument> instrument_menu(gui::Ui& ui, const InstrumentMenuInputs& in) {
    return ui
        .scope([&](gui::Ui& menu) {
            menu.set_max_width(in.width);
            quova_ui::menu::tighten(menu);
            return search_and_rows(menu, in, Results::StayPut);
        })
        .inner;
}

}  // namespace quova_app_views_instrument_menu
