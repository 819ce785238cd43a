// The file-system events, driven by curl, lftp and ftplib against the real module on loopback.

#include "platform/files.h"
#include "server_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <set>
#include <sys/stat.h>

using namespace korvel;
using namespace korvel::test;

namespace {

// Line directories in the Windows form used by the status texts and by PutFile and FileBytes; Host
// turns them into host paths. The trailing backslash lets a file name be joined directly, as in
// kDir1 + "O1.EIA".
const std::string kDir1 = "C:\\Tavo\\Maskin1\\";
const std::string kDir2 = "C:\\Tavo\\Maskin2\\";
const std::string kDir3 = "C:\\Tavo\\Maskin3\\";

class FileHandlersTest : public ServerFixture {
protected:
    // Line 1 ("Dreiebenk") and line 3 ("Maskin3") hold programs as .EIA, the peer sees .NC.
    void SetUp() override {
        ServerFixture::SetUp();
        for (const char* line : {"1", "3"}) {
            Local("Lokal", std::string("Ext") + line, ".EIA");
            Local("FTPServer", std::string("Ext") + line, ".NC");
        }
    }

    // Names of a curl LIST of the line's root, each with its kind letter ("d SUB", "- O1.NC").
    std::set<std::string> CurlListing(const QString& user) {
        // -s hides the progress meter while -S keeps error messages in err, and --max-time stops a
        // hung transfer after 30 seconds. A URL ending in "/" makes curl print a LIST of that
        // directory.
        const PeerResult r = Run("curl", {"-s", "-S", "--max-time", "30", Url(user, "/")});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        std::set<std::string> names;
        for (const QByteArray& line : r.out.split('\n')) {
            // In a Unix-style LIST line the first character is the kind letter and the last
            // space-separated field is the name. Blank lines, such as the one after the final
            // newline, are skipped.
            const QList<QByteArray> fields = line.trimmed().split(' ');
            if (!line.trimmed().isEmpty())
                names.insert(std::string(1, line[0]) + " " + fields.last().toStdString());
        }
        return names;
    }

    // Returns the host file's inode number, or 0 when stat fails, so a missing file reads as 0.
    // Comparing the number before and after a store tells a rewrite in place from a newly created
    // file.
    static ino_t Inode(const QString& host) {
        struct stat st {};
        return ::stat(QFile::encodeName(host).constData(), &st) == 0 ? st.st_ino : 0;
    }

