// The willbound executable: the game in a window, or a headless run for tests and authors.
#include <cstdio>

#include "app/cli.hpp"

#ifdef __ANDROID__
#include <SDL2/SDL_main.h>  // SDL's activity starts the game's main as SDL_main
#endif

int main(int argc, char** argv) {
  wb::CommandLine cl;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (auto err = wb::ParseCommandLine(args, cl)) {
    std::fprintf(stderr, "willbound: %s\n", err->c_str());
    return 2;
  }
  if (cl.help) {
    std::fputs(wb::UsageText(), stdout);
    return 0;
  }
  if (cl.version) {
    std::printf("willbound %s\n", WB_VERSION);
    return 0;
  }
#ifdef __ANDROID__
  cl.run.touch = true;  // a phone: the on-screen controls from the start
#endif
  wb::Runner runner(cl.run);
  if (auto err = runner.Prepare()) {
    std::fprintf(stderr, "willbound: %s\n", err->c_str());
    return 1;
  }
  return runner.Run();
}
