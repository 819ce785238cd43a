/*
 * Extracts values from reply texts given whole, code included: the PASV address and port, the EPSV
 * port, a quoted path, the MDTM time, a SIZE value, and the byte count from a "(N bytes)" note.
 * Each parser returns nullopt instead of throwing, and ToInt accepts only unsigned decimal digits.
 * Most parsers skip the code with AfterCode, while ParseEpsvReply and ParseTransferSize search the
 * whole text.
 */
#include "ftp/client/replies.h"

#include <charconv>
#include <vector>

namespace korvel::ftp {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Text after the three-digit code and its separator.
std::string_view AfterCode(std::string_view text) {
    // Text of four characters or fewer, such as a bare "226 ", gives an empty view.
    return text.size() > 4 ? text.substr(4) : std::string_view();
}

template <typename Int> std::optional<Int> ToInt(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    for (char c : text)
        if (!IsDigit(c))
            return std::nullopt;
    Int value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::optional<HostPort> ParsePasvReply(std::string_view text) {
    text = AfterCode(text);
    // The six numbers are the first run of digit groups joined by commas; brackets are optional.
    for (std::size_t start = 0; start < text.size(); ++start) {
        // A scan starts only at the first digit of a run, so "(h1,h2,h3,h4,4,1)" is tried from h1
        // and not from inside a number. A number above 255 or a missing comma abandons that start,
        // and the scan moves on.
        if (!IsDigit(text[start]) || (start > 0 && IsDigit(text[start - 1])))
            continue;
        std::vector<int> numbers;
        std::size_t i = start;
        while (numbers.size() < 6) {
            std::size_t j = i;
            while (j < text.size() && IsDigit(text[j]))
                ++j;
            const auto n = ToInt<int>(text.substr(i, j - i));
            if (!n || *n > 255)
                break;
            numbers.push_back(*n);
            if (numbers.size() < 6 && (j >= text.size() || text[j] != ','))
                break;
            i = j + 1;
        }
        if (numbers.size() == 6) {
            HostPort hp;
            hp.ipv4 = std::uint32_t(numbers[0]) << 24 | std::uint32_t(numbers[1]) << 16 |
                      std::uint32_t(numbers[2]) << 8 | std::uint32_t(numbers[3]);
            // The last two numbers form the port: 4,1 gives 4 * 256 + 1 = 1025.
            hp.port = std::uint16_t(numbers[4] * 256 + numbers[5]);
            // A port of 0 rejects the whole reply; later runs of digits are not tried.
            if (hp.port == 0)
                return std::nullopt;
            return hp;
        }
    }
    return std::nullopt;
}

std::optional<std::uint16_t> ParseEpsvReply(std::string_view text) {
    const auto open = text.find('(');
    if (open == std::string_view::npos || open + 5 > text.size())
        return std::nullopt;
    // Any character may serve as the delimiter if it appears three times after the bracket:
    // "(|||6446|)" gives 6446.
    const char delim = text[open + 1];
    if (text[open + 2] != delim || text[open + 3] != delim)
        return std::nullopt;
    const auto close = text.find(delim, open + 4);
    if (close == std::string_view::npos)
        return std::nullopt;
    const auto port = ToInt<unsigned>(text.substr(open + 4, close - open - 4));
    if (!port || *port == 0 || *port > 65535)
        return std::nullopt;
    return std::uint16_t(*port);
}

std::optional<std::string> ParseQuotedPath(std::string_view text) {
    text = AfterCode(text);
    const auto open = text.find('"');
    if (open == std::string_view::npos) {
        // Some old servers answer without quotes: the first word is the path.
        const std::string_view rest = Trim(text);
        if (rest.empty())
            return std::nullopt;
        return std::string(rest.substr(0, rest.find(' ')));
    }
    std::string path;
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] != '"') {
            path += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
            path += '"';
            ++i;
        } else {
            return path;
        }
    }
    return std::nullopt; // no closing quote
}

std::optional<QDateTime> ParseMdtmReply(std::string_view text) {
    text = Trim(AfterCode(text));
    if (text.size() < 14)
        return std::nullopt;
    // Expects YYYYMMDDHHMMSS in UTC. A fraction after a '.' is allowed and ignored, and the result
    // is converted to local time.
    const auto field = [&](std::size_t pos, std::size_t len) {
        return ToInt<int>(text.substr(pos, len));
    };
    const auto y = field(0, 4), mo = field(4, 2), d = field(6, 2), h = field(8, 2),
               mi = field(10, 2), s = field(12, 2);
    if (!y || !mo || !d || !h || !mi || !s)
        return std::nullopt;
    if (text.size() > 14 && text[14] != '.')
        return std::nullopt;
    const QDateTime utc(QDate(*y, *mo, *d), QTime(*h, *mi, *s), Qt::UTC);
    // Year 0 is rejected even though QDate accepts it.
    if (!utc.isValid() || *y == 0)
        return std::nullopt;
    return utc.toLocalTime();
}

std::optional<std::int64_t> ParseSizeReply(std::string_view text) {
    // "213 1234" gives 1234; any text after the digits, other than blanks, makes it nullopt.
    return ToInt<std::int64_t>(Trim(AfterCode(text)));
}

std::optional<std::int64_t> ParseTransferSize(std::string_view text) {
    // The last "(N bytes)" in the text counts, and its number must be digits only.
    const auto bytes = text.rfind(" bytes)");
    if (bytes == std::string_view::npos)
        return std::nullopt;
    const auto open = text.rfind('(', bytes);
    if (open == std::string_view::npos)
        return std::nullopt;
    return ToInt<std::int64_t>(text.substr(open + 1, bytes - open - 1));
}

} // namespace korvel::ftp
