/*
 * Drives connections built from location strings against scripted endpoints, then compares the
 * frames written and the replies delivered. Factories are registered once for the whole run, while
 * init() empties the script table before each test row, so a test must add its script before it
 * creates a connection. A Script is shared by the test and the endpoint: the test queues incoming
 * bytes, polls with process() or processWithHandler(), and reads back the written bytes and
 * counters. The device-side codec encodes the replies and decodes what the host wrote.
 */
#include "bvsw/protocol/commands.h"
#include "bvsw/protocol/control_centre.h"
#include "bvsw/protocol/seven_e_demarcated_codec.h"
#include "tests/support/buffer_bytes.h"
#include "tests/support/emulator/device_frame_codec.h"
#include "tests/support/hidapi_fake/fake_hid.h"
#include "updater/core/registry.h"
#include "updater/link/brevant_device_fennox_connection.h"
#include "updater/link/connection_mechanism.h"
#include "updater/link/fennox_connection.h"
#include "updater/link/hid_connection_mechanism_factory.h"
#include "updater/link/locations.h"

#include <QtTest>

#include <deque>
#include <map>
#include <memory>

using namespace bvsw::fennox;
using fwup::test::DeviceFrame;
using fwup::test::DeviceFrameCodec;
using fwup::test::FakeHid;
using fwup::test::FakeHidDevice;
using fwup::test::FrameFormat;

namespace {

// What a scripted endpoint delivers and what it was given.
struct Script
{
    std::deque<QByteArray> incoming;  // one entry per read
    QByteArray noise;                 // delivered by every read once incoming is empty
    QByteArray written;
    int writeChunk = 0;  // bytes taken per write; 0 takes everything, -1 nothing
    int reads = 0;
    int writes = 0;
};

// Shares its Script with the test, so the counters and written bytes stay readable after the
// connection that owns the endpoint is gone.
class ScriptedEndpoint : public Endpoint
{
public:
    explicit ScriptedEndpoint(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

    void read(Notifier& notifier, Buffer& rx) override
    {
        ++m_script->reads;
        // Noise is used only when no scripted entry is waiting. With both empty the read delivers
        // nothing, but it still counts in reads.
        QByteArray bytes = m_script->noise;
        if (!m_script->incoming.empty()) {
            bytes = m_script->incoming.front();
            m_script->incoming.pop_front();
        }
        fwup::test::appendBytes(rx, notifier, bytes);
    }

    void write(Notifier& notifier, Buffer& tx) override
    {
        ++m_script->writes;
        // The attempt is already counted, but tx is left as it was, so the caller sees a write
        // that made no progress.
        if (m_script->writeChunk < 0)
            return;
        // Takes at most writeChunk bytes and consumes just those, leaving the rest for the next
        // call. With writeChunk 4, a 9-byte buffer is taken as 4, 4 and 1.
        const quint32 n = m_script->writeChunk > 0 ? qMin<quint32>(tx.size(), quint32(m_script->writeChunk)) : tx.size();
        m_script->written.append(reinterpret_cast<const char*>(tx.data()), int(n));
        tx.consume(notifier, n);
    }

private:
    std::shared_ptr<Script> m_script;
};

// Accepts "SCRIPT::<name>" for the scripts the test has set up, with the 7E codec.
class ScriptedFactory : public fwup::ConnectionMechanismFactory
{
public:
    std::unique_ptr<fwup::ConnectionMechanism> create(const QString& location) override
    {
        ++asked;
        const QStringList parts = location.split("::");
        // A name that has not been added with addScript() is declined with nullptr, just like a
        // location of another kind.
        if (parts.size() != 2 || parts.at(0) != QLatin1String("SCRIPT") || !scripts.count(parts.at(1)))
            return nullptr;
        auto mechanism = std::make_unique<fwup::ConnectionMechanism>();
        mechanism->endpoint = std::make_unique<ScriptedEndpoint>(scripts.at(parts.at(1)));
        mechanism->codec = std::make_unique<SevenEDemarcatedCodec>();
        return mechanism;
    }

