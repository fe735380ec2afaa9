// One player file by its path: the tag file's grep command, and the
// operation against a scripted player (title, size, the disk it lies on).

#include "operations/listing.h"
#include "session/filelistmodel.h"
#include "support/searchplayer.h"

#include <gtest/gtest.h>

namespace {

using vorlo::test::TSearchSession;

// The tag file's path is the audio file's with its final 0 turned into 1, so 1230 leads to 1231.
// Both disks are asked, first disk first, whichever disk the path names, because the pair need not
// lie together. The directory is matched in any capitals, and a $ is typed as \$ because the
// player's shell would expand it inside double quotes. A path ending in 1, or one outside the fids
// directories such as x0, gives an empty command.
TEST(TagFileGrepCommand, AsksBothDisksForTheTagFileOfAnAudioFile)
{
    const struct {
        QByteArray Path;
        QByteArray Command; // empty: no tag file belongs to the path
    } cases[] = {
        { "/drive0/fids/1230", "grep -i \"title=\" \"/drive0/fids/1231\" \"/drive1/fids/1231\" > /dev/usb" },
        { "/drive1/fids/1230", "grep -i \"title=\" \"/drive0/fids/1231\" \"/drive1/fids/1231\" > /dev/usb" },
        { "/DRIVE1/fids/a b$0", "grep -i \"title=\" \"/drive0/fids/a b\\$1\" \"/drive1/fids/a b\\$1\" > /dev/usb" },
        { "/drive0/fids/1231", "" },
        { "/vorlo/var/config.ini", "" },
        { "/vorlo/var/x0", "" },
        { "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        EXPECT_EQ(vorlo::TagFileGrepCommand(c.Path), c.Command);
    }
}

// One list entry cut down to the fields that FindFile fills, so that a single comparison checks
// them together.
struct TFound {
    QByteArray Fid, Size, WholeTitle, Path;
    bool operator==(const TFound&) const = default;
};

// GoogleTest picks this up to print a mismatch as one readable line.
std::ostream& operator<<(std::ostream& out, const TFound& f)
{
    return out << f.Fid.constData() << " | " << f.Size.constData() << " | " << f.WholeTitle.constData() << " | "
               << f.Path.constData();
}

TEST(FindFile, GivesTheOneEntryWithTitleSizeAndDisk)
{
    // Each row asks for one path. For 4560 the request names the first disk but the audio file is
    // on the second, so the entry's path must follow the size reply. With no size reply, as for
    // 9990, the asked path stays and the size reads TBA.
    const struct {
        const char* Name;
        QByteArray Path;
        TFound Expected;
    } cases[] = {
        { "an item on the first disk, its title longer than the path",
          "/drive0/fids/1230",
          { "1230", "1000", "A title much longer than the path of its tag file", "/drive0/fids/1230" } },
        { "the audio file lies on the other disk than the tag file", "/drive0/fids/4560",
          { "4560", "777", "Moved", "/drive1/fids/4560" } },
        { "an audio file without a tag file", "/drive1/fids/7770", { "7770", "5", "", "/drive1/fids/7770" } },
        { "a file on neither disk", "/drive0/fids/9990", { "9990", "TBA", "", "/drive0/fids/9990" } },
        { "a file that is no item's", "/vorlo/var/config.ini", { "config.ini", "12", "", "/vorlo/var/config.ini" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSearchSession f;
        ASSERT_TRUE(f.Ok());
        f.Player.TagFiles = { { "/drive0/fids/1231", "title=A title much longer than the path of its tag file" },
                              { "/drive0/fids/4561", "title=Moved" } };
        f.Player.Files = { { "/drive0/fids/1230", 1000 },
                           { "/drive1/fids/4560", 777 },
                           { "/drive1/fids/7770", 5 },
                           { "/vorlo/var/config.ini", 12 } };
        // The return value is true even for the file on neither disk, so what was found must be
        // read from the list.
        ASSERT_TRUE(f.Session.FindFile(c.Path));
        // Fatal on failure, because Entry(0) is read next.
        ASSERT_EQ(f.Session.FileList->Count(), 1);
        const TFileEntry& e = f.Session.FileList->Entry(0);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((TFound { e.Fid, e.Size, e.WholeTitle, e.Path }), c.Expected);
        EXPECT_EQ(f.Session.Mode(), tmIdle);
        EXPECT_FALSE(f.Session.Busy());
        // A missing file or title is no error to the user: it shows in the entry and raises no
        // box.
        EXPECT_TRUE(f.View.Boxes.isEmpty());
    }
}

TEST(FindFile, TypesTheTagFilesGrepThenTheSizeQueryOfTheOnePath)
{
    TSearchSession f;
    ASSERT_TRUE(f.Ok());
    f.Player.TagFiles = { { "/drive1/fids/1231", "title=Blue" } };
    f.Player.Files = { { "/drive1/fids/1230", 10 } };
    ASSERT_TRUE(f.Session.FindFile("/drive1/fids/1230"));
    // The title reply is bracketed by its markers and finished before the size query starts. The
    // tag file here lies only on the second disk, yet grep and ls still name both.
    EXPECT_EQ(f.Player.Lines(), (QList<QByteArray> {
                                    "echo \"File List Start\" > /dev/usb",
                                    "grep -i \"title=\" \"/drive0/fids/1231\" \"/drive1/fids/1231\" > /dev/usb",
                                    "echo \"File List Finished\" > /dev/usb",
                                    "echo \"File Size Start\" > /dev/usb",
                                    "ls -lQ \"/drive0/fids/1230\" > /dev/usb",
                                    "ls -lQ \"/drive1/fids/1230\" > /dev/usb",
                                    "echo \"File Size Finished\" > /dev/usb",
                                }));
    EXPECT_EQ(f.View.Action, QStringLiteral("Waiting for Command"));

    // A path that is no item's audio file has no title to ask for.
    TSearchSession g;
    ASSERT_TRUE(g.Ok());
    ASSERT_TRUE(g.Session.FindFile("/vorlo/var/config.ini"));
    // Without a disk in the path, both size queries name the same file. The reply then holds it
    // twice, and the list must still end with one entry, as the config.ini row above expects.
    EXPECT_EQ(g.Player.Lines(), (QList<QByteArray> {
                                    "echo \"File Size Start\" > /dev/usb",
                                    "ls -lQ \"/vorlo/var/config.ini\" > /dev/usb",
                                    "ls -lQ \"/vorlo/var/config.ini\" > /dev/usb",
                                    "echo \"File Size Finished\" > /dev/usb",
                                }));
}

TEST(FindFile, ACancelEndsItWithTheListEmptyAndTheSessionIdle)
{
    TSearchSession f;
    ASSERT_TRUE(f.Ok());
    f.Player.TagFiles = { { "/drive0/fids/1231", "title=Blue" } };
    f.Player.Files = { { "/drive0/fids/1230", 10 } };
    // The Cancel comes from inside FindFile, when it reports the title step, so it lands while the
    // operation is still running and before the size step.
    f.View.OnStatus = [&f](const QString&, const QString& Detail) {
        if (Detail == QStringLiteral("Title"))
            f.Session.Cancel();
    };
    // A cancelled run also returns true; the status detail and the empty list tell it apart from a
    // finished one.
    ASSERT_TRUE(f.Session.FindFile("/drive0/fids/1230"));
    EXPECT_EQ(f.View.Detail, QStringLiteral("Cancelled"));
    EXPECT_EQ(f.Session.FileList->Count(), 0);
    EXPECT_EQ(f.Session.Mode(), tmIdle);
    EXPECT_FALSE(f.Session.Busy());
    for (const QByteArray& line : f.Player.Lines())
        EXPECT_FALSE(line.startsWith("ls ")) << "no size query after the Cancel";
}

} // namespace
