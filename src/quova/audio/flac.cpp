/*
 * Streams float PCM into a FLAC file and reads a FLAC stream back into floats, with libFLAC coding
 * the frames. The writer lays down its own provisional header, queues samples until a block is
 * full, hands it to the codec, and on finish rewrites the header in place with the final counts
 * and digest. The reader checks the marker, takes STREAMINFO, tests the declared size against the
 * limits and reserves memory before it lets frames through. libFLAC reports through C callbacks,
 * so both directions keep a state object that the callbacks fill and the calling functions turn
 * into error texts.
 */
#include "quova/audio/flac.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "quova/audio/file_io.h"
#include "quova/audio/wav.h"

namespace quova_audio::flac {

namespace {

// Four bytes a sample, the size of the decoded floats, whatever bit depth the stream has.
constexpr std::uint64_t kMaxPcmBytes = kMaxInterleavedSamples * 4;

AudioFileError error(std::string text) {
    return {std::move(text)};
}

// Returns the total unchanged when it is acceptable. The overflow test has to come first, because
// the limit message multiplies the same total by 4.
base::Result<std::uint64_t, AudioFileError> check_sample_total(std::uint64_t total, const char* stage,
                                                               const char* kind) {
    if (total > std::numeric_limits<std::uint64_t>::max() / 4) {
        return base::fail(error(fmt::format("flac {}: {} byte count overflows u64", stage, kind)));
    }
    if (total > kMaxInterleavedSamples) {
        return base::fail(error(fmt::format("flac {}: {} {} samples ({} bytes) exceeds the {}-byte per-sidecar limit",
                                            stage, total, kind, total * 4, kMaxPcmBytes)));
    }
    return total;
}

// The bits of a STREAMINFO block, most significant first.
class BitWriter {
  public:
    // Appends the low `bits` bits of the value, so put(5, 3) adds 1, 0, 1. Fields may straddle
    // bytes: a byte is stored only once its eighth bit arrives, and the unfinished one waits in
    // current_.
    void put(std::uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            current_ = static_cast<std::uint8_t>((current_ << 1) | ((value >> i) & 1));
            if (++filled_ == 8) {
                bytes_.push_back(current_);
                current_ = 0;
                filled_ = 0;
            }
        }
    }
    // Hands over whole bytes only, so the fields put before must add up to a multiple of 8 bits.
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

  private:
    std::vector<std::uint8_t> bytes_;
    std::uint8_t current_ = 0;
    int filled_ = 0;
};

// The 16-bit case defers to the WAV writer's conversion; every other width takes the 24-bit path,
// which can fail.
template <int Bits>
base::Result<std::int32_t, AudioFileError> to_integer(float x) {
    if constexpr (Bits == 16) {
        return wav::sample_to_i16(x);
    } else {
        // Written as a negated range test so that NaN, for which both comparisons are false, is
        // refused too.
        if (!(x >= -1.0f && x <= 1.0f)) {
            return base::fail(error(fmt::format("flac encode24: sample {} outside peak-normalized [-1.0, 1.0]", x)));
        }
        // The two sides have their own scale because the integer range is lopsided: 1.0 becomes
        // 8388607 and -1.0 becomes -8388608. A tie rounds away from zero, so 0.5 gives 4194303.5
        // and then 4194304.
        double scaled = x >= 0.0f ? double{x} * 8'388'607.0 : double{x} * 8'388'608.0;
        return static_cast<std::int32_t>(std::round(scaled));
    }
}

}  // namespace

