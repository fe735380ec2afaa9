/*
 * Sets the application's names and wraps event delivery in one try block.
 */
#include "app/application.h"

#include "app/dialogs.h"

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("vorlo-frim"));
    setApplicationDisplayName(vorlo::ApplicationTitle());
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    // Qt cannot carry exceptions through its event loop, so they stop here; false reports the
    // event as not handled.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        vorlo::ShowException(activeWindow(), QString::fromUtf8(e.what()));
    } catch (...) {
        vorlo::ShowException(activeWindow(), QStringLiteral("Unexpected error"));
    }
    return false;
}
