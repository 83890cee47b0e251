// wb_soak: runs of one scene under seeded random input, each watched for soft locks (CTest runs it).
//
//   wb_soak (--scene N | --scene-file PATH) [--seed S] [--frames TOTAL] [--run-frames F] [--out DIR]
//
// Runs with seeds S, S + 1, ... each play up to F frames from the scene (less when the game is
// quit from the title), until TOTAL frames are played. A finding prints its seed, its input log
// and the command that replays it; the exit code is then 1. A soak that never met every kind of
// input or never changed scene fails too: it would prove little.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/soak/soak.hpp"

namespace {

// Hands back the exit code, so main can end with `return Usage(...)`. 2 keeps a bad command line
// apart from 1, which stands for a finding or a soak that proved too little.
int Usage(const std::string& why) {
  std::fprintf(stderr,
               "wb_soak: %s\nusage: wb_soak (--scene N | --scene-file PATH) [--seed S] [--runs N] [--frames F] "
               "[--out DIR]\n",
               why.c_str());
  return 2;
}

// Reads the whole log first, because the heading gives the full count before the tail is shown.
// Run closes its log file when it returns, so by then every change is on disk.
void PrintTail(const std::string& path, size_t keep) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::printf("  input log %s (%zu changes)%s\n", path.c_str(), lines.size(),
              lines.size() > keep ? ", the last ones:" : ":");
  // With 100 lines and keep 40 this starts at 60. The test comes before the subtraction because
  // both are unsigned: 10 - 40 would wrap to a huge index and nothing would be printed.
  for (size_t i = lines.size() > keep ? lines.size() - keep : 0; i < lines.size(); ++i)
    std::printf("    %s\n", lines[i].c_str());
}

}  // namespace

