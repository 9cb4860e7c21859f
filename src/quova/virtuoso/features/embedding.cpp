/*
 * Turns a written tempo or dynamic marking into a short vector of reals by finding its words in a
 * constant table. The text first passes through word_regularization. If the result is a table word
 * as a whole, that row alone sets one slot; otherwise the table words inside it are gathered,
 * those contained in longer matches are dropped, and the rest set their slots in turn. Slots that
 * no word sets stay zero. Since slots are assigned and not summed, the order in which words are
 * gathered decides which one wins.
 */
#include "quova/virtuoso/features/embedding.h"

#include <algorithm>
#include <optional>

#include "base/utf8.h"
#include "quova/virtuoso/score/words.h"

namespace quova_virtuoso::features::embedding {

namespace {

// The words exactly as the model was taught them, capitals and spellings included.
constexpr WordRow tempo_rows[] = {
    {"scherzo", 4, 1.0},
    {"menuetto", 4, -1.0},
    {"minuetto", 4, -1.0},
    {"rit", 2, -0.5},
    {"acc", 2, 0.5},
    {"lent", 0, -0.9},
    {"lento", 0, -0.9},
    {"grave", 0, -0.9},
    {"largo", 0, -0.7},
    {"languido", 0, -0.6},
    {"molto languido", 0, -0.7},
    {"adagio", 0, -0.6},
    {"larghetto", 0, -0.6},
    {"adagietto", 0, -0.55},
    {"andante", 0, -0.5},
    {"andantino", 0, -0.3},
    {"mesto", 0, -0.3},
    {"andantino molto", 0, -0.4},
    {"maestoso", 0, -0.2},
    {"accarezzevole", 0, -0.4},
    {"moderato", 0, 0.0},
    {"tempo giusto", 0, 0.1},
    {"allegretto", 0, 0.3},
    {"allegro", 0, 0.5},
    {"allegro assai", 0, 0.6},
    {"vivace", 0, 0.6},
    {"vivacissimo", 0, 0.8},
    {"molto vivace", 0, 0.7},
    {"vivace assai", 0, 0.7},
    {"presto", 0, 0.8},
    {"precipitato", 0, 0.8},
    {"prestissimo", 0, 0.9},
    {"doppio movimento", 0, 0.6},
    {"molto allegro", 0, 0.6},
    {"allegro molto", 0, 0.6},
    {"allegro ma non troppo", 0, 0.4},
    {"più presto possibile", 0, 1.0},
    {"largo e mesto", 0, -0.8},
    {"non troppo presto", 0, 0.75},
    {"andante con moto", 0, -0.4},
    {"allegretto vivace", 0, 0.4},
    {"adagio molto", 0, -0.9},
    {"adagio ma non troppo", 0, -0.5},
    {"a tempo", 1, 0.0},
    {"im tempo", 1, 0.0},
    {"meno mosso", 1, -0.6},
    {"meno vivo", 1, -0.6},
    {"più lento", 1, -0.5},
    {"animato", 1, 0.5},
    {"più animato", 1, 0.6},
    {"molto animato", 1, 0.8},
    {"agitato", 1, 0.4},
    {"più mosso", 1, 0.6},
    {"stretto", 1, 0.5},
    {"appassionato", 1, 0.2},
    {"più moderato", 1, -0.1},
    {"più allegro", 1, 0.8},
    {"più allegro quasi presto", 1, 1.0},
    {"più largo", 1, -0.5},
    {"poco meno mosso", 1, -0.3},
    {"poco più mosso", 1, 0.3},
    {"poco più vivace", 1, 0.3},
    {"molto agitato", 1, 0.8},
    {"tranquillo", 1, -0.2},
    {"meno adagio", 1, 0.2},
    {"più adagio", 1, -0.2},
    {"riten", 3, -0.5},
    {"ritenuto", 3, -0.5},
    {"più riten", 3, -0.7},
    {"poco riten", 3, -0.3},
    {"poco ritenuto", 3, -0.3},
    {"très grave", 0, -1.0},
    {"très lent", 0, -1.0},
    {"large", 0, -0.7},
    {"Assez doux, mais d'une sonoritè large", 0, -0.6},
    {"assez vif", 0, 0.6},
    {"assez animé", 0, 0.7},
    {"d'un rythme souple", 0, 0.0},
    {"un peau retenu", 1, -0.3},
    {"retenez", 1, -0.5},
    {"en élargissant beaucoup", 2, -0.4},
    {"plus lent", 1, -0.5},
    {"un peu plus lent", 1, -0.3},
    {"encore plus lent", 1, -0.5},
    {"cédez", 1, -0.4},
    {"un peu retenu", 1, -0.2},
    {"Un pe moins vif", 1, -0.2},
    {"cédez légèrement", 1, -0.2},
    {"mesuré", 1, 0.0},
    {"au mouvt", 1, 0.0},
    {"reprenez le mouvement", 1, 0.0},
    {"Un peu plus vif", 1, 0.2},
    {"en accélérant", 1, 0.3},
    {"en animant", 1, 0.6},
    {"rapide", 1, 0.6},
    {"rapido molto", 1, 0.8},
    {"accélerez", 2, 0.5},
    {"sans ralentir", 2, 0.01},
    {"sehr langsam", 0, -0.55},
    {"sehr innig", 0, -0.5},
    {"innig", 0, -0.4},
    {"leicht und zart", 0, 0.2},
    {"sehr lebhaft", 0, 0.6},
    {"sehr aufgeregt", 0, 0.6},
    {"sehr rasch", 0, 0.8},
    {"Sehr innig und nicht zu rasch", 0, -0.8},
    {"lebhaftig", 0, 0.5},
    {"nicht zu geschwind", 0, -0.3},
    {"langsamer", 1, -0.5},
    {"etwas langsamer", 1, -0.3},
    {"bewegter", 1, 0.4},
    {"schneller", 1, 0.5},
    {"allargando", 2, -0.2},
    {"ritardando", 2, -0.5},
    {"rit", 2, -0.5},
    {"ritar", 2, -0.5},
    {"rallentando", 2, -0.5},
    {"rall", 2, -0.5},
    {"slentando", 2, -0.3},
    {"accel", 2, 0.5},
    {"accelerando", 2, 0.5},
    {"smorz", 2, -0.5},
    {"string", 2, 0.4},
    {"stringendo", 2, 0.4},
    {"molto stringendo", 2, 0.7},
    {"stringendo molto", 2, 0.7},
    {"poco rall", 2, -0.3},
    {"poco rit", 2, -0.3},
};

// Slot 0 holds levels, slot 1 gradual changes, slot 2 accents such as sf, and slot 3 relative or
// expressive words. A new row needs a slot below dynamic_width, or set_slot drops it for vectors
// of that width. Words such as "smorz" and "allargando" also stand in the tempo table with other
// values; each lookup sees only the table it is given.
constexpr WordRow dynamic_rows[] = {
    {"pppp", 0, -1.1},
    {"ppp", 0, -0.9},
    {"pp", 0, -0.7},
    {"piano", 0, -0.4},
    {"p", 0, -0.4},
    {"mp", 0, -0.2},
    {"mf", 0, 0.2},
    {"f", 0, 0.4},
    {"forte", 0, 0.4},
    {"ff", 0, 0.7},
    {"fff", 0, 0.9},
    {"più p", 3, -0.5},
    {"più piano", 3, -0.5},
    {"più pp", 3, -0.7},
    {"più f", 3, 0.5},
    {"più forte", 3, 0.5},
    {"più forte possibile", 0, 1.0},
    {"cresc", 1, 0.7},
    {"crescendo", 1, 0.7},
    {"allargando", 1, 0.4},
    {"dim", 1, -0.7},
    {"diminuendo", 1, -0.7},
    {"decresc", 1, -0.7},
    {"decrescendo", 1, -0.7},
    {"smorz", 1, -0.4},
    {"poco a poco meno f", 1, -0.2},
    {"poco cresc", 1, 0.5},
    {"più cresc", 1, 0.85},
    {"molto cresc", 1, 1.0},
    {"cresc molto", 1, 1.0},
    {"fz", 2, 0.3},
    {"sf", 2, 0.5},
    {"sfz", 2, 0.7},
    {"ffz", 2, 0.8},
    {"sffz", 2, 0.9},
    {"rf", 3, 0.3},
    {"rinf", 3, 0.3},
    {"rinforzando", 3, 0.3},
    {"rinforzando molto", 3, 0.7},
    {"rinforzando assai", 3, 0.6},
    {"rinforz assai", 3, 0.6},
    {"molto rin", 3, 0.5},
    {"con brio", 3, 0.3},
    {"con forza", 3, 0.5},
    {"con fuoco", 3, 0.7},
    {"con più fuoco possibile", 3, 1.0},
    {"sotto voce", 3, -0.5},
    {"mezza voce", 3, -0.3},
    {"appassionato", 3, 0.5},
    {"più rinforz", 3, 0.5},
};

// Compares the whole word byte for byte, so capitals and accents must match the table. A repeated
// word such as "rit" in the tempo table resolves to its earlier row, and a word that is absent
// gives null.
const WordRow* first_row(std::span<const WordRow> table, std::string_view word) {
    const auto row = std::ranges::find(table, word, &WordRow::word);
    return row == table.end() ? nullptr : &*row;
}

// Counts code points and not bytes, so an accented letter counts once. "lento" with five is long,
// "rall" with four is not. Short words match only as whole pieces between spaces; otherwise "p"
// would be found inside nearly any text with that letter.
bool is_long(std::string_view word) {
    return base::code_point_count(word) > 4;
}

/// The pieces of the text between single spaces that are table words, then the long table words found inside it.
std::vector<std::string_view> candidates(std::string_view text, std::span<const WordRow> table) {
    // The views point into the text or the table, so both must outlive the result.
    std::vector<std::string_view> found;
    std::size_t from = 0;
    while (true) {
        const std::size_t space = text.find(' ', from);
        const std::string_view piece = text.substr(from, space == std::string_view::npos ? text.npos : space - from);
        // Two spaces in a row, or an empty text, yield an empty piece, which matches no row of
        // either table.
        if (first_row(table, piece)) {
            found.push_back(piece);
        }
        // Tested after the lookup so that the last piece, which has no space behind it, is still
        // considered.
        if (space == std::string_view::npos) {
            break;
        }
        from = space + 1;
    }
    // Finds phrases that contain spaces, which the split above cannot match, and long words inside
    // other words. Hits come in table order, not text order: for "presto allegro" the tempo table
    // adds allegro and then presto, so slot 0 ends at 0.8. A long word that was also a piece is
    // listed twice, which only assigns its value again.
    for (const WordRow& row : table) {
        if (is_long(row.word) && text.find(row.word) != std::string_view::npos) {
            found.push_back(row.word);
        }
    }
    return found;
}

void set_slot(std::vector<double>& values, const WordRow& row) {
    // A slot beyond the requested width is ignored, so a width smaller than the table's slots
    // loses those words without an error.
    if (row.slot < values.size()) {
        values[row.slot] = row.value;
    }
}

}  // namespace

// The tables have static storage, so the spans stay valid for the whole run.
std::span<const WordRow> tempo_table() {
    return tempo_rows;
}
std::span<const WordRow> dynamic_table() {
    return dynamic_rows;
}

// The result has exactly `width` values in every case, including a text for which the
// regularization gives nothing.
std::vector<double> embed(const std::string& text, std::span<const WordRow> table, std::size_t width) {
    std::vector<double> values(width, 0.0);
    const std::optional<std::string> regular = score::directions::word_regularization(text);
    if (!regular) {
        return values;
    }
    // A whole match must end the lookup here. "più p" sets only slot 3 to -0.5; split into pieces,
    // its "p" would also put -0.4 into slot 0, because short words never yield to longer ones.
    if (const WordRow* row = first_row(table, *regular)) {
        set_slot(values, *row);
        return values;
    }
    const auto found = candidates(*regular, table);
    for (const std::string_view candidate : found) {
        // A long word inside a longer candidate ("riten" in "ritenuto") yields to it.
        const bool inside_another = is_long(candidate) && std::ranges::any_of(found, [&](std::string_view other) {
                                        return other != candidate && other.find(candidate) != std::string_view::npos;
                                    });
        if (inside_another) {
            continue;
        }
        // The lookup cannot give null, because each candidate was taken from a row of this same
        // table or matched one.
        set_slot(values, *first_row(table, candidate));
    }
    return values;
}

}  // namespace quova_virtuoso::features::embedding
