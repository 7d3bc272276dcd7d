#pragma once
// TPageSharpener: renders the book's album pages again at the size the book shows them
// (the book asks through its page detail request), the pictures decoded on the page
// pipeline's threads and the pages composed a few at a time on the user-interface thread,
// so the window stays alive. It keeps the album the book was built from while it is open.
#include <memory>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QSize>

#include "album/album_stream.h"
#include "layers/page_renderer.h"

class QTimer;

namespace vel {

class TFlipAlbum;
class TPageBuilder;

class TPageSharpener : public QObject {
  Q_OBJECT

 public:
  // Installs itself as the book's page detail request.
  explicit TPageSharpener(TFlipAlbum* book, QObject* parent = nullptr);
  ~TPageSharpener() override;

  // The album of the book's pages (kept here; the backgrounds point into it or into the
  // book) and what the pages are rendered on. Pages wanted before it came are built now.
  void SetAlbum(std::unique_ptr<TAlbumStream> album, const TPageBackground& left,
                const TPageBackground& right);
  // Stops and lets the album go (before its work folder is removed).
  void Clear();
  void SetMemoryBudget(int64_t bytes) { budget_ = bytes; }
  // Book page indices with the size each is wanted at; an empty list stops the work.
  void Want(const std::vector<std::pair<int, QSize>>& pages);
  // Pages still to be delivered.
  bool Busy() const;
  // Delivers everything wanted now, waiting for the decodes (tests, benchmarks).
  void Finish();

 private:
  void StartNext();
  void Step(int timeoutMs);

  QPointer<TFlipAlbum> book_;
  std::unique_ptr<TAlbumStream> album_;
  TPageBackground left_, right_;
  int64_t budget_ = int64_t(384) << 20;
  std::vector<std::pair<int, QSize>> wanted_;   // not yet being built
  std::vector<std::pair<int, QSize>> running_;  // being built by builder_
  std::unique_ptr<TPageBuilder> builder_;
  QTimer* timer_;
};

}  // namespace vel
