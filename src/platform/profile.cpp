#include "platform/profile.h"

#include "platform/text.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvel::platform {
namespace {

// One lock for every profile write of the process: a write reads, changes and replaces the whole
// file, so two unserialized writes of different keys would lose one of them.
std::mutex writeMutex;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    // 0x1A is the end-of-file mark that old editors leave behind.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\x1A';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && UpperText(a) == UpperText(b);
}

struct Line {
    enum class Kind { Other, Blank, Section, Key };
    Kind kind = Kind::Other;
    std::size_t begin = 0;      // first byte of the line
    std::size_t contentEnd = 0; // before its CR LF or LF
    std::size_t end = 0;        // after its line end
    std::string_view name;      // section or key name, trimmed
    std::size_t valueStart = 0; // after "=" and the blanks that follow it
    std::string_view value;     // trimmed
};

Line Classify(std::string_view content, std::size_t begin, std::size_t contentEnd,
              std::size_t end) {
    Line line;
    line.begin = begin;
    line.contentEnd = contentEnd;
    line.end = end;
    std::size_t start = begin;
    if (begin == 0 && content.substr(0, kBom.size()) == kBom)
        start = kBom.size();
    const std::string_view text = content.substr(start, contentEnd - start);
    const std::string_view trimmed = Trim(text);
    if (trimmed.empty()) {
        line.kind = Line::Kind::Blank;
        return line;
    }
    if (trimmed.front() == ';')
        return line;
    if (trimmed.front() == '[') {
        std::string_view name = trimmed.substr(1);
        name = name.substr(0, name.find(']'));
        line.kind = Line::Kind::Section;
        line.name = Trim(name);
        return line;
    }
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos)
        return line;
    line.name = Trim(text.substr(0, eq));
    if (line.name.empty())
        return line;
    line.kind = Line::Kind::Key;
    std::size_t valueStart = start + eq + 1;
    while (valueStart < contentEnd && IsBlank(content[valueStart]))
        ++valueStart;
    line.valueStart = valueStart;
    line.value = Trim(content.substr(valueStart, contentEnd - valueStart));
    return line;
}

std::vector<Line> Parse(std::string_view content) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < content.size()) {
        const std::size_t lf = content.find('\n', pos);
        const std::size_t end = lf == std::string_view::npos ? content.size() : lf + 1;
        std::size_t contentEnd = lf == std::string_view::npos ? content.size() : lf;
        // Only a CR before an LF is part of the line end; a lone CR at the end of the file is not.
        if (lf != std::string_view::npos && contentEnd > pos && content[contentEnd - 1] == '\r')
            --contentEnd;
        lines.push_back(Classify(content, pos, contentEnd, end));
        pos = end;
    }
    return lines;
}

// Lines [header, end) of the first section of that name.
struct Span {
    std::size_t header;
    std::size_t end;
};

std::optional<Span> FindSection(const std::vector<Line>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != Line::Kind::Section || !SameName(lines[i].name, section))
            continue;
        std::size_t end = i + 1;
        while (end < lines.size() && lines[end].kind != Line::Kind::Section)
            ++end;
        return Span{i, end};
    }
    return std::nullopt;
}

const Line* FindKey(const std::vector<Line>& lines, const Span& span, std::string_view key) {
    for (std::size_t i = span.header + 1; i < span.end; ++i) {
        if (lines[i].kind == Line::Kind::Key && SameName(lines[i].name, key))
            return &lines[i];
    }
    return nullptr;
}

std::string_view NewLine(std::string_view content) {
    const std::size_t lf = content.find('\n');
    if (lf == std::string_view::npos || (lf > 0 && content[lf - 1] == '\r'))
        return "\r\n";
    return "\n";
}

// The content with a new section (and, when given, its first key) appended at the end, after a
// blank line that sets it off from what is above.
std::string AppendSection(std::string_view content, std::string_view section,
                          std::optional<std::pair<std::string_view, std::string_view>> entry) {
    const std::string_view nl = NewLine(content);
    std::string out(content);
    const std::vector<Line> lines = Parse(content);
    if (!out.empty() && out.back() != '\n')
        out += nl;
    if (!lines.empty() && lines.back().kind != Line::Kind::Blank)
        out += nl;
    out += '[';
    out += section;
    out += ']';
    out += nl;
    if (entry) {
        out += entry->first;
        out += '=';
        out += entry->second;
        out += nl;
    }
    return out;
}

