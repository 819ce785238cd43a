// The copy buttons end to end: the real window on the offscreen platform, a real pyftpdlib server
// per test, real local directories and tables.

#include "../client/gui_test.h"
#include "app/program.h"
#include "client/main_window.h"
#include "client/widgets.h"
#include "config/helpers.h"
#include "config/store.h"
#include "index/index.h"
#include "platform/text.h"
#include "support/ftp_servers.h"
#include "support/host_files.h"
#include "support/scoped_env.h"
#include "transfer/copy.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace korvel;
using korvel::test::WaitFor;

using korvel::test::Put;

namespace {

std::string Read(const QString& path) {
    return korvel::test::ReadFile(path, "<none>");
}

// Every table the fixture writes starts with this line, and the expected tables repeat it, so the
// copy code must carry a table's first line over unchanged.
const std::string kHeading = "# M64 Comment List\r\n";
// Line ends, a NUL and high bytes: an ASCII-mode transfer or a text conversion would show.
const std::string kProgram("%\r\nO1001\n\xFF\x00\xE5M30\r\n%\r\n", 19);

// Counts the lines that start with the prefix; rfind at position 0 is a starts-with test. For
// example, {"STOR O20", "STOR index.tbl", "QUIT"} with prefix "STOR" gives 2.
long Count(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// Every text the status line painted, and whether the hourglass was up at the time.
class StatusPaints : public QObject {
public:
    // One recorded paint: the caption at that moment, and whether an override cursor was set.
    struct Paint {
        std::string text;
        bool busy;
    };
    // The static_cast is not checked, so the widget passed in must be a TPanel. The filter sees
    // the panel's events from this point on.
    explicit StatusPaints(QWidget* panel) : panel_(static_cast<TPanel*>(panel)) {
        panel_->installEventFilter(this);
    }
    // Returns false so that every event, paints included, still reaches the panel. A paint whose
    // caption equals the last recorded one is dropped, so repeated repaints of one text leave a
    // single entry.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const std::string text = FromUnicode(panel_->caption());
            if (paints_.empty() || paints_.back().text != text)
                paints_.push_back({text, QApplication::overrideCursor() != nullptr});
        }
        return false;
    }
    // In paint order, with consecutive duplicates already merged.
    const std::vector<Paint>& paints() const { return paints_; }
    // The caption carries three leading spaces (compare "   Klar"), so callers pass the bare text
    // and the prefix is added here.
    bool Shown(const std::string& text) const {
        return std::any_of(paints_.begin(), paints_.end(),
                           [&](const Paint& p) { return p.text == "   " + text; });
    }

private:
    TPanel* panel_;
    std::vector<Paint> paints_;
};

