// curl and lftp against the server: the transfers real clients make, in every data-connection
// mode they offer, byte for byte.

#include "server_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <map>

namespace korvel::ftp::test {
namespace {

QByteArray RandomBytes(qsizetype size) {
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return data;
}

// Relative path -> contents (directories map to "<dir>").
std::map<QString, QByteArray> Tree(const QString& top) {
    std::map<QString, QByteArray> tree;
    QDirIterator it(top, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(top).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            tree[relative] = "<dir>";
        } else {
            QFile file(path);
            tree[relative] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?");
        }
    }
    return tree;
}

struct CurlMode {
    const char* name;
    QStringList switches;
};

class CurlClient : public ServerFixture, public ::testing::WithParamInterface<CurlMode> {};

TEST_P(CurlClient, UploadsListsDownloadsAndResumesByteForByte) {
    const QStringList mode = GetParam().switches;
    const QByteArray data = RandomBytes(5 << 20);
    const QString upload = scratch_.filePath("up.bin");
    {
        QFile file(upload);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    ASSERT_TRUE(QDir().mkpath(rootPath("in")));
    PeerRun run = RunPeer("curl", QStringList{"-sS", "-T", upload, url("/in/up.bin")} + mode);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(readFile("in/up.bin"), data);

    run = RunPeer("curl", QStringList{"-sS", url("/in/")} + mode);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(" 5242880 ")) << run.out.toStdString();
    EXPECT_TRUE(run.out.trimmed().endsWith(" up.bin")) << run.out.toStdString();

    const QString down = scratch_.filePath("down.bin");
    run = RunPeer("curl", QStringList{"-sS", "-R", "-o", down, url("/in/up.bin")} + mode);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QFile got(down);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), data);
    // -R asks MDTM; the copy carries the server file's time.
    EXPECT_LE(std::abs(QFileInfo(down).lastModified().secsTo(
                  QFileInfo(rootPath("in/up.bin")).lastModified())),
              1);
    got.close();

    // Resume: curl asks SIZE, then REST + RETR for the missing tail.
    ASSERT_TRUE(got.resize(1000000));
    run = RunPeer("curl", QStringList{"-sS", "-C", "-", "-o", down, url("/in/up.bin")} + mode);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), data);

    // Resumed upload: SIZE, then APPE of the rest.
    writeFile("in/part.bin", data.left(3000000));
    run = RunPeer("curl", QStringList{"-sS", "-C", "-", "-T", upload, url("/in/part.bin")} + mode);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(readFile("in/part.bin"), data);
}

INSTANTIATE_TEST_SUITE_P(Modes, CurlClient,
                         ::testing::Values(CurlMode{"Epsv", {}},
                                           CurlMode{"Pasv", {"--disable-epsv"}},
                                           CurlMode{"Eprt", {"-P", "127.0.0.1"}},
                                           CurlMode{"Port", {"-P", "127.0.0.1", "--disable-eprt"}}),
                         [](const auto& info) { return std::string(info.param.name); });

class CurlLogin : public ServerFixture {};

TEST_F(CurlLogin, RefusedLoginIsAccessDenied) {
    const PeerRun run = RunPeer("curl", {"-sS", url("/", "tester", "wrong")});
    EXPECT_EQ(run.exitCode, 67) << run.err.toStdString(); // CURLE_LOGIN_DENIED
    EXPECT_TRUE(run.err.contains("530")) << run.err.toStdString();
}

TEST_F(CurlLogin, NoStreamFromTheHandlerFailsTheDownload) {
    writeFile("nostream.nc", "G0");
    const PeerRun run = RunPeer("curl", {"-sS", "-o", scratch_.filePath("x"), url("/nostream.nc")});
    EXPECT_EQ(run.exitCode, 78) << run.err.toStdString(); // CURLE_REMOTE_FILE_NOT_FOUND
}

class LftpClient : public ServerFixture {};

TEST_F(LftpClient, MirrorsATreeUpAndBackDown) {
    const QString source = scratch_.filePath("src");
    QDir().mkpath(source + "/JOBB1/sub");
    QDir().mkpath(source + "/empty");
    const std::map<QString, QByteArray> files = {
        {"O1001.NC", "%\r\nO1001\r\nG0 X0 Y0\r\n%\r\n"},
        {"JOBB1/O2.NC", RandomBytes(300000)},
        {"JOBB1/sub/big.bin", RandomBytes(3 << 20)},
        {"JOBB1/index.tbl", "Fil\tKommentar\r\nO2.NC\tFlens \xe5\r\n"},
        {"with space.nc", "x"},
    };
    for (const auto& [name, data] : files) {
        QFile file(source + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    QFile old(source + "/O1001.NC");
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    old.setFileTime(QDateTime(QDate(2019, 3, 4), QTime(5, 6)), QFileDevice::FileModificationTime);
    old.close();

    const auto lftp = [&](const QString& commands) {
        return RunPeer("lftp", {"-u", "tester,secret", "-p", QString::number(port_), "-e",
                                "set net:max-retries 1; set net:timeout 10; " + commands + "; quit",
                                "127.0.0.1"});
    };
    // Up in active mode, down in passive mode.
    PeerRun run = lftp("set ftp:passive-mode off; mkdir /up; mirror -R " + source + " /up/src");
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(Tree(rootPath("up/src")), Tree(source));

    // The server cannot set file times; give the stored copy an old one to list in year form.
    QFile stored(rootPath("up/src/O1001.NC"));
    ASSERT_TRUE(stored.open(QIODevice::ReadWrite));
    stored.setFileTime(QDateTime(QDate(2019, 3, 4), QTime(5, 6)),
                       QFileDevice::FileModificationTime);
    stored.close();
    const QString back = scratch_.filePath("back");
    run = lftp("set ftp:passive-mode on; mirror /up/src " + back);
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(Tree(back), Tree(source));
    // The year-form line of the old file was read as its date.
    EXPECT_EQ(QFileInfo(back + "/O1001.NC").lastModified().date(), QDate(2019, 3, 4));

    // A second mirror finds nothing to do: listings parse to the same sizes and times.
    run = lftp("mirror --dry-run /up/src " + back);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.trimmed().isEmpty()) << run.out.toStdString();
}

} // namespace
} // namespace korvel::ftp::test
