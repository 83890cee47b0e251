// Routine frames pool, waits, and the scheduler that resumes routines once per frame.
#include "platform/routine.hpp"

#include <array>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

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

// A wait only says what it waits for; the scheduler notes when it began, once the step that
// began it returns, so no wait needs to find its engine.
void Wait::await_suspend(Routine::Handle h) const noexcept {
  h.promise().seconds = seconds;
  h.promise().wait = Routine::promise_type::Wait::Seconds;
}

void NextFrame::await_suspend(Routine::Handle h) const noexcept {
  h.promise().wait = Routine::promise_type::Wait::Frame;
}

void RoutineEnd::await_suspend(Routine::Handle h) const noexcept {
  h.promise().awaited = handle;
  h.promise().wait = Routine::promise_type::Wait::Routine;
}

// Children ------------------------------------------------------------------------------

std::coroutine_handle<> Routine::promise_type::FinalAwaiter::await_suspend(
    std::coroutine_handle<promise_type> h) const noexcept {
  promise_type& p = h.promise();
  if (!p.parent) return std::noop_coroutine();  // a root: the scheduler sees it done
  p.Root().leaf = p.parent;
  return p.parent;  // the awaiting routine goes on in this same step
}

void Routine::promise_type::unhandled_exception() {
  error = std::current_exception();
  // A child's error thrown again here keeps the place it began; any other begins here.
  if (error != inherited || (!failedSelf.IsSet() && !failedType)) {
    failedSelf = self;
    failedType = type;
  }
}

std::coroutine_handle<> Routine::ChildAwaiter::await_suspend(Handle awaiting) noexcept {
  parent = awaiting;
  promise_type& c = child.promise();
  promise_type& a = awaiting.promise();
  c.parent = awaiting;
  c.root = a.root ? a.root : awaiting;
  c.root.promise().leaf = child;
  return child;  // its first step runs now
}

void Routine::ChildAwaiter::await_resume() {
  if (!parent) return;  // awaited after it had already ended
  promise_type& c = child.promise();
  if (!c.error) return;  // returned, or cut short with its object
  promise_type& p = parent.promise();
  p.inherited = c.error;
  p.failedSelf = c.failedSelf;
  p.failedType = c.failedType;
  std::rethrow_exception(c.error);
}

// Slots ---------------------------------------------------------------------------------

RoutineHandle RoutineSlot::Start(Behaviour& owner, Routine r) { return Start(owner.gameObject(), std::move(r)); }

RoutineHandle RoutineSlot::Start(GameObject& host, Routine r) {
  Stop();  // before the new one's first step, which runs inside the start
  host_ = ObjectRef(&host);
  RoutineScheduler& s = host.world().engine().routines();
  RoutineHandle h = s.Start(host, std::move(r));
  // Its first step started the slot again: the later start replaces this one.
  if (handle_.IsSet()) {
    s.Stop(h);
    return handle_;
  }
  handle_ = h;
  return handle_;
}

void RoutineSlot::Stop() {
  if (RoutineScheduler* s = Scheduler()) s->Stop(handle_);
  handle_ = {};
}

bool RoutineSlot::Running() const {
  RoutineScheduler* s = Scheduler();
  return s && s->IsRunning(handle_);
}

RoutineScheduler* RoutineSlot::Scheduler() const {
  GameObject* o = host_.get();  // a host gone has taken its routines with it
  return o ? &o->world().engine().routines() : nullptr;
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
  ++host.routines_;
  e.alive = true;
  e.running = false;
  e.stopRequested = false;
  RoutineHandle handle{index, e.generation};
  order_.push_back(handle);
  Resume(index);  // the first step runs inside the call that starts it
  return handle;
}

void RoutineScheduler::Resume(uint32_t index) {
  Routine::Handle root = entries_[index].h;
  Routine::promise_type& rp = root.promise();
  Routine::Handle leaf = rp.leaf ? rp.leaf : root;
  entries_[index].running = true;
  leaf.promise().wait = Routine::promise_type::Wait::None;
  leaf.resume();
  if (!root.done()) {  // the routine now waiting notes when its wait began
    Routine::promise_type& w = rp.leaf ? rp.leaf.promise() : rp;
    w.since = engine_.time().time;
    w.sinceFrame = engine_.time().frameCount;
  }
  // entries_ may have grown while it ran; take the entry afresh.
  Entry& e = entries_[index];
  e.running = false;
  if (rp.error) {
    Failed(index, rp.failedSelf, rp.failedType, rp.error);
    e.stopRequested = true;
  }
  if (root.done() || e.stopRequested) Finish(index);
}

