/*
 * Checks the prompt dialog from the outside: the names, texts, cursor and fonts it starts with,
 * its fixed size under short, long and multi-line texts, and that a click on OK takes it off the
 * screen. The tests reach the label and the button through findChild by object name, so renaming
 * either one in the form breaks them. Each test builds its own dialog, while the fonts are
 * registered once before the first test.
 */
#include "updater/app/user_prompt_dialog.h"

#include "tests/support/interface/interface_support.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

// Null when no child has this object name; builtFromItsForm checks that before it reads through
// the pointer.
QLabel* promptLabel(const fwup::UserPromptDialog& dialog)
{
    return dialog.findChild<QLabel*>(QStringLiteral("userPromptLabel"));
}

QPushButton* okButton(const fwup::UserPromptDialog& dialog)
{
    return dialog.findChild<QPushButton*>(QStringLiteral("userPromptDialogOkBtn"));
}

} // namespace

class TestUserPromptDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(fwup::test::registerInterfaceFonts());
    }

    void builtFromItsForm()
    {
        fwup::UserPromptDialog dialog;
        QCOMPARE(QString::fromLatin1(dialog.metaObject()->className()), QStringLiteral("fwup::UserPromptDialog"));
        QCOMPARE(dialog.objectName(), QStringLiteral("UserPromptDialog"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Action Required"));
        QVERIFY(promptLabel(dialog) && okButton(dialog));
        // Before a text is set the label shows the pattern itself.
        QCOMPARE(promptLabel(dialog)->text(), QStringLiteral("%1"));
        QCOMPARE(okButton(dialog)->text(), QStringLiteral("OK"));
        QCOMPARE(okButton(dialog)->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(okButton(dialog)->property("bvswBgColour").toString(), QStringLiteral("midGrey"));
        // The dialog has not been shown yet, so it is polished by hand; fonts that come from a
        // style might otherwise not be settled when read.
        dialog.ensurePolished();
        QCOMPARE(promptLabel(dialog)->font().pointSizeF(), 12.0);
        QCOMPARE(okButton(dialog)->font().pointSizeF(), 12.0);
        QVERIFY(okButton(dialog)->font().bold());
    }

    void keepsItsSizeWhateverTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("picture");
        QTest::newRow("short") << "Switch the detector on." << "prompt-short";
        QTest::newRow("long line") << "Hold the power button of the detector down until the screen goes dark and "
                                      "then release it"
                                   << "prompt-long-line";
        QTest::newRow("several lines") << "Switch the detector off.\nConnect the cable.\nPress OK." << "prompt-lines";
    }

    void keepsItsSizeWhateverTheText()
    {
        QFETCH(QString, text);
        QFETCH(QString, picture);
        fwup::UserPromptDialog dialog;
        dialog.setText(text);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // adjustSize() asks the dialog to fit its content, so the size stays 250 by 180 only if
        // the text cannot stretch it.
        dialog.adjustSize();
        QCOMPARE(dialog.size(), QSize(250, 180));
        QCOMPARE(promptLabel(dialog)->text(), text);
        QVERIFY(!promptLabel(dialog)->wordWrap());
        QCOMPARE(promptLabel(dialog)->alignment(), Qt::AlignCenter);
        QVERIFY(fwup::test::savePictureIfAsked(dialog, picture));
    }

    void okCloses()
    {
        fwup::UserPromptDialog dialog;
        dialog.setText(QStringLiteral("Switch the detector on."));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // mouseClick delivers press and release before it returns, so the result can be checked at
        // once.
        QTest::mouseClick(okButton(dialog), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
    }
};

QTEST_MAIN(TestUserPromptDialog)
#include "tst_user_prompt_dialog.moc"
