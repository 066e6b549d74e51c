/*
 * Tests the save-template and load-template dialogs of the anti-theft page against the
 * IniTemplate/Config.ini file in the fixture's folder. A ModalAnswerer runs each queued callback
 * on a dialog that a later button press opens, so the callback types and clicks inside the dialog
 * while the test waits on that press. A NoteAnswerer records every note shown and gives queued
 * answers to them. After each step the tests check the file's exact bytes, the page's fields and
 * switch, and the template name the page remembers. Some tests build a CLoadTemplateDlg on the
 * page directly, to look at its list without pressing the page's button.
 */
#include <QApplication>
#include <QMenu>
#include <QTest>

#include "antitheft_fixture.h"
#include "screens/load_template_dlg.h"
#include "screens/modal_runner.h"
#include "screens/save_template_dlg.h"

namespace brevant::testing {
namespace {

class TemplateDialogsTest : public AntiTheftPageTest {
 protected:
  // The file that every template is saved to, loaded from and deleted from.
  std::filesystem::path File() const { return dir_ / "IniTemplate" / "Config.ini"; }
  // Reads the raw bytes, so the expected strings check the CRLF line ends and the blank line after
  // each section exactly.
  std::string FileText() const { return ReadBytes(File()); }
  void WriteFile(const std::string& text) { dir_.Write("IniTemplate/Config.ini", text); }

  // Presses "Save as template" and saves under the name.
  void SaveAs(const QString& name) {
    // Scoped to this helper, so its callback answers only the dialog that the click below opens.
    ModalAnswerer dialogs;
    dialogs.Queue([&](QDialog& dialog) {
      auto& save = static_cast<CSaveTemplateDlg&>(dialog);
      Type(Child<CTEditGdiplus>(&save, "templateNameEdit"), name);
      Click(Child<CTButtonPicture>(&save, "saveTemplateSave"));
    });
    Click(Button("saveTemplateButton"));
    // Gives the keyboard back to the window, so that typing in the next step does not go to the
    // closed dialog.
    BackToWindow();
  }
  // Presses "Load template" and loads the entry of that text.
  void LoadNamed(const QString& name) {
    ModalAnswerer dialogs;
    dialogs.Queue([&](QDialog& dialog) {
      auto& load = static_cast<CLoadTemplateDlg&>(dialog);
      // If the name is not listed, findText gives -1 and nothing is selected. Load then empties
      // the entries, as the nothing-selected test shows.
      Child<CCustomComboBox>(&load, "templateList")
          ->setCurrentIndex(Child<CCustomComboBox>(&load, "templateList")->findText(name));
      Click(Child<CTButtonPicture>(&load, "loadTemplateLoad"));
    });
    Click(Button("loadTemplateButton"));
    BackToWindow();
  }
  // A dialog the answerer showed takes the keyboard once its window is active;
  // the window takes it back when the dialog closes.
  static void Activate(QWidget* window) {
    window->activateWindow();
    // Waits up to five seconds. A failed ASSERT only returns from this void helper; gtest still
    // records the test as failed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, 5000));
  }
  void BackToWindow() { Activate(&window_); }