    std::map<QString, std::shared_ptr<Script>> scripts;
    int asked = 0;
};

class RefusingFactory : public fwup::ConnectionMechanismFactory
{
public:
    std::unique_ptr<fwup::ConnectionMechanism> create(const QString&) override
    {
        ++asked;
        return nullptr;
    }
    int asked = 0;
};

// Records only unhandled and malformed packets. Replaced handlers and invalid sets leave no trace,
// so a comparison of events says nothing about them.
class RecordingListener : public ControlCentre::Listener
{
public:
    void handlerReplaced(quint8, quint16) override {}
    void invalidSet(quint8) override {}
    void unhandledPacket(quint8 set, quint16 id) override { events << QStringLiteral("unhandled %1 %2").arg(set).arg(id); }
    void malformedPacket() override { events << QStringLiteral("malformed"); }
    QStringList events;
};

class RecordingFrameHandler : public fwup::FrameHandler
{
public:
    void handleFrame(quint8 frameCommand, const QByteArray& payload) override
    {
        // Writes a frame in the same form as framesIn(): command in hex, a colon, payload in hex,
        // such as "f4:0300". Commands are not padded, so 0x01 becomes "1".
        frames << QString::number(frameCommand, 16) + ':' + QString::fromLatin1(payload.toHex());
    }
    QStringList frames;
};

// The frames in bytes the host sent, read by the device side's own decoder.
QStringList framesIn(const QByteArray& wire)
{
    auto decoder = DeviceFrameCodec::create(FrameFormat::SevenE);
    QStringList frames;
    for (const DeviceFrame& frame : decoder->decode(wire))
        frames << QString::number(frame.command, 16) + ':' + QString::fromLatin1(frame.payload.toHex());
    return frames;
}

// Kept outside the test class so that tests can read the counters of the instances that were
// registered. The scripts in neverAsked stay empty, so it declines whatever it is given.
QSharedPointer<RefusingFactory> refusing;
QSharedPointer<ScriptedFactory> scripted;
QSharedPointer<ScriptedFactory> neverAsked;

} // namespace

class TestFennoxConnections : public QObject
{
    Q_OBJECT

private:
    std::shared_ptr<Script> addScript(const QString& name)
    {
        auto script = std::make_shared<Script>();
        scripted->scripts[name] = script;
        return script;
    }

    // The initialiser matters even though init() replaces the codec: Qt Test calls a _data
    // function before init(), and handlerMayReleaseTheConnectionDuringThePoll_data() encodes
    // frames with it.
    std::unique_ptr<DeviceFrameCodec> device = DeviceFrameCodec::create(FrameFormat::SevenE);

private slots:
    void initTestCase()
    {
        // Registration order matters, because firstAcceptingFactoryIsUsed() expects the refusing
        // factory to be asked before the scripted one, and the second scripted one not to be
        // reached.
        refusing = fwup::registerComponent<fwup::ConnectionMechanismFactory, RefusingFactory>();
        scripted = fwup::registerComponent<fwup::ConnectionMechanismFactory, ScriptedFactory>();
        neverAsked = fwup::registerComponent<fwup::ConnectionMechanismFactory, ScriptedFactory>();
        fwup::registerComponent<fwup::ConnectionMechanismFactory, fwup::HidConnectionMechanismFactory>();
    }

    void init()
    {
        FakeHid::reset();
        scripted->scripts.clear();
        // A fresh codec for each row keeps decoder state from one test out of the next.
        device = DeviceFrameCodec::create(FrameFormat::SevenE);
    }

    void firstAcceptingFactoryIsUsed()
    {
        addScript("a");
        const int refusedBefore = refusing->asked;
        auto connection = fwup::createFennoxConnection("SCRIPT::a");
        QVERIFY(connection);
        QVERIFY(dynamic_cast<BrevantDeviceFennoxConnection*>(connection.get()));
        // The refusing factory's counter runs on through the whole test run, so only its increase
        // is checked. The counter of neverAsked is compared with zero itself, so this test depends
        // on no earlier one having reached that factory.
        QCOMPARE(refusing->asked, refusedBefore + 1);
        QCOMPARE(neverAsked->asked, 0);
    }

