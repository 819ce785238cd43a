#include "directory_events.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>

namespace korvel::ftp::test {
namespace {

bool Named(const std::string& path, const std::string& prefix) {
    return path.substr(path.rfind('/') + 1).rfind(prefix, 0) == 0;
}

void ThrowIfAsked(const std::string& path) {
    if (Named(path, "throw"))
        throw std::runtime_error("boom in handler");
}

} // namespace

QString DirectoryEvents::local(const std::string& path) const {
    // Paths reach the events absolute and clean; anything else is a fault of the component.
    if (path.empty() || path.front() != '/' || path.find("/..") != std::string::npos ||
        path.find('\\') != std::string::npos)
        throw std::logic_error("unclean path handed to an event: " + path);
    return root_ + QString::fromLatin1(path.data(), static_cast<qsizetype>(path.size()));
}

void DirectoryEvents::record(const std::string& entry) {
    std::lock_guard lock(mutex_);
    log_.push_back(entry);
}

std::vector<std::string> DirectoryEvents::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

int DirectoryEvents::connectedCount() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

int DirectoryEvents::disconnectedCount() const {
    std::lock_guard lock(mutex_);
    return disconnected_;
}

void DirectoryEvents::connected(const SessionInfo& session) {
    record("connect " + session.peerAddress);
    std::lock_guard lock(mutex_);
    ++connected_;
}

void DirectoryEvents::disconnected(const SessionInfo&) {
    record("disconnect");
    std::lock_guard lock(mutex_);
    ++disconnected_;
}

void DirectoryEvents::exception(const SessionInfo&, const std::string& message) {
    record("exception " + message);
}

void DirectoryEvents::status(const SessionInfo&, const std::string& text) {
    record("status " + text);
}

bool DirectoryEvents::login(const SessionInfo&, const std::string& user,
                            const std::string& password) {
    record("login " + user);
    return (user == "tester" || user == "router") && password == "secret";
}

void DirectoryEvents::passiveReply(const SessionInfo& session, std::string& address) {
    if (session.user == "router")
        address = "10.1.2.3";
}

void DirectoryEvents::listDirectory(const SessionInfo&, const std::string& path,
                                    std::vector<DirEntry>& entries) {
    record("list " + path);
    ThrowIfAsked(path);
    const QFileInfoList infos =
        QDir(local(path)).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& info : infos) {
        DirEntry entry;
        entry.name = info.fileName().toLatin1().toStdString();
        entry.kind = info.isDir() ? EntryKind::Directory : EntryKind::File;
        entry.size = info.isDir() ? 0 : info.size();
        entry.modified = info.lastModified();
        entries.push_back(entry);
    }
}

std::unique_ptr<QIODevice> DirectoryEvents::retrieveFile(const SessionInfo&,
                                                         const std::string& path) {
    record("retrieve " + path);
    ThrowIfAsked(path);
    if (Named(path, "nostream"))
        return nullptr;
    auto file = std::make_unique<QFile>(local(path));
    if (!file->open(QIODevice::ReadOnly))
        return nullptr;
    return file;
}

std::unique_ptr<QIODevice> DirectoryEvents::storeFile(const SessionInfo&, const std::string& path,
                                                      bool append) {
    record(std::string(append ? "append " : "store ") + path);
    ThrowIfAsked(path);
    if (Named(path, "nostream"))
        return nullptr;
    if (Named(path, "atomic")) {
        auto file = std::make_unique<QSaveFile>(local(path));
        if (!file->open(QIODevice::WriteOnly))
            return nullptr;
        return file;
    }
    auto file = std::make_unique<QFile>(local(path));
    if (append) {
        if (!file->open(QIODevice::ReadWrite) || !file->seek(file->size()))
            return nullptr;
    } else if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return nullptr;
    }
    return file;
}

void DirectoryEvents::deleteFile(const SessionInfo&, const std::string& path) {
    record("delete " + path);
    QFile::remove(local(path));
}

void DirectoryEvents::renameFile(const SessionInfo&, const std::string& oldPath,
                                 const std::string& newPath) {
    record("rename " + oldPath + " " + newPath);
    QFile::rename(local(oldPath), local(newPath));
}

void DirectoryEvents::makeDirectory(const SessionInfo&, const std::string& path) {
    record("mkdir " + path);
    ThrowIfAsked(path);
    QDir().mkdir(local(path));
}

void DirectoryEvents::removeDirectory(const SessionInfo&, const std::string& path) {
    record("rmdir " + path);
    QDir().rmdir(local(path));
}

std::optional<std::int64_t> DirectoryEvents::fileSize(const SessionInfo&, const std::string& path) {
    record("size " + path);
    const QFileInfo info(local(path));
    if (!info.isFile())
        return std::nullopt;
    return info.size();
}

} // namespace korvel::ftp::test
