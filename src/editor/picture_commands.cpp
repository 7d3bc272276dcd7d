#include "editor/picture_commands.h"

#include <algorithm>

#include "imaging/picture_ops.h"
#include "layers/image_layer.h"

namespace vel {

bool ApplyQuickOperation(TUndoRedo& history, TImageLayer* layer, int kind) {
  if (!layer || kind < qoFlipHorizontal || kind > qoNegative) return false;
  TBitmap32 after;
  after.SetSize(layer->Picture().Width(), layer->Picture().Height());
  std::copy_n(layer->Picture().Bits(),
              size_t(after.Width()) * size_t(after.Height()), after.Bits());
  QuickOperation(after, kind);
  // Both snapshots are written before the picture changes: a failure leaves all as it was.
  history.RecordPictureEdit(QString::fromLatin1(QuickOperationName(kind)), layer,
                            layer->Picture(), after);
  TBitmap32& picture = layer->Picture();
  std::copy_n(after.Bits(), size_t(after.Width()) * size_t(after.Height()), picture.Bits());
  layer->PictureModified();
  return true;
}

QString ExportPicture(const TImageLayer* layer, int format, TFileDialogOptions& options,
                      QWidget* parent) {
  QString ext, filter;
  if (!ExportFormatDialog(format, ext, filter)) return {};
  options.DefaultExt = ext;
  options.Filter = FilterFromPipes(filter);
  if (!layer) return {};
  options.OverwritePrompt = true;
  const QString path = Chooser().SaveFile(options, parent);
  if (path.isEmpty()) return {};
  WritePictureExport(layer->Picture(), path, format);
  return path;
}

}  // namespace vel
