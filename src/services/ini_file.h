#pragma once
// TIniFile: the ini files of the programs (settings, LayOut.txt). Sections in brackets,
// "key=value" lines. Readers take a default and never fail; section and key names are
// compared without regard to case; a written key replaces its value where it stands or is
// appended to the end of its section, so keys keep the order they were first written in.
//
// The file is read once, by the constructor. Writes change the copy in memory only;
// UpdateFile() puts it on disk (atomically: a temporary file renamed over the target), so a
// writer of many keys saves once. Reading is lenient: a UTF-8 or UTF-16 byte-order mark,
// CR LF or LF line ends, blanks around section and key names; lines that are neither a
// section nor a key are kept but never read. A value is everything after the first "=", of
// any length, read as the Windows profile functions read it: without the blanks around it
// and without one pair of enclosing double quotes (`Title = "Summer"` reads Summer).
// Values are written as they stand. An ini line cannot hold a line break, so a line break
// written in a value is stored as a blank.
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace vel {

class TIniFile {
 public:
  // Reads path when it exists; a missing or unreadable file reads as empty.
  explicit TIniFile(const QString& path);
  // Takes text as the contents of path, for a reader that decodes the bytes itself.
  TIniFile(const QString& path, const QString& text);

  const QString& FileName() const { return path_; }

  QString ReadString(const QString& section, const QString& key, const QString& def) const;
  // A decimal number (optionally signed) or "$"/"0x" and hexadecimal digits, within 32
  // bits, blanks around it allowed; anything else gives def.
  int ReadInteger(const QString& section, const QString& key, int def) const;
  // "Yes" (any case) is true, any other non-empty text false; missing or empty gives def.
  bool ReadBool(const QString& section, const QString& key, bool def) const;

  void WriteString(const QString& section, const QString& key, const QString& value);
  void WriteInteger(const QString& section, const QString& key, int value);
  // Written "Yes" or "No".
  void WriteBool(const QString& section, const QString& key, bool value);

  bool SectionExists(const QString& section) const;
  bool ValueExists(const QString& section, const QString& key) const;
  void EraseSection(const QString& section);
  void DeleteKey(const QString& section, const QString& key);
  // Names as written in the file, in file order.
  QStringList Sections() const;
  QStringList Keys(const QString& section) const;

  // Changes not yet written by UpdateFile.
  bool Modified() const { return modified_; }
  // Writes the file (UTF-8, LF line ends) when it was changed; throws EVelloriaError when
  // the file cannot be written, leaving the old file as it was.
  void UpdateFile();

 private:
  struct TLine {
    QString key;    // empty for a line that is not a key
    QString value;  // the value, or the whole line when it is not a key
    bool isKey = false;
  };
  struct TSection {
    QString name;
    std::vector<TLine> lines;
  };

  void Parse(const QString& text);
  const TSection* FindSection(const QString& section) const;
  TSection* FindSection(const QString& section);
  static const TLine* FindKey(const TSection& s, const QString& key);
  void AddSection(const QString& name);
  void RebuildIndex();

  QString path_;
  std::vector<TSection> sections_;  // sections_[0] holds the lines before the first section
  QHash<QString, size_t> index_;    // case-folded name -> first section of that name
  bool modified_ = false;
};

}  // namespace vel