// Each test gets its own temporary tree, environment, FTP server and window. Tests must call
// StartServer before Open or OpenProgram, because Shown reads the server's command log.
class CopyTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, before any window is built.
    static void SetUpTestSuite() { test::EnsureGuiApp(); }

    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        Put(Drive("c/Tavo/Tavo.ini"), "[Program]\r\nFTPPassord=secret\r\n");
        SetSharedIniFile("C:\\Tavo\\Tavo.ini");
        MakeTempIndexDir();
        Put(Local1("index.tbl"), kHeading + "O100\tHundred\r\nO20\tTwenty\r\nO3\r\n");
        Put(Local1("O100"), kProgram + "100");
        Put(Local1("O20"), kProgram + "20");
        Put(Local1("O3"), kProgram + "3");
        Put(Drive("c/Tavo/Maskin2/index.tbl"), kHeading + "O7\tSeven\r\n");
        Put(Drive("c/Tavo/Maskin2/O7"), kProgram + "7");
    }
    // The window and program go first, because they could still hold the hourglass. Any override
    // cursor left behind fails this test, and is then popped so the next test does not start with
    // it.
    void TearDown() override {
        form_.reset();
        program_.reset();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the hourglass stayed";
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }

    void StartServer(test::PyFtpdOptions options = {}) {
        options.root = Server("");
        QDir().mkpath(options.root);
        server_ = std::make_unique<test::PyFtpdServer>(options);
        Put(home_ + "/Varnex.ini",
            "[FTPClient]\r\nPort=" + std::to_string(server_->port()) +
                "\r\n[FTP]\r\nNavn1=Sentral\r\nHost1=127.0.0.1\r\nUser1=user/secret\r\n"
                "[Lokal]\r\nNavn1=Linje 1\r\nKatalog1=C:\\Tavo\\Maskin1\r\n"
                "Navn2=Linje 2\r\nKatalog2=C:\\Tavo\\Maskin2\r\n");
    }

    // The window with the copy buttons wired as the program wires them, shown and connected.
    TVarnexForm& Open(WatchHooks watch = {}) {
        // A fresh window for each call. Calling Open again, as the loop tests do, drops the
        // previous window.
        form_ = std::make_unique<TVarnexForm>();
        TVarnexForm::Modules modules;
        // The lambdas read form_ when the button is clicked, not when they are made. The watch
        // hooks are copied into the second lambda.
        modules.kopierClick = [this] { KopierClick(*form_); };
        modules.kopierMappeClick = [this, watch] { KopierMappeClick(*form_, watch); };
        // Hands the click handlers to the form, which is wired the same way the program wires it.
        form_->SetModules(modules);
        win_ = form_.get();
        return Shown();
    }
    // The whole program's window, wired by the program itself.
    TVarnexForm& OpenProgram() {
        // Here the program builds and wires its own window, and the fixture only borrows a pointer
        // to it.
        program_ = std::make_unique<Program>();
        win_ = &program_->VarnexForm();
        return Shown();
    }
    // Waits until startup settles on "   Klar". The paint recorder and the command mark are set
    // only after that, so startup paints and commands never show up in a test's checks. Waits
    // recorded during startup are cleared for the same reason.
    TVarnexForm& Shown() {
        win_->show();
        EXPECT_TRUE(WaitFor([this] { return Status() == "   Klar"; }));
        paints_ = std::make_unique<StatusPaints>(Find<QWidget>("BottomPanel"));
        firstCommand_ = server_->commands().size();
        waits_.clear();
        return *win_;
    }

    // A missing child is reported without stopping the test, so callers can receive nullptr.
    template <class W> W* Find(const char* name) {
        W* w = win_->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Reads the live caption, including its three leading spaces.
    std::string Status() { return FromUnicode(Find<TPanel>("BottomPanel")->caption()); }
    QListWidget* LocalList() { return Find<QListWidget>("LokalDir"); }
    QTreeWidget* Remote() { return Find<QTreeWidget>("FTPDirListView"); }
    // Only top-level items in column 0 are searched, and the match is exact, so "O20" does not
    // match "o20".
    QTreeWidgetItem* RemoteItem(const std::string& name) {
        const auto found = Remote()->findItems(ToUnicode(name), Qt::MatchExactly, 0);
        return found.isEmpty() ? nullptr : found.front();
    }
    // Top-level names in pane order, read from column 0.
    std::vector<std::string> RemoteNames() {
        std::vector<std::string> names;
        for (int i = 0; i < Remote()->topLevelItemCount(); ++i)
            names.push_back(FromUnicode(Remote()->topLevelItem(i)->text(0)));
        return names;
    }
    // Item texts put the name first, followed by spaces and the comment. Requiring a space after
    // the name keeps "O20" from also checking an item such as "O200".
    void Check(const char* name) {
        for (int i = 0; i < LocalList()->count(); ++i)
            if (LocalList()->item(i)->text().startsWith(QString::fromLatin1(name) + " "))
                LocalList()->item(i)->setCheckState(Qt::Checked);
    }
    // Returns full item texts, not bare names.
    std::vector<QString> Checked() {
        std::vector<QString> checked;
        for (int i = 0; i < LocalList()->count(); ++i)
            if (LocalList()->item(i)->checkState() == Qt::Checked)
                checked.push_back(LocalList()->item(i)->text());
        return checked;
    }
    // AnnetNavn holds the other name: the remote name when sending one file, the job directory for
    // send-all, and the local name when fetching.
    void SetAnnetNavn(const std::string& text) {
        Find<QLineEdit>("AnnetNavn")->setText(ToUnicode(text));
    }
    void SelectRemote(const std::string& name) {
        QTreeWidgetItem* item = RemoteItem(name);
        ASSERT_NE(item, nullptr) << name;
        Remote()->setCurrentItem(item);
    }
    // Clicks as the user does, after the pane of that direction had the focus.
    void ClickKopier(bool fetch) {
        // Entering a pane first decides the direction: the FTP pane means fetch, the local pane
        // means send.
        fetch ? win_->FTPDirListViewEnter() : win_->LokalDirListViewEnter();
        auto* button = Find<QPushButton>("Kopier");
        // A hidden or disabled button would make click() do nothing, so that state is caught here
        // instead of as a missing file later.
        ASSERT_TRUE(button->isVisible() && button->isEnabled());
        button->click();
    }
    // The same steps as ClickKopier, but for the button that copies all files.
    void ClickAlle(bool fetch) {
        fetch ? win_->FTPDirListViewEnter() : win_->LokalDirListViewEnter();
        auto* button = Find<QPushButton>("KopierMappe");
        ASSERT_TRUE(button->isVisible() && button->isEnabled());
        button->click();
    }

    // Commands logged since Shown. Startup traffic is cut off at firstCommand_.
    std::vector<std::string> Commands() const {
        const auto all = server_->commands();
        return {all.begin() + long(firstCommand_), all.end()};
    }
    // The operation ended as every copy must: disconnected, its last words said.
    void ExpectDisconnected() {
        // Every operation must leave the client disconnected, with QUIT as the last command the
        // server logged.
        EXPECT_FALSE(win_->FTPClient().connected());
        EXPECT_EQ(Commands().back(), "QUIT");
    }
    // The first paint after Shown must have been made with the hourglass up, and none may remain
    // at the end.
    void ExpectBusyWhileWorking() {
        ASSERT_FALSE(paints_->paints().empty());
        EXPECT_TRUE(paints_->paints().front().busy);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }

    // Drive letters become directories named "drive_" plus the letter under the drive root that
    // MachineEnv exports. So "C:\\Tavo\\Maskin1" in the ini is Drive("c/Tavo/Maskin1").
    QString Drive(const QString& relative) const {
        return tmp_.path() + "/drives/drive_" + relative;
    }
    QString Local1(const QString& name) const { return Drive("c/Tavo/Maskin1/" + name); }
    // An empty name gives the server's root directory.
    QString Server(const QString& name) const { return tmp_.path() + "/server/" + name; }
    std::string Ini() const { return Read(home_ + "/Varnex.ini"); }

    // tmp_ is declared first so that it is built before home_ and env_, which read its path, and
    // is destroyed after everything that runs inside it.
    QTemporaryDir tmp_;
    QString home_ = tmp_.path() + "/home";
    // Points the drives, home and both registry files at the temporary tree for the life of the
    // test.
    test::MachineEnv env_{tmp_.path()};
    test::BoxRecorder boxes_;
    test::WaitRecorder waits_;
    // Destroyed before tmp_, so the server process ends before its root is removed.
    std::unique_ptr<test::PyFtpdServer> server_;
    std::unique_ptr<TVarnexForm> form_;
    std::unique_ptr<Program> program_;
    TVarnexForm* win_ = nullptr;
    std::unique_ptr<StatusPaints> paints_;
    std::size_t firstCommand_ = 0;
};