std::optional<std::string> ReadFileBytes(const QString& hostPath) {
    QFile file(hostPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(kProfileFileMax);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool Commit(const QString& hostPath, const std::string& content) {
    QSaveFile file(hostPath);
    // Unbuffered, so that a short write shows here: Qt commits a file whose buffered data failed
    // to reach the disk.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const auto size = static_cast<qint64>(content.size());
    // On the disk before it takes the old file's place, so a power cut leaves one or the other.
    if (file.write(content.data(), size) != size || file.error() != QFileDevice::NoError ||
        ::fsync(file.handle()) != 0) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// Reads the file for a change: nullopt when it exists but must not or cannot be rewritten.
std::optional<std::string> ContentToChange(const QString& hostPath) {
    const QFileInfo info(hostPath);
    if (!info.exists())
        return std::string();
    if (!info.isFile() || !IsProfileWritable(hostPath) || info.size() > kProfileFileMax)
        return std::nullopt;
    return ReadFileBytes(hostPath);
}

} // namespace

std::optional<std::string> FindProfileValue(std::string_view content, std::string_view section,
                                            std::string_view key) {
    section = Trim(section);
    key = Trim(key);
    const std::vector<Line> lines = Parse(content);
    const auto span = FindSection(lines, section);
    if (!span)
        return std::nullopt;
    const Line* line = FindKey(lines, *span, key);
    if (!line)
        return std::nullopt;
    std::string_view value = line->value;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    // The profile functions hand out C strings: a zero byte ends the value.
    value = value.substr(0, value.find('\0'));
    return std::string(value.substr(0, kProfileValueMax));
}

bool HasProfileSection(std::string_view content, std::string_view section) {
    return FindSection(Parse(content), Trim(section)).has_value();
}

std::string SetProfileValue(std::string_view content, std::string_view section,
                            std::string_view key, std::string_view value) {
    section = Trim(section);
    key = Trim(key);
    const std::vector<Line> lines = Parse(content);
    const auto span = FindSection(lines, section);
    if (!span)
        return AppendSection(content, section, std::pair{key, value});

    std::string out;
    if (const Line* line = FindKey(lines, *span, key)) {
        out.append(content.substr(0, line->valueStart));
        out.append(value);
        out.append(content.substr(line->contentEnd));
        return out;
    }

    // After the section's last line that is not blank, so blank lines before the next section
    // stay where they are.
    std::size_t last = span->header;
    for (std::size_t i = span->header + 1; i < span->end; ++i) {
        if (lines[i].kind != Line::Kind::Blank)
            last = i;
    }
    const Line& after = lines[last];
    const std::string_view nl = NewLine(content);
    out.append(content.substr(0, after.end));
    if (after.end == after.contentEnd)
        out.append(nl); // the last line of the file had no line end
    out.append(key);
    out += '=';
    out.append(value);
    out.append(nl);
    out.append(content.substr(after.end));
    return out;
}

std::string AddProfileSection(std::string_view content, std::string_view section) {
    section = Trim(section);
    if (HasProfileSection(content, section))
        return std::string(content);
    return AppendSection(content, section, std::nullopt);
}

bool IsWritableProfileEntry(std::string_view section, std::string_view key,
                            std::string_view value) {
    constexpr std::string_view breaks("\r\n\0", 3);
    section = Trim(section);
    key = Trim(key);
    if (section.empty() || key.empty())
        return false;
    if (section.find_first_of(breaks) != std::string_view::npos ||
        key.find_first_of(breaks) != std::string_view::npos ||
        value.find_first_of(breaks) != std::string_view::npos)
        return false;
    return section.find(']') == std::string_view::npos && key.find('=') == std::string_view::npos &&
           key.front() != '[' && key.front() != ';';
}

std::string ReadProfileString(const QString& hostPath, std::string_view section,
                              std::string_view key, std::string_view def) {
    if (const auto content = ReadFileBytes(hostPath)) {
        if (auto value = FindProfileValue(*content, section, key))
            return std::move(*value);
    }
    return std::string(def.substr(0, kProfileValueMax));
}

bool WriteProfileString(const QString& hostPath, std::string_view section, std::string_view key,
                        std::string_view value) {
    if (hostPath.isEmpty() || !IsWritableProfileEntry(section, key, value))
        return false;
    std::lock_guard lock(writeMutex);
    const auto content = ContentToChange(hostPath);
    if (!content)
        return false;
    const std::string changed = SetProfileValue(*content, section, key, value);
    if (changed == *content && QFileInfo::exists(hostPath))
        return true;
    return Commit(hostPath, changed);
}

bool ProfileHasSection(const QString& hostPath, std::string_view section) {
    const auto content = ReadFileBytes(hostPath);
    return content && HasProfileSection(*content, section);
}

bool EnsureProfileSection(const QString& hostPath, std::string_view section) {
    if (hostPath.isEmpty() || !IsWritableProfileEntry(section, "x", ""))
        return false;
    std::lock_guard lock(writeMutex);
    const auto content = ContentToChange(hostPath);
    if (!content)
        return ProfileHasSection(hostPath, section);
    const std::string changed = AddProfileSection(*content, section);
    if (changed == *content && QFileInfo::exists(hostPath))
        return true;
    return Commit(hostPath, changed);
}

bool IsProfileWritable(const QString& hostPath) {
    const QByteArray path = QFile::encodeName(hostPath);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        const QByteArray dir = QFile::encodeName(QFileInfo(hostPath).absolutePath());
        return ::access(dir.constData(), W_OK) == 0;
    }
    return ::access(path.constData(), W_OK) == 0 && (st.st_mode & 0222) != 0;
}

} // namespace korvel::platform
