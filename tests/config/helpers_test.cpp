/*
 * Tests the config helpers by swapping in a recording box handler and by checking tables of
 * inputs. The fixture's handler stores each box request, or throws for a set number of calls, so
 * the message-box and system-error tests can inspect the caption, text, icon and owner that reach
 * the platform layer. The other tests are table-driven checks of digit extraction, tab splitting,
 * file-extension handling, FTP path joining and integer parsing; each failure prints the input
 * that caused it.
 */
#include "config/helpers.h"
#include "platform/dialogs.h"
#include "platform/syserror.h"

#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

using namespace korvel;
using korvel::platform::BoxIcon;
using korvel::platform::BoxRequest;

namespace {

// Records every box; can be told to fail the first few, as a box that cannot be shown would.
class BoxRecorder : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler is global and the lambda captures this, so it must be replaced before the
        // fixture is destroyed. TearDown does that by restoring the saved handler.
        previous_ = platform::SetBoxHandler([this](const BoxRequest& r) {
            // Each throw uses up one failure, so failuresLeft_ = 1 fails only the first box and
            // lets the fallback through.
            if (failuresLeft_ > 0) {
                --failuresLeft_;
                throw std::runtime_error("no box");
            }
            boxes_.push_back(r);
        });
    }
    void TearDown() override {
        platform::SetBoxHandler(previous_);
        // The last system error is reset to zero so a code set by one test is not seen by
        // ShowSystemError in a later one.
        platform::SetLastSystemError(0);
    }
    std::vector<BoxRequest> boxes_;
    int failuresLeft_ = 0;

private:
    platform::BoxHandler previous_;
};

} // namespace

TEST_F(BoxRecorder, MessageBoxHasCaptionTextAndNoIcon) {
    ShowMessageBox("Advarsel", "Programfeil");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Advarsel");
    EXPECT_EQ(boxes_[0].text, "Programfeil");
    EXPECT_EQ(boxes_[0].icon, BoxIcon::None);
}

TEST_F(BoxRecorder, FailingBoxFallsBackToSimpleDialogWithCaptionInText) {
    failuresLeft_ = 1;
    // The first box throws, so the second call carries the fixed fallback caption. The original
    // caption moves into the text, followed by ":\r\r" and then the message.
    ShowMessageBox("Feil", "Kan ikke \xe5pne");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "FTP-Klient for Vyl-Tavo");
    EXPECT_EQ(boxes_[0].text, "Feil:\r\rKan ikke \xe5pne");
}

TEST_F(BoxRecorder, MessageBoxNeverPassesAnErrorOn) {
    // Two failures make both the normal box and the fallback throw. ShowMessageBox must swallow
    // both and record nothing.
    failuresLeft_ = 2;
    EXPECT_NO_THROW(ShowMessageBox("Feil", "x"));
    EXPECT_TRUE(boxes_.empty());
}

