// Starts the program as a script does, with stdout to /dev/null, and waits
// for it: what a benchmark of a whole process times.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace t726 {

// Starts args[0] with stdout (and, with `quiet_errors`, stderr) to
// /dev/null; its process id, or -1 when it could not be started.
inline pid_t SpawnQuietly(std::vector<std::string> args, bool quiet_errors = false) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  if (quiet_errors) posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const bool started = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&quiet);
  return started ? pid : -1;
}

// The exit status, or -1 when it could not be started or did not exit.
inline int RunQuietly(std::vector<std::string> args) {
  const pid_t pid = SpawnQuietly(std::move(args));
  if (pid < 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One whole run of the program as the system saw it: its exit status (-1
// when it did not exit or could not be measured), wall time and peak
// resident memory (through peak_memory, which starts it from a small
// process of its own; the wall time includes that start, about a
// millisecond).
struct MeasuredRun {
  int status = -1;
  double ms = 0;
  double max_rss_mib = 0;
};
#ifdef T726_PEAK_MEMORY
inline MeasuredRun RunMeasured(const std::vector<std::string>& args) {
  std::string line = "'" T726_PEAK_MEMORY "' '" T726_BINARY "'";
  for (const std::string& a : args) line += " '" + a + "'";  // the benchmarks' words hold no quote
  MeasuredRun run;
  const auto start = std::chrono::steady_clock::now();
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return run;
  int status = -1;
  long kib = 0;
  const bool read = std::fscanf(pipe, "%d %ld", &status, &kib) == 2;
  ::pclose(pipe);
  run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!read) return run;
  run.status = status;
  run.max_rss_mib = double(kib) / 1024.0;
  return run;
}
#endif

// Runs the program to its end; its wall time in ms, or a negative number
// when it did not end with `expected_status`.
inline double RunMs(std::vector<std::string> args, int expected_status = 0) {
  args.insert(args.begin(), T726_BINARY);
  const auto start = std::chrono::steady_clock::now();
  const int status = RunQuietly(std::move(args));
  const auto end = std::chrono::steady_clock::now();
  if (status != expected_status) return -1;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// One run per iteration, against `floor_ms`: the mean, the floor and their
// ratio as counters; returns the mean. A run that ends otherwise than with
// `expected_status` stops the benchmark with `failure` (and -1 comes back).
inline double Measure(benchmark::State& state, const std::vector<std::string>& args, double floor_ms,
                    int expected_status = 0, const char* failure = "t726prog failed") {
  double total_ms = 0;
  int runs = 0;
  for (auto _ : state) {
    const double ms = RunMs(args, expected_status);
    if (ms < 0) {
      state.SkipWithError(failure);
      return -1;
    }
    total_ms += ms;
    ++runs;
  }
  state.counters["floor_ms"] = floor_ms;
  state.counters["mean_ms"] = total_ms / runs;
  state.counters["ratio"] = total_ms / runs / floor_ms;
  return total_ms / runs;
}

}  // namespace t726
