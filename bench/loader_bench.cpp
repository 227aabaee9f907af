// In-process benchmarks of the loader: the reader on the sample file and on files built to be
// expensive (one over-long line, a long run of blank lines), each against plain fread of the same
// file, and the frame-table preparation (loadFrames against readSampleFile alone).
//
// Own options, after Google Benchmark's: --work-dir=DIR (where the files are written; default
// the system's temporary directory), --large-bytes=N (size of the over-long line and of the run
// of blank lines; default 1 GiB), --tail-bytes=N (what follows the sample's 571 lines in the tail
// file; default 256 MiB).
#include <benchmark/benchmark.h>
#include <unistd.h>  // chdir

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/shared/viewer_state.h"
#include "data/frame_table.h"
#include "data/sample_file.h"

namespace {

constexpr std::size_t chunkBytes = 64 * 1024;  // fread's request, the same as the reader's

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes count bytes of pattern, repeated, in chunks.
void writeRepeated(std::ofstream& out, const std::string& pattern, std::size_t count) {
    std::string chunk;
    while (chunk.size() < chunkBytes) chunk += pattern;
    chunk.resize(chunkBytes - chunkBytes % pattern.size());
    while (count > 0) {
        std::size_t n = std::min(count, chunk.size());
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        count -= n;
    }
}

// The sample's lines, split after the first and before the last.
struct SampleParts {
    std::string firstLine, middle, lastLine;
};

SampleParts splitSample(const std::string& text) {
    std::size_t afterFirst = text.find('\n') + 1;
    std::size_t lastStart = text.rfind('\n', text.size() - 2) + 1;
    return {text.substr(0, afterFirst - 1), text.substr(afterFirst, lastStart - afterFirst),
            text.substr(lastStart)};
}

std::uintmax_t fileBytes(const std::string& path) { return std::filesystem::file_size(path); }

// The sample columns readSampleStream fills, kept here so that the stream benchmarks need no
// loadFrames.
double radius[sampleCount], phase[sampleCount], height[sampleCount];

void useOwnColumns() {
    sampleRadius = radius;
    samplePhase = phase;
    sampleHeight = height;
}

// ---- Benchmarks -----------------------------------------------------------------------------

void freadWhole(benchmark::State& state, const std::string& path) {
    std::vector<char> buffer(chunkBytes);
    for (auto _ : state) {
        std::FILE* stream = std::fopen(path.c_str(), "rb");
        std::size_t total = 0;
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), stream)) total += n;
        std::fclose(stream);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileBytes(path)));
}

// Throughput is counted over the whole file, except where most of it is meant to stay unread.
void readStream(benchmark::State& state, const std::string& path, bool wholeFileRead) {
    useOwnColumns();
    int rows = 0;
    for (auto _ : state) {
        std::FILE* stream = std::fopen(path.c_str(), "rb");
        rows = readSampleStream(stream);
        std::fclose(stream);
        benchmark::DoNotOptimize(wrapPhase);
    }
    if (rows != sampleCount) state.SkipWithError("the file did not read as 570 sample rows");
    if (wholeFileRead) {
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileBytes(path)));
    }
}

// Reading only, from the working directory, as loadFrames does it.
void readFile(benchmark::State& state) {
    useOwnColumns();
    int rows = 0;
    for (auto _ : state) benchmark::DoNotOptimize(readSampleFile(rows));
    if (rows != sampleCount) state.SkipWithError("dat.dat did not read as 570 sample rows");
}

// Reading and preparing the table; the columns are released after each run (8 frees, next to
// nothing), as the viewer would keep them.
void loadAndPrepare(benchmark::State& state) {
    int status = loadOk;
    for (auto _ : state) {
        status = loadFrames();
        benchmark::DoNotOptimize(frameAzimuth);
        releaseFrames();
    }
    if (status != loadOk) state.SkipWithError("loadFrames failed");
}

// Value of --name=... among the arguments Google Benchmark left, or fallback.
std::string option(int argc, char** argv, const std::string& name, const std::string& fallback) {
    const std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
            return argv[i] + prefix.size();
        }
    }
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    frameCount = framesPerSector * sectorCount;
    const std::filesystem::path workDir =
        option(argc, argv, "work-dir", std::filesystem::temp_directory_path().string());
    const std::size_t large = std::stoull(option(argc, argv, "large-bytes", "1073741824"));
    const std::size_t tailBytes = std::stoull(option(argc, argv, "tail-bytes", "268435456"));
    const std::filesystem::path directory = workDir / ("loader-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);

    const std::string sampleText = readWhole(VIEWER_SAMPLE_FILE);
    const SampleParts parts = splitSample(sampleText);
    const std::string samplePath = (directory / "dat.dat").string();
    const std::string overlongPath = (directory / "overlong-line.dat").string();
    const std::string blankPath = (directory / "blank-lines.dat").string();
    const std::string tailPath = (directory / "with-tail.dat").string();
    {
        std::ofstream(samplePath, std::ios::binary) << sampleText;
        // The first sample line goes on with digits that are read and dropped.
        std::ofstream overlong(overlongPath, std::ios::binary);
        overlong << parts.firstLine;
        writeRepeated(overlong, "0123456789", large);
        overlong << '\n' << parts.middle << parts.lastLine;
        // Blank lines between the last sample row and the wrap line.
        std::ofstream blank(blankPath, std::ios::binary);
        blank << parts.firstLine << '\n' << parts.middle;
        writeRepeated(blank, "\n", large);
        blank << parts.lastLine;
        // Sample-like lines after line 571: reading them would mean parsing them.
        std::ofstream tail(tailPath, std::ios::binary);
        tail << sampleText;
        writeRepeated(tail, "9,9.5,9.25,9.125\n", tailBytes);
    }
    if (chdir(directory.c_str()) != 0) {
        std::perror("chdir");
        return 1;
    }

    benchmark::RegisterBenchmark("fread/sample", freadWhole, samplePath);
    benchmark::RegisterBenchmark("readSampleStream/sample", readStream, samplePath, true);
    benchmark::RegisterBenchmark("readSampleStream/sample_with_tail", readStream, tailPath, false);
    benchmark::RegisterBenchmark("readSampleFile/sample", readFile);
    benchmark::RegisterBenchmark("loadFrames/sample", loadAndPrepare);
    benchmark::RegisterBenchmark("fread/overlong_line", freadWhole, overlongPath)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("readSampleStream/overlong_line", readStream, overlongPath, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("fread/blank_lines", freadWhole, blankPath)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("readSampleStream/blank_lines", readStream, blankPath, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::filesystem::remove_all(directory);
    return 0;
}
