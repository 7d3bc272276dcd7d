/*
 * Holds one program's settings as fields, set to factory values at construction, read from an ini
 * file by Load and written back by Save. The constructor fixes the program folder and the ini path
 * once. When that path is empty, Load and Save skip the file, yet both still pass the default
 * background placement to SetDefaultBackgroundAlign. Recent files are an ordered list plus a title
 * lookup by path, and Save writes both together. A process-wide pointer, set through
 * SetAlbumConfig, gives other code the store in use.
 */
#include "album/album_config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include "platform/app_data.h"
#include "services/ini_file.h"

namespace vel {

namespace {

// Not owned: SetAlbumConfig only stores the pointer, and AlbumConfig returns null until it is
// called.
TAlbumConfig* gConfig = nullptr;

// Load and Save must use the same section names for values to round-trip.
const QString kDefaults = QStringLiteral("Defaults");
const QString kMru = QStringLiteral("MRUList");
const QString kForm = QStringLiteral("Form");

// Integers that do not read as a decimal number give the default.
int ReadNumber(const TIniFile& ini, const QString& section, const QString& key, int def) {
  bool ok = false;
  // Spaces are trimmed, so " 42 " reads as 42. An empty value, "5x" or a number outside int range
  // fails toInt and gives def.
  const int v = ini.ReadString(section, key, QString()).trimmed().toInt(&ok);
  return ok ? v : def;
}

}  // namespace

TAlbumConfig* AlbumConfig() { return gConfig; }
void SetAlbumConfig(TAlbumConfig* config) { gConfig = config; }

TAlbumConfig::TAlbumConfig(const QString& iniName, const QString& programFolder)
    : FProgramFolder(programFolder) {
  // Without a running application the folder stays empty, and DefaultPath then gives
  // "/Default/<name>".
  if (FProgramFolder.isEmpty() && QCoreApplication::instance())
    FProgramFolder = QCoreApplication::applicationDirPath();
  // Trailing slashes are removed so that DefaultPath adds exactly one, e.g. "/opt/vel//" becomes
  // "/opt/vel". The size > 1 test keeps a lone "/".
  while (FProgramFolder.size() > 1 && FProgramFolder.endsWith(QLatin1Char('/')))
    FProgramFolder.chop(1);
  try {
    // If this throws a std::exception, FFileName stays empty, and Load and Save then skip the
    // file.
    FFileName = AppDataSubfolder(QStringLiteral("Velloria")) + QLatin1Char('/') + iniName;
  } catch (const std::exception&) {
    // No data folder at all: the settings live for this run only.
  }
  ResetDefaults();
  DefaultForm();
}

QString TAlbumConfig::DefaultPath(const QString& name) const {
  return FProgramFolder + QStringLiteral("/Default/") + name;
}

void TAlbumConfig::ResetDefaults() {
  DefBarBackground = DefaultPath(QStringLiteral("Bar.jpg"));
  DefBackground = DefaultPath(QStringLiteral("Background.jpg"));
  DefBackgroundAlign = TPictureAlign::Tile;
  // The constructor replaces the member initializer's colour with this value.
  DefBackgroundColor = OpaqueButtonFaceColor();
  DefFrontCover = DefaultPath(QStringLiteral("FrontCover.jpg"));
  DefFrontCoverAlign = TPictureAlign::Stretch;
  DefFrontCoverColor = 0xFF7F7F7F;
  DefBackCover = DefaultPath(QStringLiteral("BackCover.jpg"));
  DefBackCoverAlign = TPictureAlign::Stretch;
  DefBackCoverColor = 0xFF7F7F7F;
  DefLeftPage = DefaultPath(QStringLiteral("LeftPage.jpg"));
  DefLeftPageAlign = TPictureAlign::Stretch;
  DefLeftPageColor = 0xFFFFFFFF;
  DefRightPage = DefaultPath(QStringLiteral("RightPage.jpg"));
  DefRightPageAlign = TPictureAlign::Stretch;
  DefRightPageColor = 0xFFFFFFFF;
  FlipSpeed = 5;
  AlwaysUseDefCovers = false;
  PlayBackgroundSound = true;
  ShowAlbumInfo = false;
  CheckAssociations = true;
  ShowComments = true;
  FitBookToWindow = true;
  ShowCaptions = false;
  DecodeMemory = 384;
  SlideshowInterval = 5;
  SlideshowLoop = false;
}

void TAlbumConfig::DefaultForm() {
  QSize desktop(800, 600);
  // Without a GUI application or a primary screen, the desktop is taken as 800 by 600, which makes
  // Left and Top 0.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    if (QScreen* s = QGuiApplication::primaryScreen()) desktop = s->size();
  // Centres an 800 by 600 window. A 1920 by 1080 screen gives Left 560 and Top 240; a screen
  // smaller than 800 by 600 gives negative values.
  Left = (desktop.width() - 800) / 2;
  Top = (desktop.height() - 600) / 2;
  Width = 800;
  Height = 600;
  Maximized = true;
}

void TAlbumConfig::Load() {
  // The copy keeps the private file name and program folder while every public field goes back to
  // its factory value. Nothing from an earlier Load or edit survives; the copied recent lists are
  // cleared just below.
  TAlbumConfig def(*this);
  def.ResetDefaults();
  def.DefaultForm();
  *this = def;
  MRUList.clear();
  RecentTitles.clear();
  if (FFileName.isEmpty()) {
    SetDefaultBackgroundAlign(DefBackgroundAlign);
    return;
  }
  const TIniFile ini(FFileName);

  // A stored path is used only if it names an existing regular file. Otherwise the factory path
  // stays, and that path is not checked.
  auto path = [&](const QString& key, const QString& defPath) {
    const QString v = ini.ReadString(kDefaults, key, QString());
    return v.isEmpty() || !QFileInfo(v).isFile() ? defPath : v;
  };
  // The align, color and flag helpers pass the factory value, just reset above, as the fallback.
  auto align = [&](const QString& key, TPictureAlign d) {
    return TextToAlign(ini.ReadString(kDefaults, key, QString()), d);
  };
  auto color = [&](const QString& key, TColor32 d) {
    return TextToColor(ini.ReadString(kDefaults, key, QString()), d);
  };
  auto flag = [&](const QString& key, bool d) {
    return TextToYesNo(ini.ReadString(kDefaults, key, QString()), d);
  };

  DefBarBackground = path(QStringLiteral("DefBarBackground"), DefBarBackground);
  DefBackground = path(QStringLiteral("DefBackground"), DefBackground);
  DefBackgroundAlign = align(QStringLiteral("DefBackgroundAlign"), DefBackgroundAlign);
  DefBackgroundColor = color(QStringLiteral("DefBackgroundColor"), DefBackgroundColor);
  DefFrontCover = path(QStringLiteral("DefFrontCover"), DefFrontCover);
  DefFrontCoverAlign = align(QStringLiteral("DefFrontCoverAlign"), DefFrontCoverAlign);
  DefFrontCoverColor = color(QStringLiteral("DefFrontCoverColor"), DefFrontCoverColor);
  DefBackCover = path(QStringLiteral("DefBackCover"), DefBackCover);
  DefBackCoverAlign = align(QStringLiteral("DefBackCoverAlign"), DefBackCoverAlign);
  DefBackCoverColor = color(QStringLiteral("DefBackCoverColor"), DefBackCoverColor);
  DefLeftPage = path(QStringLiteral("DefLeftPage"), DefLeftPage);
  DefLeftPageAlign = align(QStringLiteral("DefLeftPageAlign"), DefLeftPageAlign);
  DefLeftPageColor = color(QStringLiteral("DefLeftPageColor"), DefLeftPageColor);
  DefRightPage = path(QStringLiteral("DefRightPage"), DefRightPage);
  DefRightPageAlign = align(QStringLiteral("DefRightPageAlign"), DefRightPageAlign);
  DefRightPageColor = color(QStringLiteral("DefRightPageColor"), DefRightPageColor);
  FlipSpeed = ReadNumber(ini, kDefaults, QStringLiteral("FlipSpeed"), FlipSpeed);
  AlwaysUseDefCovers = flag(QStringLiteral("AlwaysUseDefCovers"), AlwaysUseDefCovers);
  PlayBackgroundSound = flag(QStringLiteral("PlayBackgroundSound"), PlayBackgroundSound);
  ShowAlbumInfo = flag(QStringLiteral("ShowAlbumInfo"), ShowAlbumInfo);
  CheckAssociations = flag(QStringLiteral("CheckAssociations"), CheckAssociations);
  ShowComments = flag(QStringLiteral("ShowComments"), ShowComments);
  ShowCaptions = flag(QStringLiteral("ShowCaptions"), ShowCaptions);
  FitBookToWindow = flag(QStringLiteral("FitBookToWindow"), FitBookToWindow);
  // Values are pulled into range: 20000 gives 16384, 10 gives 64, and a non-number keeps 384.
  DecodeMemory = std::clamp(ReadNumber(ini, kDefaults, QStringLiteral("DecodeMemory"), DecodeMemory),
                            64, 16384);
  // In the same way, 0 gives 1 and 90 gives 60 seconds.
  SlideshowInterval = std::clamp(
      ReadNumber(ini, kDefaults, QStringLiteral("SlideshowInterval"), SlideshowInterval), 1, 60);
  SlideshowLoop = flag(QStringLiteral("SlideshowLoop"), SlideshowLoop);

  // A missing Count reads as 0, so no items are read; a negative count also reads none.
  const int count = ReadNumber(ini, kMru, QStringLiteral("Count"), 0);
  // A damaged count must not make the reader walk millions of keys.
  for (int i = 1; i <= std::min(count, 1000); ++i)
  {
    // Empty items are appended as well, so MRUList.last() is item i while its title is read. The
    // empty ones are removed after the loop.
    MRUList << ini.ReadString(kMru, QStringLiteral("Item%1").arg(i), QString());
    const QString title = ini.ReadString(kMru, QStringLiteral("Title%1").arg(i), QString());
    // A title is kept only for a non-empty item. A path listed twice keeps the title of its later
    // entry.
    if (!title.isEmpty() && !MRUList.last().isEmpty()) RecentTitles.insert(MRUList.last(), title);
  }
  // Removing from the back keeps the indexes not yet visited valid. The list is then cut to
  // kMaxRecentFiles, so 15 paths leave the first 10, while RecentTitles keeps the titles of the
  // dropped ones.
  for (int i = int(MRUList.size()) - 1; i >= 0; --i)
    if (MRUList[i].isEmpty()) MRUList.removeAt(i);
  while (MRUList.size() > kMaxRecentFiles) MRUList.removeLast();

  // Window values are taken as stored, with no range checks. Any non-zero Maximized reads as true.
  Left = ReadNumber(ini, kForm, QStringLiteral("Left"), Left);
  Top = ReadNumber(ini, kForm, QStringLiteral("Top"), Top);
  Width = ReadNumber(ini, kForm, QStringLiteral("Width"), Width);
  Height = ReadNumber(ini, kForm, QStringLiteral("Height"), Height);
  Maximized = ReadNumber(ini, kForm, QStringLiteral("Maximized"), Maximized ? 1 : 0) != 0;

  SetDefaultBackgroundAlign(DefBackgroundAlign);
}

void TAlbumConfig::Save() {
  // This runs before the file check, so the layout reader follows the current field even when
  // nothing is written.
  SetDefaultBackgroundAlign(DefBackgroundAlign);
  if (FFileName.isEmpty()) return;
  // A std::exception from opening, writing or updating the file ends the save without any report.
  try {
    TIniFile ini(FFileName);
    auto put = [&](const QString& key, const QString& value) {
      ini.WriteString(kDefaults, key, value);
    };
    put(QStringLiteral("DefBarBackground"), DefBarBackground);
    put(QStringLiteral("DefBackground"), DefBackground);
    put(QStringLiteral("DefBackgroundAlign"), AlignToText(DefBackgroundAlign));
    put(QStringLiteral("DefBackgroundColor"), ColorToText(DefBackgroundColor));
    put(QStringLiteral("DefFrontCover"), DefFrontCover);
    put(QStringLiteral("DefFrontCoverAlign"), AlignToText(DefFrontCoverAlign));
    put(QStringLiteral("DefFrontCoverColor"), ColorToText(DefFrontCoverColor));
    put(QStringLiteral("DefBackCover"), DefBackCover);
    put(QStringLiteral("DefBackCoverAlign"), AlignToText(DefBackCoverAlign));
    put(QStringLiteral("DefBackCoverColor"), ColorToText(DefBackCoverColor));
    put(QStringLiteral("DefLeftPage"), DefLeftPage);
    put(QStringLiteral("DefLeftPageAlign"), AlignToText(DefLeftPageAlign));
    put(QStringLiteral("DefLeftPageColor"), ColorToText(DefLeftPageColor));
    put(QStringLiteral("DefRightPage"), DefRightPage);
    put(QStringLiteral("DefRightPageAlign"), AlignToText(DefRightPageAlign));
    put(QStringLiteral("DefRightPageColor"), ColorToText(DefRightPageColor));
    put(QStringLiteral("FlipSpeed"), QString::number(FlipSpeed));
    put(QStringLiteral("AlwaysUseDefCovers"), YesNoToText(AlwaysUseDefCovers));
    put(QStringLiteral("PlayBackgroundSound"), YesNoToText(PlayBackgroundSound));
    put(QStringLiteral("ShowAlbumInfo"), YesNoToText(ShowAlbumInfo));
    put(QStringLiteral("CheckAssociations"), YesNoToText(CheckAssociations));
    put(QStringLiteral("ShowComments"), YesNoToText(ShowComments));
    put(QStringLiteral("ShowCaptions"), YesNoToText(ShowCaptions));
    put(QStringLiteral("FitBookToWindow"), YesNoToText(FitBookToWindow));
    put(QStringLiteral("DecodeMemory"), QString::number(DecodeMemory));
    put(QStringLiteral("SlideshowInterval"), QString::number(SlideshowInterval));
    put(QStringLiteral("SlideshowLoop"), YesNoToText(SlideshowLoop));

    // Items beyond the new count would come back should the count be raised by hand.
    ini.EraseSection(kMru);
    ini.WriteString(kMru, QStringLiteral("Count"), QString::number(MRUList.size()));
    // Items are numbered from 1, as Load reads them, and written most recent first.
    for (int i = 0; i < MRUList.size(); ++i) {
      ini.WriteString(kMru, QStringLiteral("Item%1").arg(i + 1), MRUList[i]);
      // One line: the ini value ends at the line's end.
      const QString title = RecentTitles.value(MRUList[i]).simplified();
      // An empty title writes no key, which Load reads back as having no title.
      if (!title.isEmpty()) ini.WriteString(kMru, QStringLiteral("Title%1").arg(i + 1), title);
    }

    ini.WriteString(kForm, QStringLiteral("Left"), QString::number(Left));
    ini.WriteString(kForm, QStringLiteral("Top"), QString::number(Top));
    ini.WriteString(kForm, QStringLiteral("Width"), QString::number(Width));
    ini.WriteString(kForm, QStringLiteral("Height"), QString::number(Height));
    // Written as 1 or 0, which matches the non-zero test in Load.
    ini.WriteString(kForm, QStringLiteral("Maximized"), Maximized ? QStringLiteral("1") : QStringLiteral("0"));
    ini.UpdateFile();
  } catch (const std::exception&) {
    // Settings that cannot be written are lost quietly, as the profile functions did.
  }
}

void TAlbumConfig::AddRecentFile(const QString& path) {
  // Only the first case-insensitive match is removed, and the new spelling takes the front. For
  // example, adding "a.ABM" to ["A.abm", "b.abm"] gives ["a.ABM", "b.abm"].
  for (int i = 0; i < MRUList.size(); ++i) {
    if (MRUList[i].compare(path, Qt::CaseInsensitive) == 0) {
      MRUList.removeAt(i);
      break;
    }
  }
  MRUList.prepend(path);
  while (MRUList.size() > kMaxRecentFiles) MRUList.removeLast();
}

}  // namespace vel
