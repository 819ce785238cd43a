/*
 * Builds numbered ini section and key names by appending a decimal number to a word.
 */
#include "config/keys.h"

namespace korvel::keys {

std::string Numbered(std::string_view word, int n) {
    std::string name(word);
    name += std::to_string(n);
    return name;
}

} // namespace korvel::keys
