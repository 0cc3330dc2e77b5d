/*
 * Measures where a text's ink really lies by drawing it off-screen. fitOneLine uses that measure
 * to shrink a font taller than its label, then installs one shared event filter that paints the
 * label with its ink centred. fitOneLineLabels applies this to a window's plain labels.
 */
#include "OneLineLabels.h"

#include "TsuiURLLabel.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStatusBar>

#include <cmath>

QRectF drawnInk(const QFont& font, const QString& text, qreal pixelRatio)
{
    // The ideograph makes the measure cover the rows of CJK text, even when the text is empty or
    // Latin.
    const QString sample = text + QStringLiteral("国");
    const QFontMetricsF metrics(font);
    // Two spare rows above the ascent and four below the descent catch ink that overshoots the
    // font's metrics.
    const int baseline = int(std::ceil(metrics.ascent())) + 2;
    const QSize size(int(std::ceil(metrics.horizontalAdvance(sample))) + 4,
                     baseline + int(std::ceil(metrics.descent())) + 4);
    QImage image(size * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(2, baseline), sample);
    }
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // A row counts once any pixel's alpha passes 40, so faint antialiasing is ignored. The
            // first such pixel ends the search of that row.
            if (qAlpha(row[x]) > 40) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
        }
    }
    if (top < 0)
        return QRectF(0, -metrics.ascent(), 1, metrics.height());
    // Rows are device pixels. At ratio 2, ink rows 6 to 37 with a baseline of 30 give a top of 3 -
    // 30 = -27 and a height of 16.
    return QRectF(0, top / pixelRatio - baseline, 1, (bottom - top + 1) / pixelRatio);
}

namespace {

// Draws a fitted label's text in place of QLabel, whose line box would be
// centred (and cut) rather than its ink.
class OneLinePainter : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* label = qobject_cast<QLabel*>(watched);
        if (!label || event->type() != QEvent::Paint || label->text().contains(QLatin1Char('\n')))
            return false;
        const QRect area = label->contentsRect();
        const QFont font = label->font();
        const QRectF ink = drawnInk(font, label->text(), label->devicePixelRatioF());
        // Centres the ink in the area less a pixel at each edge, then turns that into a baseline.
        // Area top 0, height 20, ink top -14, height 16 gives 0 + 1 + 1 + 14 = 16.
        const qreal baseline = area.top() + 1 + (area.height() - 2 - ink.height()) / 2 - ink.top();
        const QFontMetricsF metrics(font);
        const qreal width = metrics.horizontalAdvance(label->text());
        qreal x = area.left();
        if (label->alignment() & Qt::AlignRight)
            x = area.right() + 1 - width;
        else if (label->alignment() & Qt::AlignHCenter)
            x = area.left() + (area.width() - width) / 2;
        QPainter painter(label);
        painter.setFont(font);
        painter.setPen(label->palette().color(label->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                              label->foregroundRole()));
        painter.drawText(QPointF(x, std::round(baseline)), label->text());
        // True keeps QLabel from painting over it.
        return true;
    }
};

} // namespace

void fitOneLine(QLabel* label)
{
    // A label of 2 px or less leaves no rows inside the pixel kept clear at each edge.
    if (label->wordWrap() || label->text().contains(QLatin1Char('\n')) || label->height() <= 2 ||
        label->textFormat() == Qt::RichText)
        return;
    // A font higher than the label itself (a heading in a label of the
    // body's height) is made just small enough to be drawn whole.
    QFont font = label->font();
    // Steps down one pixel at a time and stops at 9 px, even if the ink still overflows.
    while (drawnInk(font, label->text(), label->devicePixelRatioF()).height() > label->height() &&
           QFontInfo(font).pixelSize() > 9)
        font.setPixelSize(QFontInfo(font).pixelSize() - 1);
    if (font != label->font())
        label->setFont(font);
    static OneLinePainter painter;
    label->installEventFilter(&painter);
}

void fitOneLineLabels(QWidget* window)
{
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!qobject_cast<TsuiURLLabel*>(label) && !qobject_cast<QStatusBar*>(label->parentWidget()))
            fitOneLine(label);
    }
}
