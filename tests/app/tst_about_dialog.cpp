/*
 * Tests the dialog that shows the licence texts: its opening state, the switch between two
 * licences, the decoding of a text as Latin-1 or UTF-8, a missing resource and the rescaled icon.
 * Each test that needs a dialog makes its own, so no state passes between them, and finds the
 * widgets by object name or button text through the helpers. Expected texts and icons are computed
 * from the application's own resources rather than written out here.
 */
#include "updater/app/about_dialog.h"

#include "updater/app/application_environment.h"
#include "tests/support/interface/interface_support.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QResizeEvent>
#include <QtTest>

namespace {

const QColor red(225, 37, 27);
const QColor white(255, 255, 255);

// A file that cannot be opened gives the same empty array as an empty file, so initTestCase checks
// that the Qt licence is not empty before the other tests compare with it.
QByteArray readResource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString shownText(const AboutDialog& dialog)
{
    return dialog.findChild<QPlainTextEdit*>(QStringLiteral("selectedCreditsTextEdit"))->toPlainText();
}

// Needs the exact button text and returns null when no button has it; the opening test checks both
// results before using them.
QRadioButton* choice(const AboutDialog& dialog, const QString& text)
{
    for (QRadioButton* button : dialog.findChildren<QRadioButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

QLabel* label(const AboutDialog& dialog, const char* name)
{
    return dialog.findChild<QLabel*>(QLatin1String(name));
}

// Sends a resize event whose old and new size are the same. sendEvent returns only after the
// dialog has handled it, so the icon can be compared at once, without showing the dialog or
// running the event loop.
void sendResize(AboutDialog& dialog)
{
    QResizeEvent event(dialog.size(), dialog.size());
    QCoreApplication::sendEvent(&dialog, &event);
}

} // namespace

class TestAboutDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Runs once before the other tests, since the opening test compares the name label with
        // the application's display name.
        fwup::setApplicationIdentity();
        QVERIFY(fwup::test::registerInterfaceFonts());
        // The two licence texts differ, so a shown text tells which one it is.
        QVERIFY(!readResource(QStringLiteral(":/LICENSE-qt")).isEmpty());
        QVERIFY(readResource(QStringLiteral(":/LICENSE-qt")) != readResource(QStringLiteral(":/OpenSSL License.txt")));
    }

