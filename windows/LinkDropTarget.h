#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

// Takes links and bookmark files dragged onto a window: installed on the
// window and each of its widgets, it accepts a drag that brings a web link
// or local files (see DroppedLink) wherever it is dropped, and hands it on.
// Drags of anything else (plain words into an entry field) go on to the
// widget as before.
class LinkDropTarget : public QObject
{
    Q_OBJECT

public:
    struct Handlers
    {
        std::function<void(const QString& name, const QString& address)> site;
        std::function<void(const QString& path)> bookmarkFile;
    };

    LinkDropTarget(QWidget* window, Handlers handlers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Handlers m_handlers;
};
