/*
 * Converts text to and from the visuell string notation. Encoding maps each byte through
 * VisualChar. Decoding scans for '[' and looks for ']' within a six-character window. It
 * upper-cases the token and passes it to ParseVisualToken. Any fault drops that piece, shows one
 * box after the scan, and still replaces the text.
 */
#include "config/notation.h"

#include "config/helpers.h"
#include "platform/text.h"

#include <array>

namespace korvel {
namespace {

// The index is the control code, 0 to 31.
constexpr std::array<std::string_view, 32> kControlNames = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",   "TAB", "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "XON", "DC2", "XOFF", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",   "US",
};

// Longest token, brackets included ("[XOFF]", "[255]").
constexpr std::size_t kMaxTokenLength = 6;

bool WrittenAsNumber(unsigned char c) {
    // '[' and ']' are written as numbers, so a literal bracket in the text never starts a token
    // when decoded.
    return c >= 127 || c == '!' || c == '#' || c == '@' || c == '[' || c == ']';
}

} // namespace

std::string VisualChar(unsigned char c) {
    if (c < kControlNames.size()) {
        return "[" + std::string(kControlNames[c]) + "]";
    }
    if (WrittenAsNumber(c)) {
        return "[" + std::to_string(c) + "]";
    }
    return std::string(1, static_cast<char>(c));
}

std::string EncodeVisual(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        result += VisualChar(static_cast<unsigned char>(c));
    }
    return result;
}

std::optional<std::uint8_t> ParseVisualToken(std::string_view token) {
    // "[]" and anything shorter cannot hold a token.
    if (token.size() < 3) {
        return std::nullopt;
    }
    // The inner text is tried as a number first, so "[$0D]" and "[13]" both give 13. Only failing
    // that is it compared with the names.
    const auto number = ParseIntSyntax(token.substr(1, token.size() - 2));
    if (number && *number >= 0 && *number <= 255) {
        return static_cast<std::uint8_t>(*number);
    }
    for (std::size_t code = 0; code < kControlNames.size(); ++code) {
        if (token == VisualChar(static_cast<unsigned char>(code))) {
            return static_cast<std::uint8_t>(code);
        }
    }
    return std::nullopt;
}

void DecodeVisual(std::string& text) {
    // Texts without '[' or shorter than 3 characters stay unchanged and never raise the box.
    if (text.size() < 3 || text.find('[') == std::string::npos) {
        return;
    }
    std::string result;
    result.reserve(text.size());
    bool fault = false;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '[') {
            result.push_back(text[i]);
            ++i;
            continue;
        }
        // The window reaches at most six characters from '[', exactly enough for "[XOFF]". A ']'
        // further away counts as missing.
        const std::string_view window = std::string_view(text).substr(i, kMaxTokenLength);
        const std::size_t close = window.find(']');
        if (close == std::string_view::npos) {
            fault = true; // the "[" is dropped; what follows is read as plain text
            ++i;
            continue;
        }
        // Upper-casing lets "[cr]" and "[$0d]" decode like "[CR]" and "[$0D]".
        const auto code = ParseVisualToken(UpperText(window.substr(0, close + 1)));
        if (code) {
            result.push_back(static_cast<char>(*code));
        } else {
            // A bad token is dropped whole, brackets included.
            fault = true;
        }
        i += close + 1;
    }
    if (fault) {
        // The box shows the text before decoding, since `text` is replaced only afterwards.
        ShowMessageBox("Feil med visuell string", text);
    }
    text = std::move(result);
}

} // namespace korvel
