// Every USB batch goes to the handler of the current transfer mode, exactly
// one handler per batch.

#include "support/scriptedview.h"
#include "support/sessionaccess.h"
#include "support/support.h"

#include <gtest/gtest.h>

namespace {

using A = TVorloSessionAccess;
using vorlo::test::ScopedRegistryDir;
using vorlo::test::TScriptedView;

struct Buffers {
    QByteArray fileList, fileSize, config;
    bool operator==(const Buffers&) const = default;
};

Buffers Snapshot(TVorloSession& s)
{
    return { A::fileListBuffer(s), A::fileSizeBuffer(s), A::configBuffer(s) };
}

TEST(ReplyDispatch, EachModeFeedsOnlyItsOwnBuffer)
{
    ScopedRegistryDir registry;
    TScriptedView view;
    TVorloSession s(view);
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
        A::fileListBuffer(s).clear();
        A::fileSizeBuffer(s).clear();
        A::configBuffer(s).clear();
        A::mode(s) = c.mode;
        s.VorloUSBDataReceived(batch);
        EXPECT_EQ(Snapshot(s), c.after);
        EXPECT_EQ(A::mode(s), c.mode) << "no marker: the mode stays";
    }
}

TEST(ReplyDispatch, AModeChangeAffectsOnlyTheNextBatch)
{
    ScopedRegistryDir registry;
    TScriptedView view;
    TVorloSession s(view);
    A::mode(s) = tmConfigDownload;
    // The marker ends the collection; the bytes behind it in the same batch are
    // not dispatched again to the next mode's handler.
    s.VorloUSBDataReceived("key=value\nConfig Download Finished;\nFile List Finished\n");
    EXPECT_EQ(A::mode(s), tmIdle);
    EXPECT_TRUE(A::fileListBuffer(s).isEmpty());
    EXPECT_EQ(view.Editor, QStringLiteral("key=value"));
}

} // namespace
