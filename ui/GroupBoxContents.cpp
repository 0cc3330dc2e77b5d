#include "GroupBoxContents.h"

#include <QGroupBox>

#include <algorithm>

void placeBelowTitle(QGroupBox* box, const QList<QWidget*>& controls, int clearance)
{
    if (controls.isEmpty())
        return;
    const QRect contents = box->contentsRect();
    int top = controls.first()->geometry().top();
    int bottom = controls.first()->geometry().bottom();
    for (const QWidget* control : controls) {
        top = std::min(top, control->geometry().top());
        bottom = std::max(bottom, control->geometry().bottom());
    }
    // Down to the clearance, but never past the bottom of the contents: a
    // box too low for both keeps every control inside it, with less space
    // above the first.
    const int shift = std::min(contents.top() + clearance - top, contents.bottom() - bottom);
    if (shift <= 0)
        return;
    for (QWidget* control : controls)
        control->move(control->x(), control->y() + shift);
}
