// Routine frames pool, waits, and the scheduler that resumes routines once per frame.
#include "platform/routine.hpp"

#include <array>
#include <cstdlib>
#include <new>

#include "platform/engine.hpp"

namespace wb {

namespace {
// Size classes of 64 bytes up to 4 KiB; larger frames go to the heap directly.
constexpr size_t kClass = 64;
constexpr size_t kClasses = 64;
struct FreeNode {
  FreeNode* next;
};
std::array<FreeNode*, kClasses>& FreeLists() {
  static std::array<FreeNode*, kClasses> lists{};
  return lists;
}
size_t ClassOf(size_t size) { return (size + kClass - 1) / kClass; }
}  // namespace

void* RoutineFrameAlloc(size_t size) {
  size_t c = ClassOf(size);
  if (c >= kClasses) return ::operator new(size);
  auto& head = FreeLists()[c];
  if (head) {
    FreeNode* n = head;
    head = n->next;
    return n;
  }
  return ::operator new(c * kClass);
}

void RoutineFrameFree(void* p, size_t size) {
  size_t c = ClassOf(size);
  if (c >= kClasses) {
    ::operator delete(p);
    return;
  }
  auto* n = static_cast<FreeNode*>(p);
  n->next = FreeLists()[c];
  FreeLists()[c] = n;
}

void Wait::await_suspend(Routine::Handle h) const noexcept {
  auto& p = h.promise();
  const TimeState& t = Engine::Current().time();
  p.wait = Routine::promise_type::Wait::Seconds;
  p.seconds = seconds;
  p.since = t.time;
  p.sinceFrame = t.frameCount;
}

void NextFrame::await_suspend(Routine::Handle h) const noexcept {
  auto& p = h.promise();
  p.wait = Routine::promise_type::Wait::Frame;
  p.sinceFrame = Engine::Current().time().frameCount;
}

// Scheduler -------------------------------------------------------------------------------

RoutineScheduler::~RoutineScheduler() { Clear(); }

void RoutineScheduler::Clear() {
  for (uint32_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].alive && !entries_[i].running) Finish(i);
  order_.clear();
}

RoutineHandle RoutineScheduler::Start(GameObject& host, Routine r) {
  Routine::Handle h = r.Release();
  if (!h) return {};
  if (!host.activeInHierarchy() || host.destroyed()) {
    engine_.Log("routine not started: object '" + host.Path() + "' is inactive");
    h.destroy();
    return {};
  }
  uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<uint32_t>(entries_.size());
    entries_.push_back({});
  }
  Entry& e = entries_[index];
  e.h = h;
  e.host = ObjectRef(&host);
  e.alive = true;
  e.running = false;
  e.stopRequested = false;
  RoutineHandle handle{index, e.generation};
  order_.push_back(handle);
  Resume(index);  // the first step runs inside the call that starts it
  return handle;
}

void RoutineScheduler::Resume(uint32_t index) {
  Routine::Handle h = entries_[index].h;
  entries_[index].running = true;
  h.promise().wait = Routine::promise_type::Wait::None;
  h.resume();
  // entries_ may have grown while it ran; take the entry afresh.
  Entry& e = entries_[index];
  e.running = false;
  if (h.promise().error) {
    try {
      std::rethrow_exception(h.promise().error);
    } catch (const std::exception& ex) {
      engine_.Log(std::string("routine failed: ") + ex.what());
    } catch (...) {
      engine_.Log("routine failed");
    }
    e.stopRequested = true;
  }
  if (h.done() || e.stopRequested) Finish(index);
}

void RoutineScheduler::Finish(uint32_t index) {
  Entry& e = entries_[index];
  if (!e.alive) return;
  if (e.running) {  // stopped from inside itself: destroyed once it suspends
    e.stopRequested = true;
    return;
  }
  e.h.destroy();
  e.h = {};
  e.alive = false;
  ++e.generation;
  free_.push_back(index);
}

void RoutineScheduler::Stop(RoutineHandle h) {
  if (!h.IsSet() || h.index >= entries_.size()) return;
  Entry& e = entries_[h.index];
  if (!e.alive || e.generation != h.generation) return;
  Finish(h.index);
}

void RoutineScheduler::StopAllOn(const GameObject& host) {
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (!e.alive) continue;
    // Only the host: a routine a behaviour started elsewhere keeps running, and is dropped
    // before its next step once its behaviour's object is destroyed.
    if (e.host.get() == &host || !e.host.get()) Finish(i);
  }
}

void RoutineScheduler::StopOwnedBy(const Behaviour& b) {
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (e.alive && e.host.get() == &b.gameObject()) Finish(i);
  }
}

size_t RoutineScheduler::Running() const {
  size_t n = 0;
  for (auto& e : entries_) n += e.alive;
  return n;
}

void RoutineScheduler::ResumeDue() {
  const TimeState& t = engine_.time();
  // Walk a copy of the start order: routines started now wait for the next frame anyway.
  scratch_.assign(order_.begin(), order_.end());
  for (const RoutineHandle& r : scratch_) {
    uint32_t index = r.index;
    Entry& e = entries_[index];
    if (!e.alive || e.running || e.generation != r.generation) continue;
    if (!e.host.get() || (e.h.promise().self.IsSet() && !e.h.promise().self.get())) {
      Finish(index);
      continue;
    }
    auto& p = e.h.promise();
    if (p.sinceFrame >= t.frameCount) continue;  // never twice in the frame it waited
    bool due = false;
    switch (p.wait) {
      case Routine::promise_type::Wait::Frame: due = true; break;
      // A small tolerance keeps waits that are whole numbers of frames from slipping a frame
      // to rounding (0.15 s at 60 fps is nine frames, not ten).
      case Routine::promise_type::Wait::Seconds: due = t.time - p.since + 1e-6 >= p.seconds; break;
      case Routine::promise_type::Wait::None: due = true; break;
    }
    if (due) Resume(index);
  }
  // Drop ended routines from the order; a reused index carries a new generation.
  std::erase_if(order_, [this](const RoutineHandle& r) {
    return !entries_[r.index].alive || entries_[r.index].generation != r.generation;
  });
}

}  // namespace wb
