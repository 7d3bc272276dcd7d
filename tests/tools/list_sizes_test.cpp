// albumtool list and identify tell picture sizes from the headers, for every common format,
// as the album programs read them.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "tools/testutil_tool.h"

using namespace vel::test;

namespace {

TEST(AlbumtoolSizes, ListAndIdentifyReportTheHeadersSizes) {
  QTemporaryDir dir;
  const QString folder = dir.filePath("album");
  QDir().mkpath(folder);
  struct TCase {
    const char* name;
    int w, h;
  };
  const TCase cases[] = {{"a.jpg", 321, 123}, {"b.png", 77, 301}, {"c.bmp", 64, 65},
                         {"d.tif", 129, 33},  {"e.gif", 45, 46},  {"f.tga", 31, 17}};
  for (const TCase& c : cases) {
    const QString path = folder + "/" + c.name;
    // ImageMagick writes every one of these formats (Qt writes no GIF or TGA).
    ASSERT_EQ(QProcess::execute("convert", {"-size", QString("%1x%2").arg(c.w).arg(c.h),
                                            "gradient:red-blue", path}),
              0)
        << c.name;
  }
  const TRun list = Tool({"list", folder});
  ASSERT_EQ(list.code, 0) << list.err.toStdString();
  const TRun identify = Tool(QStringList{"identify"} + QDir(folder).entryList(QDir::Files).replaceInStrings(QRegularExpression("^"), folder + "/"));
  ASSERT_EQ(identify.code, 0) << identify.err.toStdString();
  for (const TCase& c : cases) {
    const QString size = QString("%1x%2").arg(c.w).arg(c.h);
    EXPECT_TRUE(list.out.contains(QRegularExpression(QString("\n\\d+\tImage\t%1\t[^\t]*\t[^\t]*\t%2\n")
                                                         .arg(QRegularExpression::escape(c.name), size))))
        << c.name << "\n" << list.out.toStdString();
    EXPECT_TRUE(identify.out.contains(QString("/%1: %2\n").arg(c.name, size)))
        << identify.out.toStdString();
  }
}

}  // namespace
