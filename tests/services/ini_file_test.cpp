/*
 * Checks TIniFile against files written byte for byte in a fresh temporary folder for each test.
 * Construction reads the file, or starts empty when there is none. Read calls match section and
 * key names regardless of case and fall back to the caller's default. Write, DeleteKey and
 * EraseSection change only the copy in memory until UpdateFile writes it out. The cases cover key
 * order on rewrite, lenient parsing of malformed lines, blank and quote stripping, other
 * encodings, integer and flag parsing, line breaks in values and failed saves.
 */
#include "services/ini_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "gfx/error.h"
#include "common/test_files.h"

using namespace vel;

namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

class IniFile : public ::testing::Test {
 protected:
  // Removed with its contents when the fixture is destroyed, so each test starts without test.ini.
  QTemporaryDir dir;
  QString path() const { return dir.filePath("test.ini"); }
};

TEST_F(IniFile, WritesKeysInOrderAndReplacesInPlace) {
  {
    // The inner block ends this object before the file is reread, so the later checks see only
    // what reached disk.
    TIniFile ini(path());
    ini.WriteString("Album", "Title", "First");
    ini.WriteString("Album", "Author", "Me");
    ini.WriteString("Item0", "Page", "1");
    // The stored names keep their first spelling, as the expected text shows "[Album]" and
    // "Title".
    ini.WriteString("album", "TITLE", "Second");  // same key: replaced where it stands
    ini.WriteString("ALBUM", "Copyright", "c");   // appended to its own section
    ini.WriteInteger("Item0", "Count", -12);
    // WriteBool stores true as "Yes", as the expected bytes show.
    ini.WriteBool("Item0", "Loop", true);
    // Modified turns true on any write and false again after a successful UpdateFile.
    EXPECT_TRUE(ini.Modified());
    EXPECT_FALSE(QFile::exists(path()));  // nothing on disk before UpdateFile
    ini.UpdateFile();
    EXPECT_FALSE(ini.Modified());
  }
  // Each header is "[Name]" and each key "Key=Value", every line ends in a single "\n", and no
  // blank line separates sections.
  EXPECT_EQ(ReadFileBytes(path()),
            "[Album]\nTitle=Second\nAuthor=Me\nCopyright=c\n"
            "[Item0]\nPage=1\nCount=-12\nLoop=Yes\n");

  TIniFile back(path());
  // Reopening parses the written file, so the output must read back the same.
  EXPECT_EQ(back.ReadString("aLbUm", "title", "d"), "Second");
  EXPECT_EQ(back.ReadInteger("Item0", "Count", 0), -12);
  EXPECT_TRUE(back.ReadBool("Item0", "Loop", false));
  EXPECT_EQ(back.Sections(), QStringList({"Album", "Item0"}));
  // Keys returns names in file order with their stored spelling, whatever case the query uses.
  EXPECT_EQ(back.Keys("album"), QStringList({"Title", "Author", "Copyright"}));
  EXPECT_TRUE(back.Keys("Nope").isEmpty());
}

TEST_F(IniFile, MissingFileAndKeysGiveDefaults) {
  // A file that does not exist gives an empty document rather than an error.
  TIniFile ini(dir.filePath("absent.ini"));
  EXPECT_EQ(ini.ReadString("A", "k", "def"), "def");
  EXPECT_EQ(ini.ReadInteger("A", "k", 7), 7);
  EXPECT_TRUE(ini.ReadBool("A", "k", true));
  EXPECT_FALSE(ini.SectionExists("A"));
  ini.UpdateFile();  // unchanged: no file appears
  EXPECT_FALSE(QFile::exists(dir.filePath("absent.ini")));
}