  // Collects the texts in list order, so a comparison checks the order as well as the contents.
  static QStringList Items(const CCustomComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
      items << combo->itemText(i);
    return items;
  }
};

TEST_F(TemplateDialogsTest, SaveKeepsTheNetworkEntriesAndRefusesEmptyOrTakenNames) {
  Open({"02:62:00:00:00:01"});
  Type(Edit("lockCodeEdit"), QStringLiteral("1234"));
  Type(Edit("acNameEdit"), QStringLiteral("ac one"));
  NoteAnswerer notes;
  ModalAnswerer dialogs;
  bool pageHidden = false;
  dialogs.Queue([&](QDialog& dialog) {
    auto& save = static_cast<CSaveTemplateDlg&>(dialog);
    // Read inside the callback because the page is hidden only while the dialog is up; it is
    // visible again afterwards.
    pageHidden = !page_->isVisible();
    Activate(&save);
    EXPECT_EQ(save.size(), QSize(420, 152));
    EXPECT_EQ(QApplication::focusWidget(), Child<CTEditGdiplus>(&save, "templateNameEdit"));
    // Pressed with the name still empty: one note is expected, the dialog stays open and focus
    // returns to the name field.
    Click(Child<CTButtonPicture>(&save, "saveTemplateSave"));  // no name yet
    ASSERT_EQ(notes.Notes().size(), 1u);
    EXPECT_EQ(notes.Notes()[0].text, QStringLiteral("Please enter the Template Name!"));
    EXPECT_TRUE(save.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), Child<CTEditGdiplus>(&save, "templateNameEdit"));
    Type(Child<CTEditGdiplus>(&save, "templateNameEdit"), QStringLiteral("Site A"));
    Click(Child<CTButtonPicture>(&save, "saveTemplateSave"));
  });
  Click(Button("saveTemplateButton"));
  EXPECT_TRUE(pageHidden);
  EXPECT_TRUE(page_->isVisible());
  // Untouched DNS fields are kept as they are displayed; never the lock code.
  const std::string siteA =
      "[Site A]\r\nACName=ac one\r\nPrimaryDns=e.g. 8.8.8.8\r\nSecondaryDns=e.g. 8.8.8.8\r\n"
      "SwitchOn=1\r\n\r\n";
  // The lock code is never written. The DNS fields, left untouched, are saved with their
  // placeholder text as the value.
  EXPECT_EQ(FileText(), siteA);

  // Switched off: empty entries whatever the hidden fields hold. A name that
  // differs only in case is another template, listed after the upper-case one.
  Click(Button("protectionSwitch"));
  // The new section is appended after the existing one, so the expected text is siteA plus the new
  // section.
  SaveAs(QStringLiteral("site A"));
  EXPECT_EQ(FileText(),
            siteA + "[site A]\r\nACName=\r\nPrimaryDns=\r\nSecondaryDns=\r\nSwitchOn=0\r\n\r\n");