// Always yields 42 bytes on success: 4 of marker, 4 of block header and 34 of STREAMINFO. That
// fixed length is what lets finish overwrite the header written by create.
base::Result<std::vector<std::uint8_t>, AudioFileError> stream_header(const StreamInfo& info) {
    // put would silently drop the high bits of a value too wide for its field, so the limits are
    // tested before anything is laid out. The lower bound on channels also keeps the subtraction
    // of 1 below from wrapping.
    if (info.channels < 1 || info.channels > 8 || info.bits_per_sample < 4 || info.bits_per_sample > 32 ||
        info.sample_rate >= (1u << 20) || info.total_samples >= (std::uint64_t{1} << 36) ||
        info.min_frame_size >= (1u << 24) || info.max_frame_size >= (1u << 24)) {
        return base::fail(error("flac serialize header: a STREAMINFO field is out of range"));
    }
    BitWriter bits;
    for (char c : std::string_view("fLaC")) {
        bits.put(static_cast<std::uint8_t>(c), 8);
    }
    bits.put(1, 1);  // the last metadata block
    bits.put(0, 7);  // STREAMINFO
    // The block's length in bytes: the fields from here to the digest take 144 + 128 = 272 bits,
    // which is 34 bytes.
    bits.put(34, 24);
    bits.put(info.min_block_size, 16);
    bits.put(info.max_block_size, 16);
    bits.put(info.min_frame_size, 24);
    bits.put(info.max_frame_size, 24);
    bits.put(info.sample_rate, 20);
    // Channels and bit depth are stored less one, so 16-bit stereo is written as 1 and 15.
    bits.put(info.channels - 1u, 3);
    bits.put(info.bits_per_sample - 1u, 5);
    bits.put(info.total_samples, 36);
    for (std::uint8_t byte : info.md5) {
        bits.put(byte, 8);
    }
    return bits.take();
}

// Tests the addition before making it, since a wrapped sum could look small enough to pass the
// limit.
base::Result<std::uint64_t, AudioFileError> checked_encoded_sample_count(std::uint64_t accepted, std::uint64_t adding) {
    if (adding > std::numeric_limits<std::uint64_t>::max() - accepted) {
        return base::fail(error("flac encode: interleaved PCM sample count overflows"));
    }
    return check_sample_total(accepted + adding, "encode", "interleaved PCM");
}

// Frames times channels, tested by division before multiplying: 48000 stereo frames give 96000
// samples, or 384000 bytes. The zero test guards the division; zero channels then give a total of
// 0.
base::Result<std::uint64_t, AudioFileError> checked_decoded_sample_count(std::uint64_t frames, std::uint32_t channels) {
    if (channels != 0 && frames > std::numeric_limits<std::uint64_t>::max() / channels) {
        return base::fail(error("flac decode: decoded PCM sample count overflows u64"));
    }
    return check_sample_total(frames * channels, "decode", "decoded PCM");
}

// ---------------------------------------------------------------------------------------------------------------
// Writing

struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder* encoder) const { FLAC__stream_encoder_delete(encoder); }
};

// Lives on the heap because libFLAC keeps its address as the callbacks' client pointer: moving the
// FlacFrameWriter moves only the owning pointer, and the address stays good.
struct EncoderState {
    base::UniqueFd file;
    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder;
    StreamInfo info;
    std::vector<std::int32_t> pending;  // interleaved, at most channels x block size
    std::uint64_t frames_fed = 0;
    std::uint64_t frame_number = 0;
    // Where the header begins in the file, which need not be offset 0; finish returns here.
    std::uint64_t header_position = 0;
    std::size_t header_length = 0;
    bool header_written = false;
    // The system's reason for a failed write, kept because the codec can only report that its
    // callback failed.
    std::optional<std::string> write_failure;
};