TEST_F(IniFile, ReadsLeniently) {
  const QByteArray longValue(5000, 'x');
  // The file mixes CRLF and LF endings, opens with leading bytes and has text before any header;
  // none of it may stop the parse.
  WriteFileBytes(path(), "\xEF\xBB\xBF"
                     "junk before any section\r\n"
                     "orphan=1\r\n"
                     "  [ Album ]  \r\n"
                     "; a comment=with equals\r\n"
                     "  Title  = spaced value=with equals \r\n"
                     "this line means nothing\r\n"
                     "=no key\r\n"
                     "Title=second copy is not read\r\n"
                     "Long=" + longValue + "\r\n"
                     "Empty=\r\n"
                     "[Broken\n"
                     "Key=v\n"
                     "[Album]\n"
                     "Late=not read\n");
  TIniFile ini(path());
  // Blanks around key and value go and only the first "=" splits the line, so the value keeps its
  // own "=".
  EXPECT_EQ(ini.ReadString("Album", "Title", "d"), "spaced value=with equals");
  EXPECT_EQ(ini.ReadString("Album", "Long", "d").size(), 5000);
  EXPECT_EQ(ini.ReadString("Album", "Empty", "d"), "");
  // ValueExists tells "Empty=" apart from a missing key, though both could return an empty string.
  EXPECT_TRUE(ini.ValueExists("Album", "Empty"));
  // A header without its closing "]" still opens a section named by the text after "[".
  EXPECT_EQ(ini.ReadString("Broken", "Key", "d"), "v");
  EXPECT_EQ(ini.ReadString("Album", "Late", "d"), "d");  // the first section of a name counts
  // Keys above the first header belong to no section, and an empty section name does not reach
  // them.
  EXPECT_EQ(ini.ReadString("", "orphan", "d"), "d");
  // Duplicates are listed in file order, so the second Title appears here although ReadString
  // never returns it; the comment, the junk line and "=no key" are not keys.
  EXPECT_EQ(ini.Keys("Album"), QStringList({"Title", "Title", "Long", "Empty"}));

  // Unread lines survive a rewrite.
  ini.WriteString("Album", "New", "n");
  // New goes after the last key of the first [Album], before [Broken], whose header is written
  // back with its "]"; "\r\n" endings come out as "\n".
  ini.UpdateFile();
  const QByteArray after = ReadFileBytes(path());
  EXPECT_TRUE(after.contains("junk before any section\n"));
  EXPECT_TRUE(after.contains("; a comment=with equals\n"));
  EXPECT_TRUE(after.contains("Empty=\nNew=n\n[Broken]"));
  // The 5000-character value survives both the write and a fresh read.
  EXPECT_EQ(TIniFile(path()).ReadString("Album", "Long", "").size(), 5000);
}

// Values read as the Windows profile functions read them: blanks around the value and one
// pair of enclosing double quotes go; everything inside stays. Writing keeps the text.
TEST_F(IniFile, ValuesLoseBlanksAndOneEnclosingPairOfQuotes) {
  const struct {
    const char* line;
    const char* value;
  } cases[] = {
      {"K = \"Summer\"", "Summer"},
      {"K=\t\"Summer\"\t ", "Summer"},
      {"K=\" spaced inside \"", " spaced inside "},
      {"K=\"\"twice\"\"", "\"twice\""},
      {"K=\"\"", ""},
      {"K=\"", "\""},
      {"K=\"open", "\"open"},
      {"K=close\"", "close\""},
      {"K='single'", "'single'"},
      {"K=a \"b\" c", "a \"b\" c"},
      {"K=   ", ""},
      {"  K  =  7  ", "7"},
  };
  // Each pass rewrites the file and builds a new reader, so the cases cannot affect one another.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    WriteFileBytes(path(), QByteArray("[S]\n") + c.line + "\n");
    const TIniFile ini(path());
    EXPECT_EQ(ini.ReadString("S", "K", "d"), QString::fromUtf8(c.value));
  }
  // The file now holds the last case, "  K  =  7  ", so ReadInteger sees "7" once the blanks go.
  TIniFile ini(path());
  EXPECT_EQ(ini.ReadInteger("S", "K", 0), 7);

  // Stored as given; reading it back would drop the blanks and then the quotes, giving Summer.
  ini.WriteString("S", "Title", " \"Summer\" ");
  ini.UpdateFile();
  EXPECT_TRUE(ReadFileBytes(path()).contains("Title= \"Summer\" \n"));
}

