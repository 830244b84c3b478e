/*
 * Tests the switches that decide whether a log entry is let through: levels, modules, a level mask
 * for each module, the focus on one module, and files. shouldLog combines them; the lookups and
 * setters are also checked separately, along with the messages the library logs about itself. The
 * switches are global, so init() resets them and clears the recorded entries before each test and
 * each data row. Module ids follow from the order of registration in initTestCase, and the data
 * table relies on them.
 */
#include "bvsw/logging/logging.h"
#include "tests/logging/recording_formatter.h"

#include <QtTest>

#include <functional>
#include <stdexcept>

using namespace bvsw::logging;

using Setup = std::function<void()>;
// QTest can store and fetch a type as test data only when the meta-type system knows it.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(bvsw::logging::Level)

namespace {

const Level allLevels[] = {DBUG, INFO, SUCC, WARN, EROR, FAIL, EVENT};
const char* const libraryFile = "bvsw/logging/logging";

} // namespace

class TestLogFilters : public QObject
{
    Q_OBJECT

private:
    // Registered from initTestCase to cleanupTestCase, so it also receives what the library logs
    // about itself during the tests.
    RecordingFormatter m_formatter;
    int m_alpha = -1;
    int m_beta = -1;

    // Puts every switch back to its initial value (modules stay registered).
    void restoreDefaults()
    {
        clearFocus();
        for (Level level : allLevels) {
            setLevelEnabled(level, true);
            setUnfocusedLevelEnabled(level, false);
        }
        // Both tables are indexed by module id and have one element for each registered module.
        for (std::size_t id = 0; id < enabled_modules().size(); ++id) {
            enabled_modules()[id] = true;
            // 127 is binary 1111111, one bit for each of the seven levels.
            enabled_module_levels()[id] = 127;
        }
        // These are the file names the tests disable; a new test that disables another one has to
        // add it here, or the switch stays off for later tests.
        for (const char* file : {"a", "b.cpp"})
            setFileEnabled(file, true);
    }

    // Picks out the library's own messages by module id and file name, so that entries from
    // elsewhere do not disturb a comparison.
    QStringList libraryMessages() const
    {
        QStringList result;
        for (const auto& record : m_formatter.records) {
            if (record.moduleId == libraryModuleId() && QByteArray(record.file) == libraryFile)
                result << QString::fromStdString(record.message);
        }
        return result;
    }

private slots:
    void initTestCase()
    {
        // Ids are given out in sequence: 0 for global, 1 for the library itself, 2 for alpha and 3
        // for beta. Registering a name again returns its old id, and a null name returns -1 and
        // adds nothing, so both tables end up with four elements.
        QCOMPARE(registerModule("global"), GLOBAL_MODULE_ID);
        QCOMPARE(libraryModuleId(), 1);
        QCOMPARE(registerModule("logging"), 1);
        m_alpha = registerModule("alpha");
        QCOMPARE(m_alpha, 2);
        QCOMPARE(registerModule("alpha"), m_alpha);
        m_beta = registerModule("beta");
        QCOMPARE(m_beta, 3);
        QCOMPARE(registerModule(nullptr), -1);
        QCOMPARE(enabled_modules().size(), std::size_t(4));
        QCOMPARE(enabled_module_levels().size(), std::size_t(4));
        registerFormatter(&m_formatter);
    }

    void init()
    {
        restoreDefaults();
        // Cleared after the reset, so that anything the reset itself might log is gone as well.
        m_formatter.records.clear();
    }

    void defaultStateLetsEveryLevelThrough()
    {
        for (Level level : allLevels) {
            QVERIFY(shouldLog(level, GLOBAL_MODULE_ID, "any.cpp"));
            QVERIFY(shouldLog(level, m_alpha, ""));
            QVERIFY(isLevelEnabled(level));
            QVERIFY(isModuleLevelEnabled(GLOBAL_MODULE_ID, level));
        }
        QVERIFY(m_formatter.records.empty());
    }

    void decisions_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<Level>("level");
        QTest::addColumn<int>("module");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("expected");

