#include "StatusPanels.h"

#include <QBoxLayout>
#include <QLabel>
#include <QStatusBar>

namespace {

// A status bar keeps 3 rows above its panels and 2 below. In a bar of a
// fixed height as low as 19 px that leaves a line of Chinese text too
// little room and cuts it at the bottom; one row above and none below give
// the panels the rest of the bar. (The bar lays itself out anew when a
// widget is added or removed, so this follows the last panel added.)
void narrowMargins(QStatusBar* bar)
{
    auto* box = qobject_cast<QBoxLayout*>(bar->layout());
    if (box && box->direction() != QBoxLayout::TopToBottom && box->count() > 0)
        box = qobject_cast<QBoxLayout*>(box->itemAt(0)->layout()); // beside the size grip
    if (!box)
        return;
    bool first = true;
    for (int i = 0; i < box->count(); ++i) {
        if (QSpacerItem* spacer = box->itemAt(i)->spacerItem()) {
            spacer->changeSize(0, first ? 1 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
            first = false;
        }
    }
    box->invalidate();
}

} // namespace

StatusPanels::StatusPanels(QStatusBar* bar, const QList<int>& widths)
{
    for (int i = 0; i < widths.size(); ++i) {
        auto* panel = new QLabel(bar);
        panel->setObjectName(QStringLiteral("%1Panel%2").arg(bar->objectName()).arg(i));
        panel->setTextFormat(Qt::PlainText);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setFixedWidth(widths.at(i));
        bar->addWidget(panel);
        m_panels << panel;
    }
    narrowMargins(bar);
}

void StatusPanels::setText(int panel, const QString& text)
{
    QLabel* label = m_panels.at(panel);
    label->setText(text);
    // A text wider than its panel is cut at the panel's edge; it is shown
    // whole as the panel's tooltip.
    const bool cut = label->fontMetrics().horizontalAdvance(text) > label->contentsRect().width() - 2 * label->margin();
    label->setToolTip(cut ? text : QString());
}

QString StatusPanels::text(int panel) const
{
    return m_panels.at(panel)->text();
}
