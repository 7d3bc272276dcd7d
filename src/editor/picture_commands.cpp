#include "editor/picture_commands.h"

#include <algorithm>

#include "imaging/picture_ops.h"
#include "layers/image_layer.h"

namespace vel {

bool ApplyQuickOperation(TUndoRedo& history, TImageLayer* layer, int kind) {
  if (!layer || kind < qoFlipHorizontal || kind > qoNegative) return false;
  // The operation works on the whole picture: one held by reference is decoded in full.
  TBitmap32& picture = layer->EditPicture();
  TBitmap32 after;
  QuickOperation(picture, after, kind);
  // Both snapshots are written before the picture changes: a failure leaves all as it was.
  history.RecordPictureEdit(QString::fromLatin1(QuickOperationName(kind)), layer, picture,
                            after);
  picture.SwapPixels(after);
  layer->PictureModified();
  return true;
}

QString ExportPicture(const TImageLayer* layer, int format, TFileDialogOptions& options,
                      QWidget* parent) {
  QString ext, filter;
  if (!ExportFormatDialog(format, ext, filter)) return {};
  options.Caption = QStringLiteral("Export Picture");
  options.DefaultExt = ext;
  options.Filter = FilterFromPipes(filter);
  if (!layer) return {};
  options.OverwritePrompt = true;
  const QString path = Chooser().SaveFile(options, parent);
  if (path.isEmpty()) return {};
  TBitmap32 full;
  layer->LoadFullPicture(full);
  WritePictureExport(full, path, format);
  return path;
}

}  // namespace vel
