/*
 * Widens each label's left contents margin so its text starts at x. Labels already right of x get
 * a margin of 0.
 */
#include "TextColumn.h"

#include <QLabel>

#include <algorithm>

void startTextAt(const QList<QLabel*>& labels, int x)
{
    for (QLabel* label : labels) {
        const QMargins margins = label->contentsMargins();
        label->setContentsMargins(std::max(0, x - label->x()), margins.top(), margins.right(), margins.bottom());
    }
}
