// detector-emulator: runs one emulated detector on a pseudo-terminal, for trying the application
// by hand against a detector. It prints the terminal path and the "SRL" location to give to a
// composition that registers the serial connection-mechanism factory, then serves until stopped,
// printing every control packet it receives.

#include "tests/support/emulator/detector_emulator.h"
#include "tests/support/emulator/emulated_serial_line.h"
#include "updater/core/software_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <memory>

using fwup::test::DetectorEmulator;
using fwup::test::DetectorMode;
using fwup::test::EmulatedSerialLine;
using fwup::test::FrameFormat;

namespace {

// The name is picked by the mode's numeric value, so the table has to stay in the order of the
// enumerators.
const char* modeName(DetectorEmulator::Mode mode)
{
    static const char* names[] = {"GET", "SET", "INF", "ERR"};
    // The mask keeps the index within the four entries: a value of 5 would select entry 1 instead
    // of reading past the array.
    return names[int(mode) & 3];
}

} // namespace

// All options are applied before the event loop starts. The line is served from a timer, so no
// host byte reaches the detector while it is half configured.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("detector-emulator");

    QCommandLineParser parser;
    parser.setApplicationDescription("Emulated detector on a pseudo-terminal.");
    parser.addHelpOption();
    const QCommandLineOption bootloader("bootloader", "Start in the bootloader (product type 79).");
    const QCommandLineOption model("model", "Harrowel model 1, 2 or 3 (34, 44, 54).", "n", "3");
    const QCommandLineOption version("version", "Application version.", "x.y.z", "1.0.0");
    const QCommandLineOption installs("installs", "Version a whole written image reports.", "x.y.z");
    const QCommandLineOption serial("serial", "Serial number, 32 hexadecimal digits.", "hex");
    const QCommandLineOption dle16("dle16", "DLE-escaped frames with CRC-16 instead of 7E frames.");
    const QCommandLineOption delay("reenumeration-delay", "Milliseconds away from the bus after a reset.", "ms", "500");
    const QCommandLineOption applicationPassword("application-password", "Login password of the application (hex).", "hex");
    const QCommandLineOption bootloaderPassword("bootloader-password", "Login password of the bootloader (hex).", "hex");
    parser.addOptions({bootloader, model, version, installs, serial, dle16, delay, applicationPassword,
                       bootloaderPassword});
    // process() ends the program itself on --help or an unknown option, so the code below only
    // sees options that parsed.
    parser.process(app);

    // Ownership is shared because the serial line keeps the detector as well, while the report
    // callback below still reads its packets.
    auto detector = std::make_shared<DetectorEmulator>(parser.isSet(bootloader) ? DetectorMode::Bootloader
                                                                                 : DetectorMode::Application);
    DetectorEmulator::Settings& settings = detector->settings();
    // toInt() yields 0 for text that is not a number, and that 0 is handed on as the model.
    detector->setModel(parser.value(model).toInt());
    detector->setApplicationVersion(fwup::parseSoftwareVersion(parser.value(version)));
    if (parser.isSet(installs))
        detector->acceptAnyImage(fwup::parseSoftwareVersion(parser.value(installs)));
    // The number is brought to exactly 16 bytes: shorter input is filled with zero bytes at the
    // end, longer input is cut. For example "0102" becomes 01 02 followed by fourteen zero bytes.
    if (parser.isSet(serial))
        settings.serialNumber = QByteArray::fromHex(parser.value(serial).toLatin1()).leftJustified(16, '\0', true);
    if (parser.isSet(dle16))
        settings.frameFormat = FrameFormat::Dle16;
    if (parser.isSet(applicationPassword))
        settings.applicationPassword = QByteArray::fromHex(parser.value(applicationPassword).toLatin1());
    if (parser.isSet(bootloaderPassword))
        settings.bootloaderPassword = QByteArray::fromHex(parser.value(bootloaderPassword).toLatin1());
    settings.reenumerationDelayMs = parser.value(delay).toInt();

    EmulatedSerialLine line(detector);
    if (!line.isValid()) {
        std::fprintf(stderr, "No pseudo-terminal available.\n");
        return 1;
    }
    // Qt::endl flushes, so the location shows up at once even when the output is piped into
    // another program.
    QTextStream out(stdout);
    out << "terminal: " << line.terminalPath() << "\nlocation: " << line.location() << Qt::endl;

    // Counts the packets already printed. It lives outside the callback so that it carries over
    // from one tick to the next, and it is declared before the timer so that it outlives it.
    int reported = 0;
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] {
        const auto& packets = detector->packets();
        // Prints just what was added since the last tick: with 3 reported and 5 recorded, entries
        // 3 and 4 are printed. This relies on the packet list growing only at its end.
        for (; reported < packets.size(); ++reported) {
            const auto& p = packets[reported];
            out << p.timeMs << " ms: " << (p.isControl() ? modeName(p.mode) : "frame") << " "
                << (p.isControl() ? p.id : p.frameCommand) << " (" << p.payload.size() << " bytes)"
                << (p.answered ? "" : " unanswered") << Qt::endl;
        }
    });
    report.start(100);
    return app.exec();
}
