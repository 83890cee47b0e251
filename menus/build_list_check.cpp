// The build list's rules: stand-ins lead on, fixed indexes hold their scenes, the last goes home.
#include "menus/build_list_check.hpp"

#include <functional>
#include <set>

#include "dialogue/goal_sprite.hpp"
#include "dialogue/outcome.hpp"
#include "menus/widget_script.hpp"
#include "platform/scene_io.hpp"

namespace wb {

namespace {

// How a goal's dialogue can end, read from its first step: the outcomes that leave the steps.
std::vector<Outcome> Endings(const GoalSprite& goal) {
  // Filled by a depth-first walk over the steps. It stays empty when there are no steps or when
  // they only lead to one another.
  std::vector<Outcome> endings;
  std::set<int> seen;
  const auto& steps = goal.dialogueArray;
  std::function<void(int)> walk = [&](int at) {
    // Indexes outside the array end the walk quietly, and `seen` stops dialogues that loop back:
    // steps 0 to 1 to 0 are each read once.
    if (at < 0 || at >= static_cast<int>(steps.size()) || !seen.insert(at).second) return;
    const dialogueElement& step = steps[at];
    // A code is classified by where it stands, so the same number may mean one thing on a button
    // and another on a text step.
    const OutcomeSite site = step.IsChoice() ? OutcomeSite::Button : OutcomeSite::TextStep;
    for (int code : step.outcome) {
      const Outcome o = ClassifyOutcome(site, code);
      if (o.kind == OutcomeKind::Step || o.kind == OutcomeKind::StepWithTrack)
        walk(o.arg);
      else
        endings.push_back(o);
      if (!step.IsChoice()) break;  // a text step's confirm reads its first outcome
    }
  };
  walk(0);
  return endings;
}

// An arg of -1 means the next scene in the list, and 0 means index 0, the title.
bool LeadsOn(const Outcome& o) { return o.kind == OutcomeKind::LeaveScene && o.arg == -1; }
bool LeadsHome(const Outcome& o) { return o.kind == OutcomeKind::LeaveScene && o.arg == 0; }

}  // namespace

// Loads the scenes one after another into `e` and does not put back the one that was there before.
// Problems are collected, not thrown, so one run reports them all; an empty result means the list
// keeps the rules.
std::vector<std::string> CheckBuildList(Engine& e, const std::string& listName) {
  std::vector<std::string> problems;
  const std::vector<std::string> list = e.buildList();
  const int last = static_cast<int>(list.size()) - 1;
  auto at = [&](int i) { return listName + ": index " + std::to_string(i) + " (" + list[i] + ")"; };
  // Has to come before any use of `at` or loads[0], which index the list; `last` is -1 here.
  if (list.empty()) return {listName + ": the build list is empty; the title belongs at index 0"};

  // The files the chapter select names, as the title builds it.
  std::vector<std::string> chapters;
  std::vector<bool> loads(list.size(), false);
  for (int i = 0; i <= last; ++i) {
    // A scene that fails to load is reported and skipped, and the rest are still checked.
    try {
      e.LoadSceneNow(i);
      loads[i] = true;
    } catch (const SceneError& err) {
      problems.push_back(at(i) + ": does not load: " + err.what());
      continue;
    }
    // The names are copied because the widget belongs to the title's world, which the next load
    // replaces.
    if (i == 0)
      if (const widgetScript* w = e.world().FindObjectOfType<widgetScript>(true)) chapters = w->chapterScenes;

    std::vector<GoalSprite*> goals;
    e.world().FindObjectsOfType(goals, true);
    if (e.IsStandIn(i)) {
      if (i <= 1) problems.push_back(at(i) + ": is a stand-in, but " + (i == 0 ? "the game starts here" : "a new game starts here"));
      if (i == last) problems.push_back(at(i) + ": is a stand-in, and the last scene must lead back to the title, not on past the end");
      if (goals.empty()) problems.push_back(at(i) + ": a stand-in has no goal to lead on");
      for (const GoalSprite* g : goals) {
        const std::vector<Outcome> ends = Endings(*g);
        // A dialogue with no ending counts as not leading on; otherwise every ending must do so,
        // and a single different one is reported.
        bool on = !ends.empty();
        for (const Outcome& o : ends) on = on && LeadsOn(o);
        if (!on)
          problems.push_back(at(i) + ", goal '" + g->gameObject().Path() +
                             "': a stand-in's dialogue ends only in leading on (outcome 104)");
      }
    } else if (i == last && last > 0) {
      bool home = false, past = false;
      for (const GoalSprite* g : goals)
        for (const Outcome& o : Endings(*g)) {
          // One way home in any goal is enough, while a single ending that wins or leads on is
          // already a problem.
          home = home || LeadsHome(o);
          past = past || LeadsOn(o) || o.kind == OutcomeKind::Win;
        }
      if (!home) problems.push_back(at(i) + ": the last scene has no way back to the title (outcome 102)");
      if (past) problems.push_back(at(i) + ": the last scene wins or leads on, past the end of the list");
    }
  }
  // Asked only if the title loaded; otherwise its load failure is already in the list.
  if (loads[0] && chapters.empty())
    problems.push_back(at(0) + ": the title has no chapter select naming the chapters' files");

  // Starts at entry 1 and stops at the shorter of the entry count and the title's own list.
  for (int entry = 1; entry < widgetScript::kEntries && entry < static_cast<int>(chapters.size()); ++entry) {
    const int i = widgetScript::EntryTarget(entry);
    if (i >= last || e.IsStandIn(i) || list[i] == chapters[entry]) continue;
    problems.push_back(at(i) + ": the chapter select jumps here for " +
                       (chapters[entry].empty() ? std::string("its entry ") + std::to_string(entry)
                                                : "'" + chapters[entry] + "'") +
                       "; until that scene is built, this index holds a stand-in");
  }
  return problems;
}

}  // namespace wb
