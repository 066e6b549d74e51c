/*
 * Walks a dialog's widgets once and replaces the program's texts with their pack translations
 * through Translate. A dynamic property set on each widget visited marks it as done, so a dialog
 * or widget already seen is not translated again. Widgets holding the user's text are marked but
 * left as they are, and combo boxes have their item texts replaced with their selection kept.
 * TranslateMenu keeps no mark and recurses into submenus.
 */
#include "i18n/qt/retitle.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextEdit>
#include <QWidget>
#include <optional>
#include <string_view>

#include "i18n/language.h"

namespace brevant {

namespace {

// Kept on the widget itself, so it goes with the widget.
constexpr char kRetitled[] = "brevantRetitled";

// Tests and sets the mark in one step: true only the first time for a widget.
bool MarkRetitled(QWidget* widget) {
  if (IsRetitled(widget))
    return false;
  widget->setProperty(kRetitled, true);
  return true;
}

// The widgets whose text is the user's, not the program's.
bool KeepsItsText(const QWidget* widget) {
  // qobject_cast matches subclasses as well, so for example QDateTimeEdit (a QAbstractSpinBox) and
  // QListWidget (a QAbstractItemView) are kept too.
  return qobject_cast<const QLineEdit*>(widget) != nullptr ||
         qobject_cast<const QTextEdit*>(widget) != nullptr ||
         qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
         qobject_cast<const QAbstractItemView*>(widget) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
         qobject_cast<const QProgressBar*>(widget) != nullptr;
}

// The translation to set, or nothing when the text stays.
std::optional<QString> Retitled(const QString& text) {
  if (text.isEmpty() || text == QLatin1String("..."))
    return std::nullopt;
  QString translated = TranslateText(text);
  // A translation equal to the text is not set, so an untranslated widget is not touched.
  if (translated.isEmpty() || translated == text)
    return std::nullopt;
  return translated;
}

void RetitleItems(QComboBox* combo) {
  const int selected = combo->currentIndex();
  // Signals are blocked while items are renamed, so handlers bound to the combo do not run; the
  // selection is then set back to the item it was.
  const QSignalBlocker quiet(combo);
  for (int i = 0; i < combo->count(); ++i) {
    if (auto translated = Retitled(combo->itemText(i)))
      combo->setItemText(i, *translated);
  }
  if (selected >= 0 && selected < combo->count())
    combo->setCurrentIndex(selected);
}

void RetitleText(QWidget* widget) {
  const QMetaObject* meta = widget->metaObject();
  for (const char* name : {"text", "title"}) {
    // Only a group box is looked up by "title"; every other widget only by "text".
    if (qobject_cast<QGroupBox*>(widget) == nullptr && std::string_view(name) == "title")
      continue;
    const int index = meta->indexOfProperty(name);
    if (index < 0)
      continue;
    const QMetaProperty property = meta->property(index);
    // The value must be a writable string property before it is read as text and written back.
    if (!property.isWritable() || property.metaType().id() != QMetaType::QString)
      continue;
    if (auto translated = Retitled(property.read(widget).toString()))
      property.write(widget, *translated);
    // Stops at the first property found, whether or not it was translated.
    return;
  }
}

}  // namespace

QString TranslateText(const QString& text) {
  // The text goes through Translate as UTF-8 and back.
  return QString::fromStdString(Translate(text.toStdString()));
}

QString TranslateText(const char* text) {
  return QString::fromStdString(Translate(text));
}

QString TranslateText(const std::string& text) {
  return QString::fromStdString(Translate(std::string_view(text)));
}

bool IsRetitled(const QWidget* widget) {
  return widget != nullptr && widget->property(kRetitled).toBool();
}

void TranslateWindow(QWidget* dialog) {
  // A dialog already marked is skipped whole, including children added after its first call.
  if (dialog == nullptr || !MarkRetitled(dialog))
    return;
  if (auto title = Retitled(dialog->windowTitle()))
    dialog->setWindowTitle(*title);
  const auto children = dialog->findChildren<QWidget*>();
  for (QWidget* child : children) {
    // The mark is set before the user-text test, so such widgets are marked too and skipped on
    // every later call.
    if (!MarkRetitled(child) || KeepsItsText(child))
      continue;
    if (auto* combo = qobject_cast<QComboBox*>(child))
      RetitleItems(combo);
    RetitleText(child);
  }
}

// With no mark, each call looks up the item texts as they stand at that moment.
void TranslateMenu(QMenu* menu) {
  if (menu == nullptr)
    return;
  const auto actions = menu->actions();
  for (QAction* action : actions) {
    if (action->isSeparator())
      continue;
    if (auto translated = Retitled(action->text()))
      action->setText(*translated);
    // Submenus are handled by the same walk, to any depth.
    if (QMenu* submenu = QMenu::menuInAction(action))
      TranslateMenu(submenu);
  }
}

}  // namespace brevant