namespace {

// The codec's own "fLaC" and metadata are dropped: the writer lays out its header itself. Frames go to the file.
FLAC__StreamEncoderWriteStatus write_encoded(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                             uint32_t samples, uint32_t, void* client) {
    auto& state = *static_cast<EncoderState*>(client);
    // libFLAC passes a sample count of 0 for anything that is not an audio frame. Answering OK
    // makes the codec carry on as if those bytes had been stored.
    if (samples == 0 || !state.header_written) {
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }
    if (auto written = file_io::write_all(state.file.get(), {buffer, bytes}); !written) {
        state.write_failure = written.error();
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    // The header has 24 bits for a frame size, so a larger one is held to the greatest value that
    // fits.
    auto size = static_cast<std::uint32_t>(std::min<size_t>(bytes, (1u << 24) - 1));
    // The first frame sets the minimum outright, so the field's starting value cannot win the
    // comparison. Frames of 900, 1200 and 300 bytes end with a minimum of 300 and a maximum of
    // 1200.
    state.info.min_frame_size = state.frame_number == 0 ? size : std::min(state.info.min_frame_size, size);
    state.info.max_frame_size = std::max(state.info.max_frame_size, size);
    ++state.frame_number;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// Called once when encoding ends, with the codec's final STREAMINFO: the writer takes its MD5 from it.
void take_final_stream_info(const FLAC__StreamEncoder*, const FLAC__StreamMetadata* metadata, void* client) {
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
        auto& state = *static_cast<EncoderState*>(client);
        std::memcpy(state.info.md5.data(), metadata->data.stream_info.md5sum, 16);
    }
}

// libFLAC accepts settings only before the encoder is initialised, so create calls this first. The
// chain stops at the first refusal and returns false.
bool configure(FLAC__StreamEncoder* encoder, std::uint32_t sample_rate, std::uint16_t channels, int bits) {
    bool ok = FLAC__stream_encoder_set_verify(encoder, false);
    ok = ok && FLAC__stream_encoder_set_channels(encoder, channels);
    ok = ok && FLAC__stream_encoder_set_bits_per_sample(encoder, static_cast<uint32_t>(bits));
    ok = ok && FLAC__stream_encoder_set_sample_rate(encoder, sample_rate);
    // The same size at which write_interleaved flushes, so a full queue is exactly one codec
    // block.
    ok = ok && FLAC__stream_encoder_set_blocksize(encoder, kBlockSize);
    // Has an effect on two-channel streams only. With the loose form off, the codec makes the
    // choice for each frame instead of reusing an earlier one.
    ok = ok && FLAC__stream_encoder_set_do_mid_side_stereo(encoder, true);
    ok = ok && FLAC__stream_encoder_set_loose_mid_side_stereo(encoder, false);
    ok = ok && FLAC__stream_encoder_set_max_lpc_order(encoder, 10);
    ok = ok && FLAC__stream_encoder_set_qlp_coeff_precision(encoder, 15);
    ok = ok && FLAC__stream_encoder_set_apodization(encoder, "tukey(0.4)");
    ok = ok && FLAC__stream_encoder_set_do_qlp_coeff_prec_search(encoder, false);
    ok = ok && FLAC__stream_encoder_set_do_exhaustive_model_search(encoder, false);
    ok = ok && FLAC__stream_encoder_set_min_residual_partition_order(encoder, 0);
    ok = ok && FLAC__stream_encoder_set_max_residual_partition_order(encoder, 6);
    // Lifts the tighter limits the streamable subset puts on block size, predictor order and
    // sample rate; the format's own limits still hold.
    ok = ok && FLAC__stream_encoder_set_streamable_subset(encoder, false);
    return ok;
}

// Picks out the refusals caused by the caller's format, so that create can word them apart from
// trouble with the encoder's settings.
bool is_stream_info_refusal(FLAC__StreamEncoderInitStatus status) {
    return status == FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_NUMBER_OF_CHANNELS ||
           status == FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_BITS_PER_SAMPLE ||
           status == FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_SAMPLE_RATE;
}

}  // namespace

template <int Bits>
FlacFrameWriter<Bits>::FlacFrameWriter(std::unique_ptr<EncoderState> state) : state_(std::move(state)) {}
// The moves and the destructor are defaulted here, after EncoderState is defined, because deleting
// or replacing the owned state needs the complete type.
template <int Bits>
FlacFrameWriter<Bits>::FlacFrameWriter(FlacFrameWriter&&) noexcept = default;
template <int Bits>
FlacFrameWriter<Bits>& FlacFrameWriter<Bits>::operator=(FlacFrameWriter&&) noexcept = default;
template <int Bits>
FlacFrameWriter<Bits>::~FlacFrameWriter() = default;

// Takes ownership of the descriptor and closes it on any failure. On success the file already
// holds a provisional header, and the offset stands where the first frame goes.
template <int Bits>
base::Result<FlacFrameWriter<Bits>, AudioFileError> FlacFrameWriter<Bits>::create(base::UniqueFd file,
                                                                                  std::uint32_t sample_rate,
                                                                                  std::uint16_t channels) {
    if (channels == 0) {
        return base::fail(error("flac encode: zero channels"));
    }
    auto state = std::make_unique<EncoderState>();
    state->file = std::move(file);
    // Read before anything is written, as this is the offset to come back to. It also turns away a
    // descriptor that cannot seek, such as a pipe, before any audio is encoded.
    auto header_position = file_io::position(state->file.get());
    if (!header_position) {
        return base::fail(error(fmt::format("flac read stream position: {}", header_position.error())));
    }
    state->header_position = *header_position;

    state->encoder.reset(FLAC__stream_encoder_new());
    if (!state->encoder) {
        return base::fail(error("flac encoder config: out of memory"));
    }
    if (!configure(state->encoder.get(), sample_rate, channels, Bits)) {
        return base::fail(error("flac encoder config: the encoder refused its settings"));
    }
    // Initialising already calls write_encoded with the codec's own marker and metadata;
    // header_written is still false, so nothing reaches the file. The null seek and tell callbacks
    // mean the codec never goes back to patch its header, which is left to finish.
    FLAC__StreamEncoderInitStatus status = FLAC__stream_encoder_init_stream(
        state->encoder.get(), write_encoded, nullptr, nullptr, take_final_stream_info, state.get());
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        const char* reason = FLAC__StreamEncoderInitStatusString[status];
        // This status only says that the encoder failed; its state names the actual cause.
        if (status == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR) {
            reason = FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(state->encoder.get())];
        }
        return base::fail(error(is_stream_info_refusal(status) ? fmt::format("flac stream info: {}", reason)
                                                               : fmt::format("flac encoder config: {}", reason)));
    }

    state->info.sample_rate = sample_rate;
    state->info.channels = channels;
    state->info.bits_per_sample = Bits;
    // Frame sizes, total and digest are not known yet. This copy holds their place, and it catches
    // a format that the header fields cannot express.
    auto header = stream_header(state->info);
    if (!header) {
        return base::fail(header.error());
    }
    if (auto written = file_io::write_all(state->file.get(), *header); !written) {
        return base::fail(error(fmt::format("flac write header: {}", written.error())));
    }
    state->header_length = header->size();
    state->header_written = true;
    try {
        // Room for one whole block, so the queue does not have to grow while samples are being
        // pushed.
        state->pending.reserve(std::size_t{channels} * kBlockSize);
    } catch (const std::bad_alloc&) {
        return base::fail(error("flac frame buffer: out of memory"));
    }
    return FlacFrameWriter(std::move(state));
}

