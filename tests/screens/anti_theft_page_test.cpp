/*
 * Drives the anti-theft page through its fixture. Each test opens the page on a list of target
 * MACs, types into its edits and clicks its buttons, then checks geometry, notes, host calls,
 * store statuses and what the simulated devices received. Open shows the window, sets the targets
 * and calls Entered. Tests that deliver call Devices first, so the store already holds discovered
 * rows. CountJobs or SetThreadStarter replaces how the link starts jobs. NoteAnswerer collects the
 * notes shown while it lives, and Queue picks an answer. host_.calls lists the page's requests to
 * the main window in order.
 */
#include <QApplication>
#include <QTest>

#include "antitheft_fixture.h"
#include "screens/modal_runner.h"
#include "screens/note_dlg.h"
#include "screens/skin_files.h"

namespace brevant::testing {
namespace {

using Call = FakePageHost::Call;

// Four device MACs used as plan addresses and as target lists; in these tests kD is never a
// target.
const std::string kA = "02:62:00:00:00:01";
const std::string kB = "02:62:00:00:00:02";
const std::string kC = "02:62:00:00:00:03";
const std::string kD = "02:62:00:00:00:04";

// Builds a devsim plan text. For example, Plan(kA) gives "mac=02:62:00:00:00:01,lock=1234", and
// Plan(kA, "Lock-9") gives the same MAC with lock Lock-9.
std::string Plan(const std::string& mac, const std::string& lock = "1234") {
  return "mac=" + mac + ",lock=" + lock;
}

// Going off shrinks the page from 426 to 278 high and moves its top from 57 to 131, since
// (540-426)/2 = 57 and (540-278)/2 = 131 in the 540-high window. It hides the fields used only
// when on and lifts the lower rows. Going on restores every rectangle exactly. The left edge stays
// 198, the floor of (817-420)/2.
TEST_F(AntiTheftPageTest, SwitchLayoutCollapsesMovesAndRestores) {
  Open({kA});
  // Created with the switch on: the full page, centred in the window.
  EXPECT_TRUE(page_->SwitchOn());
  EXPECT_EQ(page_->geometry(), QRect(198, 57, 420, 426));
  // One control's expected rectangle in page coordinates for each switch state, compared with
  // geometry() of the child with that object name.
  struct Spot {
    const char* name;
    QRect full;
    QRect off;  // empty: hidden when off
  };
  const Spot spots[] = {
      {"antiTheftTitle", {22, 11, 144, 18}, {22, 11, 144, 18}},
      {"loadTemplateButton", {160, 48, 108, 24}, {160, 48, 108, 24}},
      {"lockCodeEdit", {163, 88, 180, 24}, {163, 88, 180, 24}},
      {"confirmLockCodeEdit", {163, 124, 180, 24}, {}},
      {"confirmLockCodeLabel", {38, 127, 113, 18}, {}},
      {"lockCodeExplanation", {163, 154, 180, 56}, {163, 124, 180, 56}},
      {"protectionLabel", {23, 224, 128, 18}, {23, 199, 128, 18}},
      {"protectionSwitch", {163, 226, 28, 16}, {163, 201, 28, 16}},
      {"acNameEdit", {163, 258, 180, 24}, {}},
      {"primaryDnsLabel", {76, 297, 75, 18}, {}},
      {"secondaryDnsEdit", {163, 330, 180, 24}, {}},
      {"antiTheftBottomSeparator", {0, 370, 420, 1}, {0, 231, 420, 1}},
      {"cancelButton", {252, 386, 71, 27}, {252, 244, 71, 27}},
      {"applyButton", {332, 386, 67, 27}, {332, 244, 67, 27}},
  };
  // Visibility must match whether the expected rectangle is null, and shown controls must sit
  // exactly there. Focus must be on the lock code edit after every toggle, so clicking the switch
  // must not leave focus on it.
  auto check = [&](bool on) {
    for (const Spot& spot : spots) {
      QWidget* control = Child(page_, spot.name);
      ASSERT_NE(control, nullptr) << spot.name;
      const QRect expected = on ? spot.full : spot.off;
      EXPECT_EQ(control->isVisible(), !expected.isNull()) << spot.name << (on ? " on" : " off");
      if (!expected.isNull()) {
        EXPECT_EQ(control->geometry(), expected) << spot.name << (on ? " on" : " off");
      }
    }
    EXPECT_EQ(QApplication::focusWidget(), Edit("lockCodeEdit"));
  };
  check(true);
  // Each required mark stands right before its label's text, on its table row.
  for (auto [mark, label, y] : {std::tuple{"lockCodeMark", "lockCodeLabel", 93},
                                std::tuple{"confirmLockCodeMark", "confirmLockCodeLabel", 129},
                                std::tuple{"acNameMark", "acNameLabel", 263}}) {
    // The label text is right-aligned, so its first pixel is right()+1 minus the text's advance.
    // The mark must end two pixels before that: a mark whose right() is 100 needs the text to
    // start at 102, leaving one blank column.
    auto* text = static_cast<CTStaticGdiplus*>(Child(page_, label));
    const QRect at = Child(page_, mark)->geometry();
    EXPECT_EQ(at.size(), QSize(7, 7)) << mark;
    EXPECT_EQ(at.y(), y) << mark;
    const int start =
        text->geometry().right() + 1 - QFontMetrics(text->font()).horizontalAdvance(text->text());
    EXPECT_EQ(at.right() + 2, start) << mark;
  }

  Click(Button("protectionSwitch"));
  EXPECT_FALSE(page_->SwitchOn());
  // Switched off, the page is recentred vertically: (540-278)/2 = 131.
  EXPECT_EQ(page_->geometry(), QRect(198, 131, 420, 278));
  check(false);
  // The notes stay where they were, below the collapsed page's edge.
  EXPECT_EQ(Child(page_, "primaryDnsOptional")->geometry(), QRect(349, 297, 53, 18));
  // The switch's normal picture follows its state: the off image here, the on image after
  // switching back, both read from the page's skin directory.
  EXPECT_EQ(Button("protectionSwitch")->StatePicture(ControlState::Normal).toImage(),
            LoadSkinPixmap(brevant::SkinFile(page_->Directory(), "btn_switch_off.png")).toImage());

  Click(Button("protectionSwitch"));
  EXPECT_EQ(page_->geometry(), QRect(198, 57, 420, 426));
  check(true);
  EXPECT_EQ(Button("protectionSwitch")->StatePicture(ControlState::Normal).toImage(),
            LoadSkinPixmap(brevant::SkinFile(page_->Directory(), "btn_switch_on.png")).toImage());
}

// Each static label must wrap to its expected line count (4 for lockCodeExplanation, 2 for
// keepDeliveringCaption, 1 otherwise), and its wanted height must fit its box. Each picture
// button's caption must leave at least 8 pixels spare, so a 59-wide caption fits a 67-wide button.
TEST_F(AntiTheftPageTest, EveryTextFitsItsBox) {
  Open({kA});
  for (CTStaticGdiplus* label : page_->findChildren<CTStaticGdiplus*>()) {
    const std::size_t lines = label->objectName() == QStringLiteral("lockCodeExplanation")     ? 4
                              : label->objectName() == QStringLiteral("keepDeliveringCaption") ? 2
                                                                                               : 1;
    EXPECT_EQ(label->Lines().size(), lines)
        << label->objectName().toStdString() << " needs " << label->sizeHint().width() << " x "
        << label->sizeHint().height() << ", has " << label->width() << " x " << label->height();
    // A required mark's box is 7 x 7: its star is drawn in the upper part of a line.
    if (label->text() != QStringLiteral("*")) {
      EXPECT_LE(label->sizeHint().height(), label->height()) << label->objectName().toStdString();
    }
  }
  for (CTButtonPicture* button : page_->findChildren<CTButtonPicture*>()) {
    const int caption = QFontMetrics(button->CaptionFont()).horizontalAdvance(button->text());
    EXPECT_LE(caption + 8, button->width()) << button->objectName().toStdString();
  }
}

// Limits apply to typing only. The three text edits stop at 32 characters and the primary DNS edit
// at 15, while template values pass whole.
TEST_F(AntiTheftPageTest, TypingIsLimitedAndDnsFieldsShowTheirPlaceholder) {
  Open({kA});
  for (CTEditGdiplus* dns : {Edit("primaryDnsEdit"), Edit("secondaryDnsEdit")}) {
    EXPECT_TRUE(dns->IsShowingPlaceholder());
    EXPECT_EQ(dns->text(), QStringLiteral("e.g. 8.8.8.8"));
    EXPECT_EQ(dns->PlaceholderColor(), QColor(128, 128, 128));
  }
  // The placeholder is the field's text while shown: the command says "no address".
  EXPECT_EQ(page_->Fields().primaryDns, "e.g. 8.8.8.8");

  // Typing 40 characters into each edit keeps only the first 32.
  const QString forty(40, QLatin1Char('x'));
  for (CTEditGdiplus* edit :
       {Edit("lockCodeEdit"), Edit("confirmLockCodeEdit"), Edit("acNameEdit")}) {
    Type(edit, forty);
    EXPECT_EQ(edit->text().size(), 32) << edit->objectName().toStdString();
  }
  // 19 characters are typed and 15 kept ("1111.2222.3333."), which is the length of the longest
  // dotted IPv4 address, 255.255.255.255.
  Type(Edit("primaryDnsEdit"), QStringLiteral("1111.2222.3333.4444"));
  EXPECT_EQ(Edit("primaryDnsEdit")->text(), QStringLiteral("1111.2222.3333."));

  // Entering a field that shows the placeholder empties it; leaving it empty puts it back.
  Type(Edit("secondaryDnsEdit"), QString());
  EXPECT_TRUE(Edit("secondaryDnsEdit")->text().isEmpty());
  // Focus moves away while the secondary DNS edit is empty, so its placeholder returns.
  Edit("lockCodeEdit")->setFocus(Qt::MouseFocusReason);
  EXPECT_TRUE(Edit("secondaryDnsEdit")->IsShowingPlaceholder());

  // A template's texts are not cut.
  TemplateValues values;
  // ApplyTemplate writes straight into the edits. The 40-character AC name survives whole and the
  // IPv6 address replaces the placeholder. Both lock code edits, filled with 32 characters above,
  // come back empty.
  values.switchOn = true;
  values.acName = std::string(40, 'a');
  values.primaryDns = "2001:db8:0:0:0:0:0:1";
  page_->ApplyTemplate(values);
  EXPECT_EQ(Edit("acNameEdit")->text().size(), 40);
  EXPECT_EQ(page_->Fields().primaryDns, values.primaryDns);
  EXPECT_TRUE(Edit("lockCodeEdit")->text().isEmpty());
  EXPECT_TRUE(Edit("confirmLockCodeEdit")->text().isEmpty());
}

TEST_F(AntiTheftPageTest, AFailedRuleShowsItsNoteAndFocusesItsField) {
  Open({kA});
  struct Case {
    const char* lock;
    const char* confirm;
    const char* acName;
    const char* primary;  // nullptr: untouched
    const char* message;
    const char* focus;
  };
  const Case cases[] = {
      {"", "", "", nullptr, "Please input the Lock Code information!", "lockCodeEdit"},
      {"ab cd", "", "", nullptr,
       "The input Lock Code cannot contain space characters and special characters \" or \\ ",
       "lockCodeEdit"},
      {"Abcd", "abcd", "ac", nullptr, "The input information of the two is inconsistent!",
       "confirmLockCodeEdit"},
      {"abcd", "abcd", "", nullptr, "Please input the AC Name information!", "acNameEdit"},
      {"abcd", "abcd", "a\"c", nullptr,
       "The input AC Name cannot contain special characters \" or \\ ", "acNameEdit"},
      {"abcd", "abcd", "ac one", "256.1.1.1", "The Primary DNS is invalid!", "primaryDnsEdit"},
  };
  // The page is not reopened between cases, so each case sets every field it relies on.
  for (const Case& c : cases) {
    Edit("lockCodeEdit")->setText(QString::fromUtf8(c.lock));
    Edit("confirmLockCodeEdit")->setText(QString::fromUtf8(c.confirm));
    Edit("acNameEdit")->setText(QString::fromUtf8(c.acName));
    // SetRealText puts an address in place of the placeholder, here only for the DNS case.
    if (c.primary != nullptr)
      Edit("primaryDnsEdit")->SetRealText(QString::fromUtf8(c.primary));
    Edit("secondaryDnsEdit")->setFocus();  // away from every field a rule names
    NoteAnswerer notes;
    Click(Button("applyButton"));
    ASSERT_EQ(notes.Notes().size(), 1u) << c.message;
    EXPECT_EQ(notes.Notes()[0].title, QStringLiteral("Note"));
    EXPECT_EQ(notes.Notes()[0].text.toStdString(), c.message);
    EXPECT_FALSE(notes.Notes()[0].withCancel);
    EXPECT_EQ(QApplication::focusWidget(), Child(page_, c.focus)) << c.message;
  }
  // No failed rule reaches the host or hides the page.
  EXPECT_TRUE(host_.calls.empty());
  EXPECT_TRUE(page_->isVisible());
}

TEST_F(AntiTheftPageTest, SwitchedOffSendsOnlyTheLockCodeWhateverTheHiddenFieldsHold) {
  Devices({Plan(kA, "Lock-9")});
  CountJobs();
  Open({kA});
  // These entries are made while the switch is on, so they sit in hidden fields when Apply is
  // clicked.
  Type(Edit("confirmLockCodeEdit"), QStringLiteral("other"));
  Type(Edit("acNameEdit"), QStringLiteral("hidden ac"));
  Type(Edit("primaryDnsEdit"), QStringLiteral("1.2.3.4"));
  Type(Edit("secondaryDnsEdit"), QStringLiteral("nonsense"));
  Click(Button("protectionSwitch"));
  Type(Edit("lockCodeEdit"), QStringLiteral("Lock-9"));

  // The device list is told before it is shown, and both before any status changes.
  std::vector<std::int32_t> statusAtCalls;
  // onCall runs inside each host call, so statusAtCalls takes kA's row at exactly those moments.
  host_.onCall = [&] { statusAtCalls.push_back(Row(kA).antiTheftStatus); };
  NoteAnswerer notes;
  Click(Button("applyButton"));
  ASSERT_EQ(notes.Notes().size(), 1u);
  EXPECT_EQ(notes.Notes()[0].text, QStringLiteral("Are you sure you want to apply configuration?"));
  EXPECT_TRUE(notes.Notes()[0].withCancel);
  // Answering OK leads to two host calls: DeliveryStarted for this page, then ShowPage for the
  // device list.
  ASSERT_EQ(host_.calls.size(), 2u);
  EXPECT_EQ(host_.calls[0].kind, Call::Started);
  EXPECT_EQ(host_.calls[0].page, PageId::AntiTheft);
  EXPECT_EQ(host_.calls[1].kind, Call::Show);
  EXPECT_EQ(host_.calls[1].page, PageId::DeviceList);
  EXPECT_EQ(statusAtCalls, (std::vector<std::int32_t>{WAIT_OPERATE, WAIT_OPERATE}));
  EXPECT_EQ(JobsStarted(), 1);

  // Received reads the file the simulator wrote under received/ in a folder named by the MAC
  // without colons.
  EXPECT_EQ(WaitForAntiTheft(kA, OPERATE_SUCCESS), OPERATE_SUCCESS);
  EXPECT_EQ(Received(kA),
            R"({"Lockcode":"Lock-9","Enable":"0","ACName":"","DNS1":"0.0.0.0","DNS2":"0.0.0.0"})");
  // The hidden fields keep what they held.
  EXPECT_EQ(Edit("acNameEdit")->text(), QStringLiteral("hidden ac"));
}

// The three targets, listed C, A, B, get one job each. The serial thread starter makes each job
// finish before the next begins, so the wire order must equal the list order.
TEST_F(AntiTheftPageTest, ThreeTargetsGetOneJobEachInListOrderWithOneCommand) {
  Devices({Plan(kA), Plan(kB), Plan(kC), Plan(kD)});
  ASSERT_TRUE(store_.SetParaStatus(kD, OPERATE_FAIL));  // an earlier delivery's verdict
  // Each job runs to its end before the next starts, so the wire shows the start order.
  station_.Link().SetThreadStarter([](std::function<void()> job) {
    // Joining at once runs the job to its end before the starter returns; returning true reports
    // that the job started.
    std::thread(std::move(job)).join();
    return true;
  });
  Open({kC, kA, kB});
  Type(Edit("lockCodeEdit"), QStringLiteral("1234"));
  Type(Edit("confirmLockCodeEdit"), QStringLiteral("1234"));
  Type(Edit("acNameEdit"), QStringLiteral("AC one"));
  // The leading space is kept and reaches DNS1 as typed.
  Type(Edit("primaryDnsEdit"), QStringLiteral(" 8.8.8.8"));
  NoteAnswerer notes;
  Click(Button("applyButton"));
  ASSERT_EQ(notes.Notes().size(), 1u);

  const std::string command =
      R"({"Lockcode":"1234","Enable":"1","ACName":"AC one","DNS1":" 8.8.8.8","DNS2":"0.0.0.0"})";
  // CommandsByDevice counts each device once however often its command is resent. Waiting for at
  // least three and then requiring exactly three would show a command to a fourth device.
  ASSERT_TRUE(QTest::qWaitFor([&] { return CommandsByDevice().size() >= 3; }, 10000));
  const auto sent = CommandsByDevice();
  ASSERT_EQ(sent.size(), 3u);
  const std::string order[] = {kC, kA, kB};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[i].first, order[i]) << "job " << i + 1;
    EXPECT_EQ(sent[i].second, command) << "job " << i + 1;
  }
  for (const std::string& mac : order)
    EXPECT_EQ(WaitForAntiTheft(mac, OPERATE_SUCCESS), OPERATE_SUCCESS) << mac;
  // The device that is no target keeps its own last verdict, and got nothing.
  EXPECT_EQ(Row(kD).paraStatus, OPERATE_FAIL);
  // paraStatus and antiTheftStatus are separate columns: the failure set earlier is still in one,
  // and the other is unchanged at WAIT_OPERATE.
  EXPECT_EQ(Row(kD).antiTheftStatus, WAIT_OPERATE);
  EXPECT_EQ(Received(kD), "");
}

