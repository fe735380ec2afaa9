#pragma once
// The console tests' session: its serial port set to the slave end of a pty
// the test holds, a throwaway registry folder, a scripted view that records
// the status bar and the console and answers every box.

#include "platform/comport.h"
#include "session/session.h"
#include "support/scriptedview.h"
#include "support/sessionaccess.h"
#include "support/support.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>

// Texts show as text in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(TWaitResult result, std::ostream* out)
{
    static const char* const names[] = { "wrSeen", "wrGivenUp", "wrCancelled", "wrPortLost", "wrUsbLost", "wrClosing" };
    *out << names[int(result)];
}

namespace vorlo::test {

class TConsoleSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        s.ComPort->Port = pty.slavePath();
    }

    // Opens the port directly, without the session's connect.
    void Open()
    {
        s.ComPort->SetConnected(true);
        ASSERT_TRUE(s.ComPort->Connected());
    }

    // Writes to the console and waits until the session has taken it in.
    void Arrive(const QByteArray& bytes)
    {
        const QByteArray before = TVorloSessionAccess::serialBuffer(s);
        pty.write(bytes);
        ASSERT_TRUE(waitUntil([&] { return TVorloSessionAccess::serialBuffer(s) == before + bytes; }));
    }

    // The status bar's two panels now.
    QString StatusNow() const { return view.Action + QStringLiteral(" | ") + view.Detail; }

    ScopedRegistryDir registry;
    PtyPair pty;
    TScriptedView view;
    TVorloSession s { view };
};

} // namespace vorlo::test
