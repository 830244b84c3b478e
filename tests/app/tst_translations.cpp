// Checks the six interface translations: the Linguist sources (FWUP_TS_DIR) and the compiled .qm files that
// the application ships (FWUP_QM_DIR).

#include <QtTest>

#include <QBuffer>
#include <QRegularExpression>
#include <QSet>
#include <QTranslator>
#include <QXmlStreamReader>

#include <algorithm>
#include <map>
#include <memory>

namespace {

// The codes are used in file names and row names, and as the expected start of the language stored
// in each file. A new language also needs a decision in scriptOf if it is not written in Latin
// letters.
const QStringList kLanguageCodes = {QStringLiteral("en"), QStringLiteral("ar"), QStringLiteral("es"),
                                    QStringLiteral("fr"), QStringLiteral("ru"), QStringLiteral("zh")};

// Both pointers refer to string literals, so nothing is owned. The source is the lookup key and
// must match the interface text exactly, including markup, line breaks and a trailing "\n".
struct Message
{
    const char* context;
    const char* source;
};

// Every text the interface translates, with the context it is translated in.
const Message kMessages[] = {
    {"MainWindow", "Connect a detector to check for updates"},
    {"MainWindow", "Multiple detectors connected.\n\nConnect one detector only to check for updates."},
    {"MainWindow", "QUIT"},
    {"MainWindow", "Your detector is up to date.\n"},
    {"MainWindow", "Current software version: %1"},
    {"MainWindow", "Updates are available for your detector."},
    {"MainWindow", "INSTALL"},
    {"MainWindow", "New software version: %1"},
    {"MainWindow", "Ensure coil is connected and batteries are charged"},
    {"MainWindow", "<html><img src=':/Warning-19.png'></html> Please use the latest Brevant Update Utility to ensure "
                   "successful installation"},
    {"MainWindow", "Restore a previous update version."},
    {"MainWindow", "<b>DOWNLOAD AND INSTALL</b>"},
    {"MainWindow", "CANCEL"},
    {"MainWindow", "Downloading..."},
    {"MainWindow", "Preparing to install..."},
    {"MainWindow", "Installing...\n\nDo not disconnect or turn off your detector."},
    {"MainWindow", "Installation complete.\n\nYour detector can now be disconnected."},
    {"MainWindow", "Installation failed."},
    {"MainWindow", "The update has not been installed.<br/>\nTry again, or contact a "
                   "<a href=\"https://www.brevant.invalid/customer-care/service-support\"><span "
                   "style=\"color:#E1251B;\">Brevant service centre</span></a> for assistance."},
    {"MainWindow", "TRY AGAIN"},
    {"MainWindow", "%1 identified.\n\nChecking for updates..."},
    {"fwup::MainWindow", "<b>INSTALL</b>"},
    {"fwup::MainWindow", "About %1"},
    {"fwup::MainWindow", "Current software version: %1"},
    {"fwup::MainWindow", "Download progress (%1%)"},
    {"fwup::MainWindow", "Installation progress (%1%)"},
    {"fwup::MainWindow", "New software version: %1"},
    {"QCoreApplication", "<b>DOWNLOAD AND INSTALL</b>"},
    {"QCoreApplication", "<b>DOWNLOAD AND INSTALL</b> (%L1MB)"},
    {"AboutDialog", "Credits"},
    {"Application Name", "Brevant Update Utility"},
};

// Names that every language keeps as they are.
const char* const kProductNames[] = {"Brevant", "Harrowel"};

// Translated by the window but deliberately absent from every file, so they always read in English.
const char* const kUntranslatedBatteryTexts[] = {
    "Battery Low. Please charge your detector then retry.",
    "Battery Status Check Failed. Restart the detector then retry.",
};

// FWUP_TS_DIR is a string literal from the build and is joined to the file name by the compiler,
// so "fr" gives that folder followed by "/brevant-update-utility_fr.ts".
QString tsPath(const QString& code)
{
    return QStringLiteral(FWUP_TS_DIR "/brevant-update-utility_%1.ts").arg(code);
}

QString qmPath(const QString& code)
{
    return QStringLiteral(FWUP_QM_DIR "/brevant-update-utility_%1.qm").arg(code);
}

// The context belongs to the key because one text may occur in several: "Current software version:
// %1" is listed for MainWindow and for fwup::MainWindow and needs a translation in both. An
// example key is "AboutDialog | Credits".
QString messageKey(const QString& context, const QString& source)
{
    return context + QLatin1String(" | ") + source;
}

// ---- Linguist source reader ---------------------------------------------------------------------------------

struct TsContents
{
    QString error; // empty when the file was read completely
    // Both values are the attributes of the TS element as written, and empty if the attribute is
    // absent.
    QString language;
    QString sourceLanguage;
    QMap<QString, QString> translations; // messageKey -> translation text
    QStringList problems;                // duplicates, unfinished or obsolete messages
};

// An element inside the text raises a reader error. Markup in a message must therefore be escaped,
// as in "&lt;b&gt;"; a raw <b> makes the file count as malformed.
QString readElementText(QXmlStreamReader& reader)
{
    return reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
}

// Expects the reader on the start of a message element and leaves it at the matching end, so that
// the caller's loop can go on to the next sibling. After a reader error readNextStartElement
// returns false, and the nested loops unwind without checks of their own.
void readMessage(QXmlStreamReader& reader, const QString& context, TsContents& contents)
{
    QString source;
    QString translation;
    bool hasTranslation = false;
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("source")) {
            source = readElementText(reader);
        } else if (reader.name() == QLatin1String("translation")) {
            // The attributes are taken before the text is read, because reading the text moves the
            // reader on to the end tag. Any type at all is a problem here, since a finished
            // translation has none. The report names the source, which comes before the
            // translation in the file.
            const QString type = reader.attributes().value(QLatin1String("type")).toString();
            if (!type.isEmpty())
                contents.problems << QStringLiteral("%1 translation: %2").arg(type, source);
            translation = readElementText(reader);
            hasTranslation = true;
        } else {
            reader.skipCurrentElement();
        }
    }
    const QString key = messageKey(context, source);
    if (!hasTranslation)
        contents.problems << QStringLiteral("no translation: %1").arg(key);
    // Checked before the insert, which replaces an earlier entry with the same key. The later
    // translation wins, but the duplicate is still reported.
    if (contents.translations.contains(key))
        contents.problems << QStringLiteral("duplicate message: %1").arg(key);
    contents.translations.insert(key, translation);
}