    void unusableLocationsGiveNoConnection_data()
    {
        QTest::addColumn<QString>("location");
        QTest::newRow("no factory") << "SCRIPT::missing";
        QTest::newRow("unknown HID product") << "HID::0x1c6e::0x1234::/dev/hidraw0";
        QTest::newRow("tunnel without usable parent") << "TNLV3::3::OUT::5::SCRIPT::missing";
        // SCRIPT::a exists in this test, so the parent would be usable and the refusal has to come
        // from port 20, which is above the 4-bit limit of 15.
        QTest::newRow("tunnel port beyond the header") << "TNLV3::20::OUT::5::SCRIPT::a";
        QTest::newRow("empty") << "";
    }

    void unusableLocationsGiveNoConnection()
    {
        QFETCH(QString, location);
        addScript("a");
        QVERIFY(!fwup::createFennoxConnection(location));
        QCOMPARE(FakeHid::calls().open + FakeHid::calls().openPath, 0);
        // The count of 1 is the factory map's own reference. An endpoint left over from a
        // half-built connection, such as the parent of a refused tunnel, would hold a second one.
        QCOMPARE(scripted->scripts.at("a").use_count(), 1);
    }

    void controlPacketsGoBeforeRawFrames()
    {
        auto script = addScript("a");
        auto connection = fwup::createFennoxConnection("SCRIPT::a");
        ControlCentre centre;
        connection->setControlCentre(&centre);
        // Queued before both control commands, yet expected last on the wire: packets waiting in
        // the control centre are sent ahead of raw frames.
        connection->sendFrame(0xF4, QByteArray::fromHex("03ff020003"));
        centre.send(std::make_unique<control::ProductTypeCommand>());
        centre.send(std::make_unique<control::SerialNumberCommand>());
        for (int poll = 0; poll < 3; ++poll)
            connection->process();
        // Pins the exact bytes of the first frame: six bytes of framing and the three-byte payload
        // 020014 make nine.
        QCOMPARE(script->written.left(9).toHex(), QByteArray("7e00b3ff0003020014"));
        QCOMPARE(framesIn(script->written), (QStringList{"ff:020014", "ff:020011", "f4:03ff020003"}));
    }

    void idlePollEndsAfterOneCycle()
    {
        auto script = addScript("a");
        auto connection = fwup::createFennoxConnection("SCRIPT::a");
        connection->process();
        // With nothing read and nothing to send, the poll stops after its first cycle instead of
        // using up its limit.
        QCOMPARE(script->reads, 1);
        QCOMPARE(script->writes, 0);
    }

    void cycleThatEncodesDoesNotWriteTheNextWritesTheWholeFrame()
    {
        auto script = addScript("a");
        script->writeChunk = 4;  // the 9-byte frame takes three writes
        auto connection = fwup::createFennoxConnection("SCRIPT::a");
        ControlCentre centre;
        connection->setControlCentre(&centre);
        centre.send(std::make_unique<control::ProductTypeCommand>());
        connection->process();
        // Cycle 1 encodes, cycle 2 writes the frame to its end, cycle 3 finds nothing more to send.
        QCOMPARE(script->reads, 3);
        // All three writes belong to cycle 2, taking 4, 4 and 1 bytes. That they equal the number
        // of reads is a coincidence of these sizes, not one write per cycle.
        QCOMPARE(script->writes, 3);
        QCOMPARE(script->written.toHex(), QByteArray("7e00b3ff0003020014"));
    }

    void endpointThatTakesNothingEndsTheWrite()
    {
        auto script = addScript("a");
        script->writeChunk = -1;  // a busy endpoint: every write takes nothing
        auto connection = fwup::createFennoxConnection("SCRIPT::a");
        connection->sendFrame(0xF4, QByteArray(100, '\x01'));
        connection->process();
        // One write per cycle from cycle 2 on, as before the frame had begun.
        QCOMPARE(script->reads, 5);
        QCOMPARE(script->writes, 4);
        QVERIFY(script->written.isEmpty());
        script->writeChunk = 0;
        connection->process();
        // The frame stayed queued through the failed poll and now leaves whole: 100 payload bytes
        // and 6 of framing.
        QCOMPARE(script->written.size(), 106);
    }

