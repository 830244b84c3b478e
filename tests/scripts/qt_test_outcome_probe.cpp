// A QtTest program that ends as FWUP_PROBE_OUTCOME says, for the test of run_qt_test.sh:
//   passes                 every function passes
//   skips-initTestCase     initTestCase skips, so nothing runs
//   skips-a-row            one row of a data-driven function skips, the rest pass
//   skips-every-function   init() skips each function; initTestCase itself passes
//   skips-then-fails       initTestCase skips and cleanupTestCase fails
//   fails                  one function fails
#include <QtTest>

namespace {

bool outcomeIs(const char* outcome)
{
    return qgetenv("FWUP_PROBE_OUTCOME") == outcome;
}

} // namespace

class QtTestOutcomeProbe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (outcomeIs("skips-initTestCase") || outcomeIs("skips-then-fails"))
            QSKIP("the probe skips as a whole");
    }

    void init()
    {
        if (outcomeIs("skips-every-function"))
            QSKIP("the probe skips this function");
    }

    void rows_data()
    {
        QTest::addColumn<int>("row");
        QTest::newRow("first") << 1;
        QTest::newRow("second") << 2;
    }

    void rows()
    {
        QFETCH(int, row);
        if (row == 2 && outcomeIs("skips-a-row"))
            QSKIP("the probe skips this row");
        QVERIFY(row > 0);
    }

    void mayFail() { QVERIFY2(!outcomeIs("fails"), "the probe fails"); }

    void cleanupTestCase() { QVERIFY2(!outcomeIs("skips-then-fails"), "the probe fails after its skip"); }
};

QTEST_APPLESS_MAIN(QtTestOutcomeProbe)
#include "qt_test_outcome_probe.moc"