  // A taken name: the note, the name emptied, the dialog still open.
  const std::string before = FileText();
  // Queues the OK answer for the note about the taken name, so the dialog can go on.
  notes.Queue(CNoteDlg::kOk);
  dialogs.Queue([&](QDialog& dialog) {
    auto& save = static_cast<CSaveTemplateDlg&>(dialog);
    Type(Child<CTEditGdiplus>(&save, "templateNameEdit"), QStringLiteral("Site A"));
    Click(Child<CTButtonPicture>(&save, "saveTemplateSave"));
    EXPECT_EQ(notes.Notes().back().text,
              QStringLiteral("The name Site A has already exists.Please re-enter!"));
    EXPECT_TRUE(save.isVisible());
    // A taken name clears the name field instead of overwriting the template.
    EXPECT_TRUE(Child<CTEditGdiplus>(&save, "templateNameEdit")->text().isEmpty());
    Click(Child<CTButtonPicture>(&save, "saveTemplateCancel"));
  });
  Click(Button("saveTemplateButton"));
  // A cancel writes nothing, and the page's lock code survives the dialog.
  EXPECT_EQ(FileText(), before);
  EXPECT_EQ(Edit("lockCodeEdit")->text(), QStringLiteral("1234"));
}

TEST_F(TemplateDialogsTest, LoadListsInByteOrderPutsTheTemplateBackAndPreselectsItNextTime) {
  // Sections are written in the order b, a, B, and B's SwitchOn is "yes", so the list order and
  // the switch parsing can be checked separately.
  WriteFile(
      "[b]\r\nSwitchOn=1\r\nACName=ac b\r\nPrimaryDns=e.g. 8.8.8.8\r\nSecondaryDns=8.8.4.4\r\n"
      "[a]\r\nSwitchOn=0\r\nACName=ac a\r\n"
      "[B]\r\nSwitchOn=yes\r\n");
  Open({"02:62:00:00:00:01"});
  Type(Edit("lockCodeEdit"), QStringLiteral("1234"));
  Type(Edit("confirmLockCodeEdit"), QStringLiteral("1234"));
  {
    CLoadTemplateDlg load(*page_);
    load.show();
    // Byte order puts 'B' (0x42) before 'a' (0x61) and 'a' before 'b' (0x62), regardless of the
    // order in the file.
    EXPECT_EQ(Items(Child<CCustomComboBox>(&load, "templateList")),
              (QStringList{QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("b")}));
    // No template has been loaded yet, so nothing is preselected and the delete button stays
    // hidden until an item is chosen.
    EXPECT_EQ(Child<CCustomComboBox>(&load, "templateList")->currentIndex(), -1);
    EXPECT_FALSE(Child<CTButtonPicture>(&load, "deleteTemplateButton")->isVisible());
    Child<CCustomComboBox>(&load, "templateList")->setCurrentIndex(2);
    // Waited for, not checked at once: the button appears some time after the selection changes.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Child<CTButtonPicture>(&load, "deleteTemplateButton")->isVisible(); }, 2000));
  }

  LoadNamed(QStringLiteral("b"));
  EXPECT_TRUE(page_->SwitchOn());
  // A load clears both lock-code fields, whatever was typed in them.
  EXPECT_TRUE(Edit("lockCodeEdit")->text().isEmpty());
  EXPECT_TRUE(Edit("confirmLockCodeEdit")->text().isEmpty());
  EXPECT_EQ(Edit("acNameEdit")->text(), QStringLiteral("ac b"));
  // The saved placeholder comes back as a real value and still means "none".
  EXPECT_FALSE(Edit("primaryDnsEdit")->IsShowingPlaceholder());
  EXPECT_EQ(Edit("primaryDnsEdit")->text(), QStringLiteral("e.g. 8.8.8.8"));
  EXPECT_EQ(page_->LastTemplateName(), "b");
  Edit("lockCodeEdit")->setText(QStringLiteral("1234"));
  Edit("confirmLockCodeEdit")->setText(QStringLiteral("1234"));
  EXPECT_EQ(
      AntiTheftCommandText(page_->Fields()),
      R"({"Lockcode":"1234","Enable":"1","ACName":"ac b","DNS1":"0.0.0.0","DNS2":"8.8.4.4"})");

  // Any SwitchOn but "1" is off; the switch layout runs after the load.
  LoadNamed(QStringLiteral("B"));
  // "yes" is not "1", so the switch is off.
  EXPECT_FALSE(page_->SwitchOn());
  // The page is in its collapsed layout, the AC name is hidden and focus is on the lock code.
  EXPECT_EQ(page_->height(), CAntiTheftProtectionDlg::kCollapsedHeight);
  EXPECT_FALSE(Edit("acNameEdit")->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), Edit("lockCodeEdit"));

  CLoadTemplateDlg again(*page_);
  // A new dialog preselects the last loaded name, "B".
  EXPECT_EQ(Child<CCustomComboBox>(&again, "templateList")->currentText(), QStringLiteral("B"));
}

TEST_F(TemplateDialogsTest, LoadWithNothingSelectedEmptiesTheEntriesAndTurnsTheSwitchOff) {
  WriteFile("[x]\r\nSwitchOn=1\r\nACName=ac x\r\n");
  Open({"02:62:00:00:00:01"});
  // A remembered name that is not in the file, so no item can be preselected.
  page_->SetLastTemplateName("gone");
  Type(Edit("lockCodeEdit"), QStringLiteral("1234"));
  Type(Edit("acNameEdit"), QStringLiteral("ac"));
  Type(Edit("primaryDnsEdit"), QStringLiteral("1.1.1.1"));
  // First a file with one template and nothing selected, then an empty file. Both must empty the
  // entries and keep the remembered name.
  for (const char* file : {"[x]\r\nSwitchOn=1\r\n", ""}) {  // a list, and an empty one
    WriteFile(file);
    ModalAnswerer dialogs;
    dialogs.Queue([&](QDialog& dialog) {
      auto& load = static_cast<CLoadTemplateDlg&>(dialog);
      EXPECT_EQ(Child<CCustomComboBox>(&load, "templateList")->currentIndex(), -1);
      Click(Child<CTButtonPicture>(&load, "loadTemplateLoad"));
      // Load with no selection still accepts the dialog.
      EXPECT_EQ(load.result(), QDialog::Accepted);
    });
    Click(Button("loadTemplateButton"));
    EXPECT_FALSE(page_->SwitchOn());
    for (CTEditGdiplus* edit :
         {Edit("lockCodeEdit"), Edit("confirmLockCodeEdit"), Edit("acNameEdit"),
          Edit("primaryDnsEdit"), Edit("secondaryDnsEdit")})
      EXPECT_TRUE(edit->text().isEmpty()) << edit->objectName().toStdString();
    EXPECT_EQ(page_->LastTemplateName(), "gone");
  }
}

