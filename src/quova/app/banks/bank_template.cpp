/*
 * Keeps bank template records within their limits, makes and checks their ids, and words the
 * library's errors in the user's language. `sanitize` applies the same id check and text cuts that
 * are offered separately, so a list that passed through it has unique ids, at most one slot per
 * channel and slots in channel order.
 */
#include "quova/app/banks/bank_template.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>

#include "base/unicode.h"
#include "base/utf8.h"

namespace quova_app_banks {

using quova_app_support::i18n::tr_fmt_in;
using quova_app_support::i18n::tr_in;

namespace {

// Starts at 0 in each process, which is why new_template_id adds the clock time to it.
std::atomic<std::uint64_t> unique_counter{0};

// Indexed by TemplateError::Kind, so the order must match the enum and a new kind needs its text
// at the same position. The texts are also the lookup keys for translation.
constexpr std::string_view kErrorTexts[] = {
    "Bank templates were saved by a newer version of Quova; they can be used but not changed here.",
    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one text, written over two lines.
    "Some bank templates could not be read. Choose Keep readable templates before changing them; the original "
    "file is backed up first.",
    "Bank templates changed in another window — reload them before making changes.",
    "There are already {} bank templates; delete one before saving another.",
    "Bank templates need a settings folder, and none is available.",
    "Bank templates could not be saved: {}",
    "This bank template no longer exists.",
    "The loaded instruments ({}) exceed the {} plug-in state limit; save the template without them.",
    "This template's saved instruments are missing; apply it without them.",
    "This template's saved instruments could not be read; apply it without them.",
    "The template was deleted, but its saved instruments could not be removed: {}",
    "This bank has no channels to save.",
    "Close this bank's plug-in editor first, so the template gets the instruments that are loaded now.",
};

bool id_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::uint64_t next_unique() {
    // Relaxed order is enough: callers need distinct values, and no other memory is published
    // through the counter.
    return unique_counter.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t unix_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A negative count cast to unsigned would become a huge time, hence the 0.
    return since.count() < 0
               ? 0
               : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::string TemplateError::message(Lang lang) const {
    const std::string_view key = kErrorTexts[static_cast<std::size_t>(kind)];
    // Only the texts with {} need arguments, given in the order of their placeholders; for
    // StateTooLarge that is the size, then the limit.
    switch (kind) {
        case Kind::TooMany:
            return tr_fmt_in(lang, key, {std::to_string(kMaxTemplates)});
        case Kind::SaveFailed:
        case Kind::StateNotRemoved:
            return tr_fmt_in(lang, key, {detail});
        case Kind::StateTooLarge:
            return tr_fmt_in(lang, key, {detail, limit});
        default:
            return std::string(tr_in(lang, key));
    }
}

bool valid_template_id(std::string_view id) {
    // The empty id needs its own test, since all_of is true for an empty range.
    return !id.empty() && id.size() <= kMaxTemplateIdBytes && std::ranges::all_of(id, id_byte);
}

std::string new_template_id() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos =
        since_epoch.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // The longest id takes 3 + 16 + 1 + 16 characters and the terminator, 37 bytes in all, so it
    // is not truncated and stays under the 64 bytes valid_template_id allows.
    char id[48];
    std::snprintf(id, sizeof id, "bt-%llx-%llx", static_cast<unsigned long long>(nanos),
                  static_cast<unsigned long long>(next_unique()));
    return id;
}

std::string bounded(std::string_view text) {
    // Trims first, so leading spaces do not use up the 80 characters. The cut falls on a character
    // boundary: 100 two-byte characters keep 160 bytes.
    const std::string_view shown = base::trim(text);
    std::size_t end = 0;
    for (std::size_t chars = 0; end < shown.size() && chars < kMaxTemplateTextChars; ++chars) {
        end = base::next_char_boundary(shown, end);
    }
    return std::string(shown.substr(0, end));
}

std::optional<std::string> bounded_opt(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    std::string cut = bounded(*text);
    if (cut.empty()) {
        return std::nullopt;
    }
    return cut;
}

std::size_t sanitize(std::vector<BankTemplate>& templates) {
    const std::size_t before = templates.size();
    // The first template with a given id stays and later ones go; an invalid id is dropped without
    // entering `seen`. The cap applies afterwards: of 260 templates with 3 bad ids, 257 remain,
    // 256 are kept and the result is 4.
    std::set<std::string> seen;
    std::erase_if(templates,
                  [&](const BankTemplate& t) { return !valid_template_id(t.id) || !seen.insert(t.id).second; });
    if (templates.size() > kMaxTemplates) {
        templates.resize(kMaxTemplates);
    }
    for (auto& t : templates) {
        t.name = bounded(t.name);
        t.plugin.vendor = bounded(t.plugin.vendor);
        // The plug-in's uid, format and path are left uncut, because they serve to find the
        // plug-in again and a shortened value would no longer match.
        t.plugin.product = bounded(t.plugin.product);
        t.bank_name = bounded_opt(t.bank_name);
        std::set<std::uint8_t> channels;
        std::erase_if(t.slots, [&](const TemplateSlot& s) {
            return s.channel < 1 || s.channel > 16 || !channels.insert(s.channel).second;
        });
        for (auto& slot : t.slots) {
            slot.part_name = bounded(slot.part_name);
            slot.instrument_name = bounded_opt(slot.instrument_name);
            slot.label = bounded_opt(slot.label);
        }
        std::ranges::stable_sort(t.slots, {}, &TemplateSlot::channel);
    }
    return before - templates.size();
}

}  // namespace quova_app_banks
