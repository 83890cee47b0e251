// The state hash of a frame: every object and field the dump writes, the routines' waits, time,
// input and the random generator, folded into one number for --hash-log.
#include <bit>
#include <cstring>

#include "platform/input.hpp"
#include "platform/runner.hpp"

namespace wb {

namespace {

// FNV-1a over the raw bytes: floats go in bit for bit, so a rounding that differs between two
// builds shows as a different hash and never hides behind a printed decimal.
class Hasher final : public FieldSkimmer {
 public:
  uint64_t value = 1469598103934665603ull;

  void Bytes(const void* p, size_t n) {
    auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) value = (value ^ b[i]) * 1099511628211ull;
  }
  template <class T>
  void Plain(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    Bytes(&v, sizeof v);
  }
  void Text(const std::string& s) {
    Plain(s.size());
    Bytes(s.data(), s.size());
  }
  void Object(const GameObject* o) {
    Plain(o ? o->id() : 0xffffffffu);
    if (o) Plain(o->world().handles().GenerationOf(o->id()));
  }
  void Point(const Vec3& v) {
    Plain(v.x);
    Plain(v.y);
    Plain(v.z);
  }

  void Value(const char*, int& v) override { Plain(v); }
  void Value(const char*, float& v) override { Plain(v); }
  void Value(const char*, bool& v) override { Plain(v); }
  void Value(const char*, std::string& v) override { Text(v); }
  void Value(const char*, Vec2& v) override {
    Plain(v.x);
    Plain(v.y);
  }
  void Value(const char*, Vec3& v) override { Point(v); }
  void Value(const char*, Color& v) override {
    Plain(v.r);
    Plain(v.g);
    Plain(v.b);
    Plain(v.a);
  }
  void Value(const char*, ObjectRef& v) override {
    Plain(v.IsSet());
    Object(v.get());
  }
  void Value(const char*, RefBase& v, RefBinder, RefTypeName) override {
    Plain(v.IsSet());
    Object(v.object());
  }
  void Value(const char*, TemplateRef& v) override {
    Text(v.path);
    Object(v.object.get());
  }
  void Asset(const char*, std::string& path, AssetKind) override { Text(path); }
  bool BeginArray(const char*, size_t& count) override {
    Plain(count);
    return true;
  }
};

}  // namespace

uint64_t StateHash(Engine& e) {
  Hasher h;
  const TimeState& t = e.time();
  h.Plain(t.frameCount);
  h.Plain(t.time);
  h.Plain(t.unscaledTime);
  h.Plain(t.timeScale);
  h.Plain(e.ActiveSceneIndex());
  h.Text(e.ActiveSceneFile());
  // The generator's next draw stands for its state; a copy draws it, so the run is untouched.
  Random next = e.random();
  h.Plain(next.Range(0, 1 << 30));
  if (auto* in = e.ServiceOrNull<Input>()) {
    for (int a = 0; a < int(Axis::Count); ++a) {
      h.Plain(in->GetAxisRaw(Axis(a)));
      h.Plain(in->GetAxis(Axis(a)));
    }
    for (int b = 0; b < int(Button::Count); ++b) h.Plain(in->GetButton(Button(b)));
  }
  for (auto& o : e.world().objects()) {
    if (o->destroyed()) continue;
    h.Object(o.get());
    h.Object(o->parent());
    h.Text(o->name);
    h.Text(o->tag);
    h.Plain(o->layer);
    h.Plain(o->activeSelf());
    h.Plain(o->activeInHierarchy());
    h.Point(o->transform.localPosition);
    h.Plain(o->transform.localRotation);
    h.Point(o->transform.localScale);
    for (auto& c : o->components()) {
      h.Text(c->Type().name);
      h.Plain(c->enabled());
      c->Fields(h);
    }
  }
  e.routines().VisitWaits([&](uint32_t host, const Routine::promise_type& w) {
    h.Plain(host);
    h.Plain(w.wait);
    h.Plain(w.seconds);
    h.Plain(w.since);
    h.Plain(w.sinceFrame);
  });
  return h.value;
}

}  // namespace wb
