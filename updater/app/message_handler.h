#pragma once

#include <QFile>
#include <QString>
#include <QtGlobal>

namespace fwup {

// The current run's log file and the process's standard output, written by messageHandler.
QFile& logFile();
QFile& stdoutFile();

// Writes every message of level info and above as one Latin-1 line to logFile() and then to
// stdoutFile(), flushing each at once; debug messages are dropped.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

} // namespace fwup
