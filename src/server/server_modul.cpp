// Set-up, switching on and off, login, line mapping, status texts and the connection events.

#include "server/server_modul.h"

#include "config/helpers.h"
#include "config/keys.h"
#include "config/notation.h"
#include "config/store.h"
#include "ftp/error.h"
#include "platform/text.h"
#include "server/line_paths.h"

#include <QMetaObject>
#include <QThread>
#include <limits>

namespace korvel {

// Hands the component's events to the module's handlers under their design names.
class TServerModul::Events : public ftp::ServerEvents {
public:
    // Keeps a reference to the owning module, which creates this object in its constructor and
    // holds it in events_; every override forwards straight to the matching module handler, with
    // no state of its own.
    explicit Events(TServerModul& modul) : m_(modul) {}

    void connected(const ftp::SessionInfo&) override { m_.FTPServerConnect(); }
    void disconnected(const ftp::SessionInfo&) override { m_.FTPServerDisconnect(); }
    void exception(const ftp::SessionInfo&, const std::string& message) override {
        m_.FTPServerException(message);
    }
    void status(const ftp::SessionInfo&, const std::string& text) override {
        m_.FTPServerStatus(text);
    }
    bool login(const ftp::SessionInfo&, const std::string& user,
               const std::string& password) override {
        return m_.FTPServerUserLogin(user, password);
    }
    void passiveReply(const ftp::SessionInfo&, std::string& address) override {
        m_.FTPServerPASVReply(address);
    }
    std::string changeDirectory(const ftp::SessionInfo&, const std::string& path) override {
        return m_.FTPServerChangeDirectory(path);
    }
    void listDirectory(const ftp::SessionInfo& s, const std::string& path,
                       std::vector<ftp::DirEntry>& entries) override {
        // Each file-system event passes only the session's user on, so the module works out the
        // line from the user name again on every call rather than from any state kept per
        // connection.
        m_.FTPServerListDirectory(s.user, path, entries);
    }
    std::unique_ptr<QIODevice> retrieveFile(const ftp::SessionInfo& s,
                                            const std::string& path) override {
        return m_.FTPServerRetrieveFile(s.user, path);
    }
    std::unique_ptr<QIODevice> storeFile(const ftp::SessionInfo& s, const std::string& path,
                                         bool append) override {
        return m_.FTPServerStoreFile(s.user, path, append);
    }
    void deleteFile(const ftp::SessionInfo& s, const std::string& path) override {
        m_.FTPServerDeleteFile(s.user, path);
    }
    void renameFile(const ftp::SessionInfo& s, const std::string& oldPath,
                    const std::string& newPath) override {
        m_.FTPServerRenameFile(s.user, oldPath, newPath);
    }
    void makeDirectory(const ftp::SessionInfo& s, const std::string& path) override {
        m_.FTPServerMakeDirectory(s.user, path);
    }
    void removeDirectory(const ftp::SessionInfo& s, const std::string& path) override {
        m_.FTPServerRemoveDirectory(s.user, path);
    }
    std::optional<std::int64_t> fileSize(const ftp::SessionInfo& s,
                                         const std::string& path) override {
        return m_.FTPServerGetFileSize(s.user, path);
    }

private:
    TServerModul& m_;
};

namespace {

// A port setting the component can take; any other value leaves the current one, as a setting
// that is no integer does.
std::uint16_t PortSetting(const keys::IntSetting& setting, std::uint16_t current) {
    // The current value is the fallback, so a missing or non-integer setting keeps the port as it
    // is.
    const std::int32_t n =
        ReadSharedInt(std::string(setting.section), std::string(setting.key), current);
    // Values outside 0..65535 keep the current port; for example -1 or 70000 both return current
    // unchanged.
    if (n < 0 || n > std::numeric_limits<std::uint16_t>::max())
        return current;
    return static_cast<std::uint16_t>(n);
}

} // namespace

// events_ is declared before server_, so the events object exists before the component that calls
// it, and on destruction the component goes first and never calls into a destroyed events object.
TServerModul::TServerModul(QObject* parent)
    : QObject(parent), events_(std::make_unique<Events>(*this)),
      server_(std::make_unique<ftp::FtpServer>(*events_)) {}

TServerModul::~TServerModul() {
    // Stopping here wakes any store waiting on the reset prompt before the component and its
    // connections are torn down.
    StopServer();
}

void TServerModul::StartServer(const std::string& iniFile, ServerHost& host) {
    const std::string router = ReadSharedUpper(keys::shared::RouterIP);

    // Highest before lowest, each only when it changes; a refused range ends the call here.
    const std::uint16_t highest =
        PortSetting(keys::shared::PASVBoundPortMax, server_->passivePortHighest());
    // Each setter runs only when the setting differs from what the component holds, so an
    // unchanged setting never touches the component; the range call is outside the try below, so
    // its error leaves this call.
    if (highest != server_->passivePortHighest())
        server_->setPassivePortRange(server_->passivePortLowest(), highest);
    const std::uint16_t lowest =
        PortSetting(keys::shared::PASVBoundPortMin, server_->passivePortLowest());
    if (lowest != server_->passivePortLowest())
        server_->setPassivePortRange(lowest, server_->passivePortHighest());

    // The component binds the port at its first switch-on and keeps it for the rest of the run.
    const std::uint16_t port = PortSetting(keys::shared::Port, server_->port());
    if (port != server_->port())
        server_->setPort(port);

    // checkPassword_ is atomic because connection threads read it at login while the GUI thread
    // may rewrite it here.
    checkPassword_ = ReadSharedBool(keys::shared::Passord);
    const bool on = ReadBool(iniFile, keys::local::Aktiv);

    // The fields come before the switch-on, so that no connection sees them unset.
    host_ = &host;
    {
        std::lock_guard lock(mutex_);
        routerAddress_ = router;
        iniFile_ = iniFile;
        // Copies the window's names under the lock; connection threads only ever read this copy,
        // never the window.
        lineNames_ = host.lineNames();
    }

    if (on && !server_->isActive()) {
        {
            std::lock_guard lock(promptMutex_);
            // Clears the cancel flag a previous StopServer left set, otherwise every reset prompt
            // after a restart would return false at once.
            promptsCancelled_ = false;
        }
        try {
            server_->start();
        } catch (const std::exception& error) {
            // A start that fails, such as a port already taken, only shows this box; the flags
            // below are still cleared.
            ShowMessageBox("Aktivere FTP Server", error.what());
        }
    }
    if (!on && server_->isActive())
        StopServer();

    FilesReceived = false;
    edgeCamMode_ = false;
}

void TServerModul::StopServer() {
    // Cancelling first wakes a connection thread blocked in WaitForResetPrompt, so stop does not
    // wait on a thread that waits on a box.
    CancelPrompts();
    server_->stop();
}

// Does nothing before the first StartServer, since host_ is set there.
void TServerModul::RefreshLineNames() {
    if (host_ == nullptr)
        return;
    // The host is asked outside the lock so the window call never runs while mutex_ is held.
    std::vector<std::string> names = host_->lineNames();
    std::lock_guard lock(mutex_);
    lineNames_ = std::move(names);
}

void TServerModul::ApplyEdgeCamSetting() {
    edgeCamMode_ = ReadBool(IniFile(), keys::local::EdgeCam);
}

void TServerModul::SetEdgeCamMode(bool on) {
    edgeCamMode_ = on;
}

bool TServerModul::EdgeCamMode() const {
    return edgeCamMode_;
}

bool TServerModul::IsActive() const {
    return server_->isActive();
}

std::uint16_t TServerModul::ListeningPort() const {
    return server_->listeningPort();
}

std::string TServerModul::IniFile() const {
    std::lock_guard lock(mutex_);
    // Returns a copy under the lock, because StartServer may replace the string while a connection
    // thread reads it.
    return iniFile_;
}

// ---- Line mapping ------------------------------------------------------------------------------

std::int32_t TServerModul::LineOfUser(const std::string& user) const {
    const std::string wanted = UpperText(user);
    std::vector<std::string> names;
    {
        std::lock_guard lock(mutex_);
        // Works on a copy so the lock is held only for the copy and not for the comparisons.
        names = lineNames_;
    }
    const auto count = static_cast<std::int32_t>(names.size());
    // From the last item, so that of two equal names the later one wins.
    std::int32_t n = count;
    while (n > 0 && UpperText(names[static_cast<std::size_t>(n - 1)]) != wanted)
        --n;
    // A user matching no name may still name a line as MASKIN plus up to two characters read as a
    // number; if ParseIntSyntax reads "MASKIN07" as 7 while only 3 names are listed, the check
    // below turns it into 0.
    if (n == 0 && wanted.compare(0, 6, "MASKIN") == 0 && wanted.size() >= 6)
        n = ParseIntSyntax(std::string_view(wanted).substr(6, 2)).value_or(0);
    // 0 means no line; login accepts only a result above 0. Example: names {"FRES", "DREIE",
    // "FRES"} and user "fres" give 3, the later duplicate.
    if (n > count || n < 0)
        n = 0;
    return n;
}

std::string TServerModul::LineDirectory(std::int32_t line) const {
    // Without a setting the line's directory is kLineDirBase followed by the line number and a
    // backslash.
    return ReadSetting(IniFile(), std::string(keys::kLokal), keys::local::LokalKatalog.Key(line),
                       std::string(keys::local::kLineDirBase) + std::to_string(line) + "\\");
}

std::string TServerModul::LocalPath(std::int32_t line, const std::string& serverPath,
                                    bool trailing) const {
    // A server path starting with ".." is dropped, so it maps to the line's directory itself.
    const std::string path = serverPath.compare(0, 2, "..") == 0 ? std::string() : serverPath;
    std::string local = MapSlashes(LineDirectory(line) + path);
    const bool ends = !local.empty() && local.back() == '\\';
    // trailing adds or removes one final backslash; for example "D\\" with trailing false becomes
    // "D" and "D" with trailing true becomes "D\\".
    if (trailing && !ends)
        local.push_back('\\');
    if (!trailing && ends)
        local.pop_back();
    return local;
}

TServerModul::Extensions TServerModul::ExtensionsOfLine(std::int32_t line) const {
    const std::string ini = IniFile();
    Extensions ext;
    ext.server = ReadSetting(ini, std::string(keys::kFTPServer), keys::local::ServerExt.Key(line),
                             DefaultProgramExt());
    // The local extension's default depends on EdgeCam mode at the moment of the call, so a store
    // made after SetEdgeCamMode sees the new default.
    ext.local =
        ReadSetting(ini, std::string(keys::kLokal), keys::local::LokalExt.Key(line),
                    edgeCamMode_ ? std::string(keys::local::kEdgeCamExt) : DefaultProgramExt());
    return ext;
}

TServerModul::LocalFile TServerModul::LocalFilePath(std::int32_t line,
                                                    const std::string& serverName) const {
    const Extensions ext = ExtensionsOfLine(line);
    LocalFile file;
    // The file always lands directly in the line's directory: LocalPath is called with an empty
    // server path and a trailing backslash.
    file.name = ChangeExtIf(false, ext.server, ext.local, serverName);
    file.path = MapSlashes(LocalPath(line, std::string(), true) + file.name);
    return file;
}

bool TServerModul::PeerPathAllowed(std::int32_t line, const std::string& serverPath,
                                   const std::string& localPath) const {
    // Both tests must pass; a plain peer path whose local form is outside the line's directory is
    // still refused.
    return IsPlainPeerPath(serverPath) && IsBelowDirectory(LineDirectory(line), localPath);
}

// ---- Status texts and the reset prompt ---------------------------------------------------------

void TServerModul::ShowServerStatus(const std::string& text) {
    // Queued also on the GUI thread itself, so no text overtakes one queued before it.
    QMetaObject::invokeMethod(
        this,
        [this, shown = "   " + VisibleControls(text)] {
            // Runs later on the GUI thread; the text is built at queue time, so it reflects the
            // event as it was produced.
            try {
                if (host_ != nullptr)
                    host_->showStatus(shown);
            } catch (...) {
                // A status line that cannot be written is no reason to stop the server's work.
            }
        },
        Qt::QueuedConnection);
}

struct TServerModul::Prompt {
    // closed is set by the GUI side once the box is gone; abandoned by the waiter when it stops
    // waiting because prompts were cancelled.
    bool closed = false;
    bool abandoned = false;
};

bool TServerModul::WaitForResetPrompt() {
    // thread() is the module's thread, the GUI thread, so a call from there shows the box directly
    // and always reports true.
    if (QThread::currentThread() == thread()) {
        // Already on the GUI thread: queuing to it and waiting would never return.
        ShowMessageBox("Lagre fil", "Trykk reset p\xE5 CNC!");
        return true;
    }
    // Shared with the queued lambda so the Prompt stays alive even when the waiter has already
    // returned before the lambda runs.
    auto prompt = std::make_shared<Prompt>();
    {
        std::lock_guard lock(promptMutex_);
        // After StopServer nothing is queued and the store learns at once that no reset was
        // confirmed.
        if (promptsCancelled_)
            return false;
    }
    QMetaObject::invokeMethod(
        this,
        [this, prompt] {
            {
                std::lock_guard lock(promptMutex_);
                // Checked under the same mutex as the waiter's abandoned flag, so a prompt whose
                // waiter left never shows a box.
                if (prompt->abandoned || promptsCancelled_)
                    return; // the store gave up waiting; no box for it
            }
            ShowMessageBox("Lagre fil", "Trykk reset p\xE5 CNC!");
            std::lock_guard lock(promptMutex_);
            prompt->closed = true;
            promptClosed_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(promptMutex_);
    // Wakes on the box being closed or on CancelPrompts, whichever comes first.
    promptClosed_.wait(lock, [&] { return prompt->closed || promptsCancelled_; });
    // Set under the lock before returning, so the queued lambda, if it has not yet run, skips its
    // box.
    prompt->abandoned = !prompt->closed;
    return prompt->closed;
}

void TServerModul::CancelPrompts() {
    std::lock_guard lock(promptMutex_);
    // The flag stays set until the next StartServer switches the server on.
    promptsCancelled_ = true;
    promptClosed_.notify_all();
}

// ---- Connection events -------------------------------------------------------------------------

void TServerModul::FTPServerConnect() {
    ShowServerStatus("Ekstern connect");
}

void TServerModul::FTPServerDisconnect() {
    ShowServerStatus("Klar, ekstern disconnect");
}

void TServerModul::FTPServerException(const std::string& message) {
    ShowServerStatus("Server exception, " + EncodeVisual(message));
}

void TServerModul::FTPServerStatus(const std::string& text) {
    if (!text.empty())
        ShowServerStatus("Server status, " + text);
}

bool TServerModul::FTPServerUserLogin(const std::string& user, const std::string& password) {
    bool accepted = true;
    if (checkPassword_) {
        const std::string wanted = ReadSharedUpper(keys::shared::FTPPassord);
        // With the check on, an empty configured password refuses every login; the comparison
        // ignores case since both sides are upper-cased.
        accepted = !wanted.empty() && wanted == UpperText(password);
    }
    if (accepted)
        accepted = LineOfUser(user) > 0;
    // The password is never shown.
    ShowServerStatus((accepted ? "Maskin p\xE5logget, " : "Login feilet: ") + user);
    return accepted;
}

void TServerModul::FTPServerPASVReply(std::string& address) {
    std::lock_guard lock(mutex_);
    // An empty router address leaves the address the component put into the reply.
    if (!routerAddress_.empty())
        address = routerAddress_;
}

} // namespace korvel
