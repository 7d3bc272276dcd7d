#pragma once
// What the viewer's window tests share: waiting for the window, and the
// surroundings of a window under test (a program folder with its Default folder, frames
// drawn at once, sound to the test output).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include "services/mp3_player.h"
#include "viewer/book_fixture.h"
#include "viewer/flip_album.h"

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
  }

  QTemporaryDir dir;
};

}  // namespace veltest
