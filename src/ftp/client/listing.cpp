/*
 * Parses LIST output. SplitListingLines cuts the raw data into lines. ParseUnixListLine splits one
 * line into space-separated tokens that keep their end offsets, looks for a month-day-time-or-year
 * triple preceded by a numeric size, and builds a DirEntry from it. The name is taken from the raw
 * line by offset rather than from tokens, so runs of spaces inside it survive. ResolveDate gives a
 * year to dates that lack one, working from the caller's now.
 */
#include "ftp/client/listing.h"

#include <array>
#include <charconv>
#include <cstring>

namespace korvel::ftp {

namespace {

struct Token {
    std::string_view text;
    std::size_t end; // offset just past the token in the line
};

// Only spaces separate tokens; a tab stays inside a token. end is kept so that the name can be cut
// from the line itself.
std::vector<Token> Tokens(std::string_view line) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > start)
            tokens.push_back({line.substr(start, i - start), i});
    }
    return tokens;
}

bool AllDigits(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// AllDigits rejects empty text, signs and blanks first. from_chars then fails on overflow, for
// example twenty digits into int64, which also gives nullopt.
template <typename Int> std::optional<Int> ToInt(std::string_view text) {
    Int value{};
    if (!AllDigits(text))
        return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Compares case-insensitively through ASCII lowering, so "DEC" gives 12. Text that is not three
// characters long, or matches no month, gives 0.
int MonthNumber(std::string_view text) {
    static constexpr std::array<const char*, 12> names = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    if (text.size() != 3)
        return 0;
    char lower[3];
    for (int i = 0; i < 3; ++i)
        lower[i] = (text[i] >= 'A' && text[i] <= 'Z') ? char(text[i] - 'A' + 'a') : text[i];
    for (std::size_t m = 0; m < names.size(); ++m)
        if (std::memcmp(lower, names[m], 3) == 0)
            return int(m) + 1;
    return 0;
}

// The type character at index 0 is left to KindOf. Only indices 1 to 9 are checked, so a trailing
// marker after the tenth character is accepted.
bool IsPermissions(std::string_view text) {
    if (text.size() < 10)
        return false;
    for (std::size_t i = 1; i < 10; ++i)
        if (!std::strchr("rwxsStTlL-", text[i]))
            return false;
    return true;
}

EntryKind KindOf(char c) {
    switch (c) {
    case 'd':
        return EntryKind::Directory;
    case '-':
        return EntryKind::File;
    case 'l':
        return EntryKind::Link;
    default:
        return EntryKind::Other;
    }
}

// "HH:MM" -> time, or nullopt.
std::optional<QTime> ClockTime(std::string_view text) {
    // "6:5" is accepted as 06:05. "24:00" or "12:60" make an invalid QTime and give nullopt.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto h = ToInt<int>(text.substr(0, colon));
    const auto m = ToInt<int>(text.substr(colon + 1));
    if (!h || !m)
        return std::nullopt;
    QTime t(*h, *m);
    return t.isValid() ? std::optional<QTime>(t) : std::nullopt;
}

// A month/day/time-or-year triple at tokens[m], preceded by the size.
struct DateAt {
    int month = 0;
    int day = 0;
    std::optional<QTime> time; // set for "HH:MM"; else year holds the year
    int year = 0;
};

std::optional<DateAt> DateFields(const std::vector<Token>& t, std::size_t m) {
    // t[m - 1] is the size token. Every position tried is at least 3, so m - 1 always indexes a
    // token.
    if (m + 2 >= t.size() || !AllDigits(t[m - 1].text))
        return std::nullopt;
    DateAt d;
    d.month = MonthNumber(t[m].text);
    const auto day = ToInt<int>(t[m + 1].text);
    if (d.month == 0 || !day || *day < 1 || *day > 31)
        return std::nullopt;
    d.day = *day;
    const std::string_view last = t[m + 2].text;
    if (auto clock = ClockTime(last)) {
        d.time = clock;
    } else if (last.size() == 4 && AllDigits(last)) {
        d.year = *ToInt<int>(last);
    } else {
        return std::nullopt;
    }
    return d;
}

QDateTime ResolveDate(const DateAt& d, const QDateTime& now) {
    // A date that carries a year gets midnight.
    if (!d.time)
        return QDateTime(QDate(d.year, d.month, d.day), QTime(0, 0));
    // Listings leave out the year of recent files; the newest year not beyond tomorrow fits. A
    // 29 February goes back to the last leap year.
    const QDateTime limit = now.addDays(1);
    // For example, when now is in January, a "Dec 15 06:53" in the current year lies beyond the
    // limit, so the previous year's December is returned. Eight years are tried; if none gives a
    // valid date, an invalid QDateTime is returned.
    for (int year = now.date().year(); year > now.date().year() - 8; --year) {
        const QDate date(year, d.month, d.day);
        if (!date.isValid())
            continue;
        QDateTime candidate(date, *d.time);
        if (candidate <= limit)
            return candidate;
    }
    return {};
}

} // namespace

// Empty data gives no lines. "a\r\nb\n" gives "a" and "b", with no empty line after the last LF.
// Empty lines in between are kept.
std::vector<std::string> SplitListingLines(std::string_view data) {
    std::vector<std::string> lines;
    while (!data.empty()) {
        const auto lf = data.find('\n');
        std::string_view line = data.substr(0, lf);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        if (lf == std::string_view::npos)
            break;
        data.remove_prefix(lf + 1);
    }
    return lines;
}

std::optional<DirEntry> ParseUnixListLine(std::string_view line, const QDateTime& now) {
    const std::vector<Token> t = Tokens(line);
    // Seven tokens is the least a line with a date position of 3 can have: permissions, size,
    // month, day, time or year, name, and one more token before the size.
    if (t.size() < 7 || !IsPermissions(t[0].text))
        return std::nullopt;

    // The date's position depends on whether owner and group are both shown; the usual one with
    // both is tried first so that a month-like owner name cannot mislead.
    std::vector<std::size_t> positions = {5, 4, 3};
    // Later positions cover listings with extra columns before the size.
    for (std::size_t m = 6; m + 2 < t.size(); ++m)
        positions.push_back(m);
    for (std::size_t m : positions) {
        if (m + 3 > t.size())
            continue;
        const auto date = DateFields(t, m);
        if (!date)
            continue;
        const auto size = ToInt<std::int64_t>(t[m - 1].text);
        // In "-rw-r--r-- 1 u g 31 Dec 15 06:53 name" the date is at token 5, the size is token 4
        // ("31"), and the name starts one character after the end of "06:53".
        const std::size_t nameStart = t[m + 2].end + 1; // exactly one blank before the name
        // Once a date matches, a bad size or a missing name rejects the line; no other position is
        // tried.
        if (!size || nameStart >= line.size())
            return std::nullopt;

        DirEntry entry;
        entry.kind = KindOf(t[0].text[0]);
        entry.size = *size;
        entry.modified = ResolveDate(*date, now);
        std::string_view name = line.substr(nameStart);
        // Only links are cut at " -> "; a plain file whose name contains " -> " keeps its whole
        // name.
        if (entry.kind == EntryKind::Link) {
            const auto arrow = name.find(" -> ");
            if (arrow != std::string_view::npos)
                name = name.substr(0, arrow);
        }
        if (name.empty())
            return std::nullopt;
        entry.name = std::string(name);
        return entry;
    }
    return std::nullopt;
}

} // namespace korvel::ftp
