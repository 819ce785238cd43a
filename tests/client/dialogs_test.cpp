#include "client/ask_form.h"
#include "client/gui_boxes.h"
#include "config/helpers.h"
#include "gui_test.h"
#include "platform/dialogs.h"
#include "platform/text.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using namespace korvel;
using korvel::test::WaitFor;
using korvel::test::WhenModal;

namespace {

class AskFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureGuiApp(); }

    // Asks with `start` while `act` works the open dialog; returns the result and the answer.
    std::pair<bool, std::string> Ask(const std::string& start, std::function<void(TAskForm&)> act) {
        WhenModal([this, act](QWidget*) { act(form_); });
        std::string answer = start;
        const bool ok = form_.AskText("Gi nytt navn til fil", "Oppgi nytt navn", answer);
        return {ok, answer};
    }
    QLineEdit* Answer() { return form_.findChild<QLineEdit*>(QStringLiteral("Answer")); }
    QPushButton* Button(const char* name) {
        return form_.findChild<QPushButton*>(QString::fromLatin1(name));
    }

    TAskForm form_;
};

TEST_F(AskFormTest, EnterInTheAnswerIsOK) {
    const auto [ok, answer] = Ask("O1001.NC", [this](TAskForm& form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Gi nytt navn til fil"));
        EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("Heading"))->text(),
                  QStringLiteral("Oppgi nytt navn"));
        EXPECT_EQ(form.focusWidget(), Answer()); // FormShow
        Answer()->selectAll();
        QTest::keyClicks(Answer(), QStringLiteral("O2002.NC"));
        QTest::keyClick(Answer(), Qt::Key_Return);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(answer, "O2002.NC");
    EXPECT_TRUE(form_.Confirmed());
}

TEST_F(AskFormTest, AvbrytAndTheCloseBoxGiveFalseWithTheEditedText) {
    for (const bool useCloseBox : {false, true}) {
        const auto [ok, answer] = Ask("old", [this, useCloseBox](TAskForm& form) {
            QTest::keyClick(Answer(), Qt::Key_End);
            QTest::keyClicks(Answer(), QStringLiteral("er"));
            if (useCloseBox)
                form.close();
            else
                QTest::mouseClick(Button("Avbryt"), Qt::LeftButton);
        });
        EXPECT_FALSE(ok) << useCloseBox;
        EXPECT_EQ(answer, "older") << useCloseBox;
    }
}

TEST_F(AskFormTest, EscapeLeavesTheDialogOpen) {
    bool openAfterEscape = false;
    const auto [ok, answer] = Ask("", [this, &openAfterEscape](TAskForm& form) {
        // An empty start answer shows an empty edit, not the design text.
        EXPECT_TRUE(Answer()->text().isEmpty());
        QTest::keyClick(Answer(), Qt::Key_Escape);
        QTest::qWait(20);
        openAfterEscape = form.isVisible();
        QTest::mouseClick(Button("OK"), Qt::LeftButton);
    });
    EXPECT_TRUE(openAfterEscape);
    EXPECT_TRUE(ok);
    EXPECT_EQ(answer, "");
}

TEST_F(AskFormTest, NorwegianTextsReachTheWidgetsAndComeBackAsWindows1252) {
    const auto [ok, answer] = Ask("M\xC5L", [this](TAskForm&) {
        EXPECT_EQ(Answer()->text(), QString::fromUtf8("MÅL"));
        QTest::keyClick(Answer(), Qt::Key_End);
        QTest::keyClicks(Answer(), QString::fromUtf8("ø"));
        QTest::keyClick(Answer(), Qt::Key_Enter);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(answer, "M\xC5L\xF8");
}

// The real boxes: shown on the GUI thread, the asking thread waiting.
class GuiBoxesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::EnsureGuiApp();
        InstallGuiBoxHandler();
    }
};

TEST_F(GuiBoxesTest, ABoxAskedOnTheGuiThreadShowsThereWithoutDeadlock) {
    QString caption;
    QString text;
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        text = box->text();
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        box->button(QMessageBox::Ok)->click();
    });
    platform::ShowBox(
        {"Kople til server", "Tilkopling feilet: a@b (\xE6)", platform::BoxIcon::Error, nullptr});
    EXPECT_EQ(caption, QStringLiteral("Kople til server"));
    EXPECT_EQ(text, QString::fromUtf8("Tilkopling feilet: a@b (æ)"));
}

TEST_F(GuiBoxesTest, ABoxAskedFromAnotherThreadIsShownOnTheGuiThreadWhileThatThreadWaits) {
    std::atomic<bool> returned = false;
    QThread* shownOn = nullptr;
    WhenModal([&](QWidget* modal) {
        shownOn = QThread::currentThread();
        // The asking thread is still inside ShowBox while the box is open.
        QTest::qWait(30);
        EXPECT_FALSE(returned.load());
        qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
    });
    std::thread asker([&] {
        ShowMessageBox("Server", "Fra en annen tr\xE5"
                                 "d");
        returned = true;
    });
    EXPECT_TRUE(WaitFor([&] { return returned.load(); }));
    asker.join();
    EXPECT_EQ(shownOn, QApplication::instance()->thread());
}

TEST_F(GuiBoxesTest, GuardedShowsAnUncaughtErrorUnderTheApplicationTitleAndGoesOn) {
    QString caption;
    QString text;
    WhenModal([&](QWidget* modal) {
        caption = modal->windowTitle();
        text = qobject_cast<QMessageBox*>(modal)->text();
        qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
    });
    bool after = false;
    Guarded([] { throw std::runtime_error("550 No such file"); });
    after = true;
    EXPECT_TRUE(after);
    EXPECT_EQ(caption, QString::fromLatin1(kApplicationTitle));
    EXPECT_EQ(text, QStringLiteral("550 No such file"));
}

} // namespace
