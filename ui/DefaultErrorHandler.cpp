/*
 * Shows any exception in an error box worded by FailureWording: a Failure as it is, any other
 * std::exception as a Failure made from its what() text, and an unknown one as a Failure with an
 * empty text.
 */
#include "DefaultErrorHandler.h"

#include "Failure.h"
#include "FailureWording.h"
#include "MessageBoxes.h"

namespace DefaultErrorHandler {

void showException(const std::exception& error)
{
    if (const auto* failure = dynamic_cast<const Failure*>(&error))
        MessageBoxes::showError(FailureWording::message(*failure));
    else
        MessageBoxes::showError(FailureWording::message(Failure(QString::fromLocal8Bit(error.what()))));
}

void showUnknownException()
{
    MessageBoxes::showError(FailureWording::message(Failure(QString())));
}

} // namespace DefaultErrorHandler
