#pragma once

#include <QFont>
#include <QRectF>

class QLabel;
class QString;
class QWidget;

// The rows a text's ink covers as drawn in the font (the font's own boxes
// overstate them), with an ideograph drawn beside it for texts set later:
// top is above the baseline (negative), the height in pixels at the ratio.
QRectF drawnInk(const QFont& font, const QString& text, qreal pixelRatio);

// A label one line high holds CJK text only just: a Chinese font's line is
// higher than the label, so text centred by its line box loses its last
// rows. This has the label's text drawn so that its ink (its own characters
// and an ideograph, for texts set later) sits centred in the label, with a
// pixel clear above and below where the label is high enough. The label
// keeps its place and size, and its font unless the font is higher than
// the label: then it is made just small enough.
void fitOneLine(QLabel* label);

// Every label of a window that shows one line in a fixed rectangle, except
// link labels, which place their text themselves, and a status bar's panels,
// which its layout sizes.
void fitOneLineLabels(QWidget* window);