// Declining the confirmation, or leaving by Cancel or the close button, sends nothing and changes
// no status. The typed lock code and the off switch stay on the page.
TEST_F(AntiTheftPageTest, CancelledConfirmationAndCancelChangeNothing) {
  Devices({Plan(kA)});
  // A success in a different status column must still be there at the end.
  ASSERT_TRUE(store_.SetLogoStatus(kA, OPERATE_SUCCESS));
  CountJobs();
  Open({kA});
  Click(Button("protectionSwitch"));
  Type(Edit("lockCodeEdit"), QStringLiteral("1234"));
  {
    NoteAnswerer notes;
    // Answering Cancel stops Apply after its one note: no host call, and the page stays shown.
    notes.Queue(CNoteDlg::kCancel);
    Click(Button("applyButton"));
    EXPECT_EQ(notes.Notes().size(), 1u);
  }
  EXPECT_TRUE(host_.calls.empty());
  EXPECT_TRUE(page_->isVisible());

  // Both leave buttons go straight to the device list with no note.
  for (QAbstractButton* leave : {static_cast<QAbstractButton*>(Button("cancelButton")),
                                 static_cast<QAbstractButton*>(Button("antiTheftClose"))}) {
    host_.calls.clear();
    NoteAnswerer notes;
    Click(leave);
    EXPECT_TRUE(notes.Notes().empty());
    ASSERT_EQ(host_.calls.size(), 1u);
    EXPECT_EQ(host_.calls[0].kind, Call::Show);
    EXPECT_EQ(host_.calls[0].page, PageId::DeviceList);
  }
  EXPECT_EQ(JobsStarted(), 0);
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(Row(kA).logoStatus, OPERATE_SUCCESS);
  EXPECT_EQ(Row(kA).antiTheftStatus, WAIT_OPERATE);
  EXPECT_EQ(Edit("lockCodeEdit")->text(), QStringLiteral("1234"));
  EXPECT_FALSE(page_->SwitchOn());
}

