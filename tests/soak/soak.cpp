// The soak's input maker and its soft-lock watch.
#include "tests/soak/soak.hpp"

#include <SDL.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "dialogue/goal_sprite.hpp"

namespace wbsoak {

namespace {

using wb::Axis;
using wb::Button;
using wb::InputKind;

// A key the soak can press: an axis and its sign, or a button.
struct Key {
  bool isAxis;
  Axis axis;
  int sign;
  Button button;
};
constexpr Key kDirections[] = {{true, Axis::Horizontal, -1, Button::Submit},
                               {true, Axis::Horizontal, 1, Button::Submit},
                               {true, Axis::Vertical, 1, Button::Submit},
                               {true, Axis::Vertical, -1, Button::Submit}};
constexpr Key kSubmit{false, Axis::Horizontal, 0, Button::Submit};
Key ButtonKey(Button b) { return {false, Axis::Horizontal, 0, b}; }

// The engine's log lines, caught while a soak runs; the game's own output is kept out of the
// test's, which then shows only findings.
std::vector<std::string>* gLines = nullptr;
void Catch(void*, int, SDL_LogPriority, const char* message) {
  if (gLines) gLines->emplace_back(message);
}

// Lines that mean a way on is broken, whatever the input was.
const char* BrokenWayOn(const std::string& line) {
  if (line.find("scene not loaded") != std::string::npos) return "a scene change failed";
  if (line.find("leads to build index") != std::string::npos) return "a way on leads outside the build list";
  if (line.rfind("routine", 0) == 0 && line.find(" failed") != std::string::npos) return "a routine failed";
  return nullptr;
}

class Driver {
 public:
  Driver(uint64_t seed, std::FILE* log) : rng_(seed * 0x9E3779B97F4A7C15ull + 1), log_(log) {}

  // Sets the input for the coming frame `frame` from what the game said it waited for.
  void Before(wb::Input& in, uint64_t frame, Report& r) {
    if (hold_ > 0) {
      if (--hold_ == 0) {
        for (const Key& k : held_) Set(in, k, false, frame);
        held_.clear();
        gap_ = Gap();
      }
      return;
    }
    if (gap_ > 0) {
      --gap_;
      return;
    }
    std::vector<InputKind> ready;
    for (int k = 0; k < int(InputKind::Count); ++k)
      if (in.ReadyPending(InputKind(k))) ready.push_back(InputKind(k));
    // Nothing waits (a turn or a fade runs): mostly let it run, sometimes press into it.
    if (ready.empty() && Roll(0, 99) < 80) {
      gap_ = Roll(0, 6);
      return;
    }
    Key key;
    if (ready.empty() || Roll(0, 99) < 3) {
      // A mash: any key, waited for or not, to try the game where it does not expect one.
      const int n = Roll(0, 7);
      key = n < 4 ? kDirections[n] : ButtonKey(Button(n - 4));
      ++r.mashes;
    } else {
      // Directions weigh most (boards, lists), then Submit (dialogue), then the Cancel kind.
      static constexpr int kWeight[] = {60, 30, 10};
      std::vector<int> w;
      for (InputKind k : ready) w.push_back(kWeight[int(k)]);
      const InputKind kind = ready[Pick(w)];
      ++r.presses[int(kind)];
      if (kind == InputKind::Directions) {
        key = kDirections[Roll(0, 3)];
      } else if (kind == InputKind::Submit) {
        key = kSubmit;
      } else {
        // Cancel opens and closes the pause menu; Restart starts a level again, rarely, so a
        // run gets far enough into a board to reach its dialogue.
        // Fire3 is left out: the testers' panel shows this process's folders, which are not the
        // replay's, so a run that opened it would not replay exactly.
        static constexpr Button kLive[] = {Button::Cancel, Button::Restart, Button::Advice};
        key = ButtonKey(kLive[Pick({72, 14, 14})]);
      }
    }
    held_.push_back(key);
    // Now and then Submit with a direction, as a thumb on a pad and one on a button would.
    if (key.isAxis && Roll(0, 99) < 4) held_.push_back(kSubmit);
    for (const Key& k : held_) Set(in, k, true, frame);
    // Holds of a frame or a few; seldom a long one, as a key rested on.
    const int h = Pick({60, 25, 13, 2});
    hold_ = h == 0 ? 1 : h == 1 ? Roll(2, 3) : h == 2 ? Roll(4, 8) : Roll(30, 90);
  }