    void pollIsBoundedToFiveCycles()
    {
        auto script = addScript("a");
        // Each read brings a byte, so no cycle is ever idle and only the cycle limit can end the
        // poll. The second poll starts a new count, which takes the total to 10.
        script->noise = QByteArray(1, '\x00');  // something arrives on every read
        auto connection = fwup::createFennoxConnection("SCRIPT::a");
        connection->process();
        QCOMPARE(script->reads, 5);
        connection->process();
        QCOMPARE(script->reads, 10);
    }

    void chunkSizedFrameGoesOutInOnePoll_data()
    {
        QTest::addColumn<int>("payloadSize");
        QTest::addColumn<int>("reports");
        // Six bytes of frame around the payload, 64 bytes per write.
        QTest::newRow("file-put chunk") << 1037 << 17;
        QTest::newRow("exactly 16 reports") << 1018 << 16;
        QTest::newRow("one report") << 10 << 1;
    }

    void chunkSizedFrameGoesOutInOnePoll()
    {
        QFETCH(int, payloadSize);
        QFETCH(int, reports);
        auto script = addScript("a");
        script->writeChunk = 64;
        auto connection = fwup::createFennoxConnection("SCRIPT::a");
        // The payload repeats 0x7e, the byte a frame starts with, so decoding also shows that such
        // bytes inside a payload are not taken for a new frame.
        const QByteArray payload(payloadSize, '\x7e');
        connection->sendFrame(0xF4, payload);
        connection->process();
        // Far more writes than the five cycles of a poll, so a frame that has been started must be
        // written to its end within one cycle.
        QCOMPARE(script->writes, reports);
        auto decoder = DeviceFrameCodec::create(FrameFormat::SevenE);
        const auto frames = decoder->decode(script->written);
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames.first().payload, payload);
    }

    void receivedFramesReachControlCentreAndFrameHandler()
    {
        auto script = addScript("a");
        script->incoming.push_back(device->encode(0xFF, QByteArray::fromHex("820014004e00000000")));
        script->incoming.push_back(device->encode(0xF4, QByteArray::fromHex("03ff820014004f00000000")));
        // Two bytes are too few for a control packet. The control centre reports it as malformed,
        // while the frame handler still receives the frame.
        script->incoming.push_back(device->encode(0xFF, QByteArray::fromHex("8200")));
        auto connection = fwup::createFennoxConnection("SCRIPT::a");
        ControlCentre centre;
        RecordingListener listener;
        centre.setListener(&listener);
        QList<int> productTypes;
        centre.setHandler<control::ProductTypeCommand>(
            [&](std::unique_ptr<control::ProductTypeCommand>&& reply) { productTypes << reply->productType; });
        connection->setControlCentre(&centre);
        RecordingFrameHandler handler;
        connection->processWithHandler(&handler);
        // 78 is 0x4e from the first reply. The second frame carries 0x4f under command f4, so a 79
        // here would mean it had been dispatched as a control packet.
        QCOMPARE(productTypes, QList<int>{78});  // the tunnel frame is not a control packet here
        QCOMPARE(listener.events, QStringList{"malformed"});
        QCOMPARE(handler.frames, (QStringList{"ff:820014004e00000000", "f4:03ff820014004f00000000", "ff:8200"}));

        // process() detaches the handler of an earlier processWithHandler.
        script->incoming.push_back(device->encode(0xF4, QByteArray::fromHex("0300")));
        connection->process();
        QCOMPARE(handler.frames.size(), 3);
    }

