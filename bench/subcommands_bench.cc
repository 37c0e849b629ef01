// show, diff and set on one image: in the process (load, convert, format,
// and for set the atomic replace on disk), and as a whole process started
// from the shell, which is what a script waits for. Each must stay well
// under 20 ms of wall time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/image_dir.h"
#include "platform/files.h"
#include "shell/options.h"
#include "shell/subcommands.h"

extern char** environ;

namespace t726 {
namespace {

std::vector<std::string> Args(const ImageDir& dir, int which) {
  const std::vector<std::vector<std::string>> args = {
      {"show", dir / "medialp.c"},
      {"diff", dir / "medialp.c", dir / "medialp1.c"},
      {"set", dir / "medialp1.c", "capcode1=1234", "fd1_title=NEWS", "country=german"},
  };
  return args[size_t(which)];
}

void BM_Subcommand(benchmark::State& state) {
  ImageDir dir;
  DiskFiles files(".");
  const ProgramOptions options = ParseOptions(Args(dir, int(state.range(0))), "/");
  for (auto _ : state) {
    std::string out, err;
    if (RunFileSubcommand(options, files, out, err) != 0) {
      state.SkipWithError(err.c_str());
      break;
    }
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Subcommand)->Arg(0)->Arg(1)->Arg(2)->ArgName("show0_diff1_set2")->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_SubcommandProcess(benchmark::State& state) {
  ImageDir dir;
  std::vector<std::string> args = {T726_BINARY};
  for (const std::string& a : Args(dir, int(state.range(0)))) args.push_back(a);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("cannot start t726prog");
      break;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // diff of two equal files is 0; any other status is a broken run.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("t726prog failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&quiet);
}
BENCHMARK(BM_SubcommandProcess)->Arg(0)->Arg(1)->Arg(2)->ArgName("show0_diff1_set2")
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace t726
