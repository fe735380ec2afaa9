/*
 * Stands in for the window by keeping what the session shows in plain fields. Text for the editor
 * is brought to '\n' line ends on the way in, and the line count and line lookup rely on that.
 * Fields are updated before a callback runs, so OnStatus already sees the new state.
 */
#include "support/scriptedview.h"

namespace vorlo::test {

namespace {

// An editor breaks lines at CR LF, a lone CR or a lone LF.
QString EditorLines(QString text)
{
    // CR LF has to go first: replacing lone CRs first would make two breaks of each pair, and
    // "a\r\nb" would become three lines instead of two.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

} // namespace

TMsgButton TScriptedView::MessageBox(const QString& Caption, const QString& Text, TMsgIcon Icon,
                                     const QList<TMsgButton>& Buttons)
{
    return AnswerBox(Caption, Text, Icon, Buttons);
}

bool TScriptedView::ChooseSaveFile(QString& FileName)
{
    return AnswerSave(FileName);
}

void TScriptedView::SetConfigText(const QString& Text)
{
    Editor = EditorLines(Text);
}

void TScriptedView::AppendConfigText(const QString& Text)
{
    // The separator is added only after existing text. "a" with "b\r\n" appended becomes "a\nb\n",
    // which counts as three lines, the last one empty.
    Editor = Editor.isEmpty() ? EditorLines(Text) : Editor + QLatin1Char('\n') + EditorLines(Text);
}

int TScriptedView::ConfigLineCount() const
{
    // An empty editor still has one (empty) line.
    return int(Editor.count(QLatin1Char('\n'))) + 1;
}

QString TScriptedView::ConfigLine(int Index) const
{
    // An Index past the last line gives an empty string, not an error.
    return Editor.section(QLatin1Char('\n'), Index, Index);
}

void TScriptedView::ShowStatus(const QString& NewAction, const QString& NewDetail)
{
    Action = NewAction;
    Detail = NewDetail;
    Statuses.append(NewAction + QStringLiteral(" | ") + NewDetail);
    if (OnStatus)
        OnStatus(NewAction, NewDetail);
}

void TScriptedView::ShowStatusWithShortForm(const QString& NewAction, const QString& NewDetail,
                                            const QString& ShortDetail)
{
    // Only statuses with a short form add an entry, so positions here need not match those in
    // Statuses.
    ShortDetails.append(ShortDetail);
    ShowStatus(NewAction, NewDetail);
}

void TScriptedView::ShowConsoleText(const QByteArray& Chunk)
{
    Console += Chunk;
}

void TScriptedView::ShowState()
{
    if (OnState)
        OnState();
}

void TScriptedView::ShowProgress(qint64 Received, qint64 Size)
{
    ProgressReceived = Received;
    ProgressSize = Size;
}

void TScriptedView::ShowFileListPage()
{
    ++FileListPageShown;
}

} // namespace vorlo::test
