// The field visitor: each behaviour declares its scene values once, for loading, copying and dumping.
#pragma once
#include <concepts>
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/handle.hpp"
#include "platform/math.hpp"

namespace wb {

class Behaviour;
class FieldVisitor;

// Reference to a behaviour of type T on some object; empty once that object is gone.
class RefBase {
 public:
  GameObject* object() const { return object_.get(); }
  Behaviour* behaviour() const { return object_.get() ? behaviour_ : nullptr; }
  explicit operator bool() const { return behaviour() != nullptr; }
  bool IsSet() const { return object_.IsSet(); }
  void Reset() { object_.Reset(); behaviour_ = nullptr; }

 protected:
  friend class RefAccess;
  ObjectRef object_;
  Behaviour* behaviour_ = nullptr;
};

// Binds a RefBase to the behaviour of the right type on an object; false if it has none.
using RefBinder = bool (*)(RefBase& ref, GameObject* object);
// Resolves the static type name of a reference, for messages.
using RefTypeName = const char* (*)();

// A template to copy: a template file in the assets, or a scene object.
struct TemplateRef {
  std::string path;   // template file, relative to the assets root
  ObjectRef object;   // or a scene object to copy
  bool IsSet() const { return !path.empty() || object.IsSet(); }
};

// Names of asset kinds; the services that load them resolve the path.
enum class AssetKind { Clip, Picture, Controller, Font, Text };
const char* AssetKindName(AssetKind kind);

template <AssetKind K>
struct AssetRef {
  static constexpr AssetKind kKind = K;
  std::string path;  // relative to the assets root; empty means unassigned
  bool IsSet() const { return !path.empty(); }
  bool operator==(const AssetRef&) const = default;
};
using ClipRef = AssetRef<AssetKind::Clip>;
using PictureRef = AssetRef<AssetKind::Picture>;
using ControllerRef = AssetRef<AssetKind::Controller>;

template <class T>
concept Record = requires(T& t, FieldVisitor& v) { t.Visit(v); };

class FieldVisitor {
 public:
  virtual ~FieldVisitor() = default;

  // A null name is an array element.
  virtual void Value(const char* name, int& v) = 0;
  virtual void Value(const char* name, float& v) = 0;
  virtual void Value(const char* name, bool& v) = 0;
  virtual void Value(const char* name, std::string& v) = 0;
  virtual void Value(const char* name, Vec2& v) = 0;
  virtual void Value(const char* name, Vec3& v) = 0;
  virtual void Value(const char* name, Color& v) = 0;
  virtual void Value(const char* name, ObjectRef& v) = 0;
  virtual void Value(const char* name, RefBase& v, RefBinder bind, RefTypeName type) = 0;
  virtual void Value(const char* name, TemplateRef& v) = 0;
  virtual void Asset(const char* name, std::string& path, AssetKind kind) = 0;
  // Arrays: readers set count from the data (and return false when the field is absent);
  // writers are given the current count.
  virtual bool BeginArray(const char* name, size_t& count) = 0;
  virtual void EndArray() = 0;
  virtual bool BeginRecord(const char* name) = 0;
  virtual void EndRecord() = 0;
  // True for visitors that write into the fields.
  virtual bool Reading() const = 0;

  template <class T>
  void operator()(const char* name, T& v);
};

// A visitor that reads nothing and passes over every field, into arrays and records; one that
// looks for a few kinds of field overrides just those.
class FieldSkimmer : public FieldVisitor {
 public:
  void Value(const char*, int&) override {}
  void Value(const char*, float&) override {}
  void Value(const char*, bool&) override {}
  void Value(const char*, std::string&) override {}
  void Value(const char*, Vec2&) override {}
  void Value(const char*, Vec3&) override {}
  void Value(const char*, Color&) override {}
  void Value(const char*, ObjectRef&) override {}
  void Value(const char*, RefBase&, RefBinder, RefTypeName) override {}
  void Value(const char*, TemplateRef&) override {}
  void Asset(const char*, std::string&, AssetKind) override {}
  bool BeginArray(const char*, size_t&) override { return true; }
  void EndArray() override {}
  bool BeginRecord(const char*) override { return true; }
  void EndRecord() override {}
  bool Reading() const override { return false; }
};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
void FieldVisitor::operator()(const char* name, T& v) {
  if constexpr (std::is_enum_v<T>) {
    int i = static_cast<int>(v);
    Value(name, i);
    v = static_cast<T>(i);
  } else if constexpr (std::is_base_of_v<RefBase, T>) {
    Value(name, static_cast<RefBase&>(v), &T::Bind, &T::TypeName);
  } else if constexpr (requires { T::kKind; }) {
    Asset(name, v.path, T::kKind);
  } else if constexpr (IsVector<T>::value) {
    size_t n = v.size();
    if (!BeginArray(name, n)) return;
    if (Reading()) v.resize(n);
    for (auto& e : v) (*this)(nullptr, e);
    EndArray();
  } else if constexpr (Record<T>) {
    if (!BeginRecord(name)) return;
    v.Visit(*this);
    EndRecord();
  } else {
    Value(name, v);
  }
}

}  // namespace wb
