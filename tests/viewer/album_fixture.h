#pragma once
// Small real albums for the viewer's window tests, written with TAlbumStream::Save.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include "album/album_stream.h"
#include "album/placement.h"

namespace veltest {

struct TAlbumSpec {
  int Pages = 1;
  QString Title, Author, Copyright, Comment;
  QString SoundFile;      // copied into the album as its sound
  QString Password;
  int Mode = 0;           // 0 .abm, 1 self-running
  QString ViewerProgram;  // carrier of a self-running album
  bool IncludeCovers = false;
};

// One 60 x 40 picture a page, each page its own colour; the picture of page p is "p<p>.jpg".
inline void SaveAlbum(const QString& target, const TAlbumSpec& spec) {
  vel::TAlbumStream a;
  a.Title = spec.Title;
  a.Author = spec.Author;
  a.Copyright = spec.Copyright;
  a.Comment = spec.Comment;
  a.Password = spec.Password;
  a.Protected = !spec.Password.isEmpty();
  a.ViewerProgram = spec.ViewerProgram;
  a.IncludeCovers = spec.IncludeCovers;
  for (int p = 1; p <= spec.Pages; ++p) {
    vel::TBitmap32 pic(60, 40, 0xFF000000u | vel::TColor32(p * 40 % 256) << 16 | 0x8040);
    a.AddItem(p, vel::TItemKind::ikImage, &pic, QString("p%1.jpg").arg(p),
              QString("Picture %1").arg(p), vel::AutoPlacementString(vel::TRect{100, 100, 400, 300}));
  }
  a.PageCount = spec.Pages;
  if (!spec.SoundFile.isEmpty()) {
    a.SoundFile = spec.SoundFile;
    a.IncludeSound = true;
  }
  ASSERT_TRUE(a.Save(target, spec.Mode));
}

// MPEG-1 Layer III frames of silence (44.1 kHz mono, 1152 samples a frame).
inline void WriteSilentMp3(const QString& path, int frames) {
  QByteArray frame(417, '\0');
  frame[0] = char(0xFF);
  frame[1] = char(0xFB);
  frame[2] = char(0x90);
  frame[3] = char(0xC0);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  for (int i = 0; i < frames; ++i) f.write(frame);
}

}  // namespace veltest
