// The words of the box for port settings that cannot be loaded or stored, for
// the causes the start-up tests do not meet (see settings_test.cpp for those).

#include "app/portsettingsmessage.h"
#include "platform/comport.h"

#include <gtest/gtest.h>

namespace {

using TKind = TPortSettingsProblem::TKind;

// Runs each cause through the same steps: fill a problem, wrap it in the exception, and compare
// the whole text, so a changed word or line break shows up.
TEST(PortSettingsMessage, EachCauseIsExplainedBelowTheFirstLine)
{
    const QString file = QStringLiteral("/home/u/.config/vorlo-frim/HKEY_LOCAL_MACHINE.reg");
    const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Marvolen\\vorlocontrol\\ComPort");
    // Shared by the causes that lie in a stored value: missing, of the wrong type, or out of
    // range. The causes about the file itself end in advice on permissions instead, as choosing
    // the settings again would not help there.
    const QString remedy = QStringLiteral(
        "Choose the port settings again with Setup Port on the Configuration page, which stores all of them, or "
        "correct the value in /home/u/.config/vorlo-frim/HKEY_LOCAL_MACHINE.reg (key "
        "[HKEY_LOCAL_MACHINE\\Software\\Marvolen\\vorlocontrol\\ComPort]) while the tool is closed.");
    // Fields left empty are those the cause does not use. WrongType appears twice because the type
    // it asks for depends on the value's name: BaudRate must be a text, CustomBaudRate a number.
    const struct {
        TKind Kind;
        QString Value;
        QString Stored;
        QString StoreError;
        QString Cause;
    } cases[] = {
        { TKind::MissingValue, QStringLiteral("DataBits"), {}, {},
          QStringLiteral("The stored port settings have no \"DataBits\" value.\n") + remedy },
        { TKind::WrongType, QStringLiteral("BaudRate"), {}, {},
          QStringLiteral("The stored \"BaudRate\" is not a text (string).\n") + remedy },
        { TKind::WrongType, QStringLiteral("CustomBaudRate"), {}, {},
          QStringLiteral("The stored \"CustomBaudRate\" is not a number (dword).\n") + remedy },
        { TKind::BadRate, QStringLiteral("CustomBaudRate"), QStringLiteral("-5"), {},
          QStringLiteral("The stored \"CustomBaudRate\" is -5, which is no baud rate: it must be above 0.\n") + remedy },
        { TKind::Unreadable, {}, {}, file + QStringLiteral(": cannot be read: Permission denied"),
          QStringLiteral("The settings file cannot be read: ") + file
              + QStringLiteral(": cannot be read: Permission denied\nCheck that your user may read and write it.") },
        { TKind::NotWritable, {}, {}, {},
          QStringLiteral("The port settings cannot be kept in ") + file
              + QStringLiteral(": the file or its folder cannot be written. Check that your user may write there.") },
        // The store's own reason, when it gave one, stands below.
        { TKind::NotWritable, {}, {}, QStringLiteral("/x/registry: the settings folder cannot be created"),
          QStringLiteral("The port settings cannot be kept in ") + file
              + QStringLiteral(": the file or its folder cannot be written. Check that your user may write there.\n"
                               "/x/registry: the settings folder cannot be created") },
    };
    for (const auto& c : cases) {
        // A new problem for each case, so no value or store error carries over from the one
        // before.
        TPortSettingsProblem problem;
        problem.Kind = c.Kind;
        problem.Key = key;
        problem.File = file;
        problem.Value = c.Value;
        problem.Stored = c.Stored;
        problem.StoreError = c.StoreError;
        // The exception's own text comes first, then an empty line, then the cause. For BadRate
        // with the stored text -5 that gives "Failed to load settings", a blank line, "The stored
        // "CustomBaudRate" is -5, ..." and the remedy on a line of its own.
        EXPECT_EQ(PortSettingsMessage(EComPort(QStringLiteral("Failed to load settings"), problem)),
                  QStringLiteral("Failed to load settings\n\n") + c.Cause);
    }
    // An error without a known cause keeps its text alone.
    EXPECT_EQ(PortSettingsMessage(EComPort(QStringLiteral("Failed to load settings"))),
              QStringLiteral("Failed to load settings"));
}

} // namespace
