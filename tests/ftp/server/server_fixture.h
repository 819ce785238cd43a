#pragma once
// A real server on a port the system picks, serving a fresh temporary directory, and a way to run
// a peer program with a bounded wait.

#include "directory_events.h"
#include "ftp/server/ftp_server.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace korvel::ftp::test {

struct PeerRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program, killing it (by its own PID, through QProcess) when it overruns.
PeerRun RunPeer(const QString& program, const QStringList& arguments, int timeoutMs = 120000,
                const QByteArray& input = {});

class ServerFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    QString rootPath(const QString& relative = {}) const;
    void writeFile(const QString& relative, const QByteArray& data) const;
    QByteArray readFile(const QString& relative) const;
    QString url(const QString& path = "/", const QString& user = "tester",
                const QString& password = "secret") const;

    QTemporaryDir root_;
    QTemporaryDir scratch_; // the client side's files
    std::unique_ptr<DirectoryEvents> events_;
    std::unique_ptr<FtpServer> server_;
    quint16 port_ = 0;
};

} // namespace korvel::ftp::test
