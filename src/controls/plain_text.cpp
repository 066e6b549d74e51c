/*
 * Escapes outside text so a tooltip shows it literally, and recovers the characters any tooltip
 * text displays.
 */
#include "controls/plain_text.h"

#include <QTextDocument>

namespace brevant {

QString PlainTip(const QString& text) {
  if (text.isEmpty())
    return {};
  return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

QString ShownTipText(const QString& tip) {
  if (!Qt::mightBeRichText(tip))
    return tip;
  QTextDocument document;
  document.setHtml(tip);
  return document.toPlainText();
}

}  // namespace brevant
