// Runs a fuzz harness over the files of its seed corpus, without libFuzzer (gcc builds, the
// sanitizer builds): each file (or each file of each folder given) is one input. Exits 0 when
// every input ran; a harness that finds a fault aborts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize);

namespace {

int RunFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
        return 1;
    }
    const std::vector<char> vecBytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(vecBytes.data()), vecBytes.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int nInputs = 0, nFailed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> vecFiles;
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file()) vecFiles.push_back(entry.path());
            }
            std::sort(vecFiles.begin(), vecFiles.end());
            for (const auto& file : vecFiles) {
                nFailed += RunFile(file);
                ++nInputs;
            }
        } else {
            nFailed += RunFile(path);
            ++nInputs;
        }
    }
    std::printf("replayed %d inputs\n", nInputs);
    return nInputs == 0 || nFailed != 0 ? 1 : 0;
}
