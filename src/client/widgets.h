#pragma once
// Small widget pieces the window and the dialog share: the design font and a panel that shows a
// caption (the status line is one) and keeps children anchored to its right edge.

#include <QFont>
#include <QFrame>
#include <QString>
#include <vector>

namespace korvel {

// MS Sans Serif 8 pt; Qt falls back to the nearest sans-serif font where it is missing.
QFont DesignFont();
// Courier New 8 pt, or the nearest fixed-pitch font.
QFont FixedFont();

// A raised panel with an optional caption, left-aligned and vertically centred.
class TPanel : public QFrame {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent = nullptr);

    QString caption() const { return caption_; }
    void setCaption(const QString& caption);

    // Keeps `child` at its right margin (from the panel's width when this is called): it moves
    // with the right edge, or, when it also keeps its left place, stretches with it.
    void anchorRight(QWidget* child, bool stretch);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Anchor {
        QWidget* child;
        int rightMargin;
        bool stretch;
    };
    QString caption_;
    std::vector<Anchor> anchors_;
};

} // namespace korvel
