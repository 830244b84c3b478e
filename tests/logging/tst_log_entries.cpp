/*
 * Follows a log entry from its construction to the sinks: it collects text through stream() and,
 * when it is destroyed, goes to the registered formatters, whose lines are written to their sinks.
 * Function tracers, quoted event arguments, headers and the creation of sinks by name are covered
 * too. Registered formatters, level switches and the table of sink factories are shared by the
 * whole process, so a test that changes them has to put them back or leave that to a destructor.
 */
#include "bvsw/logging/console_sink.h"
#include "bvsw/logging/log_entry.h"
#include "bvsw/logging/sink_factory.h"
#include "tests/logging/recording_formatter.h"

#include <QDateTime>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

using namespace bvsw::logging;

namespace {

class HeaderFormatter : public RecordingFormatter
{
public:
    const char* header() override { return "== header =="; }
};

class RecordingFormatterFactory : public detail::ManagedFormatterFactory
{
public:
    // Constructing the factory is enough to make the name "recording" known to createSink.
    RecordingFormatterFactory() : ManagedFormatterFactory("recording") {}
    Formatter* create(const FactoryArgument& argument) override
    {
        arguments << QString::fromStdString(argument);
        created = new RecordingFormatter;
        return created;
    }

    QStringList arguments;
    // Points to the formatter made last; this class does not delete it.
    RecordingFormatter* created = nullptr;
};

// Redirects the process's standard output into a file while it lives.
class StdoutRedirect
{
public:
    StdoutRedirect()
    {
        m_file.open();
        // Text buffered so far is flushed first; otherwise it would end up in the file instead of
        // the real standard output.
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }
    ~StdoutRedirect() { restore(); }

