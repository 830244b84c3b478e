/*
 * Checks that the files bundled into the application under ":/" are present, hold the expected
 * content and give the interface its look. Some tests read raw bytes through readResource or QFile
 * and look at sizes, markers and encodings. Others put widgets into a StyledRoot, let the style
 * sheet polish them, and compare fonts, palette entries or rendered pixels with the expected
 * values. The fonts are registered once in initTestCase, before the tests that expect PT Sans on a
 * widget. A test with a _data partner runs once per row of its table.
 */
#include "tests/support/interface/interface_support.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRawFont>
#include <QTextCodec>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Colours the widgets are expected to show. Several tests compare them exactly with QCOMPARE, so a
// colour changed in the style sheet must be changed here as well.
const QColor white(255, 255, 255);
const QColor red(225, 37, 27);
const QColor midGrey(100, 100, 100);
const QColor bileGold(162, 134, 41);
const QColor progressBlue(0, 113, 188);
const QColor arrowGrey(74, 74, 77);

// A file that cannot be opened and a file without content both come back as an empty array.
// Callers therefore also look for some content when a missing file has to fail the test.
QByteArray readResource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The cast matters where char is signed: byte 0xC3 would read as -61 there and pass as less than
// 0x80. Empty input counts as ASCII.
bool isAscii(const QByteArray& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A frame named "root" carrying the application style sheet, as the main window sets it up.
struct StyledRoot
{
    // The root owns its layout and the widgets placed in it. Tests create those with new and leave
    // their deletion to this member's destructor.
    QFrame root;
    // Declared after root because the initializer hands &root to the layout, so root must be
    // constructed first.
    QVBoxLayout* layout;

    StyledRoot()
        : layout(new QVBoxLayout(&root))
    {
        // The name is set before the sheet, so a selector that refers to it matches from the
        // start.
        root.setObjectName(QStringLiteral("root"));
        root.setFrameShape(QFrame::StyledPanel);
        root.setFrameShadow(QFrame::Raised);
        root.setStyleSheet(fwup::test::applicationStyleSheet());
    }

    // Adding to the layout makes root the widget's parent, which brings both ownership and the
    // inherited style sheet. The pointer comes back with its own type so that the caller can go on
    // setting it up.
    template <typename Widget> Widget* add(Widget* widget)
    {
        layout->addWidget(widget);
        return widget;
    }
};

// A label and a button draw their text with different palette roles. Asking the widget for its
// role lets one helper serve both.
QColor foreground(const QWidget& widget)
{
    return widget.palette().color(widget.foregroundRole());
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the other tests and runs none of them if it fails, so missing
    // fonts do not show up later as a series of wrong family names.
    void initTestCase()
    {
        QVERIFY(fwup::test::registerInterfaceFonts());
    }

    void picturesHaveTheirPixelSizes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::newRow("background") << ":/BVE-Updater-BG-50pct.png" << QSize(1200, 800);
        QTest::newRow("product-family logo") << ":/HRW-logo.png" << QSize(482, 66);
        QTest::newRow("maker's logo") << ":/BVE-logo.png" << QSize(95, 48);
        QTest::newRow("about") << ":/about.png" << QSize(15, 15);
        QTest::newRow("more options") << ":/more-options.png" << QSize(20, 4);
        QTest::newRow("warning") << ":/Warning-19.png" << QSize(19, 19);
        QTest::newRow("busy 1") << ":/busy-1.png" << QSize(74, 9);
        QTest::newRow("busy 2") << ":/busy-2.png" << QSize(74, 9);
        QTest::newRow("busy 3") << ":/busy-3.png" << QSize(74, 9);
        QTest::newRow("expand arrow") << ":/expand-list-arrow.png" << QSize(14, 9);
        QTest::newRow("collapse arrow") << ":/collapse-list-arrow.png" << QSize(14, 9);
        QTest::newRow("application icon") << ":/Harrowel-update-App-Icon-No-BG.png" << QSize(256, 256);
        // The flags share one size, so their rows are built from the language code: "ar" gives
        // ":/lang_flags/ar.png" at 48 by 32.
        for (const char* language : {"ar", "en", "es", "fr", "ru", "zh"})
            QTest::newRow(language) << QStringLiteral(":/lang_flags/%1.png").arg(QLatin1String(language))
                                    << QSize(48, 32);
    }

    void picturesHaveTheirPixelSizes()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        const QImage picture(path);
        QVERIFY2(!picture.isNull(), qPrintable(path));
        QCOMPARE(picture.size(), size);
        // A picture that rendered to nothing would still have its size.
        const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32);
        // One pixel with alpha above 128, roughly half opaque, is enough. Both loop conditions
        // test the flag, so the scan stops at the first such pixel.
        bool drawn = false;
        for (int y = 0; y < pixels.height() && !drawn; ++y)
            for (int x = 0; x < pixels.width() && !drawn; ++x)
                drawn = qAlpha(pixels.pixel(x, y)) > 128;
        QVERIFY2(drawn, qPrintable(path));
    }

    // Compares the raw file contents: two languages given the same picture collapse into one set
    // entry and leave five instead of six. Missing files all read as the same empty array and
    // collapse in the same way.
    void flagsDiffer()
    {
        QSet<QByteArray> seen;
        for (const char* language : {"ar", "en", "es", "fr", "ru", "zh"})
            seen.insert(readResource(QStringLiteral(":/lang_flags/%1.png").arg(QLatin1String(language))));
        QCOMPARE(seen.size(), 6);
    }

    void filesOpenWithTheirContent_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("marker");
        // The length is given explicitly because the bytes begin with a zero. Measured as a C
        // string the marker would be empty, and every file contains an empty marker.
        const QByteArray trueTypeMagic("\x00\x01\x00\x00", 4);
        QTest::newRow("style sheet") << ":/style_sheet.qss" << QByteArray("QProgressBar::chunk");
        QTest::newRow("PT Sans regular") << ":/PT_Sans-Web-Regular.ttf" << trueTypeMagic;
        QTest::newRow("PT Sans italic") << ":/PT_Sans-Web-Italic.ttf" << trueTypeMagic;
        QTest::newRow("PT Sans bold") << ":/PT_Sans-Web-Bold.ttf" << trueTypeMagic;
        QTest::newRow("PT Sans bold italic") << ":/PT_Sans-Web-BoldItalic.ttf" << trueTypeMagic;
        QTest::newRow("PT Mono") << ":/PTM55FT.ttf" << trueTypeMagic;
        QTest::newRow("font licence") << ":/PT_Fonts-License.txt" << QByteArray("ParaType");
        QTest::newRow("toolkit licence") << ":/LICENSE-qt" << QByteArray("GNU LESSER GENERAL PUBLIC LICENSE");
        QTest::newRow("TLS library licence") << ":/OpenSSL License.txt" << QByteArray("Apache License");
        QTest::newRow("toolkit configuration") << ":/qt/etc/qt.conf" << QByteArray("[Platforms]");
    }

    // Opens the file itself instead of using readResource, so that a missing file and a missing
    // marker fail at different checks. The marker may stand anywhere in the content.
    void filesOpenWithTheirContent()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, marker);
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray content = file.readAll();
        QVERIFY2(content.contains(marker), qPrintable(path));
    }

    void licenceTextsDecode()
    {
        // The toolkit licence is shown as Latin-1, so only ASCII reads the same in every reader.
        QVERIFY(isAscii(readResource(QStringLiteral(":/LICENSE-qt"))));
        // Also catches a missing file, which would pass the ASCII check above as an empty array.
        QVERIFY(readResource(QStringLiteral(":/LICENSE-qt")).contains("Version 3"));
        const QByteArray tls = readResource(QStringLiteral(":/OpenSSL License.txt"));
        QVERIFY(tls.contains("Version 2.0"));
        // The converter replaces bad sequences instead of stopping and counts them in this state,
        // so zero means that the whole text is valid UTF-8.
        QTextCodec::ConverterState state;
        QTextCodec::codecForName("UTF-8")->toUnicode(tls.constData(), tls.size(), &state);
        QCOMPARE(state.invalidChars, 0);
    }

    // The compiled translations the build lists are all in the bundle; a build without them has none to check.
    void translationsOpen()
    {
        // TRANSLATION_NAMES is a comma-separated string set by the build. Skipping empty parts
        // turns an empty list into no names at all; otherwise it would give one empty name and the
        // test would not be skipped.
        const QStringList names = QStringLiteral(TRANSLATION_NAMES).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (names.isEmpty())
            QSKIP("this build has no compiled translations");
        for (const QString& name : names) {
            QVERIFY2(name.startsWith(QLatin1String("brevant-update-utility_")), qPrintable(name));
            QVERIFY2(!readResource(QStringLiteral(":/translations/") + name).isEmpty(), qPrintable(name));
        }
        // The loop shows that the listed files are there. Comparing the whole folder with the list
        // also finds files that nobody listed and names listed twice. Both sides are sorted
        // because the build's order is not fixed here.
        QStringList sorted = names;
        sorted.sort();
        QCOMPARE(QDir(QStringLiteral(":/translations")).entryList(QDir::Files, QDir::Name), sorted);
    }

    // The path must not exist as a file or as a folder, so firmware cannot slip into the bundle
    // under this name.
    void noFirmwareFolder()
    {
        QVERIFY(!QFileInfo::exists(QStringLiteral(":/firmware")));
    }

    // Trimming removes the final line break, which would otherwise give a third, empty line. A
    // carriage return after the first line would stay and fail the comparison, as would a changed
    // order.
    void toolkitConfigurationHoldsTwoLines()
    {
        const QList<QByteArray> lines = readResource(QStringLiteral(":/qt/etc/qt.conf")).trimmed().split('\n');
        QCOMPARE(lines, (QList<QByteArray>{"[Platforms]", "WindowsArguments = dpiawareness=0"}));
    }

    void fontsRegisterWithTheirFamilies_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<int>("weight");
        QTest::newRow("regular") << ":/PT_Sans-Web-Regular.ttf" << "PT Sans" << false << int(QFont::Normal);
        QTest::newRow("italic") << ":/PT_Sans-Web-Italic.ttf" << "PT Sans" << true << int(QFont::Normal);
        QTest::newRow("bold") << ":/PT_Sans-Web-Bold.ttf" << "PT Sans" << false << int(QFont::Bold);
        QTest::newRow("bold italic") << ":/PT_Sans-Web-BoldItalic.ttf" << "PT Sans" << true << int(QFont::Bold);
        QTest::newRow("mono") << ":/PTM55FT.ttf" << "PT Mono" << false << int(QFont::Normal);
    }

    // Looks at each font in two ways: the font database must accept the file and report exactly
    // one family, and QRawFont must read the same family, style and weight from the bytes.
    void fontsRegisterWithTheirFamilies()
    {
        QFETCH(QString, path);
        QFETCH(QString, family);
        QFETCH(bool, italic);
        QFETCH(int, weight);
        // addApplicationFont returns -1 for a file it cannot use.
        const int id = QFontDatabase::addApplicationFont(path);
        QVERIFY(id >= 0);
        QCOMPARE(QFontDatabase::applicationFontFamilies(id), QStringList{family});
        // The constructor needs a pixel size; 12 has no influence on the names and weights checked
        // below.
        const QRawFont font(readResource(path), 12);
        QVERIFY(font.isValid());
        QCOMPARE(font.familyName(), family);
        QCOMPARE(font.style() == QFont::StyleItalic, italic);
        QCOMPARE(font.weight(), weight);
    }

    void styleSheetText()
    {
        const QByteArray sheet = readResource(QStringLiteral(":/style_sheet.qss"));
        // The exact size makes this test notice any edit that changes the length, even converted
        // line endings. Update the number together with the sheet.
        QCOMPARE(sheet.size(), 1581);
        QVERIFY(isAscii(sheet));
        QCOMPARE(sheet.count("%1"), 1);
        QVERIFY(fwup::test::applicationStyleSheet().contains(QStringLiteral("url(:/BVE-Updater-BG-50pct.png)")));
    }

    void widgetsTakeTheirStyle_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariantMap>("properties");
        QTest::addColumn<qreal>("pointSize");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QColor>("background");

        // A default-constructed QColor is invalid, which the test takes as "do not check". Plain
        // labels use it for the background and the combo box for its text colour.
        const QColor none;
        QTest::newRow("label") << "label" << QVariantMap{} << 25.0 << false << white << none;
        QTest::newRow("minor label") << "label" << QVariantMap{{"bvswMinorText", true}} << 16.0 << false << white
                                     << none;
        QTest::newRow("minor red label") << "label" << QVariantMap{{"bvswMinorText", true}, {"bvswColour", "red"}}
                                         << 16.0 << false << red << none;
        // A property set to false must act like one that is not set, so this row expects the 25
        // points of the plain label and not the 16 of minor text.
        QTest::newRow("minor text off") << "label" << QVariantMap{{"bvswMinorText", false}} << 25.0 << false
                                        << white << none;
        // The label gets the size of a button but not its bold font: its bold words come from the
        // markup in the text, which does not change widget->font().
        QTest::newRow("gold fake button")
            << "label" << QVariantMap{{"bvswBgColour", "bileGold"}, {"bvswFakeButton", true}} << 20.0 << false
            << white << bileGold;
        QTest::newRow("gold button") << "button" << QVariantMap{{"bvswBgColour", "bileGold"}} << 20.0 << true
                                     << white << bileGold;
        QTest::newRow("grey button") << "button" << QVariantMap{{"bvswBgColour", "midGrey"}} << 20.0 << true
                                     << white << midGrey;
        QTest::newRow("red background") << "button" << QVariantMap{{"bvswBgColour", "red"}} << 20.0 << true
                                        << white << red;
        QTest::newRow("combo box") << "combo" << QVariantMap{} << 16.0 << false << QColor() << QColor(235, 235, 235);
    }

    // Fonts, colours and backgrounds after polishing, the backgrounds as drawn.
    void widgetsTakeTheirStyle()
    {
        QFETCH(QString, kind);
        QFETCH(QVariantMap, properties);
        QFETCH(qreal, pointSize);
        QFETCH(bool, bold);
        QFETCH(QColor, colour);
        QFETCH(QColor, background);

        StyledRoot styled;
        QWidget* widget = nullptr;
        if (kind == QLatin1String("label"))
            widget = styled.add(new QLabel(QStringLiteral("<b>DOWNLOAD AND INSTALL</b> (50MB)")));
        else if (kind == QLatin1String("button"))
            widget = styled.add(new QPushButton(QStringLiteral("INSTALL")));
        else
            widget = styled.add(new QComboBox);
        // Selectors on properties are evaluated when the widget is polished, so the properties go
        // in first. Setting one after ensurePolished would not restyle the widget by itself.
        for (auto property = properties.cbegin(); property != properties.cend(); ++property)
            widget->setProperty(property.key().toLatin1().constData(), property.value());
        widget->setFixedSize(300, 60);
        styled.root.ensurePolished();
        widget->ensurePolished();

        QCOMPARE(widget->font().family(), QStringLiteral("PT Sans"));
        QCOMPARE(widget->font().pointSizeF(), pointSize);
        QCOMPARE(widget->font().bold(), bold);
        if (colour.isValid())
            QCOMPARE(foreground(*widget), colour);
        if (background.isValid()) {
            // Inside the left padding and clear of the rounded corners.
            const QImage picture = fwup::test::renderWidget(*widget);
            // With the fixed height of 60 this reads the pixel at (6, 30).
            QCOMPARE(picture.pixelColor(6, picture.height() / 2), background);
        }
    }

    void menuOfTheRootFrame()
    {
        StyledRoot styled;
        // The menu is a window of its own but takes the sheet from its parent. It is declared
        // after styled and so destroyed first, which detaches it from root; in the opposite order
        // root would try to delete an object on the stack.
        QMenu menu(&styled.root);
        menu.addAction(QStringLiteral("English"));
        menu.ensurePolished();
        QCOMPARE(menu.font().pointSizeF(), 16.0);
        QCOMPARE(menu.font().family(), QStringLiteral("PT Sans"));
    }

    void progressBarColours()
    {
        StyledRoot styled;
        auto* bar = styled.add(new QProgressBar);
        // Hidden so that no digits cover the sampled pixels.
        bar->setTextVisible(false);
        bar->setFixedSize(400, 20);
        bar->setValue(50);
        const QImage picture = fwup::test::renderWidget(*bar);
        // With the default range of 0 to 100, the value 50 fills the left 200 of 400 pixels. x =
        // 100 lies in the filled half and x = 300 in the empty one, both at mid-height.
        QCOMPARE(picture.pixelColor(100, 10), progressBlue);
        QCOMPARE(picture.pixelColor(300, 10), white);
    }

    void comboBoxShowsItsArrow()
    {
        StyledRoot styled;
        // No item, so that no text shares the arrow's grey.
        auto* combo = styled.add(new QComboBox);
        combo->setFixedSize(300, 40);
        const QImage picture = fwup::test::renderWidget(*combo);
        // Looks at the right 60 pixels, x from 240 to 299, where the arrow must appear. The same
        // grey must be absent from the left 60, which shows that it comes from the arrow and not
        // from the whole box.
        QVERIFY(fwup::test::containsColour(picture.copy(picture.width() - 60, 0, 60, picture.height()), arrowGrey));
        QVERIFY(!fwup::test::containsColour(picture.copy(0, 0, 60, picture.height()), arrowGrey));
    }

    // A sample of the styled widgets on the background, as a person sees them.
    void sampleOfStyledWidgets()
    {
        StyledRoot styled;
        styled.root.setFixedSize(960, 600);
        auto* logo = styled.add(new QLabel);
        logo->setPixmap(QPixmap(QStringLiteral(":/HRW-logo.png")));
        logo->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        logo->setMinimumHeight(132);
        styled.add(new QLabel(QStringLiteral("A new update is available")));
        auto* current = styled.add(new QLabel(QStringLiteral("Current version: 3.1.0")));
        current->setProperty("bvswMinorText", true);
        current->setProperty("bvswColour", "red");
        auto* warning = styled.add(new QLabel(QStringLiteral(
            "<html><img src=':/Warning-19.png'></html> Please use the latest Brevant Update Utility to ensure "
            "successful installation")));
        warning->setProperty("bvswMinorText", true);
        warning->setProperty("bvswColour", "red");
        // The row joins the root's layout before it gets its widgets, so each addWidget below
        // makes root the parent. Without that the buttons would have neither an owner nor the
        // style sheet.
        auto* row = new QHBoxLayout;
        styled.layout->addLayout(row);
        auto* gold = new QPushButton(QStringLiteral("INSTALL"));
        gold->setProperty("bvswBgColour", "bileGold");
        gold->setMinimumSize(200, 50);
        auto* grey = new QPushButton(QStringLiteral("QUIT"));
        grey->setProperty("bvswBgColour", "midGrey");
        grey->setMinimumSize(200, 50);
        auto* fake = new QLabel(QStringLiteral("<b>DOWNLOAD AND INSTALL</b> (50MB)"));
        fake->setProperty("bvswBgColour", "bileGold");
        fake->setProperty("bvswFakeButton", true);
        fake->setMinimumHeight(50);
        row->addWidget(gold);
        row->addWidget(grey);
        row->addWidget(fake);
        auto* combo = styled.add(new QComboBox);
        combo->addItems({QStringLiteral("3.2.0"), QStringLiteral("3.1.0")});
        combo->setMinimumHeight(40);
        auto* bar = styled.add(new QProgressBar);
        bar->setTextVisible(false);
        bar->setValue(40);
        bar->setFixedHeight(12);
        auto* busy = styled.add(new QLabel);
        busy->setPixmap(QPixmap(QStringLiteral(":/busy-2.png")));
        busy->setAlignment(Qt::AlignCenter);
        auto* footer = new QHBoxLayout;
        styled.layout->addLayout(footer);
        auto* about = new QLabel;
        about->setPixmap(QPixmap(QStringLiteral(":/about.png")));
        auto* flag = new QLabel;
        flag->setPixmap(QPixmap(QStringLiteral(":/lang_flags/en.png")));
        auto* maker = new QLabel;
        maker->setPixmap(QPixmap(QStringLiteral(":/BVE-logo.png")));
        auto* more = new QLabel;
        more->setPixmap(QPixmap(QStringLiteral(":/more-options.png")));
        footer->addWidget(about);
        footer->addWidget(flag);
        footer->addStretch();
        footer->addWidget(maker);
        footer->addStretch();
        footer->addWidget(more);

        const QImage picture = fwup::test::renderWidget(styled.root);
        // Shows that the minimum sizes of the contents did not push the frame beyond its fixed
        // size. The corner samples below rely on it: (957, 597) is two pixels inside the last one,
        // (959, 599).
        QCOMPARE(picture.size(), QSize(960, 600));
        // The background covers the frame: its corners are the dark picture, not the toolkit's grey.
        QVERIFY(picture.pixelColor(2, 2).lightness() < 80);
        QVERIFY(picture.pixelColor(957, 597).lightness() < 80);
        QVERIFY(fwup::test::containsColour(picture, bileGold, 0));
        QVERIFY(fwup::test::containsColour(picture, midGrey, 0));
        QVERIFY(fwup::test::savePictureIfAsked(styled.root, QStringLiteral("styled-widgets")));
    }
};

// Creates a full QApplication, which widgets, pixmaps and fonts need.
QTEST_MAIN(TestResources)
#include "tst_resources.moc"