// The name element has to come before the messages, because readMessage gets the context as read
// so far and builds the keys from it. Unknown elements are skipped as a whole.
void readContext(QXmlStreamReader& reader, TsContents& contents)
{
    QString context;
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("name"))
            context = readElementText(reader);
        else if (reader.name() == QLatin1String("message"))
            readMessage(reader, context, contents);
        else
            reader.skipCurrentElement();
    }
}

// Walks from the TS element through its contexts to the messages and gathers what it finds in one
// TsContents. A syntax error ends the walk early, so the translations may be incomplete and
// callers have to look at error first. Unfinished or duplicate messages are no syntax errors and
// go to problems instead.
TsContents readTs(QIODevice* device)
{
    TsContents contents;
    QXmlStreamReader reader(device);
    if (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("TS")) {
            // Raising the error on the reader sends a wrong root down the same path as malformed
            // XML. It also makes atEnd true, so the loop below does not run on.
            reader.raiseError(QStringLiteral("root element is <%1>, not <TS>").arg(reader.name().toString()));
        } else {
            contents.language = reader.attributes().value(QLatin1String("language")).toString();
            contents.sourceLanguage = reader.attributes().value(QLatin1String("sourcelanguage")).toString();
            while (reader.readNextStartElement()) {
                if (reader.name() == QLatin1String("context"))
                    readContext(reader, contents);
                else
                    reader.skipCurrentElement();
            }
        }
    }
    // Read to the end so that anything malformed after the root element is found as well.
    while (!reader.atEnd())
        reader.readNext();
    // An empty file ends up here too: the reader finds no root element and reports a premature end
    // of the document.
    if (reader.hasError()) {
        contents.error = QStringLiteral("line %1, column %2: %3")
                             .arg(reader.lineNumber())
                             .arg(reader.columnNumber())
                             .arg(reader.errorString());
    }
    return contents;
}

