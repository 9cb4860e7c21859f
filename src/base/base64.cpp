/*
 * Converts bytes to base64 text and back by packing three bytes, or four 6-bit values, into one
 * 24-bit group. Encoding cannot fail, while decoding first runs the full length, alphabet and
 * padding check. The decoding loop depends on that check and tests nothing itself. Both directions
 * use the same alphabet, whose inverse table is computed at compile time.
 */
#include "base/base64.h"

#include <array>

namespace base {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t not_in_alphabet = 0xff;

// Inverts the alphabet: 'A' maps to 0 and '/' to 63. Everything else, "=" included, keeps the 0xff
// mark, which cannot be mistaken for a value below 64.
constexpr std::array<std::uint8_t, 256> decoding_table() {
    std::array<std::uint8_t, 256> table{};
    table.fill(not_in_alphabet);
    for (std::uint8_t i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = i;
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> sextet_of = decoding_table();

std::uint8_t sextet(char c) {
    // Where char is signed, a byte above 0x7f would be a negative index without the cast.
    return sextet_of[static_cast<unsigned char>(c)];
}

}  // namespace

std::string_view message(Base64Error error) {
    switch (error) {
        case Base64Error::LengthNotMultipleOfFour:
            return "base64 text length is not a multiple of four";
        case Base64Error::InvalidCharacter:
            return "base64 text contains a character outside its alphabet";
        case Base64Error::NoncanonicalPadding:
            return "base64 text has padding bits that are not zero";
    }
    return "base64 text is invalid";
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string text;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // "Man" packs to 0x4D616E, which splits into 19, 22, 5 and 46, giving "TWFu".
        std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        text.push_back(alphabet[(group >> 18) & 63]);
        text.push_back(alphabet[(group >> 12) & 63]);
        text.push_back(alphabet[(group >> 6) & 63]);
        text.push_back(alphabet[group & 63]);
    }
    std::size_t left = bytes.size() - i;
    // One leftover byte fills two characters, the second padded with four zero bits: "M" gives
    // "TQ==". Two leftover bytes fill three: "Ma" gives "TWE=".
    if (left == 1) {
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        text.push_back(alphabet[(group >> 18) & 63]);
        text.push_back(alphabet[(group >> 12) & 63]);
        text.append("==");
    } else if (left == 2) {
        std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        text.push_back(alphabet[(group >> 18) & 63]);
        text.push_back(alphabet[(group >> 12) & 63]);
        text.push_back(alphabet[(group >> 6) & 63]);
        text.push_back('=');
    }
    return text;
}

Result<std::size_t, Base64Error> base64_decoded_length(std::string_view text) {
    if (text.size() % 4 != 0) {
        return fail(Base64Error::LengthNotMultipleOfFour);
    }
    std::size_t padding = 0;
    while (padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    if (padding > 2) {
        return fail(Base64Error::InvalidCharacter);
    }
    std::size_t data = text.size() - padding;
    for (std::size_t i = 0; i < data; ++i) {
        if (sextet(text[i]) == not_in_alphabet) {
            return fail(Base64Error::InvalidCharacter);
        }
    }
    if (padding > 0) {
        // One "=" leaves two bits of the last character unused, two leave four; canonical text has them clear.
        std::uint8_t unused_bits = padding == 1 ? 0x3 : 0xf;
        // More than zero and at most two "=" in a multiple of four leaves at least two data
        // characters, so the index is valid. "TR==" fails here: 'R' is 17, and 17 & 0xf is 1.
        if ((sextet(text[data - 1]) & unused_bits) != 0) {
            return fail(Base64Error::NoncanonicalPadding);
        }
    }
    return text.size() / 4 * 3 - padding;
}

Result<std::vector<std::uint8_t>, Base64Error> base64_decode(std::string_view text) {
    std::size_t length = TRY(base64_decoded_length(text));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            // Padding counts as zero bits so that the real bits keep their place in the group.
            group = (group << 6) | (c == '=' ? 0 : sextet(c));
        }
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        bytes.push_back(static_cast<std::uint8_t>(group));
    }
    // Cuts off the bytes that came from padding: "TQ==" decodes to 4D 00 00 and is trimmed to
    // length 1.
    bytes.resize(length);
    return bytes;
}

}  // namespace base