// Calls may be of any length in whole frames and need not match the block size: full blocks go to
// the codec, the rest waits for the next call or for finish. When a 24-bit sample is out of range
// the call stops there, with the samples before it already queued or encoded.
template <int Bits>
base::Result<void, AudioFileError> FlacFrameWriter<Bits>::write_interleaved(std::span<const float> samples) {
    EncoderState& state = *state_;
    std::uint16_t channels = state.info.channels;
    if (samples.size() % channels != 0) {
        return base::fail(error(fmt::format("flac encode: {} samples is not a whole number of {}-channel frames",
                                            samples.size(), channels)));
    }
    // Rearranged from fed x channels + pending <= maximum, so that the sum on the next lines
    // cannot wrap.
    if (state.frames_fed > (std::numeric_limits<std::uint64_t>::max() - state.pending.size()) / channels) {
        return base::fail(error("flac encode: interleaved PCM sample count overflows"));
    }
    std::uint64_t already = state.frames_fed * channels + state.pending.size();
    // The whole call is checked against the limit before its first sample is queued, so a refusal
    // here leaves the stream as it was.
    TRY(checked_encoded_sample_count(already, samples.size()));

    std::size_t block_samples = std::size_t{channels} * kBlockSize;
    for (float x : samples) {
        state.pending.push_back(TRY(to_integer<Bits>(x)));
        // Equality is enough: samples arrive singly and the queue is emptied at each hit. A block
        // is a multiple of the channel count, so it ends on a frame boundary.
        if (state.pending.size() == block_samples) {
            TRY(flush_frame());
        }
    }
    return {};
}

