// Appends a firmware package to the application's executable, followed by the trailer that the
// application looks for at start-up (updater/app/appended_executable_package.h):
//     package-appender EXECUTABLE PACKAGE
// Refuses an executable that already ends in a trailer, so a package is never appended twice.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Must equal AppendedExecutablePackage::TRAILER_MAGIC, or the application finds no package. The
// literal's ending zero byte is left out through magicSize.
constexpr char trailerMagic[] = "FWUPPKG1";
constexpr std::size_t magicSize = 8;
constexpr std::size_t trailerSize = 16;

bool readFile(const char* path, std::vector<char>& bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

bool endsInTrailer(const char* path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = file.tellg();
    if (!file || size < std::streamoff(trailerSize))
        return false;
    // Only the first 8 of the last 16 bytes are compared; the length is not examined.
    file.seekg(size - std::streamoff(trailerSize));
    char magic[magicSize];
    file.read(magic, magicSize);
    return file && std::memcmp(magic, trailerMagic, magicSize) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s EXECUTABLE PACKAGE\n", argv[0]);
        return 2;
    }
    const char* executable = argv[1];
    const char* packagePath = argv[2];

    std::vector<char> package;
    // AppendedExecutablePackage takes a length of zero as no package, so an empty one is refused
    // here.
    if (!readFile(packagePath, package) || package.empty()) {
        std::fprintf(stderr, "%s: cannot read the package %s, or it is empty\n", argv[0], packagePath);
        return 1;
    }
    if (endsInTrailer(executable)) {
        std::fprintf(stderr, "%s: %s carries a package already\n", argv[0], executable);
        return 1;
    }

    char trailer[trailerSize];
    std::memcpy(trailer, trailerMagic, magicSize);
    std::uint64_t length = package.size();
    // Least significant byte first, whatever the machine's byte order: a length of 70000, 0x11170,
    // is stored as 70 11 01 and five zero bytes.
    for (std::size_t i = 0; i < 8; ++i) {
        trailer[magicSize + i] = char(length & 0xFF);
        length >>= 8;
    }

    // Appending leaves the executable's bytes in place. The trailer goes last because loading
    // starts from the file's end.
    std::ofstream out(executable, std::ios::binary | std::ios::app);
    out.write(package.data(), std::streamsize(package.size()));
    out.write(trailer, std::streamsize(trailerSize));
    // Closing writes out what is buffered, so the test below also sees an error of that last
    // write.
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot append to %s\n", argv[0], executable);
        return 1;
    }
    return 0;
}
