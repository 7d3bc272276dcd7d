#pragma once
// TAlbumStream: the in-memory album shared by the editor, the viewer and albumtool.
// The model, its enumerations and text forms live in album_stream.cpp; the layout file in
// album_layout.cpp; the container, work folders and password in album_container.cpp; the
// self-running album in self_running.cpp.
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <QString>
#include <QStringList>

#include "gfx/bitmap32.h"

namespace vel {

enum class TPictureAlign { Stretch = 0, Tile = 1, Center = 2, BestFit = 3 };
enum class TPageLayout { Custom = 0, One = 1, Two = 2, Four = 3, Six = 4, Eight = 5 };
enum class TItemKind { ikImage = 0, ikText = 1 };
enum class TResizeMode { rmKeep = 0, rmLimit = 1, rmPlacement = 2 };
// How a protected album's archive is encrypted: AES-256 (WinZip AE-2), or the classic
// PKWARE scheme, which a known-plaintext attack breaks without the password and which is
// written only on request, for viewers that read nothing else.
enum class TZipEncryption { Aes256 = 0, Classic = 1 };
enum class TAlbumProgressKind { pkStart = 0, pkExtract = 1, pkPack = 2, pkProcess = 3, pkDone = 4 };
// Why Load or Unpack returned false.
enum class TLoadFailure {
  None,
  NotAnAlbum,        // neither an album file nor a program carrying one
  EmptyArchive,      // an archive without entries
  NothingExtracted,  // no entry gave a file
  Cancelled,         // the password question was cancelled (or had no answer)
  WrongPassword,     // a wrong password was given, then the question was cancelled
};

class TAlbumStream;

// (Sender, Kind, Message, Percent)
using TAlbumProgressEvent =
    std::function<void(TAlbumStream& sender, TAlbumProgressKind kind, const QString& message,
                       int percent)>;

// Asks for an album password. Caption and Label are the dialog's texts; the answer goes to
// Password (the field starts empty on every showing). Returns false when the user cancels.
using TPasswordAsker =
    std::function<bool(const QString& caption, const QString& label, QString& password)>;

// Albums hold hundreds of camera photos: an item read from an album folder keeps only a
// reference to its picture file (path, format and the full upright size from the header)
// and decodes it on demand at the size asked for. Items made from a bitmap (the editor,
// AddItem with a picture) keep that bitmap in Picture.
struct TAlbumItem {
  int Page = -1;
  TItemKind Kind = TItemKind::ikImage;
  QString Placement;
  QString Comment;
  QString FileName;
  // The in-memory picture of an item made from a bitmap; null for text items, for items
  // that refer to a picture file (PictureFile) and when absent.
  std::unique_ptr<TBitmap32> Picture;
  // The picture file of an item read from a folder (full path, usually in the work folder),
  // its reader's format ("JPEG", "PNG" ...) and its full upright size from the header.
  // Empty and 0 x 0 for items with an in-memory Picture.
  QString PictureFile;
  QString PictureFormat;
  int PictureWidth = 0;
  int PictureHeight = 0;
  // A JPEG picture file saved at its own size is copied as it is, not compressed again
  // (every compression loses a little). Pictures the user inserted are compressed at the
  // album's quality instead, as the compression setting asks.
  bool KeepJpegBytes = true;
  // A picture item whose file is not in the album: kept, shown as a picture that cannot be
  // loaded, without picture.
  bool Missing = false;

