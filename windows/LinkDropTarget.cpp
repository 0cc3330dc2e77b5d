/*
 * Filters drag events on a window and on each child widget present at construction, so a drop is
 * caught wherever it lands. A drag that DroppedLink::read recognises is accepted. On drop, a site
 * goes to the site handler, and a single file goes to the bookmark-file handler on a zero-delay
 * timer.
 */
#include "LinkDropTarget.h"

#include "DroppedLink.h"
#include "MessageBoxes.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QTimer>
#include <QWidget>

LinkDropTarget::LinkDropTarget(QWidget* window, Handlers handlers)
    : QObject(window), m_handlers(std::move(handlers))
{
    setObjectName(QStringLiteral("LinkDropTarget"));
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    for (QWidget* widget : window->findChildren<QWidget*>())
        widget->installEventFilter(this);
}

bool LinkDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QObject::eventFilter(watched, event);

    // DragEnter and DragMove events derive from QDropEvent, so one cast serves all three event
    // types.
    auto* drop = static_cast<QDropEvent*>(event);
    const DroppedLink link = DroppedLink::read(drop->mimeData());
    if (link.kind == DroppedLink::Kind::Nothing)
        return QObject::eventFilter(watched, event);

    // A drag has to be accepted on enter and on each move, or no drop event follows. The copy
    // action leaves the source's data where it is.
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type != QEvent::Drop)
        return true;

    if (link.kind == DroppedLink::Kind::Site) {
        if (m_handlers.site)
            m_handlers.site(link.name, link.address);
        return true;
    }
    // Anything that is neither Nothing nor Site arrives as files: none, or two and more, are
    // refused with one message.
    if (link.files.size() != 1) {
        MessageBoxes::showError(QStringLiteral("一次只能导入一个收藏夹文件，请只拖入一个文件。"));
        return true;
    }
    // The import window is modal: it opens once the drag has ended, so the
    // program that started the drag is not kept waiting.
    const QString path = link.files.constFirst();
    QTimer::singleShot(0, this, [this, path] {
        if (m_handlers.bookmarkFile)
            m_handlers.bookmarkFile(path);
    });
    return true;
}