// Cancel on the first pass and the close button on the second. Even with an item selected, neither
// applies it.
TEST_F(TemplateDialogsTest, CancelAndCloseLeaveThePageAsItWas) {
  WriteFile("[x]\r\nSwitchOn=0\r\n");
  Open({"02:62:00:00:00:01"});
  Type(Edit("lockCodeEdit"), QStringLiteral("1234"));
  for (int i = 0; i < 2; ++i) {
    ModalAnswerer dialogs;
    dialogs.Queue([&](QDialog& dialog) {
      auto& load = static_cast<CLoadTemplateDlg&>(dialog);
      Child<CCustomComboBox>(&load, "templateList")->setCurrentIndex(0);
      Click(i == 0 ? Child<CTButtonPicture>(&load, "loadTemplateCancel")
                   : Child<CTButtonPicture>(&load, "loadTemplateClose"));
    });
    Click(Button("loadTemplateButton"));
    // The [x] template has SwitchOn=0, yet the switch stays on, showing that nothing was loaded.
    EXPECT_TRUE(page_->SwitchOn());
    EXPECT_EQ(Edit("lockCodeEdit")->text(), QStringLiteral("1234"));
    EXPECT_EQ(page_->LastTemplateName(), "");
    EXPECT_TRUE(page_->isVisible());
  }
}

TEST_F(TemplateDialogsTest, DeleteNeedsNoConfirmationAndLooksTheNameUpTrimmed) {
  // The section name " b " has spaces around it, so the list and the file lookup can be checked
  // against each other.
  WriteFile("[ b ]\r\nSwitchOn=1\r\n[A]\r\nSwitchOn=1\r\n[c]\r\nSwitchOn=0\r\n");
  Open({"02:62:00:00:00:01"});
  NoteAnswerer notes;
  {
    CLoadTemplateDlg load(*page_);
    load.show();
    CCustomComboBox* list = Child<CCustomComboBox>(&load, "templateList");
    ASSERT_EQ(Items(list),
              (QStringList{QStringLiteral(" b "), QStringLiteral("A"), QStringLiteral("c")}));
    list->setCurrentIndex(2);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Child<CTButtonPicture>(&load, "deleteTemplateButton")->isVisible(); }, 2000));
    Click(Child<CTButtonPicture>(&load, "deleteTemplateButton"));
    EXPECT_EQ(Items(list), (QStringList{QStringLiteral(" b "), QStringLiteral("A")}));
    // After the last item is deleted, the selection moves to the first item.
    EXPECT_EQ(list->currentIndex(), 0);
    // Deleting rewrites the whole file, with a blank line after every section that remains.
    EXPECT_EQ(FileText(), "[ b ]\r\nSwitchOn=1\r\n\r\n[A]\r\nSwitchOn=1\r\n\r\n");

    // " b " leaves the list, but "b" is what is removed from the file.
    Click(Child<CTButtonPicture>(&load, "deleteTemplateButton"));
    EXPECT_EQ(Items(list), QStringList{QStringLiteral("A")});
    EXPECT_EQ(FileText(), "[ b ]\r\nSwitchOn=1\r\n\r\n[A]\r\nSwitchOn=1\r\n\r\n");
    Click(Child<CTButtonPicture>(&load, "deleteTemplateButton"));
    EXPECT_TRUE(Items(list).isEmpty());
    // With the list empty the delete button hides again, while the dialog stays open.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !Child<CTButtonPicture>(&load, "deleteTemplateButton")->isVisible(); }, 2000));
    EXPECT_TRUE(load.isVisible());
  }
  // No delete step showed a confirmation note.
  EXPECT_TRUE(notes.Notes().empty());
  // It shows again at the next opening.
  CLoadTemplateDlg again(*page_);
  // " b " is listed again because its section is still in the file.
  EXPECT_EQ(Items(Child<CCustomComboBox>(&again, "templateList")),
            QStringList{QStringLiteral(" b ")});
}

