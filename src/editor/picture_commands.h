#pragma once
// The editor's half of the quick picture operations and exports: they act on one picture
// layer (the window passes the layer of the selected tree node, or null for anything else)
// and record through the page's history.
#include <QString>

#include "editor/undo_redo.h"
#include "services/prompt_service.h"

class QWidget;

namespace vel {

class TImageLayer;

// Runs quick operation kind (0..5, menu tags 302..307) on layer's picture at its own size
// and records it as one step with both pictures as snapshots. Null layer or another kind:
// nothing. When a snapshot cannot be written the error is thrown before anything changed
// (nothing applied, nothing recorded). Returns whether the picture changed.
bool ApplyQuickOperation(TUndoRedo& history, TImageLayer* layer, int kind);

// Export (formats 0..3, menu tags 308..311): sets the save dialog's default extension and
// filter in options first; with a null layer nothing more. Otherwise asks for the file
// (with the overwrite question) through Chooser() and writes the layer's picture at its
// own size. Returns the written path, empty when nothing was written; write errors throw.
QString ExportPicture(const TImageLayer* layer, int format, TFileDialogOptions& options,
                      QWidget* parent = nullptr);

}  // namespace vel
