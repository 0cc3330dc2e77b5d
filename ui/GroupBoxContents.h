#pragma once

#include <QList>

class QGroupBox;
class QWidget;

// A group box draws its frame line and title across the top of its own
// rectangle; controls placed from its top edge would sit on them. This moves
// the given controls of a box down together, keeping their spacing, just so
// far that the first of them has `clearance` pixels of clear space below the
// top of the box's contents rectangle, or less where the box is too low for
// that: no control leaves the contents. Controls already clear stay put.
void placeBelowTitle(QGroupBox* box, const QList<QWidget*>& controls, int clearance);
