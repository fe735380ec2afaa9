// Every USB batch goes to the handler installed for the current transfer
// mode, exactly one handler per batch, and the batch that completes a reply
// changes the mode for the next batch only.

#include "operations/filesizes.h"
#include "operations/filetransfer.h"
#include "operations/markerreply.h"
#include "operations/search.h"
#include "operations/transfer.h"
#include "session/dispatch.h"
#include "session/filelistmodel.h"
#include "support/scriptedview.h"

#include <gtest/gtest.h>

namespace {

using vorlo::test::TScriptedView;

struct Buffers {
    QByteArray fileList, fileSize, config;
    bool operator==(const Buffers&) const = default;
};

// The collectors of the three text replies, as the search, the size query
// and config.ini install them.
struct TReplies {
    TFileListModel List;
    std::shared_ptr<TMarkerCollector> FileList = vorlo::FileListReply(List);
    std::shared_ptr<TMarkerCollector> FileSize = vorlo::FileSizeReply(List);
    std::shared_ptr<TMarkerCollector> Config
        = std::make_shared<TMarkerCollector>(vorlo::kConfigDownloadMarker, TMarkerCollector::rfBytes);
    Buffers Snapshot() const { return { FileList->Reply(), FileSize->Reply(), Config->Reply() }; }
};

TEST(ReplyDispatch, EachModeFeedsOnlyItsOwnBuffer)
{
    TScriptedView view;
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
        TReplies replies;
        TReplyDispatch dispatch;
        // Every collector has been installed before; the one of the mode, or
        // what the mode does instead, takes over.
        dispatch.Expect(tmFileList, replies.FileList);
        dispatch.Expect(tmFileSizes, replies.FileSize);
        dispatch.Expect(tmConfigDownload, replies.Config);
        const auto download = std::make_shared<TFileTransfer>(view, SingleFileReporter(view), QString(), false);
        switch (c.mode) {
        case tmFileList: dispatch.Expect(c.mode, replies.FileList); break;
        case tmFileSizes: dispatch.Expect(c.mode, replies.FileSize); break;
        case tmConfigDownload: dispatch.Expect(c.mode, replies.Config); break;
        case tmClosing: dispatch.Close(); break;
        case tmIdle: // a download awaits its size marker
            download->AwaitSizeMarker();
            dispatch.Expect(c.mode, download);
            break;
        default: dispatch.Drop(c.mode); break;
        }
        dispatch.VorloUSBDataReceived(batch);
        EXPECT_EQ(replies.Snapshot(), c.after);
        EXPECT_EQ(dispatch.Mode(), c.mode) << "no marker: the mode stays";
        EXPECT_TRUE(c.mode != tmIdle || download->AwaitingMarker()) << "the download still awaits its marker";
    }
}

TEST(ReplyDispatch, AModeChangeAffectsOnlyTheNextBatch)
{
    TScriptedView view;
    TReplyDispatch dispatch;
    const auto config = std::make_shared<TMarkerCollector>(
        vorlo::kConfigDownloadMarker, TMarkerCollector::rfBytes,
        [&view](const QByteArray& reply) { view.AppendConfigText(vorlo::ConfigEditorText(reply)); });
    dispatch.Expect(tmConfigDownload, config);
    // The marker ends the collection; the bytes behind it in the same batch are
    // not dispatched again to the next mode's handler.
    dispatch.VorloUSBDataReceived("key=value\nConfig Download Finished;\nFile List Finished\n");
    EXPECT_EQ(dispatch.Mode(), tmIdle);
    EXPECT_EQ(dispatch.Handler(), nullptr) << "nothing takes the rest of the batch";
    EXPECT_EQ(view.Editor, QStringLiteral("key=value"));
    EXPECT_TRUE(config->Complete());
}

// A handler that completes its reply hands the mode on within the same
// batch; a withdrawn handler gets nothing more; closing is final.
TEST(ReplyDispatch, CompletionWithdrawalAndClosingChangeTheModeForTheNextBatch)
{
    TReplyDispatch dispatch;
    const auto readBack = std::make_shared<TMarkerCollector>("End;", TMarkerCollector::rfBytes);
    dispatch.Expect(tmConfigDownload, readBack, tmConfigUpload);
    dispatch.VorloUSBDataReceived("copy\nEnd;\n");
    EXPECT_EQ(dispatch.Mode(), tmConfigUpload) << "the mode it was installed to return to";
    EXPECT_EQ(readBack->Reply(), QByteArray("copy\n"));

    const auto list = std::make_shared<TMarkerCollector>("Done", TMarkerCollector::rfLines);
    dispatch.Expect(tmFileList, list);
    dispatch.VorloUSBDataReceived("a\n");
    dispatch.Withdraw(*readBack);
    EXPECT_EQ(dispatch.Mode(), tmFileList) << "only the handler that takes the batches can withdraw";
    dispatch.Withdraw(*list);
    EXPECT_EQ(dispatch.Mode(), tmIdle);
    dispatch.VorloUSBDataReceived("b\nDone\n");
    EXPECT_EQ(list->Reply(), QByteArray("a\r\n"));
    EXPECT_FALSE(list->Complete());

    dispatch.Close();
    dispatch.Expect(tmFileList, list);
    dispatch.Drop(tmIdle);
    dispatch.VorloUSBDataReceived("c\nDone\n");
    EXPECT_EQ(dispatch.Mode(), tmClosing) << "closing is final";
    EXPECT_EQ(list->Reply(), QByteArray("a\r\n"));
}

} // namespace
