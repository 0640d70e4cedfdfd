// zqbench: runs the registered pairs. Without --compare it is a plain Google
// Benchmark program (each side a benchmark of its own) where the build has
// Google Benchmark; a build without it has only the compare and threads
// modes. With --compare it pins itself to one processor, runs at least five
// rounds per entry in rotating order, and prints the median of the per-round
// ratios. With --threads it runs a fixed set of primitives on N threads at
// once, each thread on contexts of its own, and prints the aggregate
// throughput beside N times the one-thread figure.
#ifdef ZQBENCH_GOOGLE_BENCHMARK
#include <benchmark/benchmark.h>
#endif
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include "zq_library_loader.h"
#include "zq_result_names.h"
#include "zqbench.h"

namespace zqbench {
namespace {

// Turns registered pairs of operations into timed comparisons. Registrar objects append to one
// shared list, and main parses the options and hands that list to Compare, Threads or Google
// Benchmark. The modes build pairs through each chosen entry's factory; Compare and Threads first
// find an iteration count that fills the target time, then report medians over several rounds.
// Table loads the library on first use and caches the pointer without a lock, so its first call
// must come before several threads use it.
std::vector<Entry>& EntryList() {
    // A function-local static is built on first use, so registrars in other source files can
    // append during static initialisation, whatever order those files are initialised in.
    static std::vector<Entry> list;
    return list;
}

const CryptoExportTable* g_table = nullptr;

// Times the whole call, including any setup or bookkeeping the pair does inside its run method.
double Seconds(Pair& p, bool module, size_t iterations) {
    const auto start = std::chrono::steady_clock::now();
    if (module)
        p.RunModule(iterations);
    else
        p.RunOpenssl(iterations);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Iterations so that one side runs for about `target` seconds.
size_t Calibrate(Pair& p, double target) {
    size_t n = 1;
    for (;;) {
        // The faster side sets the count, so the slower side may run well past the target.
        const double t = std::min(Seconds(p, true, n), Seconds(p, false, n));
        // A quarter of the target is long enough to extrapolate from. With target 0.05 the limit
        // is 0.0125 s: if 64 iterations take 0.02 s, the scale is 2.5 and the result 160. The
        // bound on n keeps the multiplication by 4 from overflowing.
        if (t >= target / 4 || n >= (std::numeric_limits<size_t>::max() >> 3)) {
            const double scale = t > 0 ? target / t : 2.0;
            // One slow iteration can exceed the target: 0.2 s against 0.05 s scales 1 down to 0,
            // which is raised back to 1.
            return std::max<size_t>(1, static_cast<size_t>(static_cast<double>(n) * scale));
        }
        n *= 4;
    }
}

// Entries without data are shown in calls, the others in units of 10^6 bytes: 2000 calls/s of
// 16384 bytes print as 32.8 MB/s, and 250000 calls/s without data as 0.25 Mcall/s.
std::string Rate(double perSecond, uint32_t bytes) {
    char buf[32];
    if (bytes == 0 && perSecond >= 1e5)
        std::snprintf(buf, sizeof buf, "%.2f Mcall/s", perSecond / 1e6);
    else if (bytes == 0)
        std::snprintf(buf, sizeof buf, "%.1f call/s", perSecond);
    else
        std::snprintf(buf, sizeof buf, "%.1f MB/s", perSecond * bytes / 1e6);
    return buf;
}

int Compare(int rounds, const std::string& filter, double target) {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Picks the processor the thread is on now, or processor 0 if that cannot be read. A failed
    // pin only warns, and the run goes on.
    CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) std::fprintf(stderr, "zqbench: could not pin to one processor\n");
    std::printf("%-32s %8s %16s %16s %8s\n", "primitive", "bytes", "module", "OpenSSL", "ratio");
    for (const Entry& e : Entries()) {
        // The filter is a case-sensitive substring match on the name; an empty one selects every
        // entry.
        if (!filter.empty() && e.primitive.find(filter) == std::string::npos) continue;
        // The pair lives until the end of this loop pass, so whatever its destructor prints comes
        // below the entry's row.
        std::unique_ptr<Pair> p = e.make();
        const size_t n = Calibrate(*p, target);
        std::vector<double> ratios, ours, theirs;
        for (int r = 0; r < rounds; ++r) {
            double tm, to;
            // Alternating which side goes first keeps drift in clock speed or temperature from
            // favouring one side.
            if (r % 2 == 0) {
                tm = Seconds(*p, true, n);
                to = Seconds(*p, false, n);
            } else {
                to = Seconds(*p, false, n);
                tm = Seconds(*p, true, n);
            }
            // Above 1 means the module is faster: 0.06 s for OpenSSL against 0.04 s gives 1.50x.
            // The printed ratio is the median of these, so it need not equal the quotient of the
            // two printed rates.
            ratios.push_back(to / tm);
            ours.push_back(static_cast<double>(n) / tm);
            theirs.push_back(static_cast<double>(n) / to);
        }
        // Takes its vector by value, so sorting leaves the caller's rounds in order. It needs at
        // least one element, which main ensures by raising rounds to 5 or more.
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        std::printf("%-32s %8u %16s %16s %7.2fx\n", e.primitive.c_str(), e.bytes,
                    Rate(median(ours), e.bytes).c_str(), Rate(median(theirs), e.bytes).c_str(), median(ratios));
        std::fflush(stdout);
    }
    return 0;
}

// The primitives of the scaling run: entry name and message size.
const struct {
    // Name and size must both equal those of a registered entry; Threads ends the run if Find has
    // no match.
    const char* primitive;
    uint32_t bytes;
} kScaling[] = {
    {"AES-128-CBC dec", 16384}, {"AES-128-XTS dec", 16384}, {"SHA-256", 1024},          {"DRBG HMAC SHA-256", 256},
    {"RSA-512 decrypt OAEP", 64}, {"RSA-512 decrypt raw", 64}, {"ECDH secp384r1", 0},
};

// The pointer goes into the registry's vector, so it holds only as long as nothing more is
// registered.
const Entry* Find(const std::string& primitive, uint32_t bytes) {
    for (const Entry& e : Entries())
        if (e.primitive == primitive && e.bytes == bytes) return &e;
    return nullptr;
}

// N threads, each with its own pair (own contexts, made here before the
// start), released together and stopped together after `seconds`; each
// counts the calls it completed in small chunks and the time they took. The
// aggregate is the sum of the threads' rates over that common window, so a
// thread the scheduler delays late costs only its own share.
double ThreadedRate(std::vector<std::unique_ptr<Pair>>& pairs, size_t chunk, double seconds) {
    std::atomic<size_t> ready{0};
    std::atomic<bool> go{false}, stop{false};
    // Sized before the threads start, so each one writes its own element without a lock and the
    // vector never moves.
    std::vector<double> rates(pairs.size(), 0.0);
    std::vector<std::thread> threads;
    // The thread takes i by value because the loop goes on changing it; the rest is shared by
    // reference.
    for (size_t i = 0; i < pairs.size(); ++i)
        threads.emplace_back([&, i] {
            // Reports that the thread is running. The main thread waits for all of them before it
            // sets go, so thread creation stays out of the measured time.
            ++ready;
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            const auto start = std::chrono::steady_clock::now();
            size_t done = 0;
            // Runs at least one chunk even if stop is already set, so done is never 0.
            do {
                pairs[i]->RunModule(chunk);
                done += chunk;
            } while (!stop.load(std::memory_order_relaxed));
            // Each thread divides by its own elapsed time, which includes the chunk it was
            // finishing when stop was set.
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            rates[i] = static_cast<double>(done) / t;
        });
    while (ready.load() < pairs.size()) std::this_thread::yield();
    go.store(true, std::memory_order_release);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Relaxed order is enough, since stop carries no data with it; the joins below make the rates
    // visible here.
    stop.store(true, std::memory_order_relaxed);
    // Must come before the sum and before returning, because the threads use this function's local
    // variables.
    for (auto& th : threads) th.join();
    double total = 0;
    for (double r : rates) total += r;
    return total;
}

int Threads(std::vector<unsigned> counts, const std::string& filter, int rounds, double target) {
    // hardware_concurrency may return 0 when the number is unknown.
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    if (counts.empty()) counts = {1, 2, 4, processors};
    // The one-thread count is always added, and sorting puts it first, so the base figure exists
    // before other rows need it. unique only removes neighbours, hence the sort: 8,4,8 becomes
    // 1,4,8.
    counts.push_back(1);
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    std::printf("%u processors\n", processors);
    std::printf("%-24s %6s %8s %16s %16s %8s\n", "primitive", "bytes", "threads", "aggregate", "N x one", "scaling");
    for (const auto& s : kScaling) {
        if (!filter.empty() && std::string(s.primitive).find(filter) == std::string::npos) continue;
        const Entry* e = Find(s.primitive, s.bytes);
        Require(e != nullptr, s.primitive);
        std::unique_ptr<Pair> probe = e->make();
        size_t n = 1;
        while (Seconds(*probe, true, n) < target / 4 && n < std::numeric_limits<size_t>::max() / 2) n *= 2;
        // Scales from a second timing at the found count: 64 iterations in 0.06 s with target 0.2
        // give 213.
        n = std::max<size_t>(1, static_cast<size_t>(static_cast<double>(n) * target / Seconds(*probe, true, n)));
        probe.reset();
        double one = 0;
        for (unsigned threads : counts) {
            std::vector<std::unique_ptr<Pair>> pairs;
            // The pairs are built on this thread, outside the timed window, and reused for all
            // rounds of this thread count.
            for (unsigned i = 0; i < threads; ++i) pairs.push_back(e->make());
            std::vector<double> rates;
            // A chunk is about 1/32 of the target time on one thread, so threads notice stop soon
            // without checking it on each call: n = 213 gives chunks of 6.
            for (int r = 0; r < rounds; ++r) rates.push_back(ThreadedRate(pairs, std::max<size_t>(1, n / 32), target));
            std::sort(rates.begin(), rates.end());
            const double rate = rates[rates.size() / 2];
            if (threads == 1) one = rate;
            // The last column is 1.00x for perfect scaling: 360 MB/s on 4 threads against 100 MB/s
            // on one is 0.90x.
            std::printf("%-24s %6u %8u %16s %16s %7.2fx\n", s.primitive, s.bytes, threads, Rate(rate, s.bytes).c_str(),
                        Rate(one * threads, s.bytes).c_str(), rate / (one * threads));
            std::fflush(stdout);
        }
    }
    return 0;
}

}  // namespace

Registrar::Registrar(const std::string& primitive, uint32_t bytes, std::function<std::unique_ptr<Pair>()> make) {
    EntryList().push_back(Entry{primitive, bytes, std::move(make)});
}

const std::vector<Entry>& Entries() { return EntryList(); }

void Require(bool ok, const char* what) {
    if (!ok) {
        // std::exit does not unwind the stack, so pairs held in local variables are not destroyed
        // on this path.
        std::fprintf(stderr, "zqbench: %s failed\n", what);
        std::exit(1);
    }
}

const CryptoExportTable& Table() {
    if (g_table != nullptr) return *g_table;
    const zqclient::LoadedModule m = zqclient::LoadModule(ZQ_LIBRARY_PATH);
    // Prints the loader's own reason first, since Require adds only a fixed text and then exits.
    if (m.table == nullptr) std::fprintf(stderr, "zqbench: %s\n", m.error.c_str());
    Require(m.table != nullptr, "loading the library");
    g_table = m.table;
    Require(ZQ_SUCCEEDED(g_table->CryptoInitialize()), "CryptoInitialize");
    return *g_table;
}

}  // namespace zqbench

