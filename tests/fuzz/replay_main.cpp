// Runs a fuzz target's entry function over stored inputs, so that the ordinary test suite replays
// every seed corpus and every regression input. Arguments: folders (all their files, sorted by
// name, sub-folders included) or single files. A missing argument path or no input at all is a
// failure, so that a wrong path cannot pass unnoticed; an input that breaks the target aborts it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::filesystem::path> inputsAt(const std::filesystem::path& path, std::error_code& error)
{
    std::vector<std::filesystem::path> inputs;
    if (std::filesystem::is_regular_file(path, error)) {
        inputs.push_back(path);
        return inputs;
    }
    for (std::filesystem::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error))
            inputs.push_back(it->path());
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

bool readInput(const std::filesystem::path& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

int main(int argc, char** argv)
{
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path argument(argv[i]);
        std::error_code error;
        if (!std::filesystem::exists(argument, error)) {
            std::fprintf(stderr, "no such input: %s\n", argv[i]);
            return 1;
        }
        const std::vector<std::filesystem::path> inputs = inputsAt(argument, error);
        if (error) {
            std::fprintf(stderr, "cannot list %s: %s\n", argv[i], error.message().c_str());
            return 1;
        }
        std::vector<uint8_t> bytes;
        for (const std::filesystem::path& input : inputs) {
            if (!readInput(input, bytes)) {
                std::fprintf(stderr, "cannot read %s\n", input.string().c_str());
                return 1;
            }
            std::printf("%s (%zu bytes)\n", input.string().c_str(), bytes.size());
            std::fflush(stdout);
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++replayed;
        }
    }
    std::printf("%d inputs replayed\n", replayed);
    return replayed > 0 ? 0 : 1;
}
