/*
 * Exercises the two directions of a ControlCentre and the byte-level helpers for reading and
 * writing packets. An incoming packet can be held back by the filter; otherwise it goes to the
 * handler for its set and id, or to the fallback, and the listener hears of packets that find no
 * taker or cannot be used. Outgoing commands are accepted or refused by send, queued by priority
 * and drawn one at a time with takeNextPacket. The last two tests drive the extractor and inserter
 * alone, at the ends of their buffers.
 */
#include "bvsw/protocol/commands.h"
#include "bvsw/protocol/control_centre.h"
#include "bvsw/protocol/endian_extractor.h"
#include "bvsw/protocol/endian_inserter.h"

#include <QtTest>

#include <memory>

using bvsw::fennox::ControlCentre;
using namespace bvsw::fennox::control;

namespace {

// Turns every callback into a line of text in one list, so a test can compare the number and order
// of events in a single step. Numbers are printed in decimal: id 0x0050 appears as 80.
class RecordingListener : public ControlCentre::Listener
{
public:
    void handlerReplaced(quint8 set, quint16 id) override { events << QStringLiteral("replaced %1 %2").arg(set).arg(id); }
    void invalidSet(quint8 set) override { events << QStringLiteral("invalid set %1").arg(set); }
    void unhandledPacket(quint8 set, quint16 id) override { events << QStringLiteral("unhandled %1 %2").arg(set).arg(id); }
    void malformedPacket() override { events << QStringLiteral("malformed"); }
    QStringList events;
};

// Passes the exact size on, so an empty array reaches dispatch with length 0.
void dispatchBytes(ControlCentre& centre, const QByteArray& packet)
{
    centre.dispatch(reinterpret_cast<const quint8*>(packet.constData()), quint32(packet.size()));
}

// Drains the centre in the order it hands packets out. Each packet ends with a space and the last
// space is trimmed, so an empty queue gives an empty string.
QByteArray takeAll(ControlCentre& centre)
{
    QByteArray all;
    std::vector<quint8> packet;
    while (centre.takeNextPacket(packet))
        all += QByteArray(reinterpret_cast<const char*>(packet.data()), int(packet.size())).toHex() + ' ';
    return all.trimmed();
}

} // namespace

class TestControlCentre : public QObject
{
    Q_OBJECT

private slots:
    void packetTable_data()
    {
        // The type streamed into a row has to match its column. A bare literal goes in as a
        // QString, which suits only the second column; hence the explicit QByteArray and
        // QStringList values in the rows.
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QString>("delivered");  // what the product-type handler saw, or empty
        QTest::addColumn<QStringList>("events");
        QTest::newRow("GET") << QByteArray::fromHex("020014") << "GET 0" << QStringList();
        QTest::newRow("INF") << QByteArray::fromHex("820014004e00000000") << "INF 78" << QStringList();
        // The INF body is six bytes; the two after it do not make the packet malformed.
        QTest::newRow("INF with extra bytes") << QByteArray::fromHex("820014004f00000000ffff") << "INF 79" << QStringList();
        QTest::newRow("two bytes") << QByteArray::fromHex("0200") << "" << QStringList{"malformed"};
        QTest::newRow("empty") << QByteArray() << "" << QStringList{"malformed"};
        // 0x07 is GET with set 7, and 0xFF is ERR with set 63. Both sets are rejected as such,
        // whereas set 3 further down is a valid set that merely has no handler.
        QTest::newRow("set 7") << QByteArray::fromHex("070014") << "" << QStringList{"invalid set 7"};
        QTest::newRow("set 63") << QByteArray::fromHex("ff0014") << "" << QStringList{"invalid set 63"};
        // Only the error code follows the header, so the request mode reads as 3 (ERR) and the
        // product type as 0.
        QTest::newRow("ERR with short body") << QByteArray::fromHex("c2001405") << "ERR 0 code 5 request 3" << QStringList();
        // After code 06, request mode 02 and the details 01020304 comes an INF body cut after
        // three of its six bytes. The product type 0x004E (78) was complete and is kept.
        QTest::newRow("ERR to INF with partial body") << QByteArray::fromHex("c20014060201020304004e00") << "ERR 78 code 6 request 2" << QStringList();
        // Five of the six body bytes: a short INF is reported and withheld, unlike the short ERR
        // rows above.
        QTest::newRow("short INF") << QByteArray::fromHex("820014004e000000") << "" << QStringList{"malformed"};
        QTest::newRow("unhandled id") << QByteArray::fromHex("020099") << "" << QStringList{"unhandled 2 153"};
        QTest::newRow("other set") << QByteArray::fromHex("030014") << "" << QStringList{"unhandled 3 20"};
    }

