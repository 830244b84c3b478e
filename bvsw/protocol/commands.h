#pragma once

#include "bvsw/protocol/command.h"

#include <QtGlobal>

#include <array>

// The device commands of command set 2. Each class fixes its id, its body fields and which
// body belongs to which mode; the control centre adds the header, queues and dispatch.
namespace bvsw::fennox::control {

constexpr quint8 DEVICE_COMMAND_SET = 2;

template <quint16 Id>
struct DeviceCommand : Command
{
    static constexpr quint8 COMMAND_SET = DEVICE_COMMAND_SET;
    static constexpr quint16 COMMAND_ID = Id;
    explicit DeviceCommand(Mode commandMode) : Command(COMMAND_SET, COMMAND_ID, commandMode) {}
};

// Body only in INF: the running software's version.
struct SoftwareVersionCommand : DeviceCommand<3>
{
    explicit SoftwareVersionCommand(Mode commandMode = Mode::GET) : DeviceCommand(commandMode) {}
    quint8 major = 0;
    quint8 minor = 0;
    quint8 patch = 0;
    quint16 build = 0;
    void writeBody(EndianInserter& out, Mode bodyMode) const;
    void readBody(EndianExtractor& in, Mode bodyMode);
};

// No body: restart into the application.
struct SoftwareResetCommand : DeviceCommand<5>
{
    explicit SoftwareResetCommand(Mode commandMode = Mode::SET) : DeviceCommand(commandMode) {}
    void writeBody(EndianInserter&, Mode) const {}
    void readBody(EndianExtractor&, Mode) {}
};

// Body only in INF: 16 bytes of serial number.
struct SerialNumberCommand : DeviceCommand<17>
{
    explicit SerialNumberCommand(Mode commandMode = Mode::GET) : DeviceCommand(commandMode) {}
    std::array<quint8, 16> serialNumber{};
    void writeBody(EndianInserter& out, Mode bodyMode) const;
    void readBody(EndianExtractor& in, Mode bodyMode);
};

// No body: restart into the bootloader.
struct SoftwareResetToBootloaderCommand : DeviceCommand<19>
{
    explicit SoftwareResetToBootloaderCommand(Mode commandMode = Mode::SET) : DeviceCommand(commandMode) {}
    void writeBody(EndianInserter&, Mode) const {}
    void readBody(EndianExtractor&, Mode) {}
};

// Body only in INF: what the device is running, and two values this system does not use.
struct ProductTypeCommand : DeviceCommand<20>
{
    explicit ProductTypeCommand(Mode commandMode = Mode::GET) : DeviceCommand(commandMode) {}
    quint16 productType = 0;
    quint16 second = 0;
    quint16 third = 0;
    void writeBody(EndianInserter& out, Mode bodyMode) const;
    void readBody(EndianExtractor& in, Mode bodyMode);
};

// Body only in INF.
struct HardwareVersionCommand : DeviceCommand<35>
{
    explicit HardwareVersionCommand(Mode commandMode = Mode::GET) : DeviceCommand(commandMode) {}
    quint8 hardwareVersion = 0;
    void writeBody(EndianInserter& out, Mode bodyMode) const;
    void readBody(EndianExtractor& in, Mode bodyMode);
};

// Body only in INF.
struct UserVerificationCodeCommand : DeviceCommand<56>
{
    explicit UserVerificationCodeCommand(Mode commandMode = Mode::GET) : DeviceCommand(commandMode) {}
    quint32 code = 0;
    void writeBody(EndianInserter& out, Mode bodyMode) const;
    void readBody(EndianExtractor& in, Mode bodyMode);
};

// Body only in INF: the two feature words.
struct FeatureUnlocksCommand : DeviceCommand<75>
{
    explicit FeatureUnlocksCommand(Mode commandMode = Mode::GET) : DeviceCommand(commandMode) {}
    quint32 first = 0;
    quint32 second = 0;
    void writeBody(EndianInserter& out, Mode bodyMode) const;
    void readBody(EndianExtractor& in, Mode bodyMode);
};

// GET: fileId; SET and INF: fileId, offset, data (an INF's offset is the next one wanted).
struct FilePutLpdCommand : DeviceCommand<78>
{
    explicit FilePutLpdCommand(Mode commandMode = Mode::GET) : DeviceCommand(commandMode) {}
    quint16 fileId = 0;
    quint32 offset = 0;
    LpdVector<unsigned short> data;
    void writeBody(EndianInserter& out, Mode bodyMode) const;
    void readBody(EndianExtractor& in, Mode bodyMode);
};

// SET and INF: user, hash algorithm, digest; GET: none.
struct UserLoginCommand : DeviceCommand<80>
{
    explicit UserLoginCommand(Mode commandMode = Mode::SET) : DeviceCommand(commandMode) {}
    quint8 user = 0;
    quint8 hashAlgorithm = 0;
    LpdVector<unsigned char> data;
    void writeBody(EndianInserter& out, Mode bodyMode) const;
    void readBody(EndianExtractor& in, Mode bodyMode);
};

// GET: hash algorithm; INF: hash algorithm, user, session nonce; SET: none.
struct UserLoginSessionCommand : DeviceCommand<81>
{
    explicit UserLoginSessionCommand(Mode commandMode = Mode::GET) : DeviceCommand(commandMode) {}
    quint8 hashAlgorithm = 0;
    quint8 user = 0;
    LpdVector<unsigned char> nonce;
    void writeBody(EndianInserter& out, Mode bodyMode) const;
    void readBody(EndianExtractor& in, Mode bodyMode);
};

// Body only in INF: hash algorithm (1 is SHA-256), flags (0x02: logged in as operator), a third byte.
struct UserLoginStatusCommand : DeviceCommand<82>
{
    static constexpr quint8 FLAG_OPERATOR_LOGGED_IN = 0x02;
    explicit UserLoginStatusCommand(Mode commandMode = Mode::GET) : DeviceCommand(commandMode) {}
    quint8 hashAlgorithm = 0;
    quint8 flags = 0;
    quint8 third = 0;
    void writeBody(EndianInserter& out, Mode bodyMode) const;
    void readBody(EndianExtractor& in, Mode bodyMode);
};

// SET: user; INF: user and a second byte; GET: none. Sent by the device as a notice.
struct UserLogoutCommand : DeviceCommand<83>
{
    explicit UserLogoutCommand(Mode commandMode = Mode::INF) : DeviceCommand(commandMode) {}
    quint8 user = 0;
    quint8 second = 0;
    void writeBody(EndianInserter& out, Mode bodyMode) const;
    void readBody(EndianExtractor& in, Mode bodyMode);
};

// The widths the packets give the body fields. The length types of the length-prefixed
// vectors are plain C++ types, whose width a target could choose otherwise.
static_assert(sizeof(SoftwareVersionCommand::major) == 1 && sizeof(SoftwareVersionCommand::minor) == 1
                  && sizeof(SoftwareVersionCommand::patch) == 1 && sizeof(SoftwareVersionCommand::build) == 2,
              "software version fields have the wrong width");
static_assert(std::tuple_size<decltype(SerialNumberCommand::serialNumber)>::value == 16,
              "the serial number is 16 bytes");
static_assert(sizeof(ProductTypeCommand::productType) == 2 && sizeof(ProductTypeCommand::second) == 2
                  && sizeof(ProductTypeCommand::third) == 2,
              "product type fields have the wrong width");
static_assert(sizeof(HardwareVersionCommand::hardwareVersion) == 1, "the hardware version is one byte");
static_assert(sizeof(UserVerificationCodeCommand::code) == 4, "the verification code is four bytes");
static_assert(sizeof(FeatureUnlocksCommand::first) == 4 && sizeof(FeatureUnlocksCommand::second) == 4,
              "the feature words are four bytes each");
static_assert(sizeof(FilePutLpdCommand::fileId) == 2 && sizeof(FilePutLpdCommand::offset) == 4
                  && sizeof(decltype(FilePutLpdCommand::data)::LengthType) == 2,
              "file transfer fields have the wrong width");
static_assert(sizeof(UserLoginCommand::user) == 1 && sizeof(UserLoginCommand::hashAlgorithm) == 1
                  && sizeof(decltype(UserLoginCommand::data)::LengthType) == 1,
              "login fields have the wrong width");
static_assert(sizeof(UserLoginSessionCommand::hashAlgorithm) == 1 && sizeof(UserLoginSessionCommand::user) == 1
                  && sizeof(decltype(UserLoginSessionCommand::nonce)::LengthType) == 1,
              "login session fields have the wrong width");
static_assert(sizeof(UserLoginStatusCommand::hashAlgorithm) == 1 && sizeof(UserLoginStatusCommand::flags) == 1
                  && sizeof(UserLoginStatusCommand::third) == 1,
              "login status fields have the wrong width");
static_assert(sizeof(UserLogoutCommand::user) == 1 && sizeof(UserLogoutCommand::second) == 1,
              "logout fields have the wrong width");

} // namespace bvsw::fennox::control
