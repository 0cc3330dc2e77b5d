#pragma once

#include <QList>
#include <QString>

class QLabel;
class QStatusBar;

// The fixed-width text panels of a status bar, counted from 0. A text too
// wide for its panel is shown whole in the panel's tooltip.
class StatusPanels
{
public:
    StatusPanels(QStatusBar* bar, const QList<int>& widths);

    void setText(int panel, const QString& text);
    QString text(int panel) const;
    int count() const { return int(m_panels.size()); }

private:
    QList<QLabel*> m_panels;
};