void RoutineScheduler::Failed(uint32_t index, ObjectRef where, const TypeInfo* type, std::exception_ptr error) {
  std::string what;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& ex) {
    what = std::string(": ") + ex.what();
  } catch (...) {
  }
  const GameObject* o = where.get();
  if (!o) o = entries_[index].host.get();
  std::string line = "routine";
  if (o) line += " of '" + o->name + "'";
  if (type) line += " (" + type->name + ")";
  engine_.Log(line + " failed" + what);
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
  if (GameObject* host = e.host.get()) --host->routines_;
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
  // A scene's teardown asks this of every object; most run none.
  if (host.routines_ == 0) return;
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (!e.alive) continue;
    // Only the host: a routine a behaviour started elsewhere keeps running, and is dropped
    // before its next step once its behaviour's object is destroyed.
    if (e.host.get() == &host || !e.host.get()) Finish(i);
  }
}

void RoutineScheduler::StopOwnedBy(const Behaviour& b) {
  if (b.gameObject().routines_ == 0) return;
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (e.alive && e.host.get() == &b.gameObject()) Finish(i);
  }
}

bool RoutineScheduler::IsRunning(RoutineHandle h) const {
  return h.IsSet() && h.index < entries_.size() && entries_[h.index].alive &&
         entries_[h.index].generation == h.generation;
}

size_t RoutineScheduler::Running() const {
  size_t n = 0;
  for (auto& e : entries_) n += e.alive;
  return n;
}

void RoutineScheduler::VisitWaits(
    const std::function<void(uint32_t host, const Routine::promise_type& wait)>& f) const {
  for (const RoutineHandle& r : order_) {
    const Entry& e = entries_[r.index];
    if (!e.alive || e.generation != r.generation || !e.h) continue;
    const Routine::promise_type& rp = e.h.promise();
    f(e.host.get() ? e.host.get()->id() : 0xffffffffu, rp.leaf ? rp.leaf.promise() : rp);
  }
}

void RoutineScheduler::ResumeDue() {
  const TimeState& t = engine_.time();
  // Walk a copy of the start order: routines started now wait for the next frame anyway.
  scratch_.assign(order_.begin(), order_.end());
  for (const RoutineHandle& r : scratch_) {
    uint32_t index = r.index;
    Entry& e = entries_[index];
    if (!e.alive || e.running || e.generation != r.generation) continue;
    if (!e.host.get()) {
      Finish(index);
      continue;
    }
    // The outermost routine of the chain whose object is gone: the root takes the whole
    // routine with it, a child is cut short and the routine awaiting it goes on now.
    Routine::promise_type& rp = e.h.promise();
    Routine::Handle leaf = rp.leaf ? rp.leaf : e.h;
    Routine::Handle gone;
    for (Routine::Handle c = leaf; c; c = c.promise().parent)
      if (c.promise().self.IsSet() && !c.promise().self.get()) gone = c;
    if (gone == e.h) {
      Finish(index);
      continue;
    }
    if (gone) {
      gone.promise().cutShort = true;
      rp.leaf = gone.promise().parent;
      Resume(index);
      continue;
    }
    auto& p = leaf.promise();
    if (p.sinceFrame >= t.frameCount) continue;  // never twice in the frame it waited
    bool due = false;
    switch (p.wait) {
      case Routine::promise_type::Wait::Frame: due = true; break;
      // A small tolerance keeps waits that are whole numbers of frames from slipping a frame
      // to rounding (0.15 s at 60 fps is nine frames, not ten).
      case Routine::promise_type::Wait::Seconds: due = t.time - p.since + 1e-6 >= p.seconds; break;
      case Routine::promise_type::Wait::Until:
        try {
          due = p.until(p.untilArg);
        } catch (...) {
          Failed(index, p.self, p.type, std::current_exception());
          Finish(index);
          continue;
        }
        break;
      case Routine::promise_type::Wait::Routine:
        if (p.awaited.index == index && p.awaited.generation == r.generation) {
          Failed(index, p.self, p.type,
                 std::make_exception_ptr(std::logic_error("it waits for its own end")));
          Finish(index);
          continue;
        }
        due = !IsRunning(p.awaited);
        break;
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
