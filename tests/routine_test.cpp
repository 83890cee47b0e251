// Tests of routines that compose: children awaited inline, waits on conditions and on other
// routines, slots that replace their routine, and failures that name where they began.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "platform/engine.hpp"
#include "tests/test_support.hpp"

using namespace wb;
using wbtest::Frames;
using wbtest::TempDir;

namespace {

// Marks each step it reaches as "label@frame", the frame counted from when the test began.
class Ringer : public Behaviour {
  WB_BEHAVIOUR(Ringer, Behaviour)
 public:
  // Points at the fixture's trace. Mark dereferences it unchecked, so it has to be set before a
  // routine reaches its first mark; Make does that.
  std::vector<std::string>* trace = nullptr;
  // Taken from the engine's frame count in Make, so a mark made in a routine's first step, before
  // another frame has run, reads "@0".
  uint64_t origin = 0;
  bool ready = false;
  // Counted down by AfterCountdown's condition itself, so it measures how often that condition has
  // been asked.
  int framesLeft = 0;
  bool startInUpdate = false;
  // Holds the handle of a routine running on this same Ringer, for AwaitsItsOwnEnd to wait on.
  RoutineHandle mine;
  int* framesFreed = nullptr;  // counts routine frames destroyed, ended or not

  // Lives as a local inside a coroutine frame. Its destructor runs when the body ends and also
  // when a suspended frame is destroyed, so routines stopped halfway are counted too.
  struct Freed {
    int* count;
    ~Freed() {
      if (count) ++*count;
    }
  };

  void Update() override {
    if (!startInUpdate) return;
    // Cleared before the start, so that the next frame's Update does not start a second routine.
    startInUpdate = false;
    StartRoutine(AfterNextFrame());
  }

  void Mark(const std::string& label) {
    // With origin 12, a mark made in frame 21 reads "after@9".
    trace->push_back(label + "@" + std::to_string(Time::frameCount() - origin));
  }

  Routine AfterNextFrame() {
    co_await NextFrame();
    Mark("after");
  }
  Routine AfterWait(double s) {
    co_await Wait(s);
    Mark("after");
  }
  Routine AfterUntilReady() {
    co_await WaitUntil([this] { return ready; });
    Mark("after");
  }
  Routine AfterCountdown() {
    // Starting from 4, the asks leave 3, 2, 1 and 0, so the fourth one lets the routine go on. A
    // second ask within one frame would show up as an earlier mark.
    co_await WaitUntil([this] { return --framesLeft <= 0; });
    Mark("after");
  }
  Routine Child(double s) {
    Freed f{framesFreed};
    Mark("child");
    // A negative time skips the wait, and the child then runs to its end without suspending at
    // all.
    if (s >= 0) co_await Wait(s);
    Mark("child done");
  }
  Routine AfterChild(double s) {
    Freed f{framesFreed};
    co_await Child(s);
    Mark("after");
  }
  Routine AfterGrandchild() {
    co_await AfterChild(0.1);
    // The 0.1 s below this routine take six frames at 60 a second; this further frame puts the
    // last mark at 7.
    co_await NextFrame();
    Mark("grandparent");
  }
  Routine AfterTwoChildrenInARow() {
    // Kept in a named local so that the same routine object can be awaited twice.
    Routine first = Child(0.05);
    co_await first;
    co_await first;  // one already ended: no second run, no wait
    co_await Child(-1);
    Mark("after");
  }
  Routine AfterChildOf(Ringer* other, double s) {
    Freed f{framesFreed};
    // The child is a member of the other Ringer, so it depends on that Ringer's object while the
    // parent runs on this one.
    co_await other->Child(s);
    Mark("after");
  }
  Routine AfterEndOf(RoutineHandle h) {
    // Awaiting a handle starts nothing: the routine behind it was started elsewhere, and this one
    // merely waits for it to be over.
    co_await h;
    Mark("after");
  }

