/*
 * Builds the about text as HTML and shows it in a dialog. AboutText puts the application's version
 * under the heading, or 1.0 when none is set, then adds one list entry per library and licence.
 * The constructor puts that text in a word-wrapped rich-text label above an OK button that accepts
 * the dialog.
 */
#include "editor/about_box.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>
#include <QtGlobal>


namespace vel {

QString TAboutBox::AboutText() {
  QString text = QStringLiteral(
      "<h3>Marlowen Velloria Editor</h3>"
      "<p>Version %1</p>"
      "<p>Makes photo albums for the Velloria viewer.</p>"
      "<p>Built with:</p><ul>")
                     .arg(QCoreApplication::applicationVersion().isEmpty()
                              ? QStringLiteral("1.0")
                              : QCoreApplication::applicationVersion());
  // Each row holds a library name and then its licence. The Qt row names the Qt version loaded at
  // run time, as qVersion reports it.
  const QString rows[][2] = {
      {QStringLiteral("Qt %1").arg(QString::fromLatin1(qVersion())), QStringLiteral("LGPL 3")},
      {QStringLiteral("libzip"),
       QStringLiteral("BSD 3-clause")},
      {QStringLiteral("libjpeg-turbo"),
       QStringLiteral("IJG and BSD 3-clause")},
      {QStringLiteral("libpng, libtiff, giflib"), QStringLiteral("libpng, libtiff and MIT licences")},
      {QStringLiteral("GraphicsMagick"), QStringLiteral("MIT")},
      {QStringLiteral("mpg123 / out123"), QStringLiteral("LGPL 2.1")},
      {QStringLiteral("zlib"), QStringLiteral("zlib licence")},
  };
  // Both cells are escaped because the label reads the result as rich text.
  for (const auto& r : rows)
    text += QStringLiteral("<li>%1 &mdash; %2</li>").arg(r[0].toHtmlEscaped(), r[1].toHtmlEscaped());
  text += QStringLiteral("</ul>");
  return text;
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About"));
  auto* column = new QVBoxLayout(this);
  auto* label = new QLabel(AboutText(), this);
  label->setTextFormat(Qt::RichText);
  label->setWordWrap(true);
  column->addWidget(label);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  column->addWidget(buttons);
}

}  // namespace vel
