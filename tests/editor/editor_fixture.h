#pragma once
// The editor's window under test: a real TMainEditor with its own settings, every question
// and dialog answered by script, and small pictures made on the spot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "album/album_config.h"
#include "album/placement.h"
#include "editor/main_editor.h"
#include "services/password_asker.h"
#include "services/prompt_service.h"

namespace veltest {

inline QApplication& EditorApp() {
  static int argc = 1;
  static char name[] = "editor_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EditorApp();
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath("prog/Default");
    config = std::make_unique<vel::TAlbumConfig>("Quillbind.ini", dir.filePath("prog"));
    config->Save();
    vel::SetDefaultPasswordAsker([this](const QString&, const QString&, QString& password) {
      if (passwords.isEmpty()) return false;
      password = passwords.takeFirst();
      return true;
    });
  }
  void TearDown() override {
    if (window) window->SetModified(false);
    window.reset();
    vel::SetDefaultPasswordAsker({});
  }

  vel::TMainEditor& Make(const vel::TEditorStart& start = {}) {
    window = std::make_unique<vel::TMainEditor>(start, config.get());
    window->ViewerProgram = QCoreApplication::applicationDirPath() + "/leafturn";
    window->show();
    return *window;
  }

  // A PNG of w x h pixels in one colour.
  QString Picture(const QString& name, int w = 60, int h = 40, QColor colour = Qt::red) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  }
  QStringList Pictures(int n, const QString& prefix = "photo") {
    QStringList files;
    for (int i = 0; i < n; ++i)
      files << Picture(QString("%1%2.png").arg(prefix).arg(i + 1), 40 + i, 30,
                       QColor::fromHsv((i * 37) % 360, 200, 200));
    return files;
  }

  // Page node i and child j of page i.
  QTreeWidgetItem* Page(int i) { return window->AlbumNode()->child(i); }
  QTreeWidgetItem* Child(int i, int j) { return Page(i)->child(j); }
  QStringList Captions(QTreeWidgetItem* node) {
    QStringList c;
    for (int i = 0; i < node->childCount(); ++i) c << node->child(i)->text(0);
    return c;
  }
  void Select(QTreeWidgetItem* node) { window->TreeView1->setCurrentItem(node); }

  // An album of `pages` pages in the manual layout, each page holding the given photos.
  void ManualAlbum(const QList<int>& photosPerPage) {
    int n = 0;
    for (int count : photosPerPage) {
      window->RunCommand(vel::cmNewPage);
      if (count > 0) window->InsertPhotos(Pictures(count, QString("p%1_").arg(n++)));
      Select(window->AlbumNode()->child(window->PageCount() - 1));
    }
  }

  QTemporaryDir dir;
  std::unique_ptr<vel::TAlbumConfig> config;
  std::unique_ptr<vel::TMainEditor> window;
  vel::TScriptedPrompts prompts;
  vel::TScriptedChooser chooser;
  vel::TScopedPrompts scopedPrompts{&prompts};
  vel::TScopedChooser scopedChooser{&chooser};
  QStringList passwords;
};

}  // namespace veltest
