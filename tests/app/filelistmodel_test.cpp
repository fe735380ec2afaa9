// The file list's model: lookups by caption, and size updates that keep rows
// and the user's selection.

#include "session/filelistmodel.h"

#include <QItemSelectionModel>
#include <QSignalBlocker>

#include <gtest/gtest.h>

namespace {

// The lookup returns a row number, or -1 when no caption matches, so a caller must test for -1
// before using it as an index.
TEST(FileListModel, FindCaptionGivesTheFirstEntryIgnoringCase)
{
    TFileListModel model;
    model.BeginUpdate();
    model.Add({ "1230", "TBA", "a", "/drive0/fids/1230" });
    model.Add({ "ABC0", "TBA", "b", "/drive0/fids/ABC0" });
    // ABC0 and abc0 differ only in case, so a lookup of either spelling matches rows 1 and 2. Row
    // 1 wins because it was added first.
    model.Add({ "abc0", "TBA", "c", "/drive1/fids/abc0" });
    model.EndUpdate();
    EXPECT_EQ(model.FindCaption("1230"), 0);
    EXPECT_EQ(model.FindCaption("abc0"), 1);
    EXPECT_EQ(model.FindCaption("AbC0"), 1);
    EXPECT_EQ(model.FindCaption("1231"), -1);
    model.Clear();
    EXPECT_EQ(model.FindCaption("1230"), -1);
    EXPECT_EQ(model.Count(), 0);
}

TEST(FileListModel, ASizeUpdateKeepsTheSelectionAndSignalsOnce)
{
    TFileListModel model;
    model.BeginUpdate();
    for (int i = 0; i < 100; ++i)
        model.Add({ QByteArray::number(i), "TBA", "t", "/drive0/fids/" + QByteArray::number(i) });
    model.EndUpdate();
    QItemSelectionModel selection(&model);
    selection.select(model.index(42, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    // Both counters are connected after the fill, so signals from adding the rows are not counted.
    int changes = 0;
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&changes] { ++changes; });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    // The loop edits 50 rows between BeginEdit and EndEdit, and one dataChanged must cover them
    // all. A reset would make the selection model drop row 42.
    model.BeginEdit();
    for (int i = 10; i < 60; ++i)
        model.SetSizeAndPath(i, QByteArray::number(i * 10), "/drive1/fids/" + QByteArray::number(i));
    model.EndEdit();

    EXPECT_EQ(changes, 1);
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(selection.isRowSelected(42, QModelIndex()));
    // Row 42 lies in the edited range 10 to 59, so its size is 42 * 10. Row 60 is the first row
    // past it and keeps TBA.
    EXPECT_EQ(model.Entry(42).Size, QByteArray("420"));
    EXPECT_EQ(model.Entry(42).Path, QByteArray("/drive1/fids/42"));
    EXPECT_EQ(model.Entry(60).Size, QByteArray("TBA"));
}

} // namespace
