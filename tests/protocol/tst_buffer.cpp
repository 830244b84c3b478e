/*
 * Checks that StdVectorBuffer takes bytes in by prepare then commit, gives them up from the front
 * by consume, and drops them with clear. Each test builds its own buffer and notifier, so no state
 * passes between tests. Requests that go too far are expected to be clamped and reported to the
 * notifier.
 */
#include "bvsw/protocol/basic_std_vector_buffer.h"
#include "tests/support/buffer_bytes.h"
#include "tests/support/recording_notifier.h"

#include <QtTest>

#include <cstring>

using bvsw::fennox::StdVectorBuffer;
using fwup::test::RecordingNotifier;

class TestBuffer : public QObject
{
    Q_OBJECT

private slots:
    void prepareGrowsOnlyToWhatIsAsked()
    {
        RecordingNotifier notifier;
        StdVectorBuffer buffer;
        quint8* first = buffer.prepare(notifier, 64);
        QVERIFY(first != nullptr);
        std::memset(first, 0xAB, 10);
        buffer.commit(notifier, 10);
        QCOMPARE(buffer.size(), 10u);
        QCOMPARE(buffer.storageSize(), std::size_t(64));

        // The 64 bytes asked for are counted from the ten committed ones, so storage grows by ten
        // to 74.
        quint8* second = buffer.prepare(notifier, 64);
        QCOMPARE(buffer.storageSize(), std::size_t(74));
        // data() is read again because growing may move the storage and leave first dangling.
        QCOMPARE(second, buffer.data() + 10);
        QCOMPARE(second[0], quint8(0));  // prepared bytes past the old storage are zero
        QVERIFY(notifier.isQuiet());
    }

    void consumeRemovesFromTheFront()
    {
        RecordingNotifier notifier;
        StdVectorBuffer buffer;
        fwup::test::appendBytes(buffer, notifier, "abcdef");
        buffer.consume(notifier, 0);
        QCOMPARE(fwup::test::bytesOf(buffer), QByteArray("abcdef"));
        buffer.consume(notifier, 2);
        QCOMPARE(fwup::test::bytesOf(buffer), QByteArray("cdef"));
        QVERIFY(notifier.isQuiet());

        // Four bytes remain, so asking for nine empties the buffer and raises one notification.
        buffer.consume(notifier, 9);
        QCOMPARE(buffer.size(), 0u);
        QCOMPARE(notifier.notified.size(), 1);
        QCOMPARE(notifier.notifications(0, 2), 1);
    }

    void commitBeyondStorageIsClamped()
    {
        RecordingNotifier notifier;
        StdVectorBuffer buffer;
        fwup::test::appendBytes(buffer, notifier, "xy");
        buffer.prepare(notifier, 3);
        // Two bytes held plus three prepared make five; committing four would reach six, so the
        // size stops at five.
        buffer.commit(notifier, 4);
        QCOMPARE(notifier.notifications(0, 0), 1);
        QCOMPARE(buffer.size(), 5u);
    }

    void clearEmptiesAndSpaceIsUnbounded()
    {
        RecordingNotifier notifier;
        StdVectorBuffer buffer;
        QCOMPARE(buffer.space(), 0xFFFFFFFFu);
        fwup::test::appendBytes(buffer, notifier, "hello");
        QCOMPARE(buffer.space(), 0xFFFFFFFFu - 5);
        buffer.clear();
        QCOMPARE(buffer.size(), 0u);
        QCOMPARE(buffer.storageSize(), std::size_t(0));
        fwup::test::appendBytes(buffer, notifier, "again");
        QCOMPARE(fwup::test::bytesOf(buffer), QByteArray("again"));
    }
};

QTEST_GUILESS_MAIN(TestBuffer)
#include "tst_buffer.moc"