    void packetTable()
    {
        QFETCH(QByteArray, packet);
        QFETCH(QString, delivered);
        QFETCH(QStringList, events);
        ControlCentre centre;
        RecordingListener listener;
        centre.setListener(&listener);
        QStringList seen;
        centre.setHandler<ProductTypeCommand>([&](std::unique_ptr<ProductTypeCommand>&& command) {
            // Indexed by the numeric mode, so the order has to stay GET 0, SET 1, INF 2, ERR 3.
            static const char* const modes[] = {"GET", "SET", "INF", "ERR"};
            QString text = QStringLiteral("%1 %2").arg(modes[int(command->mode)]).arg(command->productType);
            if (command->isError())
                text += QStringLiteral(" code %1 request %2").arg(command->errorCode).arg(int(command->requestMode));
            // A failing QCOMPARE returns only from this lambda, before seen is filled, so the
            // comparison after dispatch fails as well.
            QCOMPARE(int(command->set), 2);
            QCOMPARE(int(command->id), 20);
            seen << text;
        });
        dispatchBytes(centre, packet);
        // Comparing the whole list also catches a packet that is delivered twice.
        QCOMPARE(seen, delivered.isEmpty() ? QStringList() : QStringList{delivered});
        QCOMPARE(listener.events, events);
    }

    void errorFieldsAreKept()
    {
        ControlCentre centre;
        std::unique_ptr<ProductTypeCommand> kept;
        centre.setHandler<ProductTypeCommand>([&](std::unique_ptr<ProductTypeCommand>&& command) { kept = std::move(command); });
        // Code 09, request mode 00 and four detail bytes, then no body at all; the details must
        // come out in wire order.
        dispatchBytes(centre, QByteArray::fromHex("c2001409000a0b0c0d"));
        QVERIFY(kept);
        QCOMPARE(int(kept->errorCode), 9);
        QCOMPARE(kept->requestMode, Mode::GET);
        QCOMPARE(kept->errorDetail, (std::array<quint8, 4>{0x0a, 0x0b, 0x0c, 0x0d}));
    }