// A second opening keeps every edit's contents but takes the new target list and puts focus back
// on the lock code edit. Apply then sends kB the same command kA got.
TEST_F(AntiTheftPageTest, TheSecondOpeningShowsThePreviousEntriesForNewTargets) {
  Devices({Plan(kA), Plan(kB)});
  Open({kA});
  Type(Edit("lockCodeEdit"), QStringLiteral("1234"));
  Type(Edit("confirmLockCodeEdit"), QStringLiteral("1234"));
  Type(Edit("acNameEdit"), QStringLiteral("AC one"));
  Type(Edit("secondaryDnsEdit"), QStringLiteral("::1"));
  {
    NoteAnswerer notes;
    Click(Button("applyButton"));
  }
  EXPECT_EQ(WaitForAntiTheft(kA, OPERATE_SUCCESS), OPERATE_SUCCESS);
  page_->hide();  // the window shows the device list

  // Focus goes elsewhere first, so it is Entered that puts it back on the lock code edit.
  Edit("secondaryDnsEdit")->setFocus();
  page_->SetTargetList({kB});
  page_->show();
  page_->Entered();
  EXPECT_EQ(page_->TargetList(), std::vector<std::string>{kB});
  EXPECT_EQ(QApplication::focusWidget(), Edit("lockCodeEdit"));
  EXPECT_EQ(Edit("lockCodeEdit")->text(), QStringLiteral("1234"));
  EXPECT_EQ(Edit("confirmLockCodeEdit")->text(), QStringLiteral("1234"));
  EXPECT_EQ(Edit("acNameEdit")->text(), QStringLiteral("AC one"));
  // The primary DNS edit was never typed into, so it still shows its placeholder.
  EXPECT_TRUE(Edit("primaryDnsEdit")->IsShowingPlaceholder());
  EXPECT_EQ(Edit("secondaryDnsEdit")->text(), QStringLiteral("::1"));
  {
    NoteAnswerer notes;
    Click(Button("applyButton"));
  }
  EXPECT_EQ(WaitForAntiTheft(kB, OPERATE_SUCCESS), OPERATE_SUCCESS);
  // Same entries give the same command: the two received files must match.
  EXPECT_EQ(Received(kB), Received(kA));
  // The tap's thread may see the second command after the device has answered it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return CommandsByDevice().size() >= 2; }, 10000));
  // Exactly two first sends, one for each opening.
  EXPECT_EQ(CommandsByDevice().size(), 2u);
}

