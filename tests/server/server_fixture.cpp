#include "server_fixture.h"

#include "config/store.h"
#include "platform/paths.h"
#include "platform/profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>
#include <algorithm>

namespace korvel::test {

bool StatusRecorder::Has(const std::string& text) const {
    return IndexOf(text) >= 0;
}

int StatusRecorder::IndexOf(const std::string& text) const {
    const auto it = std::find(texts.begin(), texts.end(), text);
    return it == texts.end() ? -1 : static_cast<int>(it - texts.begin());
}

QByteArray Generated(int seed, int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
    return bytes;
}

void ServerFixture::SetUp() {
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.path();
    env = std::make_unique<MachineEnv>(root);
    ASSERT_TRUE(QDir().mkpath(root + "/home"));
    varnexIni = (root + "/home/Varnex.ini").toStdString();
    SetSharedIniFile("C:\\Tavo\\Tavo.ini");

    previousBox = platform::SetBoxHandler([this](const platform::BoxRequest& box) {
        {
            std::lock_guard lock(boxMutex);
            boxes.push_back(box);
        }
        if (whileBoxOpen)
            whileBoxOpen(box);
    });

    Shared("FTPServer", "Port", "0");
    Shared("Program", "FTPPassord", kPassword);
    Local("FTPServer", "Aktiv", "1");
    status.names = {"Dreiebenk", "Fres", "Maskin3"};
    for (int line = 0; line <= 4; ++line)
        ASSERT_TRUE(QDir().mkpath(Host(LineDir(line))));
    modul = std::make_unique<TServerModul>();
}

void ServerFixture::TearDown() {
    modul.reset();
    // Status texts still queued die with the module; nothing else may reach the recorder.
    QCoreApplication::processEvents();
    platform::SetBoxHandler(previousBox);
}

void ServerFixture::Shared(const std::string& section, const std::string& key,
                           const std::string& value) {
    const QString file = Host("C:\\Tavo\\Tavo.ini");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    ASSERT_TRUE(platform::WriteProfileString(file, section, key, value));
}

void ServerFixture::Local(const std::string& section, const std::string& key,
                          const std::string& value) {
    ASSERT_TRUE(
        platform::WriteProfileString(QString::fromStdString(varnexIni), section, key, value));
}

void ServerFixture::Start() {
    modul->StartServer(varnexIni, status);
    ASSERT_TRUE(modul->IsActive());
    ASSERT_NE(Port(), 0);
}

QString ServerFixture::Host(const std::string& programPath) const {
    return platform::HostPath(programPath);
}

std::string ServerFixture::LineDir(int line) const {
    return "C:\\Tavo\\Maskin" + std::to_string(line) + "\\";
}

void ServerFixture::PutFile(const std::string& programPath, const QByteArray& bytes) {
    const QString host = Host(programPath);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(host).path()));
    QFile file(host);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray ServerFixture::FileBytes(const std::string& programPath) const {
    QFile file(Host(programPath));
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

bool ServerFixture::Exists(const std::string& programPath) const {
    return QFileInfo::exists(Host(programPath));
}

std::unique_ptr<QProcess> ServerFixture::Launch(const QString& program, const QStringList& args,
                                                const QByteArray& input) {
    auto process = std::make_unique<QProcess>();
    process->start(program, args);
    if (!input.isEmpty())
        process->write(input);
    process->closeWriteChannel();
    return process;
}

PeerResult ServerFixture::Finish(QProcess& process, int timeoutMs) {
    PeerResult result;
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        process.waitForFinished(10);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    } else {
        result.finished = process.exitStatus() == QProcess::NormalExit;
        result.exitCode = process.exitCode();
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    // Status texts queued by the last events of the peer's connection.
    QCoreApplication::processEvents();
    return result;
}

PeerResult ServerFixture::Run(const QString& program, const QStringList& args,
                              const QByteArray& input, int timeoutMs) {
    auto process = Launch(program, args, input);
    return Finish(*process, timeoutMs);
}

std::unique_ptr<QProcess> ServerFixture::LaunchFtplib(const QJsonArray& steps) {
    const QString script = QStringLiteral(KORVEL_SERVER_TEST_DIR "/ftp_peer.py");
    return Launch("/usr/bin/python3", {script, QString::number(Port())},
                  QJsonDocument(steps).toJson(QJsonDocument::Compact));
}

QJsonArray ServerFixture::Results(const PeerResult& result) {
    EXPECT_TRUE(result.finished) << result.err.toStdString();
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return QJsonDocument::fromJson(result.out).array();
}

QJsonArray ServerFixture::Ftplib(const QJsonArray& steps, int timeoutMs) {
    auto process = LaunchFtplib(steps);
    return Results(Finish(*process, timeoutMs));
}

QString ServerFixture::Url(const QString& user, const QString& path) const {
    return QStringLiteral("ftp://%1:%2@127.0.0.1:%3%4")
        .arg(user, QString::fromLatin1(kPassword), QString::number(Port()), path);
}

bool ServerFixture::WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

bool ServerFixture::WaitForStatus(const std::string& text, int timeoutMs) {
    return WaitUntil([&] { return status.Has(text); }, timeoutMs);
}

std::string ServerFixture::ReplyOf(const QJsonArray& results, int i) {
    const QJsonObject r = results.at(i).toObject();
    return (r.contains("reply") ? r["reply"] : r["error"]).toString().toStdString();
}

QJsonObject ServerFixture::Login(const QString& user, const QString& password) {
    return {{"op", "login"}, {"user", user}, {"password", password}};
}

QJsonObject ServerFixture::Cmd(const QString& line) {
    return {{"op", "cmd"}, {"line", line}};
}

} // namespace korvel::test
