// The file-system events: every command finds its line anew from the user name and maps the
// peer's absolute path onto that line's directory. A path that could leave the directory takes
// the command's failure path.

#include "config/helpers.h"
#include "config/keys.h"
#include "config/notation.h"
#include "config/store.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/syserror.h"
#include "platform/text.h"
#include "server/line_paths.h"
#include "server/server_modul.h"

#include <QDir>
#include <QFileInfo>

namespace korvel {
namespace {

// The failure text of a path that the mapping refuses.
constexpr char kRefusedName[] = "Ulovlig navn";

// The last characters of name, as many as filter has, upper-cased, equal filter; or a numbered
// file such as PRG.001.
bool Listed(const std::string& name, const std::string& filter) {
    // Every file is listed when the filter is the all-extensions setting.
    if (filter == keys::local::kAllExtensions)
        return true;
    // min keeps substr in range for a name shorter than the filter, which then can never equal it.
    // Only the name is upper-cased, so a lower-case filter never matches here. Example: "prg.nc"
    // with ".NC" gives tail 3 and ".NC", a match.
    const std::size_t tail = std::min(name.size(), filter.size());
    if (UpperText(name.substr(name.size() - tail)) == filter)
        return true;
    if (ExtPos(name) == 0)
        return false;
    // The last three characters must parse to a number above zero: "PRG.001" passes when "001"
    // parses as 1, while zero or no number refuses it.
    const std::size_t last = std::min<std::size_t>(name.size(), 3);
    return ParseIntSyntax(std::string_view(name).substr(name.size() - last)).value_or(0) > 0;
}

// The directory entry's time as Windows records it: local time, two-second steps.
QDateTime EntryTime(const QFileInfo& info) {
    // Example: 10:15:37.640 loses its milliseconds to become 10:15:37, then the odd second is
    // dropped, giving 10:15:36.
    QDateTime time = info.lastModified().toLocalTime();
    time = time.addMSecs(-time.time().msec());
    return time.addSecs(-(time.time().second() % 2));
}

} // namespace

void TServerModul::FTPServerListDirectory(const std::string& user, const std::string& path,
                                          std::vector<ftp::DirEntry>& listing) {
    const std::int32_t line = LineOfUser(user);
    const Extensions ext = ExtensionsOfLine(line);
    // The filter is read from the settings on every listing, keyed by the line, with the line's
    // local extension as default.
    const std::string filter = ReadSetting(IniFile(), std::string(keys::kFTPServer),
                                           keys::local::ServerFTPExt.Key(line), ext.local);
    const std::string dir = LocalPath(line, path, true);
    // listing is only appended to, so a refused, unmapped or missing directory leaves it as the
    // caller passed it and nothing is reported.
    if (!PeerPathAllowed(line, path, dir))
        return;
    const QString host = platform::HostPath(dir);
    if (host.isEmpty() || !QFileInfo(host).isDir())
        return;
    // As the file system returns them, "." and ".." included.
    const QFileInfoList entries =
        QDir(host).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo& info : entries) {
        const std::string name = FromUnicode(info.fileName());
        ftp::DirEntry entry;
        entry.modified = EntryTime(info);
        // Directories bypass the filter and keep their own names.
        if (info.isDir()) {
            entry.kind = ftp::EntryKind::Directory;
            entry.name = name;
            entry.size = 0; // a Windows directory entry records no size
        } else {
            if (!Listed(name, filter))
                continue;
            entry.kind = ftp::EntryKind::File;
            // A file that passes the filter is offered under the name ChangeExtIf derives from the
            // local and server extensions, with its host size.
            entry.name = ChangeExtIf(false, ext.local, ext.server, name);
            entry.size = info.size();
        }
        listing.push_back(std::move(entry));
    }
}

std::unique_ptr<QIODevice> TServerModul::FTPServerRetrieveFile(const std::string& user,
                                                               const std::string& fileName) {
    const std::int32_t line = LineOfUser(user);
    const LocalFile local = LocalFilePath(line, fileName);
    // The status is shown before the check, so a refused request still appears with its mapped
    // path.
    ShowServerStatus("Henter fil, " + local.path);
    if (!PeerPathAllowed(line, fileName, local.path)) {
        ShowServerStatus("Henting feilet, " + EncodeVisual(kRefusedName));
        return nullptr;
    }
    // The caller takes ownership of the open file and reads the transfer from it; nullptr tells it
    // the retrieval failed.
    auto file = std::make_unique<platform::SharedFile>(local.path);
    if (!file->open(platform::ShareOpen::ReadShared)) {
        ShowServerStatus("Henting feilet, " + EncodeVisual(file->errorText()));
        return nullptr;
    }
    ShowServerStatus("Fil hentet, " + local.path);
    return file;
}

