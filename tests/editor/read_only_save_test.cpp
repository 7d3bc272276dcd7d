// Saving over an album file the user may not write: the file stays as it was, and the
// editor offers to save the album under another name.
#include <QFile>
#include <QFileInfo>

#include "album/album_stream.h"
#include "editor_fixture.h"

using namespace vel;
using veltest::EditorTest;

namespace {

QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(EditorTest, SavingOverAReadOnlyAlbumOffersAnotherName) {
  Make();
  ManualAlbum({1});
  const QString kept = dir.filePath("kept.abm");
  chooser.Files = {kept};
  window->RunCommand(cmSaveAs);
  ASSERT_TRUE(QFileInfo::exists(kept));
  const QByteArray before = Bytes(kept);
  ASSERT_TRUE(QFile::setPermissions(kept, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

  // A change, then Save: declined, nothing is written and the album stays modified.
  ManualAlbum({1});
  prompts.Answers = {TPromptAnswer::No};
  window->RunCommand(cmSave);
  ASSERT_EQ(prompts.Texts(TScriptedPrompts::TRecord::YesNo).size(), 1);
  EXPECT_TRUE(prompts.Texts(TScriptedPrompts::TRecord::YesNo).front().contains("read-only"));
  EXPECT_EQ(Bytes(kept), before);
  EXPECT_TRUE(window->Modified());

  // Accepted: the album goes to the name chosen, the read-only file is untouched.
  const QString other = dir.filePath("other.abm");
  prompts.Answers = {TPromptAnswer::Yes};
  chooser.Files = {other};
  window->RunCommand(cmSave);
  EXPECT_EQ(Bytes(kept), before);
  ASSERT_TRUE(QFileInfo::exists(other));
  EXPECT_FALSE(window->Modified());
  TAlbumStream reread;
  ASSERT_TRUE(reread.Load(other));
  EXPECT_EQ(reread.PageCount, 2);
  EXPECT_TRUE(prompts.Errors().isEmpty()) << prompts.Errors().join('\n').toStdString();
}

}  // namespace
