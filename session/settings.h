#pragma once
// The tool's own settings in the registry store (HKEY_CURRENT_USER,
// "Software\Marvolen\vorloFrim"), read by the window and the command line,
// written by the window.

#include "operations/namepattern.h"

#include <QRect>
#include <QString>

#include <functional>
#include <optional>

struct TOwnSettings {
    QString ExitCommand; // lines separated by CR LF
    QString ShellPrompt = QStringLiteral("vorlo:/vorlo/bin#");
    QString SerialTimeout = QStringLiteral("30");
    QString SearchFor = QStringLiteral("ZipFile");
    QString StartingPlayer = QStringLiteral("starting player");
    // The names of the Library page's runs (namepattern.h); its default
    // gives the names of runs from the File List.
    QString NamePattern = QString::fromLatin1(vorlo::kDefaultNamePattern);
};

// Reads the stored values in the order ExitCommand, ShellPrompt,
// SerialTimeout, SearchFor, StartingPlayer, NamePattern, each trimmed of every character
// of code 32 or less at both ends, and gives each one that is not empty to
// Apply (a missing value or key reads as empty). A value of another type
// raises the store's error; the values after it are not read.
void LoadOwnSettings(const std::function<void(QString TOwnSettings::*Field, const QString& Value)>& Apply);
// The stored settings over the defaults.
TOwnSettings LoadOwnSettings();
// Writes all six, exactly as given, empty ones included.
void SaveOwnSettings(const TOwnSettings& Settings);

// What the window keeps of itself beside the settings above, in the same key
// (values "WindowLeft", "WindowTop", "WindowWidth", "WindowHeight",
// "WindowMaximized" and "LastFolder", each a string): its place and size when
// it last closed, whether it was maximized, and the folder last chosen in a
// file or folder dialog. Nothing of them is kept before the first close.
struct TWindowSettings {
    std::optional<QRect> Place; // the window's inside, on the desktop, when not maximized
    bool Maximized = false;
    QString LastFolder;
    bool operator==(const TWindowSettings&) const = default;
};
// A place that is missing or not four whole numbers with a size reads as
// none. A value of another type raises the store's error.
TWindowSettings LoadWindowSettings();
void SaveWindowSettings(const TWindowSettings& Settings);