    void opensWithTheToolkitLicence()
    {
        AboutDialog dialog;
        // className includes the namespace of a class, so this also holds AboutDialog to the
        // global one.
        QCOMPARE(QString::fromLatin1(dialog.metaObject()->className()), QStringLiteral("AboutDialog"));
        QCOMPARE(dialog.objectName(), QStringLiteral("AboutDialog"));
        QCOMPARE(dialog.size(), QSize(780, 481));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));

        QRadioButton* qt = choice(dialog, QStringLiteral("Qt"));
        QRadioButton* openSsl = choice(dialog, QStringLiteral("OpenSSL"));
        QVERIFY(qt && openSsl);
        QCOMPARE(qt->parentWidget()->objectName(), QStringLiteral("licenceItemsFrame"));
        QVERIFY(qt->isChecked());
        QVERIFY(!openSsl->isChecked());
        QCOMPARE(shownText(dialog), QString::fromLatin1(readResource(QStringLiteral(":/LICENSE-qt"))));

        QCOMPARE(label(dialog, "appNameLabel")->text(), QGuiApplication::applicationDisplayName());
        QCOMPARE(label(dialog, "appNameLabel")->text(), QStringLiteral("Brevant Update Utility"));
        QCOMPARE(label(dialog, "appVersionLabel")->text(), QStringLiteral("3.5.1"));
        QCOMPARE(label(dialog, "labelCredits")->text(), QStringLiteral("Credits"));
        // The dialog has not been shown yet, so the label still holds its placeholder text;
        // showingReplacesThePlaceholderIcon tests what follows.
        QCOMPARE(label(dialog, "appIconLabel")->text(), QStringLiteral("{icon}"));

        // The checked choice is drawn red, the other white, both on the dark background.
        dialog.show();
        // The dialog must be on screen and laid out before widget positions are read below.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QImage picture = fwup::test::renderWidget(dialog);
        // Cuts one widget out of the dialog's picture. The choices sit inside a frame, so mapTo is
        // needed to turn their corner into dialog coordinates.
        const auto area = [&](QWidget* widget) {
            return picture.copy(QRect(widget->mapTo(&dialog, QPoint(0, 0)), widget->size()));
        };
        // Each button is tested for its own colour and for the absence of the other, so one drawn
        // in both colours fails too.
        QVERIFY(fwup::test::containsColour(area(qt), red, 24));
        QVERIFY(!fwup::test::containsColour(area(qt), white, 24));
        QVERIFY(fwup::test::containsColour(area(openSsl), white, 24));
        QVERIFY(!fwup::test::containsColour(area(openSsl), red, 24));
        QCOMPARE(qt->font().pointSizeF(), 16.0);
    }

    void switchingReplacesTheText()
    {
        AboutDialog dialog;
        const QString qtLicence = QString::fromLatin1(readResource(QStringLiteral(":/LICENSE-qt")));
        // Read as UTF-8, while the Qt licence is read as Latin-1; the dialog has to pair texts and
        // encodings in the same way.
        const QString tlsLicence = QString::fromUtf8(readResource(QStringLiteral(":/OpenSSL License.txt")));

        // A simulated click rather than setChecked, so the whole way from mouse input to the shown
        // text is tested.
        QTest::mouseClick(choice(dialog, QStringLiteral("OpenSSL")), Qt::LeftButton);
        QVERIFY(choice(dialog, QStringLiteral("OpenSSL"))->isChecked());
        QVERIFY(!choice(dialog, QStringLiteral("Qt"))->isChecked());
        QCOMPARE(shownText(dialog), tlsLicence);

        QTest::mouseClick(choice(dialog, QStringLiteral("Qt")), Qt::LeftButton);
        // Comparing with the whole licence also fails if the new text were appended to the
        // previous one.
        QCOMPARE(shownText(dialog), qtLicence);
        // A click on the choice already made reloads it, still without adding to it.
        QTest::mouseClick(choice(dialog, QStringLiteral("Qt")), Qt::LeftButton);
        QCOMPARE(shownText(dialog), qtLicence);
    }

    // Qt Test runs decodesAsItsVariantSays once for each row added here.
    void decodesAsItsVariantSays_data()
    {
        QTest::addColumn<bool>("latin1");
        QTest::addColumn<QString>("expected");
        // The sample holds "caf", the UTF-8 bytes of U+00E9, a blank and the lone byte 0xE9.
        QTest::newRow("Latin-1") << true
                                 << QString::fromUcs4(U"caf\u00C3\u00A9 \u00E9");
        // In UTF-8 the bytes C3 A9 form one character, while the lone E9 starts a sequence that
        // never completes and becomes U+FFFD. Latin-1 maps each byte to a character of its own, so
        // the row above expects two characters for C3 A9.
        QTest::newRow("UTF-8") << false << QString::fromUcs4(U"caf\u00E9 \uFFFD");
    }

    void decodesAsItsVariantSays()
    {
        QFETCH(bool, latin1);
        QFETCH(QString, expected);
        AboutDialog dialog;
        const QString sample = QStringLiteral(":/test/encoding_sample.txt");
        if (latin1)
            dialog.showLatin1Licence(sample);
        else
            dialog.showUtf8Licence(sample);
        QCOMPARE(shownText(dialog), expected);
    }

    void missingResourceEmptiesTheText_data()
    {
        QTest::addColumn<bool>("latin1");
        QTest::newRow("Latin-1") << true;
        QTest::newRow("UTF-8") << false;
    }

    void missingResourceEmptiesTheText()
    {
        QFETCH(bool, latin1);
        AboutDialog dialog;
        // Shows that there was a text to remove; otherwise the last check would also pass on a
        // dialog that was empty from the start.
        QVERIFY(!shownText(dialog).isEmpty());
        const QString missing = QStringLiteral(":/no-such-licence");
        if (latin1)
            dialog.showLatin1Licence(missing);
        else
            dialog.showUtf8Licence(missing);
        QVERIFY(shownText(dialog).isEmpty());
    }

    // Each rescale starts from the full-size icon: growing after shrinking gives the same picture as scaling the
    // original straight to the new size.
    void iconRescalesFromTheFullPicture()
    {
        const QPixmap original(QStringLiteral(":/Harrowel-update-App-Icon-No-BG.png"));
        QVERIFY(!original.isNull());
        AboutDialog dialog;
        QLabel* icon = label(dialog, "appIconLabel");

        // The 120 by 80 step also tests the aspect ratio: a square picture has to come out as 80
        // by 80 there.
        for (const QSize size : {QSize(24, 24), QSize(120, 80), QSize(200, 200)}) {
            icon->setFixedSize(size);
            sendResize(dialog);
            // Both pictures are converted to one format because QImage counts images of different
            // formats as unequal.
            const QImage expected =
                original.scaled(size, Qt::KeepAspectRatio, Qt::FastTransformation).toImage().convertToFormat(
                    QImage::Format_ARGB32);
            const QImage shown = icon->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32);
            // Compared before the pixels because QCOMPARE prints both sizes on a failure, while
            // QVERIFY reports only that the condition was false.
            QCOMPARE(shown.size(), expected.size());
            QVERIFY(shown == expected);
        }
    }

    void showingReplacesThePlaceholderIcon()
    {
        AboutDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QLabel* icon = label(dialog, "appIconLabel");
        // A label that shows text has no pixmap, so a non-null one means the placeholder is gone.
        QVERIFY(!icon->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(fwup::test::savePictureIfAsked(dialog, QStringLiteral("about-dialog-qt")));
        QTest::mouseClick(choice(dialog, QStringLiteral("OpenSSL")), Qt::LeftButton);
        QVERIFY(fwup::test::savePictureIfAsked(dialog, QStringLiteral("about-dialog-openssl")));
    }
};

// Supplies a main function with a QApplication, which widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestAboutDialog)
#include "tst_about_dialog.moc"