  // True when the item has a picture to show: an in-memory Picture that is not empty, or a
  // picture file.
  bool HasPicture() const;
  // A picture file that cannot be decoded at its own size within the decode budget (a
  // metafile claiming a huge canvas, a picture of hundreds of megapixels) is saved as its
  // own bytes, under its own extension when it is no JPEG, instead of being compressed anew.
  bool SavedAsItIs() const;
  // The picture's full size (the in-memory picture's, or the header's); 0 x 0 without one.
  int FullWidth() const;
  int FullHeight() const;
  // The picture for drawing at minWidth x minHeight: at least ScaledPictureSize(full size,
  // need) (formats/picture_transforms.h), never larger than the full size. A need of 0 x 0
  // gives the full size (exports, saves). An in-memory picture that is opaque is shrunk by
  // area average; one with other alpha values is copied as it is (full size); a file is
  // decoded, with alpha 255, by
  // LoadPictureFileScaled (JPEG through DCT scaling, never holding the full picture).
  // Returns false with an empty result when the item has no picture. Throws
  // EVelloriaError when the file cannot be read. Safe to call from several threads at
  // once while nobody changes the item.
  bool LoadPicture(TBitmap32& result, int minWidth, int minHeight) const;
};

// Pages are numbered from 1 to this. Ten thousand pages is far more than any real book
// (a thick photo book has a few hundred), while a page number beyond it in a damaged or
// hostile layout file would otherwise make the programs build pages without end.
constexpr int kMaxAlbumPage = 10000;

// Text forms of the enumerations, colours and flags. Readers take the caller's default.
QString AlignToText(TPictureAlign value);
TPictureAlign TextToAlign(const QString& text, TPictureAlign def);
QString LayoutToText(TPageLayout value);
// "Keep", "Limit", "Placement"; the reader takes the caller's default for anything else.
QString ResizeModeToText(TResizeMode value);
TResizeMode TextToResizeMode(const QString& text, TResizeMode def);
// What an album without compression and resampling keys is saved with.
constexpr int kDefaultJpegQuality = 90;
constexpr int kDefaultMaxWidth = 800;
constexpr int kDefaultMaxHeight = 600;
TPageLayout TextToLayout(const QString& text, TPageLayout def);
QString YesNoToText(bool value);
bool TextToYesNo(const QString& text, bool def);
QString ColorToText(TColor32 value);
TColor32 TextToColor(const QString& text, TColor32 def);
TItemKind TextToKind(const QString& text, TItemKind def);
int PicturesPerPage(TPageLayout layout);
// The system's button-face colour made opaque: the application palette's when a GUI runs,
// else $FFF0F0F0.
TColor32 OpaqueButtonFaceColor();

// Multiply then divide in 32 bits with the quotient rounded half away from zero; -1 when
// the divisor is 0 or the quotient leaves the 32-bit range.
int MulDiv(int number, int numerator, int denominator);

// The layout reader's default "BackgroundAlign" (the settings' "DefBackgroundAlign", set by
// the settings store at start-up; Tile until then).
void SetDefaultBackgroundAlign(TPictureAlign align);
TPictureAlign DefaultBackgroundAlign();

// The album "Comment" and item comments hold line breaks, an ini value cannot: a line break
// is stored as backslash-n and a backslash as two backslashes. Any other backslash pair is
// kept as it stands, so texts without line breaks or backslashes are stored unchanged.
QString EscapeLayoutText(const QString& text);
QString UnescapeLayoutText(const QString& text);

class TAlbumStream {
 public:
  TAlbumStream();
  ~TAlbumStream();
  TAlbumStream(const TAlbumStream&) = delete;
  TAlbumStream& operator=(const TAlbumStream&) = delete;

  std::vector<std::unique_ptr<TAlbumItem>> Items;
  TAlbumProgressEvent OnProgress;
  QString Title;
  QString Author;
  QString Comment;
  QString Password;
  QString Copyright;
  int ItemCount = 0;
  TBitmap32 BarPicture;
  TBitmap32 BackgroundPicture;
  TPictureAlign BackgroundAlign = TPictureAlign::Tile;
  TColor32 BackgroundColor = 0;
  TBitmap32 FrontCoverPicture;
  TPictureAlign FrontCoverAlign = TPictureAlign::Stretch;
  TColor32 FrontCoverColor = 0;
  TBitmap32 BackCoverPicture;
  TPictureAlign BackCoverAlign = TPictureAlign::Stretch;
  TColor32 BackCoverColor = 0;
  TBitmap32 LeftPagePicture;
  TPictureAlign LeftPageAlign = TPictureAlign::Stretch;
  TColor32 LeftPageColor = 0;
  TBitmap32 RightPagePicture;
  TPictureAlign RightPageAlign = TPictureAlign::Stretch;
  TColor32 RightPageColor = 0;
  // The files in the work folder the covers and page pictures above were read from (empty
  // where the album has none), for reading them again at another size, as print does.
  QString FrontCoverFile, BackCoverFile, LeftPageFile, RightPageFile;
  QString BackgroundFile;
  // The file a fixed picture (0 bar, 1 background, 2 front cover, 3 back cover, 4 left
  // page, 5 right page) was made from, set after the picture: the picture held is reduced
  // for drawing, so as long as it stays as it is, a save writes the full picture from the
  // file (a JPEG byte for byte). An empty file forgets the source.
  void SetFixedPictureSource(int index, const QString& file);
  QString SoundFile;
  bool SoundLoop = false;
  QString WorkFolder;
  QString AlbumFile;
  bool Protected = false;
  // The scheme Pack encrypts a protected album with; Unpack sets it to the scheme the
  // opened archive was encrypted with, so a re-save keeps it unless the caller changes it.
  TZipEncryption Encryption = TZipEncryption::Aes256;
  TResizeMode ResizeMode = TResizeMode::rmKeep;
  int JpegQuality = 0;
  int MaxWidth = 0;
  int MaxHeight = 0;
  TPageLayout PageLayout = TPageLayout::Custom;
  bool IncludeCovers = false;
  bool IncludeSound = false;
  int PageCount = 0;
  // Percent at which ReadLayout's progress starts; set by the caller.
  int ProgressBase = 0;
  // Entries of the container the work folder was unpacked from (ReadLayout's folder-scan
  // progress); 0 when the folder was opened directly, then its own entries count.
  int ContainerEntryCount = 0;