std::unique_ptr<QIODevice> TServerModul::FTPServerStoreFile(const std::string& user,
                                                            const std::string& fileName,
                                                            bool append) {
    const std::int32_t line = LineOfUser(user);
    // A delivery counts from the attempt, whether the file can then be written or not.
    if (line == DeliveryLine)
        FilesReceived = true;
    const LocalFile local = LocalFilePath(line, fileName);
    ShowServerStatus("Lagrer fil " + local.path);
    if (!PeerPathAllowed(line, fileName, local.path)) {
        ShowServerStatus("Lagring feilet, " + EncodeVisual(kRefusedName));
        return nullptr;
    }

    platform::ShareOpen how = platform::ShareOpen::CreateOrReplace;
    const bool exists = platform::FileExists(local.path);
    if (append && exists) {
        how = platform::ShareOpen::AppendExisting;
    } else if (exists && line == 3) {
        // Written in place, after the operator has reset the CNC when that is asked for.
        if (ReadSharedBool(keys::shared::ResetCNC) && !WaitForResetPrompt()) {
            // When a reset is required and the prompt does not confirm it, the store is refused
            // before the file is opened, so the file is untouched.
            ShowServerStatus("Lagring feilet, " + EncodeVisual("Serveren er stoppet"));
            return nullptr;
        }
        how = platform::ShareOpen::EmptyExisting;
    }
    auto file = std::make_unique<platform::SharedFile>(local.path);
    if (!file->open(how)) {
        ShowServerStatus("Lagring feilet, " + EncodeVisual(file->errorText()));
        return nullptr;
    }
    ShowServerStatus("Fil lagret, " + local.path);
    return file;
}

void TServerModul::FTPServerDeleteFile(const std::string& user, const std::string& fileName) {
    const std::int32_t line = LineOfUser(user);
    const LocalFile local = LocalFilePath(line, fileName);
    // Deletion must be permitted per line; the setting is read on every request and falls back to
    // kSlettFilDefault.
    const bool allowed = ReadBool(IniFile(), std::string(keys::kFTPServer),
                                  keys::local::SlettFil.Key(line), keys::local::kSlettFilDefault);
    if (!allowed) {
        // The escapes are Windows-1252 bytes, like all program text.
        ShowServerStatus("Ulovlig fors\xF8k p\xE5 \xE5 slette " + local.path);
        return;
    }
    ShowServerStatus("Sletter fil, " + local.path);
    // A refused path reports the same message as a delete that failed on the host.
    if (PeerPathAllowed(line, fileName, local.path) && platform::DeleteFile(local.path))
        ShowServerStatus("Fil slettet, " + local.path);
    else
        ShowServerStatus("Kunne ikke slette " + local.path);
}

void TServerModul::FTPServerRenameFile(const std::string& user, const std::string& oldName,
                                       const std::string& newName) {
    const std::int32_t line = LineOfUser(user);
    const LocalFile from = LocalFilePath(line, oldName);
    const LocalFile to = LocalFilePath(line, newName);
    // The status shows both names without leading slashes, while the failure message below shows
    // the full mapped paths.
    const std::string names =
        StripLeadingSlashes(from.name) + " til " + StripLeadingSlashes(to.name);
    ShowServerStatus("Renamer fil " + names);
    // Both paths must pass the check before anything is renamed.
    if (PeerPathAllowed(line, oldName, from.path) && PeerPathAllowed(line, newName, to.path) &&
        platform::RenameFile(from.path, to.path))
        ShowServerStatus("Renamet " + names);
    else
        ShowServerStatus("Kunne ikke rename " + from.path + " til " + to.path);
}

void TServerModul::FTPServerMakeDirectory(const std::string& user, const std::string& directory) {
    const std::int32_t line = LineOfUser(user);
    const std::string dir = LocalPath(line, directory, false);
    // Success reports the peer's directory name, and failure reports the mapped local path.
    if (PeerPathAllowed(line, directory, dir) && platform::MakeDirectory(dir))
        ShowServerStatus("Opprettet katalog " + directory);
    else
        ShowServerStatus("Kunne ikke opprette katalog " + dir);
}

void TServerModul::FTPServerRemoveDirectory(const std::string& user, const std::string& directory) {
    const std::int32_t line = LineOfUser(user);
    const std::string dir = LocalPath(line, directory, false);
    if (!PeerPathAllowed(line, directory, dir)) {
        ShowServerStatus("Kunne ikke slette katalog " + dir + ", " + EncodeVisual(kRefusedName));
        return;
    }
    // The reason is the thread's last system error code, read right after the call;
    // SystemErrorText gives empty text for a code it cannot map.
    if (platform::RemoveDirectory(dir))
        ShowServerStatus("Slettet katalog " + directory);
    else
        ShowServerStatus("Kunne ikke slette katalog " + dir + ", " +
                         EncodeVisual(platform::SystemErrorText(platform::LastSystemError())));
}

std::int64_t TServerModul::FTPServerGetFileSize(const std::string& user,
                                                const std::string& fileName) {
    const std::int32_t line = LineOfUser(user);
    const LocalFile local = LocalFilePath(line, fileName);
    // A refused path, a file that will not open and an empty file all report 0, so the caller
    // cannot tell them apart.
    if (!PeerPathAllowed(line, fileName, local.path))
        return 0;
    platform::SharedFile file(local.path);
    if (!file.open(platform::ShareOpen::ReadExclusive))
        return 0;
    return file.size();
}

std::string TServerModul::FTPServerChangeDirectory(const std::string& directory) {
    // The directory is returned unmapped and unchecked; each file command maps and checks its own
    // path instead.
    return directory;
}

} // namespace korvel