// ---- Sending one program --------------------------------------------------------------------

TEST_F(CopyTest, SendFileMergesTheEntryInPlaceKeepingOtherLinesAndDuplicates) {
    // Two lines name O20, one in lower case, and other lines have odd shapes: a first line without
    // a tab, and a double tab. The expected table rewrites both O20 lines in place and leaves
    // every other line byte for byte.
    Put(Server("index.tbl"),
        "Sentral liste\r\nA.NC\tFirst\r\nO20\tOld\r\nB.NC\t\tTabbed\r\no20\tOlder\r\nC.NC\r\n");
    StartServer();
    Open();
    Check("O20");
    SetAnnetNavn("Flens \xE5 20");
    ClickKopier(false);

    // The uploaded program matches the local file byte for byte, which shows the transfer was
    // binary.
    EXPECT_EQ(Read(Server("O20")), Read(Local1("O20")));
    EXPECT_EQ(Read(Server("index.tbl")), "Sentral liste\r\nA.NC\tFirst\r\nO20\tFlens \xE5 20\r\n"
                                         "B.NC\t\tTabbed\r\nO20\tFlens \xE5 20\r\nC.NC\r\n");
    EXPECT_TRUE(paints_->Shown("Sender C:\\Tavo\\Maskin1\\O20 som Flens \xE5 20"));
    EXPECT_EQ(Status(), "   Klar");
    // The remote pane is filled again after the upload.
    EXPECT_NE(RemoteItem("O20"), nullptr); // the server directory listed again
    // A changed name is remembered in both directions: under [LokalNavn1] from local to remote
    // name, and under [FTPNavn1] from remote to local name.
    EXPECT_NE(Ini().find("[LokalNavn1]\r\nO20=Flens \xE5 20\r\n"), std::string::npos);
    EXPECT_NE(Ini().find("[FTPNavn1]\r\nFlens \xE5 20=O20\r\n"), std::string::npos);
    EXPECT_TRUE(boxes_.boxes().empty());
    const auto commands = Commands();
    EXPECT_EQ(Count(commands, "STOR O20"), 1);
    EXPECT_EQ(Count(commands, "STOR index.tbl"), 1);
    ExpectDisconnected();
    ExpectBusyWhileWorking();
}

