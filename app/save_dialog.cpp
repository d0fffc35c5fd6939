// The save dialog for pictures and tables. A name typed without an ending
// gets the chosen filter's ending, so the file written is always of the
// kind the filter names.

#include "app/save_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace tamsel {

namespace {

// The endings of a filter: "PNG 画像 (*.png *.PNG)" gives png, PNG.
QStringList Endings(const QString& Filter) {
  QStringList endings;
  static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
  for (const QRegularExpressionMatch& m : pattern.globalMatch(Filter)) endings << m.captured(1);
  return endings;
}

}  // namespace

QString WithFilterSuffix(const QString& Path, const QString& Chosen, const QString& Filters) {
  const QStringList endings = Endings(Chosen);
  if (Path.isEmpty() || endings.isEmpty()) return Path;
  const QString suffix = QFileInfo(Path).suffix();
  for (const QString& e : Endings(Filters) + endings) {
    if (suffix.compare(e, Qt::CaseInsensitive) == 0) return Path;
  }
  return Path + QLatin1Char('.') + endings.constFirst();
}

QString ChooseSavePath(QWidget* Parent, const QString& Caption, const QString& Filters) {
  QFileDialog dialog(Parent, Caption);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(Filters);
  // No default suffix: Qt's would add the first filter's ending whichever
  // filter is chosen. The ending follows the filter chosen instead.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return WithFilterSuffix(dialog.selectedFiles().constFirst(), dialog.selectedNameFilter(), Filters);
}

}  // namespace tamsel
