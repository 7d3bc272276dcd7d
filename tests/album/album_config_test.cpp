/*
 * Tests TAlbumConfig, the program settings that load from and save to an INI file named per
 * program inside a Velloria folder, with default picture paths built from a Default folder under
 * the program path. The fixture gives each test a temporary program folder holding an empty
 * Default subfolder, and an INI name taken from the test's own name, so no two tests share a
 * settings file name. Make builds a config over that pair. WriteIni puts raw text where that
 * config will read it. Touch creates empty files for settings to point at. The tests cover:
 * loading with no file, a full Save and Load round trip, damaged text, the recent-file list,
 * separate files for two programs, and the fallback to built-in pictures.
 */
#include "album/album_config.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "formats/picture_formats.h"
#include "services/ini_file.h"

using vel::TAlbumConfig;
using vel::TPictureAlign;

namespace {

class AlbumConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program.isValid());
    // One case creates a file inside Default through Touch, and that open fails unless the folder
    // already exists.
    QDir(program.path()).mkpath("Default");
    // Each test gets its own settings file name inside the private data folder.
    iniName = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
              ".ini";
  }
  // Each call builds a fresh config over the same file, so a second Make after Save reads what the
  // first one wrote.
  TAlbumConfig Make() const { return TAlbumConfig(iniName, program.path()); }
  void WriteIni(const QByteArray& text) const {
    // The config is built only to learn its file path, so the raw text lands exactly where the
    // next Make().Load() reads.
    QFile f(Make().FileName());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }
  QString Touch(const QString& name) const {
    const QString path = QDir(program.path()).filePath(name);
    QFile f(path);
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    return path;
  }
  QTemporaryDir program;
  QString iniName;
};

// With no settings file every field takes its default, and default picture paths are the program
// path plus /Default/ plus a fixed file name.
TEST_F(AlbumConfigTest, WithoutFileEverySettingHasItsDefault) {
  TAlbumConfig c = Make();
  c.Load();
  const QString def = program.path() + "/Default/";
  EXPECT_TRUE(c.FileName().endsWith("/Velloria/" + iniName)) << c.FileName().toStdString();
  EXPECT_EQ(c.DefBarBackground, def + "Bar.jpg");
  EXPECT_EQ(c.DefBackground, def + "Background.jpg");
  EXPECT_EQ(c.DefFrontCover, def + "FrontCover.jpg");
  EXPECT_EQ(c.DefRightPage, def + "RightPage.jpg");
  EXPECT_EQ(c.DefBackgroundAlign, TPictureAlign::Tile);
  EXPECT_EQ(c.DefFrontCoverAlign, TPictureAlign::Stretch);
  EXPECT_EQ(c.DefBackgroundColor, vel::OpaqueButtonFaceColor());
  EXPECT_EQ(c.DefFrontCoverColor, 0xFF7F7F7Fu);
  EXPECT_EQ(c.DefLeftPageColor, 0xFFFFFFFFu);
  EXPECT_EQ(c.FlipSpeed, 5);
  EXPECT_FALSE(c.AlwaysUseDefCovers);
  EXPECT_TRUE(c.PlayBackgroundSound);
  EXPECT_FALSE(c.ShowAlbumInfo);
  EXPECT_TRUE(c.CheckAssociations);
  EXPECT_TRUE(c.ShowComments);
  EXPECT_FALSE(c.ShowCaptions);
  EXPECT_TRUE(c.FitBookToWindow);
  EXPECT_TRUE(c.MRUList.isEmpty());
  EXPECT_EQ(c.Width, 800);
  EXPECT_EQ(c.Height, 600);
  EXPECT_TRUE(c.Maximized);
}

