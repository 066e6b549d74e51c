#pragma once

// A file dialog of the screens answered through a ModalAnswerer, as the
// operator answers it: a file name typed into its name field, then its own
// accept.

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QString>
#include <vector>

#include "screens/modal_runner.h"

namespace brevant::testing {

// The next dialog is a file dialog of that mode; it is answered with the file
// (a whole path, as the operator may type it), or cancelled when the file is
// empty. Its name filters, joined as the screen wrote them, go to `filters`.
inline void AnswerFileDialog(ModalAnswerer& answerer, QFileDialog::AcceptMode mode,
                             const QString& file, std::vector<QString>* filters = nullptr) {
  answerer.Queue([mode, file, filters](QDialog& dialog) {
    auto* files = qobject_cast<QFileDialog*>(&dialog);
    ASSERT_NE(files, nullptr) << dialog.objectName().toStdString();
    EXPECT_EQ(files->acceptMode(), mode);
    if (filters != nullptr)
      filters->push_back(files->nameFilters().join(QStringLiteral(";;")));
    if (file.isEmpty()) {
      dialog.reject();
      return;
    }
    auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(file);
    dialog.accept();  // QFileDialog's own accept, as its Open or Save button does
  });
}

}  // namespace brevant::testing
