// Ini files with profile-string semantics, read leniently and written atomically.
#include "services/ini_file.h"

#include <cerrno>
#include <limits>

#include <QFile>
#include <QSaveFile>
#include <QStringConverter>
#include <QStringDecoder>

#include "gfx/error.h"
#include "platform/file_errors.h"

namespace vel {

namespace {

// A value as the profile functions of Windows read it: blanks (spaces, tabs) around it
// dropped, then one pair of enclosing double quotes, so `Title = "Summer"` reads Summer.
QString ProfileValue(const QString& raw) {
  // Only spaces and tabs count as blanks. A value made of one lone double quote is kept, since
  // stripping needs a pair of two characters.
  qsizetype begin = 0, end = raw.size();
  while (begin < end && (raw[begin] == u' ' || raw[begin] == u'\t')) ++begin;
  while (end > begin && (raw[end - 1] == u' ' || raw[end - 1] == u'\t')) --end;
  if (end - begin >= 2 && raw[begin] == u'"' && raw[end - 1] == u'"') ++begin, --end;
  return raw.mid(begin, end - begin);
}

// Keys are few in a section; sections are looked up through the index.
bool SameName(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString DecodeText(const QByteArray& data) {
  // A byte order mark picks the encoding. Without one, UTF-8 is tried first and Latin-1 is used
  // only when UTF-8 decoding reports an error.
  if (auto bom = QStringConverter::encodingForData(data)) {
    QStringDecoder decoder(*bom);
    return decoder.decode(data);
  }
  QStringDecoder utf8(QStringConverter::Utf8);
  QString text = utf8.decode(data);
  if (!utf8.hasError()) return text;
  // Files written by older programs in a single-byte code page.
  return QString::fromLatin1(data);
}

// Accepts an optional sign, then decimal digits or hexadecimal with a "$" or "0x" prefix. Anything
// else, including blanks inside, returns false and leaves out untouched.
bool ParseInteger(const QString& text, int& out) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return false;
  int i = 0;
  bool negative = false;
  if (t[0] == u'-' || t[0] == u'+') {
    negative = t[0] == u'-';
    i = 1;
  }
  int base = 10;
  if (i < t.size() && t[i] == u'$') {
    base = 16;
    i += 1;
  } else if (i + 1 < t.size() && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i >= t.size()) return false;
  int64_t v = 0;
  const int digits = int(t.size()) - i;
  // More than eight hexadecimal digits are refused even with leading zeros, so "$000000001" fails.
  if (base == 16 && digits > 8) return false;
  for (; i < t.size(); ++i) {
    const char16_t c = t[i].unicode();
    int d;
    if (c >= u'0' && c <= u'9')
      d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
      d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
      d = c - u'A' + 10;
    else
      return false;
    v = v * base + d;
    // Stops as soon as the value passes 32 bits, so the 64-bit accumulator cannot overflow on long
    // decimal text.
    if (v > int64_t(std::numeric_limits<uint32_t>::max())) return false;
  }
  if (base == 16) {
    // Eight hexadecimal digits are the 32 bits as they stand.
    const int32_t bits = int32_t(uint32_t(v));
    // "$FFFFFFFF" gives -1 and "-$FFFFFFFF" gives 1. "-$80000000" would negate INT32_MIN and is
    // refused.
    if (negative && bits == std::numeric_limits<int32_t>::min()) return false;
    out = negative ? -bits : bits;
    return true;
  }
  if (negative) v = -v;
  // "4294967295" passes the digit loop but is refused here, while "-2147483648" is accepted.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return false;
  out = int(v);
  return true;
}

// A line break inside a value would split it into further lines of the file when it is written.
QString OneLine(QString value) {
  value.replace(u'\r', u' ');
  value.replace(u'\n', u' ');
  return value;
}

}  // namespace

TIniFile::TIniFile(const QString& path) : path_(path) {
  // sections_[0] holds the lines before any header and has no name. It never enters index_, so it
  // cannot be looked up or erased.
  sections_.push_back(TSection{});
  QFile f(path);
  // A file that cannot be opened leaves an empty ini; UpdateFile creates the file once a value is
  // written.
  if (!f.open(QIODevice::ReadOnly)) return;
  Parse(DecodeText(f.readAll()));
}

TIniFile::TIniFile(const QString& path, const QString& text) : path_(path) {
  sections_.push_back(TSection{});
  Parse(text);
}

void TIniFile::Parse(const QString& text) {
  const QStringList lines = text.split(u'\n');
  for (qsizetype n = 0; n < lines.size(); ++n) {
    QString line = lines[n];
    if (line.endsWith(u'\r')) line.chop(1);
    // The empty piece after a final line end is no line.
    if (n == lines.size() - 1 && line.isEmpty()) break;
    const QString trimmed = line.trimmed();
    // A header without ']' takes the rest of the line as its name. Text after ']' is dropped and
    // not written back.
    if (trimmed.startsWith(u'[')) {
      qsizetype end = trimmed.indexOf(u']');
      if (end < 0) end = trimmed.size();
      AddSection(trimmed.mid(1, end - 1).trimmed());
      continue;
    }
    const qsizetype eq = line.indexOf(u'=');
    const bool comment = trimmed.startsWith(u';') || trimmed.startsWith(u'#');
    // The key must be non-empty after trimming, so a line starting with "=" or " =" is kept as
    // plain text. The raw value after "=" is stored and trimmed only on reading.
    if (eq > 0 && !comment && !line.left(eq).trimmed().isEmpty()) {
      sections_.back().lines.push_back(TLine{line.left(eq).trimmed(), line.mid(eq + 1), true});
    } else {
      // Comments, blank lines and any other lines are kept verbatim, so UpdateFile writes them
      // back unchanged.
      sections_.back().lines.push_back(TLine{QString(), line, false});
    }
  }
}

const TIniFile::TSection* TIniFile::FindSection(const QString& section) const {
  const auto it = index_.constFind(section.toCaseFolded());
  return it == index_.cend() ? nullptr : &sections_[*it];
}

void TIniFile::AddSection(const QString& name) {
  sections_.push_back(TSection{name, {}});
  // The first of sections with one name is the one read and written.
  index_.insert(name.toCaseFolded(), index_.value(name.toCaseFolded(), sections_.size() - 1));
}

void TIniFile::RebuildIndex() {
  index_.clear();
  // Walks from the last section down to 1. Earlier same-named sections therefore overwrite later
  // ones in the index, and sections_[0] is left out.
  for (size_t i = sections_.size(); i-- > 1;) index_.insert(sections_[i].name.toCaseFolded(), i);
}

TIniFile::TSection* TIniFile::FindSection(const QString& section) {
  return const_cast<TSection*>(std::as_const(*this).FindSection(section));
}

const TIniFile::TLine* TIniFile::FindKey(const TSection& s, const QString& key) {
  for (const TLine& l : s.lines)
    if (l.isKey && SameName(l.key, key)) return &l;
  return nullptr;
}

QString TIniFile::ReadString(const QString& section, const QString& key,
                             const QString& def) const {
  if (const TSection* s = FindSection(section))
    if (const TLine* l = FindKey(*s, key)) return ProfileValue(l->value);
  return def;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
  int v = 0;
  // A missing key reads as empty text, which fails parsing, so def is returned.
  return ParseInteger(ReadString(section, key, QString()), v) ? v : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
  const QString t = ReadString(section, key, QString()).trimmed();
  if (t.isEmpty()) return def;
  // Any non-empty text other than "Yes" reads as false, for example "True" or "1".
  return t.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  const QString v = OneLine(value);
  TSection* s = FindSection(section);
  if (!s) {
    AddSection(section);
    s = &sections_.back();
  }
  if (TLine* l = const_cast<TLine*>(FindKey(*s, key))) {
    // An unchanged value leaves modified_ alone, so UpdateFile can still skip the write.
    if (l->value == v) return;
    l->value = v;
  } else {
    // After the section's last key, so trailing blank lines stay between sections.
    auto at = s->lines.end();
    // For lines "a=1", blank, blank, the new key goes in before the two blank lines.
    while (at != s->lines.begin() && !(at - 1)->isKey && (at - 1)->value.trimmed().isEmpty())
      --at;
    s->lines.insert(at, TLine{key, v, true});
  }
  modified_ = true;
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
  WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
  WriteString(section, key, value ? QStringLiteral("Yes") : QStringLiteral("No"));
}

bool TIniFile::SectionExists(const QString& section) const {
  return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
  const TSection* s = FindSection(section);
  return s && FindKey(*s, key);
}

void TIniFile::EraseSection(const QString& section) {
  // Every section with that name is removed. The loop starts at 1, so the unnamed leading part is
  // never matched.
  for (size_t i = 1; i < sections_.size();) {
    if (SameName(sections_[i].name, section)) {
      sections_.erase(sections_.begin() + std::ptrdiff_t(i));
      modified_ = true;
    } else {
      ++i;
    }
  }
  // Erasing shifts positions, so the stored indices must be rebuilt.
  RebuildIndex();
}

void TIniFile::DeleteKey(const QString& section, const QString& key) {
  TSection* s = FindSection(section);
  if (!s) return;
  // Only the first matching key is removed. Any duplicates below it remain, and the next one
  // becomes the one read.
  for (auto it = s->lines.begin(); it != s->lines.end(); ++it)
    if (it->isKey && SameName(it->key, key)) {
      s->lines.erase(it);
      modified_ = true;
      return;
    }
}

QStringList TIniFile::Sections() const {
  QStringList out;
  for (size_t i = 1; i < sections_.size(); ++i) out << sections_[i].name;
  return out;
}

QStringList TIniFile::Keys(const QString& section) const {
  QStringList out;
  if (const TSection* s = FindSection(section))
    for (const TLine& l : s->lines)
      if (l.isKey) out << l.key;
  return out;
}

void TIniFile::UpdateFile() {
  // Nothing unchanged is rewritten, and a file that was never there stays absent.
  if (!modified_) return;
  QString text;
  for (size_t i = 0; i < sections_.size(); ++i) {
    // Section 0 gets no header, so the lines before the first header are written first, with
    // nothing above them.
    if (i > 0) text += u'[' + sections_[i].name + QLatin1String("]\n");
    for (const TLine& l : sections_[i].lines)
      text += (l.isKey ? l.key + u'=' + l.value : l.value) + u'\n';
  }
  QSaveFile f(path_);
  // flush() before commit(): a failed flush of the last buffered bytes (a full disk) is not
  // told by commit(), which would put a short file in place of the settings.
  if (!f.open(QIODevice::WriteOnly))
    throw EVelloriaError(
        QStringLiteral("Unable to write %1: %2").arg(path_, f.errorString()).toStdString());
  // Always written as UTF-8 without a byte order mark, whatever encoding was read.
  const QByteArray bytes = text.toUtf8();
  // Cleared so that WriteFailureText sees only an errno set by this write.
  errno = 0;
  if (f.write(bytes) != bytes.size() || !f.flush() || !f.commit())
    throw EVelloriaError(
        QStringLiteral("Unable to write %1: %2").arg(path_, WriteFailureText(f, errno)).toStdString());
  modified_ = false;
}

}  // namespace vel
