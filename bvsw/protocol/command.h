#pragma once

#include "bvsw/protocol/endian_extractor.h"
#include "bvsw/protocol/endian_inserter.h"

#include <QtGlobal>

#include <array>
#include <memory>
#include <vector>

namespace bvsw::fennox::control {

// What a control packet does: asks, orders, informs (replies and notices) or reports an error.
enum class Mode : quint8 {
    GET = 0,
    SET = 1,
    INF = 2,
    ERR = 3,
};

// The header every command object starts with. A command class adds its body fields and
//     static constexpr quint8 COMMAND_SET; static constexpr quint16 COMMAND_ID;
//     void writeBody(EndianInserter&, Mode) const;   // the body of that mode
//     void readBody(EndianExtractor&, Mode);         // likewise
struct Command
{
    Mode mode;
    quint8 set;
    quint16 id;
    quint8 errorCode = 0;
    // The mode of the request an ERR packet answers; ERR until one supplies it.
    Mode requestMode = Mode::ERR;
    std::array<quint8, 4> errorDetail{};

    bool isError() const { return mode == Mode::ERR; }

protected:
    Command(quint8 commandSet, quint16 commandId, Mode commandMode) : mode(commandMode), set(commandSet), id(commandId) {}
};

// The widths the packets give the header fields: a 16-bit id, and an ERR body that starts with
// the error code, the request mode and four further bytes.
static_assert(sizeof(Mode) == 1 && sizeof(Command::set) == 1 && sizeof(Command::id) == 2,
              "control packet header fields have the wrong width");
static_assert(sizeof(Command::errorCode) == 1 && sizeof(Command::requestMode) == 1
                  && std::tuple_size<decltype(Command::errorDetail)>::value == 4,
              "ERR fields have the wrong width");

// Byte vector written as its length (a Length) and then its bytes.
template <typename Length>
class LpdVector : public std::vector<quint8>
{
public:
    using std::vector<quint8>::vector;
    using LengthType = Length;
};

template <typename Length>
void writeLpd(EndianInserter& out, const LpdVector<Length>& bytes)
{
    out.insertLengthPrefixed<Length>(bytes);
}

template <typename Length>
void readLpd(EndianExtractor& in, LpdVector<Length>& bytes)
{
    in.extractLengthPrefixed<Length>(bytes);
}

// The packet of a command: mode and set, id, for ERR the error fields, then the body of the
// effective mode (the request mode for ERR). False, with out incomplete, when a field does
// not fit (a vector longer than its length field allows).
template <typename T>
bool serialiseCommand(const T& command, std::vector<quint8>& out)
{
    EndianInserter inserter(out);
    inserter.insert(quint8((quint8(command.mode) << 6) | (command.set & 0x3F)));
    inserter.insert(command.id);
    Mode effective = command.mode;
    if (command.mode == Mode::ERR) {
        inserter.insert(command.errorCode);
        inserter.insert(quint8(command.requestMode));
        for (quint8 byte : command.errorDetail)
            inserter.insert(byte);
        effective = command.requestMode;
    }
    command.writeBody(inserter, effective);
    return !inserter.exhausted();
}

// A command object from a received body. An ERR packet is always delivered with the fields it
// has; any other packet only when the body of its mode is complete (else null).
template <typename T>
std::unique_ptr<T> decodeCommand(EndianExtractor& in, Mode mode)
{
    auto command = std::make_unique<T>(mode);
    if (mode == Mode::ERR) {
        quint8 requestMode = quint8(Mode::ERR);
        quint32 detail = 0;
        in.extract(command->errorCode).extract(requestMode).extract(detail);
        command->requestMode = Mode(requestMode);
        command->errorDetail = {quint8(detail >> 24), quint8(detail >> 16), quint8(detail >> 8), quint8(detail)};
        if (!in.exhausted())
            command->readBody(in, command->requestMode);
        return command;
    }
    command->readBody(in, mode);
    if (in.exhausted())
        return nullptr;
    return command;
}

} // namespace bvsw::fennox::control