// Hands the queue to the codec, a full block from write_interleaved or the short remainder from
// finish. The counter and the queue change only after the codec accepts, so a failure leaves both
// as they were.
template <int Bits>
base::Result<void, AudioFileError> FlacFrameWriter<Bits>::flush_frame() {
    EncoderState& state = *state_;
    // The codec counts samples per channel: 300 queued stereo samples are 150 frames.
    auto frames = static_cast<uint32_t>(state.pending.size() / state.info.channels);
    if (!FLAC__stream_encoder_process_interleaved(state.encoder.get(), state.pending.data(), frames)) {
        // Asked first, because after a failed write the encoder's state names only the callback,
        // not the system's reason.
        if (state.write_failure) {
            return base::fail(error(fmt::format("flac write frame: {}", *state.write_failure)));
        }
        return base::fail(
            error(fmt::format("flac encode frame: {}",
                              FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(state.encoder.get())])));
    }
    state.frames_fed += frames;
    state.pending.clear();
    return {};
}

// Uses up the writer and returns the descriptor, placed after the last frame. The order matters:
// flush the remainder, end the codec, build the header from the final figures, then overwrite the
// provisional one.
template <int Bits>
base::Result<base::UniqueFd, AudioFileError> FlacFrameWriter<Bits>::finish() && {
    EncoderState& state = *state_;
    if (!state.pending.empty()) {
        TRY(flush_frame());
    }
    // Writes out what the codec still holds and calls take_final_stream_info. Frame sizes and
    // digest are final only after this, so the header cannot be built earlier.
    if (!FLAC__stream_encoder_finish(state.encoder.get())) {
        if (state.write_failure) {
            return base::fail(error(fmt::format("flac write frame: {}", *state.write_failure)));
        }
        return base::fail(
            error(fmt::format("flac encode frame: {}",
                              FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(state.encoder.get())])));
    }
    // Every frame but the last holds a whole block, so both bounds name the stream's fixed block size; counting
    // the short last frame here would make decoders treat the stream as variable-sized and refuse to seek in it.
    state.info.min_block_size = kBlockSize;
    state.info.max_block_size = kBlockSize;
    // Counted per channel, not interleaved. A stream finished without samples gets 0 here, a total
    // that decode_flac_reader_inner refuses.
    state.info.total_samples = state.frames_fed;
    auto header = TRY(stream_header(state.info));
    // A longer header would run over the first frame and a shorter one would leave stale bytes in
    // front of it.
    if (header.size() != state.header_length) {
        return base::fail(error("flac STREAMINFO header changed size while finalizing"));
    }
    int fd = state.file.get();
    // Remembered so that the offset can be put back after the header is rewritten; otherwise the
    // caller's next write would land on the first frame.
    auto end = file_io::position(fd);
    if (!end) {
        return base::fail(error(fmt::format("flac read final position: {}", end.error())));
    }
    if (auto sought = file_io::seek_to(fd, state.header_position); !sought) {
        return base::fail(error(fmt::format("flac seek to header: {}", sought.error())));
    }
    if (auto written = file_io::write_all(fd, header); !written) {
        return base::fail(error(fmt::format("flac finalize header: {}", written.error())));
    }
    if (auto sought = file_io::seek_to(fd, *end); !sought) {
        return base::fail(error(fmt::format("flac seek to end: {}", sought.error())));
    }
    return std::move(state.file);
}

