// The one wait every step of an operation goes through: what ends it and how
// fast (its text or reply seen, the still-waiting question answered, a link
// lost, the operation cancelled, the window closing, a pause over).

#include "operations/search.h"
#include "platform/comport.h"
#include "support/searchplayer.h"
#include "support/sessionaccess.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using A = TVorloSessionAccess;
using vorlo::test::AskedBox;
using vorlo::test::TLinkedSession;

const QByteArray kPrompt = "vorlo:/vorlo/bin#";
const QByteArray kListFinished = "File List Finished";

struct TWaitRow {
    const char* Name;
    // What is awaited (the fixture is ready; the session is in its mode).
    std::function<TAwait(TLinkedSession&)> What;
    // What happens after the given milliseconds of the wait.
    std::vector<std::pair<int, std::function<void(TLinkedSession&)>>> Script;
    // The answers to the still-waiting question, in order.
    std::deque<TMsgButton> Answers;
    const char* Timeout;
    TWaitResult Expected;
    int Questions;
    // The wait ends no earlier than its end has come, and, where it matters,
    // before the 500 ms pass that would end it at the latest.
    int MinMs;
    int MaxMs;
    // Text on the console before the wait begins.
    QByteArray Before = {};
    // The wait runs inside an operation that Cancel ends.
    bool InOperation = true;
};

TAwait Prompt(TLinkedSession&) { return TAwait::ConsoleText(kPrompt, 1); }

TAwait ListReply(TLinkedSession& f)
{
    const std::shared_ptr<TMarkerCollector> reply = vorlo::FileListReply(*f.Session.FileList);
    A::dispatch(f.Session).Expect(tmFileList, reply);
    return TAwait::UsbReply(kListFinished, [reply] { return reply->Complete(); });
}

// The closing echo's prompt and then the list's closing marker, in one wait.
TAwait ListAfterPrompt(TLinkedSession& f)
{
    const std::shared_ptr<TMarkerCollector> reply = vorlo::FileListReply(*f.Session.FileList);
    A::dispatch(f.Session).Expect(tmFileList, reply);
    return TAwait::PromptThenReply(kPrompt, 1, kListFinished, [reply] { return reply->Complete(); });
}

// A transfer whose bytes never all come: it ends once its cat's prompt is in
// and the link has stayed quiet for 300 ms.
TAwait QuietAfterPrompt(TLinkedSession&)
{
    TAwait a = TAwait::UsbReply(QByteArray(), [] { return false; });
    a.Text = kPrompt;
    a.QuietMs = 300;
    a.AskWhenLate = false;
    return a;
}

TAwait PromptNoCancel(TLinkedSession& f)
{
    TAwait a = Prompt(f);
    a.Cancellable = false;
    return a;
}

// The prompt of a cat still sending: the question waits for the link to fall quiet.
TAwait DrainedPrompt(TLinkedSession& f)
{
    TAwait a = PromptNoCancel(f);
    a.IsPrompt = true;
    a.AskOnlyWhenQuiet = true;
    return a;
}

auto Type(QByteArray text)
{
    return [text](TLinkedSession& f) { f.Console.write(text); };
}

auto Usb(QByteArray bytes)
{
    return [bytes](TLinkedSession& f) { f.Usb.write(bytes); };
}

void CutConsole(TLinkedSession& f) { f.Console.closeMaster(); }
void CutUsb(TLinkedSession& f) { f.Usb.closeMaster(); }
void Cancel(TLinkedSession& f) { f.Session.Cancel(); }
void Close(TLinkedSession& f) { f.Session.BeginClose(); }

