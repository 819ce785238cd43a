#pragma once
// One control connection, run to its end on its own thread: greeting, command loop, replies.
// The command handlers live in session_commands.cpp and transfer_commands.cpp; the table that
// says which verbs exist and which need a login is in command_table.cpp.

#include "ftp/server/connection_stop.h"
#include "ftp/server/control_channel.h"
#include "ftp/server/data_channel.h"
#include "ftp/server/ftp_server.h"
#include "ftp/server/replies.h"

#include <QTcpSocket>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace korvel::ftp::server {

struct SessionConfig {
    quint16 passiveLowest = 0;
    quint16 passiveHighest = 0;
};

class Session {
public:
    Session(qintptr descriptor, ServerEvents& events, ConnectionStop& stop, SessionConfig config);
    void run();

    // Command handlers, one per verb (aliases share one).
    void cmdUser(const std::string& arg);
    void cmdPass(const std::string& arg);
    void cmdQuit(const std::string& arg);
    void cmdSyst(const std::string& arg);
    void cmdFeat(const std::string& arg);
    void cmdOpts(const std::string& arg);
    void cmdNoop(const std::string& arg);
    void cmdHelp(const std::string& arg);
    void cmdSite(const std::string& arg);
    void cmdPwd(const std::string& arg);
    void cmdCwd(const std::string& arg);
    void cmdCdup(const std::string& arg);
    void cmdType(const std::string& arg);
    void cmdMode(const std::string& arg);
    void cmdStru(const std::string& arg);
    void cmdAllo(const std::string& arg);
    void cmdAbor(const std::string& arg);
    void cmdRest(const std::string& arg);
    void cmdSize(const std::string& arg);
    void cmdMdtm(const std::string& arg);
    void cmdDele(const std::string& arg);
    void cmdRnfr(const std::string& arg);
    void cmdRnto(const std::string& arg);
    void cmdMkd(const std::string& arg);
    void cmdRmd(const std::string& arg);
    void cmdPasv(const std::string& arg);
    void cmdEpsv(const std::string& arg);
    void cmdPort(const std::string& arg);
    void cmdEprt(const std::string& arg);
    void cmdList(const std::string& arg);
    void cmdNlst(const std::string& arg);
    void cmdRetr(const std::string& arg);
    void cmdStor(const std::string& arg);
    void cmdAppe(const std::string& arg);

private:
    void serve();
    void dispatch(const std::string& line);
    void reply(Reply code, std::string_view text);
    void report(const std::string& text);
    // Connection events only inform; one that throws must not end the connection.
    template <typename F> void notify(F&& event) {
        try {
            event();
        } catch (...) {
        }
    }

    // Resolves a path argument; replies 501 and gives none when it is too long.
    std::optional<std::string> pathOf(const std::string& arg);
    void acceptActive(const QHostAddress& address, quint16 port);
    void listing(const std::string& arg, bool namesOnly);
    void store(const std::string& arg, bool append);
    void transfer(QIODevice& device, bool sending, const std::string& opening);

    qintptr descriptor_;
    ServerEvents& events_;
    ConnectionStop& stop_;
    SessionConfig config_;

    std::unique_ptr<QTcpSocket> socket_;
    std::unique_ptr<ControlChannel> control_;
    std::unique_ptr<DataChannel> data_;
    QHostAddress peer_;
    QHostAddress local_;
    SessionInfo info_;

    bool loggedIn_ = false;
    bool userGiven_ = false;
    bool quit_ = false;
    char type_ = 'A';
    std::int64_t restartOffset_ = 0;
    std::optional<std::string> renameFrom_;
};

} // namespace korvel::ftp::server
