#include "quova/app/support/i18n.h"

#include <cstdio>
#include <deque>
#include <string>
#include <unordered_map>

#include "assets/spanish_texts.h"
#include "base/json.h"

namespace quova_app_support::i18n {

std::atomic<std::uint8_t> ACTIVE{0};

std::string_view lang_code(Lang lang) {
    return lang == Lang::Spanish ? "es" : "en";
}

Lang active() {
    return ACTIVE.load(std::memory_order_relaxed) == 1 ? Lang::Spanish : Lang::English;
}

void set_active(Lang lang) {
    ACTIVE.store(std::uint8_t(lang), std::memory_order_relaxed);
}

namespace {

struct SpanishTable {
    // The texts live as long as the process; the map's views point into them.
    std::deque<std::string> texts;
    std::unordered_map<std::string_view, std::string_view> map;
};

// The table is an object of English keys and Spanish values. A damaged asset is a build fault: it leaves the
// interface in English and says so once.
SpanishTable build_table() {
    SpanishTable table;
    auto bytes = quova_assets::spanish_texts();
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto parsed = base::parse_json(text);
    const base::JsonObject* pairs = parsed ? parsed->if_object() : nullptr;
    if (!pairs) {
        std::fputs("quova: the Spanish interface texts are unreadable; showing English\n", stderr);
        return table;
    }
    for (const auto& member : *pairs) {
        const std::string* spanish = member.value.if_string();
        if (!spanish) {
            continue;
        }
        std::string_view key = table.texts.emplace_back(member.key);
        std::string_view value = table.texts.emplace_back(*spanish);
        table.map.emplace(key, value);
    }
    return table;
}

const SpanishTable& spanish_table() {
    // Built once, on the first Spanish lookup; a second thread asking meanwhile waits for it. Never freed.
    static const SpanishTable* table = new SpanishTable(build_table());
    return *table;
}

}  // namespace

std::string_view tr_in(Lang lang, std::string_view text) {
    if (lang == Lang::English) {
        return text;
    }
    const auto& map = spanish_table().map;
    if (map.empty()) {
        return text;
    }
    auto it = map.find(text);
    return it == map.end() ? text : it->second;
}

std::string tr_fmt_in(Lang lang, std::string_view pattern, std::span<const std::string_view> args) {
    std::string_view rest = tr_in(lang, pattern);
    std::string out;
    out.reserve(rest.size() + 16);
    for (std::string_view arg : args) {
        auto at = rest.find("{}");
        if (at == std::string_view::npos) {
            break;
        }
        out.append(rest.substr(0, at));
        out.append(arg);
        rest.remove_prefix(at + 2);
    }
    out.append(rest);
    return out;
}

std::size_t spanish_table_size() {
    return spanish_table().map.size();
}

}  // namespace quova_app_support::i18n
