/*
 * Turns a markdown string into a flat list of styled blocks and draws them from top to bottom.
 * md4c walks the text and calls the enter, leave and text callbacks, which share one Collector
 * through the user pointer. The parsed result goes into a cache in the GUI context, so a later
 * frame with the same text skips the parse. Drawing builds one layout job per block, shifts it
 * right by its list depth and quote count, and maps the pointer back through character ranges to a
 * link target. The callbacks rely on md4c's nesting: what an enter call pushes or counts up, the
 * matching leave call undoes.
 */
#include "quova/app/views/chat/markdown_text.h"

#include <md4c.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/chat/inline_markdown.h"
#include "quova/app/views/chat/markdown_blocks.h"

namespace quova_app_views_chat {

namespace {

namespace theme = quova_app_support::theme;

constexpr float kBlockGap = 6;
constexpr float kTightItemGap = 2;
constexpr float kCodePadding = 6;
constexpr float kQuoteBar = 3;
// Wider than the bar itself, so 9 points stay free between a quote's 3-point bar and what follows
// it.
constexpr float kQuoteIndent = 12;
// Font size factors for heading levels 1 to 6, indexed by level minus one.
constexpr std::array<float, 6> kHeadingScale = {1.5f, 1.3f, 1.15f, 1.05f, 1.0f, 1.0f};

enum class BlockKind : std::uint8_t { Paragraph, Heading, Code, Rule };

// The formatting in force for a stretch of text. Nested spans add to it, so several flags can be
// set together.
struct Style {
    bool emphasis = false;
    bool strong = false;
    bool code = false;
    bool strike = false;
    // Index into Parsed::links, or -1 outside a link.
    int link = -1;
};

struct Run {
    std::string text;
    Style style;
};

// One drawable piece of the document. Nesting is flattened into the two counters, so drawing needs
// no tree.
struct Block {
    BlockKind kind = BlockKind::Paragraph;
    // Set for headings; 0 for the other kinds.
    unsigned level = 0;
    // Number of list items open when the block started, which becomes its indentation.
    unsigned depth = 0;
    unsigned quote = 0;
    // The bullet or number of a list item, carried by the first block started in that item. Later
    // blocks of the item have it empty and so line up under the first without repeating it.
    std::string marker;
    bool tight = false;
    std::vector<Run> runs;
};

struct Parsed {
    std::vector<Block> blocks;
    std::vector<std::string> links;
};

// Numbering of one open list. The lists form a stack, so an outer list resumes its count once an
// inner one ends.
struct ListState {
    bool ordered = false;
    unsigned next = 1;
    char delimiter = '.';
    bool tight = false;
};

/// Collects md4c's callbacks into flat blocks with their nesting depth.
struct Collector {
    Parsed out;
    // The block now receiving text. It reaches out.blocks through finish(), so every path that
    // ends a block has to go through there.
    std::optional<Block> open;
    std::vector<ListState> lists;
    // The styles of the open spans, innermost last. The plain style at the bottom stays in place,
    // because text() reads the last entry without checking for an empty stack.
    std::vector<Style> spans{Style{}};
    // Set when a list item opens and taken by the next block that starts.
    std::string pending_marker;
    unsigned items = 0;  // open list items
    unsigned quote = 0;

