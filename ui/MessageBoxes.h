#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>
#include <memory>

// Every message box of the program goes through here, so that tests can
// capture what would have been shown instead of opening a dialog.
namespace MessageBoxes {

enum class Icon { None, Error };

struct Message
{
    QString caption;
    QString text;
    Icon icon = Icon::None;
};

using Presenter = std::function<void(const Message&)>;

// The caption of the program's plain messages and error boxes.
extern const QString kApplicationTitle;

// Shows a box with one OK button and waits until it is dismissed.
void show(const Message& message);

// A plain message under the application's title, no icon.
void showMessage(const QString& text);

// An error text under the application's title, with the error icon.
void showError(const QString& text);

// The box show() puts on the screen, not yet shown: one OK button, the text
// as plain text, and at least as wide as its caption needs.
std::unique_ptr<QMessageBox> build(const Message& message, QWidget* parent = nullptr);

// The width a box needs for its caption to be read in the title bar.
int captionRoom(const QString& caption);

// Replaces the on-screen presenter; an empty presenter restores it.
void setPresenter(Presenter presenter);

} // namespace MessageBoxes
