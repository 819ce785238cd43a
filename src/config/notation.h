#pragma once
// The "visuell string" notation: any single-byte text written with printable characters only.
// Control characters, codes 127-255 and the characters ! # @ [ ] become bracketed tokens such as
// [CR] or [163]; decoding gives the original text back for every code.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// The token of one character, or the character itself.
std::string VisualChar(unsigned char c);
// Every character through VisualChar. Texts of any length.
std::string EncodeVisual(std::string_view text);
// A bracketed token ("[CR]", "[13]", "[$0D]"): the code when it is a number from 0 to 255 by the
// store's integer syntax, or exactly one of the 32 control-character tokens.
std::optional<std::uint8_t> ParseVisualToken(std::string_view token);
// Replaces the text by its decoded form. Bad tokens, and a "[" without a "]" within six
// characters, are dropped, and one box "Feil med visuell string" shows the undecoded text.
void DecodeVisual(std::string& text);

} // namespace korvel
