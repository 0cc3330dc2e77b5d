/*
 * Paints the header as usual, then fills any viewport width right of the last section with one
 * more styled header section, so the bar spans the whole grid.
 */
#include "FullWidthHeader.h"

#include <QPainter>
#include <QStyleOptionHeader>

FullWidthHeader::FullWidthHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("FullWidthHeader"));
    // As a table view's own header.
    setSectionsClickable(true);
    setHighlightSections(true);
}

void FullWidthHeader::paintEvent(QPaintEvent* event)
{
    QHeaderView::paintEvent(event);
    // Where the last section ends on screen: sections 500 px long scrolled by 120 end at 380, and
    // an end at or past the viewport's width leaves nothing to fill.
    const int end = length() - offset();
    if (end >= viewport()->width())
        return;
    QPainter painter(viewport());
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = QRect(end, 0, viewport()->width() - end, viewport()->height());
    option.section = count();
    option.position = QStyleOptionHeader::End;
    option.state |= QStyle::State_Enabled;
    style()->drawControl(QStyle::CE_Header, &option, &painter, this);
}