 private:
  int Gap() {
    const int g = Pick({50, 35, 15});
    return g == 0 ? Roll(0, 2) : g == 1 ? Roll(3, 15) : Roll(16, 90);
  }
  int Roll(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  int Pick(std::initializer_list<int> weights) { return Pick(std::vector<int>(weights)); }
  int Pick(const std::vector<int>& weights) {
    int total = 0;
    for (int w : weights) total += w;
    int x = Roll(0, total - 1);
    for (size_t i = 0; i < weights.size(); ++i)
      if ((x -= weights[i]) < 0) return static_cast<int>(i);
    return 0;
  }
  void Set(wb::Input& in, const Key& k, bool down, uint64_t frame) {
    if (k.isAxis)
      in.SetAxis(wb::InputSource::Script, k.axis, down ? k.sign : 0);
    else
      in.SetButton(wb::InputSource::Script, k.button, down);
    std::fprintf(log_, "%llu %s %d\n", static_cast<unsigned long long>(frame),
                 k.isAxis ? wb::Input::Name(k.axis) : wb::Input::Name(k.button), down ? (k.isAxis ? k.sign : 1) : 0);
    std::fflush(log_);  // a crash must leave the input that led to it
  }

  std::mt19937_64 rng_;
  std::FILE* log_;
  std::vector<Key> held_;
  int hold_ = 0, gap_ = 0;
};

// A load takes down every root object of the scene at once but the few kept across loads (the
// manager); play takes down one now and then. So half the roots of the frame before going in one
// frame is a load, and so is another scene file.
class LoadWatch {
 public:
  explicit LoadWatch(wb::Engine& e) { Take(e); }
  bool Loaded(wb::Engine& e) {
    size_t gone = 0;
    for (const wb::ObjectRef& r : roots_) gone += r.get() == nullptr;
    const bool loaded = e.ActiveSceneFile() != file_ || (gone > 0 && gone * 2 >= roots_.size());
    Take(e);
    return loaded;
  }

 private:
  void Take(wb::Engine& e) {
    file_ = e.ActiveSceneFile();
    roots_.clear();
    for (auto& o : e.world().objects())
      if (!o->destroyed() && !o->parent()) roots_.emplace_back(o.get());
  }
  std::string file_;
  std::vector<wb::ObjectRef> roots_;
};

std::string Frames(uint64_t n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); }

}  // namespace

Report Run(const Options& opt) {
  Report r;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(std::fopen(opt.logPath.c_str(), "w"), &std::fclose);
  if (!log) {
    r.finding = "cannot write the input log '" + opt.logPath + "'";
    return r;
  }
  std::vector<std::string> lines;
  SDL_LogOutputFunction oldOut = nullptr;
  void* oldData = nullptr;
  SDL_LogGetOutputFunction(&oldOut, &oldData);
  gLines = &lines;
  SDL_LogSetOutputFunction(&Catch, nullptr);
  struct Restore {
    SDL_LogOutputFunction out;
    void* data;
    ~Restore() {
      SDL_LogSetOutputFunction(out, data);
      gLines = nullptr;
    }
  } restore{oldOut, oldData};

  wb::RunOptions o;
  o.headless = true;
  o.sceneIndex = opt.sceneIndex;
  o.sceneFile = opt.sceneFile;
  o.seed = opt.seed;
  o.dataDir = opt.dataDir;
  o.assetsRoot = opt.assetsRoot;
  o.assets = opt.assets;
  o.frames = static_cast<int64_t>(opt.frames);
  wb::Runner runner(o);
  if (auto err = runner.Prepare()) {
    r.finding = "the scene did not load: " + *err;
    return r;
  }
  wb::Engine& e = runner.engine();
  wb::Input& in = e.Service<wb::Input>();
  Driver driver(opt.seed, log.get());
  LoadWatch loads(e);
  uint64_t lastReady = 0, lastLoad = 0;
  size_t linesSeen = 0;
  auto find = [&](std::string what) {
    r.finding = std::move(what);
    r.findingFrame = e.time().frameCount;
    r.findingHash = wb::StateHash(e);
  };
  while (r.finding.empty()) {
    driver.Before(in, e.time().frameCount + 1, r);
    if (!runner.Step()) break;
    const uint64_t frame = r.frames = e.time().frameCount;
    ++r.framesIn[e.ActiveSceneName()];
    if (e.quitRequested()) {
      r.quit = true;
      break;
    }
    for (int k = 0; k < int(InputKind::Count); ++k)
      if (in.ReadyPending(InputKind(k))) lastReady = frame;
    if (const auto* goal = e.world().FindObjectOfType<wb::GoalSprite>())
      if (goal->isWaitingForInput() || goal->isWaitingForChoice()) ++r.dialogueIn[e.ActiveSceneName()];
    if (loads.Loaded(e)) {
      ++r.loads;
      lastLoad = frame;
        }
    for (; linesSeen < lines.size(); ++linesSeen)
      if (const char* broken = BrokenWayOn(lines[linesSeen])) find(std::string(broken) + ": " + lines[linesSeen]);
    if (!r.finding.empty()) break;
    if (frame - lastReady >= opt.stallFrames)
      find("stranded: nothing has waited for input for " + Frames(frame - lastReady) + " (since frame " +
           std::to_string(lastReady) + ") in '" + e.ActiveSceneName() + "'");
    else if (frame - lastLoad >= opt.wayOnFrames)
      find("no way on: no scene change or restart for " + Frames(frame - lastLoad) + " (since frame " +
           std::to_string(lastLoad) + ") in '" + e.ActiveSceneName() + "'");
  }
  return r;
}

std::string ReplayCommand(const std::string& game, const Options& opt, const Report& r) {
  std::string cmd = game + " --headless " +
                    (opt.sceneFile.empty() ? "--scene " + std::to_string(opt.sceneIndex) : "--scene-file " + opt.sceneFile) +
                    " --seed " + std::to_string(opt.seed) + " --data-dir \"$(mktemp -d)\" --input " + opt.logPath +
                    " --frames " + std::to_string(r.finding.empty() ? r.frames : r.findingFrame);
  if (!opt.assetsRoot.empty()) cmd += " --assets " + opt.assetsRoot;
  return cmd;
}

}  // namespace wbsoak
