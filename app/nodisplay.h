#pragma once
// The window needs a display. Without one Qt ends the program while the
// application object starts, with its own advice to reinstall; the guard
// says instead what is missing and what works without a display, and ends
// the program with status 1.

#include <QString>
#include <QStringList>

class TNoDisplayGuard {
public:
    // From here until Release, a fatal message of Qt ends the program with
    // ours; Qt's other messages wait.
    TNoDisplayGuard();
    ~TNoDisplayGuard();
    TNoDisplayGuard(const TNoDisplayGuard&) = delete;
    TNoDisplayGuard& operator=(const TNoDisplayGuard&) = delete;
    // The application has its display: Qt's messages that waited are
    // written, and later ones go their usual way.
    void Release();

private:
    bool FActive = false;
};

// What the program says when the window system could not start. Display,
// WaylandDisplay and Platform are the environment's DISPLAY, WAYLAND_DISPLAY
// and QT_QPA_PLATFORM; QtWarnings what Qt said on the way, shown when the
// environment named a display or a platform (it tells why that failed).
QString NoDisplayText(const QString& Display, const QString& WaylandDisplay, const QString& Platform,
                      const QStringList& QtWarnings);
