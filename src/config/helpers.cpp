/*
 * Stateless text and path helpers shared by the configuration code, plus the message boxes.
 * ParseIntSyntax and DigitsToInt both end in ParseDigits, which enforces the signed 32-bit range.
 * The extension helpers walk backwards from the end of a name and stop at a path separator.
 * ShowMessageBox catches every error of the box call, so showing a message cannot fail the caller.
 */
#include "config/helpers.h"

#include "platform/dialogs.h"
#include "platform/syserror.h"

#include <charconv>
#include <utility>

namespace korvel {
namespace {

bool IsPathSeparator(char c) {
    return c == '\\' || c == '/';
}

// Position (0-based) of the dot that begins the extension for ChangeExtIf, or npos.
std::size_t ChangeExtDot(std::string_view name) {
    // Unlike ExtPos, ':' also ends the walk, so "C:\a.b\file" and "C:file" have no extension dot.
    for (std::size_t i = name.size(); i > 0; --i) {
        const char c = name[i - 1];
        if (c == '.') {
            return i - 1;
        }
        if (IsPathSeparator(c) || c == ':') {
            break;
        }
    }
    return std::string_view::npos;
}

std::string ReplaceExt(std::string_view name, std::size_t dot, std::string_view ext) {
    std::string result(name.substr(0, dot)); // npos keeps the whole name
    result.append(ext);
    return result;
}

// Only ASCII a-z change; bytes above 127 are left as they are.
std::string AsciiUpper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return result;
}

// Digits of the given base, all of the text, with an optional minus before them.
std::optional<std::int32_t> ParseDigits(std::string_view digits, bool negative, int base) {
    if (digits.empty()) {
        return std::nullopt;
    }
    // Parsed as a wider magnitude so that -2147483648 fits before the sign is applied.
    std::uint64_t magnitude = 0;
    const auto [end, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    // Anything after the digits ("12a" in base 10) or a magnitude beyond 64 bits refuses the text.
    if (ec != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    // The negative limit is 2147483648 and the positive limit 2147483647, so "-2147483648" fits
    // and "2147483648" does not.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (magnitude > limit) {
        return std::nullopt;
    }
    const auto value = static_cast<std::int64_t>(magnitude);
    return static_cast<std::int32_t>(negative ? -value : value);
}

} // namespace

void ShowMessageBox(const std::string& caption, const std::string& text) {
    try {
        // If the box throws, the second try uses the application title and folds the caption into
        // the text, separated by two CRs.
        platform::ShowBox({caption, text, platform::BoxIcon::None, nullptr});
    } catch (...) {
        try {
            platform::ShowBox(
                {kApplicationTitle, caption + ":\r\r" + text, platform::BoxIcon::None, nullptr});
        } catch (...) {
            // Nothing left to show it with; a box is never the reason an operation fails.
        }
    }
}

void ShowSystemError(void* owner) {
    const std::uint32_t code = platform::LastSystemError();
    // Code 0 means no error is pending, so no box is shown.
    if (code == 0) {
        return;
    }
    platform::ShowBox({"Systemfeil " + std::to_string(code), platform::SystemErrorText(code),
                       platform::BoxIcon::Error, owner});
}

std::int32_t DigitsToInt(std::string_view text) {
    // Only '-' and digits are kept: "Linje 12" gives 12, "ab-12" gives -12. A '-' after the first
    // kept character gives 0, as do empty or out-of-range results.
    std::string kept;
    for (char c : text) {
        if (c == '-' || (c >= '0' && c <= '9')) {
            kept.push_back(c);
        }
    }
    std::string_view digits(kept);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (negative) {
        digits.remove_prefix(1);
    }
    if (digits.find('-') != std::string_view::npos) {
        return 0;
    }
    return ParseDigits(digits, negative, 10).value_or(0);
}

std::string SplitAtChar(char c, std::string& rest) {
    const std::size_t p = rest.find(c);
    if (p == std::string::npos) {
        // With no separator the whole text is returned and `rest` is left empty.
        return std::exchange(rest, std::string());
    }
    std::string head = rest.substr(0, p);
    // The separator itself belongs to neither part.
    rest.erase(0, p + 1);
    return head;
}

// Returns the dot's 1-based position, which is also the 0-based index after it: "file.nc" gives 5.
// It returns 0 when a separator or the start comes first.
std::size_t ExtPos(std::string_view fileName) {
    for (std::size_t i = fileName.size(); i > 0; --i) {
        const char c = fileName[i - 1];
        if (c == '.') {
            return i;
        }
        if (IsPathSeparator(c)) {
            return 0;
        }
    }
    return 0;
}

std::string ChangeExtIf(bool force, std::string_view fromExt, std::string_view toExt,
                        std::string_view fileName) {
    const std::size_t dot = ChangeExtDot(fileName);
    if (force) {
        // The extension is replaced, or appended when there is none: "A" with ".NC" gives "A.NC".
        return ReplaceExt(fileName, dot, toExt);
    }
    if (fromExt == toExt) {
        return std::string(fileName);
    }
    const std::string_view ext =
        dot == std::string_view::npos ? std::string_view() : fileName.substr(dot);
    // Only the file's extension is upper-cased, so `fromExt` must be given in upper case with its
    // dot: ".NC" matches "a.nc". A name without a dot matches only an empty `fromExt`.
    if (AsciiUpper(ext) == fromExt) {
        return ReplaceExt(fileName, dot, toExt);
    }
    return std::string(fileName);
}

std::string JoinFtpPath(std::string_view dir, std::string_view name) {
    std::string result;
    // The result always starts with '/': ("pub", "/x.nc") gives "/pub/x.nc". ("/", "x") gives
    // "/x", since a lone "/" gets no second slash.
    if (dir.empty() || dir.front() != '/') {
        result.push_back('/');
    }
    result.append(dir);
    if (result.size() > 1 && result.back() != '/') {
        result.push_back('/');
    }
    // Only one leading slash of the name is dropped.
    if (!name.empty() && name.front() == '/') {
        name.remove_prefix(1);
    }
    result.append(name);
    return result;
}

std::optional<std::int32_t> ParseIntSyntax(std::string_view text) {
    // Only spaces are skipped, not tabs; trailing blanks are refused by ParseDigits.
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    auto startsWith = [&](std::string_view prefix) {
        return text.size() >= prefix.size() && AsciiUpper(text.substr(0, prefix.size())) == prefix;
    };
    int base = 10;
    // "0x1F" starts with neither "$" nor "X", so it reaches the "0X" test; "x1F" and "$1f" are hex
    // as well.
    if (startsWith("$") || startsWith("X")) {
        text.remove_prefix(1);
        base = 16;
    } else if (startsWith("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    // from_chars would take a sign of its own; only digits may follow here.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        return std::nullopt;
    }
    // "-$80000000" reaches here as magnitude 2147483648, negative, and gives the smallest int32.
    return ParseDigits(text, negative, base);
}

} // namespace korvel