  Routine Throws(double s) {
    // A negative time makes the throw happen in the first step, before the routine has suspended.
    if (s >= 0) co_await Wait(s);
    throw std::runtime_error("cracked");
  }
  Routine AfterThrowingChildOf(Ringer* other) {
    co_await other->Throws(0.05);
    Mark("never");
  }
  Routine CatchesItsChild() {
    try {
      // The child's exception comes out of this co_await, three frames after the start, as if
      // Throws were an ordinary call.
      co_await Throws(0.05);
    } catch (const std::exception& e) {
      Mark(std::string("caught ") + e.what());
    }
    // Suspends once more to show that a routine which has caught a failure is still resumed in
    // later frames.
    co_await NextFrame();
    Mark("after");
  }
  Routine ThrowsInItsCondition() {
    // The return type is spelled out because the body has no return statement, and a deduced type
    // would be void.
    co_await WaitUntil([]() -> bool { throw std::runtime_error("no bell"); });
    Mark("never");
  }
  Routine AwaitsItsOwnEnd() {
    // The test assigns mine from what StartRoutine returns, and that is after this first step has
    // run. Without the frame in between, the handle awaited below would still be the unset one.
    co_await NextFrame();
    co_await mine;
    Mark("never");
  }
  Routine ThrowsAfterCatching(Ringer* other) {
    try {
      // This failure begins in the other Ringer and is swallowed here. The later throw has to be
      // reported under this Ringer's own object, not the one remembered from the first.
      co_await other->Throws(-1);
    } catch (const std::exception&) {
    }
    co_await NextFrame();
    throw std::runtime_error("rope snapped");
  }
};
WB_REGISTER(Ringer)

class Rope : public Behaviour {
  WB_BEHAVIOUR(Rope, Behaviour)
};
WB_REGISTER(Rope)

// A routine that is no behaviour's member: only its host names it.
Routine LooseThrow() {
  // Suspending first moves the throw out of the StartRoutine call and into a later frame's routine
  // step.
  co_await NextFrame();
  throw std::runtime_error("loose");
}

class RoutineTest : public ::testing::Test {
 protected:
  // Declared before the engine, whose configuration takes their paths: members are built in this
  // order and destroyed in reverse, so the directories outlast the engine.
  TempDir data, assets;
  Engine engine{wbtest::FixtureConfig(assets.path(), data.path())};
  std::vector<std::string> trace;
  // Running total of the Freed locals destroyed. Make does not reset it, so a test that counts per
  // case has to zero it itself.
  int freed = 0;

  Ringer* Make(const std::string& name) {
    GameObject* o = engine.world().CreateObject(name);
    o->AddComponent<Rope>();  // first, so a failure cannot be told by the object's first behaviour
    auto* r = o->AddComponent<Ringer>();
    engine.world().Awaken(o);
    r->trace = &trace;
    // Two Ringers made with no frame in between get the same origin, which makes their marks
    // comparable within one trace.
    r->origin = engine.time().frameCount;
    r->framesFreed = &freed;
    return r;
  }
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    for (const LogRecord& l : engine.logRecords()) lines.push_back(l.line);
    return lines;
  }
};

using Trace = std::vector<std::string>;

// Destroys the objects still there and lets the frame flush them.
void Clear(Engine& engine, std::initializer_list<ObjectRef> objects) {
  // Takes references rather than raw pointers because some cases destroy their object themselves;
  // get() then yields null and the object is skipped.
  for (const ObjectRef& o : objects)
    if (GameObject* g = o.get()) engine.world().Destroy(g);
  Frames(engine, 1);
}


TEST_F(RoutineTest, EveryWaitLastsAFrameAndAChildIsACallThatWaitsForItsParent) {
  struct Case {
    const char* what;
    // Builds the routine to start on the Ringer, after setting whatever fields that routine reads.
    std::function<Routine(Ringer&)> start;
    Trace want;  // within 30 frames of the start, which is frame 0
  };
  const Case cases[] = {
      {"next frame", [](Ringer& r) { return r.AfterNextFrame(); }, {"after@1"}},
      {"wait 0.15 s", [](Ringer& r) { return r.AfterWait(0.15); }, {"after@9"}},
      {"wait 0", [](Ringer& r) { return r.AfterWait(0); }, {"after@1"}},
      {"started in a frame step, before that frame's routine step",
       [](Ringer& r) {
         // The real start is left to Update, which runs in frame 1, so one NextFrame ends in frame
         // 2. The empty Routine returned here merely satisfies the table's signature.
         r.startInUpdate = true;
         return Routine();
       },
       {"after@2"}},
      {"condition already true",
       [](Ringer& r) {
         r.ready = true;
         return r.AfterUntilReady();
       },
       {"after@1"}},
      {"condition asked once a frame, from the next",
       [](Ringer& r) {
         r.framesLeft = 4;
         return r.AfterCountdown();
       },
       {"after@4"}},
      {"child that waits", [](Ringer& r) { return r.AfterChild(0.15); }, {"child@0", "child done@9", "after@9"}},
      {"child that never waits", [](Ringer& r) { return r.AfterChild(-1); }, {"child@0", "child done@0", "after@0"}},
      {"grandchild",
       [](Ringer& r) { return r.AfterGrandchild(); },
       {"child@0", "child done@6", "after@6", "grandparent@7"}},
      {"a child awaited twice runs once",
       [](Ringer& r) { return r.AfterTwoChildrenInARow(); },
       {"child@0", "child done@3", "child@3", "child done@3", "after@3"}},
  };
  for (const Case& c : cases) {
    trace.clear();
    Ringer* r = Make("Tower");
    r->StartRoutine(c.start(*r));
    // The longest case needs nine frames (0.15 s at 60 a second); the rest of the thirty would
    // reveal a routine that marks twice or does not end.
    Frames(engine, 30);
    EXPECT_EQ(trace, c.want) << c.what;
    EXPECT_EQ(engine.routines().Running(), 0u) << c.what;
    Clear(engine, {&r->gameObject()});
  }
  // Four cases use Child, and each of them destroys two counted frames: parent and child in the
  // first three, two children in the last. AfterGrandchild and AfterTwoChildrenInARow hold no
  // Freed and add nothing.
  EXPECT_EQ(freed, 4 * 2) << "every child and parent frame was destroyed once it ended";
}

