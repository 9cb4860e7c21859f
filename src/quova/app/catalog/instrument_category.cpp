/*
 * Sorts instruments into a fixed set of categories by three rules in falling order of trust: a
 * curated table of vendors and products, the sub-categories a plug-in declares, and keywords in
 * its name. Other is the answer when none matches. categories_by_product applies the rules to all
 * members of a product together, so that they share one category. row_category looks an instrument
 * up in that result and falls back to the same rules for the instrument alone. The search check
 * builds on row_category and compares the search text with the label in English and in the user's
 * language.
 */
#include "quova/app/catalog/instrument_category.h"

#include <array>

#include "base/text_case.h"
#include "base/unicode.h"

namespace quova_app_catalog::instrument_category {

namespace {

using C = InstrumentCategory;

// Indexed by the enumerator's value in label, so the order must follow InstrumentCategory. The
// English text is also what the translation lookup receives.
constexpr std::array<std::string_view, 12> kLabels{"Piano",   "Keys",  "Synth",     "Sampler", "Drums", "Orchestral",
                                                   "Strings", "Brass", "Woodwinds", "Voices",  "World", "Other"};

// The vendor key is compared as it stands with a normalized vendor, so it must consist of
// lower-case letters and digits only. The product may be written naturally, because
// curated_category normalizes it.
struct CuratedProduct {
    std::string_view vendor_key;
    std::string_view product;
    InstrumentCategory category;
};

constexpr std::array<CuratedProduct, 21> kCurated{{
    {"steinberg", "The Grand 3", C::Piano},
    {"steinberg", "HALion Sonic", C::Sampler},
    {"steinberg", "HALion Sonic SE", C::Sampler},
    {"steinberg", "HALion", C::Sampler},
    {"steinberg", "Groove Agent", C::Drums},
    {"steinberg", "Groove Agent SE", C::Drums},
    {"arturia", "Piano V3", C::Piano},
    {"arturia", "Augmented STRINGS", C::Strings},
    {"arturia", "Augmented BRASS", C::Brass},
    {"arturia", "Augmented WOODWINDS", C::Woodwinds},
    {"arturia", "Augmented VOICES", C::Voices},
    {"arturia", "Augmented YANGTZE", C::World},
    {"arturia", "Mini V4", C::Synth},
    {"arturia", "Analog Lab V", C::Synth},
    {"arturia", "Analog Lab 4", C::Synth},
    {"surge", "Surge XT", C::Synth},
    {"eastwest", "Opus", C::Orchestral},
    {"nativeinstruments", "Kontakt", C::Sampler},
    {"nativeinstruments", "Kontakt 7", C::Sampler},
    {"nativeinstruments", "Kontakt 8", C::Sampler},
    {"nativeinstruments", "Komplete Kontrol", C::Sampler},
}};

struct Named {
    std::string_view text;
    InstrumentCategory category;
};

// The order of this table decides, not the order of the declared tokens: "Synth|Piano" gives
// Piano, since that row comes first. The broad Sampler and Synth stand last so that a more
// specific token wins.
constexpr std::array<Named, 20> kDeclared{{
    {"Piano", C::Piano},
    {"Drum", C::Drums},
    {"Drums", C::Drums},
    {"Percussion", C::Drums},
    {"Orchestra", C::Orchestral},
    {"Orchestral", C::Orchestral},
    {"Strings", C::Strings},
    {"Brass", C::Brass},
    {"Woodwinds", C::Woodwinds},
    {"Winds", C::Woodwinds},
    {"Vocals", C::Voices},
    {"Voice", C::Voices},
    {"Choir", C::Voices},
    {"World", C::World},
    {"Ethnic", C::World},
    {"Organ", C::Keys},
    {"Keys", C::Keys},
    {"E-Piano", C::Keys},
    {"Sampler", C::Sampler},
    {"Synth", C::Synth},
}};

// Tried in this order; the first the lower-cased name contains decides.
constexpr std::array<Named, 28> kNameKeywords{{
    {"electric piano", C::Keys}, {"e-piano", C::Keys},       {"epiano", C::Keys},      {"rhodes", C::Keys},
    {"wurli", C::Keys},          {"organ", C::Keys},         {"clav", C::Keys},        {"keys", C::Keys},
    {"piano", C::Piano},         {"drum", C::Drums},         {"percussion", C::Drums}, {"orchestra", C::Orchestral},
    {"symphon", C::Orchestral},  {"string", C::Strings},     {"violin", C::Strings},   {"cello", C::Strings},
    {"brass", C::Brass},         {"trumpet", C::Brass},      {"trombone", C::Brass},   {"woodwind", C::Woodwinds},
    {"flute", C::Woodwinds},     {"clarinet", C::Woodwinds}, {"oboe", C::Woodwinds},   {"choir", C::Voices},
    {"vocal", C::Voices},        {"voice", C::Voices},       {"sampler", C::Sampler},  {"synth", C::Synth},
}};

// Compares whole pieces between the bars, without surrounding blanks and without regard to ASCII
// case. " drum " in "Instrument| drum " matches "Drum", but "Drums" does not, which is why both
// forms have a row.
bool has_piece(std::string_view text, std::string_view wanted) {
    while (true) {
        auto end = text.find('|');
        if (base::equal_ignoring_ascii_case(base::trim(text.substr(0, end)), wanted)) {
            return true;
        }
        if (end == std::string_view::npos) {
            return false;
        }
        text.remove_prefix(end + 1);
    }
}

std::optional<InstrumentCategory> own_category(const InstrumentInfo& instrument) {
    if (auto curated = curated_category(instrument.vendor, instrument.name)) {
        return curated;
    }
    if (auto declared = declared_category(instrument.category)) {
        return declared;
    }
    return name_category(instrument.name);
}

}  // namespace

std::string_view label(InstrumentCategory category) {
    return kLabels[static_cast<std::size_t>(category)];
}

// Keeps only ASCII letters and digits, the letters in lower case, so spacing and punctuation do
// not matter: "Big-Piano 2" becomes "bigpiano2". Other characters are dropped, and a text made
// only of them becomes empty.
std::string normalized(std::string_view text) {
    std::string out;
    for (char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out.push_back(c);
        } else if (c >= 'A' && c <= 'Z') {
            out.push_back(base::ascii_lower(c));
        }
    }
    return out;
}