  // Model (album_stream.cpp)
  void Clear();
  void ClearItems();
  int AddItem(int page, TItemKind kind, const TBitmap32* picture, const QString& fileName,
              const QString& comment, const QString& placement);
  int AddItemFromFile(int page, TItemKind kind, const QString& path, const QString& comment,
                      const QString& placement);
  // A picture item that refers to a picture file whose header was read already (format,
  // full upright size), saved as fileName. keepJpegBytes: see TAlbumItem::KeepJpegBytes.
  int AddPictureFileItem(int page, const QString& path, const QString& format, int width,
                         int height, const QString& fileName, const QString& comment,
                         const QString& placement, bool keepJpegBytes);
  TAlbumItem& GetItem(int index);  // throws EListIndexError outside the list
  void ReportProgress(TAlbumProgressKind kind, int percent, const QString& message);

  // Layout file (album_layout.cpp)
  void WriteLayout();
  void ReadLayout();
  // Gives every picture item a bare file name, unique without regard to case and none of
  // the album's fixed names; WriteLayout runs it first, so no two items share one file.
  void MakeItemFileNamesUnique();

  // Container, work folders and password (album_container.cpp), self-running album
  // (self_running.cpp). Declared by the code that builds them.
  //
  // Load opens a folder, an .abm container or a self-running .exe; false for a cancelled
  // password, an empty archive or an .exe without album. Save writes an .abm (mode 0) or a
  // self-running album (mode 1); false for another mode. Both throw EVelloriaError on
  // failure, leave no work folder of theirs behind, and Save keeps a previous Target intact.
  bool Load(const QString& path);
  bool Save(const QString& target, int mode);
  // The archive steps of Load and Save, working on WorkFolder.
  bool Unpack(const QString& archivePath);
  bool Pack(const QString& target);
  // Asks for the password of a protected album; unset, the program-wide default
  // (services/password_asker.h) asks, and with neither the album counts as cancelled.
  TPasswordAsker PasswordAsker;
  // The viewer program copied into self-running albums and the folder of default cover
  // pictures; empty means "leafturn" and "Default" beside the running program.
  QString ViewerProgram;
  QString DefaultFolder;
  // What the last Load or Save worked around (archive entries reduced to their bare name,
  // entries skipped), one line each, fit to show a person.
  QStringList Warnings;
  // Set by LoadAlbumHeaders: pictures a listing does not show (the bar) are not decoded.
  bool HeadersOnly = false;
  // Why the last Load or Unpack returned false.
  TLoadFailure LoadFailure = TLoadFailure::None;
  // Case-folded names of archive entries the last Unpack had to leave out (their names are
  // too long for the file system); items naming them read as missing.
  std::set<QString> MissingEntries;
  // Progress state of the running load or save: its archive phase and the running and total
  // byte counts of the archive batch.
  TAlbumProgressKind ArchivePhase = TAlbumProgressKind::pkExtract;
  qint64 ArchiveBytesDone = 0;
  qint64 ArchiveBytesTotal = 0;

 private:
  // Where each of the six fixed pictures (bar, background, front and back cover, left and
  // right page) was read from, with a fingerprint of the picture as read: the pictures are
  // held reduced to what can be shown, and a save copies an unchanged one from its file.
  struct TPictureSource {
    QString File;
    uint64_t Fingerprint = 0;
  };
  TPictureSource pictureSources_[6];
  void ReadFixedPictures(const QString paths[6]);
  // One picture of WriteLayout: where it goes and the size rule that applies.
  struct TPictureJob {
    const TAlbumItem* Item = nullptr;
    QString Path;
    int MaxWidth = 0;
    int MaxHeight = 0;
    bool Shrink = false;
  };
  void SavePicture(const TPictureJob& job) const;
  void SavePictures(const std::vector<TPictureJob>& jobs);
  // Appends an item that takes over picture (null for text items or a failed copy).
  int AppendItem(int page, TItemKind kind, std::unique_ptr<TBitmap32> picture,
                 const QString& fileName, const QString& comment, const QString& placement);
};

}  // namespace vel
