// Every USB batch goes to the handler of the current transfer mode, exactly
// one handler per batch; the close sequence with both links closed.

#include "support/windowaccess.h"
#include "app/frmVorloUSBTestUnit.h"
#include "platform/registry.h"
#include "support/scripteddialogs.h"
#include "support/support.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

using A = TfrmVorloUSBTestAccess;
using vorlo::test::ScopedRegistryDir;
using vorlo::test::ScriptedDialogs;

struct Buffers {
    QByteArray fileList, fileSize, config;
    bool operator==(const Buffers&) const = default;
};

Buffers Snapshot(TfrmVorloUSBTest& w)
{
    return { A::fileListBuffer(w), A::fileSizeBuffer(w), A::configBuffer(w) };
}

TEST(ReplyDispatch, EachModeFeedsOnlyItsOwnBuffer)
{
    ScopedRegistryDir registry;
    TfrmVorloUSBTest w;
    const QByteArray batch("line one\nline two\n");
    const QByteArray crlf("line one\r\nline two\r\n");

    struct Expect {
        TTransferMode mode;
        Buffers after;
    };
    const Expect cases[] = {
        { tmFileList, { crlf, {}, {} } },
        { tmFileSizes, { {}, crlf, {} } },
        { tmConfigDownload, { {}, {}, batch } },
        { tmConfigUpload, { {}, {}, {} } },
        { tmClosing, { {}, {}, {} } },
        { tmIdle, { {}, {}, {} } }, // not a size marker: dropped
    };
    for (const Expect& c : cases) {
        SCOPED_TRACE(int(c.mode));
        A::fileListBuffer(w).clear();
        A::fileSizeBuffer(w).clear();
        A::configBuffer(w).clear();
        A::mode(w) = c.mode;
        w.VorloUSBDataReceived(batch);
        EXPECT_EQ(Snapshot(w), c.after);
        EXPECT_EQ(A::mode(w), c.mode) << "no marker: the mode stays";
    }
}

TEST(ReplyDispatch, AModeChangeAffectsOnlyTheNextBatch)
{
    ScopedRegistryDir registry;
    TfrmVorloUSBTest w;
    A::mode(w) = tmConfigDownload;
    // The marker ends the collection; the bytes behind it in the same batch are
    // not dispatched again to the next mode's handler.
    w.VorloUSBDataReceived("key=value\nConfig Download Finished;\nFile List Finished\n");
    EXPECT_EQ(A::mode(w), tmIdle);
    EXPECT_TRUE(A::fileListBuffer(w).isEmpty());
    EXPECT_EQ(w.memConfigIni->toPlainText(), QStringLiteral("key=value"));
}

TEST(CloseSequence, BothLinksClosedSavesSettingsAndDropsLaterBatches)
{
    ScopedRegistryDir registry;
    ScriptedDialogs dialogs;
    dialogs.AllowUnexpectedBoxes = true; // "Failed to load settings" on a first run
    {
        TfrmVorloUSBTest w;
        w.show();
        w.edtSearchFor->setText(QStringLiteral("Blue Train"));
        w.close();
        EXPECT_EQ(A::mode(w), tmClosing);
        w.VorloUSBDataReceived("File List Finished\n");
        w.VorloUSBDataReceived("Config Download Finished;");
        EXPECT_TRUE(A::fileListBuffer(w).isEmpty());
        EXPECT_TRUE(A::configBuffer(w).isEmpty());
        EXPECT_EQ(A::mode(w), tmClosing) << "closing is final";
    }
    TRegistry reg(TRootKey::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Marvolen\\vorloFrim"), false));
    EXPECT_EQ(reg.ReadString(QStringLiteral("SearchFor")), QStringLiteral("Blue Train"));
    EXPECT_EQ(reg.ReadString(QStringLiteral("ShellPrompt")), QStringLiteral("vorlo:/vorlo/bin#"));
    EXPECT_EQ(reg.ReadString(QStringLiteral("ExitCommand")), QString());
}

} // namespace