        // These have to agree with the ids checked in initTestCase.
        const int alpha = 2;
        const int beta = 3;
        // The table holds functions instead of setting switches right here: init() runs before
        // each row and would undo them, so decisions() calls the setup of its row itself.
        const Setup none = [] {};
        const Setup infoOff = [] { setLevelEnabled(INFO, false); };
        const Setup alphaOff = [=] { setModuleEnabled("alpha", false); };
        const Setup alphaNoSucc = [=] { setModuleLevelEnabled(alpha, SUCC, false); };
        // A focused module is still judged by its own mask, here one without SUCC. Other
        // registered modules are judged by the unfocused switches, which are all off after init().
        const Setup focusAlpha = [=] {
            setModuleLevelEnabled(alpha, SUCC, false);
            focusModule(alpha);
        };
        const Setup focusAlphaUnfocusedWarn = [=] {
            focusModule(alpha);
            setUnfocusedLevelEnabled(WARN, true);
        };
        const Setup fileA = [] { setFileEnabled("a", false); };

        QTest::newRow("level switch off") << infoOff << INFO << 0 << QByteArray("x.cpp") << false;
        QTest::newRow("other level unaffected") << infoOff << WARN << 0 << QByteArray("x.cpp") << true;
        // Module 99 has no element in the module tables, so masks and focus do not apply to it;
        // the level and file switches still do.
        QTest::newRow("level switch off, unregistered module") << infoOff << INFO << 99 << QByteArray("x.cpp") << false;
        QTest::newRow("module switch off") << alphaOff << EROR << alpha << QByteArray("x.cpp") << false;
        QTest::newRow("other module unaffected") << alphaOff << EROR << beta << QByteArray("x.cpp") << true;
        QTest::newRow("mask without SUCC") << alphaNoSucc << SUCC << alpha << QByteArray("x.cpp") << false;
        QTest::newRow("mask keeps INFO") << alphaNoSucc << INFO << alpha << QByteArray("x.cpp") << true;
        QTest::newRow("focused mask without SUCC") << focusAlpha << SUCC << alpha << QByteArray("x.cpp") << false;
        QTest::newRow("focused module by mask") << focusAlpha << WARN << alpha << QByteArray("x.cpp") << true;
        QTest::newRow("unfocused module, switches off") << focusAlpha << WARN << 0 << QByteArray("x.cpp") << false;
        // The global module is not exempt from the focus: with alpha focused, WARN for module 0
        // passes because the unfocused WARN switch is on.
        QTest::newRow("unfocused module, switch on") << focusAlphaUnfocusedWarn << WARN << 0 << QByteArray("x.cpp") << true;
        QTest::newRow("unfocused module, other level") << focusAlphaUnfocusedWarn << INFO << beta << QByteArray("x.cpp") << false;
        QTest::newRow("unregistered module ignores focus") << focusAlpha << DBUG << 99 << QByteArray("x.cpp") << true;
        QTest::newRow("negative module is unregistered") << focusAlpha << DBUG << -1 << QByteArray("x.cpp") << true;
        QTest::newRow("disabled file") << fileA << INFO << 0 << QByteArray("a") << false;
        QTest::newRow("disabled file, unregistered module") << fileA << INFO << 99 << QByteArray("a") << false;
        QTest::newRow("file name is case-sensitive") << fileA << INFO << 0 << QByteArray("A") << true;
        QTest::newRow("file name is exact") << fileA << INFO << 0 << QByteArray("a ") << true;
        QTest::newRow("module off before file") << alphaOff << INFO << alpha << QByteArray("a") << false;
        QTest::newRow("default") << none << EVENT << beta << QByteArray("a") << true;
    }

    void decisions()
    {
        QFETCH(Setup, setup);
        QFETCH(Level, level);
        QFETCH(int, module);
        QFETCH(QByteArray, file);
        QFETCH(bool, expected);

        setup();
        QCOMPARE(shouldLog(level, module, file.constData()), expected);
    }

    void invalidLevelIsAssertedThenThrows()
    {
        // The seven levels are numbered 0 to 6, so 7 and -1 lie just outside the range.
        const Level seven = static_cast<Level>(7);
        const Level negative = static_cast<Level>(-1);
        QVERIFY_EXCEPTION_THROWN(shouldLog(seven, 0, "x.cpp"), std::out_of_range);
        QVERIFY_EXCEPTION_THROWN(shouldLog(negative, 0, "x.cpp"), std::out_of_range);
        QVERIFY_EXCEPTION_THROWN(setLevelEnabled(seven, true), std::out_of_range);
        QVERIFY_EXCEPTION_THROWN(isLevelEnabled(seven), std::out_of_range);
        const QString assertion = "ASSERTION FAILURE(level >= EnumTraits<Level>::FIRST && level <= "
                                  "EnumTraits<Level>::LAST) Invalid level";
        // Four calls throw but three assertions are recorded, so one of the calls throws without
        // logging an assertion.
        QCOMPARE(libraryMessages(), QStringList({assertion, assertion, assertion}));
        QCOMPARE(m_formatter.records.front().level, FAIL);
        // levelName answers an invalid level with a placeholder text instead of throwing.
        QCOMPARE(QString(levelName(seven)), QString("???INVALID???"));
    }

    void nullFileIsAssertedThenThrows()
    {
        QVERIFY_EXCEPTION_THROWN(shouldLog(INFO, 0, nullptr), std::logic_error);
        QCOMPARE(libraryMessages(), QStringList("ASSERTION FAILURE(file) Filename is nullptr"));

        m_formatter.records.clear();
        setLevelEnabled(INFO, false);
        QVERIFY(!shouldLog(INFO, 0, nullptr)); // the level switch answers before the file is looked up
    }

    void assertionsAreSilencedByTheLibraryModule()
    {
        // The library's messages pass through its own module filter. With FAIL off for that module
        // the failed assertion is not logged, but the lookup still answers false.
        setModuleLevelEnabled(libraryModuleId(), FAIL, false);
        QVERIFY(!isModuleEnabled(-1));
        QVERIFY(m_formatter.records.empty());
    }

    void moduleLookups()
    {
        QVERIFY(!isModuleEnabled(-1));
        QVERIFY(!isModuleLevelEnabled(-1, INFO));
        QVERIFY(!isModuleEnabled(static_cast<const char*>(nullptr)));
        QVERIFY(!isModuleLevelEnabled(static_cast<const char*>(nullptr), INFO));
        // The messages stand in the order of the four calls; the two lookups by id word the same
        // lower bound differently.
        QCOMPARE(libraryMessages(), QStringList({"ASSERTION FAILURE(moduleId >= GLOBAL_MODULE_ID) Module ID is out of bounds",
                                                 "ASSERTION FAILURE(moduleId >= 0) Module ID is out of bounds",
                                                 "ASSERTION FAILURE(modulename) Module name is null",
                                                 "ASSERTION FAILURE(modulename) Module name is null"}));

        QVERIFY(!isModuleEnabled(99));
        // A setter returns whether it found the module, so false here means an unknown id or name
        // and not the new state of the switch.
        QVERIFY(!setModuleEnabled(99, false));
        QVERIFY(!setModuleEnabled("Alpha", false)); // names compare case-sensitively
        QVERIFY(isModuleEnabled("alpha"));
        QVERIFY(setModuleEnabled("alpha", false));
        // Switched off by name, seen by id: both ways lead to the same switch.
        QVERIFY(!isModuleEnabled(m_alpha));
        QVERIFY(!setModuleLevelEnabled("nobody", INFO, false));
        QVERIFY(!isModuleLevelEnabled("nobody", INFO));
        QVERIFY(!focusModule("nobody"));

        QCOMPARE(QString(moduleName(GLOBAL_MODULE_ID)), QString("global"));
        QCOMPARE(QString(moduleName(1)), QString("logging"));
        QCOMPARE(moduleName(99), static_cast<const char*>(nullptr));
        QCOMPARE(moduleName(-1), static_cast<const char*>(nullptr));
    }

    void moduleLevelMasks()
    {
        QVERIFY(setModuleLevelEnabled(m_beta, EROR, false));
        // Just the bit at position EROR is cleared from the mask, so FAIL still passes below.
        QCOMPARE(enabled_module_levels()[m_beta], 127u & ~(1u << EROR));
        QVERIFY(!isModuleLevelEnabled(m_beta, EROR));
        QVERIFY(isModuleLevelEnabled("beta", FAIL));
        QVERIFY(setModuleLevelEnabled("beta", EROR, true));
        QCOMPARE(enabled_module_levels()[m_beta], 127u);
        QVERIFY(!setModuleLevelEnabled(99, INFO, true));

        // Focused elsewhere, a module answers by the unfocused switches.
        QVERIFY(focusModule(m_alpha));
        QVERIFY(!isModuleLevelEnabled(m_beta, INFO));
        setUnfocusedLevelEnabled(INFO, true);
        QVERIFY(isModuleLevelEnabled(m_beta, INFO));
        // The focused module keeps answering by its own mask, where DBUG is on, although the
        // unfocused DBUG switch is off.
        QVERIFY(isModuleLevelEnabled(m_alpha, DBUG));
        clearFocus();
        QVERIFY(shouldLog(DBUG, m_beta, "x.cpp"));
    }

    void disablingAGlobalLevelWarnsFirst()
    {
        bool bitSetDuringWarning = false;
        // Looks up the WARN bit while the warning is being formatted, which shows whether the
        // library warns before or after it clears the bit.
        struct Probe : RecordingFormatter
        {
            bool* seen = nullptr;
            std::string format(const LogEntry& entry) override
            {
                *seen = isModuleLevelEnabled(GLOBAL_MODULE_ID, WARN);
                return RecordingFormatter::format(entry);
            }
        } probe;
        probe.seen = &bitSetDuringWarning;
        registerFormatter(&probe);

        QVERIFY(setModuleLevelEnabled(GLOBAL_MODULE_ID, WARN, false));
        unregisterFormatter(&probe);

        QCOMPARE(probe.messages(), QStringList("Disabling WARN for 'global' module."));
        QCOMPARE(probe.records.front().level, WARN);
        QCOMPARE(probe.records.front().moduleId, libraryModuleId());
        QVERIFY(bitSetDuringWarning);
        QVERIFY(!shouldLog(WARN, GLOBAL_MODULE_ID, "x.cpp"));

        // The warning went to m_formatter as well. Once that is cleared, the next two calls must
        // add nothing: switching a global level on, or a level off for another module, gives no
        // warning.
        m_formatter.records.clear();
        QVERIFY(setModuleLevelEnabled(GLOBAL_MODULE_ID, WARN, true));
        QVERIFY(setModuleLevelEnabled(m_alpha, WARN, false));
        QVERIFY(m_formatter.records.empty());
    }

    void focusWarnsEightTimes()
    {
        // An unknown module is refused without any of the warnings below.
        QVERIFY(!focusModule(42));
        QVERIFY(!focusModule(-1));
        QVERIFY(m_formatter.records.empty());

        QVERIFY(focusModule("beta"));
        const QString rule(44, '-');
        // Three rules of 44 hyphens, two lines of text and three more rules make the eight
        // entries.
        QCOMPARE(libraryMessages(), QStringList({rule, rule, rule, "DANGER - Focusing logs on only ONE module!",
                                                 "Logs for other modules may be LOST.", rule, rule, rule}));
        for (const auto& record : m_formatter.records)
            QCOMPARE(record.level, WARN);
        // The unfocused switches are off after init(), so alpha is cut off as soon as beta has the
        // focus.
        QVERIFY(!shouldLog(INFO, m_alpha, "x.cpp"));
        QVERIFY(shouldLog(INFO, m_beta, "x.cpp"));
    }

    void fileSwitches()
    {
        QVERIFY(isFileEnabled("b.cpp"));
        setFileEnabled("b.cpp", false);
        // Disabling a file twice does not count twice; the single call with true below switches it
        // on again.
        setFileEnabled("b.cpp", false);
        QVERIFY(!isFileEnabled("b.cpp"));
        QVERIFY(isFileEnabled("B.cpp"));
        setFileEnabled("b.cpp", true);
        QVERIFY(isFileEnabled("b.cpp"));
        QVERIFY(shouldLog(INFO, 0, "b.cpp"));
        QVERIFY(m_formatter.records.empty());

        // A null file name gets a warning and the answer false here, whereas shouldLog throws
        // std::logic_error for it.
        QVERIFY(!isFileEnabled(nullptr));
        QCOMPARE(libraryMessages(), QStringList("You've managed to supply a null pointer for the file name"));
        QCOMPARE(m_formatter.records.front().level, WARN);
    }

    void cleanupTestCase()
    {
        unregisterFormatter(&m_formatter);
    }
};

QTEST_APPLESS_MAIN(TestLogFilters)
#include "tst_log_filters.moc"