TEST_F(RoutineTest, AwaitingAHandleResumesOnceThatRoutineEndsOrIsStopped) {
  struct Case {
    const char* what;
    std::function<void(Ringer& bell, RoutineHandle h)> poke;  // after 3 frames
    Trace want;
  };
  const Case cases[] = {
      {"ends: the bell's mark, then the tower's in the same step", {}, {"after@9", "after@9"}},
      {"stopped", [](Ringer& bell, RoutineHandle h) { bell.StopRoutine(h); }, {"after@4"}},
      {"stopped, its place taken by another",
       [](Ringer& bell, RoutineHandle h) {
         // The handle the tower waits on must not be taken for the newcomer's. The tower goes on
         // at frame 4, while the new routine, started at frame 3 with a one second wait, marks at
         // 3 + 60 = 63.
         bell.StopRoutine(h);
         bell.StartRoutine(bell.AfterWait(1));
       },
       {"after@4", "after@63"}},
      {"its object destroyed",
       [](Ringer& bell, RoutineHandle) { bell.gameObject().world().Destroy(&bell.gameObject()); }, {"after@4"}},
      {"its object deactivated", [](Ringer& bell, RoutineHandle) { bell.gameObject().SetActive(false); },
       {"after@4"}},
  };
  for (const Case& c : cases) {
    trace.clear();
    Ringer* bell = Make("Bell");
    Ringer* tower = Make("Tower");
    // Taken before the poke, since a case may destroy the bell and leave the raw pointer dangling.
    const ObjectRef objects[] = {&bell->gameObject(), &tower->gameObject()};
    RoutineHandle h = bell->StartRoutine(bell->AfterWait(0.15));
    // Started after the bell's routine, which makes the order of the two marks in frame 9 a
    // definite expectation.
    tower->StartRoutine(tower->AfterEndOf(h));
    Frames(engine, 3);
    // The first case has no poke and lets the routine end by itself.
    if (c.poke) c.poke(*bell, h);
    // Together with the three frames before, this reaches frame 73, past the latest expected mark
    // at 63.
    Frames(engine, 70);
    EXPECT_EQ(trace, c.want) << c.what;
    EXPECT_EQ(engine.routines().Running(), 0u) << c.what;
    Clear(engine, {objects[0], objects[1]});
  }
  // A handle that has already ended, or was never set, still waits its one frame.
  trace.clear();
  Ringer* tower = Make("Tower");
  tower->StartRoutine(tower->AfterEndOf(RoutineHandle{}));
  // The first step suspends even on an unset handle, so nothing is marked inside the StartRoutine
  // call.
  EXPECT_TRUE(trace.empty());
  Frames(engine, 1);
  EXPECT_EQ(trace, Trace{"after@1"});
}