// A zero code means there is no error to report, so no box is shown at all.
TEST_F(BoxRecorder, SystemErrorShowsNothingWhenLastErrorIsZero) {
    platform::SetLastSystemError(0);
    ShowSystemError();
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(BoxRecorder, SystemErrorAfterAFailedOpenShowsCodeAndHostText) {
    // Writing to a directory fails for root too (EISDIR, which Windows reports as 5).
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int fd = ::open(dir.path().toLocal8Bit().constData(), O_WRONLY);
    ASSERT_EQ(fd, -1);
    // The errno from the failed open is stored as the platform's last error. That stored code, not
    // errno, is what ShowSystemError reads.
    platform::SetLastSystemErrorFromErrno(errno);
    int owner = 0;
    ShowSystemError(&owner);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Systemfeil 5");
    EXPECT_EQ(boxes_[0].text, platform::SystemErrorText(5));
    EXPECT_FALSE(boxes_[0].text.empty());
    EXPECT_EQ(boxes_[0].icon, BoxIcon::Error);
    // The owner pointer passed to ShowSystemError must reach the box request unchanged.
    EXPECT_EQ(boxes_[0].owner, &owner);
}

TEST(DigitsToInt, KeepsDigitsAndMinusThenConverts) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // Only digits and '-' are kept before converting, and any result that is not a valid 32-bit
    // number gives 0. For example, "Program 0042" keeps "0042", which gives 42. "12-3" keeps
    // "12-3", which is not a number, so it gives 0. "2147483648" overflows and also gives 0.
    const Case cases[] = {
        {"Program 0042", 42},
        {"12-3", 0},
        {"O1234", 1234},
        {"", 0},
        {"--5", 0},
        {"-5", -5},
        {"-", 0},
        {"2147483647", 2147483647},
        {"2147483648", 0},
        {"-2147483648", INT32_MIN},
        {"99999999999999999999", 0},
        {"N1 0", 10}, // the blank between the digits is dropped
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DigitsToInt(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(DigitsToInt, ReadsTextsLongerThan255Characters) {
    // The 300 'x' characters are dropped, leaving "77". The input length is not limited to 255.
    EXPECT_EQ(DigitsToInt(std::string(300, 'x') + "77"), 77);
}

// SplitAtChar returns the text before the first tab and leaves the text after it in rest. With no
// tab it returns everything and empties rest.
TEST(SplitAtChar, CutsAtTheFirstTab) {
    std::string rest = "1234\tShaft\tRev B";
    EXPECT_EQ(SplitAtChar('\t', rest), "1234");
    EXPECT_EQ(rest, "Shaft\tRev B");
    EXPECT_EQ(SplitAtChar('\t', rest), "Shaft");
    EXPECT_EQ(rest, "Rev B");

    rest = "no tab here";
    EXPECT_EQ(SplitAtChar('\t', rest), "no tab here");
    EXPECT_EQ(rest, "");

    rest = "\tcomment";
    EXPECT_EQ(SplitAtChar('\t', rest), "");
    EXPECT_EQ(rest, "comment");

    rest = "P1\t";
    EXPECT_EQ(SplitAtChar('\t', rest), "P1");
    EXPECT_EQ(rest, "");
}

TEST(ExtPos, PositionOfTheDotThatBeginsTheExtension) {
    struct Case {
        std::string name;
        std::size_t pos;
    };
    // The result is the 1-based index of the last dot, or 0 when there is none. A dot that comes
    // before a '\' or '/' belongs to a directory and does not count. For example, "PROG.NC" has
    // its dot at zero-based 4, so the result is 5.
    const Case cases[] = {
        {"PROG.NC", 5},
        {"A.B.C", 4},
        {"PROG", 0},
        {"C:\\DIR.X\\PROG", 0},
        {".NC", 1},
        {"PROG.", 5},
        {"", 0},
        {"dir.x/prog", 0},
        {std::string(300, 'a') + ".NC", 301},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtPos(c.name), c.pos) << '"' << c.name << '"';
    }
}

TEST(ChangeExtIf, ReplacesOnlyAMatchingExtension) {
    struct Case {
        bool force;
        const char* from;
        const char* to;
        const char* name;
        const char* result;
    };
    // When force is false, the name's extension is upper-cased with the ASCII rule and compared to
    // from as written. When force is true, any extension is replaced, or to is appended if there
    // is none.
    const Case cases[] = {
        {false, ".NC", ".EIA", "P1.nc", "P1.EIA"},
        {false, ".NC", ".EIA", "P1.NC", "P1.EIA"},
        {false, ".NC", ".EIA", "P1.MPF", "P1.MPF"},
        {false, ".nc", ".EIA", "P1.nc", "P1.nc"}, // a lower-case from never matches
        {false, ".NC", ".NC", "P1.nc", "P1.nc"},
        {false, ".NC", ".EIA", "P1", "P1"},
        {false, "", ".EIA", "P1", "P1.EIA"}, // the empty extension matches the empty from
        {false, ".NC", ".EIA", "DIR.NC\\P1", "DIR.NC\\P1"},
        {false, ".NC", ".EIA", "C:.NC", "C:.EIA"},
        {false, ".NC", ".EIA", "\xe6.nc", "\xe6.EIA"},
        {false, ".\xc6", ".EIA", "P1.\xe6", "P1.\xe6"}, // ASCII rule only: æ stays æ
        {true, ".NC", ".EIA", "P1.MPF", "P1.EIA"},
        {true, ".NC", ".EIA", "P1", "P1.EIA"},
        {true, ".NC", ".EIA", "A.B.C", "A.B.EIA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChangeExtIf(c.force, c.from, c.to, c.name), c.result)
            << c.force << ' ' << c.from << ' ' << c.to << ' ' << c.name;
    }
}

TEST(JoinFtpPath, OneSlashBetweenDirectoryAndName) {
    struct Case {
        const char* dir;
        const char* name;
        const char* path;
    };
    // A leading '/' is always added. One trailing '/' of dir and one leading '/' of name are
    // dropped, so "/A" + "//B" keeps one slash of the name. A backslash is kept as an ordinary
    // character.
    const Case cases[] = {
        {"NC", "P1.NC", "/NC/P1.NC"},
        {"/NC/", "/P1.NC", "/NC/P1.NC"},
        {"", "index.tbl", "/index.tbl"},
        {"/", "P1.NC", "/P1.NC"},
        {"/A", "//B", "/A//B"},
        {"\\A", "B", "/\\A/B"},
        {"/A", "", "/A/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JoinFtpPath(c.dir, c.name), c.path) << c.dir << " + " << c.name;
    }
}

TEST(ParseIntSyntax, DecimalAndHexWithinThe32BitRange) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    // Hex is marked by '$', "0X" or "X" after an optional sign. A leading zero still means
    // decimal, so "065" is 65. Leading blanks are allowed but trailing ones are not. A value
    // outside the int32 range, such as "$FFFFFFFF", is rejected rather than wrapped.
    const Case cases[] = {
        {"2121", 2121},
        {"$15", 21},
        {"0X15", 21},
        {"0x15", 21},
        {"X15", 21},
        {"-5", -5},
        {"+5", 5},
        {"  42", 42},
        {"-0", 0},
        {"065", 65},
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"$7FFFFFFF", 2147483647},
        {"21a", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"2147483648", std::nullopt},
        {"$FFFFFFFF", std::nullopt},
        {"42 ", std::nullopt},
        {"$", std::nullopt},
        {"0X", std::nullopt},
        {"--5", std::nullopt},
        {"$-5", std::nullopt},
        {"+-5", std::nullopt},
        {"1 2", std::nullopt},
        {"XON", std::nullopt},
        {"CR", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseIntSyntax(c.text), c.value) << '"' << c.text << '"';
    }
}