    // Directly or through a tunnel, with or without a frame handler.
    void handlerMayReleaseTheConnectionDuringThePoll_data()
    {
        const QByteArray reply78 = QByteArray::fromHex("820014004e00000000");
        const QByteArray reply79 = QByteArray::fromHex("820014004f00000000");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QByteArray>("incoming");
        QTest::addColumn<bool>("withHandler");
        QTest::addColumn<int>("expectedReplies");
        // Both replies arrive in one read. The handler drops the connection on the first, and the
        // second must still be delivered, hence two replies.
        QTest::newRow("direct") << "SCRIPT::a" << device->encode(0xFF, reply78) + device->encode(0xFF, reply79) << false << 2;
        QTest::newRow("direct with frame handler") << "SCRIPT::a" << device->encode(0xFF, reply78) << true << 1;
        QTest::newRow("tunnel with frame handler") << "TNLV3::3::IN::5::SCRIPT::a"
                                                   << device->encode(0xF4, QByteArray::fromHex("03ff") + reply78) << true << 1;
    }

    void handlerMayReleaseTheConnectionDuringThePoll()
    {
        QFETCH(QString, location);
        QFETCH(QByteArray, incoming);
        QFETCH(bool, withHandler);
        QFETCH(int, expectedReplies);
        auto script = addScript("a");
        script->incoming.push_back(incoming);
        auto connection = fwup::createFennoxConnection(location);
        QVERIFY(connection);
        // Watches without owning. A second shared_ptr here would keep the connection alive and
        // hide whether it is released.
        std::weak_ptr<fwup::FennoxConnection> watch = connection;
        ControlCentre centre;
        int replies = 0;
        centre.setHandler<control::ProductTypeCommand>([&](std::unique_ptr<control::ProductTypeCommand>&&) {
            ++replies;
            // This drops the test's only owning reference while the poll is still on the stack, so
            // the object has to stay alive until the poll returns. On a second reply the reset
            // does nothing. The send that follows checks that the control centre can still be used
            // at that point.
            connection.reset();
            centre.send(std::make_unique<control::SoftwareVersionCommand>());
        });
        connection->setControlCentre(&centre);
        fwup::FennoxConnection* raw = connection.get();
        RecordingFrameHandler handler;
        if (withHandler)
            raw->processWithHandler(&handler);
        else
            raw->process();
        QCOMPARE(replies, expectedReplies);
        // Being kept alive for the poll must not turn into a leak: once the call has returned,
        // nothing may own the connection.
        QVERIFY(watch.expired());
    }

    void tunnelSetUpAndTraffic()
    {
        auto script = addScript("base");
        auto tunnel = fwup::createFennoxConnection("TNLV3::3::OUT::5::SCRIPT::base");
        QVERIFY(tunnel);
        ControlCentre centre;
        RecordingListener listener;
        centre.setListener(&listener);
        QList<int> productTypes;
        centre.setHandler<control::ProductTypeCommand>(
            [&](std::unique_ptr<control::ProductTypeCommand>&& reply) { productTypes << reply->productType; });
        tunnel->setControlCentre(&centre);
        centre.send(std::make_unique<control::ProductTypeCommand>());

        const QByteArray reply = QByteArray::fromHex("ff820014004e00000000");
        // Only the first two frames and the 03ff0200 one get through. The low four bits of the
        // first byte are the tunnel port, here 3, and 0x10 marks a frame sent by an OUT facet. The
        // byte after it is the inner command, so "03" + "ff8200..." is unwrapped to command ff
        // with payload 8200....
        script->incoming.push_back(device->encode(0xF4, QByteArray::fromHex("03") + reply) +   // ours
                                   device->encode(0xF4, QByteArray::fromHex("23") + reply) +   // ours, flag set
                                   device->encode(0xF4, QByteArray::fromHex("13") + reply) +   // sent by an OUT facet
                                   device->encode(0xF4, QByteArray::fromHex("04") + reply) +   // another port
                                   device->encode(0xF4, QByteArray::fromHex("03")) +           // shorter than its header
                                   device->encode(0xF4, QByteArray::fromHex("03ff0200")) +     // too short a packet
                                   device->encode(0xFF, QByteArray::fromHex("820014004e00000000")));  // not tunnelled
        RecordingFrameHandler handler;
        for (int poll = 0; poll < 3; ++poll)
            tunnel->processWithHandler(&handler);

        // Two f5 frames set up the tunnel, naming port 3 and then port 3 with forwarding port 5,
        // before any traffic. The command then travels inside f4 with header 13, which is port 3
        // plus the OUT bit.
        QCOMPARE(framesIn(script->written), (QStringList{"f5:4203a2", "f5:440305", "f4:13ff020014"}));
        QCOMPARE(productTypes, (QList<int>{78, 78}));
        QCOMPARE(listener.events, QStringList{"malformed"});
        // The handler sees unwrapped inner frames. The lone header byte and the untunnelled ff
        // frame reach neither the handler nor the listener.
        QCOMPARE(handler.frames, (QStringList{"ff:820014004e00000000", "ff:820014004e00000000", "ff:0200"}));
    }