// The vendor needs only to begin with the key, which lets a company suffix through, while the
// product name must match in full. A variant with an added word or number therefore needs its own
// row.
std::optional<InstrumentCategory> curated_category(std::string_view vendor, std::string_view name) {
    std::string v = normalized(vendor);
    std::string n = normalized(name);
    for (const auto& row : kCurated) {
        if (v.starts_with(row.vendor_key) && n == normalized(row.product)) {
            return row.category;
        }
    }
    return std::nullopt;
}

std::optional<InstrumentCategory> declared_category(std::string_view sub_categories) {
    if (sub_categories.empty()) {
        return std::nullopt;
    }
    for (const auto& row : kDeclared) {
        if (has_piece(sub_categories, row.text)) {
            return row.category;
        }
    }
    return std::nullopt;
}

// Finds keywords anywhere in the name, even inside a word. "Electric Piano" gives Keys because
// that keyword is tried before "piano", and "String Synth" gives Strings because "string" precedes
// "synth".
std::optional<InstrumentCategory> name_category(std::string_view name) {
    std::string lower = base::to_lowercase(name);
    for (const auto& row : kNameKeywords) {
        if (lower.find(row.text) != std::string::npos) {
            return row.category;
        }
    }
    return std::nullopt;
}

ProductCategories categories_by_product(const std::vector<InstrumentInfo>& instruments) {
    // The pointers refer into the caller's vector, which stays unchanged while they are in use.
    std::map<ProductKey, std::vector<const InstrumentInfo*>> products;
    for (const auto& instrument : instruments) {
        products[product_key(instrument)].push_back(&instrument);
    }
    ProductCategories out;
    for (const auto& [key, members] : products) {
        // Each rule looks at every member before the next, less trusted rule is asked.
        std::optional<InstrumentCategory> found;
        // Once a member has given an answer the later ones are passed over, so list order decides
        // between members under the same rule. If one member is named "Grand Piano" and another
        // declares "Synth", the product is Synth: the declared rule is asked of both before any
        // name is.
        for (const auto* m : members) {
            if (!found) {
                found = curated_category(m->vendor, m->name);
            }
        }
        for (const auto* m : members) {
            if (!found) {
                found = declared_category(m->category);
            }
        }
        for (const auto* m : members) {
            if (!found) {
                found = name_category(m->name);
            }
        }
        out.emplace(key, found.value_or(InstrumentCategory::Other));
    }
    return out;
}

// The product's shared category comes first, so an instrument may get one that its own name would
// not suggest. Its own data decides only when the product is not in the map.
InstrumentCategory row_category(const ProductCategories& products, const InstrumentInfo& instrument) {
    if (auto known = products.find(product_key(instrument)); known != products.end()) {
        return known->second;
    }
    return own_category(instrument).value_or(InstrumentCategory::Other);
}

bool category_section_accepts(const std::vector<const InstrumentInfo*>& group, const std::set<ProductKey>& shown,
                              std::string_view search, const ProductCategories& products,
                              quova_app_support::i18n::Lang lang) {
    // A group without a key, or one whose key is already in `shown`, is refused before the search
    // is looked at. This check also has to come before front(), which needs a group with at least
    // one member.
    auto key = group_key(group);
    if (!key || shown.contains(*key)) {
        return false;
    }
    std::string needle = search_needle(search);
    auto english = label(row_category(products, *group.front()));
    // The labels are lower-cased before the comparison, and a part of a label is enough: "wood"
    // finds "Woodwinds". An empty needle is contained in every label and so accepts the group.
    return base::to_lowercase(english).find(needle) != std::string::npos ||
           base::to_lowercase(quova_app_support::i18n::tr_in(lang, english)).find(needle) != std::string::npos;
}

}  // namespace quova_app_catalog::instrument_category