TEST_F(TemplateDialogsTest, AFileThatCannotBeReadIsReportedAndNothingIsListedOrSaved) {
  Open({"02:62:00:00:00:01"});
  struct Case {
    const char* file;  // nullptr: no file
    std::string message;
  };
  const Case cases[] = {
      {nullptr, "Cannot open file: " + File().string() + " does not exist"},
      {"[x]\r\nSwitchOn=1\r\n; two\r\n[x]\r\n", "Duplicate section \"x\" found at line 4"},
  };
  for (const Case& c : cases) {
    // Removed first, so the nullptr case really has no file.
    std::filesystem::remove(File());
    if (c.file != nullptr)
      WriteFile(c.file);
    NoteAnswerer notes;
    {
      CLoadTemplateDlg load(*page_);
      // The read error is noted when the dialog is built, and the list stays empty.
      ASSERT_EQ(notes.Notes().size(), 1u) << c.message;
      EXPECT_EQ(notes.Notes()[0].text.toStdString(), c.message);
      EXPECT_EQ(Child<CCustomComboBox>(&load, "templateList")->count(), 0);
    }
    ModalAnswerer dialogs;
    dialogs.Queue([&](QDialog& dialog) {
      auto& save = static_cast<CSaveTemplateDlg&>(dialog);
      Type(Child<CTEditGdiplus>(&save, "templateNameEdit"), QStringLiteral("new"));
      // Each press of Save gives the same note and leaves the dialog open. With the one note from
      // the load dialog, that makes three notes in all.
      for (int press = 0; press < 2; ++press) {
        Click(Child<CTButtonPicture>(&save, "saveTemplateSave"));
        EXPECT_TRUE(save.isVisible());
        EXPECT_EQ(notes.Notes().back().text.toStdString(), c.message);
      }
    });
    Click(Button("saveTemplateButton"));
    EXPECT_EQ(notes.Notes().size(), 3u);
    // A failed save never creates the file, and it leaves an existing file's bytes unchanged.
    EXPECT_EQ(std::filesystem::exists(File()), c.file != nullptr);
    if (c.file != nullptr) {
      EXPECT_EQ(FileText(), c.file);
    }
  }
}

// Template names come from a file every operator writes: one that looks
// like HTML is listed, and named in a note, as the characters it is.
TEST_F(TemplateDialogsTest, ATemplateNameThatLooksLikeHtmlIsShownAsItIs) {
  Open({"02:62:00:00:00:01"});
  const QString bold = QStringLiteral("<b>x</b>");
  const QString picture = QStringLiteral("<img src=x>");
  SaveAs(bold);
  SaveAs(picture);
  ModalAnswerer dialogs;
  dialogs.Queue([&](QDialog& dialog) {
    // Both names are listed exactly as saved, tags included.
    EXPECT_EQ(Items(Child<CCustomComboBox>(&dialog, "templateList")), (QStringList{bold, picture}));
    Click(Child<CTButtonPicture>(&dialog, "loadTemplateCancel"));
  });
  Click(Button("loadTemplateButton"));
  BackToWindow();
  // Saving the name again: the note names it, in a label that takes no HTML.
  NoteAnswerer notes;
  // Starts as RichText, so the check at the end shows that the label's format was actually read.
  Qt::TextFormat format = Qt::RichText;
  notes.Queue([&](CNoteDlg& note) {
    format = Child<CTStaticGdiplus>(&note, "noteText")->textFormat();
    // OK closes the note, so the callback can go on to Cancel.
    return CNoteDlg::kOk;
  });
  ModalAnswerer again;
  again.Queue([&](QDialog& dialog) {
    Type(Child<CTEditGdiplus>(&dialog, "templateNameEdit"), bold);
    Click(Child<CTButtonPicture>(&dialog, "saveTemplateSave"));
    Click(Child<CTButtonPicture>(&dialog, "saveTemplateCancel"));
  });
  Click(Button("saveTemplateButton"));
  BackToWindow();
  ASSERT_EQ(notes.Notes().size(), 1u);
  EXPECT_EQ(notes.Notes()[0].text,
            QStringLiteral("The name <b>x</b> has already exists.Please re-enter!"));
  EXPECT_EQ(format, Qt::PlainText);
}

