// The corpus as the window takes it, timed from inside one process: a folder
// opened (every file measured), then one pattern searched through it with
// the hits handed over in batches as line numbers, and the measures over
// the files. Prints key=value lines for bench/corpus_scale.py.
//
// Usage: tamsel_corpus_timing FOLDER PATTERN [--threads N] [--filter GLOB]
//        (PATTERN in UTF-8; GLOB "" takes every file)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "analysis/corpus.h"
#include "analysis/corpus_search.h"
#include "platform/cp932.h"

namespace {

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// User and system time of the process so far: on a shared machine the
// wall time includes waiting for a core, this does not.
double CpuSeconds() {
  struct rusage ru;
  ::getrusage(RUSAGE_SELF, &ru);
  const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return s(ru.ru_utime) + s(ru.ru_stime);
}

long PeakKiB() {
  struct rusage ru;
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FOLDER PATTERN [--threads N] [--filter GLOB]\n", argv[0]);
    return 2;
  }
  tamsel::TCorpusOptions options;
  unsigned threads = 0;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--threads") threads = static_cast<unsigned>(std::atoi(argv[i + 1]));
    if (flag == "--filter") options.NameFilter = argv[i + 1];
  }
  options.Threads = threads;
  try {
    auto start = std::chrono::steady_clock::now();
    double cpu = CpuSeconds();
    const tamsel::TCorpus corpus = tamsel::TCorpus::Open({argv[1]}, options);
    const double open = Since(start);
    std::printf("open_cpu_s=%.4f\n", CpuSeconds() - cpu);
    std::printf("open_s=%.4f\nfiles=%zu\nlines=%lld\nbytes=%llu\nskipped=%zu\nopen_peak_kib=%ld\n",
                open, corpus.Files().size(), static_cast<long long>(corpus.Lines()),
                static_cast<unsigned long long>(corpus.Bytes()), corpus.Skipped().size(),
                PeakKiB());
    for (const tamsel::TCorpusEncodingCount& e : corpus.Encodings()) {
      std::printf("encoding_%s=%zu\n", tamsel::EncodingName(e.Encoding), e.Files);
    }

    tamsel::TCorpusSearch search(corpus, {tamsel::Utf8ToCp932(argv[2])});
    search.Threads = threads;
    size_t batches = 0;
    int64_t delivered = 0;
    search.OnHits = [&](tamsel::TCorpusHits&& h) {
      ++batches;
      delivered += static_cast<int64_t>(h.Lines.size());
    };
    start = std::chrono::steady_clock::now();
    cpu = CpuSeconds();
    const tamsel::TCorpusSearchResult result = search.Run();
    const double searched = Since(start);
    std::printf("search_cpu_s=%.4f\n", CpuSeconds() - cpu);
    start = std::chrono::steady_clock::now();
    const tamsel::Dispersion_t d = tamsel::CorpusDispersion(corpus, result);
    const double measured = Since(start);
    std::printf("search_s=%.4f\nhits=%lld\ndelivered=%lld\nbatches=%zu\nmeasures_s=%.4f\n",
                searched, static_cast<long long>(result.Hits), static_cast<long long>(delivered),
                batches, measured);
    std::printf("DP=%.6f\nJuilland_D=%.6f\nARF=%.3f\npeak_kib=%ld\n", d.DP.value_or(-1),
                d.JuillandD.value_or(-1), d.ARF, PeakKiB());
  } catch (const tamsel::Exception& e) {
    std::fprintf(stderr, "%s\n", tamsel::Cp932ToUtf8(e.Message(), true).c_str());
    return 2;
  }
  return 0;
}
