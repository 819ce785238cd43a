/*
 * Provides the design fonts and TPanel, a raised frame that paints an optional caption and keeps
 * registered children pinned to its right edge. anchorRight records each child's distance from the
 * panel's right edge at the moment of the call. The panel and child must therefore already have
 * their final layout geometry. resizeEvent then reapplies that distance on every resize.
 */
#include "client/widgets.h"

#include <QPainter>
#include <QResizeEvent>

namespace korvel {

QFont DesignFont() {
    QFont font;
    // Where MS Sans Serif is missing, a narrow sans-serif keeps the designed places readable.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Arial"), QStringLiteral("Liberation Sans Narrow"),
                      QStringLiteral("DejaVu Sans Condensed")});
    // Families are tried in the listed order, and the style hint guides the choice when none of
    // them is installed.
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont FixedFont() {
    QFont font(QStringLiteral("Courier New"));
    font.setPointSize(8);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

TPanel::TPanel(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
}

void TPanel::setCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void TPanel::anchorRight(QWidget* child, bool stretch) {
    // QRect::right() is left+width-1, hence the -1. A child with right() 179 in a panel 200 wide
    // keeps a margin of 20.
    anchors_.push_back({child, width() - child->geometry().right() - 1, stretch});
}

void TPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (caption_.isEmpty())
        return;
    QPainter painter(this);
    painter.setFont(font());
    // Two pixels of inset on each side keep the caption off the frame line.
    painter.drawText(contentsRect().adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     caption_);
}

void TPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    for (const Anchor& a : anchors_) {
        QRect r = a.child->geometry();
        // With margin 20, a panel grown to 300 wide puts the child's right edge at 279.
        const int right = width() - a.rightMargin - 1;
        if (a.stretch)
            r.setRight(std::max(right, r.left()));
        else
            r.moveRight(right);
        a.child->setGeometry(r);
    }
}

} // namespace korvel