    // Closes the block still open, then records the nesting as it is now. Counters must therefore
    // be updated before the block they apply to starts.
    void start(BlockKind kind, unsigned level = 0) {
        finish();
        Block b;
        b.kind = kind;
        b.level = level;
        b.depth = items;
        b.quote = quote;
        // Taking the marker also empties it, so a second paragraph in the same item gets none.
        b.marker = std::exchange(pending_marker, {});
        b.tight = !lists.empty() && lists.back().tight;
        open = std::move(b);
    }
    void finish() {
        if (!open) {
            return;
        }
        // The text of a code block ends with a line break, which would show as an empty last row.
        // One is removed: "a\n" becomes "a", while "a\n\n" keeps its blank line as "a\n".
        auto& runs = open->runs;
        if (open->kind == BlockKind::Code && !runs.empty() && !runs.back().text.empty() &&
            runs.back().text.back() == '\n') {
            runs.back().text.pop_back();
        }
        out.blocks.push_back(std::move(*open));
        open.reset();
    }
    void text(std::string_view t) {
        // md4c reports no paragraph inside the items of a tight list, so their text arrives with
        // no block open and starts one here.
        if (!open) {
            start(BlockKind::Paragraph);
        }
        auto& runs = open->runs;
        const Style s = spans.back();
        const auto same = [&](const Style& a) {
            return a.emphasis == s.emphasis && a.strong == s.strong && a.code == s.code && a.strike == s.strike &&
                   a.link == s.link;
        };
        // Text comes in pieces, and neighbours of equal style are joined: "a&amp;b" arrives as
        // "a", "&" and "b" and is stored as the single run "a&b".
        if (!runs.empty() && same(runs.back().style)) {
            runs.back().text += t;
        } else {
            runs.push_back({std::string(t), s});
        }
    }
};

// Gives the UTF-8 text of an entity, delimiters included in the input. A name outside the short
// table comes back as it was written.
std::string decode_entity(std::string_view e) {
    static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&nbsp;", "\u00a0"}};
    for (const auto& [name, value] : kNamed) {
        if (e == name) {
            return std::string(value);
        }
    }
    // A numeric reference. For "&#65;" the digits are the 2 characters from offset 2, "65"; for
    // "&#x41;" they are the 2 from offset 3, "41". Both give code point 65, "A".
    if (e.size() > 3 && e[1] == '#') {
        const bool hex = e[2] == 'x' || e[2] == 'X';
        const auto digits = e.substr(hex ? 3 : 2, e.size() - (hex ? 4 : 3));
        char32_t cp = 0;
        for (char ch : digits) {
            const int v = ch >= '0' && ch <= '9'          ? ch - '0'
                          : hex && ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                          : hex && ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                          : -1;
            // The range test runs before the multiplication, so cp stays small enough for char32_t
            // however many digits follow.
            if (v < 0 || cp > 0x10FFFF) {
                return std::string(e);
            }
            cp = cp * (hex ? 16 : 10) + char32_t(v);
        }
        // Zero, surrogates and values past the Unicode range have no valid UTF-8 form and become
        // the replacement character.
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            cp = 0xFFFD;
        }
        return base::utf8_of(cp);
    }
    return std::string(e);
}

// Joins the pieces of an md4c attribute, decoding the entities among them. The offsets end with
// one equal to the size, which stops the loop and also makes reading entry i + 1 valid for the
// last piece. Without offsets the result is empty.
std::string attribute(const MD_ATTRIBUTE& a) {
    std::string out;
    for (unsigned i = 0; a.substr_offsets && a.substr_offsets[i] < a.size; ++i) {
        const auto piece =
            std::string_view(a.text + a.substr_offsets[i], a.substr_offsets[i + 1] - a.substr_offsets[i]);
        out += a.substr_types[i] == MD_TEXT_ENTITY ? decode_entity(piece) : std::string(piece);
    }
    return out;
}

// Returning 0 lets md4c go on; another value would stop the parse. Containers change the counters
// and leave it to a later block to draw, while leaf blocks start one at once.
int enter_block(MD_BLOCKTYPE type, void* detail, void* user) {
    auto& c = *static_cast<Collector*>(user);
    switch (type) {
        case MD_BLOCK_QUOTE:
            c.finish();
            ++c.quote;
            break;
        case MD_BLOCK_UL:
            c.finish();
            c.lists.push_back({false, 1, '.', static_cast<MD_BLOCK_UL_DETAIL*>(detail)->is_tight != 0});
            break;
        case MD_BLOCK_OL: {
            // The text of a tight item has no leave callback of its own, so a nested list has to
            // close it here. Otherwise the inner list's text could be added to the outer item's.
            c.finish();
            const auto* d = static_cast<MD_BLOCK_OL_DETAIL*>(detail);
            c.lists.push_back({true, d->start, d->mark_delimiter, d->is_tight != 0});
            break;
        }
        case MD_BLOCK_LI: {
            c.finish();
            auto& list = c.lists.empty() ? c.lists.emplace_back() : c.lists.back();
            // The counter moves on with each item: a list starting at 3 with a full stop gives
            // "3." and then "4.".
            c.pending_marker = list.ordered ? std::to_string(list.next++) + list.delimiter : "•";
            ++c.items;
            break;
        }
        case MD_BLOCK_HR:
            // A rule holds no text, so it is closed as soon as it is opened.
            c.start(BlockKind::Rule);
            c.finish();
            break;
        case MD_BLOCK_H:
            c.start(BlockKind::Heading, static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
            break;
        case MD_BLOCK_CODE:
            c.start(BlockKind::Code);
            break;
        case MD_BLOCK_P:
        // Raw HTML blocks are shown as ordinary text, tags included.
        case MD_BLOCK_HTML:
            c.start(BlockKind::Paragraph);
            break;
        default:
            break;
    }
    return 0;
}

int leave_block(MD_BLOCKTYPE type, void*, void* user) {
    auto& c = *static_cast<Collector*>(user);
    switch (type) {
        case MD_BLOCK_QUOTE:
            c.finish();
            c.quote = c.quote > 0 ? c.quote - 1 : 0;
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            c.finish();
            if (!c.lists.empty()) {
                c.lists.pop_back();
            }
            break;
        case MD_BLOCK_LI:
            c.finish();
            // An item without content leaves its marker unclaimed; cleared here, it cannot attach
            // to a block after the item.
            c.pending_marker.clear();
            c.items = c.items > 0 ? c.items - 1 : 0;
            break;
        case MD_BLOCK_H:
        case MD_BLOCK_CODE:
        case MD_BLOCK_P:
        case MD_BLOCK_HTML:
            c.finish();
            break;
        default:
            break;
    }
    return 0;
}

int enter_span(MD_SPANTYPE type, void* detail, void* user) {
    auto& c = *static_cast<Collector*>(user);
    // Starting from the enclosing style makes nested spans add up: in "**a *b***" the "b" is both
    // strong and emphasised.
    Style s = c.spans.back();
    switch (type) {
        case MD_SPAN_EM:
            s.emphasis = true;
            break;
        case MD_SPAN_STRONG:
            s.strong = true;
            break;
        case MD_SPAN_CODE:
            s.code = true;
            break;
        case MD_SPAN_DEL:
            s.strike = true;
            break;
        case MD_SPAN_A:
            // The index is read before the push, so it is the position the target is about to
            // take.
            s.link = int(c.out.links.size());
            c.out.links.push_back(attribute(static_cast<MD_SPAN_A_DETAIL*>(detail)->href));
            break;
        default:
            break;
    }
    // Pushed for span types without a style here as well, since leave_span pops one entry whatever
    // the type.
    c.spans.push_back(s);
    return 0;
}

int leave_span(MD_SPANTYPE, void*, void* user) {
    auto& c = *static_cast<Collector*>(user);
    if (c.spans.size() > 1) {
        c.spans.pop_back();
    }
    return 0;
}

int on_text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* user) {
    auto& c = *static_cast<Collector*>(user);
    const std::string_view t(text, size);
    switch (type) {
        case MD_TEXT_NULLCHAR:
            c.text("\uFFFD");
            break;
        case MD_TEXT_BR:
            c.text("\n");
            break;
        case MD_TEXT_SOFTBR:
            c.text(" ");
            break;
        case MD_TEXT_ENTITY:
            c.text(decode_entity(t));
            break;
        default:
            c.text(t);
            break;
    }
    return 0;
}

std::shared_ptr<const Parsed> parse(std::string_view text) {
    Collector c;
    MD_PARSER parser{};
    // Tables are not enabled here, so pipe rows reach the callbacks as paragraph text.
    parser.flags = MD_FLAG_STRIKETHROUGH | MD_FLAG_NOHTMLSPANS;
    parser.enter_block = enter_block;
    parser.leave_block = leave_block;
    parser.enter_span = enter_span;
    parser.leave_span = leave_span;
    parser.text = on_text;
    md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, &c);
    // A block left open by the last callback would be missing from the result without this.
    c.finish();
    return std::make_shared<Parsed>(std::move(c.out));
}