int main(int argc, char** argv) {
    bool compare = false, threads = false;
    std::vector<unsigned> counts;
    int rounds = 5;
    double target = 0.05;
    std::string filter;
    // Collects the program name and the arguments not recognised here, for Google Benchmark to
    // parse.
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--compare") == 0)
            compare = true;
        else if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(5, std::atoi(argv[i] + 9));
        else if (std::strcmp(argv[i], "--threads") == 0 || std::strncmp(argv[i], "--threads=", 10) == 0) {
            // --threads: 1, 2, 4 and the number of processors; --threads N or
            // --threads=N[,M...]: those counts (each with the one-thread base).
            threads = true;
            // The option name is 9 characters long, so index 9 holds either '=' or the terminating
            // zero.
            const char* list = argv[i][9] == '=' ? argv[i] + 10 : nullptr;
            // The next argument is consumed only if it starts with a digit, so an option that
            // follows is left for the loop.
            if (list == nullptr && i + 1 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 1][0]))) list = argv[++i];
            for (const char* p = list; p != nullptr && *p != 0;) {
                char* end = nullptr;
                const unsigned long v = std::strtoul(p, &end, 10);
                if (end == p || v == 0 || v > 4096) {
                    std::fprintf(stderr, "zqbench: bad thread count in --threads: %s\n", list);
                    return 2;
                }
                counts.push_back(static_cast<unsigned>(v));
                // For "2,8" this steps over the comma to the 8. A trailing comma is accepted, and
                // an empty list leaves counts empty, which selects the defaults.
                p = *end == ',' ? end + 1 : end;
                if (*end != ',' && *end != 0) {
                    std::fprintf(stderr, "zqbench: bad thread count in --threads: %s\n", list);
                    return 2;
                }
            }
        } else if (std::strncmp(argv[i], "--only=", 7) == 0)
            filter = argv[i] + 7;
        else if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            target = std::max(0.005, std::atof(argv[i] + 10));
        else
            rest.push_back(argv[i]);
    }
    // Compare wins if both modes are given. The threads mode raises the time per round to at least
    // 0.2 s.
    if (compare) return zqbench::Compare(rounds, filter, target);
    if (threads) return zqbench::Threads(counts, filter, rounds, std::max(target, 0.2));

