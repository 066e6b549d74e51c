/*
 * Walks a screen's table in order, naming each widget and setting its accessible name and geometry
 * only where the row gives them.
 */
#include "controls/placement.h"

#include <QWidget>

namespace brevant {

void PlaceControls(std::span<const Placement> table) {
  for (const Placement& row : table) {
    row.widget->setObjectName(QString::fromLatin1(row.objectName));
    if (!row.accessibleName.isEmpty())
      row.widget->setAccessibleName(row.accessibleName);
    if (!row.rect.isEmpty())
      row.widget->setGeometry(row.rect);
  }
}

}  // namespace brevant