// The shared pointer keeps the parsed blocks alive for the caller's whole drawing pass,
// independent of the cache entry. A changed text has a new key and is parsed again in full.
std::shared_ptr<const Parsed> cached_parse(gui::Context& ctx, std::string_view text) {
    auto& cache = ctx.data().get_temp_mut_or_default<Lru<Parsed>>(gui::Id::of(std::string_view("vovidar_commonmark")));
    const auto key = text_key(text);
    if (auto hit = cache.get(key, ctx.frame_nr())) {
        return hit;
    }
    auto parsed = parse(text);
    cache.insert(key, ctx.frame_nr(), parsed);
    return parsed;
}

struct Fonts {
    gui::FontId body;
    gui::FontId mono;
};

// Builds the text of one block with its fonts and colours, and adds a half-open character range to
// link_ranges for each linked run. Ranges count code points, not bytes: after "é ", the link
// "docs" gets 2 to 6, where bytes would give 3 to 7.
gui::LayoutJob block_job(const Block& block, const Fonts& fonts, const MarkdownVisuals& v, float width,
                         std::vector<std::pair<std::pair<std::size_t, std::size_t>, int>>& link_ranges) {
    gui::LayoutJob job;
    job.wrap = gui::TextWrapping::wrap_at(std::max(width, 1.0f));
    gui::FontId font = fonts.body;
    bool heading = block.kind == BlockKind::Heading;
    if (heading) {
        // The clamp keeps the index inside the table. A level 2 heading over a 14-point body font
        // gets 14 * 1.3 = 18.2 points.
        font.size *= kHeadingScale[std::clamp<unsigned>(block.level, 1, 6) - 1];
    }
    std::size_t chars = 0;
    for (const auto& run : block.runs) {
        gui::TextFormat f;
        if (block.kind == BlockKind::Code || run.style.code) {
            // Code takes the monospace family but the size of the surrounding text, one point less
            // outside headings. Inline code carries its own background; a code block gets one
            // rectangle from the renderer.
            f = gui::TextFormat::simple(gui::FontId{font.size - (heading ? 0 : 1), fonts.mono.family}, v.text);
            if (block.kind != BlockKind::Code) {
                f.background = v.code_background;
            }
        } else {
            f = gui::TextFormat::simple(font, heading || run.style.strong ? v.strong_text
                                              : block.quote > 0           ? v.weak_text
                                                                          : v.text);
            f.italics = run.style.emphasis;
        }
        // Comes before the link colour is set, so the strike line of a link keeps the colour of
        // plain text.
        if (run.style.strike) {
            f.strikethrough = {1, f.color};
        }
        if (run.style.link >= 0) {
            f.color = v.hyperlink;
            f.underline = {1, v.hyperlink};
        }
        const std::size_t n = base::code_point_count(run.text);
        if (run.style.link >= 0) {
            link_ranges.push_back({{chars, chars + n}, run.style.link});
        }
        chars += n;
        job.append(run.text, 0, f);
    }
    // An empty heading or code block has no runs; this gives the job a section with a font all the
    // same.
    if (job.sections.empty()) {
        job.append("", 0, gui::TextFormat::simple(font, v.text));
    }
    return job;
}

}  // namespace