// An AC name of 480 characters makes a command too long for a job. The page refuses with an
// OK-only note whose text includes 511, puts focus in the AC name edit, and starts no job.
TEST_F(AntiTheftPageTest, ACommandTooLongForAJobIsRefusedAndNothingIsSent) {
  Devices({Plan(kA)});
  CountJobs();
  Open({kA});
  // Only a hand-edited template can bring such an AC name.
  TemplateValues values;
  values.switchOn = true;
  values.acName = std::string(480, 'a');
  page_->ApplyTemplate(values);
  Edit("primaryDnsEdit")->SetRealText(QStringLiteral("e.g. 8.8.8.8"));
  Edit("secondaryDnsEdit")->SetRealText(QStringLiteral("e.g. 8.8.8.8"));
  page_->RunSwitchLayout();
  Type(Edit("lockCodeEdit"), QStringLiteral("1234"));
  Type(Edit("confirmLockCodeEdit"), QStringLiteral("1234"));
  NoteAnswerer notes;
  Click(Button("applyButton"));
  ASSERT_EQ(notes.Notes().size(), 1u);
  EXPECT_FALSE(notes.Notes()[0].withCancel);
  // The refusal comes before any host call or job, so the store row keeps WAIT_OPERATE.
  EXPECT_TRUE(notes.Notes()[0].text.contains(QStringLiteral("511")))
      << notes.Notes()[0].text.toStdString();
  EXPECT_EQ(QApplication::focusWidget(), Edit("acNameEdit"));
  EXPECT_TRUE(host_.calls.empty());
  EXPECT_EQ(JobsStarted(), 0);
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(Row(kA).antiTheftStatus, WAIT_OPERATE);
}

}  // namespace
}  // namespace brevant::testing