// Every value is moved away from its default, so a Load that ignored the file would fail. bar and
// front point at files that exist because, as the damaged-values case shows, a picture setting
// naming a missing file falls back to its default.
TEST_F(AlbumConfigTest, SaveThenLoadKeepsEveryValue) {
  const QString bar = Touch("bar.png");
  const QString front = Touch("front.jpg");
  TAlbumConfig c = Make();
  c.Load();
  c.DefBarBackground = bar;
  c.DefFrontCover = front;
  c.DefFrontCoverAlign = TPictureAlign::BestFit;
  c.DefBackgroundAlign = TPictureAlign::Center;
  c.DefBackCoverColor = 0xFF123456;
  c.FlipSpeed = 0;
  c.AlwaysUseDefCovers = true;
  c.PlayBackgroundSound = false;
  c.ShowCaptions = true;
  c.FitBookToWindow = false;
  // The second entry holds a comma and spaces, so the list must come back as whole entries rather
  // than split on commas.
  c.MRUList = {"/a/one.abm", "/b/two, with comma.abm"};
  c.Left = 10;
  c.Top = -20;
  c.Width = 640;
  c.Height = 480;
  c.Maximized = false;
  c.Save();

  TAlbumConfig d = Make();
  d.Load();
  EXPECT_EQ(d.DefBarBackground, bar);
  EXPECT_EQ(d.DefFrontCover, front);
  EXPECT_EQ(d.DefFrontCoverAlign, TPictureAlign::BestFit);
  EXPECT_EQ(d.DefBackgroundAlign, TPictureAlign::Center);
  // After the Save and Load, the alignment the layout reader falls back on follows the saved
  // setting.
  EXPECT_EQ(vel::DefaultBackgroundAlign(), TPictureAlign::Center) << "layout reader default";
  EXPECT_EQ(d.DefBackCoverColor, 0xFF123456u);
  EXPECT_EQ(d.FlipSpeed, 0);
  EXPECT_TRUE(d.AlwaysUseDefCovers);
  EXPECT_FALSE(d.PlayBackgroundSound);
  EXPECT_TRUE(d.ShowCaptions);
  EXPECT_FALSE(d.FitBookToWindow);
  EXPECT_EQ(d.MRUList, c.MRUList);
  EXPECT_EQ(d.Left, 10);
  EXPECT_EQ(d.Top, -20);
  EXPECT_EQ(d.Width, 640);
  EXPECT_EQ(d.Height, 480);
  EXPECT_FALSE(d.Maximized);

  // The stored text forms.
  vel::TIniFile ini(d.FileName());
  // Alignments are stored by name and Defaults booleans as Yes/No, but Maximized in Form as 0, and
  // the MRU list as a Count key plus items. ShowComments was never changed, so Save writes
  // settings at their defaults as well.
  EXPECT_EQ(ini.ReadString("Defaults", "DefFrontCoverAlign", ""), "BestFit");
  EXPECT_EQ(ini.ReadString("Defaults", "AlwaysUseDefCovers", ""), "Yes");
  EXPECT_EQ(ini.ReadString("Defaults", "ShowComments", ""), "Yes");
  EXPECT_EQ(ini.ReadString("Form", "Maximized", ""), "0");
  EXPECT_EQ(ini.ReadString("MRUList", "Count", ""), "2");
  EXPECT_EQ(ini.Keys("Defaults").first(), "DefBarBackground");
}

// Each bad value falls back on its own while readable ones are kept. Junk before the first section
// is skipped. A picture naming a missing file or left empty gets its Default path. An unknown
// alignment, a bad colour or an unreadable number gets its default.
TEST_F(AlbumConfigTest, DamagedValuesGiveDefaults) {
  const QString existing = Touch("back.jpg");
  WriteIni("garbage line\n\x01\x02\xff\n[Defaults]\n"
           "DefFrontCover=" + program.path().toUtf8() + "/deleted.jpg\n"
           "DefBackCover=" + existing.toUtf8() + "\n"
           "DefLeftPage=\n"
           "DefBackgroundAlign=Sideways\n"
           "DefLeftPageColor=$zz\n"
           "FlipSpeed=fast\n"
           "ShowComments=maybe\n"
           "[MRUList]\nCount=3\nItem1=/x/1.abm\nItem3=/x/3.abm\n"
           "[Form]\nWidth=wide\nMaximized=0\n");
  TAlbumConfig c = Make();
  c.Load();
  EXPECT_EQ(c.DefFrontCover, program.path() + "/Default/FrontCover.jpg");
  EXPECT_EQ(c.DefBackCover, existing);
  EXPECT_EQ(c.DefLeftPage, program.path() + "/Default/LeftPage.jpg");
  EXPECT_EQ(c.DefBackgroundAlign, TPictureAlign::Tile);
  EXPECT_EQ(c.DefLeftPageColor, 0xFFFFFFFFu);
  EXPECT_EQ(c.FlipSpeed, 5);
  EXPECT_FALSE(c.ShowComments) << "any non-empty text but Yes is false";
  EXPECT_EQ(c.MRUList, QStringList({"/x/1.abm", "/x/3.abm"}));
  EXPECT_EQ(c.Width, 800);
  EXPECT_FALSE(c.Maximized);
}

