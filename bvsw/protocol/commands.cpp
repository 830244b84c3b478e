/*
 * Writes and reads the body fields of the device commands. serialiseCommand and decodeCommand
 * handle the header and the ERR fields, then call these methods with the effective mode, so an ERR
 * answering an INF carries the INF body. Each readBody must take the fields in the order its
 * writeBody puts them, because the packet carries no field tags. A mode without a branch has an
 * empty body. Nothing is reported from here: the callers ask the inserter or extractor whether it
 * was exhausted.
 */
#include "bvsw/protocol/commands.h"

namespace bvsw::fennox::control {

void SoftwareVersionCommand::writeBody(EndianInserter& out, Mode bodyMode) const
{
    // Five bytes in all: three single bytes and the 16-bit build.
    if (bodyMode == Mode::INF)
        out.insert(major).insert(minor).insert(patch).insert(build);
}

void SoftwareVersionCommand::readBody(EndianExtractor& in, Mode bodyMode)
{
    // In other modes nothing is read and the fields keep their zero defaults.
    if (bodyMode == Mode::INF)
        in.extract(major).extract(minor).extract(patch).extract(build);
}

void SerialNumberCommand::writeBody(EndianInserter& out, Mode bodyMode) const
{
    if (bodyMode == Mode::INF) {
        // The array goes out as exactly 16 bytes with no length in front, so the reader relies on
        // the same fixed size.
        for (quint8 byte : serialNumber)
            out.insert(byte);
    }
}

void SerialNumberCommand::readBody(EndianExtractor& in, Mode bodyMode)
{
    if (bodyMode == Mode::INF) {
        // The loop variable must be a reference, or the extracted bytes would be lost in a copy.
        for (quint8& byte : serialNumber)
            in.extract(byte);
    }
}

void ProductTypeCommand::writeBody(EndianInserter& out, Mode bodyMode) const
{
    if (bodyMode == Mode::INF)
        out.insert(productType).insert(second).insert(third);
}

void ProductTypeCommand::readBody(EndianExtractor& in, Mode bodyMode)
{
    if (bodyMode == Mode::INF)
        in.extract(productType).extract(second).extract(third);
}

void HardwareVersionCommand::writeBody(EndianInserter& out, Mode bodyMode) const
{
    if (bodyMode == Mode::INF)
        out.insert(hardwareVersion);
}

void HardwareVersionCommand::readBody(EndianExtractor& in, Mode bodyMode)
{
    if (bodyMode == Mode::INF)
        in.extract(hardwareVersion);
}

void UserVerificationCodeCommand::writeBody(EndianInserter& out, Mode bodyMode) const
{
    if (bodyMode == Mode::INF)
        out.insert(code);
}

void UserVerificationCodeCommand::readBody(EndianExtractor& in, Mode bodyMode)
{
    if (bodyMode == Mode::INF)
        in.extract(code);
}

void FeatureUnlocksCommand::writeBody(EndianInserter& out, Mode bodyMode) const
{
    if (bodyMode == Mode::INF)
        out.insert(first).insert(second);
}

void FeatureUnlocksCommand::readBody(EndianExtractor& in, Mode bodyMode)
{
    if (bodyMode == Mode::INF)
        in.extract(first).extract(second);
}

void FilePutLpdCommand::writeBody(EndianInserter& out, Mode bodyMode) const
{
    // A GET names only the file, so offset and data are not sent even if they are set.
    if (bodyMode == Mode::GET) {
        out.insert(fileId);
    } else if (bodyMode == Mode::SET || bodyMode == Mode::INF) {
        out.insert(fileId).insert(offset);
        // The length field has 16 bits. Three data bytes give a body of 2 + 4 + 2 + 3 = 11 bytes;
        // more than 65535 make serialiseCommand return false.
        writeLpd(out, data);
    }
}

void FilePutLpdCommand::readBody(EndianExtractor& in, Mode bodyMode)
{
    if (bodyMode == Mode::GET) {
        in.extract(fileId);
    } else if (bodyMode == Mode::SET || bodyMode == Mode::INF) {
        in.extract(fileId).extract(offset);
        // If the packet ends early, decodeCommand drops a SET or INF, but still delivers an ERR
        // with what it has.
        readLpd(in, data);
    }
}

void UserLoginCommand::writeBody(EndianInserter& out, Mode bodyMode) const
{
    if (bodyMode == Mode::SET || bodyMode == Mode::INF) {
        out.insert(user).insert(hashAlgorithm);
        // The length is one byte here, so data can hold at most 255 bytes. A 32-byte digest makes
        // a body of 1 + 1 + 1 + 32 = 35 bytes.
        writeLpd(out, data);
    }
}

void UserLoginCommand::readBody(EndianExtractor& in, Mode bodyMode)
{
    if (bodyMode == Mode::SET || bodyMode == Mode::INF) {
        in.extract(user).extract(hashAlgorithm);
        readLpd(in, data);
    }
}

void UserLoginSessionCommand::writeBody(EndianInserter& out, Mode bodyMode) const
{
    if (bodyMode == Mode::GET) {
        out.insert(hashAlgorithm);
    } else if (bodyMode == Mode::INF) {
        // The hash algorithm comes before the user, the reverse of UserLoginCommand. Both are
        // single bytes, so a mix-up would pass every width check.
        out.insert(hashAlgorithm).insert(user);
        writeLpd(out, nonce);
    }
}

void UserLoginSessionCommand::readBody(EndianExtractor& in, Mode bodyMode)
{
    if (bodyMode == Mode::GET) {
        in.extract(hashAlgorithm);
    } else if (bodyMode == Mode::INF) {
        in.extract(hashAlgorithm).extract(user);
        readLpd(in, nonce);
    }
}

void UserLoginStatusCommand::writeBody(EndianInserter& out, Mode bodyMode) const
{
    if (bodyMode == Mode::INF)
        out.insert(hashAlgorithm).insert(flags).insert(third);
}

void UserLoginStatusCommand::readBody(EndianExtractor& in, Mode bodyMode)
{
    if (bodyMode == Mode::INF)
        in.extract(hashAlgorithm).extract(flags).extract(third);
}

void UserLogoutCommand::writeBody(EndianInserter& out, Mode bodyMode) const
{
    // The body is one byte for SET and two for INF, so the two modes cannot share a branch.
    if (bodyMode == Mode::SET)
        out.insert(user);
    else if (bodyMode == Mode::INF)
        out.insert(user).insert(second);
}

void UserLogoutCommand::readBody(EndianExtractor& in, Mode bodyMode)
{
    // An INF that holds only the user byte runs out at second, and decodeCommand then returns
    // null.
    if (bodyMode == Mode::SET)
        in.extract(user);
    else if (bodyMode == Mode::INF)
        in.extract(user).extract(second);
}

} // namespace bvsw::fennox::control