void render_commonmark(gui::Ui& ui, std::string_view text, const MarkdownVisuals& visuals,
                       const MarkdownOptions& options) {
    const auto parsed = cached_parse(ui.ctx(), text);
    const Fonts fonts{ui.style().font(gui::TextStyle::Body), ui.style().font(gui::TextStyle::Monospace)};
    // The advance of a space: a laid-out lone space is trimmed to no width.
    const float space = ui.fonts().glyph_width(fonts.body, U' ');
    const float indent = float(options.indentation_spaces) * space;
    const float heading_gap =
        ui.fonts().layout("\n", fonts.body, gui::Color{}, std::numeric_limits<float>::infinity())->size().y;
    const float left = ui.cursor().left();
    const float width = ui.available_width();
    for (std::size_t i = 0; i < parsed->blocks.size(); ++i) {
        const auto& block = parsed->blocks[i];
        // A heading starts with an empty line, as CommonMark viewers draw it; a bubble lifts the first one.
        if (block.kind == BlockKind::Heading) {
            ui.add_space(heading_gap);
        } else if (i > 0) {
            // The small gap applies to a block that opens an item of a tight list. Further blocks
            // of the same item have no marker and get the normal gap.
            ui.add_space(block.tight && block.depth > 0 && !block.marker.empty() ? kTightItemGap : kBlockGap);
        }
        // With an indent of 12 points, a block in one list item and one quote starts 12 + 12 = 24
        // points from the left.
        const float inset = float(block.depth) * indent + float(block.quote) * kQuoteIndent;
        const float x = left + inset;
        const float w = std::max(width - inset, 1.0f);
        // Read before the space is allocated, because allocating moves the cursor past the block.
        const float top = ui.cursor().top();
        if (block.kind == BlockKind::Rule) {
            gui::Rect r;
            ui.allocate_exact_size({width, 9}, gui::Sense::hover(), &r);
            ui.painter().hline(x, left + width, r.center().y, {1, visuals.weak_text});
            continue;
        }
        std::vector<std::pair<std::pair<std::size_t, std::size_t>, int>> ranges;
        const bool code = block.kind == BlockKind::Code;
        const float pad = code ? kCodePadding : 0;
        // Code wraps inside its padding: 300 points leave 288 for the text. The height gets the
        // padding back when the space is allocated.
        const auto laid = ui.fonts().layout_job(block_job(block, fonts, visuals, w - 2 * pad, ranges));
        gui::Rect r;
        ui.allocate_exact_size({width, laid->size().y + 2 * pad}, gui::Sense::hover(), &r);
        const gui::Vec2 origin{x + pad, top + pad};
        // Space is taken for blocks out of view too, so the total height does not depend on the
        // scroll position; just the painting is skipped.
        if (ui.is_rect_visible(r)) {
            auto& painter = ui.painter();
            if (code) {
                painter.rect_filled(gui::Rect{{x, r.top()}, {left + width, r.bottom()}}, gui::CornerRadius::same(4),
                                    visuals.code_background);
            }
            // One bar per quote level, 12 points apart and placed after the whole list
            // indentation.
            for (unsigned q = 0; q < block.quote; ++q) {
                const float bx = left + float(q) * kQuoteIndent + float(block.depth) * indent;
                painter.rect_filled(gui::Rect{{bx, r.top()}, {bx + kQuoteBar, r.bottom()}}, gui::CornerRadius{},
                                    visuals.weak_text.gamma_multiply(0.5f));
            }
            if (!block.marker.empty()) {
                const auto marker = ui.fonts().layout_no_wrap(block.marker, fonts.body, visuals.weak_text);
                // The marker sits in the indentation, close to the item's text.
                painter.galley({x - marker->size().x - 0.5f * space, origin.y}, marker, visuals.weak_text);
            }
            // Subtracting the layout's own minimum puts its corner on the origin. link_at applies
            // the same shift, and the two must stay equal for clicks to hit the drawn text.
            painter.galley(origin - laid->rect.min, laid, visuals.text);
        }
        if (ranges.empty()) {
            continue;
        }
        // Reached just for blocks with links, so other blocks sense no clicks. The block index
        // keeps the ids within one text apart.
        auto links = ui.interact(r, ui.id().with("vovidar_markdown_links").with(std::uint64_t(i)), gui::Sense::click());
        const auto link_at = [&](gui::Vec2 pointer) -> const std::string* {
            // A range of 2 to 6 matches indices 2 to 5, so the character after a link does not
            // belong to it.
            const std::size_t c = laid->cursor_from_pos(pointer - (origin - laid->rect.min)).index;
            for (const auto& [range, index] : ranges) {
                if (c >= range.first && c < range.second) {
                    return &parsed->links[std::size_t(index)];
                }
            }
            return nullptr;
        };
        if (links.hovered()) {
            if (const auto pos = links.hover_pos(); pos && link_at(*pos)) {
                ui.ctx().set_cursor_icon(gui::CursorIcon::PointingHand);
            }
        }
        if (links.clicked()) {
            if (const auto pos = links.interact_pointer_pos()) {
                // A target is opened after openable_link accepts it; a click on another one does
                // nothing.
                if (const auto* url = link_at(*pos); url && openable_link(*url)) {
                    ui.ctx().open_url(*url);
                }
            }
        }
    }
}

void render_agent_markdown(gui::Ui& ui, std::string_view text) {
    const auto& p = theme::active_palette();
    // Filled by position, so the order must follow the fields of MarkdownVisuals. Strong text gets
    // the same colour as normal text here.
    const MarkdownVisuals visuals{theme::color(p.text), theme::color(p.text_secondary), theme::color(p.text),
                                  theme::color(p.accent), theme::color(p.track)};
    ui.scope_builder(gui::UiBuilder().with_id_salt(std::string_view("vovidar_agent_markdown")),
                     [&](gui::Ui& inner) { render_commonmark(inner, text, visuals, MarkdownOptions{3}); });
}

}  // namespace quova_app_views_chat