int main(int argc, char** argv) {
  wbsoak::Options base;
  uint64_t total = 20000;
  std::string out = ".";
  bool haveScene = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Arguments come in pairs, so this check can stand ahead of the names: a last argument with
    // nothing after it is refused here, known or not.
    if (i + 1 >= argc) return Usage(a + " needs a value");
    const std::string v = argv[++i];
    try {
      if (a == "--scene") {
        base.sceneIndex = std::stoi(v);
        haveScene = true;
      } else if (a == "--scene-file") {
        base.sceneFile = v;
        haveScene = true;
      } else if (a == "--seed") {
        base.seed = std::stoull(v);
      } else if (a == "--frames") {
        total = std::stoull(v);
      } else if (a == "--run-frames") {
        base.frames = std::stoull(v);
      } else if (a == "--out") {
        out = v;
      } else {
        return Usage("unknown argument '" + a + "'");
      }
    } catch (const std::exception&) {
      // std::stoi and std::stoull throw both for text without a leading number and for one out of
      // range; either ends here.
      return Usage(a + ": '" + v + "' is not a number");
    }
  }
  if (!haveScene) return Usage("give --scene or --scene-file");
  std::filesystem::create_directories(out);

  const auto started = std::chrono::steady_clock::now();
  int runs = 0, findings = 0, loads = 0, quits = 0;
  uint64_t frames = 0;
  // Only the presses, mashes and per-scene frame counts are summed in here; loads, quits and
  // findings are kept in the locals above.
  wbsoak::Report all;
  const std::string where = base.sceneFile.empty() ? "scene " + std::to_string(base.sceneIndex) : base.sceneFile;
  // The stem drops folders and extension, so the tag can be part of a file name: "levels/a.scene"
  // with seed 3 logs to soak-a-3.input.
  const std::string tag = base.sceneFile.empty() ? std::to_string(base.sceneIndex)
                                                 : std::filesystem::path(base.sceneFile).stem().string();
  for (; frames < total; ++runs) {
    wbsoak::Options o = base;
    o.seed = base.seed + static_cast<uint64_t>(runs);
    // The last run is cut to what is left: a total of 20000 with 8000 a run gives 8000, 8000 and
    // 4000. A run that quits early adds only the frames it played, so further seeds make up the
    // rest.
    o.frames = std::min(base.frames, total - frames);
    const std::string name = "soak-" + tag + "-" + std::to_string(o.seed);
    o.logPath = (std::filesystem::path(out) / (name + ".input")).string();
    o.dataDir = (std::filesystem::path(out) / (name + ".data")).string();
    // An earlier soak that was broken off may have left this folder behind. Saved data in it would
    // make the run differ from its replay, which starts on a new, empty folder.
    std::filesystem::remove_all(o.dataDir);
    wbsoak::Report r = wbsoak::Run(o);
    std::filesystem::remove_all(o.dataDir);
    frames += r.frames;
    loads += r.loads;
    quits += r.quit;
    for (int k = 0; k < int(wb::InputKind::Count); ++k) all.presses[k] += r.presses[k];
    all.mashes += r.mashes;
    for (auto& [scene, n] : r.dialogueIn) all.dialogueIn[scene] += n;
    std::string visited;
    for (auto& [scene, n] : r.framesIn) {
      all.framesIn[scene] += n;
      visited += (visited.empty() ? "" : ", ") + scene + " " + std::to_string(n);
    }
    std::printf("%s seed %llu: %llu frames, %d loads%s; presses %llu directions, %llu Submit, %llu Cancel kind, "
                "%llu mashed; frames in %s\n",
                where.c_str(), static_cast<unsigned long long>(o.seed), static_cast<unsigned long long>(r.frames),
                r.loads, r.quit ? ", quit" : "", static_cast<unsigned long long>(r.presses[0]),
                static_cast<unsigned long long>(r.presses[1]), static_cast<unsigned long long>(r.presses[2]),
                static_cast<unsigned long long>(r.mashes), visited.c_str());
    if (r.finding.empty()) {
      // Logs are kept only for runs with a finding, whose replay command reads them.
      std::filesystem::remove(o.logPath);
      continue;
    }
    ++findings;
    std::printf("FINDING in %s, seed %llu, at frame %llu (state hash %016llx): %s\n", where.c_str(),
                static_cast<unsigned long long>(o.seed), static_cast<unsigned long long>(r.findingFrame),
                static_cast<unsigned long long>(r.findingHash), r.finding.c_str());
    std::printf("  replay: %s\n", wbsoak::ReplayCommand(WB_BINARY, o, r).c_str());
    PrintTail(o.logPath, 40);
    // Such a run adds nothing to `frames`, so without the break the loop would go through seed
    // after seed.
    if (r.frames == 0) break;  // the scene did not start: no other seed will start it
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::string visited;
  for (auto& [scene, n] : all.framesIn) visited += (visited.empty() ? "" : ", ") + scene + " " + std::to_string(n);
  std::string talked;
  for (auto& [scene, n] : all.dialogueIn) talked += (talked.empty() ? "" : ", ") + scene + " " + std::to_string(n);
  std::printf("%s: %d runs, %llu frames in %.1f s, %d loads, %d quits, %d findings; frames in %s; frames a dialogue "
              "waited in %s\n",
              where.c_str(), runs, static_cast<unsigned long long>(frames), seconds, loads, quits, findings,
              visited.c_str(), talked.empty() ? "none" : talked.c_str());
  if (findings) return 1;
  bool weak = false;
  // In the order of InputKind, like the presses printed for each run; a new kind needs a name here
  // too.
  static const char* kKinds[] = {"directions", "Submit", "the Cancel kind"};
  for (int k = 0; k < int(wb::InputKind::Count); ++k)
    if (all.presses[k] == 0) {
      std::printf("the soak never pressed %s where the game waited for it\n", kKinds[k]);
      weak = true;
    }
  // `loads` leaves out the first load of each run. A quit counts as leaving, so a scene whose runs
  // end that way can pass without a load.
  if (loads + quits == 0) {
    std::printf("the soak never left or restarted the scene\n");
    weak = true;
  }
  return weak ? 1 : 0;
}
