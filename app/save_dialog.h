// Where to save a picture or a table: the save dialog, and the ending a
// name gets from the filter chosen when none was typed.
#pragma once

#include <QString>

class QWidget;

namespace tamsel {

// Path as typed, with the first ending of the chosen filter ("SVG 画像
// (*.svg)") added when it has none of the endings Filters offer (";;"
// apart): a typed ending that is offered wins.
QString WithFilterSuffix(const QString& Path, const QString& Chosen, const QString& Filters);

// Runs a save dialog with Filters (";;" apart); the path, or empty for
// cancel.
QString ChooseSavePath(QWidget* Parent, const QString& Caption, const QString& Filters);

}  // namespace tamsel
