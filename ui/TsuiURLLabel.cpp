#include "TsuiURLLabel.h"

#include "OneLineLabels.h"
#include "ShellLaunch.h"
#include "Trim.h"

#include <QMouseEvent>
#include <QPainter>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

TsuiURLLabel::TsuiURLLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // The rectangles are one line high; paintEvent keeps the text and its
    // underline inside them.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setCursor(Qt::PointingHandCursor);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setLinkColour(Qt::blue);
}

void TsuiURLLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    const QString address = trimLow(m_url);
    if (!address.isEmpty())
        ShellLaunch::execute(QStringLiteral("open"), address);
    emit clicked();
}

void TsuiURLLabel::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    m_hovered = true;
    setLinkColour(Qt::red);
}

void TsuiURLLabel::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    m_hovered = false;
    setLinkColour(Qt::blue);
}

void TsuiURLLabel::setLinkColour(const QColor& colour)
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, colour);
    setPalette(pal);
}

QString TsuiURLLabel::oneLine(const QString& caption)
{
    QString line = caption;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (const QChar lineBreak : {QChar(u'\n'), QChar(u'\r'), QChar(u'\v'), QChar(u'\f'), QChar(0x2028), QChar(0x2029)})
        line.replace(lineBreak, QLatin1Char(' '));
    return line;
}

void TsuiURLLabel::paintEvent(QPaintEvent*)
{
    // The caption sits at the top of its rectangle, as a plain label's does,
    // with its ideographs and underline clear of the edges: rectangles a
    // few pixels higher than the others then leave their extra room below,
    // rather than pushing the text onto the next link.
    const QString line = oneLine(text());
    const QRectF area = contentsRect();
    const QFont drawn = font();
    const QFontMetricsF metrics(drawn);
    const QRectF ink = drawnInk(drawn, line, devicePixelRatioF());
    const qreal room = std::min(area.height(), std::ceil(ink.height()) + 2);
    const qreal baseline = std::round(area.top() + (room - ink.height()) / 2 - ink.top());

    QPainter painter(this);
    painter.setFont(drawn);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    qreal x = area.left();
    if (alignment() & Qt::AlignRight)
        x = area.right() + 1 - metrics.horizontalAdvance(line);
    else if (alignment() & Qt::AlignHCenter)
        x = area.left() + (area.width() - metrics.horizontalAdvance(line)) / 2;
    painter.drawText(QPointF(x, baseline), line);
}