// Lets the tests pass a file as bytes. The buffer has to be open before the reader can use it, and
// it may go out of scope afterwards because the result holds its own strings.
TsContents readTs(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readTs(&buffer);
}

// ---- Lint of placeholders, markup and line breaks -----------------------------------------------------------

struct MarkupSignature
{
    // Sorted because a translation may put its words, and with them the placeholders, in another
    // order. Repeats are kept, so "%1 %1" differs from "%1".
    QStringList placeholders; // "%1", "%L1", sorted
    int literalPercentSigns = 0;
    // Not sorted, since moving a closing tag before its opening tag would break the markup.
    QStringList tags; // in document order, attributes sorted: "a href=...", "/a", "br/"
    int strayAngleBrackets = 0; // '<' and '>' outside tags
    int lineBreaks = 0;
};

MarkupSignature markupSignature(const QString& text)
{
    // Accepts one or two digits without a leading zero, such as "%1", "%12" or "%L1". The L stays
    // in the match, so "%L1" and "%1" count as different placeholders.
    static const QRegularExpression placeholder(QStringLiteral("%L?[1-9][0-9]?"));
    // Captures the slash of a closing tag, the tag name, and everything up to the next '>', which
    // may hold attributes and the slash of a self-closing tag.
    static const QRegularExpression tag(QStringLiteral("<\\s*(/?)\\s*([A-Za-z][A-Za-z0-9]*)([^>]*)>"));
    // The value may stand in double or single quotes, each with its own capture group.
    static const QRegularExpression attribute(
        QStringLiteral("([A-Za-z-]+)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"));

    MarkupSignature signature;
    for (auto it = placeholder.globalMatch(text); it.hasNext();)
        signature.placeholders << it.next().captured();
    signature.placeholders.sort();

    int placeholderPercents = signature.placeholders.size();
    // Each placeholder uses up one percent sign. "Download progress (%1%)" has two signs and one
    // placeholder, which leaves one literal sign that the translation must keep.
    signature.literalPercentSigns = text.count(QLatin1Char('%')) - placeholderPercents;

    for (auto it = tag.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // The slash and the lower-case name form one part, so "</A>" and "</a>" both become "/a".
        QStringList parts{match.captured(1) + match.captured(2).toLower()};
        QStringList attributes;
        for (auto at = attribute.globalMatch(match.captured(3)); at.hasNext();) {
            const QRegularExpressionMatch a = at.next();
            // One of the two value groups is always empty, so joining them gives the value
            // whichever quotes were used. src=':/x.png' and src=":/x.png" come out the same.
            attributes << a.captured(1).toLower() + QLatin1Char('=') + a.captured(2) + a.captured(3);
        }
        attributes.sort();
        parts << attributes;
        QString normalised = parts.join(QLatin1Char(' '));
        // For "<br/>" the third group is "/", which gives "br/". A plain "<br>" gives "br" and
        // therefore counts as a different tag.
        if (match.captured(3).trimmed().endsWith(QLatin1Char('/')))
            normalised += QLatin1Char('/');
        signature.tags << normalised;
    }
    // A recognised tag accounts for one '<' and one '>'. "<b>INSTALLER/b>" has three brackets and
    // one tag, so 3 - 2 = 1 is left over and reveals the broken closing tag.
    signature.strayAngleBrackets =
        text.count(QLatin1Char('<')) + text.count(QLatin1Char('>')) - 2 * signature.tags.size();
    signature.lineBreaks = text.count(QLatin1Char('\n'));
    return signature;
}

