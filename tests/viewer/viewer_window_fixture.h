#pragma once
// What the viewer's window tests share: waiting for the window, and the
// surroundings of a window under test (a program folder with its Default folder and
// settings, frames drawn at once, sound to the test output, prompts and file choosers
// answered by script, passwords given from a list).
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "album/album_config.h"
#include "services/mp3_player.h"
#include "services/password_asker.h"
#include "services/prompt_service.h"
#include "viewer/book_fixture.h"
#include "viewer/flip_album.h"
#include "viewer/main_viewer.h"

namespace veltest {

// Runs the events until done() holds; false after ms milliseconds without.
template <class F>
bool WaitFor(F done, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QTest::qWait(10);
  }
  return true;
}

class TViewerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vel::test::App();
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath("prog/Default");
    vel::TFlipAlbum::SetDefaultFramePacing(false);
    vel::TMp3Player::Instance().SetOutputDriver("test");
    vel::SetDefaultPasswordAsker([this](const QString&, const QString&, QString& password) {
      ++asked;
      if (passwords.isEmpty()) return false;
      password = passwords.takeFirst();
      return true;
    });
    config = std::make_unique<vel::TAlbumConfig>("Leafturn.ini", dir.filePath("prog"));
    config->Maximized = false;
    config->Save();
  }
  void TearDown() override {
    window.reset();
    vel::SetDefaultPasswordAsker({});
  }

  // The window reads the settings file, so the test's settings are stored first; a size
  // is given to the window before it shows.
  vel::TMainViewer& Make(const vel::TViewerStart& start = {}, QSize size = {}) {
    config->Save();
    window = std::make_unique<vel::TMainViewer>(start, config.get());
    if (size.isValid()) window->resize(size);
    window->show();
    return *window;
  }

  QTemporaryDir dir;
  std::unique_ptr<vel::TAlbumConfig> config;
  std::unique_ptr<vel::TMainViewer> window;
  vel::TScriptedPrompts prompts;
  vel::TScopedPrompts usePrompts{&prompts};
  vel::TScriptedChooser chooser;
  vel::TScopedChooser useChooser{&chooser};
  QStringList passwords;  // answers to password questions, taken from the front
  int asked = 0;          // password questions asked
};

}  // namespace veltest
