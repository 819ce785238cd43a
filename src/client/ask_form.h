#pragma once
// TAskForm: the small modal dialog that asks for one line of text. Created once and reused.

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace korvel {

class TAskForm : public QDialog {
    Q_OBJECT
public:
    explicit TAskForm(QWidget* parent = nullptr);

    // Shows the dialog modally with these texts; true when it was left with OK. `answer` gets the
    // edit's text whichever way the dialog closed.
    bool AskText(const std::string& caption, const std::string& heading, std::string& answer);

    bool Confirmed() const { return confirmed_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OKClick();
    void AvbrytClick();

    QLabel* heading_;
    QLineEdit* answer_;
    QPushButton* ok_;
    QPushButton* avbryt_;
    bool confirmed_ = false;
};

} // namespace korvel
