#include "client/lines.h"
#include "config/store.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace korvel;

namespace {

class LinesTest : public ::testing::Test {
protected:
    void Put(const QString& name, const std::string& bytes) {
        QFile file(dir_.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes.data(), qint64(bytes.size()));
    }
    std::string Path(const QString& name) const { return dir_.filePath(name).toStdString(); }
    std::string Dir() const { return dir_.path().toStdString(); }

    QTemporaryDir dir_;
};

TEST_F(LinesTest, ProgramListStandsInTheOrderOfTheNumbersInTheNames) {
    Put("index.tbl", "# M64 Comment List\r\n"
                     "O100\tHundred\r\n"
                     "O20\t  Twenty  \r\n"
                     "O3\tThree\r\n"
                     "X20\tSecond twenty\r\n"
                     "O7\r\n"
                     "LONGNAME_9_XYZ\tLong name\r\n");
    const std::vector<std::string> items = ReadLocalProgramList(Dir());
    EXPECT_EQ(items, (std::vector<std::string>{
                         "O3           Three",
                         "O7           ",
                         // Thirteen characters or more are not padded.
                         "LONGNAME_9_XYZLong name",
                         // Equal numbers: the later line first.
                         "X20          Second twenty",
                         "O20          Twenty",
                         "O100         Hundred",
                     }));
    EXPECT_EQ(ItemName(items[4]), "O20");
    EXPECT_EQ(ItemComment(items[4]), "Twenty");
    EXPECT_EQ(ItemName(items[1]), "O7");
    EXPECT_EQ(ItemComment(items[1]), "");
    // A long name reads back as its first twelve characters, the rest joins the comment.
    EXPECT_EQ(ItemName(items[2]), "LONGNAME_9_X");
    EXPECT_EQ(ItemComment(items[2]), "YZLong name");
}

TEST_F(LinesTest, ProgramListIsEmptyWithoutATableOrWithOnlyItsHeading) {
    EXPECT_TRUE(ReadLocalProgramList(Dir()).empty());
    EXPECT_TRUE(ReadLocalProgramList("").empty());
    Put("INDEX.TBL", "# M64 Comment List\n");
    EXPECT_TRUE(ReadLocalProgramList(Dir()).empty());
}

TEST_F(LinesTest, ServerLineSplitsUserAndPasswordAtTheFirstSlash) {
    Put("Tavo.ini", "[Program]\r\nFTPPassord=shared\r\n");
    Put("Varnex.ini", "[FTP]\r\nHost1=h1\r\nUser1=anna\r\n"
                      "Host2=h2\r\nUser2=bo/\r\n"
                      "Host3=h3\r\nUser3=cy/p/w\r\n");
    SetSharedIniFile(Path("Tavo.ini"));
    const struct {
        int line;
        const char* host;
        const char* user;
        const char* password;
    } cases[] = {
        {1, "h1", "anna", "shared"}, // no "/": the shared password
        {2, "h2", "bo", ""},         // ends in "/": empty, not the shared one
        {3, "h3", "cy", "p/w"},      // the second "/" belongs to the password
        {4, "", "", "shared"},       // a missing line is no special case
    };
    for (const auto& c : cases) {
        const ServerLine line = ReadServerLine(Path("Varnex.ini"), c.line);
        EXPECT_EQ(line.host, c.host) << c.line;
        EXPECT_EQ(line.user, c.user) << c.line;
        EXPECT_EQ(line.password, c.password) << c.line;
    }
    SetSharedIniFile(Path("Missing.ini"));
    EXPECT_EQ(ReadServerLine(Path("Varnex.ini"), 1).password, "");
}

TEST_F(LinesTest, ClientOptionsFollowTheFTPClientSection) {
    const struct {
        const char* section;
        bool passive;
        int port;
        int min;
        int max;
        const char* external;
    } cases[] = {
        {"", true, 21, 0, 0, ""},
        {"Passiv=false\r\n", false, 21, 0, 0, ""},
        {"Passiv=false\r\nPassive=true\r\n", true, 21, 0, 0, ""},
        {"Passiv=true\r\nPassive=0\r\n", false, 21, 0, 0, ""},
        {"Port=abc\r\n", true, 21, 0, 0, ""},
        {"Port=2121\r\nDataPortMin=5000\r\nDataPortMax=$1390\r\nExternalIP=10.0.0.9\r\n", true,
         2121, 5000, 5008, "10.0.0.9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        Put("Varnex.ini", std::string("[FTPClient]\r\n") + c.section);
        const ftp::ClientOptions options = ReadClientOptions(Path("Varnex.ini"));
        EXPECT_EQ(options.passive, c.passive);
        EXPECT_EQ(options.port, c.port);
        EXPECT_EQ(options.dataPortMin, c.min);
        EXPECT_EQ(options.dataPortMax, c.max);
        EXPECT_EQ(options.externalAddress, c.external);
    }
}

TEST_F(LinesTest, LineNamesEndAtTheFirstEmptyName) {
    Put("Varnex.ini", "[Lokal]\r\nNavn1=En\r\nNavn2=To\r\nNavn3=\r\nNavn4=Fire\r\n");
    EXPECT_EQ(ReadLineNames(Path("Varnex.ini"), "Lokal", "Navn"),
              (std::vector<std::string>{"En", "To"}));
    EXPECT_TRUE(ReadLineNames(Path("Varnex.ini"), "FTP", "Navn").empty());
}

} // namespace
