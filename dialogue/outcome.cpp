// The one reading of outcome codes and button effects.
#include "dialogue/outcome.hpp"

namespace wb {

namespace {
// Sorts a raw code into a kind and one argument. The step range is tested first for both sites,
// then each site applies its own table. No state is kept, so a site and code give the same result
// each time.
constexpr int kLastElementCode = 99;
constexpr int kTrackBase = 1000;
}  // namespace

Outcome ClassifyOutcome(OutcomeSite site, int code) {
  if (code >= 0 && code <= kLastElementCode) return {OutcomeKind::Step, code};
  switch (site) {
    case OutcomeSite::Button:
      // 101 depends on the site: a button opens the chapter select with it, while a text step
      // leaves for scene target 1.
      if (code == 101) return {OutcomeKind::ChapterSelect, 0};
      if (code == 106) return {OutcomeKind::Continue, 0};
      return {OutcomeKind::Invalid, 0};
    case OutcomeSite::TextStep:
      // Negatives must leave here, or the default below would turn them into Close.
      if (code < 0) return {OutcomeKind::Invalid, 0};
      // 1007 gives step 7, but 1000 itself is not above the base and closes. The step is not
      // capped at 99: 1150 gives step 150, though a plain 150 closes.
      if (code > kTrackBase) return {OutcomeKind::StepWithTrack, code - kTrackBase};
      switch (code) {
        case 101: return {OutcomeKind::LeaveScene, 1};
        case 102: return {OutcomeKind::LeaveScene, 0};
        case 103: return {OutcomeKind::Quit, 0};
        case 104: return {OutcomeKind::LeaveScene, -1};
        case 105: return {OutcomeKind::LeaveScene, 19};
        case 106: return {OutcomeKind::Continue, 0};
        case 555: return {OutcomeKind::ChapterSelect, 0};
        case 666: return {OutcomeKind::Restart, -2};
        case 777: return {OutcomeKind::Win, 0};
        case 888: return {OutcomeKind::HandOver, 0};
        default: return {OutcomeKind::Close, 0};  // 100 to 1000: the rest close
      }
  }
  return {OutcomeKind::Invalid, 0};
}

const char* OutcomeKindName(OutcomeKind kind) {
  switch (kind) {
    case OutcomeKind::Step: return "step";
    case OutcomeKind::StepWithTrack: return "step with the track";
    case OutcomeKind::Restart: return "restart";
    case OutcomeKind::Win: return "win";
    case OutcomeKind::HandOver: return "hand over";
    case OutcomeKind::LeaveScene: return "leave the scene";
    case OutcomeKind::Quit: return "quit";
    case OutcomeKind::ChapterSelect: return "chapter select";
    case OutcomeKind::Continue: return "continue";
    case OutcomeKind::Close: return "close";
    case OutcomeKind::Invalid: return "invalid";
  }
  return "?";
}

}  // namespace wb
