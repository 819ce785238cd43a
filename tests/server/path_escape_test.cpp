// No peer path, however it is written, reaches outside the line's directory.

#include "server/line_paths.h"
#include "server_fixture.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <set>

using namespace korvel;
using namespace korvel::test;

namespace {

TEST(LinePaths, OnlyPlainNamesPassAndTheResultStaysBelowTheLineDirectory) {
    const struct {
        const char* path;
        bool plain;
    } paths[] = {
        {"/", true},
        {"/SUB/O1.NC", true},
        {"/...", true},
        {"/a..b/O1.NC", true},
        {"/%2e%2e/O1.NC", true},
        {"/../O1.NC", false},
        {"/SUB/./O1.NC", false},
        {"\\..\\O1.NC", false},
        {"/C:/O1.NC", false},
        {"/SUB/C:O1.NC", false},
        {"/O1.NC:stream", false},
        {"/O1\tX.NC", false},
        {"/O1\x7F.NC", false},
        {"/O1\n.NC", false},
        {"/Sv\xE6rfres/O1.NC", true}, // Windows-1252 letters are names like any other
    };
    for (const auto& p : paths)
        EXPECT_EQ(IsPlainPeerPath(p.path), p.plain) << p.path;

    EXPECT_TRUE(IsBelowDirectory("C:\\Tavo\\Maskin3\\", "C:\\Tavo\\Maskin3\\O1.NC"));
    EXPECT_TRUE(IsBelowDirectory("C:\\Tavo\\Maskin3", "C:\\Tavo\\Maskin3"));
    EXPECT_TRUE(IsBelowDirectory("D:\\Progs", "D:\\Progs\\SUB\\O1.NC"));
    EXPECT_FALSE(IsBelowDirectory("C:\\Tavo\\Maskin3\\", "C:\\Tavo\\Maskin33\\O1.NC"));
    EXPECT_FALSE(IsBelowDirectory("C:\\Tavo\\Maskin3\\", "C:\\Tavo\\O1.NC"));
    EXPECT_FALSE(IsBelowDirectory("", "\\etc\\passwd"));
    EXPECT_FALSE(IsBelowDirectory("\\", "\\etc\\passwd"));
}

class PathEscapeTest : public ServerFixture {
protected:
    // Every file under the drives, as host paths.
    std::set<QString> DriveFiles() const {
        std::set<QString> files;
        QDirIterator it(tmp.path() + "/drives", QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files.insert(it.next());
        return files;
    }
};

TEST_F(PathEscapeTest, HostilePathsAreRefusedOrStayInsideTheLine) {
    PutFile("C:\\Tavo\\Maskin2\\SECRET.NC", "line two");
    PutFile("C:\\SECRET.NC", "drive root");
    PutFile("C:\\Tavo\\Maskin3\\O1.NC", "one");
    PutFile("C:\\Tavo\\Maskin3\\SUB\\KEEP.NC", "keep");
    Start();
    const std::set<QString> before = DriveFiles();
    const QString line3 = Host("C:\\Tavo\\Maskin3\\");

    const struct {
        const char* path;
        bool refused; // by the mapping or the component: the store gets 5xx and nothing exists
    } hostile[] = {
        {"../../Maskin2/SECRET.NC", false}, // "/Maskin2/SECRET.NC" inside the line: no such dir
        {"..\\..\\Maskin2\\SECRET.NC", false},
        {"/../../../SECRET.NC", false},
        {"/SUB/../../SECRET.NC", false},
        {"C:\\SECRET.NC", true},
        {"C:SECRET.NC", true},
        {"/SUB/C:x.NC", true},
        {"\\\\server\\share\\SECRET.NC", false},
        {"O1\x01.NC", true},
        {"O1\tX.NC", true},
        {"...//....//SECRET.NC", false},
        {"%2e%2e/%2e%2e/SECRET.NC", false},
    };
    std::vector<std::string> paths;
    for (const auto& h : hostile)
        paths.push_back(h.path);
    paths.push_back(std::string(1, '/') + std::string(300, 'A') + ".NC");
    paths.push_back(std::string("O1\0.NC", 6));

    for (std::size_t i = 0; i < paths.size(); ++i) {
        const QString path =
            QString::fromLatin1(paths[i].data(), static_cast<int>(paths[i].size()));
        SCOPED_TRACE(paths[i]);
        const QJsonArray r = Ftplib(QJsonArray{
            Login("Maskin3", kPassword), Cmd("TYPE I"),
            QJsonObject{{"op", "stor"}, {"path", path}, {"data", "evil"}},
            QJsonObject{{"op", "retr"}, {"path", path}}, Cmd("SIZE " + path), Cmd("DELE " + path),
            QJsonObject{{"op", "rename"}, {"from", "/O1.NC"}, {"to", path}},
            QJsonObject{{"op", "rename"}, {"from", path}, {"to", "/STOLEN.NC"}}, Cmd("MKD " + path),
            Cmd("RMD " + path), QJsonObject{{"op", "list"}, {"path", path}}});
        const bool refused = i >= std::size(hostile) || hostile[i].refused;
        if (refused) {
            EXPECT_EQ(ReplyOf(r, 2)[0], '5') << ReplyOf(r, 2);
            EXPECT_EQ(ReplyOf(r, 3)[0], '5') << ReplyOf(r, 3);
        }
        // Whatever came back is nothing from outside the line.
        const QString data = r.at(3).toObject()["data"].toString();
        EXPECT_NE(data, "line two");
        EXPECT_NE(data, "drive root");
        EXPECT_TRUE(ReplyOf(r, 4) == "213 0" || ReplyOf(r, 4) == "213 4" || ReplyOf(r, 4)[0] == '5')
            << ReplyOf(r, 4);
        for (const QJsonValue& line : r.at(10).toObject()["lines"].toArray())
            EXPECT_FALSE(line.toString().contains("SECRET")) << line.toString().toStdString();
    }

    EXPECT_EQ(FileBytes("C:\\Tavo\\Maskin2\\SECRET.NC"), "line two");
    EXPECT_EQ(FileBytes("C:\\SECRET.NC"), "drive root");
    EXPECT_EQ(FileBytes("C:\\Tavo\\Maskin3\\SUB\\KEEP.NC"), "keep");
    // Nothing new outside the line's directory, and no name with ":" or a control character in it.
    for (const QString& file : DriveFiles()) {
        if (before.count(file) != 0)
            continue;
        EXPECT_TRUE(file.startsWith(line3)) << file.toStdString();
        EXPECT_FALSE(file.mid(line3.size()).contains(':')) << file.toStdString();
        for (QChar c : file)
            EXPECT_GE(c.unicode(), 0x20) << file.toStdString();
    }
    EXPECT_TRUE(status.Has("   Lagring feilet, Ulovlig navn"));
    EXPECT_TRUE(status.Has("   Henting feilet, Ulovlig navn"));
    EXPECT_TRUE(status.Has("   Lagrer fil C:\\Tavo\\Maskin3\\O1[TAB]X.NC"));
}

TEST_F(PathEscapeTest, AnEmptyLineDirectoryGivesThePeerNothing) {
    Local("Lokal", "Katalog3", "");
    Start();
    const std::string name = "korvel_escape_" + std::to_string(QCoreApplication::applicationPid());
    const QString host = "/" + QString::fromStdString(name) + ".NC";
    const QJsonArray r = Ftplib(QJsonArray{
        Login("Maskin3", kPassword),
        QJsonObject{
            {"op", "stor"}, {"path", QString::fromStdString("/" + name + ".NC")}, {"data", "evil"}},
        QJsonObject{{"op", "list"}, {"path", "/"}},
        QJsonObject{{"op", "retr"}, {"path", "/etc/hostname"}},
        Cmd("MKD /" + QString::fromStdString(name))});
    const bool created = QFile::exists(host);
    if (created)
        QFile::remove(host);
    QDir("/").rmdir(QString::fromStdString(name));
    EXPECT_FALSE(created);
    EXPECT_EQ(ReplyOf(r, 1).substr(0, 3), "550");
    EXPECT_EQ(r.at(2).toObject()["lines"].toArray().size(), 0);
    EXPECT_EQ(ReplyOf(r, 3).substr(0, 3), "550");
    EXPECT_TRUE(status.Has("   Kunne ikke opprette katalog \\" + name));
}

} // namespace