    // Opening for writing alone creates the file or empties it. The tests use it as the go signal
    // for a paused peer.
    void Touch(const QString& host) {
        QFile file(host);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
};

// Both spellings of the local extension, .EIA and .eia, are listed under the server extension .NC.
// O3.NC is hidden because it does not carry the local extension. PRG.001 shows while PRG.A01 does
// not, so a file with an all-digit extension is listed as well.
TEST_F(FileHandlersTest, ListingShowsProgramsUnderTheServerExtensionAndNumberedFiles) {
    for (const char* name :
         {"O1.EIA", "O2.eia", "O3.NC", "PRG.001", "PRG.A01", "NOTES", "LIST.TXT"})
        PutFile(kDir1 + name, "x");
    ASSERT_TRUE(QDir().mkpath(Host(kDir1) + "/SUB"));
    Start();

    EXPECT_EQ(CurlListing("Dreiebenk"),
              (std::set<std::string>{"d .", "d ..", "d SUB", "- O1.NC", "- O2.NC", "- PRG.001"}));

    // A separate FTPExt1 key of ".*" widens the listing to every file. The Ext1 mapping still
    // applies, so O1.EIA keeps appearing as O1.NC.
    Local("FTPServer", "FTPExt1", ".*");
    EXPECT_EQ(CurlListing("Dreiebenk"),
              (std::set<std::string>{"d .", "d ..", "d SUB", "- O1.NC", "- O2.NC", "- O3.NC",
                                     "- PRG.001", "- PRG.A01", "- NOTES", "- LIST.TXT"}));
    // Listing shows nothing in the status line.
    for (const std::string& text : status.texts)
        EXPECT_TRUE(text == "   Ekstern connect" || text == "   Klar, ekstern disconnect" ||
                    text.rfind("   Maskin p\xE5logget, ", 0) == 0)
            << text;
}

// Sets the file time to an odd second so the expected MDTM reply shows the rounding.
TEST_F(FileHandlersTest, NamesTravelAsWindows1252AndTimesInTwoSecondSteps) {
    PutFile(kDir1 + "O1.EIA", "x");
    const QDateTime odd(QDate(2026, 3, 4), QTime(5, 6, 7));
    {
        QFile file(Host(kDir1 + "O1.EIA"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(odd, QFileDevice::FileModificationTime));
    }
    // Starts the server only after the file time is set, so that time is already in place when the
    // peer asks for it.
    Start();
    // Ftplib returns one result per scripted step. Index 0 is the login, 1 the store, 2 the NLST
    // and 3 the MDTM.
    const QJsonArray r = Ftplib(
        QJsonArray{Login("Dreiebenk", kPassword),
                   QJsonObject{{"op", "stor"}, {"path", "/Sv\u00e6rfres.NC"}, {"data", "\u00f8"}},
                   QJsonObject{{"op", "nlst"}}, Cmd("MDTM O1.NC")});
    EXPECT_EQ(ReplyOf(r, 1).substr(0, 3), "226");
    // On the host the name is Unicode; on the wire and in the status line it is Windows-1252.
    QFile stored(Host(kDir1) + QString::fromUtf8("/Sv\u00e6rfres.EIA"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // The host file holds the single Windows-1252 byte 0xF8, not the two-byte UTF-8 form of the
    // same letter.
    EXPECT_EQ(stored.readAll(), "\xF8");
    EXPECT_TRUE(status.Has("   Fil lagret, " + kDir1 + "Sv\xE6rfres.EIA"));
    QStringList names;
    for (const QJsonValue& name : r.at(2).toObject()["lines"].toArray())
        names << name.toString();
    // Sorting makes the comparison independent of the order in which the directory is listed.
    names.sort();
    EXPECT_EQ(names, (QStringList{"O1.NC", QString::fromUtf8("Sv\u00e6rfres.NC")}));
    // Times are reported in two-second steps, rounded down: the file's 7 seconds come back as 6,
    // converted to UTC.
    EXPECT_EQ(ReplyOf(r, 3),
              "213 " + odd.addSecs(-1).toUTC().toString("yyyyMMddhhmmss").toStdString());
}

TEST_F(FileHandlersTest, StoreLandsUnderTheLocalExtensionAndReportsInOrder) {
    Start();
    const QString source = tmp.path() + "/O9.NC";
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Generated with the same seed and size gives the same bytes, so the upload can be
        // compared with a second call instead of reading the source file back.
        file.write(Generated(9, 100000));
    }
    const PeerResult r =
        Run("curl", {"-s", "-S", "--max-time", "30", "-T", source, Url("Dreiebenk", "/O9.NC")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(FileBytes(kDir1 + "O9.EIA"), Generated(9, 100000));
    // The upload's own name, O9.NC, must never appear on the host. Only the mapped local name is
    // written.
    EXPECT_FALSE(Exists(kDir1 + "O9.NC"));
    // Both texts must exist, and the "stored" one must come after the "storing" one. IndexOf
    // returns a negative value when a text is missing, which the EXPECT_GE catches.
    const int storing = status.IndexOf("   Lagrer fil " + kDir1 + "O9.EIA");
    const int stored = status.IndexOf("   Fil lagret, " + kDir1 + "O9.EIA");
    EXPECT_GE(storing, 0);
    EXPECT_GT(stored, storing);
    EXPECT_FALSE(modul->FilesReceived); // line 1 is no delivery

    // And back, through the same mapping.
    const PeerResult back =
        Run("curl", {"-s", "-S", "--max-time", "30", Url("Dreiebenk", "/O9.NC")});
    EXPECT_EQ(back.out, Generated(9, 100000));
    // This ordering check passes only if both texts are present. A missing "Henter" text would
    // give a negative index that still compares less.
    EXPECT_LT(status.IndexOf("   Henter fil, " + kDir1 + "O9.EIA"),
              status.IndexOf("   Fil hentet, " + kDir1 + "O9.EIA"));
}

TEST_F(FileHandlersTest, AStoreOnTheDeliveryLineCountsEvenWhenItFails) {
    Start();
    // Line 2 keeps the default extensions on both sides: names pass unchanged.
    const QJsonArray r =
        Ftplib(QJsonArray{Login("Fres", kPassword), Cmd("TYPE I"),
                          QJsonObject{{"op", "stor"}, {"path", "/NODIR/O1.NC"}, {"data", "x"}}});
    EXPECT_EQ(ReplyOf(r, 2).substr(0, 3), "550");
    EXPECT_TRUE(modul->FilesReceived);
    // The peer's "/" becomes a backslash in the local path shown in the status line.
    const int failed = status.IndexOf("   Lagrer fil " + kDir2 + "NODIR\\O1.NC");
    ASSERT_GE(failed, 0);
    // Guards the index into texts on the next line. The failure text must directly follow the
    // "storing" text, with nothing in between.
    ASSERT_LT(failed + 1, static_cast<int>(status.texts.size()));
    EXPECT_EQ(status.texts[failed + 1].rfind("   Lagring feilet, ", 0), 0u);

    // The flag is cleared by hand so that the successful store below must set it again on its own.
    modul->FilesReceived = false;
    const QJsonArray ok =
        Ftplib(QJsonArray{Login("Fres", kPassword),
                          QJsonObject{{"op", "stor"}, {"path", "/O1.NC"}, {"data", "delivered"}},
                          QJsonObject{{"op", "retr"}, {"path", "O1.NC"}}});
    EXPECT_EQ(ReplyOf(ok, 1).substr(0, 3), "226");
    EXPECT_EQ(FileBytes(kDir2 + "O1.NC"), "delivered");
    EXPECT_EQ(ok.at(2).toObject()["data"].toString(), "delivered");
    EXPECT_TRUE(modul->FilesReceived);
}

// A store with append adds to the end of the existing local file, and creates the file when it is
// missing. Both stores reply 226.
TEST_F(FileHandlersTest, AppendAddsToAnExistingFileAndCreatesAMissingOne) {
    PutFile(kDir1 + "O1.EIA", "first,");
    Start();
    const QJsonArray r = Ftplib(QJsonArray{
        Login("Dreiebenk", kPassword),
        QJsonObject{{"op", "stor"}, {"path", "O1.NC"}, {"data", "second"}, {"append", true}},
        QJsonObject{{"op", "stor"}, {"path", "O2.NC"}, {"data", "new"}, {"append", true}}});
    EXPECT_EQ(ReplyOf(r, 1).substr(0, 3), "226");
    EXPECT_EQ(ReplyOf(r, 2).substr(0, 3), "226");
    EXPECT_EQ(FileBytes(kDir1 + "O1.EIA"), "first,second");
    EXPECT_EQ(FileBytes(kDir1 + "O2.EIA"), "new");
}

TEST_F(FileHandlersTest, StoreOverAnExistingFileOnLine3WritesItInPlace) {
    // The old content is longer than the new, so any leftover bytes would show in FileBytes if the
    // file were not emptied first.
    PutFile(kDir3 + "O1.EIA", "a long old program that must leave no trace");
    const ino_t before = Inode(Host(kDir3 + "O1.EIA"));
    Start();
    const QJsonArray r =
        Ftplib(QJsonArray{Login("Maskin3", kPassword),
                          QJsonObject{{"op", "stor"}, {"path", "/O1.NC"}, {"data", "short"}}});
    EXPECT_EQ(ReplyOf(r, 1).substr(0, 3), "226");
    EXPECT_EQ(FileBytes(kDir3 + "O1.EIA"), "short");
    // An unchanged inode shows the file was emptied and rewritten in place, not deleted and
    // created anew.
    EXPECT_EQ(Inode(Host(kDir3 + "O1.EIA")), before); // emptied, not created anew
    // With ResetCNC off, which it is by default, no message box opens.
    EXPECT_TRUE(boxes.empty());                       // ResetCNC is off
}

TEST_F(FileHandlersTest, ResetPromptOnLine3HoldsTheTransferUntilItIsClosed) {
    Shared("FTPServer", "ResetCNC", "True");
    PutFile(kDir3 + "O1.EIA", "a long old program that must leave no trace");
    PutFile(kDir1 + "O1.EIA", "line one");
    Start();

    std::vector<QByteArray> seenWhileOpen;
    // Starts as true so that the EXPECT_FALSE below fails if the hook never ran.
    bool storedWhileOpen = true;
    QString fetchedWhileOpen;
    // The fixture calls this hook while the box is open. Everything inside runs before the box
    // closes and the store goes on.
    whileBoxOpen = [&](const platform::BoxRequest&) {
        // The prompt holds only the storing connection: another peer works meanwhile.
        const QJsonArray other = Ftplib(QJsonArray{Login("Dreiebenk", kPassword),
                                                   QJsonObject{{"op", "retr"}, {"path", "O1.NC"}}});
        fetchedWhileOpen = other.at(1).toObject()["data"].toString();
        // The storing peer has sent its STOR; give it time to push data, if it could.
        WaitUntil([] { return false; }, 400);
        seenWhileOpen.push_back(FileBytes(kDir3 + "O1.EIA"));
        storedWhileOpen = status.Has("   Fil lagret, " + kDir3 + "O1.EIA");
    };
    const QJsonArray r =
        Ftplib(QJsonArray{Login("Maskin3", kPassword),
                          QJsonObject{{"op", "stor"}, {"path", "/O1.NC"}, {"data", "short"}}});
    EXPECT_EQ(ReplyOf(r, 1).substr(0, 3), "226");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Lagre fil");
    EXPECT_EQ(boxes[0].text, "Trykk reset p\xE5 CNC!");
    ASSERT_EQ(seenWhileOpen.size(), 1u);
    EXPECT_EQ(seenWhileOpen[0], "a long old program that must leave no trace");
    EXPECT_FALSE(storedWhileOpen);
    EXPECT_EQ(fetchedWhileOpen, "line one");
    // Once the box closes the transfer completes and the file holds only the new content.
    EXPECT_EQ(FileBytes(kDir3 + "O1.EIA"), "short");

    // Line 1 replaces without a prompt, whatever ResetCNC says; so does a new file on line 3.
    const QJsonArray other = Ftplib(QJsonArray{
        Login("Dreiebenk", kPassword),
        QJsonObject{{"op", "stor"}, {"path", "/O1.NC"}, {"data", "1"}}, Login("Maskin3", kPassword),
        QJsonObject{{"op", "stor"}, {"path", "/O2.NC"}, {"data", "2"}}});
    EXPECT_EQ(ReplyOf(other, 1).substr(0, 3), "226");
    EXPECT_EQ(ReplyOf(other, 3).substr(0, 3), "226");
    EXPECT_EQ(FileBytes(kDir1 + "O1.EIA"), "1");
    EXPECT_EQ(FileBytes(kDir3 + "O2.EIA"), "2");
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(FileHandlersTest, DeleteFollowsTheLinesSwitchAndAlwaysRepliesSuccess) {
    Local("FTPServer", "SlettFil3", "false");
    PutFile(kDir3 + "O1.EIA", "kept");
    PutFile(kDir1 + "O1.EIA", "gone");
    Start();
    const QJsonArray r = Ftplib(QJsonArray{Login("Maskin3", kPassword), Cmd("DELE /O1.NC"),
                                           Login("Dreiebenk", kPassword), Cmd("DELE /O1.NC"),
                                           Cmd("DELE /MISSING.NC")});
    for (int i : {1, 3, 4})
        EXPECT_EQ(ReplyOf(r, i).substr(0, 3), "250") << i;
    EXPECT_EQ(FileBytes(kDir3 + "O1.EIA"), "kept");
    EXPECT_FALSE(Exists(kDir1 + "O1.EIA"));
    // A refused delete is reported as such and never reaches the "Sletter fil" step.
    EXPECT_TRUE(status.Has("   Ulovlig fors\xF8k p\xE5 \xE5 slette " + kDir3 + "O1.EIA"));
    EXPECT_FALSE(status.Has("   Sletter fil, " + kDir3 + "O1.EIA"));
    EXPECT_LT(status.IndexOf("   Sletter fil, " + kDir1 + "O1.EIA"),
              status.IndexOf("   Fil slettet, " + kDir1 + "O1.EIA"));
    // The missing file's status text carries the mapped local name, MISSING.EIA.
    EXPECT_TRUE(status.Has("   Kunne ikke slette " + kDir1 + "MISSING.EIA"));
}

// Renaming onto an existing name fails and leaves the target untouched, yet still replies 250.
// Only the status line tells the outcome.
TEST_F(FileHandlersTest, RenameNeverReplacesAnExistingFile) {
    PutFile(kDir3 + "O1.EIA", "one");
    PutFile(kDir3 + "O2.EIA", "two");
    Start();
    const QJsonArray r =
        Ftplib(QJsonArray{Login("Maskin3", kPassword),
                          QJsonObject{{"op", "rename"}, {"from", "O1.NC"}, {"to", "O2.NC"}},
                          QJsonObject{{"op", "rename"}, {"from", "O1.NC"}, {"to", "/O5.NC"}}});
    EXPECT_EQ(ReplyOf(r, 1).substr(0, 3), "250");
    EXPECT_EQ(ReplyOf(r, 2).substr(0, 3), "250");
    // The progress and success texts use line-relative names, while the failure text uses full
    // local paths.
    EXPECT_TRUE(status.Has("   Renamer fil O1.EIA til O2.EIA"));
    EXPECT_TRUE(status.Has("   Kunne ikke rename " + kDir3 + "O1.EIA til " + kDir3 + "O2.EIA"));
    EXPECT_EQ(FileBytes(kDir3 + "O2.EIA"), "two");
    EXPECT_TRUE(status.Has("   Renamet O1.EIA til O5.EIA"));
    EXPECT_EQ(FileBytes(kDir3 + "O5.EIA"), "one");
    EXPECT_FALSE(Exists(kDir3 + "O1.EIA"));
}

// After CWD, relative names resolve inside SUB for DELE, rename, RETR, SIZE and NLST. The
// same-named file in the line root is not touched.
TEST_F(FileHandlersTest, HandlersWorkInTheCurrentSubdirectory) {
    PutFile(kDir3 + "SUB\\O1.EIA", "one");
    PutFile(kDir3 + "SUB\\O2.EIA", "two");
    PutFile(kDir3 + "O1.EIA", "root");
    Start();
    const QJsonArray r =
        Ftplib(QJsonArray{Login("Maskin3", kPassword), Cmd("CWD /SUB"), Cmd("DELE O1.NC"),
                          QJsonObject{{"op", "rename"}, {"from", "O2.NC"}, {"to", "O3.NC"}},
                          QJsonObject{{"op", "retr"}, {"path", "O3.NC"}}, Cmd("SIZE O3.NC"),
                          QJsonObject{{"op", "nlst"}}});
    EXPECT_EQ(ReplyOf(r, 1).substr(0, 3), "250");
    EXPECT_TRUE(status.Has("   Fil slettet, " + kDir3 + "SUB\\O1.EIA"));
    EXPECT_FALSE(Exists(kDir3 + "SUB\\O1.EIA"));
    EXPECT_EQ(FileBytes(kDir3 + "O1.EIA"), "root");
    // The rename texts show the subdirectory with a forward slash, while the delete text uses the
    // backslashed local path.
    EXPECT_TRUE(status.Has("   Renamet SUB/O2.EIA til SUB/O3.EIA"));
    EXPECT_EQ(r.at(4).toObject()["data"].toString(), "two");
    // SIZE reports 3, the length of "two", the content of the renamed file.
    EXPECT_EQ(ReplyOf(r, 5), "213 3");
    EXPECT_EQ(r.at(6).toObject()["lines"].toArray(), QJsonArray{"O3.NC"});
}

// CWD into a directory that does not exist locally is accepted and PWD reports it. LIST there is
// empty, and a store fails with 550 because there is no directory to write into.
TEST_F(FileHandlersTest, ADirectoryMissingLocallyIsEnteredButHoldsNothing) {
    Start();
    const QJsonArray r = Ftplib(QJsonArray{
        Login("Maskin3", kPassword), Cmd("CWD /GONE"), Cmd("PWD"), QJsonObject{{"op", "list"}},
        QJsonObject{{"op", "stor"}, {"path", "O1.NC"}, {"data", "x"}}});
    EXPECT_EQ(ReplyOf(r, 1).substr(0, 3), "250");
    EXPECT_EQ(ReplyOf(r, 2), "257 \"/GONE\" is current directory.");
    EXPECT_EQ(r.at(3).toObject()["lines"].toArray().size(), 0);
    EXPECT_EQ(ReplyOf(r, 4).substr(0, 3), "550");
    EXPECT_TRUE(std::any_of(status.texts.begin(), status.texts.end(), [](const std::string& t) {
        return t.rfind("   Lagring feilet, ", 0) == 0;
    }));
}

// MKD and RMD reply success whatever happens. The outcome shows only in the status line: a second
// MKD of the same name fails, MKD does not create missing parents, and RMD of a non-empty
// directory fails.
TEST_F(FileHandlersTest, MakeAndRemoveDirectoryReportOnlyInTheStatusLine) {
    PutFile(kDir3 + "FULL\\O1.EIA", "x");
    Start();
    const QJsonArray r =
        Ftplib(QJsonArray{Login("Maskin3", kPassword), Cmd("MKD /NEW"), Cmd("MKD /NEW"),
                          Cmd("RMD /FULL"), Cmd("RMD NEW"), Cmd("MKD /NO/DEEPER")});
    EXPECT_EQ(ReplyOf(r, 1).substr(0, 3), "257");
    EXPECT_EQ(ReplyOf(r, 2).substr(0, 3), "257");
    EXPECT_EQ(ReplyOf(r, 3).substr(0, 3), "250");
    // Index 4 is "RMD NEW", given as a relative name. Its success is checked through the "Slettet
    // katalog" text below.
    EXPECT_EQ(ReplyOf(r, 5).substr(0, 3), "257");
    EXPECT_TRUE(status.Has("   Opprettet katalog /NEW"));
    EXPECT_TRUE(status.Has("   Kunne ikke opprette katalog " + kDir3 + "NEW"));
    EXPECT_TRUE(status.Has("   Kunne ikke opprette katalog " + kDir3 + "NO\\DEEPER"));
    const std::string full = "   Kunne ikke slette katalog " + kDir3 + "FULL, ";
    EXPECT_TRUE(std::any_of(status.texts.begin(), status.texts.end(), [&](const std::string& t) {
        // The text must go on past the prefix, so a reason follows the comma.
        return t.rfind(full, 0) == 0 && t.size() > full.size();
    }));
    EXPECT_TRUE(Exists(kDir3 + "FULL\\O1.EIA"));
    EXPECT_TRUE(status.Has("   Slettet katalog /NEW"));
    EXPECT_FALSE(Exists(kDir3 + "NEW"));
}

TEST_F(FileHandlersTest, SizeOfAMissingOrHeldFileIsZeroAndARetrieveOfAHeldFileFails) {
    PutFile(kDir3 + "O1.EIA", "12345");
    PutFile(kDir3 + "O2.EIA", "held");
    Start();
    // The SharedFile stays open until store.close(), so O2.EIA is held throughout the script.
    platform::SharedFile store(kDir3 + "O2.EIA"); // a store of the program's own holds it
    ASSERT_TRUE(store.open(platform::ShareOpen::AppendExisting));
    const QJsonArray r = Ftplib(QJsonArray{
        Login("Maskin3", kPassword), Cmd("TYPE I"), Cmd("SIZE O1.NC"), Cmd("SIZE MISSING.NC"),
        Cmd("SIZE O2.NC"), QJsonObject{{"op", "retr"}, {"path", "O2.NC"}},
        QJsonObject{{"op", "stor"}, {"path", "O2.NC"}, {"data", "y"}}});
    EXPECT_EQ(ReplyOf(r, 2), "213 5");
    // SIZE gives 0 both for a missing file (index 3) and for the held file (index 4). Only a free
    // existing file reports its length, 5 for "12345".
    EXPECT_EQ(ReplyOf(r, 3), "213 0");
    EXPECT_EQ(ReplyOf(r, 4), "213 0");
    EXPECT_EQ(ReplyOf(r, 5).substr(0, 3), "550");
    EXPECT_EQ(ReplyOf(r, 6).substr(0, 3), "550");
    // The retrieve announces itself in the status line before it fails to read the held file.
    EXPECT_TRUE(status.Has("   Henter fil, " + kDir3 + "O2.EIA"));
    EXPECT_TRUE(std::any_of(status.texts.begin(), status.texts.end(), [](const std::string& t) {
        return t.rfind("   Henting feilet, ", 0) == 0;
    }));
    store.close();
    // Neither the failed store nor the append-mode open changed the held file's content.
    EXPECT_EQ(FileBytes(kDir3 + "O2.EIA"), "held");
}

TEST_F(FileHandlersTest, WhileAPeerStoresAFileOthersCannotReadSizeOrStoreIt) {
    Start();
    const QString go = tmp.path() + "/go";
    // stor_announced sends the store and then pauses until the go file exists. The writer keeps
    // its connection open while the second peer below works.
    auto writer =
        LaunchFtplib(QJsonArray{Login("Maskin3", kPassword), QJsonObject{{"op", "stor_announced"},
                                                                         {"path", "/O7.NC"},
                                                                         {"seed", 7},
                                                                         {"size", 300000},
                                                                         {"pause_until", go}}});
    // Waits for the writer's status text so that the other peer's attempts come while the store is
    // still open.
    ASSERT_TRUE(WaitForStatus("   Fil lagret, " + kDir3 + "O7.EIA"));
    const QJsonArray other =
        Ftplib(QJsonArray{Login("Maskin3", kPassword), Cmd("TYPE I"), Cmd("SIZE O7.NC"),
                          QJsonObject{{"op", "retr"}, {"path", "O7.NC"}},
                          QJsonObject{{"op", "stor"}, {"path", "O7.NC"}, {"data", "intruder"}}});
    // During the open store, SIZE reports 0, and both RETR and a competing STOR fail with 550.
    EXPECT_EQ(ReplyOf(other, 2), "213 0");
    EXPECT_EQ(ReplyOf(other, 3).substr(0, 3), "550");
    EXPECT_EQ(ReplyOf(other, 4).substr(0, 3), "550");
    // Creating the go file releases the paused writer. Finish then waits for the process and
    // Results reads its step results.
    Touch(go);
    const QJsonArray done = Results(Finish(*writer));
    EXPECT_EQ(ReplyOf(done, 1).substr(0, 3), "226");
    // The whole 300000-byte upload arrived intact, and none of the intruder's data was written.
    EXPECT_EQ(FileBytes(kDir3 + "O7.EIA"), Generated(7, 300000));
}

TEST_F(FileHandlersTest, LftpWorksALine) {
    PutFile(kDir1 + "O1.EIA", "from the machine");
    const QString upload = tmp.path() + "/O2.NC";
    {
        QFile file(upload);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Generated(2, 50000));
    }
    Start();
    // net:max-retries and net:timeout keep a failing step from hanging the test. The script covers
    // get, put, mkdir, a move into the new directory, a one-per-line listing and a delete.
    const QString script =
        QStringLiteral(
            "set net:max-retries 1; set net:timeout 10; set ftp:passive-mode on; "
            "get /O1.NC -o %1/got.NC; put %2 -o /O2.NC; mkdir /JOB; mv /O2.NC /JOB/O2.NC; "
            "cls -1 /JOB; rm /O1.NC; quit")
            .arg(tmp.path(), upload);
    const PeerResult r = Run("lftp", {"-u", QString("Dreiebenk,") + kPassword, "-p",
                                      QString::number(Port()), "-e", script, "127.0.0.1"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    QFile got(tmp.path() + "/got.NC");
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), "from the machine");
    EXPECT_EQ(FileBytes(kDir1 + "JOB\\O2.EIA"), Generated(2, 50000));
    // cls -1 prints the moved file's server-side name into lftp's output.
    EXPECT_TRUE(r.out.contains("O2.NC")) << r.out.toStdString();
    EXPECT_FALSE(Exists(kDir1 + "O1.EIA"));
    EXPECT_TRUE(status.Has("   Renamet O2.EIA til JOB/O2.EIA"));
}

} // namespace
