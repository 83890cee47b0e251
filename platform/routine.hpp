// Routines: C++20 coroutines resumed once per frame, waiting in game time, for a frame, for a
// condition or for another routine.
//
// The contract:
// - A routine started on an object (StartRoutine, RoutineSlot::Start) runs its first step inside
//   the call that starts it; later steps run in the frame's routine step, in start order.
// - Every wait lasts at least one frame: Wait(0), NextFrame(), WaitUntil on a condition that
//   already holds and awaiting a routine that has already ended all resume in a later frame's
//   routine step, never in the step that began the wait. So a loop of waits cannot spin inside
//   one frame.
//   - Wait(s) resumes once s seconds of game time have passed (time scale 0 freezes it).
//   - WaitUntil(pred) asks pred once per frame, in the routine step, and resumes in the first
//     one that finds it true.
//   - co_await handle (a RoutineHandle of a routine started elsewhere) resumes in the first
//     routine step that finds that routine ended or stopped.
// - co_await Child(...) is a call, not a wait: the child's first step runs at once, its waits
//   are the awaiting routine's waits, and when it returns the awaiting routine goes on in the
//   same step. An exception leaving the child is thrown again at the co_await.
// - Stopping a routine stops the children it awaits inline. An object destroyed or deactivated
//   ends the routines run on it, children included. A child that is a member of another object's
//   behaviour is cut short when that object is destroyed, and the routine awaiting it goes on.
// - A routine that throws ends, and the engine's log names the object and behaviour it failed in:
//   "routine of 'Goal' (GoalSprite) failed: ...".
#pragma once
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <type_traits>
#include <utility>

#include "platform/handle.hpp"

namespace wb {

class Behaviour;
class GameObject;
class RoutineScheduler;
struct TypeInfo;

// Coroutine frames come from a pool of size classes, so starting a routine in a steady
// game does not reach the heap once the pool has warmed up.
void* RoutineFrameAlloc(size_t size);
void RoutineFrameFree(void* p, size_t size);

// A running routine, as kept by whoever started it; stopping an ended routine does nothing.
struct RoutineHandle {
  uint32_t index = 0xffffffffu;
  uint32_t generation = 0;
  bool IsSet() const { return index != 0xffffffffu; }
};

class Routine {
 public:
  struct promise_type {
    enum class Wait : uint8_t { None, Frame, Seconds, Until, Routine };
    Wait wait = Wait::None;
    double seconds = 0;       // for Wait::Seconds
    double since = 0;         // game time when the wait began
    uint64_t sinceFrame = 0;  // frame when the wait began
    // Wait::Until: the condition lives in the awaiter, which stays in the frame while it waits.
    bool (*until)(const void*) = nullptr;
    const void* untilArg = nullptr;
    RoutineHandle awaited;  // Wait::Routine
    ObjectRef self;         // object of the behaviour whose member this routine is
    const TypeInfo* type = nullptr;  // and that behaviour's type
    // Children awaited inline: the scheduler resumes the innermost one (the root's `leaf`).
    std::coroutine_handle<promise_type> parent;
    std::coroutine_handle<promise_type> root;  // empty on the root itself
    std::coroutine_handle<promise_type> leaf;  // on the root: the routine now waiting
    bool cutShort = false;                     // its object went while it waited
    std::exception_ptr error;
    std::exception_ptr inherited;  // a child's error, thrown again here
    ObjectRef failedSelf;          // where the error began
    const TypeInfo* failedType = nullptr;

    promise_type() = default;
    // A member routine remembers its behaviour's object, so it dies with it.
    template <class Self, class... Args>
      requires std::is_base_of_v<Behaviour, std::remove_cvref_t<Self>>
    explicit promise_type(Self& s, Args&...);

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() const noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) const noexcept;
      void await_resume() const noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
    promise_type& Root() { return root ? root.promise() : *this; }
    static void* operator new(size_t size) { return RoutineFrameAlloc(size); }
    static void operator delete(void* p, size_t size) { RoutineFrameFree(p, size); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : h_(h) {}
  Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() {
    if (h_) h_.destroy();
  }
  Handle Release() { return std::exchange(h_, {}); }

  // co_await Child(): runs the child as part of the awaiting routine (see the contract above).
  struct ChildAwaiter {
    Handle child;
    Handle parent;
    bool await_ready() const noexcept { return !child || child.done() || child.promise().cutShort; }
    std::coroutine_handle<> await_suspend(Handle awaiting) noexcept;
    void await_resume();
  };
  ChildAwaiter operator co_await() & noexcept { return {h_, {}}; }
  ChildAwaiter operator co_await() && noexcept { return {h_, {}}; }

 private:
  Handle h_;  // owned while awaited, so the awaiting routine's end destroys the child too
};

// co_await Wait(seconds): resumes once that much game time has passed (at least one frame).
struct Wait {
  // Spelled out: clang 14 does not make aggregates from parentheses.
  constexpr Wait(double s) : seconds(s) {}
  double seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept;
  void await_resume() const noexcept {}
};

// co_await NextFrame(): resumes in the next frame's routine step.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept;
  void await_resume() const noexcept {}
};

// co_await WaitUntil(pred): resumes in the first later routine step in which pred() is true.
template <class Pred>
struct WaitUntil {
  Pred pred;
  explicit WaitUntil(Pred p) : pred(std::move(p)) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept {
    auto& p = h.promise();
    p.until = [](const void* self) { return static_cast<bool>(static_cast<const WaitUntil*>(self)->pred()); };
    p.untilArg = this;
    p.wait = Routine::promise_type::Wait::Until;
  }
  void await_resume() const noexcept {}
};

// co_await handle: resumes once the routine started elsewhere has ended or been stopped.
struct RoutineEnd {
  RoutineHandle handle;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept;
  void await_resume() const noexcept {}
};
inline RoutineEnd operator co_await(RoutineHandle h) noexcept { return {h}; }

// One routine at a time for one job of a behaviour: starting one stops the one it replaces
// before the new one's first step runs. Holds only a handle; its host's end stops the routine.
class RoutineSlot {
 public:
  RoutineHandle Start(Behaviour& owner, Routine r);
  RoutineHandle Start(GameObject& host, Routine r);
  void Stop();
  bool Running() const;
  RoutineHandle handle() const { return handle_; }

 private:
  RoutineScheduler* Scheduler() const;
  ObjectRef host_;
  RoutineHandle handle_;
};

}  // namespace wb
