/*
 * Renders the reason a read failed as one line of text, adding the underlying detail where the
 * variant carries one.
 */
#include "stavel/musicxml/error.h"

namespace stavel_musicxml::error {

std::string ParseError::message() const {
    struct Display {
        std::string operator()(const Xml& xml) const { return "XML parse error: " + xml.error.display(); }
        std::string operator()(const NoPartList&) const { return "score has no part-list"; }
        std::string operator()(const MxlNoRootfile&) const { return ".mxl container lists no rootfile"; }
        std::string operator()(const Zip& zip) const { return "zip error: " + zip.message; }
        std::string operator()(const Io& io) const { return "I/O error: " + io.message; }
        std::string operator()(const NoParts&) const { return "score contains no parts"; }
    };
    // The visitor needs an overload for each alternative, so a new reason without its text does
    // not compile.
    return std::visit(Display{}, reason);
}

}  // namespace stavel_musicxml::error