const TWaitRow kRows[] = {
    { "console text seen at once", Prompt, {}, {}, "5", TWaitResult::wrSeen, 0, 0, 100, kPrompt + " " },
    { "console text seen late", Prompt, { { 100, Type(kPrompt + " ") } }, {}, "5", TWaitResult::wrSeen, 0, 95, 450 },
    { "console text split across arrivals", Prompt, { { 50, Type("vorlo:/vo") }, { 100, Type("rlo/bin# ") } }, {},
      "5", TWaitResult::wrSeen, 0, 95, 450 },
    { "case ignored", Prompt, { { 50, Type("VORLO:/VORLO/BIN# ") } }, {}, "5", TWaitResult::wrSeen, 0, 40, 400 },
    { "question answered Yes, then seen", Prompt, { { 700, Type(kPrompt) } }, { TMsgButton::Yes }, "0",
      TWaitResult::wrSeen, 1, 690, 3000 },
    { "question answered Cancel", Prompt, {}, { TMsgButton::Cancel }, "0", TWaitResult::wrGivenUp, 1, 450, 3000 },
    { "console lost", Prompt, { { 100, CutConsole } }, {}, "5", TWaitResult::wrPortLost, 0, 95, 3000 },
    { "USB reply seen late", ListReply, { { 100, Usb("/drive0/fids/1231:title=Blue\n" + kListFinished + "\n") } },
      {}, "5", TWaitResult::wrSeen, 0, 90, 450 },
    { "USB reply split across batches", ListReply, { { 50, Usb("File List") }, { 100, Usb(" Finished\n") } }, {},
      "5", TWaitResult::wrSeen, 0, 95, 450 },
    { "USB link lost while a reply is awaited", ListReply, { { 100, CutUsb } }, {}, "5", TWaitResult::wrUsbLost, 0,
      95, 3000 },
    { "USB link lost does not end a console wait", Prompt, { { 50, CutUsb }, { 400, Type(kPrompt) } }, {}, "5",
      TWaitResult::wrSeen, 0, 395, 3000 },
    { "operation cancelled", Prompt, { { 100, Cancel } }, {}, "5", TWaitResult::wrCancelled, 0, 90, 450 },
    { "a wait that leaves the player sound outlasts Cancel", PromptNoCancel,
      { { 50, Cancel }, { 300, Type(kPrompt) } }, {}, "5", TWaitResult::wrSeen, 0, 295, 3000 },
    { "the window closing", Prompt, { { 100, Close } }, {}, "5", TWaitResult::wrClosing, 0, 90, 450 },
    { "the window closing ends a reply's wait", ListReply, { { 100, Close } }, {}, "5", TWaitResult::wrClosing, 0,
      95, 450 },
    { "a pause", [](TLinkedSession&) { return TAwait::Pause(300); }, {}, {}, "5", TWaitResult::wrSeen, 0, 300, 3000 },
    { "a reply before its prompt ends the wait only with the prompt", ListAfterPrompt,
      { { 50, Usb(kListFinished + "\n") }, { 300, Type(kPrompt) } }, {}, "5", TWaitResult::wrSeen, 0, 295, 650 },
    { "a prompt before its reply ends the wait only with the reply", ListAfterPrompt,
      { { 50, Type(kPrompt) }, { 300, Usb(kListFinished + "\n") } }, {}, "5", TWaitResult::wrSeen, 0, 295, 650 },
    { "a USB link lost before the prompt ends the wait once the prompt is in", ListAfterPrompt,
      { { 50, CutUsb }, { 300, Type(kPrompt) } }, {}, "5", TWaitResult::wrUsbLost, 0, 295, 3000 },
    { "a prompt and its reply cancelled", ListAfterPrompt, { { 50, Type(kPrompt) }, { 200, Cancel } }, {}, "5",
      TWaitResult::wrCancelled, 0, 190, 550 },
    { "a reply that its prompt and a quiet link end", QuietAfterPrompt, { { 100, Type(kPrompt) } }, {}, "5",
      TWaitResult::wrSeen, 0, 395, 1000 },
    { "a batch after the prompt keeps the reply going", QuietAfterPrompt,
      { { 100, Type(kPrompt) }, { 300, Usb("more bytes") } }, {}, "5", TWaitResult::wrSeen, 0, 595, 1200 },
    { "bytes still coming put the question off", DrainedPrompt,
      { { 300, Usb("a") }, { 700, Usb("b") }, { 1100, Usb("c") }, { 1500, Usb("d") }, { 1900, Usb("e") },
        { 2300, Usb("f") }, { 2500, Type(kPrompt) } },
      {}, "1", TWaitResult::wrSeen, 0, 2495, 3000 },
    { "a link fallen quiet brings the question", DrainedPrompt, { { 300, Usb("a") }, { 2500, Type(kPrompt) } },
      { TMsgButton::Yes }, "1", TWaitResult::wrSeen, 1, 2495, 3500 },
    { "a pause cut by the window closing", [](TLinkedSession&) { return TAwait::Pause(5000); }, { { 100, Close } }, {},
      "5", TWaitResult::wrClosing, 0, 90, 450 },
};

class WaitOutcomes : public ::testing::TestWithParam<TWaitRow> {};

