#pragma once
// A machine of its own for each test: drives, registry files and the program's directory in a
// temporary directory, Tavo.ini and Varnex.ini written there, the server module switched on at a
// free loopback port, the status line and the box seam replaced by recorders on the main thread,
// and real peers (ftplib, curl, lftp) run as processes while the main thread's events go on.

#include "platform/dialogs.h"
#include "server/server_modul.h"
#include "support/scoped_env.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvel::test {

// The window's side: the line names and the status line, both used on the main thread only.
class StatusRecorder : public ServerHost {
public:
    std::vector<std::string> names;
    std::vector<std::string> texts;

    std::vector<std::string> lineNames() const override { return names; }
    void showStatus(const std::string& text) override { texts.push_back(text); }
    bool Has(const std::string& text) const;
    // Position of the first text equal to text, or -1.
    int IndexOf(const std::string& text) const;
};

struct PeerResult {
    int exitCode = -1;
    bool finished = false;
    QByteArray out;
    QByteArray err;
};

// Bytes a peer stores and checks (the peer script computes the same).
QByteArray Generated(int seed, int size);

class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Settings. Shared ones go to Tavo.ini, local ones to Varnex.ini; both before Start as a rule.
    void Shared(const std::string& section, const std::string& key, const std::string& value);
    void Local(const std::string& section, const std::string& key, const std::string& value);
    // StartServer with the recorder; ASSERT that the server runs.
    void Start();
    quint16 Port() const { return modul->ListeningPort(); }

    // The host file of a program path, and file contents there.
    QString Host(const std::string& programPath) const;
    std::string LineDir(int line) const; // "C:\Tavo\Maskin<line>\"
    void PutFile(const std::string& programPath, const QByteArray& bytes);
    QByteArray FileBytes(const std::string& programPath) const;
    bool Exists(const std::string& programPath) const;

    // Runs a program while the main thread keeps serving its events; bounded.
    PeerResult Run(const QString& program, const QStringList& args, const QByteArray& input = {},
                   int timeoutMs = 60000);
    // Starts a peer without waiting; Finish waits for it the same way.
    std::unique_ptr<QProcess> Launch(const QString& program, const QStringList& args,
                                     const QByteArray& input = {});
    PeerResult Finish(QProcess& process, int timeoutMs = 60000);
    // ftplib: the steps as JSON objects, the results back.
    QJsonArray Ftplib(const QJsonArray& steps, int timeoutMs = 60000);
    std::unique_ptr<QProcess> LaunchFtplib(const QJsonArray& steps);
    static QJsonArray Results(const PeerResult& result);
    // A curl URL for a user on this server ("ftp://user:pass@127.0.0.1:port/path").
    QString Url(const QString& user, const QString& path) const;

    // Runs the main thread's events until the condition holds or the time is up.
    bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 20000);
    bool WaitForStatus(const std::string& text, int timeoutMs = 20000);

    // The final reply of step i, or the refusal's text.
    static std::string ReplyOf(const QJsonArray& results, int i);
    static QJsonObject Login(const QString& user, const QString& password);
    static QJsonObject Cmd(const QString& line);

    QTemporaryDir tmp;
    std::unique_ptr<MachineEnv> env;
    std::string varnexIni; // program path (a host path) of Varnex.ini
    StatusRecorder status;
    std::unique_ptr<TServerModul> modul;

    // Boxes asked for, and what to do while one is open (the box closes when it returns).
    std::mutex boxMutex;
    std::vector<platform::BoxRequest> boxes;
    std::function<void(const platform::BoxRequest&)> whileBoxOpen;
    platform::BoxHandler previousBox;

    static constexpr const char* kPassword = "Hemmelig";
};

} // namespace korvel::test