TEST_F(RoutineTest, EndingTheParentEndsTheChildItAwaits) {
  struct Case {
    const char* what;
    std::function<void(Ringer&, RoutineHandle)> end;
  };
  const Case cases[] = {
      {"stopped", [](Ringer& r, RoutineHandle h) { r.StopRoutine(h); }},
      {"object destroyed", [](Ringer& r, RoutineHandle) { r.gameObject().world().Destroy(&r.gameObject()); }},
      {"object deactivated", [](Ringer& r, RoutineHandle) { r.gameObject().SetActive(false); }},
      {"all its behaviour's routines stopped", [](Ringer& r, RoutineHandle) { r.StopAllRoutines(); }},
  };
  for (const Case& c : cases) {
    trace.clear();
    // Reset per case because the expectation below counts the frames of this case alone.
    freed = 0;
    Ringer* r = Make("Tower");
    ObjectRef tower(&r->gameObject());
    // The child would wait 30 frames, so ending the parent after three catches both of them
    // suspended.
    RoutineHandle h = r->StartRoutine(r->AfterChild(0.5));
    Frames(engine, 3);
    c.end(*r, h);
    // Runs well past frame 30, where a child that had survived its parent would have marked "child
    // done".
    Frames(engine, 60);
    EXPECT_EQ(trace, Trace{"child@0"}) << c.what;
    EXPECT_EQ(freed, 2) << c.what << ": the parent's and the child's frames are gone";
    EXPECT_EQ(engine.routines().Running(), 0u) << c.what;
    Clear(engine, {tower});
  }
}

TEST_F(RoutineTest, AChildWhoseObjectIsDestroyedIsCutShortAndItsParentGoesOn) {
  Ringer* tower = Make("Tower");
  Ringer* bell = Make("Bell");
  tower->StartRoutine(tower->AfterChildOf(bell, 0.5));
  Frames(engine, 3);
  engine.world().Destroy(&bell->gameObject());
  Frames(engine, 1);
  // There is no "child done", since the child was cut short. The parent resumes in the step after
  // the destruction without an exception, and its mark lands in frame 4.
  EXPECT_EQ(trace, (Trace{"child@0", "after@4"}));
  EXPECT_EQ(freed, 2) << "the child's frame and then its parent's went in the step that cut it short";
  EXPECT_EQ(engine.routines().Running(), 0u);
}

TEST_F(RoutineTest, AFailureIsLoggedOnceNamingTheObjectAndBehaviourItBeganIn) {
  struct Case {
    const char* what;
    // Starts the failing routine; the bell takes part in the cases where the failure begins in
    // another object's child.
    std::function<void(Ringer& tower, Ringer& bell)> start;
    std::string line;  // empty: nothing logged
    Trace want;
  };
  const Case cases[] = {
      {"in the first step", [](Ringer& t, Ringer&) { t.StartRoutine(t.Throws(-1)); },
       "routine of 'Tower' (Ringer) failed: cracked", {}},
      {"after a wait", [](Ringer& t, Ringer&) { t.StartRoutine(t.Throws(0.1)); },
       "routine of 'Tower' (Ringer) failed: cracked", {}},
      {"in a child of another object", [](Ringer& t, Ringer& b) { t.StartRoutine(t.AfterThrowingChildOf(&b)); },
       "routine of 'Bell' (Ringer) failed: cracked", {}},
      {"in a condition", [](Ringer& t, Ringer&) { t.StartRoutine(t.ThrowsInItsCondition()); },
       "routine of 'Tower' (Ringer) failed: no bell", {}},
      {"caught by the parent", [](Ringer& t, Ringer&) { t.StartRoutine(t.CatchesItsChild()); }, "",
       {"caught cracked@3", "after@4"}},
      {"again after a caught one", [](Ringer& t, Ringer& b) { t.StartRoutine(t.ThrowsAfterCatching(&b)); },
       "routine of 'Tower' (Ringer) failed: rope snapped", {}},
      {"waiting for its own end",
       [](Ringer& t, Ringer&) { t.mine = t.StartRoutine(t.AwaitsItsOwnEnd()); },
       "routine of 'Tower' (Ringer) failed: it waits for its own end", {}},
      {"no behaviour's member", [](Ringer& t, Ringer&) { t.gameObject().StartRoutine(LooseThrow()); },
       "routine of 'Tower' failed: loose", {}},
  };
  for (const Case& c : cases) {
    trace.clear();
    Ringer* tower = Make("Tower");
    Ringer* bell = Make("Bell");
    // Log records pile up over the cases, so each case compares just the lines added after this
    // point.
    const size_t before = engine.logRecords().size();
    c.start(*tower, *bell);
    Frames(engine, 30);
    const std::vector<std::string> all = Log();
    const std::vector<std::string> told(all.begin() + static_cast<long>(before), all.end());
    // Comparing the whole list also catches a failure logged twice, for instance once for the
    // child and again for the parent it passes through.
    EXPECT_EQ(told, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line}) << c.what;
    EXPECT_EQ(trace, c.want) << c.what;
    EXPECT_EQ(engine.routines().Running(), 0u) << c.what << ": a failed routine ends";
    Clear(engine, {&tower->gameObject(), &bell->gameObject()});
  }
}