// Three cases: no table on the server, an empty one, and no table with SIZE refused. Each must
// produce a new table holding the heading plus the program's line.
TEST_F(CopyTest, SendFileMakesATableWhereTheServerHasNoneOrAnEmptyOne) {
    struct Case {
        const char* what;
        bool emptyTable;
        bool refuseSize;
    };
    for (const Case c : {Case{"no table", false, false}, Case{"empty table", true, false},
                         Case{"no table, no SIZE", false, true}}) {
        SCOPED_TRACE(c.what);
        // The server tree is cleared on every pass, so one case's files cannot leak into the next.
        QDir(Server("")).removeRecursively();
        if (c.emptyTable)
            Put(Server("index.tbl"), "");
        test::PyFtpdOptions options;
        options.refuseSize = c.refuseSize;
        StartServer(options);
        Open();
        Check("O3");
        // Unchanged: the file's own name as the comment, and no name pair to remember.
        ASSERT_EQ(Find<QLineEdit>("AnnetNavn")->text(), QStringLiteral("O3"));
        // With AnnetNavn left as O3, the comment becomes "O3".
        ClickKopier(false);
        EXPECT_EQ(Read(Server("O3")), Read(Local1("O3")));
        EXPECT_EQ(Read(Server("index.tbl")), kHeading + "O3\tO3\r\n");
        // "Navn1]" matches both [LokalNavn1] and [FTPNavn1] but not "Navn1=" in [FTP], so this
        // checks that no name pair was written.
        EXPECT_EQ(Ini().find("Navn1]"), std::string::npos);
        EXPECT_EQ(Status(), "   Klar");
        EXPECT_TRUE(boxes_.boxes().empty());
        ExpectDisconnected();
    }
}

// With SIZE refused, the existing table is still fetched (at least one RETR) and the new line is
// appended after its two entries, not replacing them.
TEST_F(CopyTest, AServerWithoutSizeKeepsItsTableWhenAProgramIsSent) {
    const std::string table = kHeading + "A.NC\tFirst\r\nB.NC\tSecond\r\n";
    Put(Server("index.tbl"), table);
    test::PyFtpdOptions options;
    options.refuseSize = true;
    StartServer(options);
    Open();
    Check("O100");
    ClickKopier(false);
    EXPECT_EQ(Read(Server("index.tbl")), table + "O100\tHundred\r\n");
    EXPECT_EQ(Read(Server("O100")), Read(Local1("O100")));
    EXPECT_TRUE(boxes_.boxes().empty());
    EXPECT_GE(Count(Commands(), "RETR index.tbl"), 1);
}

// The program upload succeeds; storing the table then fails. The error ends as one box with the
// application title, while the status is back to Klar and the client is disconnected.
TEST_F(CopyTest, ACommandRefusedMidWayReachesTheAppWideBoxAfterKlarAndTheDisconnect) {
    // index.tbl is a directory there: the program goes up, its table cannot.
    QDir().mkpath(Server("index.tbl"));
    StartServer();
    Open();
    Check("O20");
    ClickKopier(false);
    EXPECT_EQ(Read(Server("O20")), Read(Local1("O20")));
    const auto boxes = boxes_.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, kApplicationTitle);
    EXPECT_EQ(Status(), "   Klar");
    ExpectDisconnected();
    ExpectBusyWhileWorking();
}

// ---- Sending all checked programs into a job directory --------------------------------------

TEST_F(CopyTest, SendAllMakesTheJobDirectoryWithItsTableInCheckListOrder) {
    // The root table must stay untouched by send-all.
    Put(Server("index.tbl"), kHeading + "X.NC\tUntouched\r\n");
    StartServer();
    Open();
    Check("O100");
    Check("O3");
    Check("O20");
    SetAnnetNavn("JOBB7");
    ClickAlle(false);

    for (const char* name : {"O3", "O20", "O100"})
        EXPECT_EQ(Read(Server(QString("JOBB7/") + name)), Read(Local1(name))) << name;
    EXPECT_EQ(Read(Server("JOBB7/index.tbl")),
              kHeading + "O3\t\r\nO20\tTwenty\r\nO100\tHundred\r\n");
    EXPECT_EQ(Read(Server("index.tbl")), kHeading + "X.NC\tUntouched\r\n");
    // The job directory's wait, after the pauses of the reconnection.
    EXPECT_EQ(waits_.waits(), (std::vector<int>{500, 500, 2000}));
    EXPECT_TRUE(paints_->Shown("\xC5pner C:\\Tavo\\Temp\\index.tbl"));
    EXPECT_TRUE(paints_->Shown("Sender C:\\Tavo\\Maskin1\\O100"));
    EXPECT_TRUE(paints_->Shown("Oppdaterer index.tbl"));
    EXPECT_TRUE(paints_->Shown("Sender C:\\Tavo\\Temp\\index.tbl"));
    // The root is shown, with the new job directory.
    EXPECT_EQ(Find<QLabel>("FTPKatalog")->text(), QStringLiteral("/"));
    EXPECT_NE(RemoteItem("JOBB7"), nullptr);
    EXPECT_TRUE(Checked().empty());
    EXPECT_FALSE(Find<QPushButton>("KopierMappe")->isEnabled());
    EXPECT_TRUE(boxes_.boxes().empty());
    const auto commands = Commands();
    EXPECT_EQ(Count(commands, "MKD JOBB7"), 1);
    EXPECT_EQ(Count(commands, "STOR /JOBB7/index.tbl"), 1);
    ExpectDisconnected();
    ExpectBusyWhileWorking();
}

