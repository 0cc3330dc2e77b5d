#pragma once

#include <QList>

class QLabel;

// Lines of text in labels placed a pixel or two apart read as one column
// when each label's text starts at the same x (in their common parent),
// clear of whatever lies to their left. The labels themselves stay where
// they are: only the text moves inside them.
void startTextAt(const QList<QLabel*>& labels, int x);