TEST_F(RoutineTest, ASlotStopsTheRoutineItReplacesBeforeTheNewOneStarts) {
  Ringer* r = Make("Tower");
  RoutineSlot slot;
  EXPECT_FALSE(slot.Running());
  slot.Start(*r, r->AfterChild(0.1));
  Frames(engine, 3);
  EXPECT_TRUE(slot.Running());
  // At frame 3 the first routine still has three of its six frames to wait. Had it lived on, the
  // trace would hold marks at frame 6; the new one ends at 3 + 6 = 9.
  slot.Start(*r, r->AfterChild(0.1));  // the first never finishes
  EXPECT_EQ(freed, 2) << "the replaced routine and its child are gone before the new one's first step returns";
  Frames(engine, 30);
  EXPECT_EQ(trace, (Trace{"child@0", "child@3", "child done@9", "after@9"}));
  EXPECT_FALSE(slot.Running()) << "ended on its own";
  slot.Stop();  // harmless once ended

  trace.clear();
  slot.Start(*r, r->AfterWait(0.1));
  // The routine has already run its first step and sits in its wait, so stopping it must keep the
  // mark after that wait from being made.
  slot.Stop();
  EXPECT_FALSE(slot.Running());
  Frames(engine, 30);
  EXPECT_TRUE(trace.empty());

  // A host that cannot run it leaves the slot empty.
  r->gameObject().SetActive(false);
  slot.Start(*r, r->AfterWait(0.1));
  EXPECT_FALSE(slot.Running());
}

TEST_F(RoutineTest, ASlotStartedAgainFromItsRoutinesFirstStepKeepsTheLaterOne) {
  Ringer* r = Make("Tower");
  RoutineSlot slot;
  struct Restarter {
    // A static member function can call itself by name. The coroutine keeps references to the
    // Ringer and the slot, so both have to outlive the run.
    static Routine Run(Ringer& ringer, RoutineSlot& s, int depth) {
      ringer.Mark("start " + std::to_string(depth));
      // Runs inside the outer Start call, before that call has returned. Depth 1 is then the later
      // start, and when the outer call finishes it must not put depth 0 back into the slot.
      if (depth == 0) s.Start(ringer, Run(ringer, s, 1));
      co_await Wait(0.1);
      ringer.Mark("end " + std::to_string(depth));
    }
  };
  slot.Start(*r, Restarter::Run(*r, slot, 0));
  EXPECT_TRUE(slot.Running());
  EXPECT_EQ(engine.routines().Running(), 1u);
  Frames(engine, 30);
  // "end 0" is missing because the depth 0 routine was stopped, although it was the last to return
  // from its first step.
  EXPECT_EQ(trace, (Trace{"start 0@0", "start 1@0", "end 1@6"}));
}

}  // namespace

namespace {

// A new scene stops every routine run on the objects it replaces (on children, and on hosts
// that are not the object of the routine's behaviour), frames of children too, and only those:
// a survivor's routine goes on.
TEST_F(RoutineTest, ALoadStopsEveryRoutineOfTheSceneItReplaces) {
  const std::string next = assets.Write("scenes/next.json", R"({"name": "Next", "objects": [{"name": "Fresh"}]})");
  Ringer* a = Make("A");
  Ringer* b = Make("B");
  Ringer* keeper = Make("Keeper");
  engine.world().DontDestroyOnLoad(&keeper->gameObject());
  GameObject* child = engine.world().CreateObject("Child", &a->gameObject());
  engine.world().Awaken(child);
  a->StartRoutine(a->AfterChild(10));
  b->StartRoutine(b->AfterWait(10));
  // A routine of B's behaviour hosted by A's child object: which host it runs on and whose member
  // it is differ here.
  child->StartRoutine(b->AfterChild(10));
  keeper->StartRoutine(keeper->AfterWait(0.1));
  Frames(engine, 2);
  // Awaited children are not counted: six routines have begun by now, but four were started on a
  // host. The checks after the load depend on this number, hence the ASSERT.
  ASSERT_EQ(engine.routines().Running(), 4u);

  engine.LoadSceneFileNow(next);
  EXPECT_EQ(engine.routines().Running(), 1u) << "stopped with the load, not at some later frame";
  EXPECT_EQ(freed, 4) << "two routines, each with the child it awaited";
  Frames(engine, 10);
  // rfind from position 0 is a prefix test, so "child@" marks are left out. The keeper's own mark
  // falls in frame 6, within the twelve frames run.
  EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](const std::string& t) { return t.rfind("after@", 0) == 0; }),
            1)
      << "only the survivor's routine went on to its end";
  EXPECT_EQ(engine.routines().Running(), 0u);
}

}  // namespace
