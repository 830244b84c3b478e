/*
 * Checks what Qt's meta-object system knows about FennoxCommunicatorStateMachine, and how its one
 * signal behaves at run time. The first tests read the static meta-object and need no instance.
 * The queued test then relies on what they establish: the command type must be known to QMetaType
 * before Qt can copy it into an event. Receiver stores what arrives, and the test compares that
 * once the event loop has run.
 */
#include "updater/link/fennox_communicator_state_machine.h"

#include <QMetaMethod>
#include <QMetaType>
#include <QtTest>

using Command = FennoxCommunicatorStateMachine::SupportedCommand;

namespace {

// Takes the signal through a connection made by its text signature, as a peer built elsewhere
// would connect to it.
class Receiver : public QObject
{
    Q_OBJECT
public:
    QStringList values;
    QList<int> commands;

public slots:
    void record(QString value, FennoxCommunicatorStateMachine::SupportedCommand command)
    {
        values.append(value);
        // Kept as int so that values outside the named enumerators, such as -1, can be compared
        // with the raw test data.
        commands.append(int(command));
    }
};

const char* const commandTypeName = "FennoxCommunicatorStateMachine::SupportedCommand";

} // namespace

class TestFennoxCommunicatorStateMachine : public QObject
{
    Q_OBJECT

private slots:
    void metaObjectDeclaresOnlyTheSignal()
    {
        const QMetaObject& meta = FennoxCommunicatorStateMachine::staticMetaObject;
        QCOMPARE(meta.className(), "FennoxCommunicatorStateMachine");
        QCOMPARE(meta.superClass(), &QObject::staticMetaObject);
        // methodCount() includes inherited methods, so subtracting methodOffset() leaves those the
        // class declares itself. A new slot or invokable method would make this fail.
        QCOMPARE(meta.methodCount() - meta.methodOffset(), 1);

        const QMetaMethod signal = meta.method(meta.methodOffset());
        QCOMPARE(signal.methodType(), QMetaMethod::Signal);
        // Connections made with SIGNAL() match this text, so changing the signal's spelling or
        // dropping the class qualifier from the parameter type breaks them.
        QCOMPARE(signal.methodSignature(),
                 QByteArray("commandValueReceieved(QString,FennoxCommunicatorStateMachine::SupportedCommand)"));
        QCOMPARE(signal.parameterNames(), (QList<QByteArray>{"value", "command"}));
    }

    void commandTypeIsAFourByteMetaType()
    {
        const QMetaObject& meta = FennoxCommunicatorStateMachine::staticMetaObject;
        const QMetaMethod signal = meta.method(meta.methodOffset());
        const int type = signal.parameterType(1);
        QVERIFY(type != QMetaType::UnknownType);
        QCOMPARE(QMetaType::typeName(type), commandTypeName);
        QCOMPARE(QMetaType::type(commandTypeName), type);
        QCOMPARE(QMetaType::sizeOf(type), 4);
        QCOMPARE(int(sizeof(Command)), 4);
    }

    void queuedConnectionCarriesValueAndCommand_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("command");
        QTest::newRow("first command") << QStringLiteral("1.6.2") << 0;
        // Together with -1 below, this shows that the full signed 32-bit range survives the copy
        // into the queued event.
        QTest::newRow("large command") << QStringLiteral("serial 00ff") << 0x7fffffff;
        QTest::newRow("negative command, empty value") << QString() << -1;
    }

    void queuedConnectionCarriesValueAndCommand()
    {
        QFETCH(QString, value);
        QFETCH(int, command);

        FennoxCommunicatorStateMachine machine;
        Receiver receiver;
        QVERIFY(connect(&machine,
                        SIGNAL(commandValueReceieved(QString, FennoxCommunicatorStateMachine::SupportedCommand)),
                        &receiver, SLOT(record(QString, FennoxCommunicatorStateMachine::SupportedCommand)),
                        Qt::QueuedConnection));

        emit machine.commandValueReceieved(value, static_cast<Command>(command));
        // Queued: nothing arrives before the event loop runs.
        QVERIFY(receiver.values.isEmpty());
        // QTRY_COMPARE processes events while it waits, which is what delivers the queued call.
        QTRY_COMPARE(receiver.values.size(), 1);
        QCOMPARE(receiver.values.first(), value);
        QCOMPARE(receiver.commands.first(), command);
    }

    void destroyedWithItsParent()
    {
        auto* parent = new QObject;
        // QPointer becomes null when its object is destroyed, so it can be tested after the delete
        // without touching freed memory.
        QPointer<FennoxCommunicatorStateMachine> machine = new FennoxCommunicatorStateMachine(parent);
        QCOMPARE(machine->parent(), parent);
        delete parent;
        QVERIFY(machine.isNull());
    }
};

QTEST_GUILESS_MAIN(TestFennoxCommunicatorStateMachine)
#include "tst_fennox_communicator_state_machine.moc"