TEST_F(TemplateDialogsTest, ARightClickOnTheListOffersEditWhichDoesNothing) {
  WriteFile("[x]\r\nSwitchOn=1\r\n");
  Open({"02:62:00:00:00:01"});
  CLoadTemplateDlg load(*page_);
  load.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&load));
  // The event is at (20, 10) in the combo box's own coordinates, with the matching global
  // position.
  QContextMenuEvent event(
      QContextMenuEvent::Mouse, QPoint(20, 10),
      Child<CCustomComboBox>(&load, "templateList")->mapToGlobal(QPoint(20, 10)));
  QApplication::sendEvent(Child<CCustomComboBox>(&load, "templateList"), &event);
  QMenu* menu = load.findChild<QMenu*>(QStringLiteral("templateMenu"));
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Edit"));
  // Triggering Edit leaves the dialog open and the file byte for byte as it was.
  menu->actions()[0]->trigger();
  menu->hide();
  EXPECT_TRUE(load.isVisible());
  EXPECT_EQ(FileText(), "[x]\r\nSwitchOn=1\r\n");
}

TEST_F(TemplateDialogsTest, ATemplateWithoutDnsStopsAtPrimaryDnsUntilAnAddressOrTheFieldIsVisited) {
  const std::string mac = "02:62:00:00:00:01";
  // The simulated device accepts the lock code 1234, so the final Apply can succeed.
  Devices({"mac=" + mac + ",lock=1234"});
  Open({mac});
  Click(Button("protectionSwitch"));
  // A template saved with the switch off has empty DNS entries; loading it back puts truly empty
  // text in the fields.
  SaveAs(QStringLiteral("off"));
  LoadNamed(QStringLiteral("off"));
  Click(Button("protectionSwitch"));
  ASSERT_TRUE(page_->SwitchOn());
  Type(Edit("lockCodeEdit"), QStringLiteral("1234"));
  Type(Edit("confirmLockCodeEdit"), QStringLiteral("1234"));
  Type(Edit("acNameEdit"), QStringLiteral("ac"));
  EXPECT_TRUE(Edit("primaryDnsEdit")->text().isEmpty());
  // The loaded empty value is not the placeholder, so Apply rejects the primary DNS.
  EXPECT_FALSE(Edit("primaryDnsEdit")->IsShowingPlaceholder());

  NoteAnswerer notes;
  // Focus starts on the AC name, so the check below shows that the rejection moved focus to the
  // primary DNS field.
  Edit("acNameEdit")->setFocus(Qt::MouseFocusReason);
  Click(Button("applyButton"));
  EXPECT_EQ(notes.Notes().back().text, QStringLiteral("The Primary DNS is invalid!"));
  EXPECT_EQ(QApplication::focusWidget(), Edit("primaryDnsEdit"));
  // One way on: an address typed in.
  QTest::keyClicks(Edit("primaryDnsEdit"), QStringLiteral("9.9.9.9"));
  Click(Button("applyButton"));
  EXPECT_EQ(notes.Notes().back().text, QStringLiteral("The Secondary DNS is invalid!"));
  EXPECT_EQ(QApplication::focusWidget(), Edit("secondaryDnsEdit"));
  // The other: the field entered and left empty shows the placeholder again
  // (pressing Apply leaves it).
  Click(Button("applyButton"));
  EXPECT_TRUE(Edit("secondaryDnsEdit")->IsShowingPlaceholder());
  EXPECT_EQ(notes.Notes().back().text,
            QStringLiteral("Are you sure you want to apply configuration?"));
  EXPECT_EQ(WaitForAntiTheft(mac, OPERATE_SUCCESS), OPERATE_SUCCESS);
  EXPECT_EQ(Received(mac),
            R"({"Lockcode":"1234","Enable":"1","ACName":"ac","DNS1":"9.9.9.9","DNS2":"0.0.0.0"})");
}

}  // namespace
}  // namespace brevant::testing
