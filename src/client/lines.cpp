#include "client/lines.h"

#include "config/helpers.h"
#include "config/keys.h"
#include "config/store.h"
#include "platform/files.h"

#include <string_view>
#include <utility>

namespace korvel {
namespace {

std::string Trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return std::string(text);
}

// A setting read as text replaces `value` only when it is an integer.
void ReadIntOver(const std::string& file, const keys::IntSetting& setting, int& value) {
    const std::string text = ReadSetting(file, std::string(setting.section),
                                         std::string(setting.key), std::to_string(value));
    if (const auto parsed = ParseIntSyntax(text))
        value = *parsed;
}

constexpr std::size_t kItemNameChars = 12;
constexpr std::size_t kItemPad = 13;
constexpr std::size_t kItemCommentChars = 50;

} // namespace

ServerLine ReadServerLine(const std::string& localIniFile, int line) {
    using namespace keys::local;
    const std::string section(FTPUser.section);
    ServerLine result;
    const std::string entry = ReadSetting(localIniFile, section, FTPUser.Key(line), "");
    if (const std::size_t slash = entry.find('/'); slash != std::string::npos) {
        result.user = entry.substr(0, slash);
        result.password = entry.substr(slash + 1);
    } else {
        result.user = entry;
        result.password = ReadSharedSetting(keys::shared::FTPPassord);
    }
    result.host = ReadSetting(localIniFile, std::string(FTPHost.section), FTPHost.Key(line), "");
    return result;
}

ftp::ClientOptions ReadClientOptions(const std::string& localIniFile, ftp::ClientOptions base) {
    using namespace keys::local;
    const bool passiv = ReadBool(localIniFile, Passiv);
    base.passive =
        ReadBool(localIniFile, std::string(keys::kFTPClient), std::string(kPassiveKey), passiv);
    ReadIntOver(localIniFile, DataPortMax, base.dataPortMax);
    ReadIntOver(localIniFile, DataPortMin, base.dataPortMin);
    ReadIntOver(localIniFile, ClientPort, base.port);
    if (std::string ip = ReadSetting(localIniFile, ExternalIP); !ip.empty())
        base.externalAddress = std::move(ip);
    return base;
}

std::vector<std::string> ReadLineNames(const std::string& localIniFile, const std::string& section,
                                       const std::string& word) {
    std::vector<std::string> names;
    for (int n = 1;; ++n) {
        std::string name = ReadSetting(localIniFile, section, keys::Numbered(word, n), "");
        if (name.empty())
            return names;
        names.push_back(std::move(name));
    }
}

std::vector<std::string> ReadLocalProgramList(const std::string& directory) {
    std::vector<std::string> items;
    platform::SharedFile file(directory + "\\Index.Tbl");
    if (!file.open(platform::ShareOpen::ReadShared))
        return items;
    bool heading = true;
    while (!file.atEnd()) {
        QByteArray raw = file.readLine();
        if (raw.endsWith('\n'))
            raw.chop(1);
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (std::exchange(heading, false))
            continue;
        const std::string line = raw.toStdString();
        const std::size_t tab = line.find('\t');
        std::string head = line.substr(0, tab);
        const std::string rest = tab == std::string::npos ? "" : line.substr(tab + 1);
        const std::int32_t key = DigitsToInt(head);
        auto at = items.begin();
        while (at != items.end() && DigitsToInt(at->substr(0, kItemNameChars)) < key)
            ++at;
        if (head.size() < kItemPad)
            head.resize(kItemPad, ' ');
        items.insert(at, head + Trimmed(rest));
    }
    return items;
}

std::string ItemName(const std::string& item) {
    return Trimmed(std::string_view(item).substr(0, kItemNameChars));
}

std::string ItemComment(const std::string& item) {
    if (item.size() <= kItemNameChars)
        return {};
    return Trimmed(std::string_view(item).substr(kItemNameChars, kItemCommentChars));
}

} // namespace korvel