#ifdef ZQBENCH_GOOGLE_BENCHMARK
    for (const zqbench::Entry& e : zqbench::Entries()) {
        if (!filter.empty() && e.primitive.find(filter) == std::string::npos) continue;
        // Both sides' benchmarks share one pair, and the copied callbacks keep it alive. It is
        // built at registration, before any benchmark runs.
        auto shared = std::shared_ptr<zqbench::Pair>(e.make().release());
        for (int side = 0; side < 2; ++side) {
            const std::string name = e.primitive + "/" + std::to_string(e.bytes) + (side == 0 ? "/module" : "/openssl");
            auto* b = benchmark::RegisterBenchmark(name.c_str(), [shared, side, bytes = e.bytes](benchmark::State& st) {
                for (auto _ : st) {
                    if (side == 0)
                        shared->RunModule(1);
                    else
                        shared->RunOpenssl(1);
                }
                st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * bytes);
            });
            (void)b;
        }
    }
    // Initialize removes the flags it recognises and updates the count through the pointer.
    int bargc = static_cast<int>(rest.size());
    benchmark::Initialize(&bargc, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
#else
    // With no Google Benchmark to take them, leftover arguments are errors; the first element is
    // the program name.
    if (rest.size() > 1) {
        std::fprintf(stderr, "zqbench: unknown option %s (this build has --compare, --only=, --rounds=, --seconds=)\n",
                     rest[1]);
        return 2;
    }
    std::fprintf(stderr, "zqbench: built without Google Benchmark; running the --compare table\n");
    return zqbench::Compare(rounds, filter, target);
#endif
    return 0;
}