TEST_F(IniFile, ReadsOtherEncodings) {
  WriteFileBytes(path(), "[A]\nName=Caf\xE9\n");  // Latin-1
  // A file that is not valid UTF-8 is read as Latin-1, giving the same string as the UTF-8
  // literal.
  EXPECT_EQ(TIniFile(path()).ReadString("A", "Name", ""), QString::fromUtf8("Caf\xC3\xA9"));
  const QString text = QString::fromUtf8("[A]\r\nName=\xC3\x9F\xE2\x82\xAC\r\n");
  QByteArray utf16("\xFF\xFE", 2);
  // The file is the text's UTF-16 code units in memory order after a two-byte prefix; size() * 2
  // counts bytes because each unit is two bytes.
  utf16 += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  WriteFileBytes(path(), utf16);
  EXPECT_EQ(TIniFile(path()).ReadString("a", "name", ""), QString::fromUtf8("\xC3\x9F\xE2\x82\xAC"));
  // The key is looked up as "K" though written "k", and the section name is not ASCII.
  WriteFileBytes(path(), QString::fromUtf8("[\xC3\x84]\nk=\xE6\x97\xA5\n").toUtf8());
  EXPECT_EQ(TIniFile(path()).ReadString(QString::fromUtf8("\xC3\xA4"), "K", ""),
            QString::fromUtf8("\xE6\x97\xA5"));
}

TEST_F(IniFile, IntegersAndFlags) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {"42", 42},         {" -7 ", -7},        {"+3", 3},           {"$1F", 31},
      {"0x1f", 31},       {"$FFFFFFFF", -1},   {"2147483647", 2147483647},
      {"2147483648", 99}, {"12abc", 99},       {"", 99},            {"abc", 99},
      {"$", 99},          {"$123456789", 99},  {"2000000000", 2000000000},
  };
  // One object serves every case; each WriteString replaces the value in memory, so no UpdateFile
  // is needed between reads.
  TIniFile ini(path());
  for (const auto& c : cases) {
    ini.WriteString("N", "v", c.text);
    // Example: "$1F" and "0x1f" read as hex 31, and "$FFFFFFFF" fills 32 bits and reads as -1;
    // "2147483648" is one past the int maximum and gives 99, as do trailing letters, a bare "$"
    // and nine hex digits.
    EXPECT_EQ(ini.ReadInteger("N", "v", 99), c.expected) << c.text;
  }
  // An empty value gives the default; "1" and "No" read false even with a default of true.
  for (auto [text, def, expected] : {std::tuple{"Yes", false, true}, {"yes", false, true},
                                     {"No", true, false}, {"1", true, false},
                                     {"", true, true}, {" ", false, false}}) {
    ini.WriteString("B", "f", text);
    EXPECT_EQ(ini.ReadBool("B", "f", def), expected) << text;
  }
}

TEST_F(IniFile, EraseDeleteAndLineBreaks) {
  TIniFile ini(path());
  ini.WriteString("A", "k1", "1");
  ini.WriteString("A", "k2", "2");
  ini.WriteString("B", "k", "b");
  ini.WriteString("C", "k", "c");
  ini.DeleteKey("a", "K1");
  // Deleting from a section that does not exist does nothing and does not throw.
  ini.DeleteKey("Z", "k");
  EXPECT_FALSE(ini.ValueExists("A", "k1"));
  EXPECT_TRUE(ini.ValueExists("A", "k2"));
  ini.EraseSection("b");
  EXPECT_FALSE(ini.SectionExists("B"));
  EXPECT_EQ(ini.ReadString("C", "k", ""), "c");  // lookups survive the erase
  // A section written again after erasure is appended at the end, hence A, C, B.
  ini.WriteString("B", "k", "again");
  EXPECT_EQ(ini.Sections(), QStringList({"A", "C", "B"}));

  // A line break cannot make new keys or sections.
  ini.WriteString("A", "k2", "one\r\n[Evil]\nx=y");
  ini.UpdateFile();
  TIniFile back(path());
  // Each CR and LF becomes one blank, so "\r\n" gives two, and the whole value stays on one line.
  EXPECT_EQ(back.ReadString("A", "k2", ""), "one  [Evil] x=y");
  EXPECT_FALSE(back.SectionExists("Evil"));
}

TEST_F(IniFile, FailedSaveThrowsAndKeepsOldFile) {
  // The parent folders do not exist, so writing fails and UpdateFile reports it by throwing
  // EVelloriaError.
  TIniFile bad(dir.filePath("no/such/folder/x.ini"));
  bad.WriteString("A", "k", "v");
  EXPECT_THROW(bad.UpdateFile(), EVelloriaError);

  WriteFileBytes(path(), "[A]\nk=old\n");
  TIniFile ini(path());
  ini.WriteString("A", "k", "new");
  ini.UpdateFile();
  EXPECT_EQ(ReadFileBytes(path()), "[A]\nk=new\n");
  // After a successful save the folder holds only the target file.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"test.ini"}));  // no temp left
}

}  // namespace
