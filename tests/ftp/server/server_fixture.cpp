/*
 * Gives each test a real server that serves a fresh temporary directory through DirectoryEvents,
 * and gives tests a way to run an outside peer program with a bounded wait. SetUpTestSuite makes
 * sure a QCoreApplication exists before any server is built. SetUp then creates the events object,
 * hands it to a new server, and starts that server on a system-chosen port. TearDown stops the
 * server before it scans the event log, so no session can still be adding entries while the log is
 * checked.
 */
#include "server_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace korvel::ftp::test {

// If the program fails to start within 10 s, the default PeerRun comes back with finished false
// and exitCode -1. Closing the write channel gives a peer that reads stdin its end of input even
// when no input was passed. On an overrun the process is killed and given up to 5 s to exit,
// finished stays false, and whatever it printed is still returned.
PeerRun RunPeer(const QString& program, const QStringList& arguments, int timeoutMs,
                const QByteArray& input) {
    PeerRun run;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return run;
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// QCoreApplication keeps argc by reference and argv for as long as it lives, so both are static.
// The application is created once, only when none exists yet, is never deleted, and is shared by
// every suite in the process.
void ServerFixture::SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "ftp_server_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);
}

// Port 0 lets the system pick the port. A nonzero listeningPort afterwards is the proof that start
// really listens. The events object is made first because the server is built on a reference to
// it.
void ServerFixture::SetUp() {
    ASSERT_TRUE(root_.isValid());
    ASSERT_TRUE(scratch_.isValid());
    events_ = std::make_unique<DirectoryEvents>(root_.path());
    server_ = std::make_unique<FtpServer>(*events_);
    server_->setPort(0);
    server_->start();
    port_ = server_->listeningPort();
    ASSERT_NE(port_, 0);
}

// Stopping first ends every session, so the log read below is complete and no longer changing.
void ServerFixture::TearDown() {
    server_->stop();
    // Paths and passwords: whatever happened, no event saw an unclean path or a password.
    for (const std::string& entry : events_->log()) {
        EXPECT_EQ(entry.find("secret"), std::string::npos) << entry;
        EXPECT_EQ(entry.find("unclean path"), std::string::npos) << entry;
    }
}

// An empty relative path yields the root directory itself rather than a path with a trailing
// separator.
QString ServerFixture::rootPath(const QString& relative) const {
    return relative.isEmpty() ? root_.path() : root_.filePath(relative);
}

void ServerFixture::writeFile(const QString& relative, const QByteArray& data) const {
    const QString path = root_.filePath(relative);
    // Parent directories are created, so nested names such as "a/b/f.nc" can be written in one
    // call.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

QByteArray ServerFixture::readFile(const QString& relative) const {
    QFile file(root_.filePath(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString ServerFixture::url(const QString& path, const QString& user,
                           const QString& password) const {
    return QString("ftp://%1:%2@127.0.0.1:%3%4").arg(user, password).arg(port_).arg(path);
}

} // namespace korvel::ftp::test