    // Gives standard output back and returns what was captured. The flush has to come before the
    // descriptor is switched, or buffered text would miss the file. Setting m_saved to -1 makes a
    // second call, such as the destructor's after an explicit one, skip the switch and just read
    // the file again.
    QByteArray restore()
    {
        if (m_saved >= 0) {
            std::fflush(stdout);
            ::dup2(m_saved, STDOUT_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
        // The duplicated descriptor shares its file offset with m_file, so writing to standard
        // output has moved the position to the end.
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

void tracedInner(int line)
{
    FunctionTracer tracer("inner.cpp", 100, 0, "tracedInner");
    MessageLogEntry::WARN(tracer, line).stream() << "inner";
}

void tracedOuter()
{
    FunctionTracer tracer("outer.cpp", 10, 0, "tracedOuter");
    MessageLogEntry::INFO(tracer, 11).stream() << "first";
    MessageLogEntry(tracer, EROR, 12).stream() << "second";
    tracedInner(101);
}

void tracedSilent()
{
    // No message is logged through this tracer, so its name must not appear in the log either.
    FunctionTracer tracer("silent.cpp", 20, 0, "tracedSilent");
}

} // namespace

class TestLogEntries : public QObject
{
    Q_OBJECT

private slots:
    void entryWithoutFormatterGoesNowhere()
    {
        RecordingFormatter unregistered;
        RecordingSink sink;
        // The formatter has a sink but is not registered, and without registration no entry
        // reaches it.
        unregistered.addSink(&sink);
        MessageLogEntry(INFO, 0, "x.cpp", 1, 0).stream() << "nobody listens";
        QVERIFY(unregistered.records.empty());
        QVERIFY(sink.lines.isEmpty());
    }

    void entryReachesSinkWithItsFields()
    {
        RecordingFormatter formatter;
        RecordingSink sink;
        formatter.addSink(&sink);
        registerFormatter(&formatter);

        static const char file[] = "bvsw/bvbv3/decrypt_data_source.cpp";
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        // The macro supplies the file name itself, which is why the record is compared with
        // __FILE__ below.
        BVSW_LOG(EROR, GLOBAL_MODULE_ID) << "value " << 42;
        MessageLogEntry(WARN, 3, file, 77, 0).stream() << "Pad " << 33;
        const qint64 after = QDateTime::currentMSecsSinceEpoch();

        QCOMPARE(formatter.records.size(), std::size_t(2));
        const auto& first = formatter.records[0];
        QCOMPARE(first.level, EROR);
        QCOMPARE(first.moduleId, GLOBAL_MODULE_ID);
        QCOMPARE(QByteArray(first.file), QByteArray(__FILE__));
        QCOMPARE(first.message, std::string("value 42"));
        const auto& second = formatter.records[1];
        QCOMPARE(second.file, file);
        QCOMPARE(second.line, 77);
        QCOMPARE(second.depth, 0);
        // The timestamp counts milliseconds since the epoch; the slack of 1000 on both sides
        // tolerates a clock that is up to a second apart.
        QVERIFY(second.timestamp >= before - 1000 && second.timestamp <= after + 1000);
        QCOMPARE(sink.lines.last(), QString("WARN|3|%1|77|0|Pad 33").arg(file));

        // An entry the filters refuse is not built.
        setLevelEnabled(DBUG, false);
        BVSW_LOG(DBUG, GLOBAL_MODULE_ID) << "filtered";
        // The switch is global and has to be on again for the tests that follow.
        setLevelEnabled(DBUG, true);
        QCOMPARE(sink.lines.size(), 2);

        // A cleared dispatch flag keeps the entry to itself.
        {
            MessageLogEntry quiet(INFO, 0, "x.cpp", 1, 0);
            quiet.dispatch = false;
            quiet.stream() << "quiet";
        }
        QCOMPARE(sink.lines.size(), 2);
    }

    void formatterRegisteredTwiceFormatsTwice()
    {
        RecordingFormatter formatter;
        registerFormatter(&formatter);
        registerFormatter(&formatter);
        MessageLogEntry(INFO, 0, "x.cpp", 1, 0).stream() << "twice";
        QCOMPARE(formatter.messages(), QStringList({"twice", "twice"}));

        // One call removes both registrations, so the record count stays at 2.
        unregisterFormatter(&formatter);
        MessageLogEntry(INFO, 0, "x.cpp", 1, 0).stream() << "gone";
        QCOMPARE(formatter.records.size(), std::size_t(2));
    }

    void destroyedFormatterUnregistersItself()
    {
        RecordingFormatter survivor;
        registerFormatter(&survivor);
        {
            RecordingFormatter temporary;
            // This formatter is not unregistered by hand. If its destructor did not do that, the
            // next entry would be sent to a destroyed object.
            registerFormatter(&temporary);
        }
        MessageLogEntry(INFO, 0, "x.cpp", 1, 0).stream() << "after";
        unregisterFormatter(&survivor);
        QCOMPARE(survivor.messages(), QStringList("after"));
    }

    void sinksKeepTheirOrderAndAreAddedOnce()
    {
        RecordingFormatter watcher; // receives the library's warning
        registerFormatter(&watcher);

        RecordingFormatter formatter;
        RecordingSink first, second, third;
        formatter.addSink(&first);
        formatter.addSink(&second);
        // Refused as a duplicate: the count stays at 2 and the library logs one warning, which
        // reaches the registered watcher.
        formatter.addSink(&first);
        QCOMPARE(formatter.sinkCount(), std::size_t(2));
        QCOMPARE(watcher.messages(), QStringList("Attempt to add sink that has already been added"));
        QCOMPARE(watcher.records.front().level, WARN);
        QCOMPARE(QByteArray(watcher.records.front().file), QByteArray("bvsw/logging/logging"));
        QCOMPARE(watcher.records.front().moduleId, libraryModuleId());
        unregisterFormatter(&watcher);

        formatter.addSink(&third);
        QVERIFY(formatter.removeSink(&second));
        QVERIFY(!formatter.removeSink(&second));
        formatter.writeToSinks("line");
        QCOMPARE(first.lines, QStringList("line"));
        QVERIFY(second.lines.isEmpty());
        QCOMPARE(third.lines, QStringList("line"));
        // A formatter without a header wrote nothing else to its sinks.
    }

    void headerIsTheFirstLineOfEverySink()
    {
        HeaderFormatter formatter;
        RecordingSink first, second;
        formatter.addSink(&first);
        formatter.writeToSinks("one");
        formatter.addSink(&second);
        formatter.writeToSinks("two");
        QCOMPARE(first.lines, QStringList({"== header ==", "one", "two"}));
        QCOMPARE(second.lines, QStringList({"== header ==", "two"}));
    }

    void eventArgumentsAreQuoted()
    {
        RecordingFormatter formatter;
        registerFormatter(&formatter);
        {
            // The caller writes the opening parenthesis; the entry adds the comma, the quotes with
            // their escapes and the closing parenthesis. The blocks end the life of each entry,
            // and so dispatch it, before the formatter is unregistered.
            EventLogEntry event(EVENT, 0, "x.cpp", 5, 0);
            event.stream() << "opened(";
            event.appendArgument("first").flush();
            event.appendArgument("say \"hi\"");
        }
        {
            EventLogEntry empty(EVENT, 0, "x.cpp", 6, 0);
            empty.stream() << "closed(";
        }
        unregisterFormatter(&formatter);
        QCOMPARE(formatter.messages(), QStringList({"opened(\"first\", \"say \\\"hi\\\"\")", "closed()"}));
    }

    void tracedFunctionsLogTheirNameOnce()
    {
        RecordingFormatter formatter;
        registerFormatter(&formatter);
        tracedSilent();
        tracedOuter();
        tracedInner(102);
        unregisterFormatter(&formatter);

        // A name is logged just before the first message of its call. So "second" has no name in
        // front of it, while the two calls of tracedInner log theirs separately and tracedSilent
        // leaves nothing.
        QCOMPARE(formatter.messages(), QStringList({"tracedOuter", "first", "second", "tracedInner", "inner",
                                                    "tracedInner", "inner"}));
        const auto& records = formatter.records;
        QCOMPARE(records[0].level, INFO);
        QCOMPARE(records[0].line, 10);
        QCOMPARE(QByteArray(records[0].file), QByteArray("outer.cpp"));
        QCOMPARE(records[1].level, INFO);
        QCOMPARE(records[1].line, 11);
        QCOMPARE(records[2].level, EROR);
        // Depth follows the nesting of traced calls: 1 inside tracedOuter, 2 in the tracedInner it
        // calls, and 1 again when the test calls tracedInner directly.
        QCOMPARE(records[2].depth, 1);
        QCOMPARE(records[3].line, 100);
        QCOMPARE(records[3].depth, 2);
        QCOMPARE(records[4].level, WARN);
        QCOMPARE(records[4].line, 101);
        QCOMPARE(records[4].depth, 2);
        QCOMPARE(QByteArray(records[4].file), QByteArray("inner.cpp"));
        QCOMPARE(records[6].depth, 1);
    }

    void tracedNameIsNotFiltered()
    {
        RecordingFormatter formatter;
        registerFormatter(&formatter);
        setLevelEnabled(INFO, false);
        {
            FunctionTracer tracer("t.cpp", 1, 0, "filteredFunction");
            // The filter is asked by hand for the message; the name, for which nobody asks, is
            // logged although INFO is off.
            if (shouldLog(WARN, tracer.moduleId, tracer.file))
                MessageLogEntry::WARN(tracer, 2).stream() << "warned";
        }
        // Restored before the comparison, since a failing QCOMPARE leaves the function at once.
        setLevelEnabled(INFO, true);
        unregisterFormatter(&formatter);
        QCOMPARE(formatter.messages(), QStringList({"filteredFunction", "warned"}));
    }

    void createSinkConnectsByName()
    {
        RecordingFormatterFactory factory;
        // Both names are unknown here and the formatter is the one reported, so its name is
        // checked before that of the sink.
        QVERIFY_EXCEPTION_THROWN(createSink("nothing", "", "nowhere", ""), UnknownFormatterException);
        try {
            createSink("nothing", "", "nowhere", "");
        } catch (const UnknownFormatterException& error) {
            QCOMPARE(QString(error.what()), QString("nothing"));
        }
        try {
            createSink("recording", "", "nowhere", "");
            QFAIL("an unknown sink must be refused");
        } catch (const UnknownSinkException& error) {
            QCOMPARE(QString(error.what()), QString("nowhere"));
        }
        // The unknown sink was noticed before the factory was asked for a formatter, so the failed
        // call has created none.
        QVERIFY(factory.arguments.isEmpty());

        StdoutRedirect redirect;
        createSink("recording", "formatter argument", "console", "ignored");
        QCOMPARE(factory.arguments, QStringList("formatter argument"));
        QVERIFY(factory.created != nullptr);
        QCOMPARE(factory.created->sinkCount(), std::size_t(1));
        MessageLogEntry(SUCC, 0, "c.cpp", 3, 0).stream() << "to the console";
        // Standard output is given back before the checks, so that a failure report does not go
        // into the file. The newline at the end of the expected text is not part of what the
        // formatter returns.
        const QByteArray written = redirect.restore();
        QCOMPARE(written, QByteArray("SUCC|0|c.cpp|3|0|to the console\n"));

        // The formatter and the console sink live on; stop it from writing to the console.
        unregisterFormatter(factory.created);
    }

    void laterFactoryTakesTheNameOver()
    {
        QCOMPARE(sinkFactories().at("console"), static_cast<detail::ManagedSinkFactory*>(&consoleSinkFactory()));
        {
            ConsoleSinkFactory second;
            QCOMPARE(sinkFactories().at("console"), static_cast<detail::ManagedSinkFactory*>(&second));
        }
        // Destroying the later factory removes the name altogether; the earlier one does not come
        // back by itself.
        QCOMPARE(sinkFactories().count("console"), std::size_t(0));

        // Put the library's factory back for anything that follows.
        sinkFactories()["console"] = &consoleSinkFactory();
        // The caller owns the sink that create returns, hence the unique_ptr.
        std::unique_ptr<Sink> sink(consoleSinkFactory().create(""));
        QCOMPARE(QString(sink->name()), QString("console"));
    }
};

QTEST_APPLESS_MAIN(TestLogEntries)
#include "tst_log_entries.moc"
