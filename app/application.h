#pragma once
// The application object: an error that escapes any event handler is shown
// in the standard error box and the application goes on.

#include <QApplication>

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
