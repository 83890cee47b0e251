// Routines: C++20 coroutines resumed once per frame, waiting in game time or for one frame.
#pragma once
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <utility>

#include "platform/handle.hpp"

namespace wb {

class Behaviour;

// Coroutine frames come from a pool of size classes, so starting a routine in a steady
// game does not reach the heap once the pool has warmed up.
void* RoutineFrameAlloc(size_t size);
void RoutineFrameFree(void* p, size_t size);

class Routine {
 public:
  struct promise_type {
    enum class Wait : uint8_t { None, Frame, Seconds };
    Wait wait = Wait::None;
    double seconds = 0;       // for Wait::Seconds
    double since = 0;         // game time when the wait began
    uint64_t sinceFrame = 0;  // frame when the wait began
    ObjectRef self;           // object of the behaviour whose member this routine is
    std::exception_ptr error;

    promise_type() = default;
    // A member routine remembers its behaviour's object, so it dies with it.
    template <class Self, class... Args>
      requires std::is_base_of_v<Behaviour, std::remove_cvref_t<Self>>
    explicit promise_type(Self& s, Args&...);

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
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

 private:
  Handle h_;
};

// A running routine, as kept by whoever started it; stopping an ended routine does nothing.
struct RoutineHandle {
  uint32_t index = 0xffffffffu;
  uint32_t generation = 0;
  bool IsSet() const { return index != 0xffffffffu; }
};

// co_await Wait(seconds): resumes once that much game time has passed (at least one frame).
struct Wait {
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

}  // namespace wb