    void filterAndFallback()
    {
        ControlCentre centre;
        RecordingListener listener;
        centre.setListener(&listener);
        int handled = 0;
        centre.setHandler<ProductTypeCommand>([&](std::unique_ptr<ProductTypeCommand>&&) { ++handled; });
        QStringList fallback;
        centre.setFallback([&](Mode mode, quint8 set, quint16 id, const quint8* body, quint32 length) {
            fallback << QStringLiteral("%1 %2 %3 %4").arg(int(mode)).arg(set).arg(id).arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(body), int(length)).toHex()));
        });
        // 0x41 is SET with set 1. The fallback gets mode 1, set 1, id 7 and a body that starts
        // after the three header bytes.
        dispatchBytes(centre, QByteArray::fromHex("4100070102"));
        QCOMPARE(fallback, QStringList{"1 1 7 0102"});

        // A filter returning true consumes the packet: id 20 is 0x0014, for which a handler is
        // registered, yet the handler does not run.
        centre.setFilter([](Mode, quint8, quint16 id, const quint8*, quint32) { return id == 20; });
        dispatchBytes(centre, QByteArray::fromHex("020014"));
        QCOMPARE(handled, 0);
        // Covers both packets: neither the one taken by the fallback nor the one stopped by the
        // filter is reported as unhandled.
        QVERIFY(listener.events.isEmpty());
    }

    void priorityOrder()
    {
        ControlCentre centre;
        QVERIFY(!centre.hasQueuedPackets());
        // Sent without a priority, this command lands in NORMAL, which is why that queue holds two
        // below.
        QVERIFY(centre.send(std::make_unique<SoftwareVersionCommand>()));
        QVERIFY(centre.send(std::make_unique<SerialNumberCommand>(), ControlCentre::NORMAL));
        QVERIFY(centre.send(std::make_unique<HardwareVersionCommand>(), ControlCentre::LOW));
        QVERIFY(centre.send(std::make_unique<ProductTypeCommand>(), ControlCentre::HIGH));
        QVERIFY(centre.hasQueuedPackets());
        QCOMPARE(centre.queuedPackets(ControlCentre::NORMAL), std::size_t(2));
        // HIGH comes first although it was queued last, then the two NORMAL packets in the order
        // they were sent, then LOW.
        QCOMPARE(takeAll(centre), QByteArray("020014 020003 020011 020023"));
        QVERIFY(!centre.hasQueuedPackets());
    }

    void secondHandlerReplacesTheFirst()
    {
        ControlCentre centre;
        RecordingListener listener;
        centre.setListener(&listener);
        QString winner;
        centre.setHandler<UserLoginCommand>([&](std::unique_ptr<UserLoginCommand>&&) { winner = "first"; });
        centre.setHandler<UserLoginCommand>([&](std::unique_ptr<UserLoginCommand>&&) { winner = "second"; });
        // Exactly one event: the first registration replaced nothing and is not reported. Set 2
        // and id 80 (0x0050) belong to the login command.
        QCOMPARE(listener.events, QStringList{"replaced 2 80"});
        dispatchBytes(centre, QByteArray::fromHex("02005000"));
        QCOMPARE(winner, QString("second"));
    }

    void handlerMayReplaceItselfAndQueueCommands()
    {
        ControlCentre centre;
        int calls = 0;
        centre.setHandler<ProductTypeCommand>([&](std::unique_ptr<ProductTypeCommand>&&) {
            ++calls;
            // Replaces the handler while it is running. The next statement still uses this
            // closure's captures, so the centre has to keep the running handler alive until it
            // returns.
            centre.setHandler<ProductTypeCommand>([&](std::unique_ptr<ProductTypeCommand>&&) { calls += 10; });
            centre.send(std::make_unique<SoftwareVersionCommand>());
        });
        dispatchBytes(centre, QByteArray::fromHex("020014"));
        dispatchBytes(centre, QByteArray::fromHex("020014"));
        // The first packet adds 1 and the second reaches the replacement, which adds 10. Only the
        // first handler queues a command, hence one packet below.
        QCOMPARE(calls, 11);
        QCOMPARE(takeAll(centre), QByteArray("020003"));
    }

    void serialisedErrCarriesTheBodyOfItsRequestMode()
    {
        ControlCentre centre;
        auto error = std::make_unique<SoftwareVersionCommand>(Mode::ERR);
        error->errorCode = 4;
        error->requestMode = Mode::INF;
        error->errorDetail = {1, 2, 3, 4};
        error->major = 9;
        error->minor = 8;
        error->patch = 7;
        error->build = 0x0102;
        QVERIFY(centre.send(std::move(error)));
        // Header c20003, code 04, request mode 02, details 01020304, then the INF body 09 08 07
        // 0102. The space in the literal is only for reading and is removed.
        QCOMPARE(takeAll(centre), QByteArray("c20003040201020304090807 0102").replace(' ', ""));
    }

    void overlongVectorIsNotSent()
    {
        ControlCentre centre;
        auto login = std::make_unique<UserLoginCommand>();
        // One more than the 255 that the one-byte length field can express. The command is refused
        // whole, not truncated, and nothing is queued.
        login->data.assign(256, 0xAA);
        // Has to come before send and match the text exactly; the test also fails if the warning
        // does not appear.
        QTest::ignoreMessage(QtWarningMsg, "Control command 80 not sent: a data field is longer than its length field allows");
        QVERIFY(!centre.send(std::move(login)));
        QVERIFY(!centre.hasQueuedPackets());

        auto filePut = std::make_unique<FilePutLpdCommand>(Mode::SET);
        // The largest length that fits the two-byte field, so this one must pass.
        filePut->data.assign(65535, 0x55);
        QVERIFY(centre.send(std::move(filePut)));
        std::vector<quint8> packet;
        QVERIFY(centre.takeNextPacket(packet));
        // Header, file id, offset, length field and data. The length therefore sits at index 3 + 2
        // + 4 = 9 and 10, and reads 0xFFFF.
        QCOMPARE(packet.size(), std::size_t(3 + 2 + 4 + 2 + 65535));
        QCOMPARE(int(packet[9]), 0xFF);
        QCOMPARE(int(packet[10]), 0xFF);
    }

    // Reading past the end leaves a scalar untouched, gives a vector the bytes that are there, and
    // marks the extractor as exhausted.
    void extractorStopsAtTheEnd()
    {
        const quint8 bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9a};
        bvsw::EndianExtractor in(bytes, sizeof bytes);
        quint32 word = 0;
        // A recognisable start value shows that the failed read below, with one byte left for a
        // 16-bit field, does not store half a result.
        quint16 half = 0xEEEE;
        in.extract(word);
        QCOMPARE(word, 0x12345678u);
        in.extract(half);
        QVERIFY(in.exhausted());
        QCOMPARE(half, quint16(0xEEEE));
        quint8 last = 0;
        in.extract(last);  // once exhausted, nothing more is read
        QCOMPARE(last, quint8(0));

        // The prefix promises four bytes and three follow: they are handed over, but the extractor
        // counts as exhausted.
        const quint8 vectorBytes[] = {0x00, 0x04, 1, 2, 3};
        bvsw::EndianExtractor vectorIn(vectorBytes, sizeof vectorBytes);
        std::vector<quint8> data;
        vectorIn.extractLengthPrefixed<quint16>(data);
        QVERIFY(vectorIn.exhausted());
        QCOMPARE(data, (std::vector<quint8>{1, 2, 3}));

        // Claims 65535 bytes and carries one. The vector holds just that byte, and the 1, 2, 3 of
        // the previous read are replaced, not extended.
        const quint8 hugeLength[] = {0xFF, 0xFF, 7};
        bvsw::EndianExtractor hugeIn(hugeLength, sizeof hugeLength);
        hugeIn.extractLengthPrefixed<quint16>(data);
        QVERIFY(hugeIn.exhausted());
        QCOMPARE(data, (std::vector<quint8>{7}));

        // A complete vector with one byte behind it: the extractor is not exhausted and the 0xAA
        // is still to be read.
        const quint8 wholeVector[] = {0x00, 0x02, 5, 6, 0xAA};
        bvsw::EndianExtractor wholeIn(wholeVector, sizeof wholeVector);
        wholeIn.extractLengthPrefixed<quint16>(data);
        QVERIFY(!wholeIn.exhausted());
        QCOMPARE(data, (std::vector<quint8>{5, 6}));
        QCOMPARE(wholeIn.remaining(), 1u);

        // Only one byte of the two-byte prefix is available, so no length is known. The vector is
        // cleared and does not keep its old 9, 9.
        bvsw::EndianExtractor noLength(vectorBytes, 1);
        data = {9, 9};
        noLength.extractLengthPrefixed<quint16>(data);
        QVERIFY(noLength.exhausted());
        QVERIFY(data.empty());
    }

    void inserterRespectsItsBound()
    {
        std::vector<quint8> out;
        // The bound is three bytes. After the first two, a second 16-bit value would need four, so
        // none of it is written, not even its high byte.
        bvsw::EndianInserter inserter(out, 3);
        inserter.insert(quint16(0xABCD));
        QCOMPARE(out, (std::vector<quint8>{0xAB, 0xCD}));
        inserter.insert(quint16(1));
        QVERIFY(inserter.exhausted());
        // A single byte would still fit, but once exhausted the inserter takes nothing more, so
        // the output cannot have a gap in the middle.
        inserter.insert(quint8(1));
        QCOMPARE(out.size(), std::size_t(2));
    }
};

// The tests need no GUI application object, only the core one.
QTEST_GUILESS_MAIN(TestControlCentre)
#include "tst_control_centre.moc"