// The list is most recent first and capped at ten: after a1 to a12, a12 leads, a3 is last, and a1
// and a2 have fallen off.
TEST_F(AlbumConfigTest, RecentFilesKeepTheTenMostRecentWithoutDuplicates) {
  TAlbumConfig c = Make();
  for (int i = 1; i <= 12; ++i) c.AddRecentFile(QString("/albums/a%1.abm").arg(i));
  ASSERT_EQ(c.MRUList.size(), 10);
  EXPECT_EQ(c.MRUList.first(), "/albums/a12.abm");
  EXPECT_EQ(c.MRUList.last(), "/albums/a3.abm");

  c.AddRecentFile("/ALBUMS/A10.ABM");  // third entry, other case
  ASSERT_EQ(c.MRUList.size(), 10);
  // Paths match ignoring case: the old a10 entry is removed and the new spelling goes in front.
  // The size stays ten, so nothing else drops off, and a12 moves to second.
  EXPECT_EQ(c.MRUList.first(), "/ALBUMS/A10.ABM");
  EXPECT_EQ(c.MRUList.filter("a10", Qt::CaseInsensitive).size(), 1);
  EXPECT_EQ(c.MRUList[1], "/albums/a12.abm");
}

// Both programs keep their files in the same folder, but a save by the viewer is not read by the
// editor, which still loads the default flip speed of 5.
TEST_F(AlbumConfigTest, ViewerAndEditorKeepSeparateFiles) {
  TAlbumConfig viewer("Leafturn.ini", program.path());
  TAlbumConfig editor("Quillbind.ini", program.path());
  EXPECT_EQ(QFileInfo(viewer.FileName()).path(), QFileInfo(editor.FileName()).path());
  viewer.FlipSpeed = 9;
  viewer.Save();
  editor.Load();
  EXPECT_EQ(editor.FlipSpeed, 5);
}

// The default pictures are built into the program; a file of the same name in the Default
// folder beside the program takes their place, one by one.
TEST_F(AlbumConfigTest, DefaultPicturesComeFromTheProgramUnlessTheDefaultFolderHasThem) {
  TAlbumConfig c = Make();
  c.Load();
  const QString own = Touch("Default/BackCover.jpg");
  const QString elsewhere = program.path() + "/mine/FrontCover.jpg";  // a missing file of the user's
  // A default setting whose file is absent from Default maps to the Qt resource path of the same
  // name. One present in Default keeps its own path. A path elsewhere, a Default name with no
  // built-in picture, and empty text come back unchanged.
  struct TCase {
    QString setting, expected;
  } cases[] = {
      {c.DefFrontCover, ":/velloria/Default/FrontCover.jpg"},
      {c.DefBackground, ":/velloria/Default/Background.jpg"},
      {c.DefBarBackground, ":/velloria/Default/Bar.jpg"},
      {c.DefBackCover, own},
      {elsewhere, elsewhere},
      {c.DefaultPath("Other.jpg"), c.DefaultPath("Other.jpg")},
      {QString(), QString()},
  };
  for (const TCase& t : cases)
    EXPECT_EQ(c.PictureOrBuiltIn(t.setting), t.expected) << t.setting.toStdString();

  // Every built-in picture is a real picture that the picture readers take.
  for (const char* name : {"Bar.jpg", "Background.jpg", "FrontCover.jpg", "BackCover.jpg",
                           "LeftPage.jpg", "RightPage.jpg"}) {
    vel::TBitmap32 picture;
    // Each built-in name must decode through the normal picture loader to at least 16 by 16
    // pixels.
    vel::LoadPictureFile(picture, vel::BuiltInDefaultPicture(QString::fromLatin1(name)));
    EXPECT_GE(picture.Width(), 16) << name;
    EXPECT_GE(picture.Height(), 16) << name;
  }
  // A name with no built-in picture gives an empty path.
  EXPECT_TRUE(vel::BuiltInDefaultPicture("Sound.mp3").isEmpty());
}

}  // namespace
