// Runs a fuzz target where libFuzzer is not available (GCC builds): every
// seed as it is, then a bounded number of mutations of the seeds (bit flips,
// byte changes, insertions, deletions, duplicated runs and splices), drawn
// from a fixed random seed so that a failure repeats. It takes the libFuzzer
// options the scripts use: -runs=N, -seed=S and -max_len=N; every other
// argument is a seed file or a folder of them. One file alone is run once
// (to replay a crash). A crashing input is written to ./fuzz-crash-input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

// The input under test, kept where the crash handler can write it out.
const Bytes* gCurrent = nullptr;

void writeCurrentInput(int signal) {
    if (gCurrent) {
        const int fd = ::open("fuzz-crash-input", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            [[maybe_unused]] ssize_t written = ::write(fd, gCurrent->data(), gCurrent->size());
            ::close(fd);
        }
        static const char note[] = "fuzz: the failing input is in ./fuzz-crash-input\n";
        [[maybe_unused]] ssize_t said = ::write(2, note, sizeof note - 1);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int run(const Bytes& input) {
    gCurrent = &input;
    const int result = LLVMFuzzerTestOneInput(input.data(), input.size());
    gCurrent = nullptr;
    return result;
}

Bytes mutate(const std::vector<Bytes>& seeds, std::mt19937_64& random, size_t maxLength) {
    auto pick = [&](size_t bound) { return bound ? std::uniform_int_distribution<size_t>(0, bound - 1)(random) : 0; };
    Bytes bytes = seeds[pick(seeds.size())];
    static const uint8_t kInteresting[] = {0, 1, 0x7f, 0x80, 0xff, '"', '\\', '{', '[', ']', '}', ',', ':', 'e', '-', '0'};
    const size_t steps = 1 + pick(8);
    for (size_t step = 0; step < steps; ++step) {
        const size_t at = pick(bytes.size() + 1);
        switch (pick(7)) {
        case 0:  // flip a bit
            if (!bytes.empty()) bytes[pick(bytes.size())] ^= uint8_t(1u << pick(8));
            break;
        case 1:  // change a byte
            if (!bytes.empty()) bytes[pick(bytes.size())] = uint8_t(random());
            break;
        case 2:  // insert a telling byte
            bytes.insert(bytes.begin() + at, kInteresting[pick(sizeof kInteresting)]);
            break;
        case 3: {  // delete a run
            if (bytes.empty()) break;
            const size_t from = pick(bytes.size());
            const size_t count = 1 + pick(std::min<size_t>(16, bytes.size() - from));
            bytes.erase(bytes.begin() + from, bytes.begin() + from + count);
            break;
        }
        case 4: {  // repeat a run
            if (bytes.empty()) break;
            const size_t from = pick(bytes.size());
            const size_t count = 1 + pick(std::min<size_t>(64, bytes.size() - from));
            const Bytes run(bytes.begin() + from, bytes.begin() + from + count);
            for (size_t times = 1 + pick(4); times > 0; --times) bytes.insert(bytes.begin() + at, run.begin(), run.end());
            break;
        }
        case 5: {  // splice in part of another seed
            const Bytes& other = seeds[pick(seeds.size())];
            if (other.empty()) break;
            const size_t from = pick(other.size());
            const size_t count = 1 + pick(other.size() - from);
            bytes.insert(bytes.begin() + at, other.begin() + from, other.begin() + from + count);
            break;
        }
        default:  // cut the end off
            bytes.resize(pick(bytes.size() + 1));
            break;
        }
    }
    if (bytes.size() > maxLength) bytes.resize(maxLength);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    long long runs = 10000;
    unsigned long long seed = 1;
    size_t maxLength = 64 * 1024;
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("-runs=", 0) == 0) runs = std::atoll(argument.c_str() + 6);
        else if (argument.rfind("-seed=", 0) == 0) seed = std::strtoull(argument.c_str() + 6, nullptr, 10);
        else if (argument.rfind("-max_len=", 0) == 0) maxLength = std::strtoull(argument.c_str() + 9, nullptr, 10);
        else if (argument.rfind("-", 0) == 0) std::fprintf(stderr, "fuzz: ignoring %s\n", argument.c_str());
        else paths.emplace_back(argument);
    }
    for (int signal : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) std::signal(signal, writeCurrentInput);

    if (paths.size() == 1 && std::filesystem::is_regular_file(paths[0])) {
        run(readFile(paths[0]));
        std::fprintf(stderr, "fuzz: ran %s\n", paths[0].c_str());
        return 0;
    }
    std::vector<Bytes> seeds;
    for (const auto& path : paths) {
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());  // the same order, so the same mutations
            for (const auto& file : files) seeds.push_back(readFile(file));
        } else if (std::filesystem::is_regular_file(path)) {
            seeds.push_back(readFile(path));
        }
    }
    if (seeds.empty()) seeds.emplace_back();
    for (const Bytes& input : seeds) run(input);
    std::mt19937_64 random(seed);
    for (long long i = 0; i < runs; ++i) run(mutate(seeds, random, maxLength));
    std::fprintf(stderr, "fuzz: %zu seeds and %lld mutations ran clean\n", seeds.size(), runs);
    return 0;
}
