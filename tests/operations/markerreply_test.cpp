// The collector of a reply framed by markers: what it keeps of the batches in
// each form, where its end is found, and that it completes once.

#include "operations/markerreply.h"
#include "support/support.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

// The end only on a line of its own: a value that holds the marker's text
// does not end the reply.
qsizetype MarkerLineAt(const QByteArray& Reply, qsizetype Searched)
{
    const QByteArray line = "\nEnd\n";
    const qsizetype at = Reply.indexOf(line, qMax<qsizetype>(0, Searched - (line.size() - 1)));
    return at < 0 ? -1 : at + 1;
}

struct TCollectRow {
    const char* Name;
    TMarkerCollector::TForm Form;
    bool OwnEnd;
    QList<QByteArray> Batches;
    int CompleteAfter; // the batch (counted from 1) that completes the reply; 0: none
    QByteArray Reply;
};

const TCollectRow kRows[] = {
    { "lines made CR LF, the last batch kept whole", TMarkerCollector::rfLines, false,
      { "a\nb\nEn", "d\nafter\n" }, 2, "a\r\nb\r\nEnd\r\nafter\r\n" },
    { "bytes up to the marker", TMarkerCollector::rfBytes, false, { "k=1\r\n", "x\nEnd\nafter" }, 2, "k=1\r\nx\n" },
    { "bytes, the batch that ends them kept whole", TMarkerCollector::rfBytesWhole, false,
      { "k=\r1\n", "End\nafter" }, 2, "k=\r1\nEnd\nafter" },
    { "no marker: nothing completes", TMarkerCollector::rfBytes, false, { "k=1\n", "En" }, 0, "k=1\nEn" },
    { "an end of its own: the marker inside a value does not end it", TMarkerCollector::rfBytesWhole, true,
      { "/f1:title=End of days\n", "\nEn", "d\n" }, 3, "/f1:title=End of days\n\nEnd\n" },
};

class MarkerCollector : public ::testing::TestWithParam<TCollectRow> {};

TEST_P(MarkerCollector, KeepsTheReplyInItsFormAndCompletesOnce)
{
    const TCollectRow& row = GetParam();
    int completions = 0;
    QByteArray completed;
    TMarkerCollector collector(
        "End", row.Form,
        [&](const QByteArray& reply) {
            ++completions;
            completed = reply;
        },
        row.OwnEnd ? TMarkerCollector::TEndFinder(MarkerLineAt) : TMarkerCollector::TEndFinder());
    for (int i = 1; i <= row.Batches.size(); ++i) {
        SCOPED_TRACE(i);
        const bool ends = i == row.CompleteAfter;
        EXPECT_EQ(collector.Take(row.Batches[i - 1]), ends);
        EXPECT_EQ(collector.Complete(), ends);
    }
    EXPECT_EQ(completions, row.CompleteAfter > 0 ? 1 : 0);
    EXPECT_EQ(collector.Reply(), row.Reply);
    if (row.CompleteAfter > 0) {
        EXPECT_EQ(completed, row.Reply);
        EXPECT_TRUE(collector.Take("more")) << "a complete reply stays complete";
        EXPECT_EQ(collector.Reply(), row.Reply);
        EXPECT_EQ(completions, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, MarkerCollector, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return vorlo::test::TestName(info.param.Name); });

} // namespace