// What a translation lost or changed of its source's placeholders, markup and line breaks; empty if nothing.
QString markupDifference(const QString& source, const QString& translation)
{
    // The texts are compared through their signatures, so wording and word order are free. The
    // checks test for inequality, so something added counts as much as something lost, and all
    // differences are gathered in one message.
    const MarkupSignature expected = markupSignature(source);
    const MarkupSignature actual = markupSignature(translation);
    QStringList differences;
    if (actual.placeholders != expected.placeholders) {
        // Both values go into a single arg call on purpose. They contain placeholders themselves,
        // and with chained calls the second would also replace a "%2" that the first had just
        // inserted, which would garble the report.
        differences << QStringLiteral("placeholders %1 instead of %2")
                           .arg(actual.placeholders.join(QLatin1Char(',')),
                                expected.placeholders.join(QLatin1Char(',')));
    }
    if (actual.literalPercentSigns != expected.literalPercentSigns) {
        differences << QStringLiteral("%1 percent signs instead of %2")
                           .arg(actual.literalPercentSigns)
                           .arg(expected.literalPercentSigns);
    }
    if (actual.tags != expected.tags) {
        differences << QStringLiteral("tags [%1] instead of [%2]")
                           .arg(actual.tags.join(QStringLiteral("; ")), expected.tags.join(QStringLiteral("; ")));
    }
    if (actual.strayAngleBrackets != expected.strayAngleBrackets) {
        differences << QStringLiteral("%1 angle brackets outside tags instead of %2")
                           .arg(actual.strayAngleBrackets)
                           .arg(expected.strayAngleBrackets);
    }
    if (actual.lineBreaks != expected.lineBreaks)
        differences << QStringLiteral("%1 line breaks instead of %2").arg(actual.lineBreaks).arg(expected.lineBreaks);
    return differences.join(QStringLiteral("; "));
}

// The parts of a text that read as button captions: the bold parts if there are any, else the whole text,
// without markup and placeholders.
QStringList captionParts(const QString& text)
{
    // The lazy match ends at the nearest closing tag, so two bold passages become two parts and
    // not one long one.
    static const QRegularExpression bold(QStringLiteral("<b>(.*?)</b>"));
    static const QRegularExpression markupOrPlaceholder(QStringLiteral("<[^>]*>|%L?[0-9]+"));
    QStringList parts;
    for (auto it = bold.globalMatch(text); it.hasNext();)
        parts << it.next().captured(1);
    // Without bold text the whole text is judged, so "TRY AGAIN" is its own caption.
    if (parts.isEmpty())
        parts << text;
    // Placeholders go as well, because the L in "%L1" would count as a letter. "<b>DOWNLOAD AND
    // INSTALL</b> (%L1MB)" yields just "DOWNLOAD AND INSTALL"; the size stands outside the bold
    // part and is never looked at.
    for (QString& part : parts)
        part.remove(markupOrPlaceholder);
    return parts;
}

// Letters of scripts without case are not lower case and so pass. At least one letter is required:
// "%1" is empty once its placeholder is gone and must not count as capitals.
bool isAllCapitals(const QString& text)
{
    bool hasLetter = false;
    for (const QChar c : text) {
        if (c.isLetter()) {
            hasLetter = true;
            if (c.isLower())
                return false;
        }
    }
    return hasLetter;
}

// A button caption: every caption part of the text is written in capitals.
bool isCaption(const QString& text)
{
    // The list is never empty, because captionParts falls back to the whole text, so all_of cannot
    // succeed for want of parts.
    const QStringList parts = captionParts(text);
    return std::all_of(parts.begin(), parts.end(), isAllCapitals);
}

// Goes through whole code points, so that characters outside the basic plane, stored as two
// QChars, are judged correctly. One match is enough, since product names and tags stay Latin in
// every language.
bool containsScript(const QString& text, QChar::Script script)
{
    const QVector<uint> codePoints = text.toUcs4();
    return std::any_of(codePoints.begin(), codePoints.end(),
                       [script](uint c) { return QChar::script(c) == script; });
}

// The script every translation of a language must be written in (besides names and markup).
QChar::Script scriptOf(const QString& code)
{
    if (code == QLatin1String("ar"))
        return QChar::Script_Arabic;
    if (code == QLatin1String("ru"))
        return QChar::Script_Cyrillic;
    if (code == QLatin1String("zh"))
        return QChar::Script_Han;
    // Covers en, es and fr, and any code without a line of its own above.
    return QChar::Script_Latin;
}

} // namespace