TEST_P(WaitOutcomes, EndsAsItShouldAndNoLater)
{
    const TWaitRow& row = GetParam();
    TLinkedSession f;
    ASSERT_TRUE(f.Ok());
    f.View.SerialTimeout = QString::fromLatin1(row.Timeout);
    f.View.BoxAnswers = row.Answers;
    if (!row.Before.isEmpty()) {
        f.Console.write(row.Before);
        ASSERT_TRUE(vorlo::test::waitUntil([&f] { return !A::serialBuffer(f.Session).isEmpty(); }));
    }
    const TAwait what = row.What(f);
    // The clock starts first: a pause of this process before the wait
    // begins cannot make the script's moments look early.
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<QTimer>> timers;
    for (const auto& [ms, action] : row.Script) {
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer.get(), &QTimer::timeout, [&f, action = action] { action(f); });
        timer->start(ms);
        timers.push_back(std::move(timer));
    }
    TWaitResult result = TWaitResult::wrSeen;
    if (row.InOperation)
        A::runAsOperation(f.Session, true, [&] { result = f.Session.Wait(what); });
    else
        result = f.Session.Wait(what);
    const qint64 elapsed = clock.elapsed();

    EXPECT_EQ(int(result), int(row.Expected));
    EXPECT_EQ(f.View.Boxes.size(), row.Questions);
    for (const AskedBox& box : f.View.Boxes)
        EXPECT_EQ(box.Text,
                  QStringLiteral("I'm still waiting for \"vorlo:/vorlo/bin#\" on the serial console. Shall I continue "
                                 "waiting, or cancel?"));
    EXPECT_GE(elapsed, row.MinMs);
    EXPECT_LE(elapsed, row.MaxMs) << "the wait ends the moment its end has come";
    if (what.Kind == TAwait::akConsoleText || what.Kind == TAwait::akPromptThenReply) {
        EXPECT_TRUE(A::serialBuffer(f.Session).isEmpty()) << "the console text is dropped at the end of the wait";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, WaitOutcomes, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return vorlo::test::TestName(info.param.Name); });

// The question names what is still missing: the prompt, then the reply.
// Given up while the prompt is awaited, the wait goes on for the reply, as
// an operation goes on after a wait given up; given up then, it ends.
TEST(Wait, APromptAndItsReplyAreAskedForInTurn)
{
    TLinkedSession f;
    ASSERT_TRUE(f.Ok());
    f.View.SerialTimeout = QStringLiteral("0");
    f.View.BoxAnswers = { TMsgButton::Cancel, TMsgButton::Cancel };
    const TAwait what = ListAfterPrompt(f);
    TWaitResult result = TWaitResult::wrSeen;
    A::runAsOperation(f.Session, true, [&] { result = f.Session.Wait(what); });
    EXPECT_EQ(result, TWaitResult::wrGivenUp);
    ASSERT_EQ(f.View.Boxes.size(), 2);
    EXPECT_EQ(f.View.Boxes[0].Text,
              QStringLiteral("I'm still waiting for \"vorlo:/vorlo/bin#\" on the serial console. Shall I continue "
                             "waiting, or cancel?"));
    EXPECT_EQ(f.View.Boxes[1].Text,
              QStringLiteral("I'm still waiting for \"file list finished\" on the serial console. Shall I continue "
                             "waiting, or cancel?"));

    // The reply that comes after the prompt was given up ends the wait.
    f.View.Boxes.clear();
    f.View.BoxAnswers = { TMsgButton::Cancel };
    f.View.OnBox = [&f](const AskedBox&) {
        QTimer::singleShot(100, &f.Session, [&f] { f.Usb.write(kListFinished + "\n"); });
    };
    const TAwait again = ListAfterPrompt(f);
    A::runAsOperation(f.Session, true, [&] { result = f.Session.Wait(again); });
    EXPECT_EQ(result, TWaitResult::wrSeen);
    EXPECT_EQ(f.View.Boxes.size(), 1);
}

TEST(Wait, TimeoutTooLargeRaisesBeforeTheFirstPassAndKeepsTheConsoleText)
{
    TLinkedSession f;
    ASSERT_TRUE(f.Ok());
    f.View.SerialTimeout = QStringLiteral("2147483647");
    f.Console.write("some text");
    ASSERT_TRUE(vorlo::test::waitUntil([&f] { return !A::serialBuffer(f.Session).isEmpty(); }));
    EXPECT_THROW(f.Session.WaitForSerialText(kPrompt, 1), std::overflow_error);
    EXPECT_EQ(A::serialBuffer(f.Session), QByteArray("some text"));
}

} // namespace
