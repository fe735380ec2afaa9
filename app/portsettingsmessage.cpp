// Words for a failed load or store of the port settings; see portsettingsmessage.h.

#include "app/portsettingsmessage.h"

#include "platform/comport.h"

#include <QStringList>

namespace {

// Turns a failed load or store of the port settings into the text for the user.
// PortSettingsMessage takes the error's own message and appends what Cause makes of its Problem
// record. Cause picks the wording by kind, and for a missing or wrong stored value it ends with
// ValueRemedy, which uses Where to name the place to correct.
QString Where(const TPortSettingsProblem& problem)
{
    // Without a file the key alone is the place; with file F and key K it reads "F (key [K])".
    return problem.File.isEmpty() ? problem.Key
                                  : QStringLiteral("%1 (key [%2])").arg(problem.File, problem.Key);
}

// A wrong or missing value is mended by storing all of them again.
QString ValueRemedy(const TPortSettingsProblem& problem)
{
    return QStringLiteral("Choose the port settings again with Setup Port on the Configuration page, which "
                          "stores all of them, or correct the value in %1 while the tool is closed.")
        .arg(Where(problem));
}

QString Cause(const TPortSettingsProblem& problem)
{
    using TKind = TPortSettingsProblem::TKind;
    // There is no default case: a kind without words of its own reaches the empty return at the
    // end.
    switch (problem.Kind) {
    case TKind::NotSetUp:
        return QStringLiteral("No serial port has been set up yet: choose the player's serial console with "
                              "Setup Port on the Configuration page.");
    case TKind::MissingValue:
        return QStringLiteral("The stored port settings have no \"%1\" value.\n").arg(problem.Value)
            + ValueRemedy(problem);
    case TKind::WrongWord:
        // The three texts go in with one arg call, so a percent sign followed by a digit in the
        // stored word is not taken for a placeholder.
        return QStringLiteral("The stored \"%1\" is \"%2\", which is not one of: %3.\n")
                   .arg(problem.Value, problem.Stored, SettingWords(problem.Value).join(QStringLiteral(", ")))
            + ValueRemedy(problem);
    case TKind::WrongType:
        // CustomBaudRate is the one value described as a number; for any other name the text asks
        // for a string.
        return QStringLiteral("The stored \"%1\" is not %2.\n")
                   .arg(problem.Value, problem.Value == QLatin1String("CustomBaudRate")
                                           ? QStringLiteral("a number (dword)")
                                           : QStringLiteral("a text (string)"))
            + ValueRemedy(problem);
    case TKind::BadRate:
        return QStringLiteral("The stored \"%1\" is %2, which is no baud rate: it must be above 0.\n")
                   .arg(problem.Value, problem.Stored)
            + ValueRemedy(problem);
    case TKind::Unreadable:
        // The remedy depends on the store's wording: an error containing ", line " points to a
        // line to correct, any other leads to the advice on permissions. A change to that wording
        // would switch the advice without any build error.
        return QStringLiteral("The settings file cannot be read: %1\n").arg(problem.StoreError)
            + (problem.StoreError.contains(QStringLiteral(", line "))
                   ? QStringLiteral("Correct that line with a text editor while the tool is closed; until then "
                                    "no port settings can be loaded or stored.")
                   : QStringLiteral("Check that your user may read and write it."));
    case TKind::NotWritable:
        // The key stands in when no file is known, and the store's own reason follows on a new
        // line only if there is one.
        return QStringLiteral("The port settings cannot be kept in %1: the file or its folder cannot be "
                              "written. Check that your user may write there.")
                   .arg(problem.File.isEmpty() ? problem.Key : problem.File)
            + (problem.StoreError.isEmpty() ? QString() : QLatin1Char('\n') + problem.StoreError);
    case TKind::BadKeyText:
        return QStringLiteral("The settings key \"%1\" names no registry root.").arg(problem.Key);
    case TKind::None:
        break;
    }
    // Empty means there is no cause to add, and PortSettingsMessage then returns the error's
    // message alone, without the blank line.
    return {};
}

} // namespace

QString PortSettingsMessage(const EComPort& Error)
{
    // The exception's text is read as UTF-8, so what() has to deliver that encoding for other than
    // ASCII letters to come out right.
    const QString message = QString::fromUtf8(Error.what());
    const QString cause = Cause(Error.Problem);
    return cause.isEmpty() ? message : message + QStringLiteral("\n\n") + cause;
}