TEST_F(CopyTest, SendAllFromAnotherLineTakesCommentsFromLineOnesTable) {
    // Line 2's programs; after the connection LocalDir is line 1's directory, whose table has
    // no entry for them.
    StartServer();
    Open();
    auto* lokalBoks = Find<QComboBox>("LokalBoks");
    lokalBoks->setCurrentIndex(1);
    win_->LokalBoksChange();
    Check("O7");
    SetAnnetNavn("JOBB8");
    ClickAlle(false);
    EXPECT_EQ(Read(Server("JOBB8/O7")), Read(Drive("c/Tavo/Maskin2/O7")));
    EXPECT_EQ(Read(Server("JOBB8/index.tbl")), kHeading + "O7\t\r\n");
}

// The existing job table and directory stay as they were, and no STOR is sent. The error arrives
// as one application box, and the single check remains.
TEST_F(CopyTest, SendAllIntoAnExistingJobDirectorySendsNothingAndKeepsTheChecks) {
    Put(Server("JOBB7/index.tbl"), kHeading + "Z.NC\tOld job\r\n");
    StartServer();
    Open();
    Check("O20");
    SetAnnetNavn("JOBB7");
    ClickAlle(false);
    EXPECT_EQ(Read(Server("JOBB7/index.tbl")), kHeading + "Z.NC\tOld job\r\n");
    EXPECT_FALSE(QFile::exists(Server("JOBB7/O20")));
    EXPECT_EQ(Count(Commands(), "STOR"), 0);
    const auto boxes = boxes_.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, kApplicationTitle);
    EXPECT_EQ(Checked().size(), 1u);
    ExpectDisconnected();
    ExpectBusyWhileWorking();
}

// ---- Fetching one file ----------------------------------------------------------------------

TEST_F(CopyTest, FetchFileUnderAnotherNameEntersTheServersNameAndRemembersThePair) {
    // The server's table supplies the comment Flens for O1001.NC.
    Put(Server("O1001.NC"), kProgram);
    Put(Server("index.tbl"), kHeading + "O1001.NC\tFlens\r\n");
    StartServer();
    Open();
    SelectRemote("O1001.NC");
    SetAnnetNavn("O1001");
    ClickKopier(true);

    // The local file takes the name from AnnetNavn. The local table entry keeps the server's name
    // and comment, and is appended after the existing entries.
    EXPECT_EQ(Read(Local1("O1001")), kProgram);
    EXPECT_FALSE(QFile::exists(Local1("O1001.NC")));
    EXPECT_EQ(Read(Local1("index.tbl")),
              kHeading + "O100\tHundred\r\nO20\tTwenty\r\nO3\r\nO1001.NC\tFlens\r\n");
    EXPECT_NE(Ini().find("[LokalNavn1]\r\nO1001=O1001.NC\r\n"), std::string::npos);
    EXPECT_NE(Ini().find("[FTPNavn1]\r\nO1001.NC=O1001\r\n"), std::string::npos);
    EXPECT_TRUE(paints_->Shown("Henter O1001.NC som C:\\Tavo\\Maskin1\\O1001"));
    EXPECT_EQ(Status(), "   Klar");
    // The local pane shows the new entry.
    EXPECT_EQ(LocalList()->item(LocalList()->count() - 1)->text(),
              QStringLiteral("O1001.NC     Flens"));
    EXPECT_TRUE(boxes_.boxes().empty());
    ExpectDisconnected();
    ExpectBusyWhileWorking();
}

