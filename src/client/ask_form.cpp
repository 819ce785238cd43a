#include "client/ask_form.h"

#include "client/gui_boxes.h"
#include "client/widgets.h"
#include "platform/text.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace korvel {

TAskForm::TAskForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint) {
    setObjectName(QStringLiteral("AskForm"));
    setWindowTitle(ToUnicode("Sp\xF8rsm\xE5l"));
    setFont(DesignFont());
    setFixedSize(244, 121);

    heading_ = new QLabel(QStringLiteral("Heading"), this);
    heading_->setObjectName(QStringLiteral("Heading"));
    heading_->move(16, 16);
    heading_->adjustSize();

    answer_ = new QLineEdit(QStringLiteral("Answer"), this);
    answer_->setObjectName(QStringLiteral("Answer"));
    answer_->setGeometry(16, 40, 225, 21);
    answer_->installEventFilter(this);

    auto* panel = new TPanel(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setGeometry(0, 121 - 41, 244, 41);

    ok_ = new QPushButton(QStringLiteral("OK"), panel);
    ok_->setObjectName(QStringLiteral("OK"));
    ok_->setGeometry(16, 8, 75, 25);
    avbryt_ = new QPushButton(QStringLiteral("Avbryt"), panel);
    avbryt_->setObjectName(QStringLiteral("Avbryt"));
    avbryt_->setGeometry(160, 8, 75, 25);
    // Enter is handled in the Answer edit alone; no default button takes it elsewhere.
    for (QPushButton* button : {ok_, avbryt_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(ok_, &QPushButton::clicked, this, [this] { Guarded([this] { OKClick(); }); });
    connect(avbryt_, &QPushButton::clicked, this, [this] { Guarded([this] { AvbrytClick(); }); });
}

bool TAskForm::AskText(const std::string& caption, const std::string& heading,
                       std::string& answer) {
    confirmed_ = false;
    setWindowTitle(ToUnicode(caption));
    heading_->setText(ToUnicode(heading));
    heading_->adjustSize();
    answer_->setText(ToUnicode(answer));
    exec();
    answer = FromUnicode(answer_->text());
    return confirmed_;
}

void TAskForm::OKClick() {
    confirmed_ = true;
    done(QDialog::Accepted);
}

void TAskForm::AvbrytClick() {
    done(QDialog::Rejected);
}

void TAskForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    answer_->setFocus(); // FormShow
}

void TAskForm::keyPressEvent(QKeyEvent* event) {
    // Escape does not close this dialog.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TAskForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == answer_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            ok_->click(); // AnswerKeyPress
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace korvel