// Tests the translations at both ends: the .ts files are parsed with readTs and their messages
// compared with kMessages, and the compiled files are asked for each message through QTranslator,
// as Qt itself does. The helpers that judge markup, captions and malformed files are tested here
// on fixed examples too, so a failure on real translations can be told from a failure of the
// check.
class TestTranslations : public QObject
{
    Q_OBJECT

private:
    // Filled once by initTestCase and only read afterwards. A language whose file did not load has
    // no entry.
    std::map<QString, std::unique_ptr<QTranslator>> m_translators;

    // Returns null for a language that did not load, so tests check the pointer before they use
    // it. The map keeps ownership.
    QTranslator* translator(const QString& code) const
    {
        const auto it = m_translators.find(code);
        return it == m_translators.end() ? nullptr : it->second.get();
    }

    // One row per language and message: (code, context, source); only the messages whose source text passes
    // the filter, if there is one.
    static void addMessageRows(bool (*sourceFilter)(const QString&) = nullptr)
    {
        // Column names and types must match the QFETCH lines of the tests that use these rows.
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        for (const QString& code : kLanguageCodes) {
            for (const Message& message : kMessages) {
                const QString source = QString::fromUtf8(message.source);
                // The filter sees the English source and not the translation, so a message is kept
                // or dropped for all languages alike.
                if (sourceFilter && !sourceFilter(source))
                    continue;
                // The row name is just a label: the first 40 characters, with line breaks turned
                // into spaces. left returns a copy, so the full source goes into the row
                // unchanged.
                QTest::addRow("%s %s: %s", qPrintable(code), message.context,
                              qPrintable(source.left(40).replace(QLatin1Char('\n'), QLatin1Char(' '))))
                    << code << QString::fromLatin1(message.context) << source;
            }
        }
    }

    static void addLanguageRows()
    {
        QTest::addColumn<QString>("code");
        for (const QString& code : kLanguageCodes)
            QTest::newRow(qPrintable(code)) << code;
    }

private slots:
    // A file that does not load is left out silently here. compiledFilesLoad reports it, and the
    // tests that need it fail on the null pointer with the path as message, while the other
    // languages are still checked.
    void initTestCase()
    {
        for (const QString& code : kLanguageCodes) {
            auto translator = std::make_unique<QTranslator>();
            if (translator->load(qmPath(code)))
                m_translators.emplace(code, std::move(translator));
        }
    }

    // ---- The Linguist sources ----

    void sourceReaderFindsMalformedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // A small valid file. Each variant below damages a copy in one place, so that it can be
        // rejected for that reason alone.
        const QByteArray good = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
                                "<TS version=\"2.1\" language=\"fr\" sourcelanguage=\"en\">\n"
                                "<context><name>C</name><message><source>A</source>"
                                "<translation>B</translation></message></context>\n</TS>\n";
        QByteArray truncated = good;
        // The last seven bytes are "\n</TS>\n", so the file ends after the context and its root
        // element is never closed.
        truncated.chop(7);
        QByteArray unescapedMarkup = good;
        unescapedMarkup.replace("<source>A</source>", "<source><b>A</source>");
        QByteArray strayAmpersand = good;
        // A bare ampersand starts an entity reference in XML, and "& C" is none.
        strayAmpersand.replace("<translation>B", "<translation>B & C");
        QByteArray mismatchedTag = good;
        mismatchedTag.replace("</message>", "</mesage>");
        QByteArray wrongRoot = good;
        // The closing tag is renamed as well, so the XML stays well formed and just the check of
        // the root name can reject it. The space in "<TS " keeps the replacement to the root
        // element.
        wrongRoot.replace("<TS ", "<XS ").replace("</TS>", "</XS>");
        QTest::newRow("truncated") << truncated;
        QTest::newRow("unescaped markup") << unescapedMarkup;
        QTest::newRow("stray ampersand") << strayAmpersand;
        QTest::newRow("mismatched tag") << mismatchedTag;
        QTest::newRow("wrong root element") << wrongRoot;
        QTest::newRow("empty file") << QByteArray();
    }

    void sourceReaderFindsMalformedFiles()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!readTs(bytes).error.isEmpty());
    }

    // Covers what a correct parse still has to report. The escaped markup must arrive as
    // "<b>A</b>\n" with its line break, because that text becomes the key.
    void sourceReaderReadsAWellFormedFile()
    {
        const TsContents contents =
            readTs(QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
                              "<TS version=\"2.1\" language=\"fr\" sourcelanguage=\"en\">\n"
                              "<context><name>C</name>"
                              "<message><source>&lt;b&gt;A&lt;/b&gt;\n</source><translation>B</translation></message>"
                              "<message><source>D</source><translation type=\"unfinished\"></translation></message>"
                              "<message><source>D</source><translation>E</translation></message>"
                              "</context>\n</TS>\n"));
        QVERIFY2(contents.error.isEmpty(), qPrintable(contents.error));
        QCOMPARE(contents.language, QStringLiteral("fr"));
        QCOMPARE(contents.translations.value(messageKey(QStringLiteral("C"), QStringLiteral("<b>A</b>\n"))),
                 QStringLiteral("B"));
        // The first D is unfinished and gives the first problem; its empty translation element
        // still counts as present, so nothing is reported as missing. The second D has the same
        // key and gives the second problem.
        QCOMPARE(contents.problems.size(), 2);
        QVERIFY2(contents.problems.at(0).startsWith(QLatin1String("unfinished")), qPrintable(contents.problems.at(0)));
        QVERIFY2(contents.problems.at(1).startsWith(QLatin1String("duplicate")), qPrintable(contents.problems.at(1)));
    }

    void sourcesHoldExactlyTheInterfaceMessages_data() { addLanguageRows(); }

    void sourcesHoldExactlyTheInterfaceMessages()
    {
        QFETCH(QString, code);
        QFile file(tsPath(code));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const TsContents contents = readTs(&file);
        // Comes before the comparison of messages: after a syntax error the rest of the file is
        // unread, and its messages would all be listed as missing.
        QVERIFY2(contents.error.isEmpty(), qPrintable(file.fileName() + QLatin1String(": ") + contents.error));
        // Compares the start only, so a language with a territory, such as "zh_CN", is accepted
        // for "zh".
        QVERIFY2(contents.language.startsWith(code), qPrintable(contents.language));
        QCOMPARE(contents.sourceLanguage, QStringLiteral("en"));
        QVERIFY2(contents.problems.isEmpty(), qPrintable(contents.problems.join(QLatin1Char('\n'))));

        QSet<QString> expected;
        for (const Message& message : kMessages)
            expected << messageKey(QString::fromLatin1(message.context), QString::fromUtf8(message.source));
        const QStringList keys = contents.translations.keys();
        const QSet<QString> actual(keys.begin(), keys.end());
        // subtract changes the set it is called on, so both differences work on copies. The first
        // finds messages the file lacks, the second those that the interface list does not have.
        QStringList missing = QSet<QString>(expected).subtract(actual).values();
        QStringList unexpected = QSet<QString>(actual).subtract(expected).values();
        // A QSet has no fixed order; sorting gives the same report on every run.
        missing.sort();
        unexpected.sort();
        QVERIFY2(missing.isEmpty(), qPrintable(QLatin1String("missing: ") + missing.join(QLatin1Char('\n'))));
        QVERIFY2(unexpected.isEmpty(), qPrintable(QLatin1String("unexpected: ") + unexpected.join(QLatin1Char('\n'))));
    }

    // ---- The compiled files ----

    void compiledFilesLoad_data() { addLanguageRows(); }

    // Loads the file again instead of using the shared translator, so that a failure is reported
    // here with its path. A file can also load without holding any message, hence the separate
    // check.
    void compiledFilesLoad()
    {
        QFETCH(QString, code);
        QTranslator translator;
        QVERIFY2(translator.load(qmPath(code)), qPrintable(qmPath(code)));
        QVERIFY(!translator.isEmpty());
        QVERIFY2(translator.language().startsWith(code), qPrintable(translator.language()));
    }

    void everyMessageIsTranslated_data() { addMessageRows(); }

    void everyMessageIsTranslated()
    {
        QFETCH(QString, code);
        QFETCH(QString, context);
        QFETCH(QString, source);
        QTranslator* file = translator(code);
        QVERIFY2(file, qPrintable(qmPath(code)));
        // translate returns an empty string when the file does not hold the message for this
        // context. The converted context and source are temporaries, which live until the end of
        // this statement, long enough for the call.
        const QString translation = file->translate(qPrintable(context), source.toUtf8().constData());
        QVERIFY2(!translation.isEmpty(), "no translation");
        // The English file must give back the source unchanged. For the other languages a copy of
        // the source means that nobody translated it, and the script check finds text that belongs
        // to another language's file.
        if (code == QLatin1String("en")) {
            QCOMPARE(translation, source);
        } else {
            QVERIFY2(translation != source, "left in English");
            QVERIFY2(containsScript(translation, scriptOf(code)), qPrintable(translation));
        }
        // Concerns just the messages that name a product: "Brevant" in the source must still be
        // there in the translation, in Latin letters, whatever the script around it.
        for (const char* name : kProductNames) {
            if (source.contains(QLatin1String(name)))
                QVERIFY2(translation.contains(QLatin1String(name)), qPrintable(translation));
        }
    }

    void lintFindsDamagedTranslations_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("translation");
        QTest::addColumn<bool>("damaged");
        // The "%1" in both templates is filled in by the rows, so a source and its damaged copy
        // differ in one detail alone.
        const QString link = QStringLiteral("<a href=\"https://x.invalid/s\"><span style=\"color:#E1251B;\">%1</span></a>");
        const QString warning = QStringLiteral("<html><img src=':/Warning-19.png'></html> %1");
        QTest::newRow("words only") << "Installation failed." << "Échec de l'installation." << false;
        // The no-break space separates "%1" from the second percent sign without changing the
        // number of either, so the French spacing is accepted.
        QTest::newRow("spaced percent") << "Download progress (%1%)" << QString::fromUtf8("Progression (%1\u00a0%)") << false;
        QTest::newRow("reordered words") << "About %1" << QString::fromUtf8("%1 について") << false;
        QTest::newRow("attribute quotes") << warning.arg("Use it") << QStringLiteral("<html><img src=\":/Warning-19.png\"></html> Utilisez-le") << false;
        QTest::newRow("lost placeholder") << "New software version: %1" << "Nouvelle version" << true;
        QTest::newRow("renumbered placeholder") << "New software version: %1" << "Nouvelle version : %2" << true;
        QTest::newRow("lost locale flag") << "(%L1MB)" << "(%1 Mo)" << true;
        QTest::newRow("lost percent sign") << "Download progress (%1%)" << "Progression (%1)" << true;
        QTest::newRow("doubled placeholder") << "About %1" << "%1 %1" << true;
        QTest::newRow("lost bold") << "<b>INSTALL</b>" << "INSTALLER" << true;
        QTest::newRow("unclosed bold") << "<b>INSTALL</b>" << "<b>INSTALLER" << true;
        QTest::newRow("stray angle bracket") << "Installation failed." << "Échec <de l'installation." << true;
        QTest::newRow("broken closing tag") << "<b>INSTALL</b>" << "<b>INSTALLER/b>" << true;
        QTest::newRow("lost html break") << "A.<br/>\nB" << "A.\nB" << true;
        QTest::newRow("lost line break") << "A.<br/>\nB" << "A.<br/>B" << true;
        QTest::newRow("extra line break") << "Installing...\n\nDo not" << "Installation...\n\n\nNe pas" << true;
        // QString(link) makes a copy for replace to change; the template itself is const and
        // shared with the next row.
        QTest::newRow("changed link target") << link.arg("centre") << QString(link).replace("x.invalid", "y.invalid").arg("centre") << true;
        QTest::newRow("changed link style") << link.arg("centre") << QString(link).replace("E1251B", "FFFFFF").arg("centre") << true;
        QTest::newRow("lost warning image") << warning.arg("Use it") << "Utilisez-le" << true;
        QTest::newRow("changed image") << warning.arg("Use it") << QString(warning).replace("Warning-19", "Warning-20").arg("Use it") << true;
    }

    void lintFindsDamagedTranslations()
    {
        QFETCH(QString, source);
        QFETCH(QString, translation);
        QFETCH(bool, damaged);
        const QString difference = markupDifference(source, translation);
        // An undamaged pair needs an empty difference and a damaged one a non-empty one, so
        // emptiness and the flag must always be opposite.
        QVERIFY2(difference.isEmpty() != damaged, qPrintable(difference.isEmpty() ? QStringLiteral("no difference") : difference));
    }

    void translationsKeepPlaceholdersMarkupAndLineBreaks_data() { addMessageRows(); }

    void translationsKeepPlaceholdersMarkupAndLineBreaks()
    {
        QFETCH(QString, code);
        QFETCH(QString, context);
        QFETCH(QString, source);
        QTranslator* file = translator(code);
        QVERIFY2(file, qPrintable(qmPath(code)));
        const QString translation = file->translate(qPrintable(context), source.toUtf8().constData());
        // Without this check an untranslated text would be reported as lost markup or, if it has
        // none, would pass unnoticed.
        QVERIFY2(!translation.isEmpty(), "no translation");
        const QString difference = markupDifference(source, translation);
        QVERIFY2(difference.isEmpty(), qPrintable(difference + QLatin1String(" in: ") + translation));
    }

    void captionsAreRecognised_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("caption");
        QTest::newRow("plain caption") << "TRY AGAIN" << true;
        QTest::newRow("bold caption") << "<b>INSTALL</b>" << true;
        QTest::newRow("bold caption with a size") << "<b>DOWNLOAD AND INSTALL</b> (%L1MB)" << true;
        // The lower-case "o" of the unit stands outside the bold part and does not spoil the
        // caption.
        QTest::newRow("bold caption with a lower-case unit") << QString::fromUtf8("<b>TÉLÉCHARGER</b> (%L1 Mo)") << true;
        QTest::newRow("Cyrillic caption") << QString::fromUtf8("ОТМЕНА") << true;
        QTest::newRow("bold mixed case") << "<b>Install</b>" << false;
        QTest::newRow("sentence") << "Installation failed." << false;
        QTest::newRow("placeholder only") << "%1" << false;
        QTest::newRow("word with placeholder") << "About %1" << false;
    }

    void captionsAreRecognised()
    {
        QFETCH(QString, text);
        QFETCH(bool, caption);
        QCOMPARE(isCaption(text), caption);
    }

    // isCaption picks the rows by the English source, so "QUIT" and "<b>INSTALL</b>" are included
    // and "Credits" is not.
    void buttonCaptionsStayInCapitals_data() { addMessageRows(isCaption); }

    void buttonCaptionsStayInCapitals()
    {
        QFETCH(QString, code);
        QFETCH(QString, context);
        QFETCH(QString, source);
        const QStringList sourceParts = captionParts(source);
        QTranslator* file = translator(code);
        QVERIFY2(file, qPrintable(qmPath(code)));
        const QString translation = file->translate(qPrintable(context), source.toUtf8().constData());
        const QStringList parts = captionParts(translation);
        // A caption in bold must keep its number of bold parts.
        QCOMPARE(parts.size(), sourceParts.size());
        // Arabic and Chinese letters have no upper case, so toUpper returns them unchanged and
        // they pass.
        for (const QString& part : parts)
            QVERIFY2(part == part.toUpper(), qPrintable(part));
    }

    // Runs for English as well, since these texts must be absent from that file too.
    void batteryTextsStayInEnglish_data() { addLanguageRows(); }

    void batteryTextsStayInEnglish()
    {
        QFETCH(QString, code);
        QTranslator* file = translator(code);
        QVERIFY2(file, qPrintable(qmPath(code)));
        // An empty result means that the text is not in the file under this context. Adding a
        // translation for one of these texts fails here until it is moved from this list to
        // kMessages.
        for (const char* text : kUntranslatedBatteryTexts)
            QVERIFY2(file->translate("fwup::MainWindow", text).isEmpty(), text);
    }
};

// Creates a QCoreApplication without a GUI, which is enough for QTranslator and the XML reader and
// lets the test run without a display.
QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