// Five cases. A comment comes only when the server's table lists the file. An unlisted file or a
// missing table gives an empty comment, with or without SIZE.
TEST_F(CopyTest, FetchFileTakesTheCommentFromTheServersTableOrLeavesItEmpty) {
    struct Case {
        const char* what;
        std::string serverTable; // empty: none
        bool refuseSize;
        std::string comment;
    };
    const std::vector<Case> cases = {
        {"listed", kHeading + "P.NC\tPlate\r\n", false, "Plate"},
        {"not listed", kHeading + "Q.NC\tOther\r\n", false, ""},
        {"no table", "", false, ""},
        {"listed, no SIZE", kHeading + "P.NC\tPlate\r\n", true, "Plate"},
        {"no table, no SIZE", "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(Server("")).removeRecursively();
        // Each case starts with no local P.NC and a local table holding only the heading.
        QFile::remove(Local1("P.NC"));
        Put(Local1("index.tbl"), kHeading);
        Put(Server("P.NC"), kProgram);
        if (!c.serverTable.empty())
            Put(Server("index.tbl"), c.serverTable);
        test::PyFtpdOptions options;
        options.refuseSize = c.refuseSize;
        StartServer(options);
        Open();
        SelectRemote("P.NC");
        ClickKopier(true);
        EXPECT_EQ(Read(Local1("P.NC")), kProgram);
        EXPECT_EQ(Read(Local1("index.tbl")), kHeading + "P.NC\t" + c.comment + "\r\n");
        EXPECT_TRUE(boxes_.boxes().empty());
        ExpectDisconnected();
    }
}

// The local O20 exists, so the status says so, the file is unchanged, and no command reaches the
// server.
TEST_F(CopyTest, FetchFileOntoAnExistingFileOnlySaysSo) {
    Put(Server("O20"), kProgram);
    StartServer();
    Open();
    SelectRemote("O20");
    const std::string before = Read(Local1("O20"));
    ClickKopier(true);
    EXPECT_EQ(Status(), "   Kan ikke laste ned fil, den eksisterer fra f\xF8r!");
    EXPECT_EQ(Read(Local1("O20")), before);
    EXPECT_TRUE(Commands().empty()); // the server was not contacted
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(CopyTest, FetchFileRefusesALocalNameThatLeavesTheDirectory) {
    Put(Server("P.NC"), kProgram);
    StartServer();
    Open();
    SelectRemote("P.NC");
    // "..\\P.NC" would land in the parent of Maskin1. The status names the invalid name, and
    // neither the file nor any server command appears.
    SetAnnetNavn("..\\P.NC");
    ClickKopier(true);
    EXPECT_EQ(Status(), "   Kan ikke laste ned fil, ugyldig filnavn: ..\\P.NC");
    EXPECT_FALSE(QFile::exists(Drive("c/Tavo/P.NC")));
    EXPECT_TRUE(Commands().empty());
}

// ---- Fetching all files ---------------------------------------------------------------------

TEST_F(CopyTest, FetchAllReportsEveryProblemInOneBoxInTheOrderOfThePane) {
    // Five programs and two table-like files go in the root, plus one program in JOBB1.
    for (const char* name : {"A.NC", "B.NC", "C.NC", "D.NC", "E.NC"})
        Put(Server(name), kProgram + name);
    Put(Server("index.tbl"), kHeading + "A.NC\tAlpha\r\nE.NC\tEcho\r\n");
    Put(Server("OLD.TBL"), "old table");
    Put(Server("x.tbl.bak"), "old table");
    Put(Server("JOBB1/O2001.NC"), kProgram);
    // B and C already exist locally. D is a local directory, so writing it as a file fails.
    Put(Local1("B.NC"), "local B");
    Put(Local1("C.NC"), "local C");
    QDir().mkpath(Local1("D.NC")); // cannot be written as a file
    StartServer();
    Open();
    ClickAlle(true);

    EXPECT_EQ(Read(Local1("A.NC")), kProgram + "A.NC");
    EXPECT_EQ(Read(Local1("E.NC")), kProgram + "E.NC");
    EXPECT_EQ(Read(Local1("B.NC")), "local B");
    EXPECT_EQ(Read(Local1("C.NC")), "local C");
    // The table-like names and the subdirectory's file are not fetched.
    EXPECT_FALSE(QFile::exists(Local1("OLD.TBL")));
    EXPECT_FALSE(QFile::exists(Local1("x.tbl.bak")));
    EXPECT_FALSE(QFile::exists(Local1("O2001.NC")));
    // Only the fetched A and E are appended, each with its comment from the server's table.
    EXPECT_EQ(Read(Local1("index.tbl")),
              kHeading + "O100\tHundred\r\nO20\tTwenty\r\nO3\r\nA.NC\tAlpha\r\nE.NC\tEcho\r\n");
    const auto boxes = boxes_.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Nedlasting av filer feilet");
    // Skips and failures come in one box, in pane order, with each message after a "\r".
    EXPECT_EQ(boxes[0].text, "Feilmeldinger:"
                             "\rB.NC ble ikke lastet ned da den eksisterer fra f\xF8r."
                             "\rC.NC ble ikke lastet ned da den eksisterer fra f\xF8r."
                             "\rNedlasting av D.NC som C:\\Tavo\\Maskin1\\D.NC feilet");
    EXPECT_TRUE(paints_->Shown("Henter C:\\Tavo\\Maskin1\\A.NC"));
    EXPECT_TRUE(paints_->Shown("Nedlasting av D.NC som C:\\Tavo\\Maskin1\\D.NC feilet"));
    EXPECT_EQ(Status(), "   Klar");
    const auto commands = Commands();
    EXPECT_EQ(Count(commands, "RETR OLD.TBL") + Count(commands, "RETR x.tbl.bak"), 0);
    ExpectDisconnected();
    ExpectBusyWhileWorking();
}

TEST_F(CopyTest, FetchAllOfASelectedDirectoryFetchesItsFilesAndShowsNoBox) {
    Put(Server("ROOT.NC"), kProgram);
    Put(Server("JOBB1/O2001.NC"), kProgram + "2001");
    Put(Server("JOBB1/O2002.NC"), kProgram + "2002");
    Put(Server("JOBB1/index.tbl"), kHeading + "O2002.NC\tLokk\r\n");
    StartServer();
    Open();
    SelectRemote("JOBB1");
    ClickAlle(true);
    EXPECT_EQ(Read(Local1("O2001.NC")), kProgram + "2001");
    EXPECT_EQ(Read(Local1("O2002.NC")), kProgram + "2002");
    EXPECT_FALSE(QFile::exists(Local1("ROOT.NC")));
    EXPECT_EQ(Read(Local1("index.tbl")),
              kHeading + "O100\tHundred\r\nO20\tTwenty\r\nO3\r\nO2001.NC\t\r\nO2002.NC\tLokk\r\n");
    EXPECT_TRUE(boxes_.boxes().empty());
    EXPECT_EQ(Find<QLabel>("FTPKatalog")->text(), QStringLiteral("/JOBB1"));
    EXPECT_EQ(Status(), "   Klar");
    ExpectDisconnected();
}

// Names that become paths once joined to a local directory are refused before any RETR and
// reported in the box. Only GOOD.NC is fetched and entered in the table.
TEST_F(CopyTest, FetchAllKeepsListedNamesInsideTheLocalDirectory) {
    // Real files whose names become paths once joined to a local directory.
    Put(Server("..\\EVIL.NC"), "evil");
    Put(Server("C:EVIL.NC"), "evil");
    Put(Server("GOOD.NC"), kProgram);
    StartServer();
    Open();
    ASSERT_NE(RemoteItem("..\\EVIL.NC"), nullptr);
    ASSERT_NE(RemoteItem("C:EVIL.NC"), nullptr);
    ClickAlle(true);
    EXPECT_EQ(Read(Local1("GOOD.NC")), kProgram);
    EXPECT_FALSE(QFile::exists(Drive("c/Tavo/EVIL.NC")));
    // Five files: the fixture's index.tbl, O100, O20 and O3, plus GOOD.NC.
    EXPECT_EQ(QDir(Local1("")).entryList(QDir::Files).size(), 5) << "only GOOD.NC added";
    const auto boxes = boxes_.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Nedlasting av filer feilet");
    EXPECT_EQ(boxes[0].text, "Feilmeldinger:"
                             "\r..\\EVIL.NC ble ikke lastet ned, navnet er ikke et gyldig filnavn."
                             "\rC:EVIL.NC ble ikke lastet ned, navnet er ikke et gyldig filnavn.");
    EXPECT_EQ(Count(Commands(), "RETR ..") + Count(Commands(), "RETR C:"), 0);
    EXPECT_EQ(Read(Local1("index.tbl")),
              kHeading + "O100\tHundred\r\nO20\tTwenty\r\nO3\r\nGOOD.NC\t\r\n");
}

// JOBB1 is listed and selected, then removed on the server, so entering it fails. The error
// reaches the application box.
TEST_F(CopyTest, FetchAllThatCannotEnterItsDirectoryEndsThroughTheAppWideBox) {
    Put(Server("JOBB1/O2001.NC"), kProgram);
    StartServer();
    Open();
    SelectRemote("JOBB1");
    QDir(Server("JOBB1")).removeRecursively();
    ClickAlle(true);
    const auto boxes = boxes_.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, kApplicationTitle);
    EXPECT_EQ(Status(), "   Klar");
    ExpectDisconnected();
    ExpectBusyWhileWorking();
}

TEST_F(CopyTest, WithVisFilerOffFetchAllFetchesNothing) {
    Put(Server("A.NC"), kProgram);
    StartServer();
    // VisFiler=0 is added after StartServer has written the ini and before the window opens.
    Put(home_ + "/Varnex.ini", Ini() + "[Program]\r\nVisFiler=0\r\n");
    Open();
    ClickAlle(true);
    EXPECT_FALSE(QFile::exists(Local1("A.NC")));
    EXPECT_EQ(Count(Commands(), "RETR"), 0);
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(CopyTest, WithoutAConnectionNothingIsCopiedAndOnlyTheConnectionFailureIsShown) {
    Put(Server("P.NC"), kProgram);
    StartServer();
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const std::vector<Case> cases = {
        {"send one",
         [this] {
             Check("O20");
             ClickKopier(false);
         }},
        {"send all",
         [this] {
             Check("O20");
             SetAnnetNavn("JOBB9");
             ClickAlle(false);
         }},
        {"fetch one",
         [this] {
             SelectRemote("P.NC");
             ClickKopier(true);
         }},
        {"fetch all", [this] { ClickAlle(true); }},
    };
    // The working ini is kept so that each case starts from it again.
    const std::string ini = Ini();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put(home_ + "/Varnex.ini", ini);
        Open();
        // Line 1 now names a host where nobody listens.
        Put(home_ + "/Varnex.ini", ini.substr(0, ini.find("Host1=")) + "Host1=127.0.0.2" +
                                       ini.substr(ini.find("\r\nUser1=")));
        // Drops any box raised while opening, so only the click's boxes are counted.
        boxes_.clear();
        c.act();
        const auto boxes = boxes_.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Kople til server");
        // The server root still holds only P.NC: no program and no job directory were sent.
        EXPECT_EQ(QDir(Server("")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{"P.NC"});
        EXPECT_FALSE(QFile::exists(Local1("P.NC")));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// ---- Dispatch and progress ------------------------------------------------------------------

TEST_F(CopyTest, TheProgramWiresBothCopyButtons) {
    // Both buttons work when the program does the wiring itself.
    StartServer();
    OpenProgram();
    Check("O20");
    ClickKopier(false);
    EXPECT_EQ(Read(Server("O20")), Read(Local1("O20")));
    Check("O3");
    SetAnnetNavn("JOBB5");
    ClickAlle(false);
    EXPECT_EQ(Read(Server("JOBB5/O3")), Read(Local1("O3")));
    EXPECT_TRUE(boxes_.boxes().empty());
}

// With the watch active, fetch-all calls the delivery hook once, with the hourglass up. No file is
// fetched and no command reaches the server.
TEST_F(CopyTest, AlleFetchesTheDeliveryWhileTheWatchIsActive) {
    Put(Server("A.NC"), kProgram);
    StartServer();
    int delivered = 0;
    bool busy = false;
    Open(WatchHooks{[] { return true; },
                    [&] {
                        ++delivered;
                        busy = QApplication::overrideCursor() != nullptr;
                    }});
    ClickAlle(true);
    EXPECT_EQ(delivered, 1);
    EXPECT_TRUE(busy);
    EXPECT_FALSE(QFile::exists(Local1("A.NC")));
    EXPECT_TRUE(Commands().empty());
}

TEST_F(CopyTest, ALongTransferShowsItsProgressAndThenThePartsNextText) {
    // 3 MiB is 3145728 bytes. The i*7 % 251 pattern fills every byte value in a sequence that does
    // not repeat on a power-of-two boundary.
    std::string big(3 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 % 251);
    Put(Server("BIG.NC"), big);
    test::PyFtpdOptions options;
    // pyftpdlib sends two limits' worth at once, then pauses: the rest comes after a moment.
    options.throttleBytesPerSecond = 1024 * 1024;
    StartServer(options);
    Open();
    SelectRemote("BIG.NC");
    ClickKopier(true);
    EXPECT_EQ(Read(Local1("BIG.NC")), big);
    const std::string fetching = "   Henter BIG.NC som C:\\Tavo\\Maskin1\\BIG.NC";
    std::vector<std::string> progress;
    bool busy = true;
    for (const auto& paint : paints_->paints()) {
        // A progress paint is the fetching text, three spaces, then the counts. Every such paint
        // must have been made with the hourglass up.
        if (paint.text.rfind(fetching + "   ", 0) == 0) {
            progress.push_back(paint.text.substr(fetching.size() + 3));
            busy = busy && paint.busy;
        }
    }
    ASSERT_FALSE(progress.empty());
    // The size as listed stands in for the total, which pyftpdlib does not announce.
    EXPECT_EQ(progress.back(), "3145728 av 3145728 byte (100 %)");
    EXPECT_TRUE(busy);
    // Then the operation's own texts go on, to its last.
    EXPECT_TRUE(paints_->Shown("Henter kataloginnhold: /") || Status() == "   Klar");
    EXPECT_EQ(Status(), "   Klar");
}

// Plain names may contain dots and spaces, but not "." or "..", a slash or backslash, a colon, or
// an empty string.
TEST(CopyNames, OnlyPlainNamesAreJoinedToALocalDirectory) {
    for (const char* name : {"O1001.NC", "a b.EIA", "..x", "x..", "\xE5.NC"})
        EXPECT_TRUE(IsPlainLocalName(name)) << name;
    for (const char* name : {"", ".", "..", "../x", "a/b", "..\\x", "a\\b", "C:x", "x:y", "/x"})
        EXPECT_FALSE(IsPlainLocalName(name)) << name;
}

} // namespace