// The member templates are defined in this source file, so other sources can link against these
// two widths only.
template class FlacFrameWriter<16>;
template class FlacFrameWriter<24>;

// ---------------------------------------------------------------------------------------------------------------
// Reading

base::Result<std::size_t, std::string> FdByteSource::read(std::span<std::uint8_t> into) {
    return file_io::read_some(fd_, into);
}

namespace {

struct DecoderDeleter {
    void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};

// Shared by the decoder's callbacks and decode_flac_reader_inner. A callback cannot return an
// error text, so it stores one here and tells the codec to abort; the caller looks here after each
// codec call.
struct DecodeState {
    ByteSource* reader = nullptr;
    std::array<std::uint8_t, 4> marker{};
    std::size_t marker_left = 0;  // bytes of the marker, already read to check it, still to hand to the codec
    std::optional<std::string> read_failure;
    std::optional<std::string> stream_error;
    std::optional<std::string> format_failure;
    int stream_infos = 0;
    int vorbis_comments = 0;
    FLAC__StreamMetadata_StreamInfo info{};
    // False while metadata is read. take_frame refuses frames until it is set, as samples and
    // expected have no usable values before then.
    bool decoding = false;
    std::uint64_t expected = 0;
    std::vector<float>* samples = nullptr;
};

FLAC__StreamDecoderReadStatus read_bytes(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client) {
    auto& state = *static_cast<DecodeState*>(client);
    // An error noted by another callback does not stop the codec by itself; refusing more input
    // does.
    if (state.stream_error || state.format_failure) {
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    if (state.marker_left > 0) {
        // The codec may ask for less than is left: after a request for 3 bytes, marker_left is 1
        // and the next call copies from offset 3. The reader is not touched until the marker is
        // used up.
        std::size_t n = std::min(*bytes, state.marker_left);
        std::memcpy(buffer, state.marker.data() + (state.marker.size() - state.marker_left), n);
        state.marker_left -= n;
        *bytes = n;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    auto got = state.reader->read({buffer, *bytes});
    if (!got) {
        state.read_failure = got.error();
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    *bytes = *got;
    // An empty read is how the source signals its end, so it must be told apart from a short one.
    return *got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

void note_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client) {
    auto& state = *static_cast<DecodeState*>(client);
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
        if (++state.stream_infos == 1) {
            // Copied by value, since the metadata object belongs to the codec and need not outlive
            // the callback.
            state.info = metadata->data.stream_info;
        } else {
            state.format_failure = "flac decode: open: the stream has a second STREAMINFO block";
        }
    } else if (metadata->type == FLAC__METADATA_TYPE_VORBIS_COMMENT && ++state.vorbis_comments > 1) {
        state.format_failure = "flac decode: open: the stream has a second Vorbis comment block";
    }
}

void note_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client) {
    auto& state = *static_cast<DecodeState*>(client);
    // Keeps the first error, as libFLAC tries to find the next frame after damage and may then
    // report others that follow from it.
    if (!state.stream_error) {
        state.stream_error = FLAC__StreamDecoderErrorStatusString[status];
    }
}

// Turns the codec's separate channel buffers into interleaved floats at the end of the output. The
// channel count and depth of each frame are checked against STREAMINFO, because the reserved size
// and the scaling rest on them.
FLAC__StreamDecoderWriteStatus take_frame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* client) {
    auto& state = *static_cast<DecodeState*>(client);
    if (!state.decoding || state.stream_error) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    std::uint32_t channels = frame->header.channels;
    std::uint32_t bits = frame->header.bits_per_sample;
    if (channels != state.info.channels || bits != state.info.bits_per_sample) {
        state.format_failure = "flac decode: a frame disagrees with STREAMINFO on its channels or bit depth";
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // At 16 bits these are 32767 and 32768, so both ends of the integer range come out as exactly
    // 1.0 and -1.0.
    double positive = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1.0;
    double negative = std::ldexp(1.0, static_cast<int>(bits) - 1);
    std::vector<float>& out = *state.samples;
    for (std::uint32_t i = 0; i < frame->header.blocksize; ++i) {
        // Tested for each frame of samples before any is added, so the output never passes the
        // reserved size and never reallocates inside the callback. With 10 samples expected in
        // stereo, a sixth frame would make 12 and is refused.
        if (out.size() + channels > state.expected) {
            state.format_failure = fmt::format(
                "flac decode: format mismatch: STREAMINFO declares {} frames x {} channels = {} samples, but the "
                "stream contains more",
                state.info.total_samples, state.info.channels, state.expected);
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        for (std::uint32_t c = 0; c < channels; ++c) {
            double s = buffer[c][i];
            // Single precision, as the writers' scaling is inverted exactly for every value they produce.
            out.push_back(s >= 0 ? static_cast<float>(s / positive) : static_cast<float>(s / negative));
        }
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Most specific reason first: once a callback aborts, the decoder's own state says little more
// than that it was aborted.
std::string decoder_reason(const DecodeState& state, FLAC__StreamDecoder* decoder) {
    if (state.read_failure) {
        return *state.read_failure;
    }
    if (state.stream_error) {
        return *state.stream_error;
    }
    return FLAC__StreamDecoderStateString[FLAC__stream_decoder_get_state(decoder)];
}

// Reads the marker ahead of the codec and leaves it in the state for read_bytes to replay, so the
// source need not be able to seek. The loop gathers short reads; a stream that ends early fails
// the length test below.
base::Result<void, AudioFileError> check_marker(DecodeState& state) {
    std::size_t have = 0;
    while (have < state.marker.size()) {
        auto got = state.reader->read(std::span(state.marker).subspan(have));
        if (!got) {
            return base::fail(error(fmt::format("flac decode: open: {}", got.error())));
        }
        if (*got == 0) {
            break;
        }
        have += *got;
    }
    // libFLAC would skip a leading ID3 tag by itself, so this test is what refuses such a stream,
    // and with a clearer message than the general one.
    if (have >= 3 && std::memcmp(state.marker.data(), "ID3", 3) == 0) {
        return base::fail(error("flac decode: open: the stream begins with an ID3 tag instead of the fLaC marker"));
    }
    if (have < 4 || std::memcmp(state.marker.data(), "fLaC", 4) != 0) {
        return base::fail(error("flac decode: open: the stream does not begin with the fLaC marker"));
    }
    state.marker_left = state.marker.size();
    return {};
}

}  // namespace

// Works in two passes of the codec, metadata first and then audio, so that every size check is
// done before a sample is stored. The remaining limit is in bytes; without one, only the fixed
// sample limit applies.
base::Result<DecodedFlacPcm, AudioFileError> decode_flac_reader_inner(ByteSource& reader,
                                                                      std::optional<std::uint64_t> remaining_limit) {
    DecodeState state;
    state.reader = &reader;
    TRY(check_marker(state));

    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
    if (!decoder) {
        return base::fail(error("flac decode: open: out of memory"));
    }
    // The STREAMINFO digest is not compared with the samples. Both settings here must be made
    // before the decoder is initialised.
    FLAC__stream_decoder_set_md5_checking(decoder.get(), false);
    // STREAMINFO is delivered by default, but comment blocks are not; without this note_metadata
    // could not count them.
    FLAC__stream_decoder_set_metadata_respond(decoder.get(), FLAC__METADATA_TYPE_VORBIS_COMMENT);
    // No seek, tell, length or end-of-file callback is given: the source is read once from front
    // to back. The state is declared before the decoder, so it outlives it.
    if (FLAC__stream_decoder_init_stream(decoder.get(), read_bytes, nullptr, nullptr, nullptr, nullptr, take_frame,
                                         note_metadata, note_error, &state) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        return base::fail(error("flac decode: open: the decoder could not start"));
    }
    bool read_metadata = FLAC__stream_decoder_process_until_end_of_metadata(decoder.get());
    // Looked at before the return value, since an abort after a format failure would otherwise be
    // reported with a vaguer reason.
    if (state.format_failure) {
        return base::fail(error(*state.format_failure));
    }
    if (!read_metadata || state.read_failure || state.stream_infos == 0) {
        std::string reason = state.stream_infos == 0 && read_metadata && !state.read_failure
                                 ? std::string("the stream has no STREAMINFO block")
                                 : decoder_reason(state, decoder.get());
        return base::fail(error(fmt::format("flac decode: open: {}", reason)));
    }

    const FLAC__StreamMetadata_StreamInfo& info = state.info;
    if (info.bits_per_sample < 1 || info.bits_per_sample > 32) {
        return base::fail(error(fmt::format("flac decode: unsupported bit depth {}", info.bits_per_sample)));
    }
    // In FLAC a total of 0 means unknown. The count is needed here to size the buffer and to
    // notice a truncated or overlong stream.
    if (info.total_samples == 0) {
        return base::fail(error("flac decode: STREAMINFO has no total sample count"));
    }
    std::uint64_t expected = TRY(checked_decoded_sample_count(info.total_samples, info.channels));
    if (expected > std::numeric_limits<std::uint64_t>::max() / 4) {
        return base::fail(error("flac decode: decoded PCM byte count overflows u64"));
    }
    std::uint64_t bytes = expected * 4;
    // The declared size is refused before memory is claimed for it: 384000 bytes against a
    // remaining limit of 300000 stops here.
    if (remaining_limit && bytes > *remaining_limit) {
        return base::fail(
            error(fmt::format("flac decode: {} decoded PCM bytes exceed the {}-byte remaining aggregate limit", bytes,
                              *remaining_limit)));
    }
    DecodedFlacPcm decoded;
    try {
        // Can throw for lack of memory or for a length beyond what a vector can hold; both derive
        // from std::exception.
        decoded.samples.reserve(expected);
    } catch (const std::exception& failure) {
        return base::fail(
            error(fmt::format("flac decode: cannot reserve {} decoded PCM samples: {}", expected, failure.what())));
    }
    // reserve may give more room than asked for, so the real capacity is held to the limit as
    // well. The byte count sticks at the maximum instead of wrapping.
    std::uint64_t capacity = decoded.samples.capacity();
    std::uint64_t reserved_bytes = capacity > std::numeric_limits<std::uint64_t>::max() / 4
                                       ? std::numeric_limits<std::uint64_t>::max()
                                       : capacity * 4;
    if (remaining_limit && reserved_bytes > *remaining_limit) {
        return base::fail(
            error(fmt::format("flac decode: allocator reserved {} PCM bytes beyond the {}-byte remaining aggregate "
                              "limit",
                              reserved_bytes, *remaining_limit)));
    }

    state.expected = expected;
    state.samples = &decoded.samples;
    // Set last, once the target and the expected count are in place, because it opens take_frame
    // to audio.
    state.decoding = true;
    bool finished = FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
    if (state.format_failure) {
        return base::fail(error(*state.format_failure));
    }
    if (!finished || state.read_failure || state.stream_error) {
        return base::fail(error(fmt::format("flac decode: {}", decoder_reason(state, decoder.get()))));
    }
    // Only a shortfall is left to test, since take_frame has already stopped anything beyond the
    // expected count.
    if (decoded.samples.size() < expected) {
        return base::fail(error(fmt::format(
            "flac decode: truncated stream: STREAMINFO declares {} frames x {} channels = {} samples, decoded {}",
            info.total_samples, info.channels, expected, decoded.samples.size())));
    }
    decoded.sample_rate = info.sample_rate;
    decoded.channels = static_cast<std::uint16_t>(info.channels);
    // The capacity and not the sample count, so that it matches the memory measured against the
    // limit above.
    decoded.reserved_samples = capacity;
    return decoded;
}

}  // namespace quova_audio::flac
