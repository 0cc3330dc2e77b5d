#include "MessageBoxes.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QStyle>

namespace MessageBoxes {
namespace {

Presenter& installedPresenter()
{
    static Presenter presenter;
    return presenter;
}

void showOnScreen(const Message& message)
{
    const std::unique_ptr<QMessageBox> box = build(message, QApplication::activeWindow());
    box->exec();
}

} // namespace

const QString kApplicationTitle = QStringLiteral("Velmora网站管理软件");

int captionRoom(const QString& caption)
{
    // The window manager draws the caption in a bold title font of about the
    // application font's size, beside its icon and its buttons.
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    return metrics.horizontalAdvance(caption) + 6 * metrics.height() + 24;
}

std::unique_ptr<QMessageBox> build(const Message& message, QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(message.icon == Icon::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                                             message.caption, message.text, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    // A short text would make a box too narrow for its caption: keep it at
    // least as wide as the caption needs.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(captionRoom(message.caption), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return box;
}

void show(const Message& message)
{
    if (installedPresenter())
        installedPresenter()(message);
    else
        showOnScreen(message);
}

void showMessage(const QString& text)
{
    show({kApplicationTitle, text, Icon::None});
}

void showError(const QString& text)
{
    show({kApplicationTitle, text, Icon::Error});
}

void setPresenter(Presenter presenter)
{
    installedPresenter() = std::move(presenter);
}

} // namespace MessageBoxes
