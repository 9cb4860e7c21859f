/*
 * Builds the comparable values that tell whether frozen audio still fits. A part's live state goes
 * through FreezeIngredients::current and its stored stamp through ingredients(), and the two
 * results can be compared with ==, so both must write each field in the same form. A rack stamp is
 * reduced to the authority it was rendered under.
 */
#include "quova/app/freeze/freeze_stamp.h"

#include "base/utf8.h"

namespace quova_app_freeze {

std::string layers_text(const quova_performer::interpretation::InterpretationLayers& l) {
    std::string text;
    // The order is fixed, since position alone tells the layers apart: all on but jitter gives
    // "111111110".
    for (bool on :
         {l.dynamics, l.accents, l.articulation, l.pedal, l.ritard, l.phrase, l.micro_timing, l.swing, l.jitter}) {
        text += on ? '1' : '0';
    }
    return text;
}

FreezeIngredients FreezeIngredients::current(std::uint64_t source_revision,
                                             const quova_app_racks::PartInstrument& instrument, std::string_view style,
                                             std::uint8_t swing_percent, std::uint8_t expression_percent,
                                             std::string_view layers, std::uint32_t sample_rate, std::size_t channels) {
    FreezeIngredients in;
    in.midi_engine_revision = std::string(kMidiEngineRevision);
    in.uid = instrument.uid;
    in.path = base::utf8_lossy(instrument.path.native());
    in.style = std::string(style);
    in.layers = std::string(layers);
    in.source_revision = source_revision;
    in.state_hash = instrument.state.content_hash();
    in.channels = channels;
    in.sample_rate = sample_rate;
    in.swing_percent = swing_percent;
    in.expression_percent = expression_percent;
    return in;
}

FreezeIngredients FreezeStamp::ingredients() const {
    FreezeIngredients in;
    in.midi_engine_revision = midi_engine_revision;
    in.uid = uid;
    in.path = path;
    // Equality compares this label as text, so the style string given to current() must be the
    // same label for the part to match.
    in.style = std::string(quova_performer::style::label(style));
    in.layers = layers_text(layers);
    in.source_revision = source_revision;
    in.state_hash = state_hash;
    in.effects_hash = effects_hash;
    in.channels = channels;
    in.sample_rate = sample_rate;
    in.swing_percent = swing_percent;
    in.expression_percent = expression_percent;
    return in;
}

FrozenRackAuthority RackFreezeStamp::authority() const {
    // Filled by position in the order of the struct's fields. Neighbours share types, so a swapped
    // pair of generations or percentages would still compile.
    return FrozenRackAuthority{output,          rack,
                               freeze_token,    document_generation,
                               source_revision, output_generation,
                               swing_percent,   expression_percent,
                               layers,          style};
}

}  // namespace quova_app_freeze
