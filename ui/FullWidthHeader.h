#pragma once

#include <QHeaderView>

// A grid's column header drawn across the grid's whole width, as a data
// grid draws it: the room right of the last column is an empty header
// section instead of the grid's blank background. The columns keep their
// own widths.
class FullWidthHeader : public QHeaderView
{
    Q_OBJECT

public:
    explicit FullWidthHeader(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