    void rawFramesThroughATunnel()
    {
        auto script = addScript("base");
        auto tunnel = fwup::createFennoxConnection("TNLV3::0::IN::15::SCRIPT::base");
        tunnel->sendFrame(0x01, "ab");
        tunnel->process();
        tunnel->process();
        // The frame was queued before the first poll but still follows the set-up. Header 00 is
        // port 0 without the OUT bit, 01 is the inner command, 6162 is "ab", and forwarding port
        // 15 appears as 0f.
        QCOMPARE(framesIn(script->written), (QStringList{"f5:4200a2", "f5:44000f", "f4:00016162"}));
    }

    void nestedTunnels()
    {
        auto script = addScript("base");
        // The leading part describes the returned connection, port 1, and the rest of the text is
        // its parent, the tunnel on port 3. Polling the returned connection has to drive the
        // parent as well, since nothing else polls it.
        auto inner = fwup::createFennoxConnection("TNLV3::1::IN::2::TNLV3::3::OUT::5::SCRIPT::base");
        QVERIFY(inner);
        ControlCentre centre;
        inner->setControlCentre(&centre);
        centre.send(std::make_unique<control::ProductTypeCommand>());
        // Replies travel back wrapped twice: the outer tunnel's port 3, then the inner's port 1.
        script->incoming.push_back(device->encode(0xF4, QByteArray::fromHex("03f401ff820014004f00000000")));
        QList<int> productTypes;
        centre.setHandler<control::ProductTypeCommand>(
            [&](std::unique_ptr<control::ProductTypeCommand>&& reply) { productTypes << reply->productType; });
        for (int poll = 0; poll < 3; ++poll)
            inner->process();
        // The parent's set-up goes out bare. The inner tunnel's set-up is wrapped once behind 13,
        // and the command twice: 13 and f4 for the parent, then 01 and ff for the inner tunnel.
        QCOMPARE(framesIn(script->written),
                 (QStringList{"f5:4203a2", "f5:440305", "f4:13f54201a2", "f4:13f5440102", "f4:13f401ff020014"}));
        QCOMPARE(productTypes, QList<int>{79});
    }

    void tunnelOverAHidDetector()
    {
        auto detector = std::make_shared<FakeHidDevice>(0x1C6E, 0x10F0, "/dev/hidraw1");
        FakeHid::attach(detector);
        auto tunnel = fwup::createFennoxConnection("TNLV3::3::OUT::5::" + fwup::makeHidLocation(0x1C6E, 0x10F0, "/dev/hidraw1"));
        QVERIFY(tunnel);
        QCOMPARE(detector->openHandles(), 1);
        for (int poll = 0; poll < 2; ++poll)
            tunnel->process();
        QByteArray wire;
        // The first byte of a written report is the report ID that hidapi expects, not part of the
        // frame stream, so it is removed before the reports are joined.
        for (const QByteArray& report : detector->writtenReports())
            wire += report.mid(1);
        QCOMPARE(framesIn(wire), (QStringList{"f5:4203a2", "f5:440305"}));
        tunnel.reset();
        // The tunnel owns its parent connection, so releasing the tunnel must also close the
        // device handle opened when it was created.
        QCOMPARE(detector->openHandles(), 0);
    }
};

QTEST_GUILESS_MAIN(TestFennoxConnections)
#include "tst_fennox_connections.moc"
