/*
 * Holds the six keyword lists that extract_by_keywords and restore_tempo_primo match against, and
 * hands each out as a span. A word may stand in several lists; dynamics and tempos settle such
 * overlaps in favour of the absolute one unless the text is comparative. The spans point at static
 * arrays, so they stay valid for the whole run.
 */
#include <string_view>

#include "quova/virtuoso/score/directions.h"

namespace quova_virtuoso::score::directions {

namespace {

using namespace std::string_view_literals;

// Each entry is one keyword exactly as the model was taught it, run-together entries included.
constexpr std::string_view absolute_dynamics[] = {
    "pppp", "ppp", "pp", "p", "piano", "mp", "mf", "f", "forte", "ff", "fff", "fp", "ffp", "dynamic",
};

// Hairpins match "crescendo" and "diminuendo" through their kind, so removing either entry would
// drop them.
constexpr std::string_view relative_dynamics[] = {
    "crescendo",    "diminuendo", "cresc", "dim",  "diminsotto voce", "mezza voce", "sf",        "fz",
    "sfz",          "rf,sffz",    "rf",    "rinf", "con brio",        "con forza",  "con fuoco", "smorzando",
    "appassionato", "perdendo",
};

// Includes every tempo primo entry, because restore_tempo_primo only looks at words already
// counted as absolute.
constexpr std::string_view absolute_tempos[] = {
    "adagio",
    "grave",
    "lento",
    "largo",
    "larghetto",
    "andante",
    "andantino",
    "moderato",
    "allegretto",
    "allegro",
    "vivace",
    "accarezzevole",
    "languido",
    "tempo giusto",
    "mesto",
    "presto",
    "prestissimo",
    "maestoso",
    "lullaby",
    "doppio movimento",
    "agitato",
    "precipitato",
    "leicht und zart",
    "aufgeregt",
    "bewegt",
    "rasch",
    "innig",
    "lebhaft",
    "geschwind",
    "d'un rythme souple",
    "lent",
    "large",
    "vif",
    "animé",
    "scherzo",
    "menuetto",
    "minuetto",
    "tempo i",
    "tempo primo",
    "erstes tempo",
    "1er mouvement",
    "1er mouvt",
    "au mouvtdu début",
    "au mouvement",
    "au mouvt",
    "1o tempo",
};

constexpr std::string_view relative_tempos[] = {
    "animato",    "pesante",   "veloce",      "agitato",     "acc",       "accel",
    "rit",        "ritard",    "ritardando",  "accelerando", "rall",      "rallentando",
    "ritenuto",   "string",    "a tempo",     "im tempo",    "stretto",   "slentando",
    "meno mosso", "meno vivo", "più mosso",   "allargando",  "smorzando", "appassionato",
    "perdendo",   "langsamer", "schneller",   "bewegter",    "retenu",    "revenez",
    "cédez",      "mesuré",    "élargissant", "accélerez",   "rapide",    "reprenez  le  mouvement",
};

// Lasting only affects words that are also in relative_tempos. "tranquillo" is not, so on its own
// it counts only at position 0, where tempos can make it the opening tempo.
constexpr std::string_view lasting_tempos[] = {
    "meno mosso", "meno vivo", "più mosso",  "animato", "langsamer",    "schneller",
    "stretto",    "bewegter",  "tranquillo", "agitato", "appassionato",
};

constexpr std::string_view tempo_primos[] = {
    "tempo i",          "tempo primo",  "erstes tempo", "1er mouvement", "1er mouvt",
    "au mouvtdu début", "au mouvement", "au mouvt",     "1o tempo",
};

// Adjacent string literals join silently when a comma is lost, giving one long entry and no error;
// the counts catch that.
static_assert(std::size(absolute_dynamics) == 14 && std::size(relative_dynamics) == 18);
static_assert(std::size(absolute_tempos) == 46 && std::size(relative_tempos) == 36);
static_assert(std::size(lasting_tempos) == 11 && std::size(tempo_primos) == 9);
// Sixteen characters but 17 bytes, as "é" takes two in UTF-8; a change of encoding or a decomposed
// accent fails here.
static_assert("au mouvtdu début"sv.size() == 17);

}  // namespace

std::span<const std::string_view> absolute_dynamic_keywords() {
    return absolute_dynamics;
}
std::span<const std::string_view> relative_dynamic_keywords() {
    return relative_dynamics;
}
std::span<const std::string_view> absolute_tempo_keywords() {
    return absolute_tempos;
}
std::span<const std::string_view> relative_tempo_keywords() {
    return relative_tempos;
}
std::span<const std::string_view> lasting_tempo_keywords() {
    return lasting_tempos;
}
std::span<const std::string_view> tempo_primo_keywords() {
    return tempo_primos;
}

}  // namespace quova_virtuoso::score::directions
