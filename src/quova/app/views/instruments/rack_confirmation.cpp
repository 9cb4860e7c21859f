/*
 * Builds the sentence shown before a shared rack loses a part or a return, or is dissolved or
 * converted. A visit over the open confirmation picks the wording for its kind, and part indices
 * become names through the caller's list. Nothing is stored or changed here. An empty string is
 * the answer whenever there is no question to ask.
 */
#include "quova/app/views/instruments/rack_confirmation.h"

#include "base/overloaded.h"

namespace quova_app_views_instruments {

namespace {

namespace wiring = quova_app_wiring;
using quova_app_support::i18n::Lang;
using quova_app_support::i18n::tr_fmt_in;
using quova_app_support::i18n::tr_in;

// An index past the end of the name list gives the translated "Missing part", so a draft that
// refers to a part without a name still yields a readable question.
std::string name_of(Lang lang, std::span<const std::string> names, std::size_t part) {
    return part < names.size() ? names[part] : std::string(tr_in(lang, "Missing part"));
}

// Joins the names in the draft's member order, so members 2 and 0 named "Lead" and "Bass" give
// "Lead, Bass". A null draft gives an empty string.
std::string member_names(Lang lang, const quova_app_racks::RackDraft* draft, std::span<const std::string> names) {
    std::string out;
    if (!draft) {
        return out;
    }
    for (const auto& member : draft->members) {
        if (!out.empty()) {
            out += ", ";
        }
        out += name_of(lang, names, member.part_index);
    }
    return out;
}

}  // namespace

std::string rack_confirmation_question(Lang lang, const wiring::RackRoutingUi& routing,
                                       std::span<const std::string> names) {
    if (!routing.confirmation) {
        return {};
    }
    return std::visit(
        base::overloaded{
            [&](const wiring::confirm::DetachPart& c) {
                return tr_fmt_in(lang,
                                 "Detach {} from this shared rack? Shared state and returns remain with the rack.",
                                 {name_of(lang, names, c.part_index)});
            },
            [&](const wiring::confirm::RemoveReturn& c) {
                return tr_fmt_in(lang, "Remove return {}? Its output-bus routing and mix controls will be discarded.",
                                 {c.label});
            },
            [&](const wiring::confirm::Submit& c) {
                // A submit confirmation without its payload has no draft and no kind to describe,
                // so it yields no question.
                if (!c.submit) {
                    return std::string();
                }
                // The draft is passed by address because the names are needed only for this call.
                const std::string members = member_names(lang, &c.submit->request.draft, names);
                switch (c.submit->kind) {
                    case wiring::SubmitKind::Dissolve:
                        return tr_fmt_in(lang,
                                         "Dissolve the rack for {}? Shared component state and return routing will "
                                         "be discarded.",
                                         {members});
                    case wiring::SubmitKind::ConvertToDedicated:
                        return tr_fmt_in(lang,
                                         "Convert {} to dedicated instances? Each part keeps this state snapshot, but "
                                         "exact shared interaction and cross-part effects may not be preserved. Rack "
                                         "returns will be removed.",
                                         {members});
                    case wiring::SubmitKind::ConvertForAssignment: {
                        // When an assignment is pending, the part it targets is the one named;
                        // otherwise the submit's own part index is used. The whole member list
                        // follows in brackets because every member is converted, not just this
                        // part.
                        const std::size_t part =
                            c.submit->pending ? c.submit->pending->part_index : c.submit->part_index;
                        return tr_fmt_in(lang,
                                         "{} belongs to a shared rack. Convert all members ({}) to dedicated "
                                         "instances? Exact shared interaction and cross-part effects may not be "
                                         "preserved. The requested assignment applies only after conversion "
                                         "finishes.",
                                         {name_of(lang, names, part), members});
                    }
                }
                // Reached only for a kind that none of the cases handles.
                return std::string();
            },
        },
        *routing.confirmation);
}

}  // namespace quova_app_views_instruments
