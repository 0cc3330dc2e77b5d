#include "StatusPanels.h"

#include <QLabel>
#include <QStatusBar>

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
